// The workbook import through tolvo-invoke: hand-made xlsx packages with exact cell types and
// embedded pictures, the template and the export read back, and the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/excel_cmd.h"
#include "support/command_fixture.h"
#include "support/oriented_jpeg.h"
#include "support/picture_bombs.h"
#include "support/pictures.h"
#include "support/requests.h"
#include "support/workbook_probe.h"
#include "support/xls_builder.h"
#include "support/zip_writer.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ProcessResult;

// Writes an xlsx package from {part name: text} (JSON object) plus binary media files.
constexpr char kWritePackage[] = R"(
import json, sys, zipfile
parts = json.loads(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        if text.startswith("@file:"):
            z.write(text[6:], name)
        else:
            z.writestr(name, text)
)";

const char kWorkbook[] =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="입력" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char kWorkbookRels[] =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";

const char kDrawingOpen[] =
    R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";

std::string sheet_xml(const std::string& rows) {
  return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

std::string anchor(const std::string& kind, int col, int row, const std::string& rid) {
  return "<xdr:" + kind + "><xdr:from><xdr:col>" + std::to_string(col) +
         "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
         "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:pic><xdr:blipFill><a:blip "
         "r:embed=\"" +
         rid + "\"/></xdr:blipFill></xdr:pic></xdr:" + kind + ">";
}

class WorkbookImport : public testing::CommandFixture {
 protected:
  json import(const fs::path& path) const {
    return ok("import_inventory_excel", {{"path", path.string()}});
  }
  json items() const {
    json list = ok("get_inventory_list", {{"filter", json::object()}});
    json out = json::object();
    for (auto& item : list) out[item["item_name"].get<std::string>()] = item;
    return out;
  }
  // The workbook part and its relationships are kWorkbook's unless `parts` gives its own.
  fs::path package(const std::string& name, json parts) const {
    if (!parts.contains("xl/workbook.xml")) parts["xl/workbook.xml"] = kWorkbook;
    if (!parts.contains("xl/_rels/workbook.xml.rels")) {
      parts["xl/_rels/workbook.xml.rels"] = kWorkbookRels;
    }
    fs::path p = tmp.path() / name;
    testing::run_python(kWritePackage, {p.string(), parts.dump()});
    return p;
  }
  // A package with a sheet too large to hand to a helper program on its command line.
  fs::path large_package(const std::string& name, const std::string& sheet) const {
    fs::path p = tmp.path() / name;
    testing::write_zip(p, {{"xl/workbook.xml", kWorkbook},
                           {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                           {"xl/worksheets/sheet1.xml", sheet}});
    return p;
  }
};

TEST_F(WorkbookImport, CellTypesHeadersRowsAndPicturesOfAHandMadeSheet) {
  const fs::path red = tmp.path() / "red.png";
  testing::write_picture(red, {.width = 40, .height = 30});
  const fs::path quoted = tmp.path() / "quoted photo.jpg";
  testing::write_picture(quoted);
  // The range starts at B2: header on sheet row 2, photo header "사진" in sheet column L (11).
  const std::string shared =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>품목명 *</t></si>)"
      R"(<si><r><t xml:space="preserve">Desk </t></r><r><t>lamp</t></r><rPh><t>X</t></rPh></si></sst>)";
  std::string rows =
      // B..M: name type dept inbound outbound mode new size dest url photo(L) 사진경로(M)
      R"(<row r="2"><c r="B2" t="s"><v>0</v></c><c r="C2" t="inlineStr"><is><t>Item_Type</t></is></c>)"
      R"(<c r="D2" t="inlineStr"><is><t>입고 부서</t></is></c><c r="E2" t="inlineStr"><is><t>입고수량</t></is></c>)"
      R"(<c r="F2" t="inlineStr"><is><t>출고수량</t></is></c><c r="G2" t="inlineStr"><is><t>관리방식</t></is></c>)"
      R"(<c r="H2" t="inlineStr"><is><t>신품여부</t></is></c><c r="I2" t="inlineStr"><is><t>사이즈</t></is></c>)"
      R"(<c r="J2" t="inlineStr"><is><t>출고처</t></is></c><c r="K2" t="inlineStr"><is><t>공개 url</t></is></c>)"
      R"(<c r="M2" t="inlineStr"><is><t>사진경로</t></is></c><c r="L2" t="inlineStr"><is><t>사진</t></is></c></row>)"
      // Row 3: shared string with runs, number 7.0 inbound, boolean new, date size, embedded
      // picture.
      R"(<row r="3"><c r="B3" t="s"><v>1</v></c><c r="C3" t="inlineStr"><is><t>조명</t></is></c><c r="D3" t="str"><f>"총무"</f><v>총무팀</v></c>)"
      R"(<c r="E3"><v>7.0</v></c><c r="G3" t="inlineStr"><is><t> qr코드 </t></is></c><c r="H3" t="b"><v>1</v></c><c r="I3"><v>45306</v></c>)"
      R"(<c r="L3" t="inlineStr"><is><t>/nowhere/else.jpg</t></is></c></row>)"
      // Row 4: "+7" text inbound, error outbound gives 0, quoted absolute photo path, public url.
      R"(<row r="4"><c r="B4" t="inlineStr"><is><t>Chair</t></is></c><c r="C4" t="inlineStr"><is><t>가구</t></is></c><c r="D4" t="inlineStr"><is><t>총무팀</t></is></c>)"
      R"(<c r="E4" t="inlineStr"><is><t>+7</t></is></c><c r="F4" t="e"><v>#DIV/0!</v></c><c r="H4" t="inlineStr"><is><t>중고</t></is></c>)"
      R"(<c r="K4" t="inlineStr"><is><t>https://x</t></is></c><c r="L4" t="inlineStr"><is><t>")" +
      quoted.string() +
      R"("</t></is></c></row>)"
      // Row 5 blank in the three required columns: skipped silently. Row 6: name only.
      R"(<row r="5"><c r="E5"><v>3</v></c></row><row r="6"><c r="B6" t="inlineStr"><is><t>Lone</t></is></c></row>)"
      // Row 7: refused by the service (outbound above inbound); inbound 2.5 gives 1.
      R"(<row r="7"><c r="B7" t="inlineStr"><is><t>Over</t></is></c><c r="C7" t="inlineStr"><is><t>a</t></is></c><c r="D7" t="inlineStr"><is><t>b</t></is></c>)"
      R"(<c r="E7"><v>2.5</v></c><c r="F7"><v>4</v></c><c r="J7" t="inlineStr"><is><t>x</t></is></c></row>)"
      // Row 8: after the refused row, still imported; mode "QR 코드" is not QR.
      R"(<row r="8"><c r="B8" t="inlineStr"><is><t>Last</t></is></c><c r="C8" t="inlineStr"><is><t>a</t></is></c><c r="D8" t="inlineStr"><is><t>b</t></is></c>)"
      R"(<c r="G8" t="inlineStr"><is><t>QR 코드</t></is></c></row>)";
  const std::string drawing = kDrawingOpen + anchor("twoCellAnchor", 11, 2, "rId1") +
                              anchor("twoCellAnchor", 10, 3, "rId1") +
                              anchor("oneCellAnchor", 11, 0, "rId1") + "</xdr:wsDr>";
  const std::string drawing_rels =
      R"(<Relationships><Relationship Id="rId1" Type="image" Target="../media/image1.png"/></Relationships>)";
  fs::path book = package("hand.xlsx", {{"xl/worksheets/sheet1.xml", sheet_xml(rows)},
                                        {"xl/sharedStrings.xml", shared},
                                        {"xl/drawings/drawing1.xml", drawing},
                                        {"xl/drawings/_rels/drawing1.xml.rels", drawing_rels},
                                        {"xl/media/image1.png", "@file:" + red.string()}});

  json result = import(book);
  EXPECT_EQ(
      result.dump(),
      R"({"errors":["6행: 품목명/품목분류/입고부서는 필수입니다.","7행: 출고 수량(4)이 입고 수량(1)보다 클 수 없습니다."],"imported_count":3,"skipped_count":3})");
  json all = items();
  ASSERT_EQ(all.size(), 3u);
  const json& lamp = all["Desk lamp"];
  EXPECT_EQ(lamp["item_type"], "조명");
  EXPECT_EQ(lamp["department_name"], "총무팀");
  EXPECT_EQ(lamp["inbound_quantity"], 7);
  EXPECT_EQ(lamp["is_new"], true);
  EXPECT_EQ(lamp["item_size"], "45306");
  EXPECT_NE(lamp["public_url"], "");
  // The embedded picture on its own row wins over the path in the cell.
  const std::string lamp_photo = lamp["photo_path"];
  ASSERT_EQ(lamp_photo.rfind("uploads/" + lamp["qr_token"].get<std::string>() + "_", 0), 0u);
  EXPECT_EQ(testing::read_picture(data() / lamp_photo).width, 40);

  const json& chair = all["Chair"];
  EXPECT_EQ(chair["inbound_quantity"], 7);
  EXPECT_EQ(chair["outbound_quantity"], 0);
  EXPECT_EQ(chair["is_new"], false);
  EXPECT_NE(chair["public_url"], "");
  EXPECT_EQ(testing::read_picture(data() / chair["photo_path"].get<std::string>()).width, 64);

  const json& last = all["Last"];
  EXPECT_EQ(last["public_url"], "");
  EXPECT_EQ(last["photo_path"], "");
  EXPECT_EQ(last["inbound_quantity"], 1);
}

TEST_F(WorkbookImport, TheTemplateAndTheExportReadBack) {
  const fs::path tmpl = tmp.path() / "template.xlsx";
  ok("export_inventory_template", {{"path", tmpl.string()}});
  EXPECT_EQ(import(tmpl).dump(), R"({"errors":[],"imported_count":1,"skipped_count":0})");
  json sample = items()["시멘트포대 20kg"];
  EXPECT_EQ(sample["item_type"], "원자재");
  EXPECT_EQ(sample["item_size"], "20kg");
  EXPECT_EQ(sample["inbound_quantity"], 10);
  EXPECT_EQ(sample["is_new"], true);
  EXPECT_NE(sample["public_url"], "");
  EXPECT_EQ(sample["photo_path"], "");

  const fs::path pic = tmp.path() / "p.jpg";
  testing::write_picture(pic, {.width = 80, .height = 60});
  ok("create_inventory", {{"req", testing::new_request_with({
                                      {"item_name", "사진품"},
                                      {"item_type", "t"},
                                      {"department_name", "d"},
                                      {"is_new", false},
                                      {"inbound_quantity", 3},
                                      {"outbound_quantity", 1},
                                      {"outbound_to", "현장"},
                                      {"photo_source_path", pic.string()},
                                  })}});
  const fs::path exported = tmp.path() / "export.xlsx";
  ok("export_inventory_excel", {{"path", exported.string()}});
  // Every exported row comes back as a new item with a new token, QR items as QR items.
  json result = import(exported);
  EXPECT_EQ(result.dump(), R"({"errors":[],"imported_count":2,"skipped_count":0})");
  json list = ok("get_inventory_list", {{"filter", json::object()}});
  ASSERT_EQ(list.size(), 4u);
  int qr = 0, pictured = 0;
  for (const auto& item : list) {
    qr += item["public_url"] != "";
    pictured += item["photo_path"] != "";
  }
  EXPECT_EQ(qr, 2);
  EXPECT_EQ(pictured, 2);  // the exported picture came back through the photo column
}

TEST_F(WorkbookImport, FailuresAndEmptySheets) {
  EXPECT_EQ(import(package("empty.xlsx", {{"xl/worksheets/sheet1.xml", sheet_xml("")}})).dump(),
            R"({"errors":["시트가 비어 있습니다."],"imported_count":0,"skipped_count":0})");
  const std::string header_only =
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>품목명</t></is></c></row><row r="2"><c r="A2" s="1"/></row>)";
  EXPECT_EQ(
      import(package("head.xlsx", {{"xl/worksheets/sheet1.xml", sheet_xml(header_only)}})).dump(),
      R"({"errors":[],"imported_count":0,"skipped_count":0})");

  fs::path text = tmp.path() / "notes.txt";
  std::ofstream(text) << "hello";
  EXPECT_EQ(failure("import_inventory_excel", {{"path", text.string()}}),
            "Cannot detect file format");
  fs::path fake = tmp.path() / "fake.xlsx";
  std::ofstream(fake) << "PK not really";
  EXPECT_NE(failure("import_inventory_excel", {{"path", fake.string()}})
                .find("통합 문서를 읽을 수 없습니다"),
            std::string::npos);
  // What is not there, and what is there but no file to read: a FIFO would wait for a writer
  // and a device may never end, so neither is opened (and /dev/null is only looked at).
  const fs::path fifo = tmp.path() / "pipe.xlsx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = tmp.path() / "folder.xlsx";
  fs::create_directories(folder);
  const struct {
    fs::path path;
    std::string says;
  } missing_or_not_files[] = {
      {tmp.path() / "missing.xlsx", "통합 문서 파일을 찾을 수 없습니다: "},
      {fifo, "통합 문서 파일이 일반 파일이 아닙니다: "},
      {"/dev/null", "통합 문서 파일이 일반 파일이 아닙니다: "},
      {folder, "통합 문서 파일이 일반 파일이 아닙니다: "},
  };
  for (const auto& c : missing_or_not_files) {
    EXPECT_EQ(failure("import_inventory_excel", {{"path", c.path.string()}}),
              c.says + c.path.string());
  }
  EXPECT_EQ(items().size(), 0u);
}

// An Excel binary workbook was refused in an XML parser's English ("xl/workbook.bin: not
// well-formed (invalid token)"), an OpenDocument spreadsheet as a damaged xlsx, a web page named
// .xls as no .xls file; each now says what it is and what to do, and nothing is imported.
TEST_F(WorkbookImport, FormatsItDoesNotReadAreNamed) {
  const fs::path xlsb = tmp.path() / "report.xlsb";
  testing::write_zip(
      xlsb,
      {{"_rels/.rels",
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.bin"/>)"
        "</Relationships>"},
       {"xl/workbook.bin", std::string("\x83\x01\x00\x80\x01", 5)}});
  const fs::path ods = tmp.path() / "재고.ods";
  testing::write_zip(ods, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
                           {"content.xml", "<office:document-content/>"}});
  const fs::path page = tmp.path() / "엑셀다운로드.xls";
  std::ofstream(page) << "<html><head><meta charset=\"utf-8\"></head><body><table><tr><td>품목명"
                         "</td><td>품목분류</td><td>입고부서</td></tr></table></body></html>";
  const std::string prefix = "통합 문서를 읽을 수 없습니다 (";
  const std::string to_do =
      "Excel에서 열어 'Excel 통합 문서(*.xlsx)' 형식으로 저장한 뒤 불러오세요.";
  EXPECT_EQ(failure("import_inventory_excel", {{"path", xlsb.string()}}),
            prefix + xlsb.string() + "): Excel 바이너리 통합 문서(*.xlsb)입니다. " + to_do);
  EXPECT_EQ(failure("import_inventory_excel", {{"path", ods.string()}}),
            prefix + ods.string() +
                "): OpenDocument 스프레드시트(*.ods)입니다. Excel이나 LibreOffice에서 열어 'Excel "
                "통합 문서(*.xlsx)' 형식으로 저장한 뒤 불러오세요.");
  EXPECT_EQ(
      failure("import_inventory_excel", {{"path", page.string()}}),
      prefix + page.string() + "): 이름은 .xls 파일이지만 내용은 웹 페이지(HTML)입니다. " + to_do);
  EXPECT_EQ(items().size(), 0u);
}

TEST_F(WorkbookImport, DeepRunsAndSparseRowsImportWithinBounds) {
  // An 8 KB package whose item-name cell nests 100,000 runs.
  std::string deep = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>품목명</t></is></c>)"
                     R"(<c r="B1" t="inlineStr"><is><t>품목분류</t></is></c>)"
                     R"(<c r="C1" t="inlineStr"><is><t>입고부서</t></is></c></row>)"
                     R"(<row r="2"><c r="A2" t="inlineStr"><is>)";
  for (int i = 0; i < 100000; ++i) deep += "<r>";
  deep += "<t>깊은</t>";
  for (int i = 0; i < 100000; ++i) deep += "</r>";
  deep += R"(<t>이름</t></is></c><c r="B2" t="inlineStr"><is><t>t</t></is></c>)"
          R"(<c r="C2" t="inlineStr"><is><t>d</t></is></c></row>)";
  const fs::path nested = large_package("deep.xlsx", sheet_xml(deep));
  EXPECT_LT(fs::file_size(nested), 16u << 10);
  EXPECT_EQ(import(nested).dump(), R"({"errors":[],"imported_count":1,"skipped_count":0})");
  EXPECT_EQ(items().count("깊은이름"), 1u);

  // Cells in columns A and XFD on 20,000 rows: kept sparse, the import fits in 2 GiB of address
  // space (widened to 16,384 cells a row it needed some 13 GB).
  std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>입고수량</t></is></c>)"
                     R"(<c r="XFD1" t="inlineStr"><is><t>메모</t></is></c></row>)";
  for (int r = 2; r <= 20000; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r) + "</v></c><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
  }
  const fs::path sparse = large_package("sparse.xlsx", sheet_xml(rows));
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space limit does not fit a sanitizer's shadow memory";
#endif
  ProcessResult r = testing::run_process(
      {"/usr/bin/prlimit", "--as=2147483648", TOLVO_INVOKE_PATH, "import_inventory_excel",
       json{{"path", sparse.string()}}.dump()},
      {{"CORVATILE_DATA_DIR", data().string()}, {"XDG_DATA_HOME", key_home().string()}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      R"({"imported_count":0,"skipped_count":19999,"errors":["'입력' 시트의 1행을 머리글로 읽었지만 )"
      R"(필수 머리글 품목명/품목분류/입고부서가 하나도 없습니다. 값이 있는 첫 행이 )"
      R"(머리글이어야 합니다."]})"
      "\n");
}

// An .xls workbook with an item on row 2 and the longest string its format can hold (65,535 Korean
// characters, 192 KB once read) shared by `references` cells of a column without a header.
std::string xls_sharing_one_long_string(int references) {
  namespace xls = testing::xls;
  constexpr std::uint16_t kSst = 0x00FC;
  constexpr std::size_t kMaxRecordData = 8224;
  const std::u16string shorts[] = {u"품목명", u"품목분류", u"입고부서",
                                   u"책상",   u"가구",     u"총무팀"};
  std::string head = xls::u32(std::size(shorts) + references) + xls::u32(std::size(shorts) + 1);
  for (const auto& s : shorts) head += xls::unicode_string(s);
  // The long string's characters run on through CONTINUE records, each opening with its
  // option byte (1: two bytes a character).
  const std::string chars = xls::utf16_chars(std::u16string(65535, u'긴'));
  std::vector<std::string> pieces = {head + xls::u16(65535) + xls::u8(1)};
  for (std::size_t at = 0; at < chars.size();) {
    std::string& piece = pieces.back();
    const std::size_t room = (kMaxRecordData - piece.size()) & ~std::size_t{1};
    piece += chars.substr(at, room);
    at += room;
    if (at < chars.size()) pieces.push_back(xls::u8(1));
  }
  std::string sheet = xls::label_sst(0, 0, 0) + xls::label_sst(0, 1, 1) + xls::label_sst(0, 2, 2) +
                      xls::label_sst(1, 0, 3) + xls::label_sst(1, 1, 4) + xls::label_sst(1, 2, 5);
  for (int r = 0; r < references; ++r) {
    sheet += xls::label_sst(static_cast<std::uint16_t>(r + 2), 4, std::size(shorts));
  }
  const std::string stream =
      xls::workbook_stream(xls::kBiff8, xls::continued(kSst, pieces), {sheet});
  return xls::compound_file({{"Workbook", stream}}).bytes;
}

// Tiny workbooks of much markup: a 0.3 MB workbook whose shared-string table holds 11 million
// empty items took 2 GB while each part was read whole as a tree (0.9 MB took 3.5 GB and
// failed), and 80 KB of empty elements in the workbook or the sheet part did the same; so did
// empty elements in a drawing or in the rich values of pictures in cells (0.7 GB), and empty
// relationships of the workbook, each one kept (1.8 GB). A shared string named from many cells
// was copied into each: 2,000 cells of a 1 MB string took 1.9 GB, 5,000 cells of one .xls
// string 1 GB; one picture of 64 MB on 16 rows, read for each, 1.1 GB. Read as streams, with
// each shared string and each picture held once, the import holds what it keeps: a few bytes
// per shared string and per cell, nothing per element.
TEST_F(WorkbookImport, TinyWorkbooksOfMuchMarkupImportInLittleMemory) {
  constexpr int kEmptyStrings = 11'000'000;
  constexpr int kEmptyElements = 10'000'000;
  constexpr int kReferences = 2'000;
  auto repeated = [](std::string_view piece, int n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string empty_elements = repeated("<a/>", kEmptyElements);
  const std::string sst_open =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>가구</t></si>)";
  // The item row takes the first and the last shared string, so the whole table was read.
  const std::string rows =
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>품목명</t></is></c><c r="B1" t="inlineStr"><is><t>품목분류</t></is></c>)"
      R"(<c r="C1" t="inlineStr"><is><t>입고부서</t></is></c><c r="D1" t="inlineStr"><is><t>출고처</t></is></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>책상</t></is></c><c r="B2" t="s"><v>0</v></c>)"
      R"(<c r="C2" t="inlineStr"><is><t>총무팀</t></is></c><c r="D2" t="s"><v>1</v></c><c r="K2" t="e" vm="1"><v>#VALUE!</v></c></row>)";
  const std::string strings = sst_open + "<si><t/></si></sst>";
  std::string book_padded(kWorkbook);
  book_padded.insert(book_padded.rfind("</workbook>"), empty_elements);
  std::string sheet_padded = sheet_xml(rows);
  sheet_padded.insert(sheet_padded.rfind("</worksheet>"), empty_elements);
  std::string rels_padded(kWorkbookRels);
  rels_padded.insert(rels_padded.rfind("</Relationships>"),
                     repeated("<Relationship/>", kEmptyElements));
  std::string many_strings = sst_open + repeated("<si><t></t></si>", kEmptyStrings) + "</sst>";
  const std::string last_string = std::to_string(kEmptyStrings);
  std::string rows_to_last = rows;
  rows_to_last.replace(rows_to_last.rfind("<v>1</v>"), 8, "<v>" + last_string + "</v>");
  // Rows that name one shared string of 1 MB from a column without a header: skipped, yet held.
  std::string rows_sharing = rows;
  for (int r = 3; r < 3 + kReferences; ++r) {
    rows_sharing += fmt::format(R"(<row r="{0}"><c r="E{0}" t="s"><v>2</v></c></row>)", r);
  }
  const std::string long_string = sst_open + "<si><t/></si><si><t>" +
                                  repeated("1 MB 문자열 ", (1 << 20) / 15) + "</t></si></sst>";

  // The picture of row 2, anchored in the photo column (K) after the empty elements, or placed
  // in cell K2 through the rich values, whose part holds the empty elements.
  const std::vector<std::byte> png = testing::encode_picture(".png");
  const std::string picture(reinterpret_cast<const char*>(png.data()), png.size());
  const std::string picture_rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"/></Relationships>)";
  const std::vector<testing::ZipEntry> anchored = {
      {"xl/drawings/drawing1.xml",
       kDrawingOpen + empty_elements + anchor("twoCellAnchor", 10, 1, "rId1") + "</xdr:wsDr>"},
      {"xl/drawings/_rels/drawing1.xml.rels", picture_rels},
      {"xl/media/image1.png", picture}};
  // One picture of 64 MB (not a picture at all, so no photo), shown on 16 rows.
  std::string on_many_rows = kDrawingOpen;
  for (int r = 1; r <= 16; ++r) on_many_rows += anchor("twoCellAnchor", 10, r, "rId1");
  const std::vector<testing::ZipEntry> one_large_picture = {
      {"xl/drawings/drawing1.xml", on_many_rows + "</xdr:wsDr>"},
      {"xl/drawings/_rels/drawing1.xml.rels", picture_rels},
      {"xl/media/image1.png", std::string(64 << 20, '\0')}};
  const std::vector<testing::ZipEntry> in_cell = {
      {"xl/metadata.xml",
       R"(<metadata xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:xlrd="http://schemas.microsoft.com/office/spreadsheetml/2017/richdata">)"
       R"(<metadataTypes count="1"><metadataType name="XLRICHVALUE"/></metadataTypes>)"
       R"(<futureMetadata name="XLRICHVALUE" count="1"><bk><extLst><ext><xlrd:rvb i="0"/></ext></extLst></bk></futureMetadata>)"
       R"(<valueMetadata count="1"><bk><rc t="1" v="0"/></bk></valueMetadata></metadata>)"},
      {"xl/richData/rdrichvalue.xml",
       R"(<rvData xmlns="http://schemas.microsoft.com/office/spreadsheetml/2017/richdata">)" +
           empty_elements + R"(<rv s="0"><v>0</v><v>5</v></rv></rvData>)"},
      {"xl/richData/richValueRel.xml",
       R"(<richValueRels xmlns="http://schemas.microsoft.com/office/spreadsheetml/2022/richvaluerel" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><rel r:id="rId1"/></richValueRels>)"},
      {"xl/richData/_rels/richValueRel.xml.rels", picture_rels},
      {"xl/media/image1.png", picture}};

  const std::string one_item = R"({"imported_count":1,"skipped_count":0,"errors":[]})";
  const std::string one_item_and_references =
      fmt::format(R"({{"imported_count":1,"skipped_count":{},"errors":[]}})", kReferences);
  struct Case {
    const char* what = "";
    std::string book = {}, sheet = {}, strings = {};
    std::string book_rels = kWorkbookRels;
    std::vector<testing::ZipEntry> extra = {};
    std::string reply = {};
    bool pictured = false;
    std::string xls = {};  // the bytes of an .xls workbook, read in place of the package
  } cases[] = {
      {.what = "11 million empty shared strings",
       .book = kWorkbook,
       .sheet = sheet_xml(rows_to_last),
       .strings = std::move(many_strings),
       .reply = one_item},
      {.what = "10 million empty elements in the workbook part",
       .book = std::move(book_padded),
       .sheet = sheet_xml(rows),
       .strings = strings,
       .reply = one_item},
      {.what = "10 million empty elements in the sheet part",
       .book = kWorkbook,
       .sheet = std::move(sheet_padded),
       .strings = strings,
       .reply = one_item},
      {.what = "10 million empty relationships of the workbook",
       .book = kWorkbook,
       .sheet = sheet_xml(rows),
       .strings = strings,
       .book_rels = std::move(rels_padded),
       .reply = one_item},
      {.what = "a shared string of 1 MB in 2,000 cells",
       .book = kWorkbook,
       .sheet = sheet_xml(rows_sharing),
       .strings = long_string,
       .reply = one_item_and_references},
      {.what = "10 million empty elements in a drawing part",
       .book = kWorkbook,
       .sheet = sheet_xml(rows),
       .strings = strings,
       .extra = anchored,
       .reply = one_item,
       .pictured = true},
      {.what = "a picture of 64 MB on 16 rows",
       .book = kWorkbook,
       .sheet = sheet_xml(rows),
       .strings = strings,
       .extra = one_large_picture,
       .reply = one_item},
      {.what = "10 million empty elements in the rich values of pictures in cells",
       .book = kWorkbook,
       .sheet = sheet_xml(rows),
       .strings = strings,
       .extra = in_cell,
       .reply = one_item,
       .pictured = true},
      {.what = "an .xls string of 192 KB in 5,000 cells",
       .reply = R"({"imported_count":1,"skipped_count":5000,"errors":[]})",
       .xls = xls_sharing_one_long_string(5'000)},
  };
  int n = 0;
  for (auto& c : cases) {
    const fs::path book =
        tmp.path() / fmt::format("markup-{}.{}", n++, c.xls.empty() ? "xlsx" : "xls");
    if (c.xls.empty()) {
      std::vector<testing::ZipEntry> parts = {{"xl/workbook.xml", c.book},
                                              {"xl/_rels/workbook.xml.rels", c.book_rels},
                                              {"xl/worksheets/sheet1.xml", c.sheet},
                                              {"xl/sharedStrings.xml", c.strings}};
      parts.insert(parts.end(), c.extra.begin(), c.extra.end());
      testing::write_zip(book, parts);
    } else {
      std::ofstream(book, std::ios::binary) << c.xls;
    }
    EXPECT_LT(fs::file_size(book), 512u << 10) << c.what;
    // The peak comes from time(1): a child spawned from this process directly would report
    // this process's resident size as its own, since exec keeps the high-water mark of the
    // memory it replaces.
    const fs::path peak = tmp.path() / "peak-kib";
    ProcessResult r =
        testing::run_process({"/usr/bin/time", "-f", "%M", "-o", peak.string(), TOLVO_INVOKE_PATH,
                              "import_inventory_excel", json{{"path", book.string()}}.dump()},
                             testing::invoke_env(data().string()));
    EXPECT_EQ(r.exit_status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.reply + "\n") << c.what;
    long peak_kib = 0;
    std::ifstream(peak) >> peak_kib;
    EXPECT_GT(peak_kib, 0) << c.what;
    EXPECT_LT(peak_kib, 300 << 10) << c.what;
  }
  json list = ok("get_inventory_list", {{"filter", json::object()}});
  ASSERT_EQ(list.size(), std::size(cases));
  std::size_t pictured = 0;
  for (const auto& item : list) {
    EXPECT_EQ(item["item_type"], "가구");
    pictured += item["photo_path"] != "";
  }
  EXPECT_EQ(pictured, std::count_if(std::begin(cases), std::end(cases),
                                    [](const Case& c) { return c.pictured; }));
}

// Texts that a writer had to escape ("_x000D_" for a carriage return, "_x005F_" before a
// literal escape) come back exactly as they were written, from shared and from inline strings.
TEST_F(WorkbookImport, EscapedTextsOfAWriterComeBackExactly) {
  constexpr char kXlsxwriter[] = R"(
import sys, xlsxwriter
names = ["줄0\r끝", "_x0041_", "_x005F_", "제어\x01\x1f문자", "\ufffe\uffff", "탭\t가운데"]
for path, options in ((sys.argv[1], {}), (sys.argv[2], {"constant_memory": True})):
    wb = xlsxwriter.Workbook(path, options)
    ws = wb.add_worksheet()
    ws.write_row(0, 0, ["품목명", "품목분류", "입고부서"])
    for i, name in enumerate(names):
        ws.write_row(i + 1, 0, [name, "분류" + name, "부서"])
    wb.close()
)";
  const fs::path shared = tmp.path() / "shared.xlsx";
  const fs::path in_cells = tmp.path() / "inline.xlsx";
  testing::run_python(kXlsxwriter, {shared.string(), in_cells.string()});
  for (const fs::path& book : {shared, in_cells}) {
    EXPECT_EQ(import(book).dump(), R"({"errors":[],"imported_count":6,"skipped_count":0})")
        << book.filename();
  }
  json list = ok("get_inventory_list", {{"filter", json::object()}});
  std::map<std::string, int> count;
  for (const auto& item : list) {
    const std::string name = item["item_name"];
    EXPECT_EQ(item["item_type"], "분류" + name);
    ++count[name];
  }
  const std::map<std::string, int> expected = {{"줄0\r끝", 2},      {"_x0041_", 2},
                                               {"_x005F_", 2},      {"제어\x01\x1f문자", 2},
                                               {"\uFFFE\uFFFF", 2}, {"탭\t가운데", 2}};
  EXPECT_EQ(count, expected);
}

// A title above the header: the first row of the used range is read as the header, maps none
// of the required columns, and every row used to be skipped without a word.
TEST_F(WorkbookImport, AHeaderRowWithoutTheRequiredHeadersSaysWhichRowWasRead) {
  auto text_cell = [](const std::string& ref, const std::string& text) {
    return R"(<c r=")" + ref + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
  };
  // A title on sheet row `top`, a blank row, the header, then five items.
  auto titled = [&](int top) {
    auto row = [](int r, const std::string& cells) {
      return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
    };
    const std::string h = std::to_string(top + 2);
    std::string rows = row(top, text_cell("A" + std::to_string(top), "2024년 재고 목록")) +
                       row(top + 2, text_cell("A" + h, "품목명") + text_cell("B" + h, "품목분류") +
                                        text_cell("C" + h, "입고부서"));
    for (int r = top + 3; r <= top + 7; ++r) {
      const std::string n = std::to_string(r);
      rows += row(r, text_cell("A" + n, "품목" + n) + text_cell("B" + n, "가구") +
                         text_cell("C" + n, "총무팀"));
    }
    return sheet_xml(rows);
  };
  auto says = [](int row) {
    return fmt::format(
        "'입력' 시트의 {}행을 머리글로 읽었지만 필수 머리글 품목명/품목분류/입고부서가 하나도 "
        "없습니다. 값이 있는 첫 행이 머리글이어야 합니다.",
        row);
  };
  EXPECT_EQ(import(package("titled.xlsx", {{"xl/worksheets/sheet1.xml", titled(1)}})),
            json({{"imported_count", 0}, {"skipped_count", 7}, {"errors", {says(1)}}}));
  // The row named is the sheet's own, also when the used range starts lower.
  EXPECT_EQ(import(package("lower.xlsx", {{"xl/worksheets/sheet1.xml", titled(4)}})),
            json({{"imported_count", 0}, {"skipped_count", 7}, {"errors", {says(4)}}}));
  // One required header is enough for rows to be read and reported one by one.
  const std::string one = "<row r=\"1\">" + text_cell("A1", "품목명") + "</row><row r=\"2\">" +
                          text_cell("A2", "책상") + "</row>";
  EXPECT_EQ(
      import(package("one.xlsx", {{"xl/worksheets/sheet1.xml", sheet_xml(one)}})).dump(),
      R"({"errors":["2행: 품목명/품목분류/입고부서는 필수입니다."],"imported_count":0,"skipped_count":1})");
  EXPECT_EQ(items().size(), 0u);
}

// Generators write '' as an empty shared string or an inline string without text. A row of them
// above the header shows empty in every spreadsheet program, yet it was read as the header and the
// whole sheet refused; one below the items was a row to skip.
TEST_F(WorkbookImport, EmptyTextsAboveTheHeaderAndBelowTheItemsAreNoRows) {
  const std::string shared =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t/></si>)"
      R"(<si><t>품목명</t></si><si><t>품목분류</t></si><si><t>입고부서</t></si></sst>)";
  auto empties = [](int row) {
    const std::string r = std::to_string(row);
    return "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>0</v></c><c r=\"B" + r +
           "\" t=\"inlineStr\"/><c r=\"C" + r + "\" t=\"inlineStr\"><is><t></t></is></c></row>";
  };
  std::string rows = empties(1) + empties(2) +
                     R"(<row r="3"><c r="A3" t="s"><v>1</v></c><c r="B3" t="s"><v>2</v></c>)"
                     R"(<c r="C3" t="s"><v>3</v></c></row>)";
  for (int r = 4; r <= 6; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>책상" + n +
            "</t></is></c><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>가구</t></is></c><c r=\"C" +
            n + "\" t=\"inlineStr\"><is><t>총무팀</t></is></c><c r=\"D" + n +
            "\" t=\"s\"><v>0</v></c></row>";
  }
  rows += empties(7) + empties(9);
  const fs::path p = package("empties.xlsx", {{"xl/worksheets/sheet1.xml", sheet_xml(rows)},
                                              {"xl/sharedStrings.xml", shared}});
  EXPECT_EQ(import(p).dump(), R"({"errors":[],"imported_count":3,"skipped_count":0})");
  // openpyxl writes each '' as an inline string without text.
  const fs::path written = tmp.path() / "openpyxl.xlsx";
  testing::run_python(
      "import sys, openpyxl\n"
      "book = openpyxl.Workbook()\n"
      "for row in [['', '', ''], ['품목명', '품목분류', '입고부서'], ['의자', '가구', '총무팀'], "
      "['', '', '']]:\n"
      "    book.active.append(row)\n"
      "book.save(sys.argv[1])\n",
      {written.string()});
  EXPECT_EQ(import(written).dump(), R"({"errors":[],"imported_count":1,"skipped_count":0})");
  EXPECT_EQ(items().size(), 4u);
}

// Generators often put a hidden helper sheet first, or a chart sheet; the import read it and
// answered "0건", refused the sheet's header or found the sheet empty. It reads the first sheet
// the user sees, and its header message names the sheet it read.
TEST_F(WorkbookImport, TheSheetReadIsTheFirstVisibleWorksheet) {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  auto inline_row = [](int r, std::vector<std::string> texts) {
    std::string out = "<row r=\"" + std::to_string(r) + "\">";
    for (std::size_t c = 0; c < texts.size(); ++c) {
      out += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) +
             "\" t=\"inlineStr\"><is><t>" + texts[c] + "</t></is></c>";
    }
    return out + "</row>";
  };
  const std::string stock = sheet_xml(inline_row(1, {"품목명", "품목분류", "입고부서"}) +
                                      inline_row(2, {"책상", "가구", "총무팀"}) +
                                      inline_row(3, {"의자", "가구", "총무팀"}));
  // A one-row helper, one of several rows, a chart sheet's part.
  const std::string one_row = sheet_xml(inline_row(1, {"가구", "전자"}));
  const std::string codes =
      sheet_xml(inline_row(1, {"코드", "이름"}) + inline_row(2, {"A1", "가구"}) +
                inline_row(3, {"B2", "전자"}));
  const std::string chart =
      R"(<chartsheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)";
  auto workbook = [&](const std::string& helper_state, const std::string& helper_type) {
    const std::string state = helper_state.empty() ? "" : " state=\"" + helper_state + "\"";
    return json{
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
             rel + R"("><sheets><sheet name="도우미" sheetId="2")" + state +
             R"( r:id="rId3"/><sheet name="재고" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")" +
             rel + R"(/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Type=")" +
             rel + "/" + helper_type + R"(" Target="worksheets/helper.xml"/></Relationships>)"}};
  };
  const struct {
    const char* what;
    std::string state, type, helper;
  } cases[] = {
      {"a hidden one-row helper", "hidden", "worksheet", one_row},
      {"a very hidden helper of several rows", "veryHidden", "worksheet", codes},
      {"a chart sheet", "", "chartsheet", chart},
  };
  int n = 0;
  for (const auto& c : cases) {
    json parts = workbook(c.state, c.type);
    parts["xl/worksheets/sheet1.xml"] = stock;
    parts["xl/worksheets/helper.xml"] = c.helper;
    EXPECT_EQ(import(package(fmt::format("helper{}.xlsx", n++), parts)).dump(),
              R"({"errors":[],"imported_count":2,"skipped_count":0})")
        << c.what;
  }
  EXPECT_EQ(items().size(), 2u);

  // The same in an .xls workbook: a hidden helper first.
  namespace xls = testing::xls;
  auto labels = [](std::uint16_t row, std::vector<std::u16string> texts) {
    std::string out;
    for (std::uint16_t col = 0; col < texts.size(); ++col) {
      out += xls::label(row, col, xls::unicode_string(texts[col]));
    }
    return out;
  };
  const fs::path book = tmp.path() / "helper.xls";
  std::ofstream(book, std::ios::binary)
      << xls::compound_file(
             {{"Workbook",
               xls::workbook_stream(xls::kBiff8, "",
                                    {labels(0, {u"코드", u"이름"}) + labels(1, {u"A1", u"가구"}),
                                     labels(0, {u"품목명", u"품목분류", u"입고부서"}) +
                                         labels(1, {u"탁자", u"가구", u"총무팀"})},
                                    {}, {}, {xls::kHidden, xls::kVisible})}})
             .bytes;
  EXPECT_EQ(import(book).dump(), R"({"errors":[],"imported_count":1,"skipped_count":0})");

  // When the sheet the user sees has no header, the message says which sheet was read.
  json titled = workbook("hidden", "worksheet");
  titled["xl/worksheets/sheet1.xml"] =
      sheet_xml(inline_row(1, {"2024년 재고"}) + inline_row(2, {"책상", "가구"}));
  titled["xl/worksheets/helper.xml"] = stock;
  EXPECT_EQ(import(package("titled.xlsx", titled)),
            json({{"imported_count", 0},
                  {"skipped_count", 1},
                  {"errors",
                   {"'재고' 시트의 1행을 머리글로 읽었지만 필수 머리글 품목명/품목분류/입고부서가 "
                    "하나도 없습니다. 값이 있는 첫 행이 머리글이어야 합니다."}}}));
  EXPECT_EQ(items().size(), 3u);
}

// An item row whose cells all lie in records of an older id used to vanish with them; as the last
// row it was neither imported nor counted. Every row under the header is now either.
TEST_F(WorkbookImport, RowsInOlderXlsRecordsAreImported) {
  namespace xls = testing::xls;
  auto label = [](std::uint16_t row, std::uint16_t col, std::u16string_view text) {
    return xls::label(row, col, xls::unicode_string(text));
  };
  auto with_id = [](std::string record, std::uint16_t id) {
    return record.replace(0, 2, xls::u16(id));
  };
  // A text result of FORMULA 0x0406 in each required cell of a row.
  auto formulas = [&](std::uint16_t row, std::uint16_t string_id, std::u16string_view name) {
    std::string out;
    for (std::uint16_t col = 0; col < 3; ++col) {
      out += with_id(xls::formula_special(row, col, 0, 0), 0x0406) +
             with_id(xls::string_record(xls::unicode_string(col == 0 ? name : u"가구")), string_id);
    }
    return out;
  };
  // BIFF2 records in the required cells: INTEGER, NUMBER and BOOLERR.
  auto biff2_cells = [](std::uint16_t row) {
    auto head = [row](std::uint16_t col) {
      return xls::u16(row) + xls::u16(col) + std::string(3, '\0');
    };
    return xls::record(0x0002, head(0) + xls::u16(101)) +
           xls::record(0x0003, head(1) + xls::f64(2.5)) +
           xls::record(0x0005, head(2) + xls::u8(1) + xls::u8(0));
  };
  const std::string sheet = label(0, 0, u"품목명") + label(0, 1, u"품목분류") +
                            label(0, 2, u"입고부서") + label(1, 0, u"책상") + label(1, 1, u"가구") +
                            label(1, 2, u"총무팀") + biff2_cells(2) + formulas(3, 0x0207, u"의자") +
                            formulas(4, 0x0007, u"탁자");
  const fs::path p = tmp.path() / "older.xls";
  std::ofstream(p, std::ios::binary)
      << xls::compound_file({{"Workbook", xls::workbook_stream(xls::kBiff8, "", {sheet})}}).bytes;
  EXPECT_EQ(import(p).dump(), R"({"errors":[],"imported_count":4,"skipped_count":0})");
  EXPECT_EQ(items().size(), 4u);
}

// Embedded pictures that claim billions of pixels: the 35-byte GIF aborted the whole import
// (GLib could not allocate its 17 GB frame) right after its row's item was registered. Each
// bomb now only costs its own item the photo, and every row is imported.
TEST_F(WorkbookImport, PictureBombsCostOnlyTheirOwnPhoto) {
  std::string rows =
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>품목명</t></is></c><c r="B1" t="inlineStr"><is><t>품목분류</t></is></c>)"
      R"(<c r="C1" t="inlineStr"><is><t>입고부서</t></is></c><c r="D1" t="inlineStr"><is><t>사진</t></is></c></row>)";
  std::string anchors;
  std::string rels;
  json parts = json::object();
  const auto bombs = testing::picture_bombs();
  for (std::size_t i = 0; i <= bombs.size(); ++i) {
    const std::string n = std::to_string(i + 2);
    rows += R"(<row r=")" + n + R"("><c r="A)" + n + R"(" t="inlineStr"><is><t>item)" + n +
            R"(</t></is></c><c r="B)" + n + R"(" t="inlineStr"><is><t>t</t></is></c><c r="C)" + n +
            R"(" t="inlineStr"><is><t>d</t></is></c></row>)";
    // The last row's picture is a good one.
    const std::string media =
        i < bombs.size() ? "image" + n + "." + bombs[i].ext : "image" + n + ".png";
    const fs::path file = tmp.path() / media;
    if (i < bombs.size()) {
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bombs[i].bytes.data()),
                 static_cast<std::streamsize>(bombs[i].bytes.size()));
    } else {
      testing::write_picture(file, {.width = 30, .height = 20});
    }
    anchors += anchor("twoCellAnchor", 3, static_cast<int>(i + 1), "rId" + n);
    rels +=
        R"(<Relationship Id="rId)" + n + R"(" Type="image" Target="../media/)" + media + R"("/>)";
    parts["xl/media/" + media] = "@file:" + file.string();
  }
  parts["xl/worksheets/sheet1.xml"] = sheet_xml(rows);
  parts["xl/drawings/drawing1.xml"] = kDrawingOpen + anchors + "</xdr:wsDr>";
  parts["xl/drawings/_rels/drawing1.xml.rels"] = "<Relationships>" + rels + "</Relationships>";
  json result = import(package("bombs.xlsx", parts));
  EXPECT_EQ(result["imported_count"], bombs.size() + 1);
  EXPECT_EQ(result["errors"], json::array());
  json all = items();
  ASSERT_EQ(all.size(), bombs.size() + 1);
  for (std::size_t i = 0; i < bombs.size(); ++i) {
    EXPECT_EQ(all["item" + std::to_string(i + 2)]["photo_path"], "") << bombs[i].name;
  }
  const std::string good = all["item" + std::to_string(bombs.size() + 2)]["photo_path"];
  ASSERT_NE(good, "");
  EXPECT_EQ(testing::read_picture(data() / good).width, 30);
}

// Photo cells naming something that is no picture file: a FIFO (which could make the import wait
// for ever), a folder, and paths with a NUL inside (which the system reads only up to the NUL, so
// "p.png\0zzz" stored p.png, and "uploads/a.png\0zzz" was kept as the photo path with its NUL).
// Each item is imported without its photo; the good path in the last row still gets one.
TEST_F(WorkbookImport, PhotoCellsNamingNoPictureFileCostOnlyThePhoto) {
  deadline = std::chrono::seconds(20);
  const fs::path png = tmp.path() / "p.png";
  testing::write_picture(png);
  fs::create_directories(data() / "uploads");
  fs::copy_file(png, data() / "uploads" / "a.png");
  ASSERT_EQ(::mkfifo((tmp.path() / "pipe.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((data() / "uploads" / "pipe.jpg").c_str(), 0600), 0);
  fs::create_directories(tmp.path() / "folder.png");
  const std::string nul("\0zzz", 4);
  const std::pair<std::string, std::string> rows[] = {
      {"fifo", (tmp.path() / "pipe.jpg").string()},
      {"stored fifo", "uploads/pipe.jpg"},
      {"folder", (tmp.path() / "folder.png").string()},
      {"nul file", png.string() + nul},
      {"nul stored", "uploads/a.png" + nul},
      {"good", png.string()},
  };
  // An .xls sheet, whose strings may hold a NUL.
  auto text = [](std::uint16_t row, std::uint16_t col, const std::string& ascii) {
    return testing::xls::label(
        row, col, testing::xls::unicode_string(std::u16string(ascii.begin(), ascii.end())));
  };
  std::string sheet = text(0, 0, "item_name") + text(0, 1, "item_type") +
                      text(0, 2, "department_name") + text(0, 3, "photo");
  std::uint16_t r = 1;
  for (const auto& [name, photo] : rows) {
    sheet += text(r, 0, name) + text(r, 1, "t") + text(r, 2, "d") + text(r, 3, photo);
    ++r;
  }
  const fs::path book = tmp.path() / "photos.xls";
  std::ofstream(book, std::ios::binary)
      << testing::xls::compound_file(
             {{"Workbook", testing::xls::workbook_stream(testing::xls::kBiff8, "", {sheet})}})
             .bytes;
  json result = import(book);
  EXPECT_EQ(result["imported_count"], std::size(rows));
  EXPECT_EQ(result["errors"], json::array());
  json all = items();
  for (const auto& [name, photo] : rows) {
    if (name == "good") continue;
    EXPECT_EQ(all[name]["photo_path"], "") << name;
  }
  const std::string good = all["good"]["photo_path"];
  EXPECT_EQ(good.rfind("uploads/", 0), 0u) << good;
  // The good photo and the two planted files, nothing else.
  EXPECT_EQ(testing::file_names(data() / "uploads").size(), 3u);
}

// Pictures embedded in a workbook are stored as photos are, turned upright by their orientation.
TEST_F(WorkbookImport, EmbeddedPictureIsStoredUpright) {
  const fs::path photo = tmp.path() / "portrait.jpg";
  testing::write_oriented_jpeg(photo, 6, 60, 80);
  json parts = json::object();
  parts["xl/worksheets/sheet1.xml"] = sheet_xml(
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>품목명</t></is></c><c r="B1" t="inlineStr"><is><t>품목분류</t></is></c>)"
      R"(<c r="C1" t="inlineStr"><is><t>입고부서</t></is></c><c r="D1" t="inlineStr"><is><t>사진</t></is></c></row>)"
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>portrait</t></is></c><c r="B2" t="inlineStr"><is><t>t</t></is></c>)"
      R"(<c r="C2" t="inlineStr"><is><t>d</t></is></c></row>)");
  parts["xl/drawings/drawing1.xml"] =
      std::string(kDrawingOpen) + anchor("twoCellAnchor", 3, 1, "rId1") + "</xdr:wsDr>";
  parts["xl/drawings/_rels/drawing1.xml.rels"] =
      R"(<Relationships><Relationship Id="rId1" Type="image" Target="../media/image1.jpg"/></Relationships>)";
  parts["xl/media/image1.jpg"] = "@file:" + photo.string();
  EXPECT_EQ(import(package("portrait.xlsx", parts))["imported_count"], 1);
  const std::string stored = items()["portrait"]["photo_path"];
  ASSERT_NE(stored, "");
  const auto info = testing::read_picture(data() / stored);
  EXPECT_EQ(info.width, 60);
  EXPECT_EQ(info.height, 80);
  EXPECT_EQ(testing::corner_marks(data() / stored), "rgb.");
}

TEST(ImportFields, HeadersNumbersAndFlags) {
  EXPECT_EQ(commands::excel_cmd::normalize_header("품목명 *"), "품목명");
  EXPECT_EQ(commands::excel_cmd::normalize_header("Item Name"), "itemname");
  EXPECT_EQ(commands::excel_cmd::normalize_header("ITEM_NAME"), "itemname");
  EXPECT_EQ(commands::excel_cmd::normalize_header("공개 URL(선택)"), "공개url선택");
  // Alphabetic characters that are no letters stay, each fully lower-cased; numbers of every
  // kind stay; symbols, punctuation and ill-formed bytes go.
  struct Case {
    const char* header;
    const char* key;
  } headers[] = {
      {"\u0345", "\u0345"},              // combining ypogegrammeni: Mn, Alphabetic
      {"\u2167\uC5F4", "\u2177\uC5F4"},  // Roman numeral eight (Nl), lower-cased
      {"\u24B6\u24B7", "\u24D0\u24D1"},  // circled A and B: So, Alphabetic
      {"\u0130D", "i\u0307d"},           // dotted capital I expands to i + combining dot
      {"\u0915\u093E", "\u0915\u093E"},  // Devanagari KA with the vowel sign AA (Mc)
      {"\u00BD\u0663", "\u00BD\u0663"},  // one half (No), Arabic-Indic three (Nd)
      {"\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C3"},  // each sigma mapped on its own
      {"\u2605 \u20AC-\u00B7", ""},                  // star, euro, middle dot: no key
      {"a\xFF"
       "b\xE2\x82",
       "ab"},  // bad bytes dropped, not the whole header
  };
  for (const auto& h : headers) {
    EXPECT_EQ(commands::excel_cmd::normalize_header(h.header), h.key) << h.header;
  }
  using workbook::Cell;
  commands::excel_cmd::HeaderMap map = {{"n", 0}};
  const commands::excel_cmd::AliasList alias = {"n"};
  struct IntCase {
    Cell cell;
    std::int64_t expected;
  } ints[] = {{std::string("+7"), 7},   {7.0, 7},
              {std::string("abc"), -1}, {2.5, -1},
              {std::string("-3"), -3},  {std::string("+"), -1},
              {std::string("1e3"), -1}, {std::monostate{}, -1},
              {std::string("++1"), -1}};
  for (const auto& c : ints) {
    EXPECT_EQ(commands::excel_cmd::int_value({c.cell}, map, alias, -1), c.expected)
        << workbook::cell_string(c.cell);
  }
  for (const char* yes : {"Y", "yes", "NEW", "1", "신품", " y "}) {
    EXPECT_TRUE(commands::excel_cmd::bool_value({Cell(std::string(yes))}, map, alias)) << yes;
  }
  EXPECT_TRUE(commands::excel_cmd::bool_value({Cell(true)}, map, alias));
  for (const char* no : {"N", "no", "0", "중고", ""}) {
    EXPECT_FALSE(commands::excel_cmd::bool_value({Cell(std::string(no))}, map, alias)) << no;
  }
  EXPECT_EQ(workbook::cell_string(0.1), "0.1");
  EXPECT_EQ(workbook::cell_string(45306.5), "45306.5");
  EXPECT_EQ(workbook::cell_string(1e20), "100000000000000000000");
  EXPECT_EQ(workbook::cell_string(Cell(workbook::ErrorCode{"#N/A"})), "#N/A");
}

}  // namespace
}  // namespace tolvo
