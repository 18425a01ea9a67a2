#include "workbook/zip_package.h"

#include <zip.h>

namespace tolvo::workbook {

void ZipPackage::Closer::operator()(zip* z) const { zip_discard(z); }

std::optional<ZipPackage> ZipPackage::open(const std::filesystem::path& path) {
  int err = 0;
  zip* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return std::nullopt;
  return ZipPackage(z);
}

std::uint64_t ZipPackage::entry_count() const {
  zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::optional<std::string> ZipPackage::name_at(std::uint64_t index) const {
  const char* name = zip_get_name(zip_.get(), index, ZIP_FL_ENC_RAW);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> ZipPackage::read(const std::string& name, std::uint64_t cap,
                                            bool keep_partial) const {
  zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > cap) {
    return std::nullopt;
  }
  zip_file_t* f = zip_fopen_index(zip_.get(), index, 0);
  if (f == nullptr) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    zip_int64_t n = zip_fread(f, buf, sizeof buf);
    if (n < 0) {
      zip_fclose(f);
      if (keep_partial) return out;
      return std::nullopt;
    }
    if (n == 0) break;
    // The stated size may lie; what inflates counts.
    if (out.size() + static_cast<std::uint64_t>(n) > cap) {
      zip_fclose(f);
      return std::nullopt;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  zip_fclose(f);
  return out;
}

}  // namespace tolvo::workbook
