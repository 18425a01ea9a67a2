#include "workbook/xlsx_reader.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "lib/file_io.h"
#include "lib/text.h"
#include "workbook/compound_file.h"
#include "workbook/encrypted_package.h"
#include "workbook/foreign_formats.h"
#include "workbook/xlsx_package.h"
#include "workbook/xstring.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

namespace {

// Where the workbook came from, for messages: " (its path)", or nothing for bytes in memory; and
// its path (empty for bytes), whose name some messages weigh.
struct Source {
  std::string where;
  fs::path path;

  static Source file(const fs::path& path) { return {fmt::format(" ({})", path.string()), path}; }
  AppError unreadable(std::string_view why) const {
    return AppError::internal(fmt::format("통합 문서를 읽을 수 없습니다{}: {}", where, why));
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

// The text only shrinks from the part's bytes, except that a bad byte may become the three of
// U+FFFD; so a part within the cap keeps the table's offsets within their four bytes.
static_assert(3 * xlsx::kMaxXmlPartBytes < (1ull << 32));

// The text of a string item (`si`, `is`) as its elements stream by: its `t` runs joined, each
// with its escapes decoded, phonetic `rPh` runs left out. Depths count from the item element
// (0); a `t` inside a `t` or anything inside `rPh` is skipped, as are their texts.
class StringItemText {
 public:
  void begin(std::string* out) {
    out_ = out;
    skip_from_ = kNone;
  }
  void open(std::string_view name, std::uint32_t depth) {
    if (skip_from_ != kNone) return;
    const std::string_view local = local_name(name);
    if (local == "rPh" || local == "t") {
      skip_from_ = depth;
      in_run_ = local == "t";
      run_.clear();
    }
  }
  void text(std::string_view piece, std::uint32_t depth) {
    if (in_run_ && depth == skip_from_) run_.append(piece);
  }
  void close(std::uint32_t depth) {
    if (depth != skip_from_) return;
    // A run's text may arrive in pieces that split an escape, so it is decoded whole.
    if (in_run_) append_unescaped(*out_, run_);
    in_run_ = false;
    skip_from_ = kNone;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::string* out_ = nullptr;
  std::uint32_t skip_from_ = kNone;
  bool in_run_ = false;
  std::string run_;
};

// The items of the shared-strings part: the `si` children of its root element.
class SharedStringsReader final : public XmlEvents {
 public:
  explicit SharedStringsReader(SharedStrings& table) : table_(table) {}

  void open(std::string_view name, const XmlAttributes&) override {
    ++depth_;
    if (in_item_) {
      item_.open(name, depth_ - kItemDepth);
    } else if (depth_ == kItemDepth && local_name(name) == "si") {
      in_item_ = true;
      item_.begin(&table_.text());
    }
  }
  void close(std::string_view) override {
    if (in_item_) {
      if (depth_ == kItemDepth) {
        (void)table_.end_item();  // within its offsets: see the static_assert above
        in_item_ = false;
      } else {
        item_.close(depth_ - kItemDepth);
      }
    }
    --depth_;
  }
  void text(std::string_view piece) override {
    if (in_item_) item_.text(piece, depth_ - kItemDepth);
  }

 private:
  static constexpr std::uint32_t kItemDepth = 2;  // the root element is at depth 1
  SharedStrings& table_;
  StringItemText item_;
  std::uint32_t depth_ = 0;
  bool in_item_ = false;
};

// "B3" (letters in either case) as 0-based (row, col); none when malformed or off the grid.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ref(std::string_view ref) {
  std::uint32_t col = 0;
  std::size_t i = 0;
  for (; i < ref.size(); ++i) {
    const char c = text::ascii_upper_char(ref[i]);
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
Result<Cell> cell_value(const xlsx::SheetCell& c,
                        const std::shared_ptr<const SharedStrings>& shared, const Source& source) {
  if (c.type == "inlineStr") return Cell(c.inline_text);
  if (!c.has_value) return Cell();
  std::string_view text = text::trim(c.value);
  if (text.empty()) return Cell();
  if (c.type == "s") {
    std::uint64_t i = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), i);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || i >= shared->size()) {
      return source.unreadable("공유 문자열 번호가 범위를 벗어났습니다");
    }
    return Cell(SharedText(shared, static_cast<std::uint32_t>(i)));
  }
  if (c.type == "str") return Cell(unescape_xstring(c.value));
  if (c.type == "b") return Cell(text == "1" || text::equals_ignore_ascii_case(text, "true"));
  if (c.type == "e") return Cell(error_code(std::string(text)));
  if (c.type == "d") return Cell(IsoText{c.value});
  double d = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), d);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
    return source.unreadable(fmt::format("숫자 셀을 읽을 수 없습니다: {}", text));
  }
  return Cell(d);
}

// The message for a part that could not be read or is not well-formed.
AppError part_failed(const XmlStatus& status, std::string_view name, const Source& source) {
  if (status.fault != ZipFault::None) return source.unreadable(fault_text(status.fault, name));
  return source.unreadable(fmt::format("{}: {}", name, status.parse_error));
}

// An Excel binary workbook (.xlsb) is a package too, whose workbook part is binary: the package
// names it, or, when it names none, it is where Excel puts it.
bool is_binary_workbook(const ZipPackage& zip, std::string_view book_name) {
  return ZipPackage::normalise(book_name).ends_with(".bin") ||
         (!zip.find(book_name) && zip.find("xl/workbook.bin"));
}

// LibreOffice's own format is a ZIP package too, whose "mimetype" entry (its first) names it.
bool is_open_document_spreadsheet(const ZipPackage& zip) {
  const ZipRead type = zip.read("mimetype", kOpenDocumentSpreadsheetType.size() + 64);
  return type.ok() && text::trim(type.bytes) == kOpenDocumentSpreadsheetType;
}

Result<std::optional<SheetRange>> read_package(const ZipPackage& zip, const Source& source) {
  if (is_open_document_spreadsheet(zip)) {
    return source.unreadable(open_document_refusal(source.path));
  }
  XmlStatus status;
  const std::string book_name = xlsx::workbook_part(zip, &status);
  if (!status.ok()) return part_failed(status, xlsx::relationships_part(""), source);
  if (is_binary_workbook(zip, book_name)) return source.unreadable(kBinaryWorkbookText);
  // The relationships tell the sheets' kinds; a workbook that lists no sheet needs none.
  XmlStatus rels_status;
  const auto rels = xlsx::relationships(zip, book_name, &rels_status);
  const auto chosen = xlsx::sheet_to_read(zip, book_name, rels, &status);
  if (!status.ok()) return part_failed(status, book_name, source);
  if (!chosen) return std::optional<SheetRange>();
  if (!rels_status.ok()) {
    return part_failed(rels_status, xlsx::relationships_part(book_name), source);
  }
  const xlsx::Relationship* sheet_rel = xlsx::with_id(rels, chosen->id);
  if (chosen->id.empty() || sheet_rel == nullptr) {
    return source.unreadable("첫 번째 시트의 위치를 찾지 못했습니다");
  }
  const xlsx::Relationship* strings_rel = xlsx::first_of_type(rels, "sharedStrings");
  const std::string strings_name =
      strings_rel != nullptr ? strings_rel->target
                             : std::string(xlsx::folder_of(book_name)) + "sharedStrings.xml";

  auto table = std::make_shared<SharedStrings>();
  {
    SharedStringsReader reader(*table);
    // A workbook without shared strings may do without their part.
    const XmlStatus strings = stream_xml(zip, strings_name, xlsx::kMaxXmlPartBytes, reader);
    if (strings.fault != ZipFault::Missing && !strings.ok()) {
      return part_failed(strings, strings_name, source);
    }
  }
  const std::shared_ptr<const SharedStrings> shared = std::move(table);

  std::vector<PlacedCell> cells;
  std::optional<AppError> failed;
  const xlsx::CellWalk walk = xlsx::for_each_cell(
      zip, sheet_rel->target, xlsx::kMaxXmlPartBytes, [&](const xlsx::SheetCell& c) {
        if (failed) return;
        auto value = cell_value(c, shared, source);
        if (!value.ok()) {
          failed = std::move(value).error();
          return;
        }
        if (!std::holds_alternative<std::monostate>(value.value())) {
          cells.push_back({c.row, c.col, std::move(value).value()});
        }
      });
  if (!walk.part.ok()) return part_failed(walk.part, sheet_rel->target, source);
  if (failed) return std::move(*failed);
  if (walk.problem) return source.unreadable(*walk.problem);
  SheetRange range = make_range(std::move(cells));
  range.sheet_name = chosen->name;
  range.part = sheet_rel->target;
  return std::optional<SheetRange>(std::move(range));
}

// The package inside an encrypted Office file, deciphered as it is read.
Result<std::optional<SheetRange>> read_encrypted(std::string_view file_bytes,
                                                 const Source& source) {
  auto zip = open_encrypted_package(file_bytes);
  if (!zip.ok()) return source.unreadable(zip.error().detail());
  return read_package(*zip, source);
}

AppError not_opened(ZipOpenFault why, const Source& source) {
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
  const Source source = Source::file(path);
  ZipOpenFault why = ZipOpenFault::NotZip;
  auto zip = ZipPackage::open(path, &why);
  if (zip) return read_package(*zip, source);
  if (is_encrypted_office_file(path)) {
    auto bytes = read_file(path);
    if (!bytes.ok()) return source.unreadable(bytes.error().detail());
    return read_encrypted(*bytes, source);
  }
  return not_opened(why, source);
}

Result<std::optional<SheetRange>> read_xlsx_bytes(std::string_view bytes) {
  const Source source{};
  ZipOpenFault why = ZipOpenFault::NotZip;
  auto zip = ZipPackage::open_bytes(bytes, &why);
  if (zip) return read_package(*zip, source);
  if (is_encrypted_package(bytes)) return read_encrypted(bytes, source);
  return not_opened(why, source);
}

Result<std::optional<SheetRange>> read_encrypted_xlsx(std::string_view file_bytes,
                                                      std::string_view where) {
  return read_encrypted(file_bytes, Source{std::string(where), {}});
}

namespace xlsx {

namespace {

// A row's `r` read leniently, as our readers always did: white space before it, a sign, decimal
// digits or "0x" and hexadecimal ones, and whatever follows them ignored. A negative number, no
// digits or one beyond the grid give 0, which no row has.
std::uint32_t row_number(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  const bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  std::uint64_t n = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n, base);
  if (negative || r.ec != std::errc() || n > kMaxSheetRows) return 0;
  return static_cast<std::uint32_t>(n);
}

// The cells of a sheet part: the `c` children of the `row` children of the root element's first
// `sheetData`; of a cell, its first `v` and its first `is`.
class SheetReader final : public XmlEvents {
 public:
  explicit SheetReader(const CellVisitor& visit) : visit_(visit) {}

  const std::optional<std::string>& problem() const { return problem_; }

  void open(std::string_view name, const XmlAttributes& attributes) override {
    ++depth_;
    if (problem_) return;
    if (in_inline_) {
      item_.open(name, depth_ - kCellDepth - 1);
      return;
    }
    const std::string_view local = local_name(name);
    switch (depth_) {
      case kSheetDataDepth:
        if (local == "sheetData" && !sheet_data_seen_) sheet_data_seen_ = in_sheet_data_ = true;
        break;
      case kRowDepth:
        if (in_sheet_data_ && local == "row") open_row(attributes);
        break;
      case kCellDepth:
        if (in_row_ && local == "c") open_cell(attributes);
        break;
      case kCellDepth + 1:
        if (!in_cell_) break;
        if (local == "v" && !cell_.has_value) {
          cell_.has_value = in_value_ = true;
        } else if (local == "is" && !cell_.has_inline) {
          cell_.has_inline = in_inline_ = true;
          item_.begin(&cell_.inline_text);
        }
        break;
      default:
        break;
    }
  }

  void close(std::string_view) override {
    if (!problem_) {
      if (in_inline_ && depth_ > kCellDepth + 1) {
        item_.close(depth_ - kCellDepth - 1);
      } else {
        switch (depth_) {
          case kSheetDataDepth:
            in_sheet_data_ = false;
            break;
          case kRowDepth:
            in_row_ = false;
            break;
          case kCellDepth:
            if (in_cell_) visit_(cell_);
            in_cell_ = false;
            break;
          case kCellDepth + 1:
            in_value_ = in_inline_ = false;
            break;
          default:
            break;
        }
      }
    }
    --depth_;
  }

  void text(std::string_view piece) override {
    if (problem_) return;
    if (in_value_ && depth_ == kCellDepth + 1) cell_.value.append(piece);
    if (in_inline_) item_.text(piece, depth_ - kCellDepth - 1);
  }

 private:
  static constexpr std::uint32_t kSheetDataDepth = 2;  // the root element is at depth 1
  static constexpr std::uint32_t kRowDepth = 3;
  static constexpr std::uint32_t kCellDepth = 4;

  void open_row(const XmlAttributes& attributes) {
    std::uint32_t r = next_row_;
    if (auto attr = attributes.find("r")) {
      const std::uint32_t n = row_number(*attr);
      if (n == 0) {
        problem_ = "행 번호가 올바르지 않습니다";
        return;
      }
      r = n - 1;
    }
    row_ = r;
    next_row_ = r + 1;
    next_col_ = 0;
    in_row_ = true;
  }

  void open_cell(const XmlAttributes& attributes) {
    std::uint32_t col = next_col_;
    if (auto ref = attributes.find("r")) {
      auto at = parse_ref(*ref);
      if (!at) {
        problem_ = fmt::format("셀 주소가 올바르지 않습니다: {}", *ref);
        return;
      }
      // A cell's own reference moves the row for the cells after it too.
      row_ = at->first;
      col = at->second;
    }
    if (col >= kMaxSheetCols) {
      problem_ = "열이 너무 많습니다";
      return;
    }
    next_col_ = col + 1;
    cell_.row = row_;
    cell_.col = col;
    auto type = attributes.find("t");
    cell_.type.assign(type.value_or(""));
    auto metadata = attributes.find("vm");
    cell_.has_metadata = metadata.has_value();
    cell_.metadata.assign(metadata.value_or(""));
    cell_.has_value = cell_.has_inline = false;
    cell_.value.clear();
    cell_.inline_text.clear();
    in_cell_ = true;
  }

  const CellVisitor& visit_;
  std::optional<std::string> problem_;
  std::uint32_t depth_ = 0;
  bool sheet_data_seen_ = false;
  bool in_sheet_data_ = false;
  bool in_row_ = false;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  std::uint32_t row_ = 0;
  std::uint32_t next_row_ = 0;
  std::uint32_t next_col_ = 0;
  SheetCell cell_;
  StringItemText item_;
};

}  // namespace

CellWalk for_each_cell(const ZipPackage& zip, std::string_view name, std::uint64_t cap,
                       const CellVisitor& visit) {
  SheetReader reader(visit);
  CellWalk walk;
  walk.part = stream_xml(zip, name, cap, reader);
  walk.problem = reader.problem();
  return walk;
}

}  // namespace xlsx

}  // namespace tolvo::workbook
