#include "workbook/sheet.h"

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

}  // namespace tolvo::workbook
