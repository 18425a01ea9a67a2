// The fuzz process's own folder under the system's temporary folder, made on first use and
// removed at exit; targets that need files write only there.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tolvo::fuzz {

// Made when first asked for; removed by its destructor at exit.
struct TempFolder {
  std::filesystem::path path;

  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const std::filesystem::path& temp_folder() {
  static const TempFolder folder;
  return folder.path;
}

// Writes the input to `name` in the folder, replacing what was there; its path.
inline std::filesystem::path input_file(const char* name, const std::uint8_t* data,
                                        std::size_t size) {
  std::filesystem::path path = temp_folder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// The input as an xlsx package file. Input that begins like a ZIP file is written as it is; any
// other is read as parts, "NAME\0CONTENT\0NAME\0CONTENT...", and packed uncompressed, so that
// mutations reach the XML itself instead of deflated bytes whose checksums refuse nearly all of
// them.
inline std::filesystem::path package_file(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("PK")) return input_file("input.xlsx", data, size);
  std::filesystem::path path = temp_folder() / "input.xlsx";
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) std::abort();
  std::size_t at = 0;
  while (at < input.size()) {
    std::size_t name_end = input.find('\0', at);
    if (name_end == std::string_view::npos) break;
    std::size_t content_end = std::min(input.find('\0', name_end + 1), input.size());
    const std::string name(input.substr(at, name_end - at));
    std::string_view content = input.substr(name_end + 1, content_end - name_end - 1);
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    zip_int64_t index = source == nullptr ? -1 : zip_file_add(zip, name.c_str(), source, 0);
    if (index < 0) {
      zip_source_free(source);  // a name that cannot be added, such as a repeated one
    } else {
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    at = content_end + 1;
  }
  if (zip_close(zip) != 0) zip_discard(zip);
  return path;
}

}  // namespace tolvo::fuzz
