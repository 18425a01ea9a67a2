// The paper of a print from the page. The web view ignores the size of a CSS page rule, so the
// host sets the paper itself: the label's own size with no margins while the page has its label
// page rule in place, otherwise A4 portrait with the detail sheet's margins.
#pragma once

#include <optional>
#include <string_view>

namespace tolvo::platform {

struct PaperChoice {
  bool label = false;  // false: the A4 detail sheet
  double width_mm = 0;
  double height_mm = 0;
  double margin_top_mm = 0;
  double margin_bottom_mm = 0;
  double margin_left_mm = 0;
  double margin_right_mm = 0;
};

inline constexpr double kA4WidthMm = 210;
inline constexpr double kA4HeightMm = 297;

// `label_rule` is the text of the page's label page rule (the style element the label print adds,
// "@media print { @page { size: 50mm 30mm !important; margin: 0 !important; } }"), or none when
// the page has none. A rule whose size cannot be read falls back to A4.
PaperChoice choose_paper(std::optional<std::string_view> label_rule);

}  // namespace tolvo::platform
