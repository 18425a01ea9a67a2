#include "services/picture_pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <glib.h>
#include <vips/vips.h>

#include "lib/picture_signatures.h"
#include "lib/text.h"
#include "services/jpeg_markers.h"

namespace tolvo::services::picture_pipeline {

namespace fs = std::filesystem;

namespace {

const char* format_name(Format format) {
  switch (format) {
    case Format::Jpeg:
      return "JPEG";
    case Format::Png:
      return "PNG";
    case Format::Gif:
      return "GIF";
    case Format::Webp:
      return "WebP";
    case Format::Tiff:
      return "TIFF";
  }
  return "?";
}

// Owns one reference to a VipsImage.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* p) : p_(p) {}
  Image(Image&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Image& operator=(Image&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Image() {
    if (p_ != nullptr) g_object_unref(p_);
  }
  VipsImage* get() const { return p_; }
  VipsImage** out() { return &p_; }  // for an empty Image only

 private:
  VipsImage* p_ = nullptr;
};

// The library's own error text, taken off its (process-wide) error buffer.
AppError vips_failure(std::string_view fallback) {
  char* raw = vips_error_buffer_copy();
  std::string message = raw != nullptr ? raw : "";
  g_free(raw);
  std::replace(message.begin(), message.end(), '\n', ' ');
  message = text::trimmed(message);
  return AppError::image(message.empty() ? std::string(fallback) : message);
}

Status start_vips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    started = vips_init("tolvo-qrcode") == 0;
    // Each picture is loaded once; a cache keyed by file name could hand back a stale decode
    // of a source file that changed in between.
    if (started) vips_cache_set_max(0);
    // libvips logs decode problems as warnings on standard error; they come back to us as the
    // operation's error text, and standard error carries only the program's own notices.
    g_log_set_handler(
        "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
  if (!started) return vips_failure("the image library could not be started");
  return ok_status();
}

// Sequential access lets libvips stream the decode into the resize; a picture that is broken or
// cut short fails (by default libvips would fill the missing part and carry on). A JPEG cut in
// its last rows still passes this, see refuse_cut_short_jpeg.
#define TOLVO_DECODE_OPTIONS "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR

// Owns one reference to a VipsSource.
struct SourceRef {
  explicit SourceRef(VipsSource* p) : p(p) {}
  SourceRef(const SourceRef&) = delete;
  SourceRef& operator=(const SourceRef&) = delete;
  ~SourceRef() {
    if (p != nullptr) g_object_unref(p);
  }
  VipsSource* p;
};

// Opens the picture: libvips reads its header now and decodes the pixels only while they are
// written. A JPEG or WebP is decoded at 1/shrink of its size (1, 2, 4 or 8): their decoders
// scale while decoding, so the whole picture is never held (WebP decodes a frame at once).
// A file is read through its descriptor from the start; one picture of it is read at a time.
Result<Image> open_picture(Format format, const Source& src, int shrink = 1) {
  if (src.path != nullptr && ::lseek(src.fd, 0, SEEK_SET) != 0) {
    return AppError::image(fmt::format("{}: {}", *src.path, os_error_text(errno)));
  }
  SourceRef source(src.path != nullptr
                       ? vips_source_new_from_descriptor(src.fd)
                       : vips_source_new_from_memory(src.bytes.data(), src.bytes.size()));
  if (source.p == nullptr) return vips_failure("the picture could not be opened");
  Image out;
  int rc = -1;
  switch (format) {
    case Format::Jpeg:
      rc = vips_jpegload_source(source.p, out.out(), TOLVO_DECODE_OPTIONS, "shrink", shrink,
                                nullptr);
      break;
    case Format::Png:
      rc = vips_pngload_source(source.p, out.out(), TOLVO_DECODE_OPTIONS, nullptr);
      break;
    case Format::Gif:
      rc = vips_gifload_source(source.p, out.out(), TOLVO_DECODE_OPTIONS, nullptr);
      break;
    case Format::Webp:
      rc = vips_webpload_source(source.p, out.out(), TOLVO_DECODE_OPTIONS, "scale", 1.0 / shrink,
                                nullptr);
      break;
    case Format::Tiff:
      rc = vips_tiffload_source(source.p, out.out(), TOLVO_DECODE_OPTIONS, nullptr);
      break;
  }
  if (rc != 0) {
    return vips_failure(
        src.path != nullptr
            ? fmt::format("{}: not a readable {} picture", *src.path, format_name(format))
            : fmt::format("the bytes are not a readable {} picture", format_name(format)));
  }
  return out;
}

#undef TOLVO_DECODE_OPTIONS

struct Size {
  int width = 0;
  int height = 0;
};

// The shrink rule: fit inside kMaxSide x kMaxSide keeping proportions, never enlarge.
Size stored_size(Size source) {
  constexpr int kMax = kMaxSide;
  if (source.width <= kMax && source.height <= kMax) return source;
  const double factor = std::min(double(kMax) / source.width, double(kMax) / source.height);
  return {std::max(1, int(std::lround(source.width * factor))),
          std::max(1, int(std::lround(source.height * factor)))};
}

// The largest shrink-on-load factor that still leaves at least `target` pixels each way (however
// the decoder rounds), so that the Lanczos3 step after it only reduces.
int decode_shrink_for(Size source, Size target) {
  for (int shrink : {8, 4, 2}) {
    if (source.width / shrink >= target.width && source.height / shrink >= target.height) {
      return shrink;
    }
  }
  return 1;
}

// A header claiming more pixels than any camera takes is refused before a pixel is decoded:
// some decoders allocate the whole frame up front (a 35-byte GIF can ask for 17 GB), and the
// others would spend minutes on it.
Status refuse_oversized(Size size) {
  if (std::int64_t{size.width} * size.height <= kMaxPixels) return ok_status();
  static_assert(kMaxPixels == 250'000'000, "the text names the limit");
  return AppError::image(fmt::format("사진이 너무 큽니다: {} x {} 픽셀 (최대 2억 5천만 화소)",
                                     size.width, size.height));
}

// A JPEG whose data stops before its end marker is refused: the decoder would only warn and fill
// the missing rows with grey (and libvips lets a warning in the last rows pass).
Status refuse_cut_short_jpeg(const Source& src) {
  bool whole = false;
  if (src.path != nullptr) {
    // pread leaves the descriptor's offset to the decoder; a read error ends the walk early.
    off_t at = 0;
    whole = jpeg_markers::reaches_end_marker([&](unsigned char* buf, std::size_t size) {
      ssize_t n = -1;
      do {
        n = ::pread(src.fd, buf, size, at);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return std::size_t{0};
      at += n;
      return static_cast<std::size_t>(n);
    });
  } else {
    std::size_t at = 0;
    whole = jpeg_markers::reaches_end_marker([&](unsigned char* buf, std::size_t size) {
      const std::size_t n = std::min(size, src.bytes.size() - at);
      if (n > 0) std::memcpy(buf, src.bytes.data() + at, n);
      at += n;
      return n;
    });
  }
  if (whole) return ok_status();
  return AppError::image("JPEG 파일이 끝까지 있지 않습니다 (중간에 잘린 사진입니다)");
}

// Opens a picture for storing: its header is checked first, then a large JPEG or WebP is opened
// again to decode shrunk. Gives the picture and the size it is stored at.
Result<std::pair<Image, Size>> open_for_storing(Format format, const Source& src) {
  TOLVO_ASSIGN_OR_RETURN(auto header, open_picture(format, src));
  const Size size{header.get()->Xsize, header.get()->Ysize};
  TOLVO_TRY(refuse_oversized(size));
  const Size target = stored_size(size);
  if (format == Format::Jpeg) TOLVO_TRY(refuse_cut_short_jpeg(src));
  if (format != Format::Jpeg && format != Format::Webp) {
    return std::pair{std::move(header), target};
  }
  const int shrink = decode_shrink_for(size, target);
  if (shrink == 1) return std::pair{std::move(header), target};
  header = Image();  // a file's one descriptor serves one picture at a time
  TOLVO_ASSIGN_OR_RETURN(auto shrunk, open_picture(format, src, shrink));
  return std::pair{std::move(shrunk), target};
}

// Resizes to exactly `target` (when it differs) with Lanczos3.
Result<Image> fit(Image in, Size target) {
  const int w = in.get()->Xsize;
  const int h = in.get()->Ysize;
  const int tw = target.width;
  const int th = target.height;
  if (w == tw && h == th) return in;
  Image out;
  // gap 0 keeps libvips from a box pre-shrink, so the whole reduction is Lanczos3.
  if (vips_resize(in.get(), out.out(), double(tw) / w, "vscale", double(th) / h, "kernel",
                  VIPS_KERNEL_LANCZOS3, "gap", 0.0, nullptr) != 0) {
    return vips_failure("the picture could not be resized");
  }
  // The library rounds the scaled sides itself; make sure they are the ones computed above.
  if (out.get()->Xsize != tw || out.get()->Ysize != th) {
    Image cropped;
    if (vips_crop(out.get(), cropped.out(), 0, 0, std::min(tw, out.get()->Xsize),
                  std::min(th, out.get()->Ysize), nullptr) != 0) {
      return vips_failure("the picture could not be resized");
    }
    Image exact;
    if (vips_embed(cropped.get(), exact.out(), 0, 0, tw, th, "extend", VIPS_EXTEND_COPY, nullptr) !=
        0) {
      return vips_failure("the picture could not be resized");
    }
    out = std::move(exact);
  }
  return out;
}

// A camera keeps a portrait photo as landscape pixels with an orientation tag (EXIF 1 to 8),
// which the stored photo loses with its metadata; it carries the turn in its pixels instead.
// Turned after the fit, on the small picture: the fit box is square, so the stored size is the
// same either way.
Result<Image> upright(Image in) {
  const int orientation = vips_image_get_orientation(in.get());
  if (orientation < 2 || orientation > 8) return in;
  // Turning and flipping read rows out of order, which a streamed decode cannot give; the
  // picture is at most kMaxSide x kMaxSide here, so it is held whole first.
  Image whole(vips_image_copy_memory(in.get()));
  if (whole.get() == nullptr) return vips_failure("the picture could not be decoded");
  Image out;
  if (vips_autorot(whole.get(), out.out(), nullptr) != 0) {
    return vips_failure("the picture could not be turned upright");
  }
  return out;
}

// The picture at its stored size and upright.
Result<Image> fit_upright(Image in, Size target) {
  auto fitted = fit(std::move(in), target);
  if (!fitted.ok()) return fitted;
  return upright(std::move(fitted).value());
}

// JPEG holds 8-bit RGB or grey without alpha: drop (not blend) the alpha band and bring deeper
// samples down to 8 bits.
Result<Image> ready_for_jpeg(Image in) {
  if (vips_image_hasalpha(in.get())) {
    Image opaque;
    if (vips_extract_band(in.get(), opaque.out(), 0, "n", in.get()->Bands - 1, nullptr) != 0) {
      return vips_failure("the alpha channel could not be removed");
    }
    in = std::move(opaque);
  }
  if (in.get()->BandFmt != VIPS_FORMAT_UCHAR) {
    Image eight;
    VipsInterpretation target =
        in.get()->Bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
    if (vips_colourspace(in.get(), eight.out(), target, nullptr) != 0) {
      vips_error_clear();
      // An interpretation the colour code does not know: cast the samples as they are.
      if (vips_cast_uchar(in.get(), eight.out(), nullptr) != 0) {
        return vips_failure("the picture could not be converted to 8 bits");
      }
    }
    in = std::move(eight);
    if (in.get()->BandFmt != VIPS_FORMAT_UCHAR) {
      Image cast;
      if (vips_cast_uchar(in.get(), cast.out(), nullptr) != 0) {
        return vips_failure("the picture could not be converted to 8 bits");
      }
      in = std::move(cast);
    }
  }
  return in;
}

int save(Format format, VipsImage* image, const char* path) {
  // Metadata is left behind: a stored photo is a fresh encode of the pixels.
  switch (format) {
    case Format::Jpeg:
      return vips_jpegsave(image, path, "Q", kJpegQuality, "strip", TRUE, nullptr);
    case Format::Png:
      return vips_pngsave(image, path, "strip", TRUE, nullptr);
    case Format::Gif:
      return vips_gifsave(image, path, "strip", TRUE, nullptr);
    case Format::Webp:
      return vips_webpsave(image, path, "strip", TRUE, nullptr);
    case Format::Tiff:
      return vips_tiffsave(image, path, "strip", TRUE, nullptr);
  }
  return -1;
}

// Resizes to `size`, turns upright, converts and writes `image` to `dest` through a temporary
// sibling, so that a failed decode or write (decoding runs lazily, during the write) leaves no
// partial file behind.
Status write_photo(Image image, Size size, Format format, const fs::path& dest) {
  TOLVO_ASSIGN_OR_RETURN(Image out, fit_upright(std::move(image), size));
  if (format == Format::Jpeg) {
    TOLVO_ASSIGN_OR_RETURN(out, ready_for_jpeg(std::move(out)));
  }
  Status written = replace_file(dest, [&](const fs::path& temp) -> Status {
    if (save(format, out.get(), temp.c_str()) != 0) {
      return vips_failure("the picture could not be written");
    }
    return ok_status();
  });
  // Storing a photo fails as an image error whichever step it was.
  if (!written.ok() && written.error().kind() == AppError::Kind::Io) {
    return AppError::image(written.error().detail());
  }
  return written;
}

}  // namespace

// The extensions we decode and encode; anything else names no format.
std::optional<Format> format_for_extension(std::string_view ext) {
  static constexpr struct {
    std::string_view ext;
    Format format;
  } kTable[] = {{"jpg", Format::Jpeg},  {"jpeg", Format::Jpeg}, {"jpe", Format::Jpeg},
                {"jfif", Format::Jpeg}, {"png", Format::Png},   {"gif", Format::Gif},
                {"webp", Format::Webp}, {"tif", Format::Tiff},  {"tiff", Format::Tiff}};
  for (const auto& row : kTable) {
    if (text::equals_ignore_ascii_case(row.ext, ext)) return row.format;
  }
  return std::nullopt;
}

// The format whose signature opens `bytes`, if it is one we decode.
std::optional<Format> format_by_signature(std::span<const std::byte> bytes) {
  namespace sig = picture_signatures;
  const std::string_view b(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (b.starts_with(sig::kJpeg)) return Format::Jpeg;
  if (b.starts_with(sig::kPng)) return Format::Png;
  if (b.starts_with(sig::kGif87a) || b.starts_with(sig::kGif89a)) return Format::Gif;
  if (b.starts_with(sig::kRiff) &&
      b.substr(std::min(b.size(), sig::kWebpFormOffset)).starts_with(sig::kWebpForm)) {
    return Format::Webp;
  }
  if (b.starts_with(sig::kTiffLittleEndian) || b.starts_with(sig::kTiffBigEndian)) {
    return Format::Tiff;
  }
  return std::nullopt;
}

// The photo file at `path`, opened for decoding. Anything but a regular file is refused (see
// open_regular_file): the decoder would wait for ever on a FIFO.
Result<FileHandle> open_source_file(const std::string& path) {
  auto file = open_regular_file(path);
  if (!file.ok()) return AppError::image(fmt::format("{}: {}", path, file.error().detail()));
  return file;
}

Status store_picture(Format in, const Source& src, Format out, const fs::path& dest) {
  TOLVO_TRY(start_vips());
  TOLVO_ASSIGN_OR_RETURN(auto opened, open_for_storing(in, src));
  auto& [image, size] = opened;
  return write_photo(std::move(image), size, out, dest);
}

Status write_rgb_jpeg(const fs::path& dest, std::span<const std::uint8_t> rgb, int width,
                      int height) {
  TOLVO_TRY(start_vips());
  Image image(
      vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR));
  if (image.get() == nullptr) return vips_failure("the picture could not be made");
  return write_photo(std::move(image), {width, height}, Format::Jpeg, dest);
}

Result<PortablePicture> encode_portable(std::span<const std::byte> bytes) {
  std::optional<Format> format = format_by_signature(bytes);
  if (!format) return AppError::image("the bytes are not a picture in a supported format");
  TOLVO_TRY(start_vips());
  TOLVO_ASSIGN_OR_RETURN(auto opened,
                         open_for_storing(*format, Source{.path = nullptr, .bytes = bytes}));
  auto& [image, target] = opened;
  TOLVO_ASSIGN_OR_RETURN(Image out, fit_upright(std::move(image), target));
  const bool transparent = vips_image_hasalpha(out.get());
  if (!transparent) {
    TOLVO_ASSIGN_OR_RETURN(out, ready_for_jpeg(std::move(out)));
  }
  void* buffer = nullptr;
  std::size_t size = 0;
  const int rc = transparent
                     ? vips_pngsave_buffer(out.get(), &buffer, &size, "strip", TRUE, nullptr)
                     : vips_jpegsave_buffer(out.get(), &buffer, &size, "Q", kJpegQuality, "strip",
                                            TRUE, nullptr);
  if (rc != 0) return vips_failure("the picture could not be encoded");
  PortablePicture picture{std::string(static_cast<const char*>(buffer), size),
                          transparent ? "png" : "jpg"};
  g_free(buffer);
  return picture;
}

}  // namespace tolvo::services::picture_pipeline
