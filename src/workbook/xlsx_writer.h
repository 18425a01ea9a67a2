// XlsxWriter: the one way our workbooks are written (the inventory export and the registration
// template), over libxlsxwriter. A failure of any step is returned as the library's own error
// text (an Internal AppError whose display is that text). The workbook is built in memory and put
// together by the library in a scratch folder of its own, away from the target's disk (in the
// user's runtime folder, which lives in memory, when there is one); save() then writes it through
// a PendingFile, so a failed or interrupted save leaves no partial file under the chosen name, and
// a disk without room fails with our own text naming the file, never with the library's.
//
// One writer per command call; not shared between threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xlsxwriter.h>

#include "lib/file_io.h"
#include "lib/result.h"

namespace tolvo::workbook {

// What a format looks like; unset fields keep the writer's defaults.
struct CellStyle {
  bool bold = false;
  bool italic = false;
  std::optional<double> font_size{};
  std::optional<std::uint32_t> font_colour{};  // 0xRRGGBB
  std::optional<std::uint32_t> fill_colour{};  // solid background, 0xRRGGBB
  bool thin_border = false;                    // all four sides
  bool centre_horizontally = false;
  bool centre_vertically = false;
};

// A picture added to a workbook, which any number of its cells can show.
using PictureId = std::size_t;

// `text` as a cell of an xlsx file holds it, so that readers decoding the file's escape form
// (Excel, LibreOffice, our import) get `text` back exactly: a character XML cannot hold (a control
// character but tab and line feed; U+FFFE, U+FFFF) and carriage return (which XML readers turn
// into a line feed) are written _xHHHH_, four upper-case hex digits of the code; an underscore
// that would start such a form with what follows it (LibreOffice reads one to four digits) is
// written _x005F_. `text` is valid UTF-8.
std::string xlsx_cell_text(std::string_view text);

class XlsxWriter {
 public:
  explicit XlsxWriter(std::filesystem::path target);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  Result<lxw_worksheet*> add_sheet(const std::string& name);
  lxw_format* add_format(const CellStyle& style);

  // Writes `text` as xlsx_cell_text gives it.
  Status write_text(lxw_worksheet* sheet, int row, int col, std::string_view text,
                    lxw_format* format);
  Status write_number(lxw_worksheet* sheet, int row, int col, double value, lxw_format* format);
  Status write_blank(lxw_worksheet* sheet, int row, int col, lxw_format* format);
  Status set_row_height(lxw_worksheet* sheet, int row, double points);
  Status set_column_width(lxw_worksheet* sheet, int col, double width);

  // Adds the picture in `file`, whose bytes embeds_as_is accepts. The library reads the file
  // when a cell shows it and again when the workbook is saved, and keeps none of it in memory;
  // the file holds each distinct picture once, however many cells show it.
  PictureId add_picture_file(std::filesystem::path file);
  // Adds a picture held in memory (bytes that embeds_as_is accepts): written once into the
  // scratch folder and added from there. Errors: Io.
  Result<PictureId> add_picture_bytes(std::string_view picture);

  // Shows the picture at (row, col), scaled so that it fits the cell as the cell will be sized
  // (`col_width` characters, `row_points` high) with its proportions kept. The library reads the
  // picture's size and resolution itself. What XML cannot hold in `alt_text` becomes U+FFFD.
  Status insert_fitted_picture(lxw_worksheet* sheet, int row, int col, PictureId picture,
                               const std::string& alt_text, double col_width, double row_points);

  // True when the library takes these picture bytes as they are: PNG, JPEG, GIF or BMP whose
  // header states the picture's size where the library looks for it. Anything else it would
  // refuse, with a warning of its own on standard error, so such pictures are converted first.
  static bool embeds_as_is(std::string_view picture);

  // Writes the workbook; the target is replaced only when the whole file was written. A disk
  // without room (is_disk_full) fails with "디스크 공간이 부족하여 파일을 저장하지 못했습니다: "
  // and the path the writer was given.
  Status save();

 private:
  std::filesystem::path path_;  // as the caller named it, for the messages
  PendingFile file_;
  std::filesystem::path scratch_;  // empty when it could not be made; removed with the writer
  lxw_workbook* book_ = nullptr;
  std::vector<std::string> pictures_;  // the file the library reads for each PictureId
};

// The size in pixels of a column of `width` characters and of a row of `points`, as the
// spreadsheet programs draw them at 96 DPI (a digit is 7 pixels wide, plus 5 of padding).
int column_pixels(double width);
int row_pixels(double points);

// The scale that fits a picture of `width` x `height` pixels at the given resolution into a
// cell of `cell_w` x `cell_h` pixels, proportions kept (one scale for both sides).
double fit_scale(double width, double height, double x_dpi, double y_dpi, int cell_w, int cell_h);

}  // namespace tolvo::workbook
