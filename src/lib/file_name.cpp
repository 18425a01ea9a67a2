#include "lib/file_name.h"

#include <unistd.h>

#include <atomic>
#include <charconv>

#include <fmt/format.h>

#include "lib/text.h"
#include "lib/utf8.h"

namespace tolvo::file_name {

std::string qr_image_name(std::string_view token) { return fmt::format("{}.png", token); }

std::string barcode_image_name(std::string_view token) { return fmt::format("{}_bc.png", token); }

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

constexpr std::string_view kTemporaryMark = ".part";

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  static std::atomic<unsigned long long> counter{0};
  const std::string unique =
      fmt::format(".{}-{}{}", ::getpid(), counter.fetch_add(1), kTemporaryMark);
  std::string stem = target.stem().string();
  std::string ext = target.extension().string();
  // "." + stem + unique + ext must fit one name; the stem gives way first, then the extension.
  if (1 + unique.size() + ext.size() > kMaxNameBytes) ext.clear();
  const std::size_t room = kMaxNameBytes - 1 - unique.size() - ext.size();
  if (stem.size() > room) stem.resize(utf8_prefix_length(stem, room));
  return target.parent_path() / ("." + stem + unique + ext);
}

std::optional<pid_t> temporary_owner(std::string_view name) {
  for (std::string_view side : kDatabaseSideSuffixes) {
    if (name.ends_with(side)) {
      name.remove_suffix(side.size());
      break;
    }
  }
  // "." stem ".{pid}-{counter}.part" [ext], where ext is empty or one dot and no other: try each
  // ".part" from the right, since the stem and the extension may hold that text too.
  if (name.empty() || name[0] != '.') return std::nullopt;
  for (std::size_t mark = name.rfind(kTemporaryMark); mark != std::string_view::npos && mark > 0;
       mark = name.rfind(kTemporaryMark, mark - 1)) {
    const std::string_view ext = name.substr(mark + kTemporaryMark.size());
    if (!ext.empty() && (ext[0] != '.' || ext.find('.', 1) != std::string_view::npos)) continue;
    const std::string_view head = name.substr(0, mark);
    const std::size_t dash = head.rfind('-');
    const std::size_t dot = head.rfind('.', dash == std::string_view::npos ? 0 : dash);
    if (dash == std::string_view::npos || dot == std::string_view::npos || dot == 0) continue;
    const std::string_view pid_text = head.substr(dot + 1, dash - dot - 1);
    const std::string_view counter_text = head.substr(dash + 1);
    auto all_digits = [](std::string_view t) {
      return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!all_digits(pid_text) || !all_digits(counter_text)) continue;
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    if (ec != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0) continue;
    return pid;
  }
  return std::nullopt;
}

}  // namespace tolvo::file_name
