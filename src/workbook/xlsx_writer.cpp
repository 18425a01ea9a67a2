#include "workbook/xlsx_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "lib/file_io.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

namespace {

// 96 DPI: the resolution at which column widths and row heights map to pixels.
constexpr double kScreenDpi = 96.0;
constexpr int kMaxDigitPixels = 7;
constexpr int kColumnPaddingPixels = 5;

AppError writer_error(lxw_error err) { return AppError::internal(lxw_strerror(err)); }

Status check(lxw_error err) {
  if (err != LXW_NO_ERROR) return writer_error(err);
  return ok_status();
}

}  // namespace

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

XlsxWriter::XlsxWriter(fs::path target) : file_(std::move(target), {.follow_link = true}) {
  // A save killed part-way leaves its temporary behind; the next save to that folder tidies.
  remove_stale_temporaries(file_.target().parent_path().empty() ? fs::path(".")
                                                                : file_.target().parent_path());
  book_ = workbook_new(file_.temp().c_str());
}

XlsxWriter::~XlsxWriter() {
  // Not saved: drop the workbook without writing anything.
  if (book_ != nullptr) lxw_workbook_free(book_);
}

Result<lxw_worksheet*> XlsxWriter::add_sheet(const std::string& name) {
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

Status XlsxWriter::write_text(lxw_worksheet* sheet, int row, int col, const std::string& text,
                              lxw_format* format) {
  // The library keeps an empty text with a format as a blank cell with that format.
  return check(worksheet_write_string(sheet, static_cast<lxw_row_t>(row),
                                      static_cast<lxw_col_t>(col), text.c_str(), format));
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

Status XlsxWriter::insert_fitted_picture(lxw_worksheet* sheet, int row, int col,
                                         std::string_view picture, const std::string& alt_text,
                                         double col_width, double row_points) {
  lxw_image_options options{};
  options.description = const_cast<char*>(alt_text.c_str());
  TOLVO_TRY(check(worksheet_insert_image_buffer_opt(
      sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
      reinterpret_cast<const unsigned char*>(picture.data()), picture.size(), &options)));
  // The library has just read the picture's pixel size and resolution into the newest entry of
  // the sheet's picture list; the drawing's extent is computed from them (and the scale) only
  // when the workbook is saved, so the scale set here is the one written.
  lxw_object_properties* placed = nullptr;
  lxw_object_properties* entry = nullptr;
  STAILQ_FOREACH(entry, sheet->image_props, list_pointers) placed = entry;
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
  if (book_ == nullptr) return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  lxw_workbook* book = std::exchange(book_, nullptr);
  // The library reports a file it cannot create on stderr as well as in its result; a file that
  // cannot be made is found here first, with the library's own text and nothing printed.
  if (std::FILE* probe = std::fopen(file_.temp().c_str(), "wb")) {
    std::fclose(probe);
  } else {
    lxw_workbook_free(book);
    return writer_error(LXW_ERROR_CREATING_XLSX_FILE);
  }
  lxw_error err = workbook_close(book);  // frees the workbook whatever happens
  if (err != LXW_NO_ERROR) return writer_error(err);
  Status committed = file_.commit();
  if (!committed.ok()) return AppError::internal(committed.error().detail());
  return ok_status();
}

}  // namespace tolvo::workbook
