// Code 128 in character set B: start B, one symbol character per content character, the
// modulo-103 check character and the stop pattern, as a run of modules (true: bar). Set B covers
// the printable ASCII characters and DEL (0x20 to 0x7F); nothing else can be encoded. Pure
// functions, callable from any thread.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

namespace tolvo::services::code128 {

// Why content could not be encoded, by the name the failure is shown with.
enum class Failure { Character, Length };
const char* failure_name(Failure failure);

// The modules of the symbol, left to right: 11 per character (start, content, check) and 13
// for the stop pattern. Empty content has nothing to scan and fails with Length.
std::variant<std::vector<bool>, Failure> encode_set_b(std::string_view content);

}  // namespace tolvo::services::code128
