// The same rows written by several outside programs import as the same items: openpyxl (shared
// strings, formulas without a stored result, one-cell picture anchors in a drawing of the
// default namespace), libxlsxwriter (its own
// layout, formulas with a result, two-cell anchors) and LibreOffice's re-save of both (started
// once for the suite, converting every file in one run).
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/workbook_probe.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Header row, then three items; the picture of the first and third goes into the photo column
// K. "메모" holds a formula the import does not read.
constexpr char kOpenpyxl[] = R"(
import sys, openpyxl
from openpyxl.drawing.image import Image
out, picture = sys.argv[1], sys.argv[2]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "입력"
ws.append(["품목명", "품목분류", "입고부서", "입고수량", "신품여부", "사이즈", "관리방식",
           "출고처", "자산코드", "메모", "사진"])
ws.append(["책상", "가구", "총무팀", 3, True, "L", "QR", None, None, "=D2*2", None])
ws.append(["의자", "가구", "총무팀", None, False, "M", None, None, None, "=D3*2", None])
ws.append(["램프", "조명", "자재팀", 2.0, "N", 45306, "", None, None, "=D4*2", None])
ws.add_image(Image(picture), "K2")
ws.add_image(Image(picture), "K4")
wb.save(out)
)";

void write_with_libxlsxwriter(const fs::path& out, const fs::path& picture) {
  lxw_workbook* book = workbook_new(out.c_str());
  ASSERT_NE(book, nullptr);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "입력");
  const char* headers[] = {"품목명",   "품목분류", "입고부서", "입고수량", "신품여부", "사이즈",
                           "관리방식", "출고처",   "자산코드", "메모",     "사진"};
  for (int col = 0; col < 11; ++col) worksheet_write_string(sheet, 0, col, headers[col], nullptr);
  const char* texts[3][3] = {
      {"책상", "가구", "총무팀"}, {"의자", "가구", "총무팀"}, {"램프", "조명", "자재팀"}};
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col)
      worksheet_write_string(sheet, r + 1, col, texts[r][col], nullptr);
    worksheet_write_formula_num(sheet, r + 1, 9, "=D2*2", nullptr, 6);
  }
  worksheet_write_number(sheet, 1, 3, 3, nullptr);
  worksheet_write_boolean(sheet, 1, 4, 1, nullptr);
  worksheet_write_string(sheet, 1, 5, "L", nullptr);
  worksheet_write_string(sheet, 1, 6, "QR", nullptr);
  worksheet_write_boolean(sheet, 2, 4, 0, nullptr);
  worksheet_write_string(sheet, 2, 5, "M", nullptr);
  worksheet_write_number(sheet, 3, 3, 2.0, nullptr);
  worksheet_write_string(sheet, 3, 4, "N", nullptr);
  worksheet_write_number(sheet, 3, 5, 45306, nullptr);
  worksheet_insert_image(sheet, 1, 10, picture.c_str());
  worksheet_insert_image(sheet, 3, 10, picture.c_str());
  ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

class OutsideWriters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TempDir>();
    const fs::path picture = dir_->path() / "red.png";
    testing::write_picture(picture, {.width = 40, .height = 30});
    testing::run_python(kOpenpyxl, {(dir_->path() / "openpyxl.xlsx").string(), picture.string()});
    write_with_libxlsxwriter(dir_->path() / "libxlsxwriter.xlsx", picture);
    // One LibreOffice run re-saves both; its profile lives in the temporary folder.
    const fs::path lo = dir_->path() / "libreoffice";
    fs::create_directories(lo);
    auto r = testing::run_process(
        {"/usr/bin/soffice", "--headless", "--norestore",
         "-env:UserInstallation=file://" + (dir_->path() / "profile").string(), "--convert-to",
         "xlsx", "--outdir", lo.string(), (dir_->path() / "openpyxl.xlsx").string(),
         (dir_->path() / "libxlsxwriter.xlsx").string()},
        {{"HOME", (dir_->path() / "home").string()}});
    converted_ = r.exit_status == 0 && fs::exists(lo / "openpyxl.xlsx") &&
                 fs::exists(lo / "libxlsxwriter.xlsx");
    soffice_output_ = r.out + r.err;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // The items an import of `file` creates in a data folder of its own, by name.
  json import(const fs::path& file, const std::string& label) {
    const std::string data = (dir_->path() / ("data-" + label) / "data").string();
    auto r = testing::invoke(data, "import_inventory_excel", json{{"path", file.string()}}.dump());
    EXPECT_EQ(r.exit_status, 0) << label << ": " << r.err;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(json::parse(r.out).dump(), R"({"errors":[],"imported_count":3,"skipped_count":0})")
        << label;
    auto list = testing::invoke(data, "get_inventory_list", R"({"filter":{}})");
    json out = json::object();
    for (auto& item : json::parse(list.out)) {
      json& o = out[item["item_name"].get<std::string>()];
      for (const char* key :
           {"item_type", "department_name", "item_size", "inbound_quantity", "is_new"}) {
        o[key] = item[key];
      }
      o["qr"] = item["public_url"] != "";
      o["photo_width"] = 0;
      if (item["photo_path"] != "") {
        o["photo_width"] =
            testing::read_picture(fs::path(data) / item["photo_path"].get<std::string>()).width;
      }
    }
    return out;
  }

  static std::unique_ptr<testing::TempDir> dir_;
  static bool converted_;
  static std::string soffice_output_;
};

std::unique_ptr<testing::TempDir> OutsideWriters::dir_;
bool OutsideWriters::converted_ = false;
std::string OutsideWriters::soffice_output_;

const json kExpected = json::parse(R"({
  "책상": {"item_type": "가구", "department_name": "총무팀", "item_size": "L",
          "inbound_quantity": 3, "is_new": true, "qr": true, "photo_width": 40},
  "의자": {"item_type": "가구", "department_name": "총무팀", "item_size": "M",
          "inbound_quantity": 1, "is_new": false, "qr": false, "photo_width": 0},
  "램프": {"item_type": "조명", "department_name": "자재팀", "item_size": "45306",
          "inbound_quantity": 2, "is_new": false, "qr": false, "photo_width": 40}})");

TEST_F(OutsideWriters, EveryWritersWorkbookImportsTheSameItems) {
  EXPECT_EQ(import(dir_->path() / "openpyxl.xlsx", "openpyxl"), kExpected);
  EXPECT_EQ(import(dir_->path() / "libxlsxwriter.xlsx", "libxlsxwriter"), kExpected);
  ASSERT_TRUE(converted_) << soffice_output_;
  EXPECT_EQ(import(dir_->path() / "libreoffice" / "openpyxl.xlsx", "lo-openpyxl"), kExpected);
  EXPECT_EQ(import(dir_->path() / "libreoffice" / "libxlsxwriter.xlsx", "lo-libxlsxwriter"),
            kExpected);
  // openpyxl writes its drawing in the default namespace with one-cell anchors (pictures the
  // prefix search never found); libxlsxwriter uses the xdr prefix and two-cell anchors.
  const std::string anchors =
      "import re, sys, zipfile\n"
      "d = zipfile.ZipFile(sys.argv[1]).read('xl/drawings/drawing1.xml').decode()\n"
      "print(re.match(r'(<\\?xml[^>]*>\\s*)?<(\\w+:)?wsDr', d).group(2),\n"
      "      len(re.findall(r'<(\\w+:)?oneCellAnchor\\b', d)),\n"
      "      len(re.findall(r'<(\\w+:)?twoCellAnchor\\b', d)))";
  EXPECT_EQ(testing::run_python(anchors, {(dir_->path() / "openpyxl.xlsx").string()}),
            "None 2 0\n");
  EXPECT_EQ(testing::run_python(anchors, {(dir_->path() / "libxlsxwriter.xlsx").string()}),
            "xdr: 0 2\n");
}

}  // namespace
}  // namespace tolvo
