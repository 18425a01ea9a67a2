/*
 * Writes ZIP packages for tests through libzip and damages them afterwards. write_zip adds each
 * entry from memory, with its own compression and an optional AES-256 password. damage_entry
 * rereads the file and finds the entry's local header by scanning for its signature. It then
 * overwrites bytes of the entry's stored data in place.
 */
#include "support/zip_writer.h"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tolvo::testing {

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& e : entries) {
    // The source does not own the bytes and libzip reads them at zip_close, so `entries` must
    // outlive the close.
    zip_source_t* src = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
    zip_int64_t index = src == nullptr ? -1 : zip_file_add(z, e.name.c_str(), src, 0);
    if (index < 0) {
      // When the add fails, the source is still the caller's to free.
      zip_source_free(src);
      throw std::runtime_error(zip_strerror(z));
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index),
                             e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (e.with_password &&
        zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "pw") != 0) {
      throw std::runtime_error(zip_strerror(z));
    }
  }
  if (zip_close(z) != 0) throw std::runtime_error(zip_strerror(z));
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void damage_entry(const std::filesystem::path& path, const std::string& name, std::size_t offset,
                  std::size_t count, unsigned char value) {
  std::string bytes = read_bytes(path);
  // The entry's local header: signature, 22 bytes of fields, name and extra-field lengths.
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 1)) {
    if (at + 30 > bytes.size()) break;
    auto u16 = [&](std::size_t i) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    const std::size_t name_len = u16(at + 26);
    const std::size_t extra_len = u16(at + 28);
    // An exact name match is needed, so a name of another length never matches; the first matching
    // header wins.
    if (bytes.compare(at + 30, name_len, name) != 0) continue;
    // Worked: a header at 0 for "a.png" with no extra field puts the data at 35, plus `offset`.
    const std::size_t data = at + 30 + name_len + extra_len + offset;
    if (data + count > bytes.size()) throw std::runtime_error("entry too short to damage");
    std::memset(bytes.data() + data, value, count);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return;
  }
  throw std::runtime_error("no entry " + name);
}

}  // namespace tolvo::testing
