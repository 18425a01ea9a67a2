// The .xls reader on workbooks that other programs wrote: python3-xlwt, and LibreOffice converting
// openpyxl workbooks. Each is read the way python3-xlrd reads it, and a workbook saved both as
// .xlsx and as .xls reads the same and imports the same items.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/workbook_probe.h"
#include "support/xls_probe.h"
#include "workbook/embedded_pictures.h"
#include "workbook/workbook_reader.h"
#include "workbook/xls_reader.h"

namespace tolvo::workbook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

SheetRange read_ok(const fs::path& path) {
  auto r = read_first_sheet(path);
  EXPECT_TRUE(r.ok()) << path << ": " << (r.ok() ? "" : r.error().display());
  if (!r.ok() || !r.value()) return {};
  return **r;
}

// The range as the import sees it: its corner, and each row's cell texts up to its last value.
std::vector<std::string> texts(const SheetRange& range) {
  std::vector<std::string> out = {std::to_string(range.first_row) + "," +
                                  std::to_string(range.first_col)};
  for (const auto& row : range.rows) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < row.size(); ++c) cells.push_back(cell_string(row[c]));
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    std::string line;
    for (const auto& c : cells) line += c + "|";
    out.push_back(line);
  }
  return out;
}

// xlwt: every kind of cell it writes, shared strings long enough to run on across CONTINUE
// records (also one string longer than a record), rich text, formatted blanks, a second sheet.
constexpr char kXlwtBook[] = R"(
import datetime, sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("입력")
header = ["품목명", "품목분류", "입고부서", "입고수량", "출고수량", "신품여부", "사이즈", "출고처"]
for c, h in enumerate(header):
    ws.write(0, c, h)
rows = [
    ["책상", "가구", "총무팀", 3, 1, True, "1200x600", "본관"],
    ["의자", "가구", "총무팀", 12.34, 0, False, 45306, ""],
    ["모니터 27인치", "전산", "정보팀", 3.14159, None, "Y", -7, "별관 3층"],
    ["Lamp", "조명", "시설팀", 1e10, 2, 1, "", ""],
]
for r, row in enumerate(rows, start=1):
    for c, v in enumerate(row):
        if v is not None:
            ws.write(r, c, v)
ws.write(5, 0, "날짜")
ws.write(5, 1, datetime.datetime(2024, 1, 15, 12, 0), xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm"))
for c, code in enumerate([0x00, 0x07, 0x17, 0x1D, 0x2A]):
    ws.row(6).set_cell_error(c, code)
grey = xlwt.easyxf("pattern: pattern solid, fore_colour gray25")
for c in range(0, 12):
    ws.write(7, c, None, grey)
ws.write(8, 2, None, grey)
ws.write_rich_text(9, 0, [("굵은 ", xlwt.easyfont("bold true")), "글자", ("와 기울임", xlwt.easyfont("italic true"))])
ws.write(9, 1, xlwt.Formula("1+1"))
for r in range(10, 400):
    ws.write(r, 0, "품목 %d 긴 이름으로 공유 문자열 표를 채웁니다 %s" % (r, "가나다라" * (r % 7)))
    ws.write(r, 1, "latin text %d" % r)
    ws.write(r, 2, r * 0.25)
ws.write(400, 0, "한" * 6000)
wb.add_sheet("두번째").write(0, 0, "다른 시트")
wb.save(sys.argv[1])
)";

class XlsFromXlwt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    testing::run_python(kXlwtBook, {book().string()});
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static fs::path book() { return dir_->path() / "xlwt.xls"; }

  static std::unique_ptr<testing::TempDir> dir_;
};
std::unique_ptr<testing::TempDir> XlsFromXlwt::dir_;

TEST_F(XlsFromXlwt, ReadsAsXlrdDoes) {
  const SheetRange range = read_ok(book());
  EXPECT_EQ(testing::xlrd_cells(book()), testing::range_cells(range));
  ASSERT_EQ(range.rows.size(), 401u);
  EXPECT_EQ(cell_string(range.rows[2][3]), "12.34");
  EXPECT_EQ(cell_string(range.rows[5][1]), "45306.5");
  EXPECT_EQ(cell_string(range.rows[6][1]), "#DIV/0!");
  EXPECT_EQ(cell_string(range.rows[9][0]), "굵은 글자와 기울임");
  EXPECT_EQ(range.rows[9].size(), 1u);  // xlwt's formulas carry an empty result
  EXPECT_EQ(range.rows[8].size(), 0u);  // formatted blanks only
  EXPECT_EQ(cell_text(range.rows[400][0]).value_or("").size(), 6000u * 3);
}

TEST_F(XlsFromXlwt, AnyExtensionAndNoPictures) {
  testing::TempDir dir;
  const std::vector<std::string> expected = texts(read_ok(book()));
  for (const char* name : {"upper.XLS", "saved.bin", "noext"}) {
    fs::copy_file(book(), dir / name);
    EXPECT_EQ(texts(read_ok(dir / name)), expected) << name;
    EXPECT_TRUE(extract_xlsx_embedded_images(dir / name, 0).empty()) << name;
  }
}

// Workbooks that openpyxl writes and LibreOffice converts to .xls in one run. "inventory" is the
// import's kind of sheet; "corner" starts at C4; "formulas" holds a result of every kind.
constexpr char kOpenpyxlBooks[] = R"py(
import datetime, sys, openpyxl
out = sys.argv[1]

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "재고"
ws.append(["품목명 *", "품목분류 *", "입고부서 *", "사이즈", "신품여부", "입고수량", "출고수량",
           "출고처", "관리방식", "공개URL", "자산코드"])
ws.append(["책상", "가구", "총무팀", "1200x600", "Y", 3, 1, "본관", "", "", ""])
ws.append(["의자 ", " 가구", "총무팀", 12.5, True, 7.0, 0, "", "QR", "", ""])
ws.append(["모니터", "전산", "정보팀", datetime.datetime(2024, 1, 15), "중고", "+4", 2, "별관", "", "", ""])
ws.append([None, None, None, None, None, 3])
ws.append(["노트북", "전산", None, "15인치", "N", 1])
ws.append(["프린터", "전산", "정보팀", None, False, 1, 5, "", "", "", ""])
ws.append(["스캐너", "전산", "정보팀", 0.1, 1, 2.5, None, "", "qr코드", "", "A-7"])
ws.append(["긴 이름 " + "가" * 300, "기타", "시설팀", -3, "yes", 2, 1, "창고", "", "https://x.example/", ""])
for i in range(40):
    ws.append(["품목%d" % i, "분류%d" % (i % 5), "부서%d" % (i % 3), i * 1.5, i % 2 == 0, i + 1, i % 2,
               "창고%d" % i])
wb.save(out + "/inventory.xlsx")

wb = openpyxl.Workbook()
ws = wb.active
ws["C4"] = "머리"
ws["D4"] = "값"
ws["C5"] = "하나"
ws["E6"] = 2.75
ws["D7"] = False
wb.create_sheet("둘").append(["다른 시트"])
wb.save(out + "/corner.xlsx")

wb = openpyxl.Workbook()
ws = wb.active
formulas = ["=1+1", '="ab"&"c"', "=1=1", "=1/0", "=NA()", '=""', '=1+"x"', "=nosuch()",
            '=INDIRECT("ZZ0")', "=1>2", '=LEN("abc")', "=2.5*2"]
for r, f in enumerate(formulas, start=1):
    ws.cell(row=r, column=1, value=f)
wb.save(out + "/formulas.xlsx")

# A hidden helper sheet first, the table, then a very hidden sheet.
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "코드"
ws.append(["코드", "이름"])
ws.append(["A1", "가구"])
ws.sheet_state = "hidden"
ws = wb.create_sheet("재고목록")
ws.append(["품목명", "품목분류", "입고부서"])
ws.append(["책상", "가구", "총무팀"])
ws = wb.create_sheet("비밀")
ws.append(["x"])
ws.sheet_state = "veryHidden"
wb.active = 1
wb.save(out + "/sheets.xlsx")
)py";

class XlsFromLibreOffice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    testing::run_python(kOpenpyxlBooks, {dir_->path().string()});
    std::vector<fs::path> sources;
    for (const char* name : {"inventory", "corner", "formulas", "sheets"}) {
      sources.push_back(dir_->path() / (std::string(name) + ".xlsx"));
    }
    testing::libreoffice_convert(sources, "xls", dir_->path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static fs::path file(const std::string& name) { return dir_->path() / name; }

  static std::unique_ptr<testing::TempDir> dir_;
};
std::unique_ptr<testing::TempDir> XlsFromLibreOffice::dir_;

TEST_F(XlsFromLibreOffice, ReadsAsXlrdDoesAndAsTheXlsxReads) {
  for (const char* name : {"inventory", "corner", "formulas"}) {
    SCOPED_TRACE(name);
    const fs::path xls = file(std::string(name) + ".xls");
    const SheetRange range = read_ok(xls);
    EXPECT_EQ(testing::xlrd_cells(xls), testing::range_cells(range));
    // openpyxl stores formulas without results, so only the others compare with the xlsx.
    if (std::string(name) != "formulas") {
      EXPECT_EQ(texts(range), texts(read_ok(file(std::string(name) + ".xlsx"))));
    }
  }
  EXPECT_EQ(texts(read_ok(file("corner.xls"))),
            (std::vector<std::string>{"3,2", "머리|값|", "하나|", "||2.75|", "|false|"}));
  // Each formula's cached result; the empty text leaves its cell, and so its row, empty.
  const std::vector<std::string> results = texts(read_ok(file("formulas.xls")));
  EXPECT_EQ(results,
            (std::vector<std::string>{"0,0", "2|", "abc|", "true|", "#DIV/0!|", "#N/A|", "",
                                      "#VALUE!|", "#NAME?|", "#REF!|", "false|", "3|", "5|"}));
}

// The sheet read is the one the user sees, in the xlsx that openpyxl wrote and in the .xls that
// LibreOffice made of it (which shows the same sheets hidden).
TEST_F(XlsFromLibreOffice, TheSheetReadIsTheFirstVisibleOne) {
  for (const char* name : {"sheets.xlsx", "sheets.xls"}) {
    const SheetRange range = read_ok(file(name));
    EXPECT_EQ(range.sheet_name, "재고목록") << name;
    EXPECT_EQ(texts(range),
              (std::vector<std::string>{"0,0", "품목명|품목분류|입고부서|", "책상|가구|총무팀|"}))
        << name;
  }
}

TEST_F(XlsFromLibreOffice, TheSameWorkbookImportsTheSameItemsAsXlsxAndAsXls) {
  auto import = [](const fs::path& book, const fs::path& data) {
    auto result = testing::invoke(data.string(), "import_inventory_excel",
                                  json{{"path", book.string()}}.dump());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    auto list = testing::invoke(data.string(), "get_inventory_list", R"({"filter":{}})");
    json items = json::array();
    for (auto item : json::parse(list.out)) {
      // What the workbook decides; tokens, codes and times are the registration's own.
      json kept;
      for (const char* key :
           {"item_name", "item_type", "item_size", "department_name", "is_new", "inbound_quantity",
            "outbound_quantity", "outbound_to", "photo_path"}) {
        kept[key] = item[key];
      }
      kept["qr"] = item["public_url"] != "";
      items.push_back(kept);
    }
    return json{{"result", json::parse(result.out)}, {"items", items}};
  };
  testing::TempDir data;
  const json from_xlsx = import(file("inventory.xlsx"), data / "a");
  const json from_xls = import(file("inventory.xls"), data / "b");
  EXPECT_EQ(from_xlsx, from_xls);
  EXPECT_EQ(from_xls["result"]["imported_count"], 45);
  EXPECT_EQ(from_xls["result"]["errors"],
            json({"6행: 품목명/품목분류/입고부서는 필수입니다.",
                  "7행: 출고 수량(5)이 입고 수량(1)보다 클 수 없습니다."}));
}

}  // namespace
}  // namespace tolvo::workbook
