/*
 * Reads the width and height from the "size:" declaration of the label rule and returns label
 * paper of that size with no margins. A missing rule, a missing "size:", or an unreadable number
 * falls back to the A4 sheet.
 */
#include "platform/print_paper.h"

#include <charconv>
#include <cmath>

namespace tolvo::platform {

namespace {

void skip_blanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
    ++pos;
  }
}

// A plain decimal number followed by "mm".
std::optional<double> read_mm(std::string_view text, std::size_t& pos) {
  skip_blanks(text, pos);
  double value = 0;
  // from_chars skips no blanks and, in fixed format, takes no exponent and no leading "+".
  auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value,
                                   std::chars_format::fixed);
  if (ec != std::errc()) return std::nullopt;
  pos = static_cast<std::size_t>(end - text.data());
  // The unit must follow the number at once, so "50 mm" is refused.
  if (text.substr(pos, 2) != "mm") return std::nullopt;
  pos += 2;
  // A zero size such as "0mm" is refused.
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value;
}

PaperChoice a4_sheet() {
  // The detail sheet's page rule: 12 mm top and bottom, 14 mm left and right.
  return PaperChoice{false, kA4WidthMm, kA4HeightMm, 12, 12, 14, 14};
}

}  // namespace

PaperChoice choose_paper(std::optional<std::string_view> label_rule) {
  if (!label_rule) return a4_sheet();
  std::string_view text = *label_rule;
  std::size_t pos = text.find("size:");
  if (pos == std::string_view::npos) return a4_sheet();
  // Skips the five characters of "size:"; e.g. "size: 50mm 30mm" gives width 50 and height 30.
  pos += 5;
  auto width = read_mm(text, pos);
  if (!width) return a4_sheet();
  auto height = read_mm(text, pos);
  if (!height) return a4_sheet();
  return PaperChoice{true, *width, *height, 0, 0, 0, 0};
}

}  // namespace tolvo::platform
