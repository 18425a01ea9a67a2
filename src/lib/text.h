// Small text rules shared by the services: Unicode trimming and ASCII case folding. Pure
// functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvo::text {

// `s` without Unicode white space (the White_Space property) at either end. Text that is not
// valid UTF-8 is trimmed only of the white space it does hold in well-formed sequences.
std::string_view trim(std::string_view s);
inline std::string trimmed(std::string_view s) { return std::string(trim(s)); }

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace tolvo::text
