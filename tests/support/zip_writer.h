// Writing ZIP packages for tests with libzip: entries stored or deflated, names exactly as
// given (backslashes and upper case included), entries written with a password, and damage
// done to one entry's data afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tolvo::testing {

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool deflate = true;
  bool with_password = false;  // AES-256 under the password "pw"
};

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Overwrites `count` bytes of the named entry's stored (compressed) data, from `offset` into it,
// with `value`; the checksum is left as it was.
void damage_entry(const std::filesystem::path& path, const std::string& name, std::size_t offset,
                  std::size_t count, unsigned char value);

std::string read_bytes(const std::filesystem::path& path);

}  // namespace tolvo::testing
