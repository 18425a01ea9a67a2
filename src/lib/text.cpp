/*
 * UTF-8 text helpers: white-space trimming and collapsing, splitting into characters, and
 * ASCII-only case mapping. Each scan steps through the bytes with char_at, so ill-formed input
 * still advances one byte at a time.
 */
#include "lib/text.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "lib/utf8.h"

namespace tolvo::text {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// The character at `at` (in `s`, at < s.size()) and its size; an ill-formed byte stands alone.
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t at) {
  std::size_t bad = 0;
  const std::size_t len = utf8_sequence_at(s, at, bad);
  // A zero length marks an ill-formed byte; returning length 1 keeps the callers' loops moving
  // forward.
  if (len == 0) return {kReplacementCharacter, 1};
  return {decode_utf8(s.substr(at, len)), len};
}

}  // namespace

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto [c, len] = char_at(s, begin);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last sequence (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_utf8_continuation(s[start])) --start;
    // The substr bounds the decode at end, so it cannot run into bytes already kept.
    const auto [c, len] = char_at(s.substr(0, end), start);
    // If the sequence found does not reach exactly to end, the tail is ill-formed and trimming
    // stops. For example, a space of E3 80 80 at bytes 6 to 8 with end 9 steps back to start 6 and
    // decodes with len 3, so end becomes 6.
    if (len != end - start || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper_char(c);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // ranges::equal also compares lengths, so views of different sizes are never equal.
  return std::ranges::equal(
      a, b, [](char x, char y) { return ascii_lower_char(x) == ascii_lower_char(y); });
}

std::vector<std::string_view> characters(std::string_view s) {
  std::vector<std::string_view> out;
  // The byte count is an upper bound on the number of characters.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = char_at(s, i).second;
    out.push_back(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;  // white space seen since the last piece
  for (std::size_t i = 0; i < s.size();) {
    auto [c, len] = char_at(s, i);
    if (is_white_space(c)) {
      gap = true;
    } else {
      // A run of white space becomes one space. None is written at the start, and none at the end,
      // since the space is only written before the next piece.
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace tolvo::text
