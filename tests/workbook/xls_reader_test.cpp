// The .xls reader on workbooks built record by record: every cell record and formula result,
// shared strings running on across CONTINUE records, sheet order, Excel 5 code pages, encrypted
// files, and damaged or hostile files, each of which must fail with a message. Crafted files are
// also read with python3-xlrd, so that they are known to be what other readers see too.
#include "workbook/xls_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/compound_file_writer.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xls_builder.h"
#include "support/xls_probe.h"
#include "support/zip_writer.h"
#include "workbook/workbook_reader.h"

namespace tolvo::workbook {
namespace {

namespace fs = std::filesystem;
namespace xls = testing::xls;
using nlohmann::json;

constexpr std::uint16_t kSst = 0x00FC;

std::string biff8_file(const std::string& globals, const std::vector<std::string>& sheets,
                       const std::vector<std::size_t>& stored_order = {}) {
  return xls::compound_file(
             {{"Workbook", xls::workbook_stream(xls::kBiff8, globals, sheets, stored_order)}})
      .bytes;
}

SheetRange read_ok(const std::string& bytes) {
  auto r = read_xls_first_sheet(std::string_view(bytes));
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
  if (!r.ok() || !r.value()) return {};
  return **r;
}

std::string failure(const std::string& bytes) {
  auto r = read_xls_first_sheet(std::string_view(bytes));
  EXPECT_FALSE(r.ok());
  return r.ok() ? std::string() : r.error().display();
}

const Cell& at(const SheetRange& range, std::size_t row, std::size_t col) {
  static const Cell kEmpty;
  if (row >= range.rows.size() || col >= range.rows[row].size()) return kEmpty;
  return range.rows[row][col];
}

// Writes `bytes` to a file in `dir` and reads it back with xlrd.
json xlrd_view(const testing::TempDir& dir, const std::string& bytes) {
  const fs::path p = dir / "crafted.xls";
  std::ofstream(p, std::ios::binary) << bytes;
  return testing::xlrd_cells(p);
}

std::uint32_t rk_float(double v) {
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(v) >> 32);
}
std::uint32_t rk_int(std::int32_t v) { return static_cast<std::uint32_t>(v) << 2 | 2; }

TEST(XlsCells, EveryCellRecordAndFormulaResult) {
  const std::string sst =
      xls::record(kSst, xls::u32(1) + xls::u32(1) + xls::unicode_string(u"공유 문자열"));
  const std::string sheet =
      // Row 0: NUMBER and RK with each flag combination.
      xls::number(0, 0, 3.25) + xls::rk(0, 1, rk_int(7)) + xls::rk(0, 2, rk_int(1234) | 1) +
      xls::rk(0, 3, rk_float(1.5)) + xls::rk(0, 4, rk_float(1234.0) | 1) +
      xls::rk(0, 5, rk_int(-5)) +
      // Row 1: the same four kinds in one MULRK.
      xls::mulrk(1, 0, {rk_int(-7), rk_int(-250) | 1, rk_float(-0.25), rk_float(45306.5) | 1}) +
      // Row 2: booleans; row 3: every error code.
      xls::boolerr(2, 0, 1, false) + xls::boolerr(2, 1, 0, false) + xls::boolerr(3, 0, 0x00, true) +
      xls::boolerr(3, 1, 0x07, true) + xls::boolerr(3, 2, 0x0F, true) +
      xls::boolerr(3, 3, 0x17, true) + xls::boolerr(3, 4, 0x1D, true) +
      xls::boolerr(3, 5, 0x24, true) + xls::boolerr(3, 6, 0x2A, true) +
      xls::boolerr(3, 7, 0x2B, true) +
      // Row 4: formula results: number, text (the STRING record after it), boolean, error, and
      // an empty text last, which leaves its cell empty.
      xls::formula_number(4, 0, 2.5) + xls::formula_special(4, 1, 0, 0) +
      xls::string_record(xls::unicode_string(u"합계")) + xls::formula_special(4, 2, 1, 1) +
      xls::formula_special(4, 3, 2, 0x07) + xls::formula_special(4, 4, 3, 0) +
      // Row 5: texts of LABEL (one byte and two bytes a character), RSTRING and LABELSST.
      xls::label(5, 0, xls::unicode_string(u" Desk ")) +
      xls::label(5, 1, xls::unicode_string(u"책상")) +
      xls::record(0x00D6, xls::u16(5) + xls::u16(2) + xls::u16(15) + xls::unicode_string(u"Lamp") +
                              xls::u16(1) + xls::u16(0) + xls::u16(1)) +
      xls::label_sst(5, 3, 0);
  const std::string bytes = biff8_file(xls::general_formats() + sst, {sheet});
  const SheetRange range = read_ok(bytes);
  EXPECT_EQ(range.first_row, 0u);
  EXPECT_EQ(range.first_col, 0u);
  ASSERT_EQ(range.rows.size(), 6u);

  struct Expected {
    std::size_t row, col;
    std::size_t kind;  // index in Cell: 2 float, 3 text, 4 boolean, 6 error code, 7 shared text
    const char* text;
  } cases[] = {
      {0, 0, 2, "3.25"},   {0, 1, 2, "7"},       {0, 2, 2, "12.34"},   {0, 3, 2, "1.5"},
      {0, 4, 2, "12.34"},  {0, 5, 2, "-5"},      {1, 0, 2, "-7"},      {1, 1, 2, "-2.5"},
      {1, 2, 2, "-0.25"},  {1, 3, 2, "453.065"}, {2, 0, 4, "true"},    {2, 1, 4, "false"},
      {3, 0, 6, "#NULL!"}, {3, 1, 6, "#DIV/0!"}, {3, 2, 6, "#VALUE!"}, {3, 3, 6, "#REF!"},
      {3, 4, 6, "#NAME?"}, {3, 5, 6, "#NUM!"},   {3, 6, 6, "#N/A"},    {3, 7, 6, "#DATA!"},
      {4, 0, 2, "2.5"},    {4, 1, 3, "합계"},    {4, 2, 4, "true"},    {4, 3, 6, "#DIV/0!"},
      {5, 0, 3, "Desk"},   {5, 1, 3, "책상"},    {5, 2, 3, "Lamp"},    {5, 3, 7, "공유 문자열"},
  };
  for (const auto& c : cases) {
    const Cell& cell = at(range, c.row, c.col);
    EXPECT_EQ(cell.index(), c.kind) << c.row << "," << c.col;
    EXPECT_EQ(cell_string(cell), c.text) << c.row << "," << c.col;
  }
  // The x100 flag divides the decoded value, the integer flag keeps it whole.
  EXPECT_EQ(std::get<double>(at(range, 0, 2)), 12.34);
  EXPECT_EQ(cell_text(at(range, 5, 0)), " Desk ");
  EXPECT_EQ(range.rows[4].size(), 4u);  // the empty formula result is not a value

  testing::TempDir dir;
  EXPECT_EQ(xlrd_view(dir, bytes), testing::range_cells(range));
}

// The record under another id: the same data, as an older format numbered it.
std::string with_id(std::string record, std::uint16_t id) {
  return record.replace(0, 2, xls::u16(id));
}
// The head of a BIFF2 cell record: row, column, three bytes of cell attributes.
std::string biff2_head(std::uint16_t row, std::uint16_t col) {
  return xls::u16(row) + xls::u16(col) + std::string(3, '\0');
}

// Some writers put FORMULA into BIFF8 and BIFF5 sheets under the id BIFF4 gave it (0x0406) or
// BIFF3's (0x0206), its text result under BIFF2's STRING (0x0007), or cells as BIFF2's records.
// Other readers take them; each used to vanish without a word, and a row with its cells.
TEST(XlsCells, OlderRecordIdsCarryTheirValues) {
  const struct {
    const char* what;
    std::string records;  // the one cell, at B2
    std::size_t kind;     // index in Cell: 2 float, 3 text, 4 boolean, 6 error code
    const char* text;
    bool xlrd_reads;  // xlrd reads the FORMULA and STRING ids; LibreOffice the BIFF2 records
  } cases[] = {
      {"FORMULA 0x0406, a number", with_id(xls::formula_number(1, 1, 2.5), 0x0406), 2, "2.5", true},
      {"FORMULA 0x0406, a text",
       with_id(xls::formula_special(1, 1, 0, 0), 0x0406) +
           xls::string_record(xls::unicode_string(u"합계")),
       3, "합계", true},
      {"FORMULA 0x0406, a boolean", with_id(xls::formula_special(1, 1, 1, 1), 0x0406), 4, "true",
       true},
      {"FORMULA 0x0406, an error", with_id(xls::formula_special(1, 1, 2, 0x07), 0x0406), 6,
       "#DIV/0!", true},
      {"FORMULA 0x0206, a number", with_id(xls::formula_number(1, 1, 7), 0x0206), 2, "7", true},
      {"a text result in STRING 0x0007",
       xls::formula_special(1, 1, 0, 0) +
           with_id(xls::string_record(xls::unicode_string(u"합계")), 0x0007),
       3, "합계", true},
      {"BIFF2 INTEGER", xls::record(0x0002, biff2_head(1, 1) + xls::u16(42)), 2, "42", false},
      {"BIFF2 NUMBER", xls::record(0x0003, biff2_head(1, 1) + xls::f64(-1.25)), 2, "-1.25", false},
      {"BIFF2 BOOLERR, a boolean", xls::record(0x0005, biff2_head(1, 1) + xls::u8(1) + xls::u8(0)),
       4, "true", false},
      {"BIFF2 BOOLERR, an error",
       xls::record(0x0005, biff2_head(1, 1) + xls::u8(0x2A) + xls::u8(1)), 6, "#N/A", false},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    const std::string bytes = biff8_file(
        xls::general_formats(), {xls::label(0, 0, xls::unicode_string(u"품목명")) + c.records});
    const SheetRange range = read_ok(bytes);
    ASSERT_EQ(range.rows.size(), 2u) << c.what;
    EXPECT_EQ(at(range, 1, 1).index(), c.kind) << c.what;
    EXPECT_EQ(cell_string(at(range, 1, 1)), c.text) << c.what;
    if (c.xlrd_reads) {
      EXPECT_EQ(xlrd_view(dir, bytes), testing::range_cells(range)) << c.what;
    }
  }

  // A BIFF2 LABEL's 8-bit text has no code page in a BIFF8 file: neither LibreOffice nor xlrd
  // shows it, and it is no value.
  const std::string biff2_label = xls::record(0x0004, biff2_head(1, 0) + xls::u8(4) + "Desk");
  EXPECT_EQ(read_ok(biff8_file("", {xls::number(0, 0, 1) + biff2_label})).rows.size(), 1u);
  // In an Excel 5 file it is in the workbook's code page, and read; so is FORMULA 0x0406.
  const std::string book =
      xls::compound_file(
          {{"Book", xls::workbook_stream(xls::kBiff5, xls::record(0x0042, xls::u16(949)),
                                         {with_id(xls::formula_number(0, 0, 3), 0x0406) +
                                          xls::record(0x0004, biff2_head(0, 1) + xls::u8(6) +
                                                                  "\xC7\xB0\xB8\xF1\xB8\xED")})}})
          .bytes;
  const SheetRange range = read_ok(book);
  EXPECT_EQ(cell_string(at(range, 0, 0)), "3");
  EXPECT_EQ(cell_string(at(range, 0, 1)), "품목명");
}

TEST(XlsCells, BlankCellsAndDimensionsDoNotWidenTheUsedRange) {
  const std::string sheet = xls::dimensions(0, 200, 0, 60) + xls::blank(0, 0) +
                            xls::mulblank(20, 0, 30) + xls::label(3, 2, xls::unicode_string(u"a")) +
                            xls::blank(4, 2) + xls::rk(4, 3, rk_int(1)) + xls::blank(9, 9);
  const SheetRange range = read_ok(biff8_file("", {sheet}));
  EXPECT_EQ(range.first_row, 3u);
  EXPECT_EQ(range.first_col, 2u);
  ASSERT_EQ(range.rows.size(), 2u);
  EXPECT_EQ(range.rows[0].size(), 1u);
  ASSERT_EQ(range.rows[1].size(), 2u);
  EXPECT_EQ(range.rows[1][0].index(), 0u);
  EXPECT_EQ(cell_string(range.rows[1][1]), "1");
}

// An empty text (an empty shared string, LABEL or RSTRING) shows empty in every spreadsheet
// program, yet it used to count as a value: a row of them above the header became the header.
TEST(XlsCells, EmptyTextsAreNoValue) {
  const std::string sst = xls::record(kSst, xls::u32(1) + xls::u32(1) + xls::unicode_string(u""));
  const std::string code_page = xls::record(0x0042, xls::u16(1252));
  auto biff5_text = [](std::string_view bytes) {
    return xls::u16(static_cast<std::uint16_t>(bytes.size())) + std::string(bytes);
  };
  using Empty = std::function<std::string(std::uint16_t row, std::uint16_t col)>;
  const struct {
    const char* what;
    std::uint16_t version;
    Empty empty;
  } cases[] = {
      {"LABELSST of an empty shared string", xls::kBiff8,
       [](std::uint16_t r, std::uint16_t c) { return xls::label_sst(r, c, 0); }},
      {"LABEL", xls::kBiff8,
       [](std::uint16_t r, std::uint16_t c) { return xls::label(r, c, xls::unicode_string(u"")); }},
      {"RSTRING", xls::kBiff8,
       [](std::uint16_t r, std::uint16_t c) {
         return xls::record(0x00D6, xls::u16(r) + xls::u16(c) + xls::u16(15) +
                                        xls::unicode_string(u"") + xls::u16(0));
       }},
      {"Excel 5 LABEL", xls::kBiff5,
       [&](std::uint16_t r, std::uint16_t c) { return xls::label(r, c, biff5_text("")); }},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // Empty texts on the row above the values, left of them, right of them and below them.
    const std::string sheet = c.empty(0, 0) + c.empty(0, 1) + c.empty(0, 2) + c.empty(1, 0) +
                              xls::number(1, 1, 1) + xls::number(1, 2, 2) + xls::number(2, 1, 3) +
                              c.empty(2, 3) + c.empty(4, 0);
    const bool biff8 = c.version == xls::kBiff8;
    const std::string bytes =
        xls::compound_file(
            {{biff8 ? "Workbook" : "Book",
              xls::workbook_stream(c.version, xls::general_formats() + (biff8 ? sst : code_page),
                                   {sheet})}})
            .bytes;
    const SheetRange range = read_ok(bytes);
    EXPECT_EQ(range.first_row, 1u) << c.what;
    EXPECT_EQ(range.first_col, 1u) << c.what;
    ASSERT_EQ(range.rows.size(), 2u) << c.what;
    EXPECT_EQ(range.rows[0].size(), 2u) << c.what;
    EXPECT_EQ(range.rows[1].size(), 1u) << c.what;
    EXPECT_EQ(xlrd_view(dir, bytes), testing::range_cells(range)) << c.what;
  }
}

TEST(XlsSharedStrings, StringsRunOnAcrossContinueRecords) {
  // The table fills the SST record to its largest size (8,224 bytes) and runs on through six
  // CONTINUE records, split in every place a writer may split it.
  const std::string long_head(8224 - 8 - (3 + 5) - 3, 'a');
  std::vector<std::string> pieces;
  pieces.push_back(xls::u32(8) + xls::u32(8) +
                   // 0: a short string.
                   xls::unicode_string(u"plain") +
                   // 1: one byte a character, then two bytes after the split.
                   xls::u16(static_cast<std::uint16_t>(long_head.size() + 3)) + xls::u8(0) +
                   long_head);
  pieces.push_back(xls::u8(1) + xls::utf16_chars(u"가나다") +
                   // 2: two bytes a character, then one after the split.
                   xls::u16(5) + xls::u8(1) + xls::utf16_chars(u"한글"));
  pieces.push_back(xls::u8(0) + "abc" +
                   // 3: rich text whose formatting runs straddle the next split.
                   xls::u16(4) + xls::u8(0x08) + xls::u16(2) + "Rich" + xls::u32(0x00010000));
  pieces.push_back(xls::u32(0x00000002) +
                   // 4: phonetic data straddling the next split.
                   xls::u16(2) + xls::u8(0x05) + xls::u32(10) + xls::utf16_chars(u"漢字") +
                   std::string(3, '\x01'));
  pieces.push_back(std::string(7, '\x02') +
                   // 5: the header ends the record; the characters come after an option byte.
                   xls::u16(4) + xls::u8(1));
  pieces.push_back(xls::u8(0) + "five");
  // 6 and 7 begin a record of their own: a header, no option byte.
  pieces.push_back(xls::unicode_string(u"six") + xls::unicode_string(u""));
  ASSERT_EQ(pieces[0].size(), 8224u);

  std::string sheet;
  for (std::uint16_t i = 0; i < 8; ++i) sheet += xls::label_sst(i, 0, i);
  const std::string bytes = biff8_file(xls::continued(kSst, pieces), {sheet});
  const SheetRange range = read_ok(bytes);
  // The last string is empty, which is no value: its row ends nothing.
  ASSERT_EQ(range.rows.size(), 7u);
  const std::string expected[] = {"plain", long_head + "가나다", "한글abc", "Rich", "漢字", "five",
                                  "six"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(cell_text(at(range, i, 0)), expected[i]) << i;
  }
  testing::TempDir dir;
  EXPECT_EQ(xlrd_view(dir, bytes), testing::range_cells(range));
}

// Every LABELSST cell of one string holds the table's one copy of it.
TEST(XlsSharedStrings, CellsOfOneStringShareIt) {
  const std::string sst = xls::record(
      kSst, xls::u32(3) + xls::u32(2) + xls::unicode_string(u" 책상 ") + xls::unicode_string(u"x"));
  const std::string sheet = xls::label_sst(0, 0, 0) + xls::label_sst(0, 1, 1) +
                            xls::label_sst(1, 0, 0) + xls::label_sst(2, 3, 0);
  const SheetRange range = read_ok(biff8_file(sst, {sheet}));
  const auto first = cell_text(at(range, 0, 0));
  ASSERT_EQ(first, " 책상 ");
  EXPECT_EQ(cell_string(at(range, 0, 0)), "책상");
  EXPECT_EQ(cell_text(at(range, 0, 1)), "x");
  EXPECT_EQ(cell_text(at(range, 1, 0))->data(), first->data());
  EXPECT_EQ(cell_text(at(range, 2, 3))->data(), first->data());
}

TEST(XlsSheets, TheFirstSheetIsTheFirstInTheSheetList) {
  const std::string first = xls::label(0, 0, xls::unicode_string(u"first"));
  const std::string second = xls::label(0, 0, xls::unicode_string(u"second"));
  // Stored second sheet first: the list decides, not the order of the substreams.
  const SheetRange listed = read_ok(biff8_file("", {first, second}, {1, 0}));
  EXPECT_EQ(cell_string(at(listed, 0, 0)), "first");
  EXPECT_EQ(listed.sheet_name, "Sheet1");

  // No sheet at all.
  auto none = read_xls_first_sheet(std::string_view(biff8_file("", {})));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());

  // A chart embedded in the sheet is a substream of its own; its records are not cells.
  const std::string embedded = first + xls::bof(xls::kBiff8, xls::kChart) + xls::number(7, 7, 1) +
                               xls::eof() + xls::number(1, 0, 2);
  const SheetRange range = read_ok(biff8_file("", {embedded}));
  ASSERT_EQ(range.rows.size(), 2u);
  EXPECT_EQ(range.rows[0].size(), 1u);
  EXPECT_EQ(cell_string(at(range, 1, 0)), "2");
}

// Generators often put a hidden helper sheet first, or a chart sheet; the import read it, not
// the table the user sees. The sheet read is the first visible worksheet in the sheet list, else
// the first worksheet, else the first sheet.
TEST(XlsSheets, TheSheetReadIsTheFirstVisibleWorksheet) {
  constexpr std::uint16_t ws = xls::kWorksheet, chart = xls::kChart, macro = xls::kMacroSheet,
                          module = xls::kVbModule;
  constexpr std::uint8_t shown = xls::kVisible, hidden = xls::kHidden,
                         very_hidden = xls::kVeryHidden;
  // WSBOOL with the flags Excel writes for a worksheet, and for a dialog sheet.
  const std::string worksheet_flags = xls::record(0x0081, xls::u16(0x04C1));
  const std::string dialog_flags = xls::record(0x0081, xls::u16(0x04D1));
  const struct {
    const char* what;
    std::vector<std::uint16_t> kinds;
    std::vector<std::uint8_t> visibility;
    std::vector<std::string> heads;  // records before each sheet's one cell
    const char* read;                // the sheet read, whose cell holds its name
  } cases[] = {
      {"a hidden sheet first", {ws, ws}, {hidden, shown}, {}, "Sheet2"},
      {"very hidden and hidden sheets first",
       {ws, ws, ws},
       {very_hidden, hidden, shown},
       {},
       "Sheet3"},
      {"a chart sheet first", {chart, ws}, {shown, shown}, {}, "Sheet2"},
      {"a macro sheet and a module first",
       {macro, module, ws},
       {shown, shown, shown},
       {},
       "Sheet3"},
      {"a dialog sheet first", {ws, ws}, {shown, shown}, {dialog_flags, worksheet_flags}, "Sheet2"},
      {"a worksheet's own flags", {ws, ws}, {shown, shown}, {worksheet_flags, ""}, "Sheet1"},
      {"no worksheet visible: the first worksheet",
       {chart, ws, ws},
       {shown, very_hidden, hidden},
       {},
       "Sheet2"},
      {"no worksheet at all: the first sheet", {chart, chart}, {hidden, shown}, {}, "Sheet1"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> sheets;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      const std::string name = "Sheet" + std::to_string(i + 1);
      sheets.push_back(
          (c.heads.empty() ? "" : c.heads[i]) +
          xls::label(0, 0, xls::unicode_string(std::u16string(name.begin(), name.end()))));
    }
    // Stored in reverse: the list decides, not where the substreams lie.
    std::vector<std::size_t> reversed;
    for (std::size_t i = c.kinds.size(); i-- > 0;) reversed.push_back(i);
    const std::string bytes =
        xls::compound_file({{"Workbook", xls::workbook_stream(xls::kBiff8, "", sheets, reversed,
                                                              c.kinds, c.visibility)}})
            .bytes;
    const SheetRange range = read_ok(bytes);
    EXPECT_EQ(range.sheet_name, c.read) << c.what;
    // A chart's substream holds no cells that are the sheet's.
    const bool chart_read = c.kinds[c.read[5] - '1'] == chart;
    EXPECT_EQ(cell_string(at(range, 0, 0)), chart_read ? "" : c.read) << c.what;
  }

  // The same in an Excel 5 workbook.
  const std::string book =
      xls::workbook_stream(xls::kBiff5, xls::record(0x0042, xls::u16(949)),
                           {xls::number(0, 0, 1), xls::number(0, 0, 2)}, {}, {}, {hidden, shown});
  const SheetRange range = read_ok(xls::compound_file({{"Book", book}}).bytes);
  EXPECT_EQ(cell_string(at(range, 0, 0)), "2");
  EXPECT_EQ(range.sheet_name, "Sheet2");
}

TEST(XlsBiff5, EightBitTextsInTheWorkbooksCodePage) {
  auto book = [](const std::string& globals, const std::string& sheet) {
    return xls::compound_file({{"Book", xls::workbook_stream(xls::kBiff5, globals, {sheet})}})
        .bytes;
  };
  auto text = [](std::string_view bytes) {
    return xls::u16(static_cast<std::uint16_t>(bytes.size())) + std::string(bytes);
  };
  // Code page 949: 품목명, a character beyond EUC-KR (똠), a byte that maps to nothing.
  const std::string korean =
      xls::label(0, 0, text("\xC7\xB0\xB8\xF1\xB8\xED")) + xls::label(0, 1, text("\x8C\x63")) +
      xls::label(0, 2,
                 text("a\xFF"
                      "b")) +
      xls::formula_special(1, 0, 0, 0) + xls::string_record(text("\xC3\xD1\xB9\xAB\xC6\xC0")) +
      xls::rk(1, 1, rk_int(3));
  const std::string bytes = book(xls::record(0x0042, xls::u16(949)), korean);
  const SheetRange range = read_ok(bytes);
  EXPECT_EQ(cell_string(at(range, 0, 0)), "품목명");
  EXPECT_EQ(cell_string(at(range, 0, 1)), "똠");
  EXPECT_EQ(cell_string(at(range, 0, 2)),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(cell_string(at(range, 1, 0)), "총무팀");
  EXPECT_EQ(cell_string(at(range, 1, 1)), "3");

  // Without a CODEPAGE record: the Windows Western code page.
  EXPECT_EQ(cell_string(at(read_ok(book("", xls::label(0, 0, text("caf\xE9")))), 0, 0)), "café");

  // xlrd reads the Korean workbook the same way (but for the unmapped byte, which it refuses).
  testing::TempDir dir;
  const std::string clean =
      book(xls::record(0x0042, xls::u16(949)),
           xls::label(0, 0, text("\xC7\xB0\xB8\xF1\xB8\xED")) + xls::label(0, 1, text("\x8C\x63")));
  EXPECT_EQ(xlrd_view(dir, clean), testing::range_cells(read_ok(clean)));

  EXPECT_NE(failure(book(xls::record(0x0042, xls::u16(4242)), korean)).find("코드 페이지 4242"),
            std::string::npos);
}

TEST(XlsPassword, EncryptedWorkbooksAreRefusedWithTheirOwnMessage) {
  const std::string message =
      std::string("통합 문서를 읽을 수 없습니다: ") + kPasswordProtectedText;
  const std::string filepass = xls::record(0x002F, xls::u16(1) + std::string(52, '\x11'));
  EXPECT_EQ(failure(biff8_file(filepass, {xls::number(0, 0, 1)})), message);
  // An encrypted xlsx package is a compound file too.
  EXPECT_EQ(failure(xls::compound_file({{"EncryptionInfo", std::string(200, '\x01')},
                                        {"EncryptedPackage", std::string(5000, '\x02')}})
                        .bytes),
            message);
}

// A workbook large enough that its stream lies in chains of ordinary sectors (over 300 of them),
// and a small one whose stream lies in the mini stream.
xls::CompoundFile large_book() {
  std::string sheet;
  for (std::uint16_t r = 0; r < 9000; ++r) sheet += xls::number(r, 0, r);
  return xls::compound_file({{"Workbook", xls::workbook_stream(xls::kBiff8, "", {sheet})}});
}
xls::CompoundFile small_book(const std::string& globals, const std::string& sheet) {
  return xls::compound_file({{"Workbook", xls::workbook_stream(xls::kBiff8, globals, {sheet})}});
}

TEST(XlsHostile, DamagedContainersFailWithAMessage) {
  const xls::CompoundFile large = large_book();
  ASSERT_FALSE(large.in_mini[0]);
  ASSERT_EQ(read_ok(large.bytes).rows.size(), 9000u);
  const xls::CompoundFile small = small_book("", xls::number(0, 0, 1));
  ASSERT_TRUE(small.in_mini[0]);
  ASSERT_EQ(read_ok(small.bytes).rows.size(), 1u);
  const std::uint32_t stream = large.stream_start[0];

  struct Case {
    const char* what;
    const xls::CompoundFile& base;
    std::function<void(xls::CompoundFile&)> damage;
    const char* message;
  } cases[] = {
      {"cut in half", large, [](auto& f) { f.bytes.resize(f.bytes.size() / 2); },
       "스트림 크기가 파일보다 큽니다"},
      // The stream's last sector holds 274 bytes; 16 of them are left.
      {"last sector cut", large, [](auto& f) { f.bytes.resize(f.bytes.size() - 512 + 16); },
       "파일이 잘렸습니다"},
      {"header only", large, [](auto& f) { f.bytes.resize(300); }, "파일이 잘렸습니다"},
      {"chain loops back", large,
       [stream](auto& f) { f.put_u32(f.fat_entry_offset(stream + 200), stream + 3); },
       "섹터 체인이 순환합니다"},
      {"chain points at itself", large,
       [stream](auto& f) { f.put_u32(f.fat_entry_offset(stream), stream); },
       "섹터 체인이 순환합니다"},
      {"chain ends early", large,
       [stream](auto& f) { f.put_u32(f.fat_entry_offset(stream + 5), 0xFFFFFFFE); },
       "섹터 체인이 스트림보다 짧습니다"},
      {"sector beyond the file", large,
       [stream](auto& f) { f.put_u32(f.fat_entry_offset(stream + 1), 0x00FFFFF0); },
       "섹터 번호가 범위를 벗어났습니다"},
      {"stream starts beyond the file", large,
       [](auto& f) { f.put_u32(f.directory_entry_offset(1) + 0x74, 0x7FFFFFF0); },
       "섹터 번호가 범위를 벗어났습니다"},
      {"stream larger than the file", large,
       [](auto& f) { f.put_u32(f.directory_entry_offset(1) + 0x78, 0xFFFFFF00); },
       "스트림 크기가 파일보다 큽니다"},
      {"directory chain loops", large,
       [](auto& f) { f.put_u32(f.fat_entry_offset(f.directory_first), f.directory_first); },
       "섹터 체인이 순환합니다"},
      {"directory entry is its own sibling", large,
       [](auto& f) { f.put_u32(f.directory_entry_offset(1) + 0x48, 1); },
       "디렉터리 항목이 순환합니다"},
      {"directory link beyond the directory", large,
       [](auto& f) { f.put_u32(f.directory_entry_offset(0) + 0x4C, 999); },
       "디렉터리 항목 번호가 범위를 벗어났습니다"},
      {"no root entry", large, [](auto& f) { f.bytes[f.directory_entry_offset(0) + 0x42] = 2; },
       "루트 디렉터리 항목이 없습니다"},
      {"allocation table larger than the file", large, [](auto& f) { f.put_u32(0x2C, 0x7FFFFFFF); },
       "할당표가 파일보다 큽니다"},
      {"allocation table sector beyond the file", large,
       [](auto& f) { f.put_u32(0x4C, 0x00FFFFFF); }, "할당표 섹터 번호가 범위를 벗어났습니다"},
      {"DIFAT chain loops", large,
       [](auto& f) {
         // 240 table sectors: 109 in the header, the rest in a DIFAT sector that names itself.
         const std::uint32_t difat = f.stream_start[0] + 10;
         f.put_u32(0x2C, 240);
         f.put_u32(0x44, difat);
         f.put_u32(0x48, 2);
         for (std::uint32_t i = 0; i < 109; ++i) f.put_u32(0x4C + 4 * i, 0);
         const std::size_t at = xls::CompoundFile::sector_offset(difat);
         for (std::uint32_t i = 0; i < 127; ++i) f.put_u32(at + 4 * i, 0);
         f.put_u32(at + 508, difat);
       },
       "DIFAT 체인이 순환합니다"},
      {"DIFAT sector beyond the file", large,
       [](auto& f) {
         f.put_u32(0x2C, 200);
         f.put_u32(0x44, 0x00FFFFFF);
       },
       "DIFAT 섹터 번호가 범위를 벗어났습니다"},
      {"sector size", large, [](auto& f) { f.bytes[0x1E] = 20; }, "지원하지 않는 섹터 크기"},
      {"mini chain beyond the mini stream", small,
       [](auto& f) { f.put_u32(f.directory_entry_offset(1) + 0x74, 5000); },
       "섹터 번호가 범위를 벗어났습니다"},
      {"small stream larger than the mini stream", small,
       [](auto& f) { f.put_u32(f.directory_entry_offset(1) + 0x78, 4000); },
       "스트림 크기가 파일보다 큽니다"},
      {"mini stream larger than the file", small,
       [](auto& f) { f.put_u32(f.directory_entry_offset(0) + 0x78, 0x7FFFFFFF); },
       "스트림 크기가 파일보다 큽니다"},
      {"mini chain loops", small,
       [](auto& f) {
         const std::size_t table = xls::CompoundFile::sector_offset(f.mini_fat_first);
         f.put_u32(table, 0);
       },
       "섹터 체인이 순환합니다"},
      {"no Workbook stream", small, [](auto& f) { f.bytes[f.directory_entry_offset(1)] = 'X'; },
       "Excel 통합 문서 스트림(Workbook)이 없습니다"},
      {"not a compound file", small, [](auto& f) { f.bytes[0] = 'P'; },
       "Excel 97-2003 형식(xls) 파일이 아닙니다"},
  };
  for (const auto& c : cases) {
    xls::CompoundFile f = c.base;
    c.damage(f);
    const std::string message = failure(f.bytes);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(message.rfind("통합 문서를 읽을 수 없습니다: ", 0), 0u) << c.what << ": " << message;
  }
}

TEST(XlsHostile, DamagedRecordsFailWithAMessage) {
  const std::string sst1 = xls::record(kSst, xls::u32(1) + xls::u32(1) + xls::unicode_string(u"x"));
  struct Case {
    const char* what;
    std::string stream;
    const char* message;
  } cases[] = {
      {"record cut off",
       xls::workbook_stream(xls::kBiff8, "", {xls::number(0, 0, 1)}).substr(0, 60 + 4 + 10),
       "레코드가 스트림 끝을 넘어갑니다"},
      {"sheet list cut off",
       xls::workbook_stream(xls::kBiff8, "", {xls::number(0, 0, 1)}).substr(0, 30),
       "레코드가 스트림 끝을 넘어갑니다"},
      {"no BOF", xls::number(0, 0, 1), "시작 레코드(BOF)가 없습니다"},
      {"sheet offset beyond the stream",
       xls::bof(xls::kBiff8, xls::kGlobals) +
           xls::record(0x0085, xls::u32(0x7FFFFFFF) + xls::u16(0) + xls::u8(1) + xls::u8(0) + "S") +
           xls::eof(),
       "첫 번째 시트의 위치가 올바르지 않습니다"},
      {"sheet offset at the globals",
       xls::bof(xls::kBiff8, xls::kGlobals) +
           xls::record(0x0085, xls::u32(0) + xls::u16(0) + xls::u8(1) + xls::u8(0) + "S") +
           xls::eof(),
       "첫 번째 시트의 위치가 올바르지 않습니다"},
      {"string count beyond the table",
       xls::workbook_stream(xls::kBiff8,
                            xls::record(kSst, xls::u32(0xFFFFFFFF) + xls::u32(0xFFFFFFFF) +
                                                  xls::unicode_string(u"x")),
                            {xls::label_sst(0, 0, 0) + xls::label_sst(1, 0, 1)}),
       "공유 문자열 번호가 범위를 벗어났습니다 (A2)"},
      {"string longer than the table",
       xls::workbook_stream(
           xls::kBiff8,
           xls::record(kSst, xls::u32(1) + xls::u32(1) + xls::u16(60000) + xls::u8(1) + "abc"),
           {xls::label_sst(0, 0, 0)}),
       "공유 문자열 표가 잘렸습니다 (1번째 문자열)"},
      {"phonetic block longer than the table",
       xls::workbook_stream(xls::kBiff8,
                            xls::record(kSst, xls::u32(1) + xls::u32(1) + xls::u16(1) + xls::u8(4) +
                                                  xls::u32(0xFFFFFFF0) + "a"),
                            {xls::label_sst(0, 0, 0)}),
       "공유 문자열 표가 잘렸습니다"},
      {"text longer than its record",
       xls::workbook_stream(xls::kBiff8, sst1,
                            {xls::label(0, 0, xls::u16(60000) + xls::u8(0) + "abc")}),
       "문자열이 레코드보다 깁니다"},
      {"cell record too short",
       xls::workbook_stream(xls::kBiff8, "", {xls::record(0x0203, xls::u16(0) + xls::u16(0))}),
       "셀 레코드가 잘렸습니다"},
      {"column beyond any grid",
       xls::workbook_stream(xls::kBiff8, "", {xls::mulrk(0, 16380, {2, 2, 2, 2, 2, 2})}),
       "열 번호가 올바르지 않습니다"},
      {"unknown error code",
       xls::workbook_stream(xls::kBiff8, "", {xls::boolerr(2, 1, 0x99, true)}),
       "알 수 없는 오류 값입니다 (B3)"},
  };
  for (const auto& c : cases) {
    const std::string bytes = xls::compound_file({{"Workbook", c.stream}}).bytes;
    const std::string message = failure(bytes);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
  // A claimed count far beyond the table costs nothing when no cell names a missing string.
  const std::string huge = xls::workbook_stream(
      xls::kBiff8,
      xls::record(kSst, xls::u32(0xFFFFFFFF) + xls::u32(0xFFFFFFFF) + xls::unicode_string(u"x")),
      {xls::label_sst(0, 0, 0)});
  EXPECT_EQ(cell_string(at(read_ok(xls::compound_file({{"Workbook", huge}}).bytes), 0, 0)), "x");
}

TEST(XlsFiles, FormatChoiceByExtensionThenByContent) {
  testing::TempDir dir;
  const std::string bytes = biff8_file("", {xls::label(0, 0, xls::unicode_string(u"품목명"))});
  for (const char* name : {"a.xls", "b.XLS", "c.Xls", "d.bin", "e"}) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    auto r = read_first_sheet(dir / name);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().display();
    ASSERT_TRUE(r.value().has_value()) << name;
    EXPECT_EQ(cell_string(at(**r, 0, 0)), "품목명") << name;
  }
  // A file whose signature names the other format is read as what it is: an .xls workbook
  // named .xlsx, an xlsx package named .xls, and the compound file of an xlsx with a password.
  std::ofstream(dir / "old.xlsx", std::ios::binary) << bytes;
  const std::string ns = "http://schemas.openxmlformats.org/";
  testing::write_zip(
      dir / "new.xls",
      {{"xl/workbook.xml", "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
                               "officeDocument/2006/relationships\"><sheets><sheet name=\"a\" "
                               "sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + ns +
                                          "package/2006/relationships\"><Relationship Id=\"rId1\" "
                                          "Type=\"" +
                                          ns +
                                          "officeDocument/2006/relationships/worksheet\" "
                                          "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
       {"xl/worksheets/sheet1.xml",
        "<worksheet xmlns=\"" + ns +
            "spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c "
            "r=\"A1\" t=\"inlineStr\"><is><t>품목명</t></is></c></row></sheetData></worksheet>"}});
  for (const char* name : {"old.xlsx", "new.xls"}) {
    auto r = read_first_sheet(dir / name);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().display();
    ASSERT_TRUE(r.value().has_value()) << name;
    EXPECT_EQ(cell_string(at(**r, 0, 0)), "품목명") << name;
  }
  testing::write_compound_file(dir / "locked.xlsm", {{"EncryptionInfo", std::string(200, '\x04')},
                                                     {"EncryptedPackage", std::string(5000, 'U')}});
  auto locked = read_first_sheet(dir / "locked.xlsm");
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().display(), "통합 문서를 읽을 수 없습니다 (" +
                                          (dir / "locked.xlsm").string() +
                                          "): " + kPasswordProtectedText);
  // Otherwise an .xls file is read as one, whatever it holds, and the message names it.
  std::ofstream(dir / "zip.xls", std::ios::binary) << "PK\x03\x04 not really";
  auto wrong = read_first_sheet(dir / "zip.xls");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().display(), "통합 문서를 읽을 수 없습니다 (" + (dir / "zip.xls").string() +
                                         "): Excel 97-2003 형식(xls) 파일이 아닙니다");
  // A damaged compound file under another extension reports its damage.
  std::ofstream(dir / "cut.dat", std::ios::binary) << bytes.substr(0, 1000);
  auto cut = read_first_sheet(dir / "cut.dat");
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.error().display().find("복합 문서 구조가 손상되었습니다"), std::string::npos)
      << cut.error().display();
}

TEST(XlsImport, AnExcel95KoreanWorkbookImportsAndAnEncryptedOneFailsTheImport) {
  testing::TempDir dir;
  auto text = [](std::string_view bytes) {
    return xls::u16(static_cast<std::uint16_t>(bytes.size())) + std::string(bytes);
  };
  const std::string sheet =
      xls::label(0, 0, text("\xC7\xB0\xB8\xF1\xB8\xED")) +          // 품목명
      xls::label(0, 1, text("\xC7\xB0\xB8\xF1\xBA\xD0\xB7\xF9")) +  // 품목분류
      xls::label(0, 2, text("\xC0\xD4\xB0\xED\xBA\xCE\xBC\xAD")) +  // 입고부서
      xls::label(1, 0, text("\xC3\xA5\xBB\xF3")) + xls::label(1, 1, text("\xB0\xA1\xB1\xB8")) +
      xls::label(1, 2, text("\xC3\xD1\xB9\xAB\xC6\xC0"));
  const fs::path korean = dir / "95.xls";
  std::ofstream(korean, std::ios::binary)
      << xls::compound_file(
             {{"Book",
               xls::workbook_stream(xls::kBiff5, xls::record(0x0042, xls::u16(949)), {sheet})}})
             .bytes;
  const std::string data = (dir / "data").string();
  auto imported =
      testing::invoke(data, "import_inventory_excel", json{{"path", korean.string()}}.dump());
  ASSERT_EQ(imported.exit_status, 0) << imported.err;
  EXPECT_EQ(imported.out, R"({"imported_count":1,"skipped_count":0,"errors":[]})"
                          "\n");
  // Saved under another extension it is found by its content.
  const fs::path renamed = dir / "95.bin";
  fs::copy_file(korean, renamed);
  auto again =
      testing::invoke(data, "import_inventory_excel", json{{"path", renamed.string()}}.dump());
  EXPECT_EQ(again.out, imported.out) << again.err;
  auto items = json::parse(testing::invoke(data, "get_inventory_list", R"({"filter":{}})").out);
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    EXPECT_EQ(item["item_name"], "책상");
    EXPECT_EQ(item["item_type"], "가구");
    EXPECT_EQ(item["department_name"], "총무팀");
  }

  const fs::path locked = dir / "locked.xls";
  std::ofstream(locked, std::ios::binary) << biff8_file(
      xls::record(0x002F, xls::u16(1) + std::string(52, '\x11')), {xls::number(0, 0, 1)});
  auto refused =
      testing::invoke(data, "import_inventory_excel", json{{"path", locked.string()}}.dump());
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.err, "통합 문서를 읽을 수 없습니다 (" + locked.string() +
                             "): " + kPasswordProtectedText + "\n");
}

}  // namespace
}  // namespace tolvo::workbook
