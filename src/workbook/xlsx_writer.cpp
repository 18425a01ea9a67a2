#include "workbook/xlsx_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "lib/byte_cursor.h"
#include "lib/file_io.h"
#include "lib/file_name.h"
#include "lib/picture_signatures.h"
#include "lib/text.h"
#include "lib/utf8.h"
#include "workbook/package_output.h"
#include "workbook/part_files.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

namespace {

// 96 DPI: the resolution at which column widths and row heights map to pixels.
constexpr double kScreenDpi = 96.0;
constexpr int kMaxDigitPixels = 7;
constexpr int kColumnPaddingPixels = 5;

// What went wrong, in the words the messages use, for each kind of failure of the library.
std::string_view failure_text(lxw_error err) {
  switch (err) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
      return "메모리가 부족하여 통합 문서를 만들지 못했습니다";
    case LXW_ERROR_CREATING_XLSX_FILE:
      return "통합 문서 파일을 만들지 못했습니다";
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
      // Also a picture file that went missing before the save.
      return "통합 문서를 만드는 데 쓰는 임시 파일이나 사진 파일을 다루지 못했습니다";
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
      return "통합 문서 파일을 쓰지 못했습니다";
    case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED:
    case LXW_ERROR_INVALID_SHEETNAME_CHARACTER:
    case LXW_ERROR_SHEETNAME_START_END_APOSTROPHE:
    case LXW_ERROR_SHEETNAME_ALREADY_USED:
      return "시트 이름으로 쓸 수 없는 이름입니다";
    case LXW_ERROR_32_STRING_LENGTH_EXCEEDED:
    case LXW_ERROR_128_STRING_LENGTH_EXCEEDED:
    case LXW_ERROR_255_STRING_LENGTH_EXCEEDED:
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
      return "글자가 너무 길어 통합 문서에 쓰지 못했습니다";
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
      return "시트 한 장에 담을 수 있는 행(1,048,576행)이나 열(16,384열)의 수를 넘어 쓰지 "
             "못했습니다";
    case LXW_ERROR_IMAGE_DIMENSIONS:
      return "사진의 크기를 읽지 못해 통합 문서에 넣지 못했습니다";
    default:
      return {};
  }
}

// The characters the library counts in a text it is given (it refuses more than 32,767).
std::size_t library_length(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += is_utf8_continuation(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

unsigned byte_at(std::string_view s, std::size_t at) { return static_cast<unsigned char>(s[at]); }

// The character at `at` when XML 1.0 cannot hold it: its code and its length in bytes.
struct Unwritable {
  unsigned code;
  std::size_t length;
};

std::optional<Unwritable> unwritable_at(std::string_view s, std::size_t at) {
  const unsigned b = byte_at(s, at);
  if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return Unwritable{b, 1};
  // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
  if (b == 0xEF && at + 2 < s.size() && byte_at(s, at + 1) == 0xBF &&
      (byte_at(s, at + 2) == 0xBE || byte_at(s, at + 2) == 0xBF)) {
    return Unwritable{0xFFFE + (byte_at(s, at + 2) - 0xBE), 3};
  }
  return std::nullopt;
}

// The character at `at` as a cell writes it in the escape form, which begins with "_".
std::optional<Unwritable> escaped_at(std::string_view s, std::size_t at) {
  if (s[at] == '\r') return Unwritable{'\r', 1};
  return unwritable_at(s, at);
}

// True when the "_" at `at`, written as it is, would begin an escape form with what follows it:
// "x", one to four hex digits (LibreOffice reads fewer than four too), then a "_" or a character
// whose own escape form begins with one.
bool starts_escape_form(std::string_view s, std::size_t at) {
  if (at + 1 >= s.size() || s[at + 1] != 'x') return false;
  std::size_t end = at + 2;
  while (end < s.size() && end < at + 6 && text::hex_digit_value(s[end]) >= 0) ++end;
  if (end == at + 2 || end >= s.size()) return false;
  return s[end] == '_' || escaped_at(s, end).has_value();
}

// An attribute has no escape form: what XML cannot hold there is shown as U+FFFD.
std::string attribute_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    if (auto bad = unwritable_at(s, at)) {
      out += "\xEF\xBF\xBD";
      at += bad->length;
    } else {
      out += s[at++];
    }
  }
  return out;
}

// Removes a scratch folder and the pictures in it; it holds nothing else of ours, so anything
// else found there (a folder, a link) stays, and the folder with it.
void remove_scratch_folder(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == fs::file_type::regular) fs::remove(*it, ignored);
  }
  ::rmdir(folder.c_str());
}

// Removes the scratch folders in `parent` of writers whose process was killed before they could
// remove their own; errors are ignored, as a leftover is untidy, never harmful.
void remove_stale_scratch_folders(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const auto owner = file_name::scratch_folder_owner(it->path().filename().string());
    if (!owner || *owner == ::getpid() || !process_is_gone(*owner)) continue;
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == fs::file_type::directory) {
      remove_scratch_folder(it->path());
    }
  }
}

// The entry the library has just added to the end of the sheet's picture list: the list keeps
// the address of its last entry's link, which is the entry's first member.
lxw_object_properties* newest_picture(lxw_worksheet* sheet) {
  if (STAILQ_EMPTY(sheet->image_props)) return nullptr;
  auto* link = reinterpret_cast<char*>(sheet->image_props->stqh_last);
  return reinterpret_cast<lxw_object_properties*>(link -
                                                  offsetof(lxw_object_properties, list_pointers));
}

}  // namespace

std::string xlsx_cell_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) {
    if (auto escaped = escaped_at(s, at)) {
      fmt::format_to(std::back_inserter(out), "_x{:04X}_", escaped->code);
      at += escaped->length;
    } else if (s[at] == '_' && starts_escape_form(s, at)) {
      out += "_x005F_";
      ++at;
    } else {
      out += s[at++];
    }
  }
  return out;
}

int column_pixels(double width) {
  if (width < 1.0) {
    return static_cast<int>(width * (kMaxDigitPixels + kColumnPaddingPixels) + 0.5);
  }
  return static_cast<int>(width * kMaxDigitPixels + 0.5) + kColumnPaddingPixels;
}

int row_pixels(double points) { return static_cast<int>(4.0 / 3.0 * points); }

double fit_scale(double width, double height, double x_dpi, double y_dpi, int cell_w, int cell_h) {
  // A picture without a stated resolution is shown at 96 DPI.
  if (x_dpi <= 0) x_dpi = kScreenDpi;
  if (y_dpi <= 0) y_dpi = kScreenDpi;
  const double shown_w = width * kScreenDpi / x_dpi;
  const double shown_h = height * kScreenDpi / y_dpi;
  if (shown_w <= 0 || shown_h <= 0) return 1.0;
  return std::min(cell_w / shown_w, cell_h / shown_h);
}

bool fits_in_cell(std::string_view text) { return utf16_length(text) <= kMaxCellTextUnits; }

XlsxWriter::XlsxWriter(fs::path target)
    : path_(target), file_(std::move(target), {.follow_link = true}) {
  // A save killed part-way leaves its temporary and its scratch behind; the next writer to
  // that folder tidies them.
  const fs::path folder = folder_of(file_.target());
  remove_stale_temporaries(folder);
  remove_stale_scratch_folders(folder);
  // The package goes into the temporary, through a PackageOutput at save(), and the library's
  // own part files into the scratch beside it, through PartFiles.
  book_ = workbook_new(file_.temp().c_str());
}

XlsxWriter::~XlsxWriter() {
  // Not saved: drop the workbook without writing anything.
  if (book_ != nullptr) lxw_workbook_free(book_);
  if (!scratch_.empty()) remove_scratch_folder(scratch_);
}

AppError XlsxWriter::library_error(lxw_error err) const {
  const std::string_view failure = failure_text(err);
  if (failure.empty()) {
    return AppError::internal(fmt::format("통합 문서를 만들지 못했습니다 (오류 {}): {}",
                                          static_cast<int>(err), path_.string()));
  }
  return AppError::internal(fmt::format("{}: {}", failure, path_.string()));
}

AppError save_failure(const fs::path& path, const AppError& error) {
  if (is_disk_full(error)) {
    return AppError::internal(
        fmt::format("디스크 공간이 부족하여 파일을 저장하지 못했습니다: {}", path.string()));
  }
  return AppError::internal(
      fmt::format("파일을 저장하지 못했습니다: {} ({})", path.string(), error.detail()));
}

AppError XlsxWriter::file_error(const AppError& error) const { return save_failure(path_, error); }

Status XlsxWriter::check(lxw_error err) const {
  if (err != LXW_NO_ERROR) return library_error(err);
  return ok_status();
}

Result<lxw_worksheet*> XlsxWriter::add_sheet(const std::string& name) {
  if (book_ == nullptr) return library_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  TOLVO_TRY(check(workbook_validate_sheet_name(book_, name.c_str())));
  lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
  if (sheet == nullptr) return library_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  return sheet;
}

lxw_format* XlsxWriter::add_format(const CellStyle& style) {
  if (book_ == nullptr) return nullptr;
  lxw_format* f = workbook_add_format(book_);
  if (f == nullptr) return nullptr;
  if (style.bold) format_set_bold(f);
  if (style.italic) format_set_italic(f);
  if (style.font_size) format_set_font_size(f, *style.font_size);
  if (style.font_colour) format_set_font_color(f, *style.font_colour);
  if (style.fill_colour) {
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, *style.fill_colour);
  }
  if (style.thin_border) format_set_border(f, LXW_BORDER_THIN);
  if (style.centre_horizontally) format_set_align(f, LXW_ALIGN_CENTER);
  if (style.centre_vertically) format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
  return f;
}

Status XlsxWriter::write_text(lxw_worksheet* sheet, int row, int col, std::string_view text,
                              lxw_format* format) {
  if (!fits_in_cell(text)) {
    return AppError::internal(fmt::format(
        "셀 한 칸에 담을 수 있는 32,767자보다 긴 글자가 있어 통합 문서를 만들지 못했습니다: {}",
        path_.string()));
  }
  // The library keeps an empty text with a format as a blank cell with that format. It escapes
  // control characters itself but not the rest; the text it gets has none left.
  const std::string escaped = xlsx_cell_text(text);
  if (library_length(escaped) > kMaxCellTextUnits) {
    return write_long_text(sheet, row, col, escaped, format);
  }
  return check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row),
                                      static_cast<lxw_col_t>(col), escaped.c_str(), format));
}

Status XlsxWriter::write_long_text(lxw_worksheet* sheet, int row, int col,
                                   const std::string& escaped, lxw_format* format) {
  // The library refuses a text of more characters than a cell holds, counting those it is
  // given: the escape form's, up to seven for one of the text's own. So the cell is made as
  // worksheet_write_string makes it, but for that count: a cell at its place (as a number,
  // which takes no text), then turned into a cell of the shared string.
  TOLVO_TRY(write_number(sheet, row, col, 0, format));
  lxw_cell* cell = lxw_worksheet_find_cell_in_row(
      lxw_worksheet_find_row(sheet, static_cast<lxw_row_t>(row)), static_cast<lxw_col_t>(col));
  if (cell == nullptr || cell->type != NUMBER_CELL || sheet->sst == nullptr) {
    return library_error(LXW_ERROR_PARAMETER_VALIDATION);
  }
  sst_element* shared = lxw_get_sst_index(sheet->sst, escaped.c_str(), LXW_FALSE);
  if (shared == nullptr) return library_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  cell->type = STRING_CELL;
  cell->u.string_id = static_cast<std::int32_t>(shared->index);
  cell->sst_string = shared->string;
  return ok_status();
}

Status XlsxWriter::write_number(lxw_worksheet* sheet, int row, int col, double value,
                                lxw_format* format) {
  return check(worksheet_write_number(sheet, static_cast<lxw_row_t>(row),
                                      static_cast<lxw_col_t>(col), value, format));
}

Status XlsxWriter::write_blank(lxw_worksheet* sheet, int row, int col, lxw_format* format) {
  return check(worksheet_write_blank(sheet, static_cast<lxw_row_t>(row),
                                     static_cast<lxw_col_t>(col), format));
}

Status XlsxWriter::set_row_height(lxw_worksheet* sheet, int row, double points) {
  return check(worksheet_set_row(sheet, static_cast<lxw_row_t>(row), points, nullptr));
}

Status XlsxWriter::set_column_width(lxw_worksheet* sheet, int col, double width) {
  return check(worksheet_set_column(sheet, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col),
                                    width, nullptr));
}

PictureId XlsxWriter::add_picture_file(fs::path file) {
  pictures_.push_back(file.string());
  return pictures_.size() - 1;
}

Result<fs::path> XlsxWriter::scratch() {
  if (!scratch_.empty()) return scratch_;
  // Named for its process, so that a later writer can tidy it when the process is killed.
  std::string pattern =
      (folder_of(file_.target()) / file_name::scratch_folder_template(::getpid())).string();
  if (::mkdtemp(pattern.data()) == nullptr) return file_error(AppError::io_from_errno(errno));
  scratch_ = pattern;
  return scratch_;
}

Result<PictureId> XlsxWriter::add_picture_bytes(std::string_view picture) {
  TOLVO_ASSIGN_OR_RETURN(auto folder, scratch());
  const fs::path file = folder / fmt::format("picture-{}", pictures_.size());
  Status written = write_new_file(file, picture);
  if (!written.ok()) return file_error(written.error());
  return add_picture_file(file);
}

Status XlsxWriter::insert_fitted_picture(lxw_worksheet* sheet, int row, int col, PictureId picture,
                                         const std::string& alt_text, double col_width,
                                         double row_points) {
  // By file, not from memory: the library would keep a copy of the bytes for every cell.
  std::string description = attribute_text(alt_text);
  description.resize(utf8_prefix_length(description, kMaxAttributeBytes));
  lxw_image_options options{};
  options.description = description.data();
  TOLVO_TRY(check(worksheet_insert_image_opt(sheet, static_cast<lxw_row_t>(row),
                                             static_cast<lxw_col_t>(col),
                                             pictures_.at(picture).c_str(), &options)));
  // The library has just read the picture's pixel size and resolution into the newest entry of
  // the sheet's picture list; the drawing's extent is computed from them (and the scale) only
  // when the workbook is saved, so the scale set here is the one written.
  lxw_object_properties* placed = newest_picture(sheet);
  if (placed == nullptr) return library_error(LXW_ERROR_IMAGE_DIMENSIONS);
  const double scale = fit_scale(placed->width, placed->height, placed->x_dpi, placed->y_dpi,
                                 column_pixels(col_width), row_pixels(row_points));
  placed->x_scale = scale;
  placed->y_scale = scale;
  return ok_status();
}

bool XlsxWriter::embeds_as_is(std::string_view bytes) {
  namespace sig = picture_signatures;
  ByteCursor c(bytes);
  std::uint32_t width = 0, height = 0;
  std::uint16_t width16 = 0, height16 = 0;
  if (c.read_literal(sig::kPng)) {
    return c.skip(4) && c.read_literal(sig::kPngHeaderChunk) && c.read_u32_be(width) &&
           c.read_u32_be(height) && width != 0 && height != 0;
  }
  if (c.read_literal(sig::kGif)) {
    return c.skip(2) && c.read_u16(width16) && c.read_u16(height16) && width16 != 0 &&
           height16 != 0;
  }
  if (c.read_literal(sig::kBmp)) {
    return c.skip(16) && c.read_u32(width) && c.read_u32(height) && width != 0 && height != 0;
  }
  if (!c.read_literal(sig::kJpegStartOfImage)) return false;
  // The library walks the segments from the first marker after SOI to a start-of-frame, which
  // holds the size; it stops at start-of-scan. A length below 2 would send it back.
  for (;;) {
    std::uint8_t prefix = 0, code = 0, precision = 0;
    std::uint16_t length = 0;
    if (!c.read_u8(prefix) || !c.read_u8(code) || !c.read_u16_be(length) || length < 2) {
      return false;
    }
    const bool marker = prefix == sig::jpeg_marker::kPrefix;
    if (marker && sig::jpeg_marker::is_start_of_frame(code)) {
      return c.read_u8(precision) && c.read_u16_be(height16) && c.read_u16_be(width16) &&
             height16 != 0 && width16 != 0;
    }
    if (marker && code == sig::jpeg_marker::kStartOfScan) return false;
    if (!c.skip(length - 2u)) return false;
  }
}

Status XlsxWriter::save() {
  if (book_ == nullptr) return library_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  lxw_workbook* book = std::exchange(book_, nullptr);
  // The file is made first, so that a folder we may not write to fails before any work.
  auto file = file_.create_temp();
  if (!file.ok()) {
    lxw_workbook_free(book);
    return file_error(file.error());
  }
  // The part files go on the disk that takes the workbook, which the save checks, never into a
  // system temporary folder that may be full (or in memory) while the target's disk has room.
  auto parts_folder = scratch();
  if (!parts_folder.ok()) {
    lxw_workbook_free(book);
    return std::move(parts_folder).error();
  }
  int write_error = 0;
  lxw_error err = LXW_NO_ERROR;
  {
    PartFiles parts(parts_folder.value());
    PackageOutput output(file.value().get());
    err = workbook_close(book);  // frees the workbook whatever happens
    write_error = output.error() != 0 ? output.error() : parts.error();
  }
  // A failed write is the cause of whatever the library made of it.
  if (write_error != 0) return file_error(AppError::io_from_errno(write_error));
  if (err != LXW_NO_ERROR) return library_error(err);
  Status written = file.value().close();
  if (written.ok()) written = file_.commit();
  if (!written.ok()) return file_error(written.error());
  return ok_status();
}

}  // namespace tolvo::workbook
