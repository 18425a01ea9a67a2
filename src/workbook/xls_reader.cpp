#include "workbook/xls_reader.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/byte_cursor.h"
#include "lib/file_io.h"
#include "lib/utf8.h"
#include "workbook/biff_format.h"
#include "workbook/compound_file.h"
#include "workbook/xls_decryption.h"
#include "workbook/xlsx_reader.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

namespace {

// Largest workbook file read whole (Excel 97-2003 files stay far below it).
constexpr std::uint64_t kMaxWorkbookBytes = 512ull << 20;
// Excel 5/95 files without a CODEPAGE record are in the Windows Western code page.
constexpr std::uint16_t kDefaultCodePage = 1252;

constexpr std::string_view kCellCut = "셀 레코드가 잘렸습니다";

// A 30-bit integer or the high half of a float, either possibly scaled by 100.
double rk_value(std::uint32_t rk) {
  const double v =
      (rk & biff::kRkInteger) != 0
          ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
          : std::bit_cast<double>(static_cast<std::uint64_t>(rk & ~biff::kRkFlagBits) << 32);
  return (rk & biff::kRkDividedBy100) != 0 ? v / 100 : v;
}

std::optional<ErrorCode> error_code(std::uint8_t code) {
  switch (code) {
    case biff::kErrorNull:
      return ErrorCode{"#NULL!"};
    case biff::kErrorDiv0:
      return ErrorCode{"#DIV/0!"};
    case biff::kErrorValue:
      return ErrorCode{"#VALUE!"};
    case biff::kErrorRef:
      return ErrorCode{"#REF!"};
    case biff::kErrorName:
      return ErrorCode{"#NAME?"};
    case biff::kErrorNum:
      return ErrorCode{"#NUM!"};
    case biff::kErrorNa:
      return ErrorCode{"#N/A"};
    case biff::kErrorGettingData:
      return ErrorCode{"#DATA!"};  // Excel's #GETTING_DATA
    default:
      return std::nullopt;
  }
}

// "B3" for messages.
std::string cell_name(std::uint32_t row, std::uint32_t col) {
  std::string letters;
  for (std::uint32_t c = col + 1; c > 0; c = (c - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return fmt::format("{}{}", letters, row + 1);
}

std::string utf8_of(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  append_utf8_of_utf16(out, units);
  return out;
}

struct Record {
  std::uint16_t type = 0;
  std::string_view data;
};

struct Bof {
  std::uint16_t version = 0;
  std::uint16_t kind = 0;
};

// A BOF record's version and substream kind; false for another record or one cut short.
bool read_bof(const Record& r, Bof& bof) {
  ByteCursor c(r.data);
  return r.type == biff::kBof && c.read_u16(bof.version) && c.read_u16(bof.kind);
}

// The row and column that every cell record begins with, and the cell format after them.
struct CellHead {
  std::uint16_t row = 0;
  std::uint16_t col = 0;
};

bool read_cell_head(ByteCursor& c, CellHead& head) {
  return c.read_u16(head.row) && c.read_u16(head.col) && c.skip(biff::kCellFormatBytes);
}

// The same for the cell records of BIFF2, whose cell attributes take three bytes.
bool read_biff2_cell_head(ByteCursor& c, CellHead& head) {
  return c.read_u16(head.row) && c.read_u16(head.col) && c.skip(biff::kBiff2CellAttributeBytes);
}

// The records of a stream from a position on.
class Records {
 public:
  Records(std::string_view stream, std::size_t at)
      : rest_(at <= stream.size() ? stream.substr(at) : std::string_view()) {}

  // The next record; false at the stream's end, or when a record runs past it (truncated()).
  bool next(Record& r) {
    ByteCursor after;
    switch (front(r, after)) {
      case Front::kRecord:
        rest_ = after;
        return true;
      case Front::kCut:
        truncated_ = true;
        return false;
      case Front::kNone:
        return false;
    }
    return false;
  }
  // Appends the data of the CONTINUE records right after the last record, and skips them.
  void take_continues(std::vector<std::string_view>& parts) {
    Record r;
    ByteCursor after;
    // A CONTINUE record cut off is left for next() to report.
    while (front(r, after) == Front::kRecord && r.type == biff::kContinue) {
      parts.push_back(r.data);
      rest_ = after;
    }
  }
  bool truncated() const { return truncated_; }

 private:
  enum class Front { kRecord, kCut, kNone };

  // The record at the front, and the cursor after it. Fewer than four bytes left after the last
  // record are padding, not a record.
  Front front(Record& r, ByteCursor& after) const {
    ByteCursor c = rest_;
    std::uint16_t type = 0, length = 0;
    if (!c.read_u16(type) || !c.read_u16(length)) return Front::kNone;
    std::string_view data;
    if (!c.read_bytes(length, data)) return Front::kCut;
    r = {type, data};
    after = c;
    return Front::kRecord;
  }

  ByteCursor rest_;
  bool truncated_ = false;
};

// The data of one record and its CONTINUE records, read as one sequence of bytes. Characters of
// a string that run on into the next piece are preceded there by a new option byte, which says
// again whether they take one byte or two.
class Pieces {
 public:
  explicit Pieces(std::vector<std::string_view> parts) : parts_(std::move(parts)) {
    for (auto p : parts_) left_ += p.size();
  }

  std::uint64_t remaining() const { return left_; }
  bool at_end() const { return left_ == 0; }

  bool read_u8(std::uint8_t& v) {
    if (left_ < 1) return false;
    settle();
    v = static_cast<std::uint8_t>(parts_[part_][pos_]);
    ++pos_;
    --left_;
    return true;
  }
  bool read_u16(std::uint16_t& v) {
    std::uint8_t a = 0, b = 0;
    if (!read_u8(a) || !read_u8(b)) return false;
    v = static_cast<std::uint16_t>(a | b << 8);
    return true;
  }
  bool read_u32(std::uint32_t& v) {
    std::uint16_t a = 0, b = 0;
    if (!read_u16(a) || !read_u16(b)) return false;
    v = a | static_cast<std::uint32_t>(b) << 16;
    return true;
  }
  bool skip(std::uint64_t n) {
    if (left_ < n) return false;
    left_ -= n;
    while (n > 0) {
      settle();
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, parts_[part_].size() - pos_));
      pos_ += take;
      n -= take;
    }
    return true;
  }
  // `count` characters, of two bytes each when `wide`, appended as UTF-16 code units.
  bool chars(std::size_t count, bool wide, std::u16string& out) {
    while (count > 0) {
      if (part_ < parts_.size() && pos_ == parts_[part_].size()) {
        // The characters run on into the next piece, which starts with their option byte.
        do {
          ++part_;
        } while (part_ < parts_.size() && parts_[part_].empty());
        if (part_ == parts_.size()) return false;
        wide = (parts_[part_][0] & biff::kStringWide) != 0;
        pos_ = 1;
        --left_;
        continue;
      }
      if (part_ == parts_.size()) return false;
      std::string_view p = parts_[part_].substr(pos_);
      const std::size_t have = wide ? p.size() / 2 : p.size();
      if (have == 0) {
        // A lone byte where two were due: writers never split a character; drop it.
        pos_ += p.size();
        left_ -= p.size();
        continue;
      }
      const std::size_t take = std::min(have, count);
      ByteCursor c(p);  // holds `take` characters
      for (std::size_t i = 0; i < take; ++i) {
        std::uint16_t unit = 0;
        std::uint8_t narrow = 0;
        if (wide) {
          (void)c.read_u16(unit);
        } else {
          (void)c.read_u8(narrow);
          unit = narrow;
        }
        out.push_back(static_cast<char16_t>(unit));
      }
      const std::size_t used = wide ? 2 * take : take;
      pos_ += used;
      left_ -= used;
      count -= take;
    }
    return true;
  }

 private:
  // Moves past finished pieces; only called while bytes are left.
  void settle() {
    while (pos_ == parts_[part_].size()) {
      ++part_;
      pos_ = 0;
    }
  }

  std::vector<std::string_view> parts_;
  std::size_t part_ = 0, pos_ = 0;
  std::uint64_t left_ = 0;
};

// 8-bit texts of Excel 5/95 files in the workbook's code page, as UTF-8. Bytes that the code
// page does not map become U+FFFD.
class CodePage {
 public:
  CodePage() = default;
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
  ~CodePage() {
    if (cd_ != kClosed) iconv_close(cd_);
  }

  // False when iconv knows no such code page.
  bool open(std::uint16_t page) {
    std::string name;
    switch (page) {
      case 367:
        name = "ASCII";
        break;
      case biff::kCodePageUtf16:
        name = "UTF-16LE";
        break;
      case 1361:
        name = "JOHAB";
        break;
      case 10000:
      case 32768:
        name = "MACINTOSH";
        break;
      case 32769:
        name = "CP1252";
        break;
      case 65001:
        name = "UTF-8";
        break;
      default:
        name = fmt::format("CP{}", page);
    }
    cd_ = iconv_open("UTF-8", name.c_str());
    return cd_ != kClosed;
  }

  std::string decode(std::string_view bytes) {
    bool ascii = true;
    for (char ch : bytes) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (ascii && page_is_ascii_compatible_) return std::string(bytes);
    std::string out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char buf[1024];
    while (in_left > 0) {
      char* o = buf;
      std::size_t o_left = sizeof buf;
      const std::size_t rc = iconv(cd_, &in, &in_left, &o, &o_left);
      out.append(buf, static_cast<std::size_t>(o - buf));
      if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      // Unmapped or cut off: one replacement for the byte, then go on after it.
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

  void set_ascii_compatible(bool yes) { page_is_ascii_compatible_ = yes; }

 private:
  static inline const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
  iconv_t cd_ = kClosed;
  bool page_is_ascii_compatible_ = true;
};

// One Workbook (BIFF8) or Book (BIFF5) stream.
class BiffReader {
 public:
  BiffReader(std::string_view stream, std::string where) : s_(stream), where_(std::move(where)) {}

  Result<std::optional<SheetRange>> read(bool workbook_stream) {
    Records records(s_, 0);
    Record first;
    Bof bof;
    if (!records.next(first) || !read_bof(first, bof) || bof.kind != biff::kGlobalsKind) {
      return fail("통합 문서의 시작 레코드(BOF)가 없습니다");
    }
    const std::uint16_t version = bof.version;
    biff8_ = version == biff::kBiff8Version || (version != biff::kBiff5Version && workbook_stream);

    bool listed = false;
    std::uint16_t code_page = kDefaultCodePage;
    Record r;
    while (records.next(r) && r.type != biff::kEof) {
      switch (r.type) {
        case biff::kFilePass:
          break;  // deciphered before the reader came (xls_decryption), or refused there
        case biff::kCodePage:
          (void)ByteCursor(r.data).read_u16(code_page);  // a record cut short changes nothing
          break;
        case biff::kBoundSheet:
          // The sheet to read is chosen from the whole list (choose_sheet).
          if (listed) break;
          if (std::uint32_t at = 0; !ByteCursor(r.data).read_u32(at)) {
            return fail("시트 목록(BOUNDSHEET)이 잘렸습니다");
          }
          listed = true;
          break;
        case biff::kSst: {
          if (!biff8_) break;
          std::vector<std::string_view> parts = {r.data};
          records.take_continues(parts);
          TOLVO_TRY(read_sst(std::move(parts)));
          break;
        }
        default:
          break;
      }
    }
    if (records.truncated()) return fail("레코드가 스트림 끝을 넘어갑니다 (파일이 잘렸습니다)");
    if (!listed) return std::optional<SheetRange>();
    if (!biff8_) {
      // Excel 5 texts are 8-bit in the workbook's code page; only 1200 (UTF-16) is not a
      // superset of ASCII.
      if (!code_page_.open(code_page)) {
        return fail(fmt::format("코드 페이지 {}의 글자를 읽을 수 없습니다", code_page));
      }
      code_page_.set_ascii_compatible(code_page != biff::kCodePageUtf16);
    }
    const ListedSheet chosen = choose_sheet();
    TOLVO_ASSIGN_OR_RETURN(auto sheet, read_sheet(chosen.offset));
    sheet.sheet_name = sheet_name(chosen.name);
    return std::optional<SheetRange>(std::move(sheet));
  }

 private:
  // A sheet of the sheet list (BOUNDSHEET): where its substream begins, and its name field.
  struct ListedSheet {
    std::uint32_t offset = 0;
    std::string_view name;
  };

  // The sheet a user sees first on opening the workbook: the first visible worksheet in the
  // sheet list (workbook order, wherever the sheets' records lie in the stream), else the first
  // worksheet, else the first sheet (a workbook of charts only). Only called once the first pass
  // found the list and its first entry whole.
  ListedSheet choose_sheet() const {
    // What looking into the sheets' substreams may cost in all (see is_worksheet), so that a
    // list of many sheets costs no more than its records; beyond it, sheets are taken as
    // worksheets.
    std::size_t records_to_look_at = 1u << 20;
    Records records(s_, 0);
    Record r;
    std::optional<ListedSheet> first_sheet, first_worksheet;
    (void)records.next(r);  // the BOF
    while (records.next(r) && r.type != biff::kEof) {
      if (r.type != biff::kBoundSheet) continue;
      ByteCursor c(r.data);
      ListedSheet sheet;
      if (!c.read_u32(sheet.offset)) continue;
      // What a record cut short leaves out lists a visible worksheet.
      std::uint8_t visibility = biff::kSheetVisible, kind = biff::kWorksheetOrDialog;
      (void)(c.read_u8(visibility) && c.read_u8(kind));
      (void)c.read_bytes(c.remaining(), sheet.name);
      if (!first_sheet) first_sheet = sheet;
      const bool visible = (visibility & biff::kSheetVisibilityBits) == biff::kSheetVisible;
      if (kind != biff::kWorksheetOrDialog || (!visible && first_worksheet) ||
          !is_worksheet(sheet.offset, records_to_look_at)) {
        continue;
      }
      if (visible) return sheet;
      first_worksheet = sheet;
    }
    return first_worksheet ? *first_worksheet : *first_sheet;
  }

  // False for a sheet whose substream says it is no worksheet: a chart, a module, a macro sheet,
  // or a dialog sheet (a worksheet's BOF, with WSBOOL's dialog flag). A substream that cannot be
  // read counts as a worksheet, so that reading it reports the damage; so does any sheet once
  // `budget` records have been looked at.
  bool is_worksheet(std::uint32_t offset, std::size_t& budget) const {
    // Writers put WSBOOL among a sheet's first records, before its dimensions.
    constexpr int kRecordsBeforeWsBool = 64;
    Records records(s_, offset);
    Record r;
    Bof bof;
    if (budget == 0 || !records.next(r) || !read_bof(r, bof)) return true;
    if (bof.kind == biff::kChartKind || bof.kind == biff::kVbModuleKind ||
        bof.kind == biff::kMacroSheetKind) {
      return false;
    }
    if (bof.kind != biff::kWorksheetKind) return true;
    for (int i = 0; i < kRecordsBeforeWsBool && budget > 0 && records.next(r); ++i, --budget) {
      if (r.type == biff::kWsBool) {
        std::uint16_t flags = 0;
        return !ByteCursor(r.data).read_u16(flags) || (flags & biff::kWsBoolDialog) == 0;
      }
      if (r.type == biff::kDimensions || r.type == biff::kBof || r.type == biff::kEof) break;
    }
    return true;
  }

  // A sheet's name from its BOUNDSHEET name field; as much of it as a record cut short holds.
  std::string sheet_name(std::string_view field) {
    ByteCursor c(field);
    std::uint8_t count = 0;
    if (!c.read_u8(count)) return {};
    if (!biff8_) {
      std::string_view bytes;
      (void)c.read_bytes(std::min<std::size_t>(count, c.remaining()), bytes);
      return code_page_.decode(bytes);
    }
    std::uint8_t flags = 0;
    if (!c.read_u8(flags)) return {};
    std::u16string units;
    for (std::uint8_t i = 0; i < count; ++i) {
      std::uint16_t unit = 0;
      std::uint8_t narrow = 0;
      if ((flags & biff::kStringWide) != 0 ? !c.read_u16(unit) : !c.read_u8(narrow)) break;
      units.push_back(static_cast<char16_t>((flags & biff::kStringWide) != 0 ? unit : narrow));
    }
    return utf8_of(units);
  }

  AppError fail(std::string_view why) const {
    return AppError::internal(fmt::format("통합 문서를 읽을 수 없습니다{}: {}", where_, why));
  }

  Status read_sst(std::vector<std::string_view> parts) {
    Pieces p(std::move(parts));
    std::uint32_t total = 0, unique = 0;
    if (!p.read_u32(total) || !p.read_u32(unique)) return fail("공유 문자열 표가 잘렸습니다");
    std::u16string units;
    // A table that ends before its count ends there; a cell that names a missing string fails.
    for (std::uint32_t i = 0; i < unique && !p.at_end(); ++i) {
      std::uint16_t length = 0, runs = 0;
      std::uint8_t flags = 0;
      std::uint32_t phonetic = 0;
      units.clear();
      if (!p.read_u16(length) || !p.read_u8(flags) ||
          ((flags & biff::kStringRich) != 0 && !p.read_u16(runs)) ||
          ((flags & biff::kStringPhonetic) != 0 && !p.read_u32(phonetic)) ||
          !p.chars(length, flags & biff::kStringWide, units) ||
          !p.skip(std::uint64_t{biff::kRichRunBytes} * runs) || !p.skip(phonetic)) {
        return fail(fmt::format("공유 문자열 표가 잘렸습니다 ({}번째 문자열)", i + 1));
      }
      append_utf8_of_utf16(sst_->text(), units);
      if (!sst_->end_item()) return fail("공유 문자열 표가 너무 큽니다");
    }
    return ok_status();
  }

  // The text of a LABEL, RSTRING or STRING record, at the cursor, whose characters may run on
  // into CONTINUE records.
  Result<std::string> record_text(ByteCursor c, Records& records) {
    if (!biff8_) {
      std::uint16_t length = 0;
      std::string_view bytes;
      if (!c.read_u16(length) || !c.read_bytes(length, bytes)) {
        return fail("문자열이 레코드보다 깁니다");
      }
      return code_page_.decode(bytes);
    }
    std::string_view rest;
    (void)c.read_bytes(c.remaining(), rest);
    std::vector<std::string_view> parts = {rest};
    records.take_continues(parts);
    Pieces p(std::move(parts));
    std::uint16_t length = 0;
    std::uint8_t flags = 0;
    std::u16string units;
    if (!p.read_u16(length) || !p.read_u8(flags) ||
        !p.chars(length, flags & biff::kStringWide, units)) {
      return fail("문자열이 레코드보다 깁니다");
    }
    return utf8_of(units);
  }

  Status place(std::uint32_t row, std::uint32_t col, Cell value) {
    if (col >= kMaxSheetCols) return fail(fmt::format("열 번호가 올바르지 않습니다 ({})", col));
    cells_.push_back({row, col, std::move(value)});
    return ok_status();
  }

  Result<SheetRange> read_sheet(std::uint32_t offset) {
    Records records(s_, offset);
    Record r;
    Bof bof;
    if (!records.next(r) || !read_bof(r, bof) || bof.kind == biff::kGlobalsKind) {
      return fail("첫 번째 시트의 위치가 올바르지 않습니다");
    }
    const std::uint16_t kind = bof.kind;
    if (kind == biff::kChartKind || kind == biff::kVbModuleKind) return SheetRange{};

    // Charts embedded in the sheet are substreams of their own, with records of their own.
    std::size_t depth = 1;
    while (records.next(r)) {
      if (r.type == biff::kBof) {
        ++depth;
        continue;
      }
      if (r.type == biff::kEof) {
        if (--depth == 0) break;
        continue;
      }
      if (depth != 1) continue;
      TOLVO_TRY(read_cell_record(r, records));
    }
    if (records.truncated()) return fail("레코드가 스트림 끝을 넘어갑니다 (파일이 잘렸습니다)");
    return make_range(std::move(cells_));
  }

  Status read_cell_record(const Record& r, Records& records) {
    ByteCursor c(r.data);
    switch (r.type) {
      case biff::kLabelSst:
        return read_label_sst(c);
      case biff::kLabel:
      case biff::kRString:
        return read_label(c, records);
      case biff::kNumber:
        return read_number(c);
      case biff::kRk:
        return read_rk(c);
      case biff::kMulRk:
        return read_mulrk(c);
      case biff::kBoolErr:
        return read_boolerr(c);
      case biff::kFormula:
      case biff::kFormulaBiff3:
      case biff::kFormulaBiff4:
        return read_formula(c);
      case biff::kString:
      case biff::kStringBiff2:
        return read_string_result(c, records);
      case biff::kIntegerBiff2:
      case biff::kNumberBiff2:
      case biff::kLabelBiff2:
      case biff::kBoolErrBiff2:
        return read_biff2_cell(r.type, c);
      default:
        return ok_status();  // BLANK and MULBLANK hold no value; DIMENSIONS is not trusted
    }
  }

  Status read_label_sst(ByteCursor c) {
    CellHead at;
    std::uint32_t index = 0;
    if (!read_cell_head(c, at) || !c.read_u32(index)) return fail(kCellCut);
    if (index >= sst_->size()) {
      return fail(
          fmt::format("공유 문자열 번호가 범위를 벗어났습니다 ({})", cell_name(at.row, at.col)));
    }
    return place(at.row, at.col, SharedText(sst_, index));
  }

  // LABEL and RSTRING: the text, whose formatting runs (RSTRING) are not needed.
  Status read_label(ByteCursor c, Records& records) {
    CellHead at;
    if (!read_cell_head(c, at)) return fail(kCellCut);
    TOLVO_ASSIGN_OR_RETURN(auto text, record_text(c, records));
    return place(at.row, at.col, std::move(text));
  }

  Status read_number(ByteCursor c) {
    CellHead at;
    double number = 0;
    if (!read_cell_head(c, at) || !c.read_f64(number)) return fail(kCellCut);
    return place(at.row, at.col, number);
  }

  Status read_rk(ByteCursor c) {
    CellHead at;
    std::uint32_t rk = 0;
    if (!read_cell_head(c, at) || !c.read_u32(rk)) return fail(kCellCut);
    return place(at.row, at.col, rk_value(rk));
  }

  Status read_mulrk(ByteCursor c) {
    std::uint16_t row = 0, first = 0;
    if (!c.read_u16(row) || !c.read_u16(first) ||
        c.remaining() < biff::kMulRkCellBytes + biff::kMulRkLastColumnBytes) {
      return fail(kCellCut);
    }
    const std::size_t count = (c.remaining() - biff::kMulRkLastColumnBytes) / biff::kMulRkCellBytes;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t rk = 0;
      (void)(c.skip(biff::kCellFormatBytes) && c.read_u32(rk));
      TOLVO_TRY(place(row, first + static_cast<std::uint32_t>(i), rk_value(rk)));
    }
    return ok_status();
  }

  Status read_boolerr(ByteCursor c) {
    CellHead at;
    if (!read_cell_head(c, at)) return fail(kCellCut);
    return read_boolerr_value(at, c);
  }

  // BOOLERR's value after its cell head: a boolean, or an error code.
  Status read_boolerr_value(const CellHead& at, ByteCursor& c) {
    std::uint8_t v = 0, is_error = 0;
    if (!c.read_u8(v) || !c.read_u8(is_error)) return fail(kCellCut);
    Cell value = v != 0;
    if (is_error != 0) {
      auto e = error_code(v);
      if (!e) return fail(fmt::format("알 수 없는 오류 값입니다 ({})", cell_name(at.row, at.col)));
      value = std::move(*e);
    }
    return place(at.row, at.col, std::move(value));
  }

  // A BIFF2 cell record in a later file, read in its own layout as other readers read it.
  Status read_biff2_cell(std::uint16_t type, ByteCursor c) {
    CellHead at;
    if (!read_biff2_cell_head(c, at)) return fail(kCellCut);
    switch (type) {
      case biff::kIntegerBiff2: {
        std::uint16_t n = 0;
        if (!c.read_u16(n)) return fail(kCellCut);
        return place(at.row, at.col, static_cast<double>(n));
      }
      case biff::kNumberBiff2: {
        double number = 0;
        if (!c.read_f64(number)) return fail(kCellCut);
        return place(at.row, at.col, number);
      }
      case biff::kLabelBiff2: {
        // Its 8-bit text has a code page only in an Excel 5 file; in a BIFF8 file no other
        // reader shows it, and neither do we.
        if (biff8_) return ok_status();
        std::uint8_t length = 0;
        std::string_view bytes;
        if (!c.read_u8(length) || !c.read_bytes(length, bytes)) {
          return fail("문자열이 레코드보다 깁니다");
        }
        return place(at.row, at.col, code_page_.decode(bytes));
      }
      default:
        return read_boolerr_value(at, c);
    }
  }

  Status read_formula(ByteCursor c) {
    CellHead at;
    std::string_view result;
    if (!read_cell_head(c, at) || !c.read_bytes(biff::kFormulaResultBytes, result) ||
        !c.skip(biff::kFormulaTailBytes)) {
      return fail(kCellCut);
    }
    const std::uint32_t row = at.row, col = at.col;
    pending_text_.reset();
    // A float, or a special value marked in the result's last two bytes.
    double number = 0;
    std::uint8_t kind = 0, value = 0;
    std::uint16_t marker = 0;
    (void)ByteCursor(result).read_f64(number);
    ByteCursor special(result);
    (void)(special.read_u8(kind) && special.skip(biff::kSpecialReservedAfterKind) &&
           special.read_u8(value) && special.skip(biff::kSpecialReservedAfterValue) &&
           special.read_u16(marker));
    if (marker != biff::kSpecialResultMarker) return place(row, col, number);
    switch (kind) {
      case biff::kTextResult:
        pending_text_.emplace(row, col);
        return ok_status();
      case biff::kBooleanResult:
        return place(row, col, value != 0);
      case biff::kErrorResult: {
        auto e = error_code(value);
        if (!e) return fail(fmt::format("알 수 없는 오류 값입니다 ({})", cell_name(row, col)));
        return place(row, col, std::move(*e));
      }
      case biff::kEmptyTextResult:
        return ok_status();  // an empty text shows nothing: an empty cell
      default:
        return fail(fmt::format("수식 결과를 읽을 수 없습니다 ({})", cell_name(row, col)));
    }
  }

  // STRING: the text result of the formula before it.
  Status read_string_result(ByteCursor c, Records& records) {
    if (!pending_text_) return ok_status();  // no formula waits for it
    TOLVO_ASSIGN_OR_RETURN(auto text, record_text(c, records));
    if (!text.empty()) {
      TOLVO_TRY(place(pending_text_->first, pending_text_->second, std::move(text)));
    }
    pending_text_.reset();
    return ok_status();
  }

  std::string_view s_;
  std::string where_;  // " (file)" for messages, or nothing
  bool biff8_ = true;
  // Shared with the cells that name its strings.
  std::shared_ptr<SharedStrings> sst_ = std::make_shared<SharedStrings>();
  CodePage code_page_;
  // The first sheet's cells, and a formula with a text result: the text comes in the STRING
  // record after it.
  std::vector<PlacedCell> cells_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pending_text_;
};

Result<std::optional<SheetRange>> read_xls(std::string_view bytes, const std::string& where) {
  auto fail = [&where](std::string_view why) {
    return AppError::internal(fmt::format("통합 문서를 읽을 수 없습니다{}: {}", where, why));
  };
  if (!has_compound_file_signature(bytes)) return fail("Excel 97-2003 형식(xls) 파일이 아닙니다");
  auto file = CompoundFile::open(bytes);
  if (!file.ok()) return fail(file.error().detail());
  // BIFF8 files may carry a BIFF5 copy beside them for old readers; the newer one wins.
  const bool workbook = file->has_stream("Workbook");
  if (!workbook && !file->has_stream("Book")) {
    // An encrypted xlsx is a compound file holding the package enciphered.
    if (file->has_stream("EncryptedPackage")) return read_encrypted_xlsx(bytes, where);
    return fail("Excel 통합 문서 스트림(Workbook)이 없습니다");
  }
  auto stream = file->read_stream(workbook ? "Workbook" : "Book");
  if (!stream.ok()) return fail(stream.error().detail());
  if (auto deciphered = decipher_workbook_stream(**stream); !deciphered.ok()) {
    return fail(deciphered.error().detail());
  }
  return BiffReader(**stream, where).read(workbook);
}

}  // namespace

Result<std::optional<SheetRange>> read_xls_first_sheet(std::string_view file_bytes) {
  return read_xls(file_bytes, "");
}

Result<std::optional<SheetRange>> read_xls_first_sheet(const fs::path& path) {
  const std::string where = fmt::format(" ({})", path.string());
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size > kMaxWorkbookBytes) {
    return AppError::internal(
        fmt::format("통합 문서를 읽을 수 없습니다{}: 파일이 너무 큽니다", where));
  }
  auto bytes = read_file(path);
  if (!bytes.ok()) {
    return AppError::internal(
        fmt::format("통합 문서를 읽을 수 없습니다{}: {}", where, bytes.error().detail()));
  }
  return read_xls(*bytes, where);
}

}  // namespace tolvo::workbook
