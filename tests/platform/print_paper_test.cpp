// The paper the host sets for a print: the label rule's size without margins, else A4 portrait
// with the detail sheet's margins.
#include <gtest/gtest.h>

#include "platform/print_paper.h"

namespace tolvo::platform {
namespace {

TEST(PrintPaper, ChoosesLabelOrSheet) {
  struct Case {
    std::optional<std::string_view> rule;
    bool label;
    double width, height, top, left;
  };
  const Case cases[] = {
      {std::nullopt, false, 210, 297, 12, 14},
      {"@media print { @page { size: 50mm 30mm !important; margin: 0 !important; } }", true, 50, 30,
       0, 0},
      {"@media print { @page { size: 50.5mm 30.25mm !important; margin: 0 !important; } }", true,
       50.5, 30.25, 0, 0},
      {"@media print { @page { size: 100mm 150mm !important; } }", true, 100, 150, 0, 0},
      // Unreadable sizes fall back to the sheet.
      {"", false, 210, 297, 12, 14},
      {"@media print { @page { size: A6; } }", false, 210, 297, 12, 14},
      {"@media print { @page { size: 0mm 30mm; } }", false, 210, 297, 12, 14},
      {"@media print { @page { size: -5mm 30mm; } }", false, 210, 297, 12, 14},
      {"@media print { @page { size: 50mm; } }", false, 210, 297, 12, 14},
      {"@media print { @page { size: 50in 30in; } }", false, 210, 297, 12, 14},
  };
  for (const auto& c : cases) {
    PaperChoice p = choose_paper(c.rule);
    SCOPED_TRACE(c.rule ? std::string(*c.rule) : "none");
    EXPECT_EQ(p.label, c.label);
    EXPECT_DOUBLE_EQ(p.width_mm, c.width);
    EXPECT_DOUBLE_EQ(p.height_mm, c.height);
    EXPECT_DOUBLE_EQ(p.margin_top_mm, c.top);
    EXPECT_DOUBLE_EQ(p.margin_bottom_mm, c.top);
    EXPECT_DOUBLE_EQ(p.margin_left_mm, c.left);
    EXPECT_DOUBLE_EQ(p.margin_right_mm, c.left);
  }
}

}  // namespace
}  // namespace tolvo::platform
