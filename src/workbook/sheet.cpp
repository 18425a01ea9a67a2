#include "workbook/sheet.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "lib/text.h"

namespace tolvo::workbook {

namespace {

const Cell kEmpty;

// A text of no characters shows as nothing in every spreadsheet program, and writers put one
// where they mean an empty cell (an empty shared string, an inline string without text).
bool is_empty(const Cell& c) {
  if (std::holds_alternative<std::monostate>(c)) return true;
  const auto text = cell_text(c);
  return text && text->empty();
}

}  // namespace

bool SharedStrings::end_item() {
  if (text_.size() > UINT32_MAX) return false;
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  return true;
}

SheetRow::SheetRow(std::initializer_list<Cell> cells) {
  std::uint32_t col = 0;
  for (const Cell& c : cells) {
    if (!is_empty(c)) entries_.emplace_back(col, c);
    ++col;
  }
}

const Cell& SheetRow::operator[](std::size_t col) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), col,
                             [](const Entry& e, std::size_t c) { return e.first < c; });
  if (it == entries_.end() || it->first != col) return kEmpty;
  return it->second;
}

SheetRange make_range(std::vector<PlacedCell> cells) {
  std::erase_if(cells, [](const PlacedCell& c) { return is_empty(c.value); });
  SheetRange range;
  if (cells.empty()) return range;
  // Stable, so that of two cells at one place the later stays last.
  std::stable_sort(cells.begin(), cells.end(), [](const PlacedCell& a, const PlacedCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  std::uint32_t first_col = std::numeric_limits<std::uint32_t>::max();
  for (const auto& c : cells) first_col = std::min(first_col, c.col);
  range.first_row = cells.front().row;
  range.first_col = first_col;
  range.rows.resize(cells.back().row - range.first_row + 1);
  for (std::size_t i = 0; i < cells.size();) {
    const std::uint32_t row = cells[i].row;
    std::vector<SheetRow::Entry> entries;
    for (; i < cells.size() && cells[i].row == row; ++i) {
      const std::uint32_t col = cells[i].col - first_col;
      if (!entries.empty() && entries.back().first == col) {
        entries.back().second = std::move(cells[i].value);
      } else {
        entries.emplace_back(col, std::move(cells[i].value));
      }
    }
    range.rows[row - range.first_row] = SheetRow(std::move(entries));
  }
  return range;
}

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
    std::string operator()(const SharedText& s) const { return text::trimmed(s.text()); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const IsoText& t) const { return t.text; }
    std::string operator()(const ErrorCode& e) const { return e.text; }
  };
  return std::visit(Visitor{}, cell);
}

std::optional<std::string_view> cell_text(const Cell& cell) {
  if (const auto* own = std::get_if<std::string>(&cell)) return *own;
  if (const auto* shared = std::get_if<SharedText>(&cell)) return shared->text();
  return std::nullopt;
}

}  // namespace tolvo::workbook
