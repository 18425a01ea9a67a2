#include "workbook/workbook_reader.h"

#include <charconv>
#include <map>
#include <string_view>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "lib/text.h"
#include "workbook/xls_reader.h"
#include "workbook/zip_package.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

namespace {

// Largest XML part we read whole (a sheet of a million rows stays well below it).
constexpr std::uint64_t kMaxXmlPartBytes = 512ull << 20;
// The spreadsheet grid's own limits.
constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxCols = 16384;

AppError unreadable(const fs::path& path, std::string_view why) {
  return AppError::internal(
      fmt::format("통합 문서를 읽을 수 없습니다 ({}): {}", path.string(), why));
}

Result<pugi::xml_document> parse_part(const ZipPackage& zip, const std::string& name,
                                      const fs::path& path, bool required) {
  pugi::xml_document doc;
  auto text = zip.read(name, kMaxXmlPartBytes);
  if (!text) {
    if (!required) return doc;
    return unreadable(path, fmt::format("{} 항목이 없거나 너무 큽니다", name));
  }
  // Keep white space inside text runs ("Desk " + "lamp").
  auto parsed =
      doc.load_buffer(text->data(), text->size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!parsed) return unreadable(path, fmt::format("{}: {}", name, parsed.description()));
  return doc;
}

std::string_view local_name(const pugi::xml_node& n) {
  std::string_view name = n.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& n, std::string_view local) {
  for (auto c : n.children()) {
    if (local_name(c) == local) return c;
  }
  return {};
}

// A relationship target as a package name, relative to xl/.
std::string part_name(std::string target) {
  if (!target.empty() && target.front() == '/') return target.substr(1);
  while (target.rfind("./", 0) == 0) target = target.substr(2);
  return "xl/" + target;
}

// The text of a string item: its runs joined, phonetic hints left out.
void collect_text(const pugi::xml_node& n, std::string& out) {
  for (auto c : n.children()) {
    std::string_view name = local_name(c);
    if (name == "rPh") continue;
    if (name == "t") {
      out += c.text().get();
    } else if (c.type() == pugi::node_element) {
      collect_text(c, out);
    }
  }
}

// "B3" as 0-based (row, col); none when malformed or off the grid.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ref(std::string_view ref) {
  std::uint32_t col = 0;
  std::size_t i = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
    col = col * 26 + static_cast<std::uint32_t>(ref[i] - 'A' + 1);
    if (col > kMaxCols) return std::nullopt;
  }
  std::uint32_t row = 0;
  auto r = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  if (i == 0 || r.ec != std::errc() || r.ptr != ref.data() + ref.size() || row == 0 ||
      row > kMaxRows) {
    return std::nullopt;
  }
  return std::make_pair(row - 1, col - 1);
}

ErrorCode error_code(std::string text) {
  if (text == "#GETTING_DATA") text = "#DATA!";
  return {std::move(text)};
}

Result<std::optional<SheetRange>> read_xlsx(const fs::path& path) {
  auto zip = ZipPackage::open(path);
  if (!zip) return unreadable(path, "xlsx 형식(ZIP 패키지)이 아닙니다");
  auto book = parse_part(*zip, "xl/workbook.xml", path, true);
  if (!book.ok()) return std::move(book).error();
  pugi::xml_node sheets = child(child(book->document_element(), "workbook"), "sheets");
  if (!sheets) sheets = child(book->document_element(), "sheets");
  pugi::xml_node first = child(sheets, "sheet");
  if (!first) return std::optional<SheetRange>();
  std::string rid;
  for (auto a : first.attributes()) {
    std::string_view n = a.name();
    if (n.size() >= 3 && n.substr(n.size() - 3) == ":id") rid = a.value();
  }

  auto rels = parse_part(*zip, "xl/_rels/workbook.xml.rels", path, true);
  if (!rels.ok()) return std::move(rels).error();
  std::string sheet_part, strings_part = "xl/sharedStrings.xml";
  for (auto r : rels->document_element().children()) {
    std::string_view type = r.attribute("Type").value();
    if (r.attribute("Id").value() == rid) sheet_part = part_name(r.attribute("Target").value());
    if (type.size() >= 14 && type.substr(type.size() - 14) == "/sharedStrings") {
      strings_part = part_name(r.attribute("Target").value());
    }
  }
  if (sheet_part.empty()) return unreadable(path, "첫 번째 시트의 위치를 찾지 못했습니다");

  std::vector<std::string> shared;
  auto strings = parse_part(*zip, strings_part, path, false);
  if (!strings.ok()) return std::move(strings).error();
  for (auto si : strings->document_element().children()) {
    if (local_name(si) != "si") continue;
    shared.emplace_back();
    collect_text(si, shared.back());
  }

  auto sheet = parse_part(*zip, sheet_part, path, true);
  if (!sheet.ok()) return std::move(sheet).error();
  struct Placed {
    std::uint32_t row, col;
    Cell value;
  };
  std::vector<Placed> cells;
  std::uint32_t next_row = 0;
  for (auto row : child(sheet->document_element(), "sheetData").children()) {
    if (local_name(row) != "row") continue;
    std::uint32_t r = next_row;
    if (auto attr = row.attribute("r")) {
      std::uint32_t n = attr.as_uint();
      if (n == 0 || n > kMaxRows) return unreadable(path, "행 번호가 올바르지 않습니다");
      r = n - 1;
    }
    next_row = r + 1;
    std::uint32_t next_col = 0;
    for (auto c : row.children()) {
      if (local_name(c) != "c") continue;
      std::uint32_t col = next_col;
      if (auto ref = c.attribute("r")) {
        auto at = parse_ref(ref.value());
        if (!at)
          return unreadable(path, fmt::format("셀 주소가 올바르지 않습니다: {}", ref.value()));
        r = at->first;
        col = at->second;
      }
      if (col >= kMaxCols) return unreadable(path, "열이 너무 많습니다");
      next_col = col + 1;
      std::string_view type = c.attribute("t").value();
      pugi::xml_node v = child(c, "v");
      Cell value;
      if (type == "inlineStr") {
        std::string s;
        collect_text(child(c, "is"), s);
        value = std::move(s);
      } else if (!v) {
        continue;  // formatted but empty
      } else if (type == "s") {
        std::size_t i = v.text().as_ullong(~0ull);
        if (i >= shared.size()) return unreadable(path, "공유 문자열 번호가 범위를 벗어났습니다");
        value = shared[i];
      } else if (type == "str") {
        value = std::string(v.text().get());
      } else if (type == "b") {
        value = std::string_view(v.text().get()) == "1";
      } else if (type == "e") {
        value = error_code(v.text().get());
      } else if (type == "d") {
        value = IsoText{v.text().get()};
      } else {
        std::string_view num = text::trim(v.text().get());
        double d = 0;
        auto res = std::from_chars(num.data(), num.data() + num.size(), d);
        if (res.ec != std::errc() || res.ptr != num.data() + num.size()) {
          return unreadable(path, fmt::format("숫자 셀을 읽을 수 없습니다: {}", num));
        }
        value = d;
      }
      cells.push_back({r, col, std::move(value)});
    }
  }
  if (cells.empty()) return std::optional<SheetRange>(SheetRange{});
  std::uint32_t r0 = kMaxRows, c0 = kMaxCols, r1 = 0;
  for (const auto& p : cells) {
    r0 = std::min(r0, p.row);
    c0 = std::min(c0, p.col);
    r1 = std::max(r1, p.row);
  }
  SheetRange range{r0, c0, {}};
  range.rows.resize(r1 - r0 + 1);
  for (auto& p : cells) {
    auto& row = range.rows[p.row - r0];
    std::size_t at = p.col - c0;
    if (row.size() <= at) row.resize(at + 1);
    row[at] = std::move(p.value);
  }
  return std::optional<SheetRange>(std::move(range));
}

std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext;
}

}  // namespace

Result<std::optional<SheetRange>> read_first_sheet(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return AppError::internal(fmt::format("통합 문서 파일을 찾을 수 없습니다: {}", path.string()));
  }
  const std::string ext = lower_extension(path);
  if (ext == ".xlsx" || ext == ".xlsm") return read_xlsx(path);
  if (ext == ".xls") return read_xls_first_sheet(path);
  // Another extension: each format in turn, the ZIP package first, then the compound file.
  if (ZipPackage::open(path)) return read_xlsx(path);
  if (is_compound_file(path)) return read_xls_first_sheet(path);
  return AppError::internal("Cannot detect file format");
}

}  // namespace tolvo::workbook
