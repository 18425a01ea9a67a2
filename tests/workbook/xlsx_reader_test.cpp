// The xlsx reader on hand-written packages: the layouts other writers use, the cells that used
// to fail a whole import, bad text, escaped text, damaged and password-protected files, what the
// parser refuses, deep nesting and sparse rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/compound_file_writer.h"
#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "workbook/sheet.h"
#include "workbook/xlsx_package.h"
#include "workbook/xlsx_reader.h"
#include "workbook/xml_stream.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;

constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kPkgRel[] = "http://schemas.openxmlformats.org/package/2006/relationships";

std::string package_rels(const std::string& workbook_target) {
  return fmt::format(
      R"(<?xml version="1.0"?><Relationships xmlns="{}"><Relationship Id="rId1" Type="{}/officeDocument" Target="{}"/></Relationships>)",
      kPkgRel, kRel, workbook_target);
}

std::string workbook(const std::string& prefix = "r") {
  return fmt::format(
      R"(<?xml version="1.0"?><workbook xmlns="{}" xmlns:{}="{}"><sheets><sheet name="첫" sheetId="1" {}:id="rId7"/><sheet name="둘" sheetId="2" {}:id="rId8"/></sheets></workbook>)",
      kMain, prefix, kRel, prefix, prefix);
}

std::string workbook_rels(const std::string& sheet_target, const std::string& strings_target) {
  return fmt::format(
      R"(<?xml version="1.0"?><Relationships xmlns="{0}"><Relationship Id="rId8" Type="{1}/worksheet" Target="nowhere.xml"/><Relationship Id="rId9" Type="{1}/sharedStrings" Target="{3}"/><Relationship Id="rId7" Type="{1}/worksheet" Target="{2}"/></Relationships>)",
      kPkgRel, kRel, sheet_target, strings_target);
}

std::string sheet(const std::string& rows) {
  return fmt::format(
      R"(<?xml version="1.0"?><worksheet xmlns="{}"><sheetData>{}</sheetData></worksheet>)", kMain,
      rows);
}

const std::string kStrings = fmt::format(
    R"(<?xml version="1.0"?><sst xmlns="{}"><si><t>품목명</t></si><si><t>수량</t></si><si><t>책상</t></si></sst>)",
    kMain);
const std::string kRows =
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
    R"(<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2"><v>3</v></c></row>)";

// The range as text: "corner;row|row", cells joined by ",".
std::string render(const workbook::SheetRange& range) {
  std::string out = fmt::format("{}:{};", range.first_row, range.first_col);
  for (std::size_t r = 0; r < range.rows.size(); ++r) {
    if (r != 0) out += '|';
    const auto& row = range.rows[r];
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c != 0) out += ',';
      out += workbook::cell_string(row[c]);
    }
  }
  return out;
}

class XlsxReader : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::vector<ZipEntry>& entries) {
    fs::path p = tmp.path() / name;
    testing::write_zip(p, entries);
    return p;
  }
  // The sheet as text, or the error text after "!".
  std::string read(const fs::path& p) {
    auto r = workbook::read_xlsx(p);
    if (!r.ok()) return "!" + r.error().display();
    if (!r.value()) return "no sheet";
    // The same package from memory reads the same.
    auto again = workbook::read_xlsx_bytes(testing::read_bytes(p));
    EXPECT_TRUE(again.ok() && again.value() && render(*again.value()) == render(*r.value()));
    return render(*r.value());
  }
  testing::TempDir tmp;
};

TEST_F(XlsxReader, PartsAreFoundThroughRelationshipsWhereverWritersPutThem) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"the usual layout",
       {{"_rels/.rels", package_rels("xl/workbook.xml")},
        {"xl/workbook.xml", workbook()},
        {"xl/_rels/workbook.xml.rels", workbook_rels("worksheets/sheet1.xml", "sharedStrings.xml")},
        {"xl/worksheets/sheet1.xml", sheet(kRows)},
        {"xl/sharedStrings.xml", kStrings}}},
      {"the workbook at the package root, another prefix for the relationship id",
       {{"_rels/.rels", package_rels("/book.xml")},
        {"book.xml", workbook("rel")},
        {"_rels/book.xml.rels", workbook_rels("data/s.xml", "strings.xml")},
        {"data/s.xml", sheet(kRows)},
        {"strings.xml", kStrings}}},
      {"absolute targets and a shared-strings part under another name",
       {{"_rels/.rels", package_rels("/xl/workbook.xml")},
        {"xl/workbook.xml", workbook()},
        {"xl/_rels/workbook.xml.rels", workbook_rels("/xl/worksheets/first.xml", "/xl/text.xml")},
        {"xl/worksheets/first.xml", sheet(kRows)},
        {"xl/text.xml", kStrings}}},
      {"\"..\" and \".\" segments",
       {{"_rels/.rels", package_rels("./xl/book/workbook.xml")},
        {"xl/book/workbook.xml", workbook()},
        {"xl/book/_rels/workbook.xml.rels", workbook_rels("../sheets/./s1.xml", "../s.xml")},
        {"xl/sheets/s1.xml", sheet(kRows)},
        {"xl/s.xml", kStrings}}},
      {"part names in upper case",
       {{"_RELS/.RELS", package_rels("xl/workbook.xml")},
        {"XL/Workbook.XML", workbook()},
        {"XL/_rels/WORKBOOK.xml.rels", workbook_rels("worksheets/sheet1.xml", "sharedStrings.xml")},
        {"XL/WORKSHEETS/SHEET1.XML", sheet(kRows)},
        {"xl/SharedStrings.xml", kStrings}}},
      {"entries written with backslashes",
       {{"_rels\\.rels", package_rels("xl/workbook.xml")},
        {"xl\\workbook.xml", workbook()},
        {"xl\\_rels\\workbook.xml.rels",
         workbook_rels("worksheets\\sheet1.xml", "sharedStrings.xml")},
        {"xl\\worksheets\\sheet1.xml", sheet(kRows)},
        {"xl\\sharedStrings.xml", kStrings}}},
      {"the sheet's id and type first on an external target, repeated and empty relationships, a "
       "second shared-strings part",
       {{"xl/workbook.xml", workbook()},
        {"xl/_rels/workbook.xml.rels",
         fmt::format(
             R"(<Relationships xmlns="{0}"><Relationship Id="rId7" Type="{1}/worksheet" Target="https://x/" TargetMode="External"/>)"
             R"(<Relationship/><Relationship/><Relationship Id="rId9" Type="{1}/sharedStrings" Target="sharedStrings.xml"/>)"
             R"(<Relationship Id="rId10" Type="{1}/sharedStrings" Target="other.xml"/><Relationship Id="rId9" Type="{1}/sharedStrings" Target="other.xml"/>)"
             R"(<Relationship Id="rId7" Type="{1}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)",
             kPkgRel, kRel)},
        {"xl/worksheets/sheet1.xml", sheet(kRows)},
        {"xl/sharedStrings.xml", kStrings},
        {"xl/other.xml", fmt::format(R"(<sst xmlns="{}"><si><t>다른</t></si></sst>)", kMain)}}},
      {"no package relationships at all: the usual workbook name",
       {{"xl/workbook.xml", workbook()},
        {"xl/_rels/workbook.xml.rels", workbook_rels("worksheets/sheet1.xml", "sharedStrings.xml")},
        {"xl/worksheets/sheet1.xml", sheet(kRows)},
        {"xl/sharedStrings.xml", kStrings}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(read(write(fmt::format("{}.xlsx", n++), c.entries)), "0:0;품목명,수량|책상,3")
        << c.what;
  }
}

std::vector<ZipEntry> usual(const std::string& rows, const std::string& strings = kStrings) {
  return {
      {"_rels/.rels", package_rels("xl/workbook.xml")},
      {"xl/workbook.xml", workbook()},
      {"xl/_rels/workbook.xml.rels", workbook_rels("worksheets/sheet1.xml", "sharedStrings.xml")},
      {"xl/worksheets/sheet1.xml", sheet(rows)},
      {"xl/sharedStrings.xml", strings}};
}

TEST_F(XlsxReader, EmptyCachedValuesAreEmptyCellsAndBadTextIsMarked) {
  const std::string rows =
      // A formula never calculated, a shared string without its number, other empty values.
      R"(<row r="1"><c r="A1"><f>B1*2</f><v></v></c><c r="B1" t="s"><v/></c><c r="C1" t="str"><f>"a"</f><v/></c>)"
      R"(<c r="D1" t="b"><v> </v></c><c r="E1" t="e"><f>1/0</f></c><c r="F1" t="s"><v>2</v></c></row>)"
      // Bytes that are no UTF-8: a CP949 word, a lone continuation byte, a cut sequence.
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>\xb9\xb0\xc7\xb0</t></is></c>"
      "<c r=\"B2\" t=\"str\"><v>ok\x80</v></c><c r=\"C2\" "
      "t=\"inlineStr\"><is><t>\xea\xb0</t></is></c></row>";
  const std::string strings = fmt::format(
      R"(<sst xmlns="{}"><si><t>x</t></si><si><t/></si><si><t>끝</t></si></sst>)", kMain);
  auto range = workbook::read_xlsx(write("empty.xlsx", usual(rows, strings)));
  ASSERT_TRUE(range.ok()) << range.error().display();
  const auto& r = *range.value();
  // Only F1 holds a value on the first row.
  EXPECT_EQ(r.first_col, 0u);
  EXPECT_EQ(r.rows[0].entries().size(), 1u);
  EXPECT_EQ(workbook::cell_string(r.rows[0][5]), "끝");
  // Each ill-formed part became U+FFFD; what was well-formed stayed.
  EXPECT_EQ(workbook::cell_string(r.rows[1][0]), "\xEF\xBF\xBD\xEF\xBF\xBD\xC7\xB0");
  EXPECT_EQ(workbook::cell_string(r.rows[1][1]), "ok\xEF\xBF\xBD");
  EXPECT_EQ(workbook::cell_string(r.rows[1][2]), "\xEF\xBF\xBD");
}

// The text of a text cell exactly as read (cell_string would trim it).
std::string exact_text(const workbook::Cell& cell) {
  const auto text = workbook::cell_text(cell);
  return text ? std::string(*text) : "(not a text cell)";
}

TEST_F(XlsxReader, EscapedCharactersAreDecodedInEveryKindOfCellText) {
  struct Case {
    const char* written;
    const char* read;
  } cases[] = {
      {"줄0_x000D_끝", "줄0\r끝"},  // how writers keep a carriage return
      {"a_x0009_b_x0001_c",
       "a\tb\x01"
       "c"},
      {"_x0041_", "A"},
      {"_x005F_x0041_", "_x0041_"},        // the escaped underscore keeps a literal escape
      {"_x00e9__x00E9_", "\u00e9\u00e9"},  // hexadecimal digits of either case
      {"__x0041__x0042__", "_AB_"},
      {"_x12_ _xZZZZ_ _x0041 x0041_ _X0041_", "_x12_ _xZZZZ_ _x0041 x0041_ _X0041_"},
      {"_xD83D__xDE00_", "\U0001F600"},  // a surrogate pair is one character
      {"_xD83D_!", "\uFFFD!"},           // a surrogate without its partner is no character
      {"_xDE00__xD83D_", "\uFFFD\uFFFD"},
      {"_xD83D__x0041_", "\uFFFDA"},
      {"_xFFFF__xFFFE_", "\uFFFF\uFFFE"},
  };
  // Column A a shared string, B an inline string, C a formula's text result; one row a case.
  std::string strings = fmt::format(R"(<sst xmlns="{}">)", kMain);
  std::string rows;
  int r = 1;
  for (const auto& c : cases) {
    strings += fmt::format("<si><t>{}</t></si>", c.written);
    rows += fmt::format(
        R"(<row r="{0}"><c r="A{0}" t="s"><v>{1}</v></c><c r="B{0}" t="inlineStr"><is><t>{2}</t></is></c>)"
        R"(<c r="C{0}" t="str"><f>X{0}</f><v>{2}</v></c></row>)",
        r, r - 1, c.written);
    ++r;
  }
  // Each run is a text of its own: an escape split between two runs is no escape.
  strings += "<si><r><t>_x00</t></r><r><t>41_</t></r><r><t>_x0042_</t></r></si></sst>";
  rows += fmt::format(R"(<row r="{0}"><c r="A{0}" t="s"><v>{1}</v></c></row>)", r, r - 1);
  auto range = workbook::read_xlsx(write("escaped.xlsx", usual(rows, strings)));
  ASSERT_TRUE(range.ok()) << range.error().display();
  const auto& got = *range.value();
  ASSERT_EQ(got.rows.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (std::size_t col = 0; col < 3; ++col) {
      EXPECT_EQ(exact_text(got.rows[i][col]), cases[i].read)
          << cases[i].written << " in column " << col;
    }
  }
  EXPECT_EQ(exact_text(got.rows.back()[0]), "_x0041_B");
}

TEST_F(XlsxReader, LongTextsSurviveThePiecesThePartIsReadIn) {
  // Longer than the pieces the parser is fed: three-byte characters and escapes that straddle
  // the pieces' ends, in a shared and in an inline string.
  std::string hangul, escapes, hangul_read, escapes_read;
  for (int i = 0; i < 70000; ++i) {
    hangul += "가";
    escapes += "_x0041_";
  }
  escapes_read = std::string(70000, 'A');
  const std::string strings = fmt::format(
      R"(<sst xmlns="{}"><si><t>{}</t></si><si><t>{}</t></si></sst>)", kMain, hangul, escapes);
  const std::string rows = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                           R"(<c r="C1" t="inlineStr"><is><t>)" +
                           hangul + escapes + "</t></is></c></row>";
  auto range = workbook::read_xlsx(write("long.xlsx", usual(rows, strings)));
  ASSERT_TRUE(range.ok()) << range.error().display();
  const auto& row = range.value()->rows[0];
  EXPECT_TRUE(exact_text(row[0]) == hangul);
  EXPECT_TRUE(exact_text(row[1]) == escapes_read);
  EXPECT_TRUE(exact_text(row[2]) == hangul + escapes_read);
}

// Counts nothing: the parse alone.
struct NoEvents final : workbook::XmlEvents {
  void open(std::string_view, const workbook::XmlAttributes&) override {}
  void close(std::string_view) override {}
  void text(std::string_view) override {}
};

TEST_F(XlsxReader, LongMarkupTokensAreScannedAFewTimesTheirLengthAndReadRight) {
  // A token far longer than the pieces a part is inflated in, still open at the end of each:
  // the parser scanned it again from its start at every piece, so that one 40 MB attribute took
  // twelve seconds. Each case reads A1 = 1 and A2 = 2 around its token.
  const std::string big(2u << 20, 'x');
  const std::string first = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
  const std::string second = R"(<row r="2"><c r="A2"><v>2</v></c></row>)";
  std::u16string utf16_comment = u"\xFEFF<sst xmlns=\"";
  utf16_comment += std::u16string(kMain, kMain + std::strlen(kMain)) + u"\"><!--";
  utf16_comment += std::u16string(big.size() / 2, u'x') + u"--><si><t>a</t></si></sst>";
  std::string utf16_bytes;
  for (char16_t u : utf16_comment) {
    utf16_bytes += static_cast<char>(u & 0xFF);
    utf16_bytes += static_cast<char>(u >> 8);
  }
  struct Case {
    const char* what;
    std::string rows;
    std::string strings = kStrings;
  } cases[] = {
      {"an attribute of a row",
       first + R"(<row r="2" spans=")" + big + R"("><c r="A2"><v>2</v></c></row>)"},
      {"an attribute of a cell",
       first + R"(<row r="2"><c r="A2" s=")" + big + R"("><v>2</v></c></row>)"},
      {"a comment between rows", first + "<!--" + big + "-->" + second},
      {"a processing instruction", first + "<?note " + big + "?>" + second},
      {"the name of an element we skip", first + "<" + big + "/>" + second},
      {"a comment in a shared-strings part in UTF-16", first + second, utf16_bytes},
      {"a cell's text, for comparison",
       first + R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2" t="inlineStr"><is><t>)" + big +
           "</t></is></c></row>"},
  };
  for (const auto& c : cases) {
    const fs::path p = write("long-token.xlsx", usual(c.rows, c.strings));
    const std::string got = read(p);
    EXPECT_TRUE(got.starts_with("0:0;1|2")) << c.what << ": " << got.substr(0, 200);
    auto zip = workbook::ZipPackage::open(p);
    ASSERT_TRUE(zip);
    for (const auto& [name, part] : {std::pair{"xl/worksheets/sheet1.xml", sheet(c.rows)},
                                     std::pair{"xl/sharedStrings.xml", c.strings}}) {
      NoEvents events;
      const workbook::XmlStatus status =
          workbook::stream_xml(*zip, name, workbook::xlsx::kMaxXmlPartBytes, events);
      EXPECT_TRUE(status.ok()) << c.what << ": " << status.parse_error;
      // Fed pieces that double while a token stays open, the parser goes over it at most about
      // four times, and over the rest of the part once.
      EXPECT_LE(status.scanned, 5 * part.size()) << c.what << " (" << name << ")";
    }
  }
}

TEST_F(XlsxReader, TheParserRefusesWhatPackagesMayNotHoldAndKeepsOddText) {
  // A document type declaration, where entity expansion lives ("billion laughs").
  const std::string laughs = fmt::format(
      R"(<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY a "haha"><!ENTITY b "&a;&a;&a;&a;">]>)"
      R"(<sst xmlns="{}"><si><t>&b;</t></si></sst>)",
      kMain);
  // Elements nested deeper than the parser follows.
  std::string deep = R"(<row r="1"><c r="A1" t="inlineStr"><is>)";
  for (std::uint32_t i = 0; i < workbook::kMaxXmlDepth; ++i) deep += "<r>";
  deep += "</is></c></row>";
  const std::string prefix = "!통합 문서를 읽을 수 없습니다 (";
  auto error_of = [&](const fs::path& p) {
    std::string text = read(p);
    return text.rfind(prefix + p.string() + "): ", 0) == 0
               ? text.substr(prefix.size() + p.string().size() + 3)
               : text;
  };
  EXPECT_EQ(error_of(write("dtd.xlsx", usual(kRows, laughs))),
            "xl/sharedStrings.xml: 문서 형식 선언(DOCTYPE)은 허용되지 않습니다 (1행 36열)");
  EXPECT_THAT(error_of(write("deep.xlsx", usual(deep))),
              ::testing::StartsWith(fmt::format(
                  "xl/worksheets/sheet1.xml: 요소가 너무 깊이 중첩되었습니다 (최대 {}단계) (1행 ",
                  workbook::kMaxXmlDepth)));
  EXPECT_EQ(error_of(write("mismatch.xlsx", usual(R"(<row r="1"><c r="A1"><v>1</c></row>)"))),
            "xl/worksheets/sheet1.xml: mismatched tag (1행 137열)");

  // Characters that XML cannot carry, written raw by careless writers, are kept as they are, as
  // are a part in UTF-16 with its byte-order mark and one in UTF-8 with its mark.
  const std::string raw_text = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a)"
                               "\x01\x1f\xEF\xBF\xBF"
                               R"(b</t></is></c><c r="B1" t="s"><v>0</v></c></row>)";
  std::u16string utf16 = u"\xFEFF<sst xmlns=\"" +
                         std::u16string(kMain, kMain + std::strlen(kMain)) +
                         u"\"><si><t>\uD488\uBAA9\uBA85</t></si></sst>";
  std::string utf16_bytes;
  for (char16_t u : utf16) {
    utf16_bytes += static_cast<char>(u & 0xFF);
    utf16_bytes += static_cast<char>(u >> 8);
  }
  EXPECT_EQ(read(write("utf16.xlsx", usual(raw_text, utf16_bytes))),
            "0:0;a\x01\x1f\xEF\xBF\xBF"
            "b,품목명");
  EXPECT_EQ(read(write("bom.xlsx", usual(raw_text, "\xEF\xBB\xBF" + kStrings))),
            "0:0;a\x01\x1f\xEF\xBF\xBF"
            "b,품목명");
}

TEST_F(XlsxReader, DamagedAndProtectedFilesSaySo) {
  const std::string rows = kRows + std::string(R"(<row r="3"><c r="A3" t="inlineStr"><is><t>)") +
                           std::string(4000, 'x') + "</t></is></c></row>";
  auto entries = usual(rows);
  // The sheet stored as it is, so one changed byte leaves its XML whole but its checksum wrong.
  entries[3].deflate = false;
  const fs::path crc = write("crc.xlsx", entries);
  testing::damage_entry(crc, "xl/worksheets/sheet1.xml", 1000, 1, 'y');
  // Deflated data whose first block has the reserved type.
  const fs::path inflate = write("inflate.xlsx", usual(rows));
  testing::damage_entry(inflate, "xl/worksheets/sheet1.xml", 0, 8, 0xFF);
  // Entries written with a password.
  auto locked = usual(rows);
  for (auto& e : locked) e.with_password = true;
  const fs::path zip_password = write("password.xlsx", locked);
  // What Excel writes for a workbook saved with a password: a compound file.
  const fs::path ole = tmp.path() / "encrypted.xlsx";
  testing::write_compound_file(ole, {{"EncryptionInfo", std::string(200, '\x04')},
                                     {"EncryptedPackage", std::string(5000, '\x55')}});
  const fs::path other_ole = tmp.path() / "old.xlsx";
  testing::write_compound_file(other_ole, {{"Workbook", std::string(5000, '\x09')}});
  // A package cut short: its entries are there, its directory is not.
  const fs::path cut = tmp.path() / "cut.xlsx";
  std::string whole = testing::read_bytes(write("whole.xlsx", usual(kRows)));
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
  const fs::path text = tmp.path() / "text.xlsx";
  std::ofstream(text) << "품목명,수량\n";

  const std::string prefix = "통합 문서를 읽을 수 없습니다 (";
  struct Case {
    fs::path file;
    std::string says;
  } cases[] = {
      {crc,
       "파일이 손상되었습니다: xl/worksheets/sheet1.xml 항목의 내용이 검사합(CRC)과 맞지 않습니다"},
      {inflate,
       "파일이 손상되었습니다: xl/worksheets/sheet1.xml 항목의 압축 데이터를 풀 수 없습니다"},
      {zip_password,
       "암호로 보호된 통합 문서입니다. Excel에서 암호를 해제하고 저장한 뒤 불러오세요."},
      {ole, "암호로 보호된 통합 문서입니다. Excel에서 암호를 해제하고 저장한 뒤 불러오세요."},
      {other_ole, "xlsx 형식(ZIP 패키지)이 아닙니다"},
      {cut, "파일이 손상되었습니다 (ZIP 패키지가 잘렸거나 목차가 깨졌습니다)"},
      {text, "xlsx 형식(ZIP 패키지)이 아닙니다"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.file), "!" + prefix + c.file.string() + "): " + c.says) << c.file;
    auto from_memory = workbook::read_xlsx_bytes(testing::read_bytes(c.file));
    ASSERT_FALSE(from_memory.ok());
    EXPECT_EQ(from_memory.error().display(), "통합 문서를 읽을 수 없습니다: " + c.says);
  }
  EXPECT_TRUE(workbook::is_encrypted_office_file(ole));
  EXPECT_FALSE(workbook::is_encrypted_office_file(other_ole));
  EXPECT_FALSE(workbook::is_encrypted_office_file(crc));
}

TEST_F(XlsxReader, DeeplyNestedRunsAndSparseRowsStayCheap) {
  // An inline string whose runs nest 100,000 deep: read without a stack level per run.
  std::string nested = R"(<row r="1"><c r="A1" t="inlineStr"><is>)";
  for (int i = 0; i < 100000; ++i) nested += "<r>";
  nested += "<t>깊은</t>";
  for (int i = 0; i < 100000; ++i) nested += "</r>";
  nested += "<t>글</t></is></c></row>";
  auto deep = workbook::read_xlsx(write("deep.xlsx", usual(nested)));
  ASSERT_TRUE(deep.ok()) << deep.error().display();
  EXPECT_EQ(workbook::cell_string(deep.value()->rows[0][0]), "깊은글");

  // A cell in column A and one in XFD on each of 20,000 rows: each row keeps its two cells.
  std::string rows;
  for (int r = 1; r <= 20000; ++r) {
    rows += fmt::format(
        R"(<row r="{0}"><c r="A{0}"><v>{0}</v></c><c r="XFD{0}"><v>1</v></c></row>)", r);
  }
  auto sparse = workbook::read_xlsx(write("sparse.xlsx", usual(rows)));
  ASSERT_TRUE(sparse.ok()) << sparse.error().display();
  const auto& range = *sparse.value();
  ASSERT_EQ(range.rows.size(), 20000u);
  for (const auto& row : range.rows) {
    ASSERT_EQ(row.entries().size(), 2u);
    ASSERT_EQ(row.size(), 16384u);
  }
  EXPECT_EQ(workbook::cell_string(range.rows[19999][0]), "20000");
  EXPECT_EQ(workbook::cell_string(range.rows[19999][16383]), "1");
  EXPECT_EQ(workbook::cell_string(range.rows[19999][100]), "");
}

// Every cell that names a shared string holds the table's one copy of it, so a small package
// that names one long string from many cells costs the string once.
TEST_F(XlsxReader, CellsOfOneSharedStringShareItsText) {
  const std::string strings = fmt::format(
      R"(<sst xmlns="{}"><si><t xml:space="preserve"> 책상 </t></si><si><t/></si></sst>)", kMain);
  const std::string rows =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
      R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="C2" t="s"><v>0</v></c></row>)";
  auto r = workbook::read_xlsx(write("shared.xlsx", usual(rows, strings)));
  ASSERT_TRUE(r.ok()) << r.error().display();
  const auto& range = *r.value();
  const auto first = workbook::cell_text(range.rows[0][0]);
  ASSERT_EQ(first, " 책상 ");
  EXPECT_EQ(workbook::cell_string(range.rows[0][0]), "책상");
  for (const auto& cell : {range.rows[1][0], range.rows[1][2]}) {
    EXPECT_EQ(workbook::cell_text(cell)->data(), first->data());
  }
  // An empty shared string is no value: it does not widen the range.
  EXPECT_EQ(workbook::cell_text(range.rows[0][1]), std::nullopt);
  EXPECT_EQ(range.rows[0].size(), 1u);
}

// Writers put '' as an empty shared string or as an inline string without text. Such a cell shows
// empty in every spreadsheet program, yet it used to count as a value: a row of them above the
// header became the header, and one below the last item a row to skip.
TEST_F(XlsxReader, EmptyTextsAreNoValue) {
  const std::string strings = fmt::format(
      R"(<sst xmlns="{}"><si><t>품목명</t></si><si><t>수량</t></si><si><t>책상</t></si>)"
      R"(<si><t/></si><si/><si><r><t></t></r><rPh><t>x</t></rPh></si></sst>)",
      kMain);
  const char* empty_texts[] = {
      R"(<c r="{}" t="inlineStr"/>)",
      R"(<c r="{}" t="inlineStr"><is/></c>)",
      R"(<c r="{}" t="inlineStr"><is><t></t></is></c>)",
      R"(<c r="{}" t="inlineStr"><is><r><t/></r><rPh><t>x</t></rPh></is></c>)",
      R"(<c r="{}" t="s"><v>3</v></c>)",
      R"(<c r="{}" t="s"><v>4</v></c>)",
      R"(<c r="{}" t="s"><v>5</v></c>)",
      R"(<c r="{}" t="str"><f>""</f><v></v></c>)",
  };
  for (const char* empty : empty_texts) {
    auto at = [&](const char* ref) { return fmt::format(fmt::runtime(empty), ref); };
    // Empty texts on the row above the header, left of it, right of an item and below it.
    const std::string rows = R"(<row r="1">)" + at("A1") + at("B1") + at("C1") + "</row>" +
                             R"(<row r="2">)" + at("A2") +
                             R"(<c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c></row>)" +
                             R"(<row r="3"><c r="B3" t="s"><v>2</v></c><c r="C3"><v>3</v></c>)" +
                             at("D3") + "</row>" + R"(<row r="5">)" + at("A5") + "</row>";
    EXPECT_EQ(read(write("empty_texts.xlsx", usual(rows, strings))), "1:1;품목명,수량|책상,3")
        << empty;
  }
}

// Generators often put a hidden helper sheet first, or a chart sheet; the import read it, not
// the table the user sees. The sheet read is the first visible worksheet in workbook order, else
// the first worksheet, else the first sheet.
TEST_F(XlsxReader, TheSheetReadIsTheFirstVisibleWorksheet) {
  const std::string ws = std::string(kRel) + "/worksheet";
  const std::string chart = std::string(kRel) + "/chartsheet";
  const std::string dialog = std::string(kRel) + "/dialogsheet";
  const std::string ms = "http://schemas.microsoft.com/office/2006/relationships";
  const std::string macro = ms + "/xlMacrosheet", intl_macro = ms + "/xlIntlMacrosheet";
  const std::string strict_chart =
      "http://purl.oclc.org/ooxml/officeDocument/relationships/chartsheet";
  struct Listed {
    std::string name, state, type;  // state "" writes none
  };
  const struct {
    const char* what;
    std::vector<Listed> sheets;
    const char* read;
  } cases[] = {
      {"a hidden sheet first", {{"코드", "hidden", ws}, {"재고목록", "", ws}}, "재고목록"},
      {"very hidden and hidden sheets first",
       {{"a", "veryHidden", ws}, {"b", "hidden", ws}, {"c", "visible", ws}},
       "c"},
      {"a chart sheet first", {{"차트", "", chart}, {"표", "", ws}}, "표"},
      {"dialog and macro sheets first",
       {{"d", "", dialog}, {"m", "", macro}, {"i", "", intl_macro}, {"표", "", ws}},
       "표"},
      {"a chart sheet of the strict schema first",
       {{"차트", "", strict_chart}, {"표", "", ws}},
       "표"},
      {"the first sheet visible", {{"첫", "visible", ws}, {"둘", "", ws}}, "첫"},
      {"no worksheet visible: the first worksheet",
       {{"차트", "", chart}, {"b", "veryHidden", ws}, {"c", "hidden", ws}},
       "b"},
      {"no worksheet at all: the first sheet", {{"c1", "hidden", chart}, {"c2", "", chart}}, "c1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string listed, rels;
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < c.sheets.size(); ++i) {
      const Listed& sheet_of = c.sheets[i];
      const std::string state =
          sheet_of.state.empty() ? "" : fmt::format(R"( state="{}")", sheet_of.state);
      listed += fmt::format(R"(<sheet name="{}" sheetId="{}"{} r:id="rId{}"/>)", sheet_of.name,
                            i + 1, state, i + 1);
      rels += fmt::format(R"(<Relationship Id="rId{}" Type="{}" Target="sheets/s{}.xml"/>)", i + 1,
                          sheet_of.type, i + 1);
      // Each part holds its sheet's name, so the range tells which was read.
      entries.push_back(
          {fmt::format("xl/sheets/s{}.xml", i + 1),
           sheet(fmt::format(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>{}</t></is></c></row>)",
                             sheet_of.name))});
    }
    entries.push_back(
        {"xl/workbook.xml",
         fmt::format(R"(<workbook xmlns="{}" xmlns:r="{}"><sheets>{}</sheets></workbook>)", kMain,
                     kRel, listed)});
    entries.push_back(
        {"xl/_rels/workbook.xml.rels",
         fmt::format(R"(<Relationships xmlns="{}">{}</Relationships>)", kPkgRel, rels)});
    const fs::path p = write(fmt::format("sheets{}.xlsx", n++), entries);
    EXPECT_EQ(read(p), fmt::format("0:0;{}", c.read)) << c.what;
    auto range = workbook::read_xlsx(p);
    ASSERT_TRUE(range.ok() && range.value()) << c.what;
    EXPECT_EQ(range.value()->sheet_name, c.read) << c.what;
  }
}

TEST(SheetRange, PlacedCellsMakeTheUsedRange) {
  using workbook::Cell;
  auto range = workbook::make_range({{4, 3, Cell(1.0)},
                                     {2, 5, Cell(std::string("b"))},
                                     {2, 2, Cell(std::string("a"))},
                                     {4, 3, Cell(2.0)},
                                     {3, 1, Cell()}});
  EXPECT_EQ(render(range), "2:2;a,,,b||,2");
  EXPECT_TRUE(workbook::make_range({}).rows.empty());
}

}  // namespace
}  // namespace tolvo
