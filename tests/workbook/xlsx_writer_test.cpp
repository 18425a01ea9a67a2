// The workbook writer: cell sizes in pixels and the fit-to-cell scale, the escape form of cell
// texts and the cell's limit counted on the text as read back, and its Korean failures.
#include <gtest/gtest.h>

#include <string>

#include "workbook/xlsx_writer.h"

#include "lib/utf8.h"
#include "support/temp_dir.h"
#include "workbook/workbook_reader.h"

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

TEST(XlsxWriterSave, AFileThatCannotBeCreatedFailsNamingItAndPrintsNothing) {
  testing::TempDir tmp;
  const std::filesystem::path target = tmp.path() / "no such folder" / "out.xlsx";
  XlsxWriter writer(target);
  ASSERT_TRUE(writer.add_sheet("재고목록").ok());
  ::testing::internal::CaptureStderr();
  const Status saved = writer.save();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().display(), "파일을 저장하지 못했습니다: " + target.string() +
                                         " (No such file or directory (os error 2))");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

template <class T>
Status status_of(const Result<T>& result) {
  if (result.ok()) return ok_status();
  return result.error();
}

TEST(XlsxWriterFailures, TheLibrarysRefusalsNameTheFileInKorean) {
  testing::TempDir tmp;
  const std::filesystem::path target = tmp.path() / "재고.xlsx";
  XlsxWriter writer(target);
  auto sheet = writer.add_sheet("재고목록");
  ASSERT_TRUE(sheet.ok());
  struct Case {
    const char* name;
    Status status;
    std::string message;
  } cases[] = {
      {"a row past the sheet's last", writer.write_text(*sheet, 1048576, 0, "x", nullptr),
       "시트 한 장에 담을 수 있는 행(1,048,576행)이나 열(16,384열)의 수를 넘어 쓰지 못했습니다"},
      {"a column past the sheet's last", writer.write_number(*sheet, 0, 16384, 1, nullptr),
       "시트 한 장에 담을 수 있는 행(1,048,576행)이나 열(16,384열)의 수를 넘어 쓰지 못했습니다"},
      {"a sheet name with a slash", status_of(writer.add_sheet("재고/목록")),
       "시트 이름으로 쓸 수 없는 이름입니다"},
      {"a sheet name used already", status_of(writer.add_sheet("재고목록")),
       "시트 이름으로 쓸 수 없는 이름입니다"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.status.ok()) << c.name;
    EXPECT_EQ(c.status.error().display(), c.message + ": " + target.string()) << c.name;
  }
}

// Texts of exactly a cell's limit as a reader counts them (UTF-16 code units), however long
// their escape form in the file, and texts one unit longer.
TEST(XlsxWriterText, ACellHoldsWhatReadsBackAsAtMostItsLimit) {
  auto repeat = [](const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // two units, one character
  struct Case {
    const char* name;
    std::string text;
    bool fits;
  } cases[] = {
      {"letters", repeat("가", kMaxCellTextUnits), true},
      {"control characters, each written as seven", repeat("\x01", kMaxCellTextUnits), true},
      {"escape forms, whose underscore is escaped", repeat("_x0041_", 4681), true},
      {"emoji count two", repeat(emoji, 16383) + "a", true},
      {"a mixture", repeat("\x01_x0041_\r\t" + emoji + "가", 2520) + "1234567", true},
      {"one letter more", repeat("가", kMaxCellTextUnits + 1), false},
      {"one emoji more", repeat(emoji, 16384), false},
      {"one control character more", repeat("\x01", kMaxCellTextUnits + 1), false},
  };
  testing::TempDir tmp;
  const std::filesystem::path target = tmp.path() / "long.xlsx";
  XlsxWriter writer(target);
  auto sheet = writer.add_sheet("재고목록");
  ASSERT_TRUE(sheet.ok());
  int row = 0;
  std::vector<std::string> written;
  for (const Case& c : cases) {
    ASSERT_EQ(utf16_length(c.text), c.fits ? kMaxCellTextUnits : kMaxCellTextUnits + 1) << c.name;
    EXPECT_EQ(fits_in_cell(c.text), c.fits) << c.name;
    const Status status = writer.write_text(*sheet, row, 0, c.text, nullptr);
    if (!c.fits) {
      ASSERT_FALSE(status.ok()) << c.name;
      EXPECT_EQ(status.error().display(),
                "셀 한 칸에 담을 수 있는 32,767자보다 긴 글자가 있어 통합 문서를 만들지 "
                "못했습니다: " +
                    target.string())
          << c.name;
      continue;
    }
    ASSERT_TRUE(status.ok()) << c.name << ": " << status.error().display();
    // A short text beside each, written the ordinary way.
    ASSERT_TRUE(writer.write_text(*sheet, row, 1, c.name, nullptr).ok());
    written.push_back(c.text);
    ++row;
  }
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(writer.save().ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  auto range = read_first_sheet(target);
  ASSERT_TRUE(range.ok()) << range.error().display();
  ASSERT_TRUE(range.value().has_value());
  ASSERT_EQ(range.value()->rows.size(), written.size());
  for (std::size_t r = 0; r < written.size(); ++r) {
    const std::string back = cell_string(range.value()->rows[r][0]);
    EXPECT_EQ(back.size(), written[r].size()) << cell_string(range.value()->rows[r][1]);
    EXPECT_TRUE(back == written[r]) << cell_string(range.value()->rows[r][1]);
  }
}

}  // namespace
}  // namespace tolvo::workbook
