// Building .xls files byte by byte for the reader's tests: BIFF records, a Workbook (BIFF8) or
// Book (BIFF5) stream with its sheet list, and a compound file holding streams, laid out so that
// a test can find and damage any of its tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::testing::xls {

std::string u8(std::uint8_t v);
std::string u16(std::uint16_t v);
std::string u32(std::uint32_t v);
std::string f64(double v);

// A record: type, length, data.
std::string record(std::uint16_t type, std::string_view data);
// A record whose data runs on in CONTINUE records, one per further piece.
std::string continued(std::uint16_t type, const std::vector<std::string>& pieces);

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kBiff5 = 0x0500;
constexpr std::uint16_t kGlobals = 0x0005;
constexpr std::uint16_t kWorksheet = 0x0010;
constexpr std::uint16_t kChart = 0x0020;
constexpr std::uint16_t kMacroSheet = 0x0040;
constexpr std::uint16_t kVbModule = 0x0006;
// A sheet's visibility in the sheet list.
constexpr std::uint8_t kVisible = 0;
constexpr std::uint8_t kHidden = 1;
constexpr std::uint8_t kVeryHidden = 2;

std::string bof(std::uint16_t version, std::uint16_t kind);
// Sixteen cell formats (XF records) in the General number format, which other readers need
// before they read numbers; the cells built here use the last of them.
std::string general_formats();
std::string eof();

// The characters of a BIFF8 string: one byte each (compressed) or UTF-16LE, without a header.
std::string latin1_chars(std::string_view latin1);
std::string utf16_chars(std::u16string_view text);
// A BIFF8 string with its 16-bit length and option byte: compressed when every character fits.
std::string unicode_string(std::u16string_view text);

// Cell records (BIFF8 layout; BIFF5 differs only in the strings of LABEL and STRING).
std::string number(std::uint16_t row, std::uint16_t col, double v);
std::string rk(std::uint16_t row, std::uint16_t col, std::uint32_t raw);
std::string mulrk(std::uint16_t row, std::uint16_t first_col,
                  const std::vector<std::uint32_t>& raws);
std::string label_sst(std::uint16_t row, std::uint16_t col, std::uint32_t index);
std::string label(std::uint16_t row, std::uint16_t col, std::string_view string_bytes);
std::string boolerr(std::uint16_t row, std::uint16_t col, std::uint8_t value, bool is_error);
std::string formula_number(std::uint16_t row, std::uint16_t col, double v);
// kind 0 text (a STRING record follows), 1 boolean, 2 error, 3 empty text.
std::string formula_special(std::uint16_t row, std::uint16_t col, std::uint8_t kind,
                            std::uint8_t value);
std::string string_record(std::string_view string_bytes);
std::string blank(std::uint16_t row, std::uint16_t col);
std::string mulblank(std::uint16_t row, std::uint16_t first_col, std::uint16_t last_col);
std::string dimensions(std::uint32_t first_row, std::uint32_t last_row, std::uint16_t first_col,
                       std::uint16_t last_col);

// A workbook stream: the globals (BOF, `globals`, one BOUNDSHEET per sheet in list order, EOF),
// then each sheet's substream (BOF, its records, EOF) in `stored_order` (indices into `sheets`;
// empty for list order). `kinds` gives each sheet's BOF kind, which the sheet list names too
// (worksheets when empty); `visibility` each sheet's visibility (all visible when empty). The
// sheets are named Sheet1, Sheet2, ...
std::string workbook_stream(std::uint16_t version, const std::string& globals,
                            const std::vector<std::string>& sheets,
                            const std::vector<std::size_t>& stored_order = {},
                            const std::vector<std::uint16_t>& kinds = {},
                            const std::vector<std::uint8_t>& visibility = {});

struct Stream {
  std::string name;
  std::string data;
};

// A version 3 compound file (512-byte sectors) and where its parts lie. Sectors in order: the
// allocation table, the directory (root entry, then one entry per stream), the mini allocation
// table, the mini stream, then each large stream. Streams under 4,096 bytes go to the mini stream.
struct CompoundFile {
  std::string bytes;
  std::uint32_t fat_first = 0, fat_count = 0;
  std::uint32_t directory_first = 0;
  std::uint32_t mini_fat_first = 0;
  std::uint32_t mini_stream_first = 0;
  std::vector<std::uint32_t> stream_start;  // per stream: its first sector or mini sector
  std::vector<bool> in_mini;

  static std::size_t sector_offset(std::uint32_t sector) { return 512u * (sector + 1); }
  // Where the allocation table's entry for `sector` lies in `bytes`.
  std::size_t fat_entry_offset(std::uint32_t sector) const;
  // Where directory entry `index` (0 = root) lies in `bytes`.
  std::size_t directory_entry_offset(std::uint32_t index) const;
  // Overwrites four bytes at `offset` with `v`.
  void put_u32(std::size_t offset, std::uint32_t v);
};

CompoundFile compound_file(const std::vector<Stream>& streams);

}  // namespace tolvo::testing::xls
