// The fuzz process's own folder under the system's temporary folder, made on first use and
// removed at exit; targets that need files write only there.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tolvo::fuzz {

inline const std::filesystem::path& temp_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(temp_folder(), ec);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// Writes the input to `name` in the folder, replacing what was there; its path.
inline std::filesystem::path input_file(const char* name, const std::uint8_t* data,
                                        std::size_t size) {
  std::filesystem::path path = temp_folder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace tolvo::fuzz
