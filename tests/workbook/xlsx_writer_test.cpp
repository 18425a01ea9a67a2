// Cell sizes in pixels and the fit-to-cell scale of the workbook writer.
#include <gtest/gtest.h>

#include "workbook/xlsx_writer.h"

#include "support/temp_dir.h"

namespace tolvo::workbook {
namespace {

TEST(XlsxWriterSizes, ColumnsAndRowsInPixels) {
  EXPECT_EQ(column_pixels(18), 131);
  EXPECT_EQ(column_pixels(8.43), 64);
  EXPECT_EQ(column_pixels(0.5), 6);
  EXPECT_EQ(row_pixels(80), 106);
  EXPECT_EQ(row_pixels(15), 20);
}

TEST(XlsxWriterSizes, FitScaleKeepsProportionsAndHonoursResolution) {
  struct Case {
    double w, h, x_dpi, y_dpi, scale;
  } cases[] = {
      {262, 106, 96, 96, 0.5},    // the width limits
      {100, 212, 96, 96, 0.5},    // the height limits
      {65.5, 26.5, 96, 96, 2.0},  // small pictures grow to fit
      {786, 318, 288, 288, 0.5},  // 288 DPI shows at a third of its pixels
      {131, 106, 0, 0, 1.0},      // no stated resolution: 96 DPI
      {262, 53, 192, 96, 1.0},    // unequal resolutions
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(fit_scale(c.w, c.h, c.x_dpi, c.y_dpi, 131, 106), c.scale)
        << c.w << "x" << c.h << "@" << c.x_dpi;
  }
}

TEST(XlsxCellText, EscapesOnlyWhatReadersWouldNotGetBack) {
  using namespace std::string_literals;
  struct Case {
    std::string text, written;
  } cases[] = {
      {"한글 😀 \x7F \xEF\xBF\xBD &<>", "한글 😀 \x7F \xEF\xBF\xBD &<>"},  // XML holds these
      {"a\tb\nc", "a\tb\nc"},
      {"a\rb", "a_x000D_b"},  // XML readers would make it a line feed
      {"\x01\x1F", "_x0001__x001F_"},
      {"a\0b"s, "a_x0000_b"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
      // An underscore is escaped only where it would begin an escape form.
      {"_x0041_", "_x005F_x0041_"},
      {"_x005F_", "_x005F_x005F_"},
      {"__x00e9__", "__x005F_x00e9__"},
      {"_x004_", "_x005F_x004_"},             // LibreOffice reads fewer digits too
      {"_x0041\x01", "_x005F_x0041_x0001_"},  // completed by the escape that follows
      {"_x0041\r", "_x005F_x0041_x000D_"},
      {"_x00411_", "_x00411_"},
      {"_x0041", "_x0041"},
      {"_X0041_", "_X0041_"},
      {"_x_", "_x_"},
      {"_x", "_x"},
  };
  for (const Case& c : cases) EXPECT_EQ(xlsx_cell_text(c.text), c.written) << c.text;
}

TEST(XlsxWriterSave, AFileThatCannotBeCreatedFailsWithTheWritersTextAndPrintsNothing) {
  testing::TempDir tmp;
  XlsxWriter writer(tmp.path() / "no such folder" / "out.xlsx");
  ASSERT_TRUE(writer.add_sheet("재고목록").ok());
  ::testing::internal::CaptureStderr();
  const Status saved = writer.save();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display(),
            "Error creating output xlsx file. Usually a permissions error.");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace tolvo::workbook
