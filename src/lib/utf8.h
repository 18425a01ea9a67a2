// UTF-8 well-formedness, for text that comes from outside the program (environment variables,
// database columns written by other tools).
#pragma once

#include <string>
#include <string_view>

namespace tolvo {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed part replaced by U+FFFD, one replacement for each maximal part
// that cannot begin a well-formed sequence (so a path read back for display stays readable).
std::string to_valid_utf8(std::string_view text);

}  // namespace tolvo
