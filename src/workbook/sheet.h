// The cells of one sheet as the workbook readers return them, and their text form for the import.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tolvo::workbook {

struct ErrorCode {
  std::string text;  // "#DIV/0!", "#N/A", ...
};
struct IsoText {
  std::string text;  // a date-time or duration written in ISO 8601 form
};
// Empty, integer, float (also date serial numbers), text, boolean, ISO text, error code.
using Cell =
    std::variant<std::monostate, std::int64_t, double, std::string, bool, IsoText, ErrorCode>;

// The used range of a sheet: rows from the first to the last that hold a value; each row holds
// its cells from the range's first column up to its own last value (later cells are empty).
struct SheetRange {
  std::uint32_t first_row = 0;  // 0-based sheet row and column of the range's corner
  std::uint32_t first_col = 0;
  std::vector<std::vector<Cell>> rows;
};

// One cell with a value at its 0-based sheet row and column, as a reader finds it.
struct PlacedCell {
  std::uint32_t row = 0, col = 0;
  Cell value;
};

// The used range around `cells`; a later cell at the same place replaces an earlier one. No
// cells give an empty range.
SheetRange range_of(std::vector<PlacedCell> cells);

// The cell's text: numbers in the shortest form that reads back (never with an exponent),
// texts trimmed, booleans "true"/"false", error codes as written, ISO texts as read.
std::string cell_string(const Cell& cell);

}  // namespace tolvo::workbook
