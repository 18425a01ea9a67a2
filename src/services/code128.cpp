/*
 * Turns text into the bar and space modules of a Code 128 set B symbol. encode_set_b maps each
 * byte to its set B value and sums the weighted check, then append expands each symbol character's
 * widths from kPatterns into alternating bar and space runs. A compile-time check holds the table
 * to 11 modules per character and 13 for the stop.
 */
#include "services/code128.h"

#include <array>
#include <cstdint>

namespace tolvo::services::code128 {

namespace {

// Bar and space widths (bar first) of the symbol characters 0 to 106; each character spans 11
// modules, the stop pattern (106) 13.
constexpr std::array<std::string_view, 107> kPatterns = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

constexpr int kStartB = 104;
constexpr int kStop = 106;
constexpr int kModulus = 103;

// Fails the build if any entry's widths do not add up to 11, or to 13 for the stop entry.
constexpr bool patterns_are_well_formed() {
  for (std::size_t v = 0; v < kPatterns.size(); ++v) {
    int sum = 0;
    for (char w : kPatterns[v]) sum += w - '0';
    if (sum != (v == kStop ? 13 : 11)) return false;
  }
  return true;
}
static_assert(patterns_are_well_formed());

// value indexes kPatterns without a check, so it must lie in 0 to 106; the callers pass content
// values 0 to 95, a check value below 103, start B and stop.
void append(std::vector<bool>& modules, int value) {
  bool bar = true;
  for (char w : kPatterns[static_cast<std::size_t>(value)]) {
    modules.insert(modules.end(), static_cast<std::size_t>(w - '0'), bar);
    bar = !bar;
  }
}

}  // namespace

const char* failure_name(Failure failure) {
  switch (failure) {
    case Failure::Character:
      return "Character";
    case Failure::Length:
      return "Length";
  }
  // Reached only by a value outside the two enumerators.
  return "Character";
}

std::variant<std::vector<bool>, Failure> encode_set_b(std::string_view content) {
  if (content.empty()) return Failure::Length;
  // In set B a character's value is its code minus 0x20; any byte outside 0x20..0x7F (a control
  // character, or any part of a non-ASCII character) has no set B value.
  std::vector<int> values;
  values.reserve(content.size());
  for (unsigned char c : content) {
    if (c < 0x20 || c > 0x7F) return Failure::Character;
    values.push_back(c - 0x20);
  }
  // The start character counts with weight 1 and content character i with weight i + 1; for "A"
  // (value 33) the check is 104 + 1 × 33 = 137, and 137 mod 103 gives check character 34.
  std::uint64_t check = kStartB;
  for (std::size_t i = 0; i < values.size(); ++i) check += (i + 1) * std::uint64_t(values[i]);

  std::vector<bool> modules;
  // The exact final size: for one content character, 11 × 3 + 13 = 46 modules.
  modules.reserve(11 * (values.size() + 2) + 13);
  append(modules, kStartB);
  for (int v : values) append(modules, v);
  append(modules, static_cast<int>(check % kModulus));
  append(modules, kStop);
  return modules;
}

}  // namespace tolvo::services::code128
