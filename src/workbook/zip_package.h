// ZipPackage: read-only access to the entries of a ZIP file (an xlsx package) over libzip, from a
// file or from bytes in memory. Entry names are only ever compared, never used as file-system
// paths: a part is found by its name without regard to ASCII letter case, with "\" read as "/"
// and a leading "/" ignored, as packages written by other programs need. Every read is capped:
// an entry larger than the cap (by its stated size or by what it actually inflates to) is not
// read, so a crafted package cannot make us allocate without bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct zip;
struct zip_source;

namespace tolvo::workbook {

// Why a package could not be opened.
enum class ZipOpenFault {
  Unreadable,  // the file cannot be read at all
  NotZip,      // not a ZIP file
  Damaged,     // a ZIP file, but cut short or inconsistent
};

// Why an entry could not be read (None: it was).
enum class ZipFault {
  None,
  Missing,      // no entry of that name
  TooBig,       // larger than the cap
  Encrypted,    // written with a password
  Unsupported,  // a compression method we cannot inflate
  BadCrc,       // its content does not match its checksum
  BadData,      // its compressed data cannot be inflated
  Unreadable,   // any other failure while reading
};

struct ZipRead {
  ZipFault fault = ZipFault::None;
  // The content; after a failure while reading, what came before it.
  std::string bytes;
  bool ok() const { return fault == ZipFault::None; }
};

class ZipPackage {
 public:
  // None when the file cannot be opened or is not a ZIP file; `why` tells which.
  static std::optional<ZipPackage> open(const std::filesystem::path& path,
                                        ZipOpenFault* why = nullptr);
  // The same over bytes in memory, which must outlive the package.
  static std::optional<ZipPackage> open_bytes(std::string_view bytes, ZipOpenFault* why = nullptr);
  // The same over a libzip source of the caller's (a package deciphered as it is read), which the
  // package takes over; it is freed when the package cannot be opened.
  static std::optional<ZipPackage> open_source(zip_source* source, ZipOpenFault* why = nullptr);

  std::uint64_t entry_count() const;
  // The name of the entry at `index` as written, or none when it cannot be read.
  std::optional<std::string> name_at(std::uint64_t index) const;
  // The index of the entry whose normalised name equals the normalised `name` (the first such
  // entry in package order), or none.
  std::optional<std::uint64_t> find(std::string_view name) const;

  ZipRead read_at(std::uint64_t index, std::uint64_t cap) const;
  ZipRead read(std::string_view name, std::uint64_t cap) const;

  // The content handed to `sink` piece by piece as it inflates, so that a reader holds what it
  // keeps rather than the whole entry. The cap counts as for read_at, but pieces before a
  // failure have been handed on: the caller drops what it made of them when a fault is returned.
  using Sink = std::function<void(std::string_view piece)>;
  ZipFault stream_at(std::uint64_t index, std::uint64_t cap, const Sink& sink) const;
  ZipFault stream(std::string_view name, std::uint64_t cap, const Sink& sink) const;

  // A name as parts are compared: ASCII letters lower-cased, "\" as "/", no leading "/".
  static std::string normalise(std::string_view name);

 private:
  struct Closer {
    void operator()(zip* z) const;
  };
  explicit ZipPackage(zip* z);
  std::unique_ptr<zip, Closer> zip_;
  std::unordered_map<std::string, std::uint64_t> by_name_;
};

}  // namespace tolvo::workbook
