#include "services/photo_service.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <glib.h>
#include <vips/vips.h>

#include "lib/base64.h"
#include "lib/file_io.h"
#include "lib/file_name.h"
#include "lib/text.h"
#include "lib/utf8.h"

namespace tolvo {

namespace fs = std::filesystem;

namespace {

enum class Format { Jpeg, Png, Gif, Webp, Tiff };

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

// The format whose signature opens `bytes`, if it is one we decode.
std::optional<Format> format_by_signature(std::span<const std::byte> bytes) {
  auto starts = [&](std::size_t at, std::string_view sig) {
    return bytes.size() >= at + sig.size() &&
           std::memcmp(bytes.data() + at, sig.data(), sig.size()) == 0;
  };
  if (starts(0, "\xFF\xD8\xFF")) return Format::Jpeg;
  if (starts(0, "\x89PNG\r\n\x1A\n")) return Format::Png;
  if (starts(0, "GIF87a") || starts(0, "GIF89a")) return Format::Gif;
  if (starts(0, "RIFF") && starts(8, "WEBP")) return Format::Webp;
  if (starts(0, std::string_view("II*\0", 4)) || starts(0, std::string_view("MM\0*", 4))) {
    return Format::Tiff;
  }
  return std::nullopt;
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

Status refuse_unplain_prefix(std::string_view prefix) {
  if (file_name::is_plain(prefix)) return ok_status();
  return AppError::validation(fmt::format("사진 파일 이름으로 쓸 수 없는 토큰입니다: {}", prefix));
}

Status create_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return AppError::io_from(ec);
  return ok_status();
}

// Sequential access lets libvips stream the decode into the resize; a picture that is broken or
// cut short fails (by default libvips would fill the missing part and carry on).
#define TOLVO_DECODE_OPTIONS "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR

Result<Image> load_file(Format format, const std::string& path) {
  Image out;
  const char* name = path.c_str();
  int rc = -1;
  switch (format) {
    case Format::Jpeg:
      rc = vips_jpegload(name, out.out(), TOLVO_DECODE_OPTIONS, nullptr);
      break;
    case Format::Png:
      rc = vips_pngload(name, out.out(), TOLVO_DECODE_OPTIONS, nullptr);
      break;
    case Format::Gif:
      rc = vips_gifload(name, out.out(), TOLVO_DECODE_OPTIONS, nullptr);
      break;
    case Format::Webp:
      rc = vips_webpload(name, out.out(), TOLVO_DECODE_OPTIONS, nullptr);
      break;
    case Format::Tiff:
      rc = vips_tiffload(name, out.out(), TOLVO_DECODE_OPTIONS, nullptr);
      break;
  }
  if (rc != 0) {
    return vips_failure(fmt::format("{}: not a readable {} picture", path, format_name(format)));
  }
  return out;
}

Result<Image> load_bytes(Format format, std::span<const std::byte> bytes) {
  Image out;
  const void* data = bytes.data();
  std::size_t size = bytes.size();
  int rc = -1;
  switch (format) {
    case Format::Jpeg:
      rc = vips_jpegload_buffer(const_cast<void*>(data), size, out.out(), TOLVO_DECODE_OPTIONS,
                                nullptr);
      break;
    case Format::Png:
      rc = vips_pngload_buffer(const_cast<void*>(data), size, out.out(), TOLVO_DECODE_OPTIONS,
                               nullptr);
      break;
    case Format::Gif:
      rc = vips_gifload_buffer(const_cast<void*>(data), size, out.out(), TOLVO_DECODE_OPTIONS,
                               nullptr);
      break;
    case Format::Webp:
      rc = vips_webpload_buffer(const_cast<void*>(data), size, out.out(), TOLVO_DECODE_OPTIONS,
                                nullptr);
      break;
    case Format::Tiff:
      rc = vips_tiffload_buffer(const_cast<void*>(data), size, out.out(), TOLVO_DECODE_OPTIONS,
                                nullptr);
      break;
  }
  if (rc != 0) {
    return vips_failure(
        fmt::format("the bytes are not a readable {} picture", format_name(format)));
  }
  return out;
}

#undef TOLVO_DECODE_OPTIONS

// The shrink rule: fit inside kMaxSide x kMaxSide keeping proportions, never enlarge, Lanczos3.
Result<Image> fit(Image in) {
  const int w = in.get()->Xsize;
  const int h = in.get()->Ysize;
  constexpr int kMax = PhotoService::kMaxSide;
  if (w <= kMax && h <= kMax) return in;
  const double factor = std::min(double(kMax) / w, double(kMax) / h);
  const int tw = std::max(1L, std::lround(w * factor));
  const int th = std::max(1L, std::lround(h * factor));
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
      return vips_jpegsave(image, path, "Q", PhotoService::kJpegQuality, "strip", TRUE, nullptr);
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

// Shrinks, converts and writes `image` to `dest` through a temporary sibling, so that a failed
// decode or write (decoding runs lazily, during the write) leaves no partial file behind.
Status write_photo(Image image, Format format, const fs::path& dest) {
  auto fitted = fit(std::move(image));
  if (!fitted.ok()) return std::move(fitted).error();
  Image out = std::move(fitted).value();
  if (format == Format::Jpeg) {
    auto ready = ready_for_jpeg(std::move(out));
    if (!ready.ok()) return std::move(ready).error();
    out = std::move(ready).value();
  }
  const fs::path temp = file_name::temporary_sibling(dest);
  std::error_code ignored;
  if (save(format, out.get(), temp.c_str()) != 0) {
    AppError error = vips_failure("the picture could not be written");
    fs::remove(temp, ignored);
    return error;
  }
  if (std::rename(temp.c_str(), dest.c_str()) != 0) {
    int code = errno;
    fs::remove(temp, ignored);
    return AppError::image(os_error_text(code));
  }
  return ok_status();
}

// Extension of the final component, without its dot; none when the name has no dot (a leading
// dot alone does not count).
std::optional<std::string> extension_of(std::string_view path) {
  std::string ext = fs::path(std::string(path)).extension().string();
  if (ext.empty()) return std::nullopt;
  return ext.substr(1);
}

std::string lower_unicode(const std::string& s) {
  gchar* lowered = g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size()));
  std::string out = lowered;
  g_free(lowered);
  return out;
}

// The extension (lower-cased, "jpg" when absent or not UTF-8) that file names and media types use.
std::string name_extension(const fs::path& path) {
  auto ext = extension_of(path.string());
  if (!ext || !is_valid_utf8(*ext)) return "jpg";
  return lower_unicode(*ext);
}

bool is_existing_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

namespace photo_service {

std::string timestamp_suffix() {
  using namespace std::chrono;
  auto now = time_point_cast<milliseconds>(system_clock::now());
  auto secs = floor<seconds>(now);
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:03}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (now - secs).count());
}

std::string media_type_for(const fs::path& path) {
  std::string ext = name_extension(path);
  if (ext == "webp") return "image/webp";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  return "image/jpeg";
}

Result<std::string> data_url(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes.ok()) return std::move(bytes).error();
  return fmt::format("data:{};base64,{}", media_type_for(path), base64_encode(bytes.value()));
}

Status write_rgb_jpeg(const fs::path& dest, std::span<const std::uint8_t> rgb, int width,
                      int height) {
  TOLVO_TRY(start_vips());
  Image image(
      vips_image_new_from_memory(rgb.data(), rgb.size(), width, height, 3, VIPS_FORMAT_UCHAR));
  if (image.get() == nullptr) return vips_failure("the picture could not be made");
  return write_photo(std::move(image), Format::Jpeg, dest);
}

Result<PortablePicture> encode_portable(std::span<const std::byte> bytes) {
  std::optional<Format> format = format_by_signature(bytes);
  if (!format) return AppError::image("the bytes are not a picture in a supported format");
  TOLVO_TRY(start_vips());
  auto image = load_bytes(*format, bytes);
  if (!image.ok()) return std::move(image).error();
  auto fitted = fit(std::move(image).value());
  if (!fitted.ok()) return std::move(fitted).error();
  Image out = std::move(fitted).value();
  const bool transparent = vips_image_hasalpha(out.get());
  if (!transparent) {
    auto ready = ready_for_jpeg(std::move(out));
    if (!ready.ok()) return std::move(ready).error();
    out = std::move(ready).value();
  }
  void* buffer = nullptr;
  std::size_t size = 0;
  const int rc = transparent
                     ? vips_pngsave_buffer(out.get(), &buffer, &size, "strip", TRUE, nullptr)
                     : vips_jpegsave_buffer(out.get(), &buffer, &size, "Q",
                                            PhotoService::kJpegQuality, "strip", TRUE, nullptr);
  if (rc != 0) return vips_failure("the picture could not be encoded");
  PortablePicture picture{std::string(static_cast<const char*>(buffer), size),
                          transparent ? "png" : "jpg"};
  g_free(buffer);
  return picture;
}

}  // namespace photo_service

Result<std::string> PhotoService::store(std::string_view source_path,
                                        std::string_view prefix) const {
  TOLVO_TRY(refuse_unplain_prefix(prefix));
  TOLVO_TRY(create_folder(uploads_dir_));
  const std::optional<std::string> source_ext = extension_of(source_path);
  std::string name = fmt::format("{}_{}.{}", prefix, photo_service::timestamp_suffix(),
                                 name_extension(fs::path(std::string(source_path))));
  // The decoder comes from the source's extension alone; its content is not sniffed.
  const std::optional<Format> format =
      source_ext ? format_for_extension(*source_ext) : std::nullopt;
  if (!format) {
    return AppError::image(
        source_ext ? fmt::format("unsupported picture format \"{}\"", *source_ext)
                   : std::string("the file has no extension to choose a picture format by"));
  }
  TOLVO_TRY(start_vips());
  auto image = load_file(*format, std::string(source_path));
  if (!image.ok()) return std::move(image).error();
  // The destination's extension is the lower-cased source extension, so it names the same format.
  TOLVO_TRY(write_photo(std::move(image).value(), *format, uploads_dir_ / name));
  return name;
}

Result<std::string> PhotoService::store_bytes(std::span<const std::byte> bytes,
                                              std::string_view prefix) const {
  TOLVO_TRY(refuse_unplain_prefix(prefix));
  TOLVO_TRY(create_folder(uploads_dir_));
  std::string name = fmt::format("{}_{}.jpg", prefix, photo_service::timestamp_suffix());
  std::optional<Format> format = format_by_signature(bytes);
  if (!format) return AppError::image("the bytes are not a picture in a supported format");
  TOLVO_TRY(start_vips());
  auto image = load_bytes(*format, bytes);
  if (!image.ok()) return std::move(image).error();
  TOLVO_TRY(write_photo(std::move(image).value(), Format::Jpeg, uploads_dir_ / name));
  return fmt::format("uploads/{}", name);
}

std::optional<fs::path> PhotoService::resolve(std::string_view photo_path) const {
  const std::string_view trimmed = text::trim(photo_path);
  if (trimmed.empty()) return std::nullopt;
  const fs::path as_given{std::string(trimmed)};
  if (as_given.is_absolute() && is_existing_file(as_given)) return as_given;

  std::string normalised(trimmed);
  std::replace(normalised.begin(), normalised.end(), '\\', '/');
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at <= normalised.size();) {
    std::size_t slash = std::min(normalised.find('/', at), normalised.size());
    std::string piece = normalised.substr(at, slash - at);
    if (!piece.empty() && piece != ".") pieces.push_back(std::move(piece));
    at = slash + 1;
  }

  std::vector<fs::path> candidates;
  // The final file-name component: the last piece, unless that piece climbs up ("..").
  if (!pieces.empty() && pieces.back() != "..") candidates.push_back(uploads_dir_ / pieces.back());
  if (!pieces.empty()) {
    fs::path under_data = uploads_dir_.parent_path();
    for (const auto& piece : pieces) under_data /= piece;
    candidates.push_back(std::move(under_data));
    if (pieces.size() >= 2 && text::equals_ignore_ascii_case(pieces.front(), "uploads")) {
      fs::path under_uploads = uploads_dir_;
      for (std::size_t i = 1; i < pieces.size(); ++i) under_uploads /= pieces[i];
      candidates.push_back(std::move(under_uploads));
    }
  }
  for (auto& candidate : candidates) {
    if (is_existing_file(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

}  // namespace tolvo
