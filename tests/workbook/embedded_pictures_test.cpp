// The picture map of a workbook: anchored pictures under every rule of order and keying, found
// whatever prefix the drawing uses, and pictures placed in cells as Excel writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "support/zip_writer.h"
#include "workbook/embedded_pictures.h"
#include "workbook/workbook_reader.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;
using workbook::PictureMap;

// Namespaces used by the parts below: drawings, DrawingML, r: attributes and relationship types,
// package relationships, and worksheets.
constexpr char kXdr[] = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr char kA[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr char kR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr char kPkgRel[] = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// An anchor of `kind` from (col, row) to two cells further, with the picture `rid`; `p` is the
// drawing prefix ("" for the default namespace).
std::string anchor(const std::string& p, const std::string& kind, const std::string& col,
                   const std::string& row, const std::string& rid) {
  const std::string q = p.empty() ? "" : p + ":";
  // The to-cell is always column 12, row 40, so only the from-cell places a picture; the picture's
  // name holds the Hangul text that the checksum test damages.
  return fmt::format(
      "<{0}{1} editAs=\"oneCell\"><{0}from><{0}col>{2}</{0}col><{0}colOff>0</{0}colOff>"
      "<{0}row>{3}</{0}row><{0}rowOff>0</{0}rowOff></{0}from><{0}to><{0}col>12</{0}col>"
      "<{0}colOff>0</{0}colOff><{0}row>40</{0}row><{0}rowOff>0</{0}rowOff></{0}to>"
      "<{0}pic><{0}nvPicPr><{0}cNvPr id=\"2\" name=\"그림 1\"/><{0}cNvPicPr/></{0}nvPicPr>"
      "<{0}blipFill><a:blip r:embed=\"{4}\"/><a:stretch><a:fillRect/></a:stretch></{0}blipFill>"
      "<{0}spPr/></{0}pic><{0}clientData/></{0}{1}>",
      q, kind, col, row, rid);
}

std::string drawing(const std::string& anchors, const std::string& p = "xdr") {
  // An empty prefix declares the drawing namespace as the default one; the a and r prefixes are
  // always bound.
  const std::string decl = p.empty() ? "xmlns" : "xmlns:" + p;
  const std::string root = p.empty() ? "wsDr" : p + ":wsDr";
  return fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><{0} {1}="{2}" xmlns:a="{3}" xmlns:r="{4}">{5}</{0}>)",
      root, decl, kXdr, kA, kR, anchors);
}

std::string rels(const std::vector<std::pair<std::string, std::string>>& targets) {
  std::string out = fmt::format(R"(<?xml version="1.0"?><Relationships xmlns="{}">)", kPkgRel);
  for (const auto& [id, target] : targets) {
    // Every relationship is typed as an image, whatever its target.
    out += fmt::format(R"(<Relationship Id="{}" Type="{}/image" Target="{}"/>)", id, kR, target);
  }
  return out + "</Relationships>";
}

// Media parts whose bytes name them, so the map shows which picture went where.
std::vector<ZipEntry> media(std::initializer_list<const char*> names) {
  std::vector<ZipEntry> out;
  // Each entry's bytes are its own name, so a rendering shows which part a row resolved to.
  for (const char* n : names) out.push_back({n, n});
  return out;
}

std::string render(const PictureMap& map) {
  std::string out;
  // Each entry is written as key=bytes followed by a semicolon, so an empty map renders as an
  // empty string.
  for (const auto& [key, bytes] : map) out += fmt::format("{}={};", key, *bytes);
  return out;
}

class Pictures : public ::testing::Test {
 protected:
  // Writes the parts to a fresh p0.xlsx, p1.xlsx and so on, in listed order, which becomes package
  // order. It expects extraction from the file and from its bytes to agree, then returns the
  // rendering. `col` is the 0-based photo column, where 10 is K.
  std::string scan(std::vector<ZipEntry> entries, std::uint16_t col = 10) {
    const fs::path p = tmp.path() / fmt::format("p{}.xlsx", n_++);
    testing::write_zip(p, entries);
    const std::string from_file = render(workbook::extract_xlsx_embedded_images(p, col));
    EXPECT_EQ(
        render(workbook::extract_xlsx_embedded_images_from_bytes(testing::read_bytes(p), col)),
        from_file);
    return from_file;
  }
  testing::TempDir tmp;
  int n_ = 0;
};

TEST_F(Pictures, AnchorsKeepTheirOrderAndKeys) {
  const auto m = media(
      {"xl/media/image1.png", "xl/media/image2.png", "xl/media/image3.png", "xl/media/image4.png"});
  // The media parts go after the drawing parts, so they come last in package order.
  auto with = [&](std::vector<ZipEntry> parts) {
    parts.insert(parts.end(), m.begin(), m.end());
    return parts;
  };
  // rId4 names its part from the package root; the others name theirs relative to xl/drawings/.
  const std::string r4 = rels({{"rId1", "../media/image1.png"},
                               {"rId2", "../media/image2.png"},
                               {"rId3", "../media/image3.png"},
                               {"rId4", "/xl/media/image4.png"}});
  // Keys are the anchor's 0-based row minus one: row 3 gives 2, row 0 has no key, and a row that
  // is no number counts as 9999 and gives 9998. Only anchors in the scanned column count, and " 10
  // " and "+10" still read as column 10. On row 5 the first two-cell anchor, rId2, wins over the
  // earlier one-cell one.
  struct Case {
    const char* what;
    std::vector<ZipEntry> parts;
    std::string expected;
  } cases[] = {
      {"a two-cell anchor in column 10, row 3",
       with({{"xl/drawings/drawing1.xml",
              drawing(anchor("xdr", "twoCellAnchor", "10", "3", "rId2"))},
             {"xl/drawings/_rels/drawing1.xml.rels", r4}}),
       "2=xl/media/image2.png;"},
      {"two-cell before one-cell on a row, then first in document order; row 0 and column 9 "
       "ignored; a row that is no number is 9999",
       with({{"xl/drawings/drawing1.xml",
              drawing(anchor("xdr", "oneCellAnchor", "10", "5", "rId1") +
                      anchor("xdr", "twoCellAnchor", "10", "5", "rId2") +
                      anchor("xdr", "twoCellAnchor", "10", "5", "rId3") +
                      anchor("xdr", "twoCellAnchor", "10", "0", "rId1") +
                      anchor("xdr", "twoCellAnchor", "9", "6", "rId1") +
                      anchor("xdr", "oneCellAnchor", " 10 ", "x", "rId4") +
                      anchor("xdr", "oneCellAnchor", "+10", "7", "rId3"))},
             {"xl/drawings/_rels/drawing1.xml.rels", r4}}),
       "4=xl/media/image2.png;6=xl/media/image3.png;9998=xl/media/image4.png;"},
      {"drawings in package order, every sheet's; other prefixes and the default namespace",
       with(
           {{"xl/drawings/drawing2.xml",
             drawing(anchor("wsdr", "twoCellAnchor", "10", "2", "rId3"), "wsdr")},
            {"xl/drawings/_rels/drawing2.xml.rels", r4},
            {"xl/drawings/drawing1.xml", drawing(anchor("", "twoCellAnchor", "10", "2", "rId1") +
                                                     anchor("", "twoCellAnchor", "10", "3", "rId1"),
                                                 "")},
            {"xl/drawings/_rels/drawing1.xml.rels", r4}}),
       "1=xl/media/image3.png;2=xl/media/image1.png;"},
      {"an xdr prefix bound to another namespace is no drawing element",
       with({{"xl/drawings/drawing1.xml",
              "<xdr:wsDr xmlns:xdr=\"urn:other\" xmlns:a=\"a\" xmlns:r=\"" + std::string(kR) +
                  "\">" + anchor("xdr", "twoCellAnchor", "10", "3", "rId1") + "</xdr:wsDr>"},
             {"xl/drawings/_rels/drawing1.xml.rels", r4}}),
       ""},
      {"upper-case and backslash names; a target with no folder tried in xl/media/",
       with({{"XL\\DRAWINGS\\Drawing1.xml",
              drawing(anchor("xdr", "twoCellAnchor", "10", "8", "rId9"))},
             {"xl/drawings/_rels/drawing1.XML.rels", rels({{"rId9", "image4.png"}})}}),
       "7=xl/media/image4.png;"},
      {"no relationships part; a relationships folder entry, a legacy drawing, a non-XML part",
       with({{"xl/drawings/drawing1.xml",
              drawing(anchor("xdr", "twoCellAnchor", "10", "3", "rId1"))},
             {"xl/drawings/_rels/drawing2.xml.rels", r4},
             {"xl/drawings/vmlDrawing1.vml",
              drawing(anchor("xdr", "twoCellAnchor", "10", "3", "rId1"))},
             {"xl/drawings/drawing3.bin",
              drawing(anchor("xdr", "twoCellAnchor", "10", "3", "rId1"))},
             {"xl/drawings/_rels/drawing3.bin.rels", r4}}),
       ""},
      {"a drawing that is not UTF-8 throughout, and relationships that are not well-formed",
       with(
           {{"xl/drawings/drawing1.xml", drawing(anchor("xdr", "twoCellAnchor", "10", "3", "rId1") +
                                                 "<xdr:sp name=\"\xFF\"/>")},
            {"xl/drawings/_rels/drawing1.xml.rels", r4},
            {"xl/drawings/drawing2.xml",
             drawing(anchor("xdr", "twoCellAnchor", "10", "4", "rId1"))},
            {"xl/drawings/_rels/drawing2.xml.rels", r4.substr(0, r4.size() - 1)}}),
       ""},
      {"an embed id missing from the relationships, and a missing media part",
       with({{"xl/drawings/drawing1.xml",
              drawing(anchor("xdr", "twoCellAnchor", "10", "3", "rId7") +
                      anchor("xdr", "twoCellAnchor", "10", "3", "rId8") +
                      anchor("xdr", "twoCellAnchor", "10", "3", "rId1"))},
             {"xl/drawings/_rels/drawing1.xml.rels",
              rels({{"rId1", "../media/image1.png"}, {"rId8", "../media/gone.png"}})}}),
       "2=xl/media/image1.png;"},
  };
  // In the third case drawing2 comes first in the package, so its row-2 picture takes key 1 and
  // drawing1's row-2 anchor loses it; drawing1 adds only key 2. In the last case rId7 leads to no
  // relationship and rId8 to no part, so the third anchor on row 3 supplies key 2.
  for (const auto& c : cases) EXPECT_EQ(scan(c.parts), c.expected) << c.what;

  // Not a package at all.
  const fs::path text = tmp.path() / "a.txt";
  std::ofstream(text) << "no";
  // Neither a file that is no ZIP nor a missing one throws; both give an empty map.
  EXPECT_TRUE(workbook::extract_xlsx_embedded_images(text, 10).empty());
  EXPECT_TRUE(workbook::extract_xlsx_embedded_images(tmp.path() / "missing.xlsx", 10).empty());
}

// Two sheets, each with a drawing of its own: 도우미 first (its drawing earlier in the package),
// hidden when `helper_hidden`, then 재고, whose drawing its relationships name by `stock_target`
// (none when empty). Each drawing holds one picture per row in `helper_rows` / `stock_rows`
// (0-based sheet rows, column K), whose bytes say whose picture of which row it is.
std::vector<ZipEntry> two_sheets(bool helper_hidden, const std::vector<int>& helper_rows,
                                 const std::vector<int>& stock_rows,
                                 const std::string& stock_target) {
  // The workbook lists the helper sheet first; its relationship target is relative, while the
  // stock sheet's is absolute.
  std::vector<ZipEntry> entries = {
      {"xl/workbook.xml",
       fmt::format(
           R"(<workbook xmlns="{}" xmlns:r="{}"><sheets><sheet name="도우미" sheetId="1"{} r:id="rId1"/>)"
           R"(<sheet name="재고" sheetId="2" r:id="rId2"/></sheets></workbook>)",
           kMain, kR, helper_hidden ? " state=\"hidden\"" : "")},
      {"xl/_rels/workbook.xml.rels",
       fmt::format(
           R"(<Relationships xmlns="{0}"><Relationship Id="rId1" Type="{1}/worksheet" Target="worksheets/sheet1.xml"/>)"
           R"(<Relationship Id="rId2" Type="{1}/worksheet" Target="/xl/worksheets/sheet2.xml"/></Relationships>)",
           kPkgRel, kR)},
  };
  // Adds one worksheet, its relationships to `target` when one is given, and a drawing with one
  // picture per row.
  auto sheet = [&](const std::string& n, const std::string& who, const std::vector<int>& rows,
                   const std::string& target) {
    entries.push_back(
        {"xl/worksheets/sheet" + n + ".xml",
         fmt::format(R"(<worksheet xmlns="{}"><sheetData><row r="1"><c r="A1" t="inlineStr">)"
                     R"(<is><t>품목명</t></is></c></row></sheetData></worksheet>)",
                     kMain)});
    // With no target the drawing is still in the package, but no sheet names it.
    if (!target.empty()) {
      entries.push_back(
          {"xl/worksheets/_rels/sheet" + n + ".xml.rels",
           fmt::format(
               R"(<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}/drawing" Target="{}"/></Relationships>)",
               kPkgRel, kR, target)});
    }
    std::string anchors;
    std::vector<std::pair<std::string, std::string>> targets;
    for (const int row : rows) {
      // Worked: helper row 2 gives rId2 and part xl/media/helper2.png with bytes "helper K3",
      // which lands under key 1 in the map.
      const std::string id = fmt::format("rId{}", row);
      const std::string media = fmt::format("xl/media/{}{}.png", who, row);
      anchors += anchor("xdr", "twoCellAnchor", "10", std::to_string(row), id);
      targets.emplace_back(id, "/" + media);
      entries.push_back({media, fmt::format("{} K{}", who, row + 1)});
    }
    entries.push_back({"xl/drawings/drawing" + n + ".xml", drawing(anchors)});
    entries.push_back({"xl/drawings/_rels/drawing" + n + ".xml.rels", rels(targets)});
  };
  // The helper's sheet always names its drawing, drawing1, which is written before the stock
  // sheet's parts.
  sheet("1", "helper", helper_rows, "../drawings/drawing1.xml");
  sheet("2", "stock", stock_rows, stock_target);
  return entries;
}

// A row's own picture on the sheet the import reads comes before one on another sheet, such as a
// hidden helper listed first, whose drawing comes first in the package; a row without one of its
// own still takes another sheet's.
TEST_F(Pictures, TheReadSheetsOwnPicturesComeFirst) {
  // First case: key 0 is row 1 on both sheets, and "stock K2" wins because the stock sheet is the
  // one read; key 1 has only the helper's picture, which still counts.
  const struct {
    const char* what;
    std::vector<ZipEntry> parts;
    std::string expected;
    const char* sheet;  // the part the reader reads
  } cases[] = {
      {"a hidden helper first, its drawing named relative to the sheet's folder",
       two_sheets(true, {1, 2}, {1}, "../drawings/drawing2.xml"), "0=stock K2;1=helper K3;",
       "xl/worksheets/sheet2.xml"},
      {"a hidden helper first, the read sheet's drawing named from the package root",
       two_sheets(true, {1, 2}, {1, 3}, "/xl/drawings/drawing2.xml"),
       "0=stock K2;1=helper K3;2=stock K4;", "xl/worksheets/sheet2.xml"},
      {"the first sheet visible: it is the sheet read",
       two_sheets(false, {1, 2}, {1, 3}, "../drawings/drawing2.xml"),
       "0=helper K2;1=helper K3;2=stock K4;", "xl/worksheets/sheet1.xml"},
      {"the read sheet names no drawing: every drawing in package order",
       two_sheets(true, {1, 2}, {1, 3}, ""), "0=helper K2;1=helper K3;2=stock K4;",
       "xl/worksheets/sheet2.xml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan(c.parts), c.expected) << c.what;
    // The same with the sheet part named by the reader, as the import passes it.
    const fs::path p = tmp.path() / "named.xlsx";
    testing::write_zip(p, c.parts);
    // read_first_sheet skips the hidden helper, as `c.sheet` expects, and passing its part on lets
    // extraction prefer that sheet's drawing.
    auto sheet = workbook::read_first_sheet(p);
    ASSERT_TRUE(sheet.ok() && *sheet) << c.what;
    EXPECT_EQ((*sheet)->part, c.sheet) << c.what;
    // The named part must give the same map as the scan that found the sheet itself.
    EXPECT_EQ(render(workbook::extract_xlsx_embedded_images(p, 10, (*sheet)->part)), c.expected)
        << c.what;
  }
}

// A failure while reading a part keeps what came before it: a drawing whose checksum fails is
// still read when what came through is a whole document.
TEST_F(Pictures, ADrawingWhoseChecksumFailsStillGivesItsPictures) {
  const fs::path p = tmp.path() / "crc.xlsx";
  // The drawing is stored rather than deflated, so offsets into its entry data are offsets into
  // the XML.
  testing::write_zip(
      p, {{"xl/drawings/drawing1.xml", drawing(anchor("xdr", "twoCellAnchor", "10", "3", "rId1")),
           false},
          {"xl/drawings/_rels/drawing1.xml.rels", rels({{"rId1", "../media/a.png"}})},
          {"xl/media/a.png", "A"}});
  // A letter of the picture's name ("그림 1" becomes "그림 x"): the checksum no longer matches.
  const std::string written = drawing(anchor("xdr", "twoCellAnchor", "10", "3", "rId1"));
  // Worked: "그림" is two three-byte UTF-8 characters followed by a space, so +7 lands on the "1".
  testing::damage_entry(p, "xl/drawings/drawing1.xml", written.find("그림 1") + 7, 1, 'x');
  // The document still parses whole, so the row-3 picture gives key 2.
  EXPECT_EQ(render(workbook::extract_xlsx_embedded_images(p, 10)), "2=A;");
}

// Rows whose anchors name the same media part share its one copy.
TEST_F(Pictures, RowsShowingOneMediaPartShareItsBytes) {
  const fs::path p = tmp.path() / "shared.xlsx";
  // rId1 names a.png relative to the drawing and rId2 from the root, so rows 3 to 5 all resolve to
  // the one part.
  testing::write_zip(
      p, {{"xl/drawings/drawing1.xml", drawing(anchor("xdr", "twoCellAnchor", "10", "3", "rId1") +
                                               anchor("xdr", "twoCellAnchor", "10", "4", "rId2") +
                                               anchor("xdr", "oneCellAnchor", "10", "5", "rId1"))},
          {"xl/drawings/_rels/drawing1.xml.rels",
           rels({{"rId1", "../media/a.png"}, {"rId2", "/xl/media/a.png"}})},
          {"xl/media/a.png", "A"}});
  const PictureMap map = workbook::extract_xlsx_embedded_images(p, 10);
  EXPECT_EQ(render(map), "2=A;3=A;4=A;");
  // The map's values themselves must compare equal across rows 2, 3 and 4, beyond their rendering
  // as "A".
  EXPECT_EQ(map.at(2), map.at(3));
  EXPECT_EQ(map.at(2), map.at(4));
}

TEST_F(Pictures, NestedAnchorsAreReadInOnePass) {
  // Anchors nested 30,000 deep, the innermost holding the from-cell and the picture: each
  // anchor's first picture is that one, and only the innermost has a from-cell of its own.
  std::string body;
  // Worked: the innermost one-cell anchor has from-row 4, so the only key is 3; the 30,000 outer
  // anchors carry no from-cell.
  for (int i = 0; i < 30000; ++i) body += "<xdr:twoCellAnchor>";
  body += anchor("xdr", "oneCellAnchor", "10", "4", "rId1");
  for (int i = 0; i < 30000; ++i) body += "</xdr:twoCellAnchor>";
  EXPECT_EQ(scan({{"xl/drawings/drawing1.xml", drawing(body)},
                  {"xl/drawings/_rels/drawing1.xml.rels", rels({{"rId1", "../media/a.png"}})},
                  {"xl/media/a.png", "A"}}),
            "3=A;");
}

// A workbook with pictures placed in cells K2 and K4 (Excel's "Place in cell"), laid out as
// Excel writes it: each cell's vm names a value-metadata record, which leads through the future
// metadata to a rich value of the local-image structure, whose image identifier indexes the
// rich-value relationships. K3 holds an anchored picture, which wins over the one in its cell.
std::vector<ZipEntry> cell_pictures_package() {
  const std::string rd = "http://schemas.microsoft.com/office/2017/06/relationships";
  const std::string book_rels = fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="{0}">)"
      R"(<Relationship Id="rId3" Type="{1}/styles" Target="styles.xml"/>)"
      R"(<Relationship Id="rId7" Type="http://schemas.microsoft.com/office/2022/10/relationships/richValueRel" Target="richData/richValueRel.xml"/>)"
      R"(<Relationship Id="rId1" Type="{1}/worksheet" Target="worksheets/sheet1.xml"/>)"
      R"(<Relationship Id="rId6" Type="{1}/sheetMetadata" Target="metadata.xml"/>)"
      R"(<Relationship Id="rId5" Type="{2}/rdRichValue" Target="richData/rdrichvalue.xml"/>)"
      R"(<Relationship Id="rId9" Type="{2}/rdRichValueStructure" Target="richData/rdrichvaluestructure.xml"/>)"
      R"(<Relationship Id="rId8" Type="{2}/rdRichValueTypes" Target="richData/rdRichValueTypes.xml"/>)"
      "</Relationships>",
      kPkgRel, kR, rd);
  // Under fmt::runtime the doubled braces become literal braces around the ext uri, and the single
  // {} takes the rich-value index.
  const std::string future_bk =
      R"(<bk><extLst><ext uri="{{3e2802c4-a4d2-4d8b-9148-e3be6c30e623}}"><xlrd:rvb i="{}"/></ext></extLst></bk>)";
  // A cell's vm is 1-based: vm n selects value-metadata block n-1, whose rc v picks
  // future-metadata block v, whose rvb i names rich value i. Worked: K4 has vm 2, which leads to
  // block 1 and rich value 1.
  const std::string metadata = fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><metadata xmlns="{}" xmlns:xlrd="http://schemas.microsoft.com/office/spreadsheetml/2017/richdata">)"
      R"(<metadataTypes count="1"><metadataType name="XLRICHVALUE" minSupportedVersion="120000" copy="1" pasteAll="1" pasteValues="1" merge="1" splitFirst="1" rowColShift="1" clearFormats="1" clearComments="1" assign="1" coerce="1"/></metadataTypes>)"
      R"(<futureMetadata name="XLRICHVALUE" count="3">{}{}{}</futureMetadata>)"
      R"(<valueMetadata count="3"><bk><rc t="1" v="0"/></bk><bk><rc t="1" v="1"/></bk><bk><rc t="1" v="2"/></bk></valueMetadata></metadata>)",
      kMain, fmt::format(fmt::runtime(future_bk), 0), fmt::format(fmt::runtime(future_bk), 1),
      fmt::format(fmt::runtime(future_bk), 2));
  const std::string rdns = "http://schemas.microsoft.com/office/spreadsheetml/2017/richdata";
  // Rich values 0 and 2 use structure 0, whose first key is the image identifier (0 and 2). Rich
  // value 1 uses structure 1, where the identifier is the second value, 1.
  const std::string values = fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><rvData xmlns="{}" count="3">)"
      R"(<rv s="0"><v>0</v><v>5</v></rv><rv s="1"><v>5</v><v>1</v><v>사진 설명</v></rv><rv s="0"><v>2</v><v>5</v></rv></rvData>)",
      rdns);
  const std::string structures = fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><rvStructures xmlns="{}" count="2">)"
      R"(<s t="_localImage"><k n="_rvRel:LocalImageIdentifier" t="i"/><k n="CalcOrigin" t="i"/></s>)"
      R"(<s t="_localImage"><k n="CalcOrigin" t="i"/><k n="_rvRel:LocalImageIdentifier" t="i"/><k n="Text" t="s"/></s></rvStructures>)",
      rdns);
  // Identifier n is the n-th rel here: 0 is rId1 (image1.jpeg, "in K2"), 1 is rId2 ("in K4"), 2 is
  // rId3 ("in K3"); the relationships part lists them in another order.
  const std::string value_rels = fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><richValueRels xmlns="http://schemas.microsoft.com/office/spreadsheetml/2022/richvaluerel" xmlns:r="{}">)"
      R"(<rel r:id="rId1"/><rel r:id="rId2"/><rel r:id="rId3"/></richValueRels>)",
      kR);
  // K5's vm 9 has no value-metadata block and gives nothing; J4 counts only when column 9 is
  // scanned.
  const std::string sheet = fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="{}" xmlns:r="{}"><sheetData>)"
      R"(<row r="1"><c r="K1" t="s"><v>0</v></c></row>)"
      R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="K2" t="e" vm="1"><v>#VALUE!</v></c></row>)"
      R"(<row r="3"><c r="K3" t="e" vm="3"><v>#VALUE!</v></c></row>)"
      R"(<row r="4"><c r="J4" t="e" vm="3"><v>#VALUE!</v></c><c r="K4" t="e" vm="2"><v>#VALUE!</v></c></row>)"
      R"(<row r="5"><c r="K5" t="e" vm="9"><v>#VALUE!</v></c></row>)"
      R"(</sheetData><drawing r:id="rId1"/></worksheet>)",
      kMain, kR);
  // The anchored picture sits at row 2, key 1, the same row as K3's in-cell picture.
  return {
      {"[Content_Types].xml", "<Types/>"},
      {"_rels/.rels",
       fmt::format(
           R"(<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}/officeDocument" Target="xl/workbook.xml"/></Relationships>)",
           kPkgRel, kR)},
      {"xl/workbook.xml",
       fmt::format(
           R"(<workbook xmlns="{}" xmlns:r="{}"><sheets><sheet name="등록서식" sheetId="1" r:id="rId1"/></sheets></workbook>)",
           kMain, kR)},
      {"xl/_rels/workbook.xml.rels", book_rels},
      {"xl/worksheets/sheet1.xml", sheet},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       fmt::format(
           R"(<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}/drawing" Target="../drawings/drawing1.xml"/></Relationships>)",
           kPkgRel, kR)},
      {"xl/metadata.xml", metadata},
      {"xl/richData/rdrichvalue.xml", values},
      {"xl/richData/rdrichvaluestructure.xml", structures},
      {"xl/richData/rdRichValueTypes.xml", "<rvTypesInfo/>"},
      {"xl/richData/richValueRel.xml", value_rels},
      {"xl/richData/_rels/richValueRel.xml.rels", rels({{"rId2", "../media/image2.png"},
                                                        {"rId1", "../media/image1.jpeg"},
                                                        {"rId3", "/xl/media/image3.png"}})},
      {"xl/drawings/drawing1.xml", drawing(anchor("xdr", "oneCellAnchor", "10", "2", "rId1"))},
      {"xl/drawings/_rels/drawing1.xml.rels", rels({{"rId1", "../media/anchored.png"}})},
      {"xl/media/image1.jpeg", "in K2"},
      {"xl/media/image2.png", "in K4"},
      {"xl/media/image3.png", "in K3"},
      {"xl/media/anchored.png", "over K3"},
  };
}

TEST_F(Pictures, PicturesPlacedInCellsCountWhereNoAnchoredOneIs) {
  // Worked: K2 is 0-based row 1 and takes key 0; K3's in-cell picture loses key 1 to the anchor;
  // K4 gives key 2.
  EXPECT_EQ(scan(cell_pictures_package()), "0=in K2;1=over K3;2=in K4;");
  // Another photo column: J4 points at the third picture.
  EXPECT_EQ(scan(cell_pictures_package(), 9), "2=in K3;");
  // Without the rich-value relationships nothing leads to the media.
  auto broken = cell_pictures_package();
  // This removes richValueRel.xml and its relationships part, while the workbook relationships
  // still name the removed part.
  std::erase_if(broken,
                [](const ZipEntry& e) { return e.name.find("richValueRel") != std::string::npos; });
  EXPECT_EQ(scan(broken), "1=over K3;");

  // A hidden helper sheet listed first, with a picture in a cell of its own and pictures over
  // K2 and K6 in a drawing earlier in the package: the pictures in cells are those of the sheet
  // the import reads, the visible one, and they come before the helper's on their rows.
  auto helper_first = cell_pictures_package();
  for (auto& e : helper_first) {
    if (e.name == "xl/workbook.xml") {
      // The hidden helper is listed first, under rId10, ahead of the sheet that is read.
      e.bytes = fmt::format(
          R"(<workbook xmlns="{}" xmlns:r="{}"><sheets><sheet name="도우미" sheetId="2" state="hidden" r:id="rId10"/>)"
          R"(<sheet name="등록서식" sheetId="1" r:id="rId1"/></sheets></workbook>)",
          kMain, kR);
    } else if (e.name == "xl/_rels/workbook.xml.rels") {
      e.bytes.insert(
          e.bytes.find("</Relationships>"),
          fmt::format(
              R"(<Relationship Id="rId10" Type="{}/worksheet" Target="worksheets/helper.xml"/>)",
              kR));
    }
  }
  // The helper's own K2 uses vm 2, which would give "in K4"; key 0 is expected to stay "in K2".
  helper_first.push_back(
      {"xl/worksheets/helper.xml",
       fmt::format(
           R"(<worksheet xmlns="{}"><sheetData><row r="2"><c r="K2" t="e" vm="2"><v>#VALUE!</v></c></row></sheetData></worksheet>)",
           kMain)});
  // The helper's relationships point at drawing2, whose anchors at rows 1 and 5 compete for keys 0
  // and 4.
  const std::vector<ZipEntry> helper_drawing = {
      {"xl/worksheets/_rels/helper.xml.rels",
       fmt::format(
           R"(<Relationships xmlns="{}"><Relationship Id="rId1" Type="{}/drawing" Target="../drawings/drawing2.xml"/></Relationships>)",
           kPkgRel, kR)},
      {"xl/drawings/drawing2.xml", drawing(anchor("xdr", "twoCellAnchor", "10", "1", "rId1") +
                                           anchor("xdr", "twoCellAnchor", "10", "5", "rId2"))},
      {"xl/drawings/_rels/drawing2.xml.rels",
       rels({{"rId1", "../media/helper2.png"}, {"rId2", "../media/helper6.png"}})},
      {"xl/media/helper2.png", "helper K2"},
      {"xl/media/helper6.png", "helper K6"},
  };
  // Inserted at the front so that the helper's drawing comes first in the package.
  helper_first.insert(helper_first.begin(), helper_drawing.begin(), helper_drawing.end());
  // Key 0 goes to the read sheet's in-cell picture over the helper's anchor at row 1; key 4 has
  // only the helper's row-5 anchor.
  EXPECT_EQ(scan(helper_first), "0=in K2;1=over K3;2=in K4;4=helper K6;");
}

}  // namespace
}  // namespace tolvo
