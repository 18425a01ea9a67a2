// Files taken for workbooks that the import does not read: an Excel binary workbook, an
// OpenDocument spreadsheet, and web pages, web archives and XML spreadsheets under a workbook's
// name. Each used to be refused in
// words that suggest damage ("xl/workbook.bin: not well-formed (invalid token)") or a wrong
// format ("Excel 97-2003 형식(xls) 파일이 아닙니다"); each now says what it is and what to do.
#include "workbook/foreign_formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#include "support/xls_probe.h"
#include "support/zip_writer.h"
#include "workbook/workbook_reader.h"

namespace tolvo::workbook {
namespace {

namespace fs = std::filesystem;

constexpr char kWhatToDo[] =
    "Excel에서 열어 'Excel 통합 문서(*.xlsx)' 형식으로 저장한 뒤 불러오세요.";

std::string refusal(const fs::path& path) {
  auto r = read_first_sheet(path);
  return r.ok() ? "(read)" : r.error().display();
}

std::string utf16le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) out += std::string(1, c) + '\0';
  return out;
}

// As a web portal's "엑셀 다운로드" gives it, and as Excel itself saves a sheet as a web page.
const std::string kPortalPage =
    "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\r\n<head><meta http-equiv=Content-Type "
    "content=\"text/html; charset=utf-8\"><style>td { mso-number-format:\\@; }</style></head>"
    "<body><table border=1><tr><td>품목명</td><td>품목분류</td><td>입고부서</td></tr>"
    "<tr><td>책상</td><td>가구</td><td>총무팀</td></tr></table></body></html>";
const std::string kExcelWebArchive =
    "MIME-Version: 1.0\r\nX-Document-Type: Workbook\r\nContent-Type: multipart/related; "
    "boundary=\"----=_NextPart_01DA0000.12345678\"\r\n\r\nThis document is a Single File Web "
    "Page, also known as a Web Archive file.\r\n";
const std::string kXmlSpreadsheet =
    "<?xml version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n<Workbook "
    "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" "
    "xmlns:html=\"http://www.w3.org/TR/REC-html40\"><Worksheet ss:Name=\"재고\"><Table><Row><Cell>"
    "<Data ss:Type=\"String\">품목명</Data></Cell></Row></Table></Worksheet></Workbook>";

TEST(ForeignFormats, WebPagesAndXmlSpreadsheetsSayWhatTheyAre) {
  testing::TempDir dir;
  const struct {
    const char* name;
    std::string content;
    std::string says;  // after the path
  } cases[] = {
      {"portal.xls", kPortalPage, "이름은 .xls 파일이지만 내용은 웹 페이지(HTML)입니다. "},
      {"upper.XLS", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<HTML><BODY>",
       "이름은 .xls 파일이지만 내용은 웹 페이지(HTML)입니다. "},
      {"bare.xls", "\r\n\r\n  <table><tr><td>품목명</td></tr></table>",
       "이름은 .xls 파일이지만 내용은 웹 페이지(HTML)입니다. "},
      {"bom.xlsx", "\xEF\xBB\xBF<meta charset=\"utf-8\"><table>",
       "이름은 .xlsx 파일이지만 내용은 웹 페이지(HTML)입니다. "},
      {"wide.xls", utf16le("<html><body><table>"),
       "이름은 .xls 파일이지만 내용은 웹 페이지(HTML)입니다. "},
      {"xhtml.xls", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">",
       "이름은 .xls 파일이지만 내용은 웹 페이지(HTML)입니다. "},
      {"page.html", kPortalPage, "웹 페이지(HTML) 파일입니다. "},
      {"archive.xls", kExcelWebArchive,
       "이름은 .xls 파일이지만 내용은 웹 보관 파일(MHTML)입니다. "},
      {"saved.mht",
       "From: <Saved by Blink>\r\nSubject: report\r\nMIME-Version: 1.0\r\nContent-Type: "
       "multipart/related;\r\n\ttype=\"text/html\"",
       "웹 보관 파일(MHTML) 파일입니다. "},
      {"xml2003.xls", kXmlSpreadsheet,
       "이름은 .xls 파일이지만 내용은 Excel 2003 XML 스프레드시트입니다. "},
      {"xml2003.xml", kXmlSpreadsheet, "Excel 2003 XML 스프레드시트 파일입니다. "},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    std::ofstream(p, std::ios::binary) << c.content;
    EXPECT_EQ(refusal(p),
              "통합 문서를 읽을 수 없습니다 (" + p.string() + "): " + c.says + kWhatToDo)
        << c.name;
  }

  // What is none of them keeps the refusal of its name or the reader's own.
  const struct {
    const char* name;
    std::string content;
    std::string says;
  } others[] = {
      {"notes.txt", "hello", "Cannot detect file format"},
      {"empty.dat", "", "Cannot detect file format"},
      {"other.xml", "<?xml version=\"1.0\"?><catalog><book/></catalog>",
       "Cannot detect file format"},
      {"mail.xls", "Subject: no parts\r\n\r\nhello",
       "통합 문서를 읽을 수 없습니다 ({}): Excel 97-2003 형식(xls) 파일이 아닙니다"},
      {"tabs.xls", "품목명\t품목분류\t입고부서\r\n책상\t가구\t총무팀\r\n",
       "통합 문서를 읽을 수 없습니다 ({}): Excel 97-2003 형식(xls) 파일이 아닙니다"},
  };
  for (const auto& c : others) {
    const fs::path p = dir / c.name;
    std::ofstream(p, std::ios::binary) << c.content;
    std::string says = c.says;
    if (auto at = says.find("{}"); at != std::string::npos) says.replace(at, 2, p.string());
    EXPECT_EQ(refusal(p), says) << c.name;
  }
}

TEST(ForeignFormats, AnExcelBinaryWorkbookSaysWhatItIs) {
  testing::TempDir dir;
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.bin\"/></Relationships>";
  // The records of a binary workbook part: BrtBeginBook and on, no XML.
  const std::string binary("\x83\x01\x00\x80\x01\x2C\x00\x00\x00\x00", 10);
  const struct {
    const char* name;
    std::vector<testing::ZipEntry> entries;
  } cases[] = {
      {"book.xlsb",
       {{"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels", rels},
        {"xl/workbook.bin", binary},
        {"xl/worksheets/sheet1.bin", binary}}},
      // Without the package's relationships the workbook part is where Excel puts it.
      {"no_rels.xlsb", {{"xl/workbook.bin", binary}, {"xl/worksheets/sheet1.bin", binary}}},
      // Named as an xlsx, it is the same.
      {"renamed.xlsx", {{"_rels/.rels", rels}, {"xl/workbook.bin", binary}}},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    testing::write_zip(p, c.entries);
    EXPECT_EQ(refusal(p),
              "통합 문서를 읽을 수 없습니다 (" + p.string() + "): " + kBinaryWorkbookText)
        << c.name;
  }
}

// LibreOffice's own format is a ZIP package too; it was refused as a damaged xlsx
// ("xl/workbook.xml 항목이 없습니다"). It now says what it is, whatever its name.
TEST(ForeignFormats, AnOpenDocumentSpreadsheetSaysWhatItIs) {
  testing::TempDir dir;
  const fs::path csv = dir / "saved.csv";
  std::ofstream(csv) << "a,b\n1,2\n";
  testing::libreoffice_convert({csv}, "ods", dir.path());
  const std::string saved = testing::read_bytes(dir / "saved.ods");
  auto package = [&](const std::string& type) {
    const fs::path p = dir / "package.zip";
    testing::write_zip(p, {{"mimetype", type, false},
                           {"content.xml", "<office:document-content/>"},
                           {"META-INF/manifest.xml", "<manifest:manifest/>"}});
    return testing::read_bytes(p);
  };
  const std::string tiny = package(std::string(kOpenDocumentSpreadsheetType));
  const std::string ods = "OpenDocument 스프레드시트(*.ods)입니다. ";
  const std::string to_do =
      "Excel이나 LibreOffice에서 열어 'Excel 통합 문서(*.xlsx)' 형식으로 저장한 뒤 불러오세요.";
  const struct {
    const char* name;
    std::string content;
    std::string says;  // after the path
  } cases[] = {
      {"saved.ods", saved, ods + to_do},
      {"tiny.ods", tiny, ods + to_do},
      {"renamed.xlsx", saved, "이름은 .xlsx 파일이지만 내용은 " + ods + to_do},
      {"UPPER.XLS", tiny, "이름은 .xls 파일이지만 내용은 " + ods + to_do},
      {"macro.xlsm", tiny, "이름은 .xlsm 파일이지만 내용은 " + ods + to_do},
      {"no_extension", tiny, ods + to_do},
      // Another OpenDocument kind is not a spreadsheet: the reader's own refusal.
      {"text.ods", package("application/vnd.oasis.opendocument.text"),
       "xl/workbook.xml 항목이 없습니다"},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    std::ofstream(p, std::ios::binary) << c.content;
    EXPECT_EQ(refusal(p), "통합 문서를 읽을 수 없습니다 (" + p.string() + "): " + c.says) << c.name;
  }
}

}  // namespace
}  // namespace tolvo::workbook
