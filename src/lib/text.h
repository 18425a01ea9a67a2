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
// stays as it is. Unlike std::tolower and std::isalpha, they do not depend on the locale.
constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr char ascii_lower_char(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char ascii_upper_char(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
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
