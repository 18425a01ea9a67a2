// Files that people take for workbooks but that the import does not read, told apart so that the
// refusal says in Korean what the file is and what to do: Excel's binary workbook (.xlsb, a ZIP
// package whose workbook part is binary), LibreOffice's OpenDocument spreadsheet (.ods, a ZIP
// package whose "mimetype" entry names it), and web pages, web archives and Excel 2003 XML
// spreadsheets saved under a workbook's name (what many web portals' "엑셀 다운로드" gives),
// which Excel opens and can save as a workbook. Pure functions; callable from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvo::workbook {

// What the xlsx reader says, after its "통합 문서를 읽을 수 없습니다 (...)" prefix, of a package
// whose workbook part is binary.
inline constexpr char kBinaryWorkbookText[] =
    "Excel 바이너리 통합 문서(*.xlsb)입니다. Excel에서 열어 'Excel 통합 문서(*.xlsx)' 형식으로 "
    "저장한 뒤 불러오세요.";

// The media type in the "mimetype" entry of an OpenDocument spreadsheet.
inline constexpr std::string_view kOpenDocumentSpreadsheetType =
    "application/vnd.oasis.opendocument.spreadsheet";

// What the xlsx reader says, after its prefix, of an OpenDocument spreadsheet in the file named
// `path` (empty for bytes in memory).
std::string open_document_refusal(const std::filesystem::path& path);

// What to say of the file named `path` whose first bytes are `head`, when they show a web page
// (HTML), a web archive (MHTML) or an Excel 2003 XML spreadsheet; none for any other content.
std::optional<std::string> text_format_refusal(const std::filesystem::path& path,
                                               std::string_view head);

// The same for the file itself, of which only the first bytes are read; none also when it cannot
// be read.
std::optional<std::string> text_format_refusal(const std::filesystem::path& path);

}  // namespace tolvo::workbook
