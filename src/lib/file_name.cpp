#include "lib/file_name.h"

#include <unistd.h>

#include <atomic>
#include <charconv>

#include <fmt/format.h>

#include "lib/text.h"
#include "lib/utf8.h"

namespace tolvo::file_name {

std::string qr_image_name(std::string_view token) {
  return fmt::format("{}{}", token, kCodeImageExtension);
}

std::string barcode_image_name(std::string_view token) {
  return fmt::format("{}_bc{}", token, kCodeImageExtension);
}

std::string photo_name(std::string_view prefix, std::string_view stamp, std::string_view ext) {
  return fmt::format("{}_{}.{}", prefix, stamp, ext);
}

std::string sample_picture_name(std::string_view prefix, int index) {
  return fmt::format("{}_dummy{:04}.jpg", prefix, index);
}

std::string stored_photo_path(std::string_view name) {
  return fmt::format("{}/{}", kPhotoFolder, name);
}

bool is_plain(std::string_view name) {
  if (name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':' && text::is_ascii_letter(name[0])) return false;
  return true;
}

namespace {

// What stands for an extension too long to keep in a temporary's name.
constexpr std::string_view kNoExtension = ".part";

// Reads the decimal digits at the start of `text` into `value` and steps past them; false when
// there are none or they do not fit.
template <typename Int>
bool read_number(std::string_view& text, Int& value) {
  const std::size_t digits = text.find_first_not_of("0123456789");
  const std::size_t length = digits == std::string_view::npos ? text.size() : digits;
  if (length == 0) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + length, value);
  if (ec != std::errc() || end != text.data() + length) return false;
  text.remove_prefix(length);
  return true;
}

}  // namespace

std::string temporary_name(std::string_view target_name, pid_t pid, unsigned long long counter) {
  const std::string unique = fmt::format("{}{}-{}.", kTemporaryPrefix, pid, counter);
  const std::filesystem::path target{std::string(target_name)};
  std::string stem = target.stem().string();
  std::string ext = target.extension().string();
  // unique + stem + ext must fit one name; the stem gives way first, then the extension.
  if (unique.size() + ext.size() > kMaxNameBytes) ext = kNoExtension;
  const std::size_t room = kMaxNameBytes - unique.size() - ext.size();
  if (stem.size() > room) stem.resize(utf8_prefix_length(stem, room));
  return unique + stem + ext;
}

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  static std::atomic<unsigned long long> counter{0};
  return target.parent_path() /
         temporary_name(target.filename().string(), ::getpid(), counter.fetch_add(1));
}

std::optional<pid_t> temporary_owner(std::string_view name) {
  // kTemporaryPrefix "{pid}-{counter}." and then anything.
  if (!name.starts_with(kTemporaryPrefix)) return std::nullopt;
  name.remove_prefix(kTemporaryPrefix.size());
  pid_t pid = 0;
  unsigned long long counter = 0;
  if (!read_number(name, pid) || pid <= 0 || !name.starts_with('-')) return std::nullopt;
  name.remove_prefix(1);
  if (!read_number(name, counter) || !name.starts_with('.')) return std::nullopt;
  return pid;
}

std::string scratch_folder_template(pid_t pid) {
  return fmt::format("{}{}-XXXXXX", kScratchFolderPrefix, pid);
}

std::optional<pid_t> scratch_folder_owner(std::string_view name) {
  // kScratchFolderPrefix "{pid}-" and then what mkdtemp chose.
  if (!name.starts_with(kScratchFolderPrefix)) return std::nullopt;
  name.remove_prefix(kScratchFolderPrefix.size());
  pid_t pid = 0;
  if (!read_number(name, pid) || pid <= 0 || !name.starts_with('-')) return std::nullopt;
  return pid;
}

}  // namespace tolvo::file_name
