#include "lib/text.h"

#include <cstddef>
#include <utility>

namespace tolvo::text {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

namespace {

// Length of the well-formed UTF-8 sequence at `p` (of `n` bytes), or 0.
std::size_t sequence_length(const unsigned char* p, std::size_t n) {
  unsigned char c = p[0];
  std::size_t len = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
  if (len == 0 || len > n) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  if (len == 3 && ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))) return 0;
  if (len == 4 && ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))) return 0;
  return len;
}

char32_t decode(const unsigned char* p, std::size_t len) {
  switch (len) {
    case 1:
      return p[0];
    case 2:
      return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

// The character at `p` (of `n` bytes, n > 0) and its size; an ill-formed byte stands alone.
std::pair<char32_t, std::size_t> char_at(const unsigned char* p, std::size_t n) {
  std::size_t len = sequence_length(p, n);
  if (len == 0) return {0xFFFD, 1};
  return {decode(p, len), len};
}

}  // namespace

std::string_view trim(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = sequence_length(p + begin, s.size() - begin);
    if (len == 0 || !is_white_space(decode(p + begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last sequence (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (p[start] & 0xC0) == 0x80) --start;
    std::size_t len = sequence_length(p + start, end - start);
    if (len != end - start || !is_white_space(decode(p + start, len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> characters(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::vector<std::string_view> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = char_at(p + i, s.size() - i).second;
    out.push_back(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string collapse_white_space(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::string out;
  out.reserve(s.size());
  bool gap = false;  // white space seen since the last piece
  for (std::size_t i = 0; i < s.size();) {
    auto [c, len] = char_at(p + i, s.size() - i);
    if (is_white_space(c)) {
      gap = true;
    } else {
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace tolvo::text
