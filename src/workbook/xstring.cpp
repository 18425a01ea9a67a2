/*
 * Decodes the _xHHHH_ escapes that cell texts carry back into UTF-8, copying everything else as it
 * stands.
 */
#include "workbook/xstring.h"

#include <cstdint>
#include <optional>

#include "lib/text.h"
#include "lib/utf8.h"

namespace tolvo::workbook {

namespace {

// "_xHHHH_" is seven bytes.
constexpr std::size_t kEscapeLength = 7;

// The code unit of the escape that starts `s` at `at`, or none.
std::optional<char16_t> escape_at(std::string_view s, std::size_t at) {
  // The length test comes first, so a "_x" near the end is refused before any byte past the string
  // is read.
  if (s.size() - at < kEscapeLength || s[at] != '_' || s[at + 1] != 'x' ||
      s[at + kEscapeLength - 1] != '_') {
    return std::nullopt;
  }
  std::uint32_t unit = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int d = text::hex_digit_value(s[at + k]);
    if (d < 0) return std::nullopt;
    unit = unit * 16 + static_cast<std::uint32_t>(d);
  }
  return static_cast<char16_t>(unit);
}

}  // namespace

void append_unescaped(std::string& out, std::string_view s) {
  std::size_t copied = 0;  // s before this is in `out` already
  for (std::size_t at = s.find("_x"); at != std::string_view::npos; at = s.find("_x", at)) {
    auto unit = escape_at(s, at);
    // Not an escape: step one byte so the search resumes inside it; in "_x_x0041_" the form at 0
    // fails, and the next search finds the real escape at 2.
    if (!unit) {
      ++at;
      continue;
    }
    out.append(s.substr(copied, at - copied));
    at += kEscapeLength;
    char32_t c = *unit;
    // A high surrogate joins with an escaped low one right after it, so "_xD83D__xDE00_" gives
    // U+1F600; either half alone becomes U+FFFD.
    if (is_high_surrogate(*unit)) {
      auto low = escape_at(s, at);
      if (low && is_low_surrogate(*low)) {
        c = code_point_of_pair(*unit, *low);
        at += kEscapeLength;
      } else {
        c = kReplacementCharacter;
      }
    } else if (is_low_surrogate(*unit)) {
      c = kReplacementCharacter;
    }
    append_utf8(out, c);
    copied = at;
  }
  out.append(s.substr(copied));
}

}  // namespace tolvo::workbook
