/*
 * Validates, measures and converts UTF-8 one byte at a time, with utf8_sequence_at as the single
 * validator. is_valid_utf8 and to_valid_utf8 walk the text by the lengths it returns, and
 * to_valid_utf8 skips ahead by its `bad` length when a sequence fails. decode_utf8 and append_utf8
 * convert one code point each way. The UTF-16 length and prefix functions count units from lead
 * bytes alone, so they give correct answers only for well-formed input.
 */
#include "lib/utf8.h"

#include <cstddef>

namespace tolvo {

std::size_t utf8_sequence_at(std::string_view text, std::size_t i, std::size_t& bad) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const unsigned char c = p[i];
  // `bad` starts at 1 so that ASCII, or a lead byte that fits no range, reports a one-byte maximal
  // part; each continuation byte that fits raises it in the loop below.
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the first continuation byte
  // C0 and C1 could only begin overlong two-byte forms, and F5 to FF nothing at or below U+10FFFF,
  // so they fall to the last branch and return 0.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 2;
    if (c == 0xE0) lo = 0xA0;  // overlong below
    if (c == 0xED) hi = 0x9F;  // surrogates above
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 3;
    if (c == 0xF0) lo = 0x90;  // overlong below
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    // A sequence that the end of the text cuts short returns 0 with `bad` covering the bytes that
    // were there: E2 82 at the end gives bad 2, so to_valid_utf8 writes one U+FFFD for both bytes.
    if (i + k >= size) return 0;
    const unsigned char b = p[i + k];
    // Only the first continuation byte has the narrowed range; E0 80 80 fails at k == 1 because 80
    // is below A0, which leaves bad at 1.
    const bool fits = k == 1 ? (b >= lo && b <= hi) : is_utf8_continuation(b);
    if (!fits) return 0;
    bad = k + 1;
  }
  return n + 1;
}

char32_t decode_utf8(std::string_view sequence) {
  const auto* p = reinterpret_cast<const unsigned char*>(sequence.data());
  switch (sequence.size()) {
    case 1:
      return p[0];
    case 2:
      // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf8_of_utf16(std::string& out, std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // A high surrogate pairs only with a low one directly after it: D83D DE00 becomes U+1F600, and
    // i skips over the low unit.
    if (is_high_surrogate(c) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      c = code_point_of_pair(c, units[i + 1]);
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      c = kReplacementCharacter;
    }
    append_utf8(out, c);
  }
}

namespace {

// The UTF-16 code units of the character whose UTF-8 form begins with `lead`; 0 for a byte that
// only continues a character.
std::size_t utf16_units_of_lead(unsigned char lead) {
  if (is_utf8_continuation(lead)) return 0;
  // Lead bytes from F0 up begin characters above U+FFFF, which take a surrogate pair in UTF-16.
  return lead >= 0xF0 ? 2 : 1;
}

}  // namespace

std::size_t utf8_prefix_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // The cut at `limit` itself stays when text[limit] begins a character, because the prefix then
  // ends just before that character.
  std::size_t n = limit;
  // A cut inside a sequence moves back to where that sequence starts.
  while (n > 0 && is_utf8_continuation(static_cast<unsigned char>(text[n]))) --n;
  return n;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) units += utf16_units_of_lead(static_cast<unsigned char>(c));
  return units;
}

std::string_view utf16_prefix(std::string_view text, std::size_t units) {
  std::size_t taken = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    taken += utf16_units_of_lead(static_cast<unsigned char>(text[at]));
    // The lead byte at `at` is counted first, so a character that would pass `units` is cut off
    // before its lead; continuation bytes add 0 and never trigger the cut.
    if (taken > units) return text.substr(0, at);
  }
  return text;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence_at(text, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence_at(text, i, bad);
    if (n == 0) {
      append_utf8(out, kReplacementCharacter);
      // Skipping `bad` bytes gives one replacement for each maximal part, and a well-formed
      // sequence right after it is read afresh.
      i += bad;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace tolvo
