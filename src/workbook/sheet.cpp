#include "workbook/sheet.h"

#include <algorithm>
#include <charconv>

#include "lib/text.h"

namespace tolvo::workbook {

std::string cell_string(const Cell& cell) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(double d) const {
      // Fixed notation without a precision is the shortest that reads back; a whole value
      // comes out without decimals.
      char buf[400];
      auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
      return std::string(buf, r.ptr);
    }
    std::string operator()(const std::string& s) const { return text::trimmed(s); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const IsoText& t) const { return t.text; }
    std::string operator()(const ErrorCode& e) const { return e.text; }
  };
  return std::visit(Visitor{}, cell);
}

SheetRange range_of(std::vector<PlacedCell> cells) {
  if (cells.empty()) return {};
  std::uint32_t r0 = cells[0].row, c0 = cells[0].col, r1 = cells[0].row;
  for (const auto& p : cells) {
    r0 = std::min(r0, p.row);
    c0 = std::min(c0, p.col);
    r1 = std::max(r1, p.row);
  }
  SheetRange range{r0, c0, {}};
  range.rows.resize(r1 - r0 + 1);
  for (auto& p : cells) {
    auto& row = range.rows[p.row - r0];
    const std::size_t at = p.col - c0;
    if (row.size() <= at) row.resize(at + 1);
    row[at] = std::move(p.value);
  }
  return range;
}

}  // namespace tolvo::workbook
