// CompoundFile: read-only access to the streams of a compound file (the OLE2 structured storage
// that holds an .xls workbook), over the file's bytes in memory. The file is distrusted: every
// sector number, chain, directory link and size is checked against the bytes really there, chains
// and directory links that loop are refused, and nothing is allocated beyond what the file holds.
// Errors are Internal AppErrors whose text says, in Korean, what is damaged (no path: the caller
// adds it).
//
// Thread safety: the free functions are pure and may be called from any thread. A CompoundFile
// is one reader of one file, for one thread at a time: read_stream() keeps the mini stream it
// loads, for the next small stream, with no lock of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace tolvo::workbook {

// True when `bytes` begin with the compound-file signature.
bool has_compound_file_signature(std::string_view bytes);

// True when the file begins with the compound-file signature (so it may be an .xls workbook).
bool is_compound_file(const std::filesystem::path& path);

// True when `bytes` are a compound file whose root storage holds an "EncryptedPackage" stream:
// what an Office document (xlsx, xlsm) saved with a password becomes.
bool is_encrypted_package(std::string_view bytes);

class CompoundFile {
 public:
  // Reads the header, the allocation tables and the directory. `bytes` must outlive the result.
  static Result<CompoundFile> open(std::string_view bytes);

  // True when the root storage holds a stream of this name (letter case ignored, ASCII names).
  bool has_stream(std::string_view name) const;
  // The whole content of that stream, or none when the root storage holds none of that name.
  // Not const: the first small stream read loads the mini stream, which the file then keeps.
  Result<std::optional<std::string>> read_stream(std::string_view name);

  // Where a stream's bytes lie, without copying them: pieces of `unit` bytes each (the last one
  // may be shorter), in stream order. They point into the file's bytes, or into the mini stream
  // that this object keeps: valid while both live and this object stays where it is.
  struct StreamPieces {
    std::uint32_t unit = 0;
    std::uint64_t size = 0;
    std::vector<std::string_view> pieces;
  };
  Result<std::optional<StreamPieces>> stream_pieces(std::string_view name);

 private:
  struct Entry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t left = 0, right = 0, child = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };

  struct Header;  // the header's fields that the reader uses

  CompoundFile() = default;
  // The steps of open(), in order.
  static bool read_header(std::string_view bytes, Header& header);
  Status read_geometry(const Header& header);
  Result<std::vector<std::uint32_t>> read_fat_sector_list(const Header& header) const;
  Status read_fat(const Header& header);
  Status read_directory(std::uint32_t start);
  static Entry read_entry(std::string_view bytes, bool v3);
  Status find_root_children();
  Status read_mini_fat(std::uint32_t start);

  Result<std::string> read_whole_chain(std::uint32_t start) const;
  Result<std::string> read_chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                 std::uint64_t size, bool mini) const;
  // The same, handing each piece on in place instead of copying it.
  Status walk_chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                    std::uint64_t size, bool mini,
                    const std::function<void(std::string_view)>& piece) const;
  Status load_mini_stream();
  std::optional<std::size_t> find_in_root(std::string_view name) const;
  std::string_view sector(std::uint32_t index) const;

  std::string_view bytes_;
  std::uint32_t sector_size_ = 512;
  std::uint32_t sector_count_ = 0;  // whole or partial sectors after the header
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::string mini_stream_;  // read when the first small stream is
  bool mini_stream_loaded_ = false;
  std::vector<Entry> entries_;
  std::vector<std::size_t> root_children_;  // entries directly in the root storage
};

}  // namespace tolvo::workbook
