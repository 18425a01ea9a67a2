#include "workbook/foreign_formats.h"

#include <fstream>

#include <fmt/format.h>

#include "lib/text.h"

namespace tolvo::workbook {

namespace {

// Enough of a page for its markup to show through a long style block or script before the
// table; all that is read of the file.
constexpr std::size_t kHeadBytes = 64 * 1024;

// The namespace of Excel 2003's XML spreadsheet ("XML 스프레드시트 2003").
constexpr std::string_view kSpreadsheetMl = "urn:schemas-microsoft-com:office:spreadsheet";

// The head as lower-case ASCII markup: without a byte-order mark, and without the zero bytes of
// UTF-16, whose markup is ASCII too; white space before the first character dropped.
std::string markup_of(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  std::string out;
  out.reserve(head.size());
  for (const char c : head) {
    if (c != '\0') out.push_back(text::ascii_lower_char(c));
  }
  if (out.starts_with("\xFF\xFE") || out.starts_with("\xFE\xFF")) out.erase(0, 2);
  out.erase(0, out.find_first_not_of(" \t\r\n"));
  return out;
}

// What the file is, in the words of the refusal; none when it is none of these.
std::optional<std::string_view> what_it_is(const std::string& markup) {
  // A web archive begins with mail headers ("MIME-Version: 1.0"); its parts are the page.
  const std::size_t colon = markup.find(':');
  if (colon != std::string::npos && colon > 0 &&
      markup.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == colon &&
      markup.find("multipart/related") != std::string::npos) {
    return "웹 보관 파일(MHTML)";
  }
  if (!markup.starts_with("<")) return std::nullopt;
  // An XML spreadsheet may name HTML's namespace for its formatted texts, so it is told first.
  if (markup.find(kSpreadsheetMl) != std::string::npos &&
      (markup.find("<workbook") != std::string::npos ||
       markup.find(":workbook") != std::string::npos)) {
    return "Excel 2003 XML 스프레드시트";
  }
  for (std::string_view tag : {"<html", "<table", "<body"}) {
    if (markup.find(tag) != std::string::npos) return "웹 페이지(HTML)";
  }
  return std::nullopt;
}

// The refusal of the file named `path` whose content is `what`, with what to do. A workbook's
// name on it is the usual trap: then it says that the name misleads; else that the file is
// `plain`.
std::string refusal(const std::filesystem::path& path, std::string_view what,
                    std::string_view plain, std::string_view to_do) {
  const std::string ext = text::ascii_lower(path.extension().string());
  if (ext == ".xls" || ext == ".xlsx" || ext == ".xlsm") {
    return fmt::format("이름은 {} 파일이지만 내용은 {}입니다. {}", ext, what, to_do);
  }
  return fmt::format("{}입니다. {}", plain, to_do);
}

}  // namespace

std::string open_document_refusal(const std::filesystem::path& path) {
  constexpr std::string_view kWhat = "OpenDocument 스프레드시트(*.ods)";
  return refusal(path, kWhat, kWhat,
                 "Excel이나 LibreOffice에서 열어 'Excel 통합 문서(*.xlsx)' 형식으로 저장한 뒤 "
                 "불러오세요.");
}

std::optional<std::string> text_format_refusal(const std::filesystem::path& path,
                                               std::string_view head) {
  const auto what = what_it_is(markup_of(head));
  if (!what) return std::nullopt;
  return refusal(path, *what, fmt::format("{} 파일", *what),
                 "Excel에서 열어 'Excel 통합 문서(*.xlsx)' 형식으로 저장한 뒤 불러오세요.");
}

std::optional<std::string> text_format_refusal(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return text_format_refusal(path, head);
}

}  // namespace tolvo::workbook
