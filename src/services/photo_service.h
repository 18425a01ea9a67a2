// PhotoService: item photos as picture files in the photo folder ("uploads" of the data folder),
// and the way back from a stored photo path to its file. The pictures themselves go through the
// picture pipeline (picture_pipeline.h); here they are named, kept and found. Built once by
// AppState::create and never changed; every operation may run on any worker thread at the same
// time (the folder is tidied once, at the first store).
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
#include "services/picture_pipeline.h"

namespace tolvo::services {

namespace photo_service {

// The 17-digit UTC stamp of photo file names ("%Y%m%d%H%M%S" and three digits of milliseconds).
std::string timestamp_suffix();

// The media type of a data URL for `path`, by its extension alone.
std::string media_type_for(const std::filesystem::path& path);

// The file at `path` as a data URL ("data:{type};base64,{bytes}"). A read failure is an Io
// error whose detail is the system's own text.
Result<std::string> data_url(const std::filesystem::path& path);

}  // namespace photo_service

class PhotoService {
 public:
  // The limits of the picture pipeline, which every stored photo goes through.
  static constexpr int kMaxSide = picture_pipeline::kMaxSide;
  static constexpr int kJpegQuality = picture_pipeline::kJpegQuality;
  static constexpr std::int64_t kMaxPixels = picture_pipeline::kMaxPixels;

  explicit PhotoService(std::filesystem::path uploads_dir) : uploads_dir_(std::move(uploads_dir)) {}

  const std::filesystem::path& uploads_dir() const { return uploads_dir_.path(); }

  // Each store first creates the photo folder; the first store of a service also removes the
  // temporaries of saves whose process was killed mid-write (see remove_stale_temporaries).

  // Copies the picture at `source_path` into the photo folder as "{prefix}_{stamp}.{ext}"
  // (decoded by the extension's format, shrunk when large, turned upright by its orientation
  // tag, encoded in the same format without metadata) and returns its stored photo path,
  // "uploads/{name}" (file_name::stored_photo_path). `prefix` must be a plain file name. A source
  // that is no regular file (a FIFO, a folder) or whose path holds a NUL, a picture beyond
  // kMaxPixels, or a JPEG cut short, is an Image error.
  Result<std::string> store(std::string_view source_path, std::string_view prefix) const;

  // Stores a picture held in memory (format known from its content) as "{prefix}_{stamp}.jpg"
  // and returns its stored photo path, as `store` does. Refused as `store` refuses.
  Result<std::string> store_bytes(std::span<const std::byte> bytes, std::string_view prefix) const;

  // The existing regular file that `photo_path` denotes, or none (also for a path holding a
  // NUL). Never fails.
  std::optional<std::filesystem::path> resolve(std::string_view photo_path) const;

 private:
  OutputFolder uploads_dir_;
};

}  // namespace tolvo::services
