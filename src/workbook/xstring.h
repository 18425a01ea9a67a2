// The escapes of OOXML string values (ST_Xstring): a character that XML cannot carry is written
// as "_xHHHH_", its UTF-16 code unit in four hexadecimal digits of either case, and the first
// underscore of a literal "_xHHHH_" as "_x005F_". Decoding applies to cell texts (shared and
// inline strings, formula results); a sequence that is not exactly of that form stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace tolvo::workbook {

// Appends `escaped` with its escapes decoded to `out`: a surrogate pair written as two escapes
// becomes one character, a surrogate without its partner U+FFFD.
void append_unescaped(std::string& out, std::string_view escaped);

inline std::string unescape_xstring(std::string_view escaped) {
  std::string out;
  append_unescaped(out, escaped);
  return out;
}

}  // namespace tolvo::workbook
