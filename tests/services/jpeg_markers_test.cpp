// The JPEG marker walk against real encodes: every cut of a stream is told from the whole one,
// however the stream is laid out.
#include "services/jpeg_markers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <vips/vips.h>

#include "support/pictures.h"

namespace tolvo {
namespace {

using Bytes = std::vector<std::byte>;

bool reaches_end(const Bytes& bytes, std::size_t chunk = 1 << 20) {
  std::size_t at = 0;
  return services::jpeg_markers::reaches_end_marker([&](unsigned char* buf, std::size_t size) {
    const std::size_t n = std::min({size, chunk, bytes.size() - at});
    if (n > 0) std::memcpy(buf, bytes.data() + at, n);  // an empty stream has no data()
    at += n;
    return n;
  });
}

// A grey gradient encoded by libvips with the given jpegsave options.
Bytes encode(bool progressive, int restart_interval) {
  Bytes plain = testing::encode_picture(".jpg", {.width = 96, .height = 64, .bands = 1});
  VipsImage* image = vips_image_new_from_buffer(plain.data(), plain.size(), "", nullptr);
  void* buf = nullptr;
  std::size_t len = 0;
  int rc = vips_jpegsave_buffer(image, &buf, &len, "interlace", progressive, "restart_interval",
                                restart_interval, nullptr);
  g_object_unref(image);
  EXPECT_EQ(rc, 0) << vips_error_buffer();
  Bytes out(len);
  std::memcpy(out.data(), buf, len);
  g_free(buf);
  return out;
}

Bytes with_segment_after_soi(const Bytes& jpeg, const Bytes& segment) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(JpegMarkers, EveryCutIsShortAndOnlyTheWholeStreamReachesTheEnd) {
  // An APP1 segment that holds a whole little JPEG of its own (as EXIF thumbnails do), end
  // marker included: a cut after it must still count as short.
  const Bytes thumbnail = testing::encode_picture(".jpg", {.width = 8, .height = 8});
  Bytes app1 = {std::byte{0xFF}, std::byte{0xE1}};
  const std::size_t length = thumbnail.size() + 2;
  app1.push_back(static_cast<std::byte>(length >> 8));
  app1.push_back(static_cast<std::byte>(length & 0xFF));
  app1.insert(app1.end(), thumbnail.begin(), thumbnail.end());

  const struct {
    const char* name;
    Bytes jpeg;
  } cases[] = {
      {"baseline", encode(false, 0)},
      {"progressive", encode(true, 0)},
      {"restart markers", encode(false, 1)},
      {"thumbnail inside", with_segment_after_soi(encode(false, 0), app1)},
      // Stray bytes between segments: the decoder skips them, so they do not make it short.
      {"stray bytes", with_segment_after_soi(encode(false, 0), Bytes(5, std::byte{0x11}))},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(reaches_end(c.jpeg)) << c.name;
    EXPECT_TRUE(reaches_end(c.jpeg, 7)) << c.name << " read 7 bytes at a time";
    Bytes trailed = c.jpeg;
    trailed.insert(trailed.end(), 50, std::byte{0xFF});
    EXPECT_TRUE(reaches_end(trailed)) << c.name << " with bytes after its end";
    for (std::size_t size = 0; size < c.jpeg.size(); ++size) {
      const Bytes cut(c.jpeg.begin(), c.jpeg.begin() + static_cast<std::ptrdiff_t>(size));
      ASSERT_FALSE(reaches_end(cut)) << c.name << " cut to " << size << " of " << c.jpeg.size();
    }
  }
}

TEST(JpegMarkers, StreamsThatAreNoJpegDoNotReachAnEnd) {
  const Bytes cases[] = {
      {},
      {std::byte{0xFF}, std::byte{0xD9}},
      {std::byte{0x89}, std::byte{'P'}, std::byte{'N'}, std::byte{'G'}},
      // A segment length below its own two bytes.
      {std::byte{0xFF}, std::byte{0xD8}, std::byte{0xFF}, std::byte{0xE0}, std::byte{0},
       std::byte{1}, std::byte{0xFF}, std::byte{0xD9}},
  };
  for (const auto& bytes : cases) EXPECT_FALSE(reaches_end(bytes)) << bytes.size();
}

}  // namespace
}  // namespace tolvo
