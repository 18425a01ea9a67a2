// The cells of one sheet as the workbook readers return them, and their text form for the import.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tolvo::workbook {

struct ErrorCode {
  std::string text;  // "#DIV/0!", "#N/A", ...
};
struct IsoText {
  std::string text;  // a date-time or duration written in ISO 8601 form
};

// A workbook's shared-string table: every item's text in one buffer, with the end of each, so an
// item costs its text and four bytes however little markup it took (an empty "<si/>" is five
// bytes of XML, an empty .xls string three).
class SharedStrings {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  // The buffer that the item being read appends to.
  std::string& text() { return text_; }
  // Ends the item being read; false (and no item) when the buffer has outgrown its offsets.
  [[nodiscard]] bool end_item();

 private:
  std::string text_;
  std::vector<std::uint32_t> ends_;
};

// A text cell whose text is an item of the shared-string table. Every cell that names the item
// holds the table, not a copy, so a sheet costs its distinct texts and not its references (a
// small workbook may name one long string from every cell).
class SharedText {
 public:
  SharedText(std::shared_ptr<const SharedStrings> table, std::uint32_t index)
      : table_(std::move(table)), index_(index) {}
  std::string_view text() const { return (*table_)[index_]; }

 private:
  std::shared_ptr<const SharedStrings> table_;
  std::uint32_t index_;
};

// Empty, integer, float (also date serial numbers), text (its own or shared), boolean, ISO text,
// error code.
using Cell = std::variant<std::monostate, std::int64_t, double, std::string, bool, IsoText,
                          ErrorCode, SharedText>;

// The largest grid of any spreadsheet program (Excel 2007 on): rows and columns a cell may have.
inline constexpr std::uint32_t kMaxSheetRows = 1048576;
inline constexpr std::uint32_t kMaxSheetCols = 16384;

// One row of a range. Only the cells that hold a value are kept (a sheet may have a cell in its
// first and its last column on every row), so a row reads like a vector of cells as wide as its
// last value while costing only what it holds.
class SheetRow {
 public:
  using Entry = std::pair<std::uint32_t, Cell>;  // column position inside the range, value

  SheetRow() = default;
  // Cells from position 0 on; cells without a value (see make_range) are dropped.
  SheetRow(std::initializer_list<Cell> cells);
  // Entries in ascending column order, each with a value and no position twice.
  explicit SheetRow(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  // The cell at `col`, empty where the row holds none.
  const Cell& operator[](std::size_t col) const;
  // One past the position of the row's last value; 0 for a row without values.
  std::size_t size() const { return entries_.empty() ? 0 : entries_.back().first + 1; }
  // The cells that hold a value, left to right.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The used range of a sheet: rows from the first to the last that hold a value, and columns
// from the first that holds one; positions inside a row count from that first column.
struct SheetRange {
  std::uint32_t first_row = 0;  // 0-based sheet row and column of the range's corner
  std::uint32_t first_col = 0;
  std::vector<SheetRow> rows;
  std::string sheet_name;  // the sheet's name as the workbook lists it
  // In an xlsx package, the sheet's part ("xl/worksheets/sheet1.xml"), from which its pictures
  // are found; empty for an xls workbook.
  std::string part;
};

// One cell as a reader finds it, at its 0-based sheet row and column.
struct PlacedCell {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  Cell value;
};

// The used range of the given cells, in any order; cells without a value (empty, or a text of no
// characters) are left out, and of two cells at the same place the later one counts. No cells
// give an empty range.
SheetRange make_range(std::vector<PlacedCell> cells);

// What every reader says, after its "통합 문서를 읽을 수 없습니다 (...)" prefix, of a workbook
// saved with a password other than Excel's default one, or encrypted in a way we do not read: an
// .xls with a FILEPASS record, an xlsx whose entries are enciphered, or the compound file that
// Excel writes for an xlsx or xlsm with a password.
inline constexpr char kPasswordProtectedText[] =
    "암호로 보호된 통합 문서입니다. Excel에서 암호를 해제하고 저장한 뒤 불러오세요.";

// The cell's text: numbers in the shortest form that reads back (never with an exponent),
// texts trimmed, booleans "true"/"false", error codes as written, ISO texts as read.
std::string cell_string(const Cell& cell);

// The text of a text cell, its own or shared, exactly as read (untrimmed); none for other kinds.
std::optional<std::string_view> cell_text(const Cell& cell);

}  // namespace tolvo::workbook
