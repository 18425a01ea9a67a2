#include "workbook/xlsx_reader.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "lib/file_io.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "workbook/compound_file.h"
#include "workbook/xlsx_package.h"
#include "workbook/xml_walk.h"
#include "workbook/zip_package.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

namespace {

// An encrypted package larger than this is not looked into for its password message.
constexpr std::uint64_t kMaxEncryptedFileBytes = 512ull << 20;

// Where the workbook came from, for messages: its path, or nothing for bytes in memory.
struct Source {
  std::string label;

  AppError unreadable(std::string_view why) const {
    if (label.empty())
      return AppError::internal(fmt::format("통합 문서를 읽을 수 없습니다: {}", why));
    return AppError::internal(fmt::format("통합 문서를 읽을 수 없습니다 ({}): {}", label, why));
  }
};

std::string fault_text(ZipFault fault, std::string_view name) {
  switch (fault) {
    case ZipFault::None:
      break;
    case ZipFault::Missing:
      return fmt::format("{} 항목이 없습니다", name);
    case ZipFault::TooBig:
      return fmt::format("{} 항목이 너무 큽니다 (최대 {} MB)", name, xlsx::kMaxXmlPartBytes >> 20);
    case ZipFault::Encrypted:
      return kPasswordProtectedText;
    case ZipFault::Unsupported:
      return fmt::format("{} 항목의 압축 방식을 지원하지 않습니다", name);
    case ZipFault::BadCrc:
      return fmt::format("파일이 손상되었습니다: {} 항목의 내용이 검사합(CRC)과 맞지 않습니다",
                         name);
    case ZipFault::BadData:
      return fmt::format("파일이 손상되었습니다: {} 항목의 압축 데이터를 풀 수 없습니다", name);
    case ZipFault::Unreadable:
      return fmt::format("{} 항목을 읽을 수 없습니다", name);
  }
  return {};
}

// A part the reading needs (or may do without, when `required` is false and it is missing).
Result<pugi::xml_document> part(const ZipPackage& zip, const std::string& name,
                                const Source& source, bool required) {
  xlsx::XmlPart p = xlsx::load_xml(zip, name, xlsx::kMaxXmlPartBytes);
  if (p.fault == ZipFault::Missing && !required) return pugi::xml_document();
  if (p.fault != ZipFault::None) return source.unreadable(fault_text(p.fault, name));
  if (!p.parse_error.empty()) return source.unreadable(fmt::format("{}: {}", name, p.parse_error));
  return std::move(p.doc);
}

// Text from the file as we hand it on: well-formed UTF-8, bad bytes shown as U+FFFD.
std::string clean(std::string s) {
  if (is_valid_utf8(s)) return s;
  return to_valid_utf8(s);
}

// The text of a string item: its runs joined, phonetic hints left out. Runs may nest as deep
// as the file likes; the walk keeps no stack of its own per level.
std::string string_item_text(const pugi::xml_node& item) {
  std::string out;
  walk_elements(
      item,
      [&](const pugi::xml_node& n) {
        std::string_view name = local_name(n);
        if (name == "rPh") return false;
        if (name == "t") {
          out += own_text(n);
          return false;
        }
        return true;
      },
      [](const pugi::xml_node&) {});
  return clean(std::move(out));
}

// "B3" (letters in either case) as 0-based (row, col); none when malformed or off the grid.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ref(std::string_view ref) {
  std::uint32_t col = 0;
  std::size_t i = 0;
  for (; i < ref.size(); ++i) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
    if (col > kMaxSheetCols) return std::nullopt;
  }
  std::uint32_t row = 0;
  auto r = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  if (i == 0 || r.ec != std::errc() || r.ptr != ref.data() + ref.size() || row == 0 ||
      row > kMaxSheetRows) {
    return std::nullopt;
  }
  return std::make_pair(row - 1, col - 1);
}

ErrorCode error_code(std::string text) {
  if (text == "#GETTING_DATA") text = "#DATA!";
  return {std::move(text)};
}

// The cell's value; empty for a cell with no value or an empty one (a formula whose result was
// never stored, a shared string without its number).
Result<Cell> cell_value(const pugi::xml_node& c, const std::vector<std::string>& shared,
                        const Source& source) {
  std::string_view type = c.attribute("t").value();
  if (type == "inlineStr") return Cell(string_item_text(child(c, "is")));
  pugi::xml_node v = child(c, "v");
  if (!v) return Cell();
  std::string raw = own_text(v);
  std::string_view text = text::trim(raw);
  if (text.empty()) return Cell();
  if (type == "s") {
    std::uint64_t i = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), i);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || i >= shared.size()) {
      return source.unreadable("공유 문자열 번호가 범위를 벗어났습니다");
    }
    return Cell(shared[i]);
  }
  if (type == "str") return Cell(clean(std::move(raw)));
  if (type == "b") return Cell(text == "1" || text::equals_ignore_ascii_case(text, "true"));
  if (type == "e") return Cell(error_code(clean(std::string(text))));
  if (type == "d") return Cell(IsoText{clean(std::move(raw))});
  double d = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), d);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    return source.unreadable(
        fmt::format("숫자 셀을 읽을 수 없습니다: {}", clean(std::string(text))));
  }
  return Cell(d);
}

Result<std::optional<SheetRange>> read_package(const ZipPackage& zip, const Source& source) {
  ZipFault rels_fault = ZipFault::None;
  std::string rels_error;
  const std::string book_name = xlsx::workbook_part(zip, &rels_fault, &rels_error);
  if (rels_fault != ZipFault::None) {
    return source.unreadable(fault_text(rels_fault, xlsx::relationships_part("")));
  }
  if (!rels_error.empty()) {
    return source.unreadable(fmt::format("{}: {}", xlsx::relationships_part(""), rels_error));
  }
  auto book = part(zip, book_name, source, true);
  if (!book.ok()) return std::move(book).error();
  const std::string rid = xlsx::first_sheet_id(book.value());
  if (rid.empty() && !child(child(book->document_element(), "sheets"), "sheet")) {
    return std::optional<SheetRange>();
  }

  const std::string rels_name = xlsx::relationships_part(book_name);
  auto rels_doc = part(zip, rels_name, source, true);
  if (!rels_doc.ok()) return std::move(rels_doc).error();
  const auto rels = xlsx::relationships(rels_doc.value(), book_name);
  const xlsx::Relationship* sheet_rel = xlsx::with_id(rels, rid);
  if (rid.empty() || sheet_rel == nullptr) {
    return source.unreadable("첫 번째 시트의 위치를 찾지 못했습니다");
  }
  const xlsx::Relationship* strings_rel = xlsx::first_of_type(rels, "sharedStrings");
  const std::string strings_name =
      strings_rel != nullptr ? strings_rel->target
                             : std::string(xlsx::folder_of(book_name)) + "sharedStrings.xml";

  std::vector<std::string> shared;
  {
    auto strings = part(zip, strings_name, source, false);
    if (!strings.ok()) return std::move(strings).error();
    for (auto si : strings->document_element().children()) {
      if (si.type() == pugi::node_element && local_name(si) == "si") {
        shared.push_back(string_item_text(si));
      }
    }
  }

  auto sheet = part(zip, sheet_rel->target, source, true);
  if (!sheet.ok()) return std::move(sheet).error();
  std::vector<PlacedCell> cells;
  std::optional<AppError> failed;
  auto problem = xlsx::for_each_cell(
      sheet.value(), [&](std::uint32_t row, std::uint32_t col, const pugi::xml_node& c) {
        if (failed) return;
        auto value = cell_value(c, shared, source);
        if (!value.ok()) {
          failed = std::move(value).error();
          return;
        }
        if (!std::holds_alternative<std::monostate>(value.value())) {
          cells.push_back({row, col, std::move(value).value()});
        }
      });
  if (failed) return std::move(*failed);
  if (problem) return source.unreadable(*problem);
  return std::optional<SheetRange>(make_range(std::move(cells)));
}

AppError not_opened(ZipOpenFault why, bool encrypted, const Source& source) {
  if (encrypted) return source.unreadable(kPasswordProtectedText);
  switch (why) {
    case ZipOpenFault::Unreadable:
      return source.unreadable("파일을 읽을 수 없습니다");
    case ZipOpenFault::Damaged:
      return source.unreadable("파일이 손상되었습니다 (ZIP 패키지가 잘렸거나 목차가 깨졌습니다)");
    case ZipOpenFault::NotZip:
      break;
  }
  return source.unreadable("xlsx 형식(ZIP 패키지)이 아닙니다");
}

}  // namespace

bool is_encrypted_office_file(const fs::path& path) {
  if (!is_compound_file(path)) return false;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxEncryptedFileBytes) return false;
  auto bytes = read_file(path);
  return bytes.ok() && is_encrypted_package(*bytes);
}

Result<std::optional<SheetRange>> read_xlsx(const fs::path& path) {
  const Source source{path.string()};
  ZipOpenFault why = ZipOpenFault::NotZip;
  auto zip = ZipPackage::open(path, &why);
  if (!zip) return not_opened(why, is_encrypted_office_file(path), source);
  return read_package(*zip, source);
}

Result<std::optional<SheetRange>> read_xlsx_bytes(std::string_view bytes) {
  const Source source{};
  ZipOpenFault why = ZipOpenFault::NotZip;
  auto zip = ZipPackage::open_bytes(bytes, &why);
  if (!zip) return not_opened(why, is_encrypted_package(bytes), source);
  return read_package(*zip, source);
}

namespace xlsx {

std::optional<std::string> for_each_cell(const pugi::xml_document& sheet,
                                         const CellVisitor& visit) {
  std::uint32_t next_row = 0;
  for (auto row : child(sheet.document_element(), "sheetData").children()) {
    if (row.type() != pugi::node_element || local_name(row) != "row") continue;
    std::uint32_t r = next_row;
    if (auto attr = row.attribute("r")) {
      std::uint32_t n = attr.as_uint();
      if (n == 0 || n > kMaxSheetRows) return "행 번호가 올바르지 않습니다";
      r = n - 1;
    }
    next_row = r + 1;
    std::uint32_t next_col = 0;
    for (auto c : row.children()) {
      if (c.type() != pugi::node_element || local_name(c) != "c") continue;
      std::uint32_t col = next_col;
      if (auto ref = c.attribute("r")) {
        auto at = parse_ref(ref.value());
        if (!at) return fmt::format("셀 주소가 올바르지 않습니다: {}", clean(ref.value()));
        r = at->first;
        col = at->second;
      }
      if (col >= kMaxSheetCols) return "열이 너무 많습니다";
      next_col = col + 1;
      visit(r, col, c);
    }
  }
  return std::nullopt;
}

}  // namespace xlsx

}  // namespace tolvo::workbook
