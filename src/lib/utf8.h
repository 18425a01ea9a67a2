// UTF-8 well-formedness, for text that comes from outside the program (environment variables,
// database columns written by other tools).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvo {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The length of the well-formed sequence that begins at `at`, or 0 when none does; `bad` then
// holds the length of the maximal part that could have begun one (at least 1). A sequence that
// the end of `text` cut short has at + bad == text.size().
std::size_t utf8_sequence_at(std::string_view text, std::size_t at, std::size_t& bad);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, char32_t c);

// `text` with every ill-formed part replaced by U+FFFD, one replacement for each maximal part
// that cannot begin a well-formed sequence (so a path read back for display stays readable).
std::string to_valid_utf8(std::string_view text);

}  // namespace tolvo
