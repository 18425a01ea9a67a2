// PhotoService: item photos as picture files in the photo folder ("uploads" of the data folder),
// and the way back from a stored photo path to its file. Built once by AppState::create and
// never changed; every operation may run on any worker thread at the same time (libvips is
// started once, on first use, from whichever thread comes first; the folder is tidied once, at
// the first store, likewise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/file_io.h"
#include "lib/result.h"

namespace tolvo {

namespace photo_service {

// The 17-digit UTC stamp of photo file names ("%Y%m%d%H%M%S" and three digits of milliseconds).
std::string timestamp_suffix();

// The media type of a data URL for `path`, by its extension alone.
std::string media_type_for(const std::filesystem::path& path);

// The file at `path` as a data URL ("data:{type};base64,{bytes}"). A read failure is an Io
// error whose detail is the system's own text.
Result<std::string> data_url(const std::filesystem::path& path);

// Writes an 8-bit RGB picture (rows without padding) as a JPEG of kJpegQuality to `dest`,
// replacing it whole through a temporary name. Errors: Image.
Status write_rgb_jpeg(const std::filesystem::path& dest, std::span<const std::uint8_t> rgb,
                      int width, int height);

// A picture re-encoded for a document that embeds only the common formats.
struct PortablePicture {
  std::string bytes;
  std::string extension;  // "png" or "jpg"
};

// The picture in `bytes` (format known from its content) shrunk and turned upright like a stored
// photo, then encoded as PNG when it has transparency and as JPEG of kJpegQuality otherwise.
// Errors: Image.
Result<PortablePicture> encode_portable(std::span<const std::byte> bytes);

}  // namespace photo_service

class PhotoService {
 public:
  // Longer side of a stored photo; larger pictures are shrunk to fit, smaller ones kept.
  static constexpr int kMaxSide = 1920;
  static constexpr int kJpegQuality = 75;
  // Most pixels a picture may claim: above the largest camera photos (a 200-megapixel phone
  // sensor gives 16320 x 12240), so only broken or hostile files exceed it. They are refused from
  // their header, before anything is decoded.
  static constexpr std::int64_t kMaxPixels = 250'000'000;

  explicit PhotoService(std::filesystem::path uploads_dir) : uploads_dir_(std::move(uploads_dir)) {}

  const std::filesystem::path& uploads_dir() const { return uploads_dir_.path(); }

  // Each store first creates the photo folder; the first store of a service also removes the
  // temporaries of saves whose process was killed mid-write (see remove_stale_temporaries).

  // Copies the picture at `source_path` into the photo folder as "{prefix}_{stamp}.{ext}"
  // (decoded by the extension's format, shrunk when large, turned upright by its orientation
  // tag, encoded in the same format without metadata) and returns that bare file name. `prefix`
  // must be a plain file name. A source that is no regular file (a FIFO, a folder) or whose path
  // holds a NUL, a picture beyond kMaxPixels, or a JPEG cut short, is an Image error.
  Result<std::string> store(std::string_view source_path, std::string_view prefix) const;

  // Stores a picture held in memory (format known from its content) as "{prefix}_{stamp}.jpg"
  // and returns the stored photo path "uploads/{name}". Refused as `store` refuses.
  Result<std::string> store_bytes(std::span<const std::byte> bytes, std::string_view prefix) const;

  // The existing regular file that `photo_path` denotes, or none (also for a path holding a
  // NUL). Never fails.
  std::optional<std::filesystem::path> resolve(std::string_view photo_path) const;

 private:
  OutputFolder uploads_dir_;
};

}  // namespace tolvo
