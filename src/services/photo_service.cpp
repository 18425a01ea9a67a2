#include "services/photo_service.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include <fmt/format.h>
#include <glib.h>

#include "lib/base64.h"
#include "lib/file_io.h"
#include "lib/file_name.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "services/picture_pipeline.h"

namespace tolvo::services {

namespace fs = std::filesystem;

namespace {

using picture_pipeline::Format;

Status refuse_unplain_prefix(std::string_view prefix) {
  if (file_name::is_plain(prefix)) return ok_status();
  return AppError::validation(fmt::format("사진 파일 이름으로 쓸 수 없는 토큰입니다: {}", prefix));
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
  TOLVO_ASSIGN_OR_RETURN(auto bytes, read_file(path));
  return fmt::format("data:{};base64,{}", media_type_for(path), base64_encode(bytes));
}

}  // namespace photo_service

Result<std::string> PhotoService::store(std::string_view source_path,
                                        std::string_view prefix) const {
  TOLVO_TRY(refuse_unplain_prefix(prefix));
  TOLVO_TRY(uploads_dir_.ready());
  // The system reads a path only up to a NUL, so one with a NUL inside would name another file.
  if (text::has_nul(source_path)) return AppError::image("사진 경로에 NUL 문자가 들어 있습니다");
  const std::optional<std::string> source_ext = extension_of(source_path);
  const std::string name =
      file_name::photo_name(prefix, photo_service::timestamp_suffix(),
                            name_extension(fs::path(std::string(source_path))));
  // The decoder comes from the source's extension alone; its content is not sniffed.
  const std::optional<Format> format =
      source_ext ? picture_pipeline::format_for_extension(*source_ext) : std::nullopt;
  if (!format) {
    return AppError::image(
        source_ext ? fmt::format("unsupported picture format \"{}\"", *source_ext)
                   : std::string("the file has no extension to choose a picture format by"));
  }
  const std::string path(source_path);
  TOLVO_ASSIGN_OR_RETURN(auto file, picture_pipeline::open_source_file(path));
  // The destination's extension is the lower-cased source extension, so it names the same format.
  TOLVO_TRY(picture_pipeline::store_picture(*format, {.path = &path, .fd = file.get(), .bytes = {}},
                                            *format, uploads_dir_.path() / name));
  return file_name::stored_photo_path(name);
}

Result<std::string> PhotoService::store_bytes(std::span<const std::byte> bytes,
                                              std::string_view prefix) const {
  TOLVO_TRY(refuse_unplain_prefix(prefix));
  TOLVO_TRY(uploads_dir_.ready());
  const std::string name = file_name::photo_name(prefix, photo_service::timestamp_suffix(), "jpg");
  std::optional<Format> format = picture_pipeline::format_by_signature(bytes);
  if (!format) return AppError::image("the bytes are not a picture in a supported format");
  TOLVO_TRY(picture_pipeline::store_picture(*format, {.path = nullptr, .bytes = bytes},
                                            Format::Jpeg, uploads_dir_.path() / name));
  return file_name::stored_photo_path(name);
}

std::optional<fs::path> PhotoService::resolve(std::string_view photo_path) const {
  const std::string_view trimmed = text::trim(photo_path);
  // The system would look a NUL-cut path up, which names another file.
  if (trimmed.empty() || text::has_nul(trimmed)) return std::nullopt;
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
  if (!pieces.empty() && pieces.back() != "..")
    candidates.push_back(uploads_dir_.path() / pieces.back());
  if (!pieces.empty()) {
    fs::path under_data = uploads_dir_.path().parent_path();
    for (const auto& piece : pieces) under_data /= piece;
    candidates.push_back(std::move(under_data));
    if (pieces.size() >= 2 &&
        text::equals_ignore_ascii_case(pieces.front(), file_name::kPhotoFolder)) {
      fs::path under_uploads = uploads_dir_.path();
      for (std::size_t i = 1; i < pieces.size(); ++i) under_uploads /= pieces[i];
      candidates.push_back(std::move(under_uploads));
    }
  }
  for (auto& candidate : candidates) {
    if (is_existing_file(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

}  // namespace tolvo::services
