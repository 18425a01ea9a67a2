#include "lib/file_name.h"

#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

namespace tolvo::file_name {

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
  std::string name = fmt::format(".{}.{}-{}.part{}", target.stem().string(), ::getpid(),
                                 counter.fetch_add(1), target.extension().string());
  return target.parent_path() / name;
}

}  // namespace tolvo::file_name
