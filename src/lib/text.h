// Small text rules shared by the services: Unicode trimming and ASCII case folding. Pure
// functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvo::text {

// `s` without Unicode white space (the White_Space property) at either end. Text that is not
// valid UTF-8 is trimmed only of the white space it does hold in well-formed sequences.
std::string_view trim(std::string_view s);
inline std::string trimmed(std::string_view s) { return std::string(trim(s)); }

// True when `s` holds a NUL byte: the operating system reads a path only up to its first NUL.
inline bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// ASCII case folding: only the letters A-Z and a-z change, every other byte (UTF-8 included)
// or code unit (UTF-16 names) stays as it is. Unlike std::tolower and std::isalpha, they do not
// depend on the locale.
constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
template <class Char>
constexpr Char ascii_lower_char(Char c) {
  return c >= Char{'A'} && c <= Char{'Z'} ? static_cast<Char>(c - 'A' + 'a') : c;
}
template <class Char>
constexpr Char ascii_upper_char(Char c) {
  return c >= Char{'a'} && c <= Char{'z'} ? static_cast<Char>(c - 'a' + 'A') : c;
}
// The value of an ASCII hexadecimal digit of either case, or -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// True for the characters of the Unicode White_Space property.
bool is_white_space(char32_t c);

// The characters (Unicode scalar values) of `s`, each as its own bytes. A byte that does not
// begin a well-formed sequence counts as one character of its own, so widths never fail.
std::vector<std::string_view> characters(std::string_view s);

// `s` split at runs of Unicode white space, the pieces joined by single spaces: inner runs
// become one space and white space at both ends goes.
std::string collapse_white_space(std::string_view s);

}  // namespace tolvo::text
