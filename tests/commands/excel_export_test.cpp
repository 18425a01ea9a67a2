// The inventory export and the registration template through tolvo-invoke, read back with
// openpyxl: sheets, texts, formats, widths, heights and the fitted pictures.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "lib/file_name.h"
#include "lib/utf8.h"
#include "support/command_fixture.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/requests.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/workbook_probe.h"
#include "support/zip_writer.h"
#include "workbook/xlsx_writer.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProcessResult;
using testing::TempDir;

constexpr char kDark[] = "FF1F4E79";
constexpr char kBlue[] = "FF2E75B6";
constexpr char kWhite[] = "FFFFFFFF";
// Pixels of the export's photo cell (18 characters, 80 points) and EMU per pixel.
constexpr int kPhotoCellW = 131;
constexpr int kPhotoCellH = 106;
constexpr double kEmuPerPixel = 9525;

const json kThin = json::array({"thin", "thin", "thin", "thin"});

class WorkbookCommands : public testing::CommandFixture {
 protected:
  json create(const std::string& name, bool qr, const std::string& photo = "", int inbound = 1,
              int outbound = 0, bool is_new = true) const {
    return ok("create_inventory", {{"req", testing::new_request_with({
                                               {"item_name", name},
                                               {"item_type", "공구"},
                                               {"item_size", "M"},
                                               {"department_name", "자재팀"},
                                               {"is_new", is_new},
                                               {"inbound_quantity", inbound},
                                               {"outbound_quantity", outbound},
                                               {"outbound_to", outbound > 0 ? "현장" : ""},
                                               {"photo_source_path", photo},
                                               {"generate_qr", qr},
                                           })}});
  }
  // 2,000 QR items, whose sheet part is about 1 MB of XML and whose workbook some 150 KB.
  void add_two_thousand_items() const {
    ok("get_inventory_list", {{"filter", json::object()}});  // the data folder, made
    testing::exec_sql(data() / "inventory.db", R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO inventory_item (item_name, item_type, department_name, is_new, asset_code,
  inbound_quantity, outbound_quantity, outbound_to, photo_path, qr_token, public_url,
  created_at, updated_at)
SELECT '볼트', '공구', '자재팀', 1, printf('QR-%06d', i), 1, 0, '', '', printf('%016x', i),
  printf('corvatile://inventory/%016x', i), '2024-01-01T00:00:00.000000Z',
  '2024-01-01T00:00:00.000000Z'
FROM n;)sql");
  }
};

const json& cell(const json& sheet, const std::string& ref) {
  static const json kNone;
  auto it = sheet["cells"].find(ref);
  return it == sheet["cells"].end() ? kNone : *it;
}

std::string column_letter(int col) { return std::string(1, static_cast<char>('A' + col)); }

// What a save to `target` that found no room leaves: its failure naming the file, the earlier
// file ("the earlier export") as it was, and nothing else in its folder.
void expect_failed_for_room(const ProcessResult& r, const fs::path& target) {
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "디스크 공간이 부족하여 파일을 저장하지 못했습니다: " + target.string() + "\n");
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the earlier export");
  EXPECT_EQ(testing::file_names(target.parent_path()),
            std::vector<std::string>{target.filename().string()});
}

TEST_F(WorkbookCommands, TemplateHasTheFormSheetAndTheGuide) {
  const fs::path out = tmp.path() / "new folder" / "deeper" / "서식.xlsx";
  EXPECT_EQ(ok("export_inventory_template", {{"path", out.string()}}), out.string());
  json wb = testing::probe_workbook(out);
  ASSERT_EQ(wb["sheets"].size(), 2u);
  const json& form = wb["sheets"][0];
  const json& guide = wb["sheets"][1];
  EXPECT_EQ(form["name"], "등록서식");
  EXPECT_EQ(guide["name"], "작성안내");

  const char* headers[] = {"품목명 *", "품목분류 *", "입고부서 *", "사이즈",
                           "신품여부", "입고수량",   "출고수량",   "출고처",
                           "자산코드", "관리방식",   "사진"};
  const double widths[] = {24, 16, 18, 10, 8, 9, 9, 18, 22, 12, 28};
  const char* sample[] = {
      "시멘트포대 20kg",    "원자재", "생산부", "20kg", "Y", "10", "0", nullptr, nullptr, "QR",
      "C:\\사진\\item1.jpg"};
  for (int col = 0; col < 11; ++col) {
    SCOPED_TRACE(col);
    const std::string letter = column_letter(col);
    const json& h = cell(form, letter + "1");
    EXPECT_EQ(h["value"], headers[col]);
    EXPECT_TRUE(h["bold"]);
    EXPECT_EQ(h["colour"], kWhite);
    EXPECT_EQ(h["fill"], col < 3 ? kBlue : kDark);
    EXPECT_EQ(h["border"], kThin);
    EXPECT_EQ(h["horizontal"], "center");
    EXPECT_EQ(h["vertical"], "center");
    // The stored width carries the writer's padding of less than one character.
    double w = form["widths"][letter];
    EXPECT_GE(w, widths[col]);
    EXPECT_LT(w, widths[col] + 1);

    const json& s = cell(form, letter + "2");
    ASSERT_FALSE(s.is_null());
    if (sample[col] == nullptr) {
      EXPECT_TRUE(s["value"].is_null());
    } else {
      EXPECT_EQ(s["value"], sample[col]);
      EXPECT_EQ(s["type"], "s");  // the numbers too are text cells
    }
    EXPECT_TRUE(s["italic"]);
    EXPECT_EQ(s["colour"], "FF7F7F7F");
    EXPECT_EQ(s["fill"], "FFF2F2F2");
    EXPECT_EQ(s["border"], kThin);
    EXPECT_TRUE(s["horizontal"].is_null());
    EXPECT_EQ(s["vertical"], "center");

    for (int row = 3; row <= 52; ++row) {
      const json& b = cell(form, letter + std::to_string(row));
      ASSERT_FALSE(b.is_null()) << letter << row;
      EXPECT_TRUE(b["value"].is_null());
      EXPECT_EQ(b["border"], kThin);
      EXPECT_EQ(b["vertical"], "center");
    }
  }
  EXPECT_TRUE(cell(form, "L2").is_null());
  EXPECT_TRUE(cell(form, "L3").is_null());
  EXPECT_TRUE(cell(form, "A53").is_null());
  EXPECT_EQ(form["heights"]["1"], 28);
  for (int row = 2; row <= 52; ++row) EXPECT_EQ(form["heights"][std::to_string(row)], 20) << row;

  EXPECT_EQ(cell(guide, "A1")["value"], "Corvatile 엑셀 불러오기 작성 안내");
  EXPECT_TRUE(cell(guide, "A1")["bold"]);
  EXPECT_EQ(cell(guide, "A1")["size"], 14);
  EXPECT_EQ(cell(guide, "A1")["colour"], kDark);
  for (int row : {3, 8, 17, 27}) {
    const json& h = cell(guide, "A" + std::to_string(row));
    EXPECT_TRUE(h["bold"]) << row;
    EXPECT_EQ(h["colour"], kBlue) << row;
  }
  for (int row : {2, 7, 16, 22, 26}) {
    const json& b = cell(guide, "A" + std::to_string(row));
    ASSERT_FALSE(b.is_null()) << row;
    EXPECT_TRUE(b["value"].is_null()) << row;
    EXPECT_FALSE(b["bold"]) << row;
  }
  EXPECT_EQ(cell(guide, "A4")["value"], "  - 품목명: 재고 아이템 이름 (예: 시멘트포대 20kg)");
  EXPECT_FALSE(cell(guide, "A4")["bold"]);
  EXPECT_EQ(cell(guide, "A20")["value"], "    예) C:\\Users\\사용자\\Desktop\\photos\\item1.jpg");
  EXPECT_EQ(cell(guide, "A31")["value"],
            "  - 등록서식 시트에 데이터를 입력한 뒤 저장하고 불러오기하세요.");
  EXPECT_TRUE(cell(guide, "A32").is_null());
  EXPECT_GE(guide["widths"]["A"].get<double>(), 70);
  EXPECT_LT(guide["widths"]["A"].get<double>(), 71);
}

// A folder that cannot be made (a file stands in its path) was answered with the system's bare
// English text; it names the file in Korean now, as every other failure of the save.
TEST_F(WorkbookCommands, WritersRefuseAFolderThatCannotBeMade) {
  const fs::path blocker = tmp.path() / "plain-file";
  testing::write_picture(tmp.path() / "x.png");
  fs::rename(tmp.path() / "x.png", blocker);
  // And a relative path, named as it was given (the program runs in the temporary folder).
  cwd = tmp.path().string();
  fs::create_directories(tmp.path() / "x");
  std::ofstream(tmp.path() / "x" / "afile") << "x";
  for (const std::string& inside :
       {(blocker / "sub" / "out.xlsx").string(), std::string("x/afile/e.xlsx")}) {
    for (const char* command : {"export_inventory_template", "export_inventory_excel"}) {
      EXPECT_EQ(failure(command, {{"path", inside}}),
                "파일을 저장하지 못했습니다: " + inside + " (Not a directory (os error 20))")
          << command;
    }
  }
  EXPECT_FALSE(fs::exists(blocker / "sub"));
  // A save into a folder we may not write fails with the writer's text and leaves no file.
  const fs::path locked = tmp.path() / "locked";
  fs::create_directory(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(locked.c_str(), W_OK) != 0) {  // root writes anywhere
    EXPECT_FALSE(
        failure("export_inventory_template", {{"path", (locked / "t.xlsx").string()}}).empty());
    EXPECT_TRUE(fs::is_empty(locked));
  }
  fs::permissions(locked, fs::perms::owner_all);
}

// `argv` run with `folder` replaced by a tmpfs of `size` in a mount namespace of its own (as
// root, or as the root of a user namespace of its own), so that only that run sees the mount;
// `full`, with a file of zeros filling all its room (at most 1 MiB). Where no mount is allowed,
// the folder is made unwritable instead, which holds all but root.
ProcessResult run_with_tmpfs_over(const fs::path& folder, const std::string& size,
                                  const std::vector<std::string>& argv,
                                  const std::map<std::string, std::string>& env,
                                  bool full = false) {
  // The filling stops where the room ends, with an error that says so.
  const std::string fill =
      full ? "{ head -c 1048576 /dev/zero >\"$0/fill\" 2>/dev/null; true; } && " : "";
  auto mounting = [&](std::vector<std::string> rest) {
    rest.insert(rest.begin(), folder.string());
    return testing::in_own_mount_namespace(
        "mount -t tmpfs -o size=" + size + " tmpfs \"$0\" && " + fill + "exec \"$@\"", rest);
  };
  if (testing::run_process(mounting({"/bin/true"})).exit_status == 0) {
    return testing::run_process(mounting(argv), env);
  }
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  ProcessResult r = testing::run_process(argv, env);
  fs::permissions(folder, fs::perms::owner_all);
  return r;
}

TEST_F(WorkbookCommands, WritersNeedNoRoomInTheRuntimeFolder) {
  // A desktop's runtime folder lives in memory, sized to a share of it, and an inventory's photos
  // are far larger; here it holds 16 KiB, less than either workbook.
  for (int k = 0; k < 3; ++k) {
    const fs::path photo = tmp.path() / ("photo" + std::to_string(k) + ".jpg");
    ASSERT_EQ(testing::run_process({"/usr/bin/convert", "-size", "300x300", "xc:gray", "+noise",
                                    "Random", "-quality", "90", photo.string()})
                  .exit_status,
              0);
    create("사진" + std::to_string(k), true, photo.string());
  }
  for (const char* command : {"export_inventory_excel", "export_inventory_template"}) {
    SCOPED_TRACE(command);
    const fs::path out = tmp.path() / (std::string(command) + ".xlsx");
    ProcessResult r = run_with_tmpfs_over(
        runtime_dir(), "16k", {TOLVO_INVOKE_PATH, command, json{{"path", out.string()}}.dump()},
        testing::invoke_env(data().string()));
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    json wb = testing::probe_workbook(out);
    EXPECT_EQ(wb["pictures"].size(), std::string(command) == "export_inventory_excel" ? 3u : 0u);
  }
  EXPECT_TRUE(fs::is_empty(runtime_dir()));
}

TEST_F(WorkbookCommands, AWriterKilledMidSaveLeavesNoTemporaryForGood) {
  // What a save killed part-way leaves: a hidden temporary named for its process, now gone.
  const pid_t child = testing::finished_pid();
  const fs::path folder = tmp.path() / "exports";
  fs::create_directories(folder);
  const fs::path stale = folder / file_name::temporary_name("재고.xlsx", child, 0);
  const fs::path mine = folder / "재고.xlsx";
  // And the user's own hidden files, shaped like what earlier versions named their temporaries,
  // of processes that are gone.
  const std::vector<std::string> users = {".report.2023-12.part.xlsx",
                                          ".budget.4000000-1.part.db-wal",
                                          ".재고." + std::to_string(child) + "-0.part.xlsx"};
  for (const fs::path& p : {stale, mine}) std::ofstream(p) << "x";
  for (const auto& name : users) std::ofstream(folder / name) << "x";
  // And the hidden scratch folder of its converted pictures beside it; that of a writer still
  // running (pid 1 always runs) stays.
  const std::string running_scratch = ".tolvo-xlsx-1-a1B2c3";
  const fs::path stale_scratch = folder / (".tolvo-xlsx-" + std::to_string(child) + "-a1B2c3");
  auto leave_scratch = [](const fs::path& scratch) {
    fs::create_directories(scratch);
    std::ofstream(scratch / "picture-0") << "x";
  };
  leave_scratch(stale_scratch);
  leave_scratch(folder / running_scratch);

  std::vector<std::string> expected = users;
  expected.insert(expected.end(), {running_scratch, "재고.xlsx"});
  std::sort(expected.begin(), expected.end());
  for (const char* command : {"export_inventory_excel", "export_inventory_template"}) {
    const std::string out = std::string(command) + ".xlsx";
    EXPECT_EQ(ok(command, {{"path", (folder / out).string()}}), (folder / out).string());
    expected.insert(std::upper_bound(expected.begin(), expected.end(), out), out);
    EXPECT_EQ(testing::file_names(folder), expected) << command;
    std::ofstream(stale) << "x";  // and again for the next writer
    leave_scratch(stale_scratch);
  }
  EXPECT_TRUE(fs::exists(mine));  // the user's own files stay
  EXPECT_TRUE(fs::is_empty(runtime_dir()));
}

TEST_F(WorkbookCommands, ExportWithoutItemsHoldsTheHeaderRowOnly) {
  const fs::path out = tmp.path() / "재고.xlsx";
  EXPECT_EQ(ok("export_inventory_excel", {{"path", out.string()}}), out.string());
  json wb = testing::probe_workbook(out);
  ASSERT_EQ(wb["sheets"].size(), 1u);
  const json& sheet = wb["sheets"][0];
  EXPECT_EQ(sheet["name"], "재고목록");
  const char* headers[] = {"자산코드", "품목명",   "품목분류", "사이즈", "입고부서",
                           "신품여부", "입고수량", "출고수량", "출고처", "QR토큰",
                           "공개URL",  "사진",     "생성일",   "수정일", "동기화일"};
  const double widths[] = {22, 24, 16, 10, 18, 8, 9, 9, 18, 24, 42, 18, 18, 18, 18};
  EXPECT_EQ(sheet["cells"].size(), 15u);
  for (int col = 0; col < 15; ++col) {
    const std::string letter = column_letter(col);
    const json& h = cell(sheet, letter + "1");
    EXPECT_EQ(h["value"], headers[col]);
    EXPECT_TRUE(h["bold"]);
    EXPECT_EQ(h["colour"], kWhite);
    EXPECT_EQ(h["fill"], kDark);
    EXPECT_EQ(h["border"], kThin);
    EXPECT_EQ(h["horizontal"], "center");
    EXPECT_EQ(h["vertical"], "center");
    double w = sheet["widths"][letter];
    EXPECT_GE(w, widths[col]) << letter;
    EXPECT_LT(w, widths[col] + 1) << letter;
  }
  EXPECT_EQ(sheet["heights"]["1"], 22);
  EXPECT_TRUE(wb["pictures"].empty());
}

TEST_F(WorkbookCommands, ExportWritesEveryItemWithItsPhotoFittedIntoTheCell) {
  // A wide 300 DPI picture: fitted by its shown size, so it must reach the cell's full width.
  const fs::path wide = tmp.path() / "wide.png";
  ASSERT_EQ(testing::run_process({"/usr/bin/convert", "-size", "400x100", "xc:red", "-units",
                                  "PixelsPerInch", "-density", "300", wide.string()})
                .exit_status,
            0);
  const fs::path tall = tmp.path() / "tall.jpg";
  testing::write_picture(tall, {.width = 60, .height = 240});

  json stock = create("볼트", false, "", 5, 2, false);
  json tall_item = create("사다리", true, tall.string());
  json wide_item = create("현수막", true, wide.string());
  json gone = create("폐기품", true);
  ok("dispose_inventory_item", {{"req", {{"qr_token", gone["qr_token"]}, {"note", ""}}}});
  // A stored path whose file has gone: written like an item without a photo.
  json lost = create("분실사진", false, tall.string());
  fs::remove(data() / lost["photo_path"].get<std::string>());

  const fs::path out = tmp.path() / "export.xlsx";
  ok("export_inventory_excel", {{"path", out.string()}});
  json list = ok("get_inventory_list", {{"filter", json::object()}});
  json wb = testing::probe_workbook(out);
  const json& sheet = wb["sheets"][0];
  ASSERT_EQ(list.size(), 5u);

  int pictured_rows = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& item = list[i];
    const std::string row = std::to_string(i + 2);
    SCOPED_TRACE(item["item_name"].get<std::string>());
    EXPECT_EQ(cell(sheet, "A" + row)["value"], item["asset_code"]);
    EXPECT_EQ(cell(sheet, "B" + row)["value"], item["item_name"]);
    EXPECT_EQ(cell(sheet, "C" + row)["value"], "공구");
    EXPECT_EQ(cell(sheet, "D" + row)["value"], "M");
    EXPECT_EQ(cell(sheet, "E" + row)["value"], "자재팀");
    EXPECT_EQ(cell(sheet, "F" + row)["value"], item["is_new"].get<bool>() ? "Y" : "N");
    EXPECT_EQ(cell(sheet, "G" + row)["type"], "n");
    EXPECT_EQ(cell(sheet, "G" + row)["value"], item["inbound_quantity"]);
    EXPECT_EQ(cell(sheet, "H" + row)["value"], item["outbound_quantity"]);
    EXPECT_EQ(cell(sheet, "J" + row)["value"], item["qr_token"]);
    if (item["public_url"] == "") {
      EXPECT_TRUE(cell(sheet, "K" + row)["value"].is_null());
    } else {
      EXPECT_EQ(cell(sheet, "K" + row)["value"], item["public_url"]);
    }
    EXPECT_EQ(cell(sheet, "M" + row)["value"], item["created_at"]);
    EXPECT_EQ(cell(sheet, "N" + row)["value"], item["updated_at"]);
    // synced_at is null for every item here: an empty text, kept as a bordered blank.
    EXPECT_TRUE(cell(sheet, "O" + row)["value"].is_null());
    EXPECT_EQ(cell(sheet, "O" + row)["border"], kThin);
    EXPECT_EQ(cell(sheet, "B" + row)["border"], kThin);
    EXPECT_EQ(cell(sheet, "B" + row)["vertical"], "center");
    EXPECT_TRUE(cell(sheet, "P" + row).is_null());

    const bool pictured = item["item_name"] == "사다리" || item["item_name"] == "현수막";
    EXPECT_EQ(sheet["heights"][row], pictured ? 80 : 20);
    const json& photo_cell = cell(sheet, "L" + row);
    if (!pictured) {
      EXPECT_TRUE(photo_cell.is_null());
      continue;
    }
    ++pictured_rows;
    ASSERT_FALSE(photo_cell.is_null());
    EXPECT_EQ(photo_cell["border"], kThin);
    json picture;
    for (const auto& p : wb["pictures"]) {
      if (p["row"] == static_cast<int>(i) + 1) picture = p;
    }
    ASSERT_FALSE(picture.is_null());
    EXPECT_EQ(picture["col"], 11);
    EXPECT_EQ(picture["descr"], item["item_name"].get<std::string>() + " 사진");
    const double w = picture["cx"].get<double>() / kEmuPerPixel;
    const double h = picture["cy"].get<double>() / kEmuPerPixel;
    EXPECT_LE(w, kPhotoCellW + 0.5);
    EXPECT_LE(h, kPhotoCellH + 0.5);
    // Proportions kept, and the limiting side fills the cell.
    if (item["item_name"] == "현수막") {
      EXPECT_NEAR(w, kPhotoCellW, 1);
      EXPECT_NEAR(w / h, 4.0, 0.05);
    } else {
      EXPECT_NEAR(h, kPhotoCellH, 1);
      EXPECT_NEAR(h / w, 4.0, 0.1);
    }
  }
  EXPECT_EQ(pictured_rows, 2);
  EXPECT_EQ(wb["pictures"].size(), 2u);
  EXPECT_EQ(cell(sheet, "A7").is_null(), true);
}

TEST_F(WorkbookCommands, LongNamesAndPhotosInEveryStoredFormatAreWrittenQuietly) {
  // Photos kept in formats the writer cannot embed (WebP; TIFF with transparency) and one it
  // takes as it is (GIF).
  const fs::path webp = tmp.path() / "a.webp";
  testing::write_picture(webp, {.width = 90, .height = 60});
  const fs::path tiff = tmp.path() / "b.tif";
  testing::write_picture(tiff, {.width = 60, .height = 90, .bands = 4});
  const fs::path gif = tmp.path() / "c.gif";
  ASSERT_EQ(testing::run_process({"/usr/bin/convert", "-size", "50x50", "xc:blue", gif.string()})
                .exit_status,
            0);
  for (const auto& [name, file] : {std::pair{"웹피", webp}, {"티프", tiff}, {"지프", gif}}) {
    json item = create(name, false, file.string());
    ASSERT_NE(item["photo_path"], "") << name;
  }
  // A BMP kept by the import as the path its photo cell gave.
  fs::create_directories(data() / "uploads");
  ASSERT_EQ(testing::run_process({"/usr/bin/convert", "-size", "30x20", "xc:green",
                                  (data() / "uploads" / "kept.bmp").string()})
                .exit_status,
            0);
  const fs::path book = tmp.path() / "kept.xlsx";
  const std::string cells =
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>품목명</t></is></c><c r="B1" t="inlineStr"><is><t>품목분류</t></is></c><c r="C1" t="inlineStr"><is><t>입고부서</t></is></c><c r="D1" t="inlineStr"><is><t>사진</t></is></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>비엠피</t></is></c><c r="B2" t="inlineStr"><is><t>t</t></is></c><c r="C2" t="inlineStr"><is><t>d</t></is></c><c r="D2" t="inlineStr"><is><t>uploads/kept.bmp</t></is></c></row>)";
  testing::write_zip(
      book,
      {{"xl/workbook.xml",
        R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
       {"xl/_rels/workbook.xml.rels",
        R"(<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
       {"xl/worksheets/sheet1.xml",
        "<worksheet><sheetData>" + cells + "</sheetData></worksheet>"}});
  EXPECT_EQ(ok("import_inventory_excel", {{"path", book.string()}})["imported_count"], 1);
  // The longest names the file system takes (255 bytes), made of three-byte characters.
  std::string stem = "a";
  while (stem.size() + 3 + 5 <= 255) stem += "가";
  const fs::path exported = tmp.path() / (stem + ".xlsx");
  const fs::path tmpl = tmp.path() / (stem.substr(0, stem.size() - 3) + "abc.xlsx");
  ASSERT_EQ(exported.filename().string().size(), 255u);
  ASSERT_EQ(tmpl.filename().string().size(), 255u);
  // ok() also checks that nothing was printed on standard error.
  EXPECT_EQ(ok("export_inventory_excel", {{"path", exported.string()}}), exported.string());
  EXPECT_EQ(ok("export_inventory_template", {{"path", tmpl.string()}}), tmpl.string());
  EXPECT_EQ(testing::probe_workbook(tmpl)["sheets"].size(), 2u);

  json wb = testing::probe_workbook(exported);
  EXPECT_EQ(wb["pictures"].size(), 4u);
  // WebP became JPEG, the transparent TIFF PNG; the GIF and the BMP went in as they were.
  const std::string media = testing::run_python(
      "import sys, zipfile; print(' '.join(sorted(n.rsplit('.', 1)[1] for n in "
      "zipfile.ZipFile(sys.argv[1]).namelist() if n.startswith('xl/media/'))))",
      {exported.string()});
  EXPECT_EQ(media, "bmp gif jpeg png\n");
  // Only the three workbooks are in the folder: no temporary file was left behind.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) files += e.path().extension() == ".xlsx";
  EXPECT_EQ(files, 3u);
}

// Texts an xlsx file cannot hold as they are: characters XML 1.0 has no room for, a carriage
// return (which XML readers turn into a line feed), texts that read like the file's own escape
// form _xHHHH_ (LibreOffice also reads one to three digits, and a form completed by an escaped
// character counts too), and harmless neighbours.
const std::vector<std::string> kTrickyTexts = {
    "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\x01",         "\x1F",       "\r",       "a\r\nb", "\t",
    "줄\n바꿈",     "_x0041_",      "_x005F_",      "__x0041__",  "_x00e9_",  "_x004_", "_x4_",
    "_x",           "_x00411_",     "_X0041_",      "_x0041\x01", "_x0041\r", "_x0041", "😀",
    "한글",         "\x7F",         "\xEF\xBF\xBD", "&<>\"'",
};

// The text cells of the first sheet of an xlsx file as any XML reader finds them, each decoded
// from the file's escape form _xHHHH_: {"A2": text, ...}.
constexpr char kDecodedCells[] = R"(
import json, re, sys, zipfile
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
def decode(s):
    return re.sub(r'_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), s)
def text(node):
    return decode(''.join(t.text or '' for t in node.iter(M + 't')))
z = zipfile.ZipFile(sys.argv[1])
strings = []
if 'xl/sharedStrings.xml' in z.namelist():
    strings = [text(si) for si in ET.fromstring(z.read('xl/sharedStrings.xml')).iter(M + 'si')]
cells = {}
for c in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(M + 'c'):
    if c.get('t') == 's':
        cells[c.get('r')] = strings[int(c.find(M + 'v').text)]
    elif c.get('t') == 'inlineStr':
        cells[c.get('r')] = text(c)
json.dump(cells, sys.stdout)
)";

// The cells of a CSV file, in the same form.
constexpr char kCsvCells[] = R"(
import csv, json, sys
cells = {}
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    for r, row in enumerate(csv.reader(f), start=1):
        for c, value in enumerate(row):
            if value:
                cells[chr(ord('A') + c) + str(r)] = value
json.dump(cells, sys.stdout)
)";

// The cells of the first sheet of `xlsx` as LibreOffice reads them (converted to CSV, with its
// profile and home in `scratch`), in the form of kCsvCells; null when it could not convert.
json libreoffice_cells(const fs::path& xlsx, const fs::path& scratch) {
  const fs::path lo = scratch / "libreoffice";
  auto r = testing::run_process(
      {"/usr/bin/soffice", "--headless", "--norestore",
       "-env:UserInstallation=file://" + (scratch / "profile").string(), "--convert-to",
       "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", lo.string(), xlsx.string()},
      {{"HOME", (scratch / "home").string()}});
  const fs::path csv = lo / xlsx.filename().replace_extension(".csv");
  EXPECT_TRUE(fs::exists(csv)) << r.out << r.err;
  if (!fs::exists(csv)) return json();
  return json::parse(testing::run_python(kCsvCells, {csv.string()}));
}

// The texts of an item that a user types, in export columns A to E and I, and its token (J).
const char* const kTextColumns[] = {"A", "B", "C", "D", "E", "I", "J"};
std::vector<std::string> typed_texts(const json& item) {
  std::vector<std::string> texts;
  for (const char* key : {"asset_code", "item_name", "item_type", "item_size", "department_name",
                          "outbound_to", "qr_token"}) {
    texts.push_back(item[key].get<std::string>());
  }
  return texts;
}

// One item per tricky text, the text in every typed field (inside letters, which trimming keeps);
// the first has a photo, so that its name reaches the picture's alternative text. Made and
// exported once for the suite.
class TrickyTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const std::string data = (dir_->path() / "data").string();
    auto run = [&data](const std::string& command, const json& args) {
      ProcessResult r = testing::invoke(data, command, args.dump());
      if (r.exit_status != 0 || !r.err.empty()) throw std::runtime_error(command + ": " + r.err);
      return json::parse(r.out);
    };
    const fs::path photo = dir_->path() / "p.png";
    testing::write_picture(photo, {.width = 40, .height = 30});
    for (std::size_t i = 0; i < kTrickyTexts.size(); ++i) {
      const std::string& t = kTrickyTexts[i];
      run("create_inventory", {{"req", testing::new_request_with({
                                           {"item_name", "가" + t + "나"},
                                           {"item_type", "종" + t + "류"},
                                           {"item_size", "규" + t + "격"},
                                           {"department_name", "부" + t + "서"},
                                           {"asset_code", "AC" + std::to_string(i) + t + "-"},
                                           {"inbound_quantity", 2},
                                           {"outbound_quantity", 1},
                                           {"outbound_to", "출" + t + "처"},
                                           {"photo_source_path", i == 0 ? photo.string() : ""},
                                           {"generate_qr", i % 2 == 0},
                                       })}});
    }
    items_ = run("get_inventory_list", {{"filter", json::object()}});
    exported_ = dir_->path() / "tricky.xlsx";
    run("export_inventory_excel", {{"path", exported_.string()}});
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Every text cell in `cells` (by reference) holds exactly what the item of its row has stored,
  // after `as_read` (what the reader is known to make of a text).
  static void expect_stored_texts(const json& cells, const std::string& reader,
                                  std::string (*as_read)(std::string) = nullptr) {
    ASSERT_EQ(items_.size(), kTrickyTexts.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const std::string row = std::to_string(i + 2);
      const std::vector<std::string> texts = typed_texts(items_[i]);
      for (std::size_t c = 0; c < texts.size(); ++c) {
        const std::string ref = kTextColumns[c] + row;
        EXPECT_EQ(cells.value(ref, json()), as_read ? as_read(texts[c]) : texts[c])
            << reader << " " << ref;
      }
    }
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline json items_;
  static inline fs::path exported_;
};

TEST_F(TrickyTexts, EveryReaderGetsEveryTextCellBack) {
  // openpyxl reads the whole workbook (its drawing with the alternative texts included), and an
  // XML reader decoding the escape form finds each stored text exactly.
  json wb = testing::probe_workbook(exported_);
  EXPECT_EQ(wb["sheets"][0]["cells"].size(), 15 + 14 * kTrickyTexts.size() + 1);
  ASSERT_EQ(wb["pictures"].size(), 1u);
  // What XML cannot hold has no place in an attribute either: the alternative text shows it as
  // U+FFFD.
  EXPECT_EQ(wb["pictures"][0]["descr"], "가\xEF\xBF\xBD나 사진");
  expect_stored_texts(json::parse(testing::run_python(kDecodedCells, {exported_.string()})), "XML");

  // LibreOffice reads every cell, each as stored, but that it keeps a CR LF pair in a cell as a
  // line feed alone (of its own accord: the file holds the carriage return).
  expect_stored_texts(libreoffice_cells(exported_, dir_->path()), "LibreOffice", [](std::string t) {
    for (std::size_t at; (at = t.find("\r\n")) != std::string::npos;) {
      t.erase(at, 1);
    }
    return t;
  });
}

// Passes once the import decodes the escape form (_xHHHH_, _x005F_) in the texts it reads.
TEST_F(TrickyTexts, AnExportImportsBackWithExactlyTheStoredTexts) {
  const std::string other = (dir_->path() / "other" / "data").string();
  ProcessResult r =
      testing::invoke(other, "import_inventory_excel", json{{"path", exported_.string()}}.dump());
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["imported_count"], kTrickyTexts.size());
  r = testing::invoke(other, "get_inventory_list", R"({"filter":{}})");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // Each row is registered anew, with a token of its own.
  auto typed = [](const json& list) {
    std::vector<std::vector<std::string>> all;
    for (const json& item : list) {
      all.push_back(typed_texts(item));
      all.back().pop_back();
    }
    std::sort(all.begin(), all.end());
    return all;
  };
  EXPECT_EQ(typed(json::parse(r.out)), typed(items_));
}

// `piece` `times` over.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 code units

// Stores `text` as the text `column` of the item with `token`, as a tool beside the program
// could (registration puts no limit on a text's length either).
void store_item_text(const fs::path& db, const std::string& token, const std::string& column,
                     const std::string& text) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "UPDATE inventory_item SET " + column + " = ?1 WHERE qr_token = ?2";
  ASSERT_EQ(sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_bind_text(stmt, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 2, token.data(), static_cast<int>(token.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  sqlite3_close(conn);
}

TEST_F(WorkbookCommands, TextsUpToACellsLimitAsReadBackExportAndComeBackExactly) {
  // 32,767 UTF-16 code units each, as Excel counts them: the name's escape form in the file is
  // 2.6 times as long (control characters and escape-like underscores are written escaped),
  // and the department's 16,384 characters are emoji but one.
  const std::string piece = "\x01_x0041_\r" + kEmoji + "한\t";  // 13 units
  const std::string name = "Long name 123:" + repeated(piece, 2519) + "123456";
  const std::string department = repeated(kEmoji, 16383) + "a";
  const fs::path photo = tmp.path() / "p.png";
  testing::write_picture(photo, {.width = 40, .height = 30});
  const json item = create("긴 이름", true, photo.string());
  store_item_text(data() / "inventory.db", item["qr_token"], "item_name", name);
  store_item_text(data() / "inventory.db", item["qr_token"], "department_name", department);

  const fs::path out = tmp.path() / "long.xlsx";
  EXPECT_EQ(ok("export_inventory_excel", {{"path", out.string()}}), out.string());
  // Any XML reader decoding the escape form, and LibreOffice, read both texts whole.
  const json xml = json::parse(testing::run_python(kDecodedCells, {out.string()}));
  EXPECT_TRUE(xml.value("B2", "") == name);
  EXPECT_TRUE(xml.value("E2", "") == department);
  const json lo = libreoffice_cells(out, tmp.path());
  EXPECT_TRUE(lo.value("B2", "") == name) << lo.value("B2", "").size() << " of " << name.size();
  EXPECT_TRUE(lo.value("E2", "") == department);
  // The picture's alternative text, the name and " 사진" with U+FFFD for what XML cannot hold,
  // is cut between two characters to the most the library keeps of an attribute (here inside
  // the 109th emoji, which goes whole). Readers see its tabs and carriage returns as spaces.
  std::string alt;
  for (const char c : name + " 사진") alt += c == '\x01' ? "\xEF\xBF\xBD" : std::string(1, c);
  alt.resize(utf8_prefix_length(alt, workbook::kMaxAttributeBytes));
  std::replace_if(
      alt.begin(), alt.end(), [](char c) { return c == '\r' || c == '\t'; }, ' ');
  ASSERT_EQ(alt.size(), workbook::kMaxAttributeBytes - 2);
  json wb = testing::probe_workbook(out);
  ASSERT_EQ(wb["pictures"].size(), 1u);
  EXPECT_EQ(wb["pictures"][0]["descr"], alt);

  // And the import brings both back exactly.
  const std::string other = (tmp.path() / "other" / "data").string();
  ProcessResult r = testing::invoke(other, "import_inventory_excel", json{{"path", out}}.dump());
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["imported_count"], 1);
  r = testing::invoke(other, "get_inventory_list", R"({"filter":{}})");
  const json back = json::parse(r.out);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0]["item_name"] == name);
  EXPECT_TRUE(back[0]["department_name"] == department);
}

TEST_F(WorkbookCommands, APhotosAlternativeTextIsCutBetweenCharacters) {
  // The writer keeps 2,079 bytes of an attribute: a name of one letter and 1,000 syllables
  // (3,001 bytes) would be cut inside the 693rd syllable, which no XML reader takes.
  const fs::path photo = tmp.path() / "p.png";
  testing::write_picture(photo, {.width = 40, .height = 30});
  create("a" + repeated("가", 1000), false, photo.string());
  const fs::path out = tmp.path() / "alt.xlsx";
  EXPECT_EQ(ok("export_inventory_excel", {{"path", out.string()}}), out.string());
  json wb = testing::probe_workbook(out);
  ASSERT_EQ(wb["pictures"].size(), 1u);
  EXPECT_EQ(wb["pictures"][0]["descr"], "a" + repeated("가", 692));
}

TEST_F(WorkbookCommands, ATextLongerThanACellStopsTheExportNamingTheItemAndTheColumn) {
  const json item = create("볼트", false);
  const std::string code = item["asset_code"];
  const fs::path folder = tmp.path() / "exports";
  fs::create_directories(folder);
  const fs::path out = folder / "재고.xlsx";
  std::ofstream(out) << "the earlier export";
  struct Case {
    const char* column;
    std::string text;
    std::string message;
  } cases[] = {
      {"item_name", repeated("가", 32768), "자산코드 " + code + " 항목의 품목명 값이 32,768자로"},
      {"department_name", repeated(kEmoji, 16384),
       "자산코드 " + code + " 항목의 입고부서 값이 32,768자로"},
      {"outbound_to", repeated("\x01", 40000),
       "자산코드 " + code + " 항목의 출고처 값이 40,000자로"},
      // The code itself: the message shows its start.
      {"asset_code", repeated("X", 32768),
       "자산코드 " + repeated("X", 64) + "… 항목의 자산코드 값이 32,768자로"},
  };
  for (const Case& c : cases) {
    store_item_text(data() / "inventory.db", item["qr_token"], c.column, c.text);
    EXPECT_EQ(failure("export_inventory_excel", {{"path", out.string()}}),
              c.message + ", 엑셀 셀 한 칸에 담을 수 있는 32,767자를 넘어 내보내지 못했습니다")
        << c.column;
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the earlier export");
    EXPECT_EQ(testing::file_names(folder), std::vector<std::string>{"재고.xlsx"});
    store_item_text(data() / "inventory.db", item["qr_token"], c.column,
                    c.column == std::string("asset_code") ? code : "");
  }
  // Restored, the item exports again.
  EXPECT_EQ(ok("export_inventory_excel", {{"path", out.string()}}), out.string());
}

TEST_F(WorkbookCommands, ManyItemsSharingAFewPhotosCostOnlyThoseFewPhotos) {
  // 3,000 items whose photos are three files of about 250 KB each, and the peak memory of their
  // export against the same export without photos.
  constexpr int kItems = 3000;
  fs::create_directories(data() / "uploads");
  for (int k = 0; k < 3; ++k) {
    const fs::path photo = data() / "uploads" / ("shared" + std::to_string(k) + ".jpg");
    ASSERT_EQ(testing::run_process({"/usr/bin/convert", "-size", "600x600", "xc:gray", "+noise",
                                    "Random", "-quality", "90", photo.string()})
                  .exit_status,
              0);
    ASSERT_GT(fs::file_size(photo), 200'000u);
  }
  const json req = testing::new_request_with(
      {{"item_name", "공용"}, {"item_type", "공구"}, {"department_name", "자재팀"}});
  for (int done = 0; done < kItems; done += 500) {
    ok("create_inventory_batch", {{"req", req}, {"quantity", 500}});
  }
  ASSERT_EQ(testing::run_process({"/usr/bin/sqlite3", (data() / "inventory.db").string(),
                                  "UPDATE inventory_item SET photo_path = 'uploads/shared' || "
                                  "(id % 3) || '.jpg'"})
                .exit_status,
            0);

  // The same export without the photos is the baseline (the rows' own cells, the program
  // itself, and a sanitizer's runtime in that build).
  auto export_peak = [this](const fs::path& out) {
    ProcessResult r = testing::invoke_measuring_peak(data().string(), "export_inventory_excel",
                                                     json{{"path", out.string()}}.dump(),
                                                     tmp.path() / "peak.txt");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.peak_rss_kib;
  };
  const fs::path out = tmp.path() / "many.xlsx";
  const long with_photos = export_peak(out);
  ASSERT_EQ(testing::run_process({"/usr/bin/sqlite3", (data() / "inventory.db").string(),
                                  "UPDATE inventory_item SET photo_path = ''"})
                .exit_status,
            0);
  const long without = export_peak(tmp.path() / "plain.xlsx");
  // A copy of a photo for every row would cost 750 MB more; the three photos well under 64 MB.
  EXPECT_LT(with_photos - without, 64 * 1024) << with_photos << " KiB against " << without;

  // Every row still has its picture, and the file holds each photo once.
  const std::string counts = testing::run_python(
      "import re, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "d = z.read('xl/drawings/drawing1.xml').decode()\n"
      "print(len(re.findall(r'<xdr:pic>', d)), len(re.findall(r'descr=\"공용 사진\"', d)),\n"
      "      len([n for n in z.namelist() if n.startswith('xl/media/')]))",
      {out.string()});
  EXPECT_EQ(counts, "3000 3000 3\n");
}

TEST_F(WorkbookCommands, AFullDiskFailsWithItsOwnTextAndKeepsTheEarlierFile) {
  // A folder whose disk has 2,000 bytes left, and one whose disk fills half-way through the
  // workbook. The export has a WebP photo, converted first into the scratch beside the target.
  // Nothing of the writer's may be left afterwards, there or in the temporary folders.
  const fs::path webp = tmp.path() / "a.webp";
  testing::write_picture(webp, {.width = 300, .height = 200});
  ASSERT_NE(create("웹피", false, webp.string())["photo_path"], "");
  std::map<std::string, std::uintmax_t> sizes;
  for (const char* command : {"export_inventory_excel", "export_inventory_template"}) {
    const fs::path roomy = tmp.path() / (std::string(command) + ".xlsx");
    ok(command, {{"path", roomy.string()}});
    sizes[command] = fs::file_size(roomy);
  }
  const fs::path full = fs::canonical(tmp.path()) / "usb";
  fs::create_directories(full);
  const fs::path target = full / "재고.xlsx";
  std::ofstream(target) << "the earlier export";
  const char* asan = std::getenv("ASAN_OPTIONS");
  for (int code : {ENOSPC, EFBIG}) {
    for (const char* command : {"export_inventory_excel", "export_inventory_template"}) {
      for (std::uintmax_t free : {std::uintmax_t{2000}, sizes[command] / 2}) {
        SCOPED_TRACE(fmt::format("{} errno {}, {} bytes free", command, code, free));
        auto env = testing::invoke_env(data().string());
        env["LD_PRELOAD"] = TOLVO_FULL_DISK_PRELOAD;
        env["TOLVO_FULL_DISK_FOLDER"] = full.string();
        env["TOLVO_FULL_DISK_FREE"] = std::to_string(free);
        env["TOLVO_FULL_DISK_ERRNO"] = std::to_string(code);
        // The sanitizer build's runtime would refuse to start behind a preloaded library.
        env["ASAN_OPTIONS"] =
            std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        expect_failed_for_room(
            testing::run_process(
                {TOLVO_INVOKE_PATH, command, json{{"path", target.string()}}.dump()}, env),
            target);
        EXPECT_TRUE(fs::is_empty(runtime_dir()));
        EXPECT_TRUE(fs::is_empty(temp_dir()));
      }
    }
  }
}

// The parts of the package at `path`, each with its size and digest, but for the one that holds
// the moment it was written.
json package_parts(const fs::path& path) {
  return json::parse(testing::run_python(
      "import hashlib, json, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print(json.dumps({i.filename: [i.file_size, hashlib.sha256(z.read(i)).hexdigest()]\n"
      "                  for i in z.infolist() if i.filename != 'docProps/core.xml'}))",
      {path.string()}));
}

// The writer's part files (each XML part of the workbook, before it is packed) went to the
// system's temporary folder, often in memory, and the library never noticed a write there fail:
// with that folder full, an export replied success with its sheet and shared strings cut at
// 64 KiB, or with every part empty, over a good earlier file. The parts go beside the workbook
// now, on the disk the save checks: the temporary folder's room changes nothing.
TEST_F(WorkbookCommands, AFullTemporaryFolderLeavesTheWorkbookWhole) {
  add_two_thousand_items();
  const fs::path folder = tmp.path() / "exports";
  fs::create_directories(folder);
  const fs::path target = folder / "재고.xlsx";
  for (const char* command : {"export_inventory_excel", "export_inventory_template"}) {
    const fs::path roomy = tmp.path() / (std::string(command) + ".xlsx");
    ok(command, {{"path", roomy.string()}});
    const json expected = package_parts(roomy);
    for (bool full : {false, true}) {  // 64 KiB left, and none
      SCOPED_TRACE(fmt::format("{}, {}", command, full ? "full" : "64 KiB free"));
      std::ofstream(target) << "the earlier export";
      ProcessResult r = run_with_tmpfs_over(
          temp_dir(), "64k", {TOLVO_INVOKE_PATH, command, json{{"path", target.string()}}.dump()},
          testing::invoke_env(data().string()), full);
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(package_parts(target), expected);
      EXPECT_EQ(testing::file_names(folder), std::vector<std::string>{"재고.xlsx"});
    }
  }
  EXPECT_TRUE(fs::is_empty(temp_dir()));
}

// A part that cannot be written whole, here because it is larger than the files this process
// may make (a FAT disk stops every file at 4 GiB), while the packed workbook would fit: the
// library packed the part cut short and the export replied success. Now the save fails as on a
// full disk and keeps the earlier file.
TEST_F(WorkbookCommands, APartThatCannotBeWrittenWholeFailsTheSave) {
  add_two_thousand_items();
  const fs::path folder = tmp.path() / "exports";
  fs::create_directories(folder);
  const fs::path target = folder / "재고.xlsx";
  std::ofstream(target) << "the earlier export";
  // Files of at most 512 KiB; a write past that fails with EFBIG (SIGXFSZ ignored).
  ProcessResult r = testing::run_process(
      {"/bin/sh", "-c", "trap '' XFSZ && exec /usr/bin/prlimit --fsize=524288 \"$@\"", "sh",
       TOLVO_INVOKE_PATH, "export_inventory_excel", json{{"path", target.string()}}.dump()},
      testing::invoke_env(data().string()));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "디스크 공간이 부족하여 파일을 저장하지 못했습니다: " + target.string() + "\n");
  std::ifstream in(target);
  const std::string kept(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(kept == "the earlier export") << kept.size() << " bytes";
  EXPECT_EQ(testing::file_names(folder), std::vector<std::string>{"재고.xlsx"});
  EXPECT_TRUE(fs::is_empty(temp_dir()));
  // Written with room enough, the workbook is within the limit and its sheet part beyond it.
  ok("export_inventory_excel", {{"path", target.string()}});
  EXPECT_LT(fs::file_size(target), 524288u);
  EXPECT_GT(package_parts(target)["xl/worksheets/sheet1.xml"][0], 524288);
}

// A write past a file-size limit (`ulimit -f`, or FAT32's 4 GiB for a photographed inventory
// on a USB stick) raised SIGXFSZ, and the process died (status 128 + 25), leaving its scratch
// folder behind. The save fails now as on a full disk, naming the file, and keeps the earlier
// file. Files of 4,000 bytes at most, less than either workbook; the live database is held open
// so that its -shm, larger than that, need not be made.
TEST_F(WorkbookCommands, AFileSizeLimitFailsTheSaveAndKeepsTheEarlierFile) {
  create("의자", true);
  const testing::HeldDatabase holder(data() / "inventory.db");
  const fs::path folder = tmp.path() / "usb";
  fs::create_directories(folder);
  const fs::path target = folder / "재고.xlsx";
  for (const char* command : {"export_inventory_excel", "export_inventory_template"}) {
    SCOPED_TRACE(command);
    std::ofstream(target) << "the earlier export";
    expect_failed_for_room(
        testing::invoke_with_file_size_limit(data().string(), 4000, command,
                                             json{{"path", target.string()}}.dump()),
        target);
  }
}

TEST_F(WorkbookCommands, ASaveThatCannotReplaceItsTargetNamesItAndLeavesNothing) {
  // A folder where the workbook should go: the finished file cannot be renamed over it.
  const fs::path folder = tmp.path() / "exports";
  const fs::path target = folder / "재고.xlsx";
  fs::create_directories(target);
  for (const char* command : {"export_inventory_excel", "export_inventory_template"}) {
    EXPECT_EQ(failure(command, {{"path", target.string()}}),
              "파일을 저장하지 못했습니다: " + target.string() + " (Is a directory (os error 21))")
        << command;
    EXPECT_EQ(testing::file_names(folder), std::vector<std::string>{"재고.xlsx"}) << command;
    EXPECT_TRUE(fs::is_empty(target)) << command;
  }
}

// The save dialog lets a user pick the data folder's inventory.db: an export or a template
// saved there replied success and wrote a workbook over it, the running program went on with
// the unlinked file, and the next start failed with "file is not a database". The live
// database and its side files are refused now, by identity as the backup refuses them (so also
// through a link), in Korean naming the file, before anything is written.
TEST_F(WorkbookCommands, WritersRefuseTheLiveDatabaseAndItsSideFiles) {
  create("의자", true);
  create("장갑", false);
  const auto list = [&] { return ok("get_inventory_list", {{"filter", json::object()}}).dump(); };
  const std::string before = list();
  const testing::HeldDatabase holder(data() / "inventory.db");
  const fs::path links = tmp.path() / "links";
  fs::create_directories(links);
  fs::create_symlink(data() / "inventory.db", links / "symbolic.xlsx");
  fs::create_hard_link(data() / "inventory.db", links / "hard.xlsx");
  fs::create_hard_link(data() / "inventory.db-wal", links / "wal.xlsx");
  const std::vector<fs::path> targets = {data() / "inventory.db",
                                         data() / "inventory.db-wal",
                                         data() / "inventory.db-shm",
                                         data() / "inventory.db-journal",  // not there yet
                                         data() / "." / "inventory.db",
                                         links / "symbolic.xlsx",
                                         links / "hard.xlsx",
                                         links / "wal.xlsx"};
  const auto data_files = testing::file_names(data());
  const auto link_files = testing::file_names(links);
  for (const char* command : {"export_inventory_excel", "export_inventory_template"}) {
    for (const fs::path& target : targets) {
      SCOPED_TRACE(::testing::Message() << command << " to " << target);
      EXPECT_EQ(failure(command, {{"path", target.string()}}),
                "사용 중인 DB 파일에는 엑셀 파일을 저장할 수 없습니다: " + target.string());
      EXPECT_EQ(list(), before);
      EXPECT_EQ(testing::file_names(data()), data_files);
      EXPECT_EQ(testing::file_names(links), link_files);
    }
  }
  EXPECT_TRUE(fs::is_symlink(links / "symbolic.xlsx"));
  EXPECT_TRUE(fs::equivalent(links / "wal.xlsx", data() / "inventory.db-wal"));
  EXPECT_EQ(holder.exec("PRAGMA integrity_check"), SQLITE_OK);
  // A file of the same name elsewhere is no live file.
  const fs::path elsewhere = tmp.path() / "elsewhere" / "inventory.db";
  EXPECT_EQ(ok("export_inventory_template", {{"path", elsewhere.string()}}), elsewhere.string());
  EXPECT_EQ(list(), before);
}

}  // namespace
}  // namespace tolvo
