#include "workbook/xlsx_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "lib/file_io.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

namespace {

// 96 DPI: the resolution at which column widths and row heights map to pixels.
constexpr double kScreenDpi = 96.0;
constexpr int kMaxDigitPixels = 7;
constexpr int kColumnPaddingPixels = 5;

// The package the library puts together, inside the scratch folder.
constexpr char kBookName[] = "book.xlsx";

AppError writer_error(lxw_error err) { return AppError::internal(lxw_strerror(err)); }

Status check(lxw_error err) {
  if (err != LXW_NO_ERROR) return writer_error(err);
  return ok_status();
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

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// True when the "_" at `at`, written as it is, would begin an escape form with what follows it:
// "x", one to four hex digits (LibreOffice reads fewer than four too), then a "_" or a character
// whose own escape form begins with one.
bool starts_escape_form(std::string_view s, std::size_t at) {
  if (at + 1 >= s.size() || s[at + 1] != 'x') return false;
  std::size_t end = at + 2;
  while (end < s.size() && end < at + 6 && is_hex_digit(s[end])) ++end;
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

// The folder the scratch folders go into: the user's runtime folder, which lives in memory and
// so does not fill up with the disk the workbook goes to, else the system's temporary folder.
fs::path scratch_parent() {
  std::error_code ec;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
    const fs::path folder(runtime);
    if (folder.is_absolute() && fs::is_directory(folder, ec)) return folder;
  }
  fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : temp;
}

constexpr std::string_view kScratchPrefix = "tolvo-xlsx-";

// Removes the scratch folders ("tolvo-xlsx-{pid}-XXXXXX") of writers whose process was killed
// before it could remove its own; errors are ignored, as a leftover is untidy, never harmful.
void remove_stale_scratch_folders(const fs::path& parent) {
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kScratchPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kScratchPrefix.size());
    pid_t pid = 0;
    const auto [digits_end, bad] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (bad != std::errc() || digits_end == rest.data() + rest.size() || *digits_end != '-' ||
        pid <= 0 || pid == ::getpid() || !process_is_gone(pid)) {
      continue;
    }
    std::error_code ignored;
    if (it->symlink_status(ignored).type() == fs::file_type::directory) {
      fs::remove_all(it->path(), ignored);
    }
  }
}

// A fresh folder only this writer uses, named for its process so that a later writer can tidy
// it when the process is killed; an empty path when none can be made.
fs::path make_scratch_folder() {
  const fs::path parent = scratch_parent();
  remove_stale_scratch_folders(parent);
  std::string pattern = (parent / fmt::format("{}{}-XXXXXX", kScratchPrefix, ::getpid())).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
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

XlsxWriter::XlsxWriter(fs::path target)
    : path_(target),
      file_(std::move(target), {.follow_link = true}),
      scratch_(make_scratch_folder()) {
  // A save killed part-way leaves its temporary behind; the next save to that folder tidies.
  remove_stale_temporaries(file_.target().parent_path().empty() ? fs::path(".")
                                                                : file_.target().parent_path());
  if (scratch_.empty()) return;
  // The library's own temporary files go into the scratch folder too.
  std::string scratch = scratch_.string();
  lxw_workbook_options options{};
  options.tmpdir = scratch.data();
  book_ = workbook_new_opt((scratch_ / kBookName).c_str(), &options);
}

XlsxWriter::~XlsxWriter() {
  // Not saved: drop the workbook without writing anything.
  if (book_ != nullptr) lxw_workbook_free(book_);
  std::error_code ignored;
  if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
}

Result<lxw_worksheet*> XlsxWriter::add_sheet(const std::string& name) {
  if (scratch_.empty()) return writer_error(LXW_ERROR_CREATING_TMPFILE);
  if (book_ == nullptr) return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  lxw_error err = workbook_validate_sheet_name(book_, name.c_str());
  if (err != LXW_NO_ERROR) return writer_error(err);
  lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
  if (sheet == nullptr) return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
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
  // The library keeps an empty text with a format as a blank cell with that format. It escapes
  // control characters itself but not the rest; the text it gets has none left.
  return check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row),
                                      static_cast<lxw_col_t>(col), xlsx_cell_text(text).c_str(),
                                      format));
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

Result<PictureId> XlsxWriter::add_picture_bytes(std::string_view picture) {
  if (scratch_.empty()) return writer_error(LXW_ERROR_CREATING_TMPFILE);
  const fs::path file = scratch_ / fmt::format("picture-{}", pictures_.size());
  TOLVO_TRY(write_new_file(file, picture));
  return add_picture_file(file);
}

Status XlsxWriter::insert_fitted_picture(lxw_worksheet* sheet, int row, int col, PictureId picture,
                                         const std::string& alt_text, double col_width,
                                         double row_points) {
  // By file, not from memory: the library would keep a copy of the bytes for every cell.
  std::string description = attribute_text(alt_text);
  lxw_image_options options{};
  options.description = description.data();
  TOLVO_TRY(check(worksheet_insert_image_opt(sheet, static_cast<lxw_row_t>(row),
                                             static_cast<lxw_col_t>(col),
                                             pictures_.at(picture).c_str(), &options)));
  // The library has just read the picture's pixel size and resolution into the newest entry of
  // the sheet's picture list; the drawing's extent is computed from them (and the scale) only
  // when the workbook is saved, so the scale set here is the one written.
  lxw_object_properties* placed = newest_picture(sheet);
  if (placed == nullptr) return writer_error(LXW_ERROR_IMAGE_DIMENSIONS);
  const double scale = fit_scale(placed->width, placed->height, placed->x_dpi, placed->y_dpi,
                                 column_pixels(col_width), row_pixels(row_points));
  placed->x_scale = scale;
  placed->y_scale = scale;
  return ok_status();
}

bool XlsxWriter::embeds_as_is(std::string_view b) {
  auto byte = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]));
  };
  auto be16 = [&](std::size_t at) { return byte(at) << 8 | byte(at + 1); };
  auto be32 = [&](std::size_t at) { return be16(at) << 16 | be16(at + 2); };
  auto le16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
  auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
  if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1A\n" && b.substr(12, 4) == "IHDR") {
    return be32(16) != 0 && be32(20) != 0;
  }
  if (b.size() >= 10 && b.substr(0, 4) == "GIF8") return le16(6) != 0 && le16(8) != 0;
  if (b.size() >= 26 && b.substr(0, 2) == "BM") return le32(18) != 0 && le32(22) != 0;
  if (b.size() >= 4 && byte(0) == 0xFF && byte(1) == 0xD8) {
    // The library walks the segments from the first marker after SOI to a start-of-frame,
    // which holds the size; it stops at start-of-scan. A length below 2 would send it back.
    for (std::size_t at = 2; at + 4 <= b.size();) {
      const std::uint32_t marker = be16(at);
      const std::uint32_t length = be16(at + 2);
      if (length < 2) return false;
      const bool frame = marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 &&
                         marker != 0xFFC8 && marker != 0xFFCC;
      if (frame) return at + 9 <= b.size() && be16(at + 5) != 0 && be16(at + 7) != 0;
      if (marker == 0xFFDA) return false;
      at += 2 + length;
    }
  }
  return false;
}

Status XlsxWriter::save() {
  if (scratch_.empty()) return writer_error(LXW_ERROR_CREATING_TMPFILE);
  if (book_ == nullptr) return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  lxw_workbook* book = std::exchange(book_, nullptr);
  auto disk_full = [this] {
    return AppError::internal(
        fmt::format("디스크 공간이 부족하여 파일을 저장하지 못했습니다: {}", path_.string()));
  };
  // The file is made first, so that a folder we may not write to fails before any work, with
  // the library's text for it.
  const int fd = ::open(file_.temp().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    const AppError created = AppError::io_from_errno(errno);
    lxw_workbook_free(book);
    return is_disk_full(created) ? disk_full() : writer_error(LXW_ERROR_CREATING_XLSX_FILE);
  }
  // The library writes the package into the scratch folder (it would report a full disk on
  // stderr, as a zip error without the file's name); our own copy is what meets the target's
  // disk.
  const lxw_error err = workbook_close(book);  // frees the workbook whatever happens
  Status written =
      err == LXW_NO_ERROR ? append_file(fd, scratch_ / kBookName) : Status(writer_error(err));
  if (::close(fd) != 0 && written.ok()) written = AppError::io_from_errno(errno);
  if (written.ok()) written = file_.commit();
  if (written.ok()) return ok_status();
  if (is_disk_full(written.error())) return disk_full();
  return AppError::internal(written.error().detail());
}

}  // namespace tolvo::workbook
