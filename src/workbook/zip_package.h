// ZipPackage: read-only access to the entries of a ZIP file (an xlsx package) over libzip.
// Entry names are only ever compared, never used as file-system paths. Every read is capped:
// an entry larger than the cap (by its stated size or by what it actually inflates to) is not
// read, so a crafted package cannot make us allocate without bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct zip;

namespace tolvo::workbook {

class ZipPackage {
 public:
  // None when the file cannot be opened or is not a ZIP file.
  static std::optional<ZipPackage> open(const std::filesystem::path& path);

  std::uint64_t entry_count() const;
  // The name of the entry at `index`, or none when it cannot be read.
  std::optional<std::string> name_at(std::uint64_t index) const;
  // The whole content of the entry named exactly `name`; none when it is missing, larger than
  // `cap` bytes or cannot be read. With `keep_partial`, a read error keeps what came before it.
  std::optional<std::string> read(const std::string& name, std::uint64_t cap,
                                  bool keep_partial = false) const;

 private:
  struct Closer {
    void operator()(zip* z) const;
  };
  explicit ZipPackage(zip* z) : zip_(z) {}
  std::unique_ptr<zip, Closer> zip_;
};

}  // namespace tolvo::workbook
