#include "lib/file_name.h"

#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

namespace tolvo::file_name {

namespace {

// The longest prefix of `s` of at most `limit` bytes that does not end inside a UTF-8 sequence.
std::size_t utf8_prefix_length(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s.size();
  std::size_t n = limit;
  // A cut inside a sequence moves back to where that sequence starts.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

bool is_plain(std::string_view name) {
  if (name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') {
    char c = name[0];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  static std::atomic<unsigned long long> counter{0};
  const std::string unique = fmt::format(".{}-{}.part", ::getpid(), counter.fetch_add(1));
  std::string stem = target.stem().string();
  std::string ext = target.extension().string();
  // "." + stem + unique + ext must fit one name; the stem gives way first, then the extension.
  if (1 + unique.size() + ext.size() > kMaxNameBytes) ext.clear();
  const std::size_t room = kMaxNameBytes - 1 - unique.size() - ext.size();
  if (stem.size() > room) stem.resize(utf8_prefix_length(stem, room));
  return target.parent_path() / ("." + stem + unique + ext);
}

}  // namespace tolvo::file_name
