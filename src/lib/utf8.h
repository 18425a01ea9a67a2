// UTF-8 reading and writing, the program's one copy: well-formedness for text that comes from
// outside (environment variables, database columns written by other tools, workbooks, JSON),
// code points, and UTF-16 input. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvo {

// U+FFFD, what stands in for text that cannot be read as characters.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The length of the well-formed sequence that begins at `at`, or 0 when none does; `bad` then
// holds the length of the maximal part that could have begun one (at least 1). A sequence that
// the end of `text` cut short has at + bad == text.size().
std::size_t utf8_sequence_at(std::string_view text, std::size_t at, std::size_t& bad);

// True for the bytes that only continue a sequence (10xxxxxx): a cut before one splits a
// character.
constexpr bool is_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of `sequence`, which is one whole well-formed sequence (as long as
// utf8_sequence_at measured it).
char32_t decode_utf8(std::string_view sequence);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t c);

// UTF-16 surrogates: a high one followed by a low one stands for one code point above U+FFFF.
constexpr bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr char32_t code_point_of_pair(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends UTF-16 code units as UTF-8; a surrogate without its partner becomes U+FFFD.
void append_utf8_of_utf16(std::string& out, std::u16string_view units);

// The length of the longest start of `text` of at most `limit` bytes that does not end inside a
// UTF-8 sequence.
std::size_t utf8_prefix_length(std::string_view text, std::size_t limit);

// The length of well-formed `text` in UTF-16 code units, the length that programs keeping their
// texts in UTF-16 (Excel, LibreOffice) give it: a character above U+FFFF counts two.
std::size_t utf16_length(std::string_view text);

// The longest start of well-formed `text` that is at most `units` UTF-16 code units long; it
// never ends inside a character.
std::string_view utf16_prefix(std::string_view text, std::size_t units);

// `text` with every ill-formed part replaced by U+FFFD, one replacement for each maximal part
// that cannot begin a well-formed sequence (so a path read back for display stays readable).
std::string to_valid_utf8(std::string_view text);

}  // namespace tolvo
