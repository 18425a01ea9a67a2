// PngWriter: its pictures are byte for byte those of libpng's simplified writer given the whole
// picture at once, and a failure leaves the writer ready for the next picture.
#include "services/png_writer.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tolvo {

using services::PngWriter;
namespace {

// Checks that PngWriter produces, byte for byte, what libpng's simplified
// png_image_write_to_memory makes from the whole buffer, even though the writer takes its rows one
// at a time through a callback. Pictures are grey or RGBA, filled from a seeded mt19937 or with
// flat and striped patterns. picture builds the buffers, simplified produces the reference bytes,
// and encode adapts a Picture to the writer's row callback and returns libpng's message. A second
// test shows one writer producing correct output again after each refused size.
struct Picture {
  const char* name;
  std::uint32_t width, height;
  PngWriter::Format format;
  std::vector<std::uint8_t> pixels;  // rows one after another
};

// Rgba is four bytes per pixel; any other format counts as one.
std::size_t channels(PngWriter::Format format) { return format == PngWriter::Format::Rgba ? 4 : 1; }

Picture picture(const char* name, std::uint32_t width, std::uint32_t height,
                PngWriter::Format format, std::uint32_t seed) {
  Picture p{name, width, height, format, {}};
  // Sized in size_t: for example, 97x31 RGBA needs 97 * 31 * 4 = 12028 bytes.
  p.pixels.resize(std::size_t{width} * height * channels(format));
  std::mt19937 random(seed);
  // A fixed seed gives the same pixels on every run, so failures reproduce.
  for (auto& byte : p.pixels) byte = static_cast<std::uint8_t>(random());
  return p;
}

// What libpng's simplified writer makes of the picture.
std::string simplified(const Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = p.width;
  image.height = p.height;
  image.format = p.format == PngWriter::Format::Rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_GRAY;
  // PNG_IMAGE_PNG_SIZE_MAX bounds the output, and the write sets size to the real length used for
  // the string. A row stride of 0 lets libpng derive the stride from the width and format.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<unsigned char> buffer(size);
  EXPECT_TRUE(
      png_image_write_to_memory(&image, buffer.data(), &size, 0, p.pixels.data(), 0, nullptr))
      << image.message;
  png_image_free(&image);
  return std::string(reinterpret_cast<const char*>(buffer.data()), size);
}

// libpng's message, or "" when it encoded.
std::string encode(PngWriter& writer, const Picture& p) {
  const std::size_t stride = std::size_t{p.width} * channels(p.format);
  // Row y starts y strides into the buffer.
  auto rows = [&p, stride](std::uint32_t y) { return p.pixels.data() + y * stride; };
  Status encoded = writer.encode(p.width, p.height, p.format, rows);
  return encoded.ok() ? "" : encoded.error().detail();
}

TEST(PngWriter, WritesTheBytesOfLibpngsSimplifiedWriter) {
  std::vector<Picture> pictures;
  pictures.push_back(picture("noise, several IDAT chunks", 300, 200, PngWriter::Format::Gray, 1));
  pictures.push_back(picture("one pixel", 1, 1, PngWriter::Format::Gray, 2));
  pictures.push_back(picture("rgba noise", 97, 31, PngWriter::Format::Rgba, 3));
  Picture flat = picture("flat grey, rows alike", 640, 640, PngWriter::Format::Gray, 4);
  std::fill(flat.pixels.begin(), flat.pixels.end(), std::uint8_t{255});
  pictures.push_back(flat);
  Picture bars = picture("rgba bars", 422, 126, PngWriter::Format::Rgba, 5);
  for (std::size_t i = 0; i < bars.pixels.size(); ++i) {
    // Every alpha byte is 255, and colour bytes switch between 255 and 0 every six pixels, counted
    // across the whole buffer.
    bars.pixels[i] = i % 4 == 3 || (i / 4 / 6) % 2 == 0 ? 255 : 0;
  }
  pictures.push_back(bars);

  // The same writer encodes every picture, so leftover state from one picture would show up in the
  // next picture's bytes.
  PngWriter writer;  // one for all, in turn
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(encode(writer, p), "");
    EXPECT_EQ(std::string(writer.bytes()), simplified(p));
  }
  EXPECT_GT(simplified(pictures[0]).size(), 3 * 8192u) << "the stream spans several chunks";
}

TEST(PngWriter, AFailedPictureLeavesTheWriterReadyForTheNext) {
  PngWriter writer;
  const Picture good = picture("good", 40, 30, PngWriter::Format::Gray, 7);
  ASSERT_EQ(encode(writer, good), "");

  // Sizes that libpng refuses (zero, or wider than its limit), with its message.
  const struct { std::uint32_t width, height; } failures[] = {{0, 10}, {10, 0}, {1000001, 1}};
  // Every row points at the same sixteen zero bytes, since libpng is expected to refuse the header
  // before reading any row.
  const std::uint8_t row[16] = {};
  auto rows = [&row](std::uint32_t) { return row; };
  for (const auto& f : failures) {
    Status failure = writer.encode(f.width, f.height, PngWriter::Format::Gray, rows);
    ASSERT_FALSE(failure.ok()) << f.width << " x " << f.height;
    EXPECT_EQ(failure.error().display(), "이미지 처리 오류: Invalid IHDR data");
    // A failed encode leaves no bytes, and the following good picture still matches the reference
    // exactly.
    EXPECT_TRUE(writer.bytes().empty());
    ASSERT_EQ(encode(writer, good), "");
    EXPECT_EQ(std::string(writer.bytes()), simplified(good));
  }
}

}  // namespace
}  // namespace tolvo
