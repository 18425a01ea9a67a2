// XlsxWriter: the one way our workbooks are written (the inventory export and the registration
// template), over libxlsxwriter. The workbook is built in memory, and save() has the library
// write its package straight into the temporary file of a PendingFile in the target's folder:
// the disk that is to hold the workbook takes it once, and no memory-backed folder holds it on
// the way. The library's own part files (each XML part, one at a time, removed as soon as made)
// go into the writer's hidden scratch folder beside the target, on that same disk, and every
// write of them is checked (see PartFiles), so a part cut short fails the save rather than
// reaching the package. A failed or interrupted save leaves no partial file under the chosen name
// and keeps an earlier file of that name as it was.
//
// Every failure is an Internal AppError whose display is a Korean message naming the file as the
// caller named it; a disk without room gives "디스크 공간이 부족하여 파일을 저장하지 못했습니다:
// {path}". No text of the library reaches the caller, and a failed write of the package or of a
// part is not reported by the library at all (see PackageOutput and PartFiles), so it prints
// nothing on standard error.
//
// One writer per command call; not shared between threads.
#pragma once

#include <cstddef>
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

// The most a cell's text may hold, in UTF-16 code units: Excel keeps its texts in UTF-16 and
// counts their length so (a character above U+FFFF counts two), and keeps no more in a cell.
// It is counted on the text as a reader gets it back, never on the escaped form in the file.
inline constexpr std::size_t kMaxCellTextUnits = 32767;

// True when `text` (valid UTF-8) fits in a cell: at most kMaxCellTextUnits UTF-16 code units.
bool fits_in_cell(std::string_view text);

// The most bytes the library keeps of an attribute's value, a picture's alternative text among
// them. It cuts a longer value there even inside a character, which no XML reader would take,
// so the writer cuts alternative texts itself first (they are ours, made from an item's name).
inline constexpr std::size_t kMaxAttributeBytes = LXW_MAX_ATTRIBUTE_LENGTH - 1;

// `text` as a cell of an xlsx file holds it, so that readers decoding the file's escape form
// (Excel, LibreOffice, our import) get `text` back exactly: a character XML cannot hold (a control
// character but tab and line feed; U+FFFE, U+FFFF) and carriage return (which XML readers turn
// into a line feed) are written _xHHHH_, four upper-case hex digits of the code; an underscore
// that would start such a form with what follows it (LibreOffice reads one to four digits) is
// written _x005F_. `text` is valid UTF-8.
std::string xlsx_cell_text(std::string_view text);

// The failure of a workbook that could not be saved at `path` (as the caller named it) for the
// file-system error `error`: an Internal AppError with the Korean message of the header above,
// the disk-full one for a disk without room. Also for what the caller does on the way to a save,
// such as making the target's folder.
AppError save_failure(const std::filesystem::path& path, const AppError& error);

class XlsxWriter {
 public:
  explicit XlsxWriter(std::filesystem::path target);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  Result<lxw_worksheet*> add_sheet(const std::string& name);
  lxw_format* add_format(const CellStyle& style);

  // Writes `text` as xlsx_cell_text gives it, however long that form is, when the text fits in a
  // cell (fits_in_cell); a longer one is refused, naming the file.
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
  // Adds a picture held in memory (bytes that embeds_as_is accepts): written once into the hidden
  // scratch folder beside the target, made on first use (by save() at the latest, for the part
  // files) and removed with the writer, and added from there. The scratch is on the disk that takes
  // the workbook (which holds the picture again), never in a memory-backed folder; the next writer
  // to that folder removes the scratch of a writer whose process was killed.
  Result<PictureId> add_picture_bytes(std::string_view picture);

  // Shows the picture at (row, col), scaled so that it fits the cell as the cell will be sized
  // (`col_width` characters, `row_points` high) with its proportions kept. The library reads the
  // picture's size and resolution itself. What XML cannot hold in `alt_text` becomes U+FFFD, and
  // a text longer than kMaxAttributeBytes is cut there, between two characters.
  Status insert_fitted_picture(lxw_worksheet* sheet, int row, int col, PictureId picture,
                               const std::string& alt_text, double col_width, double row_points);

  // True when the library takes these picture bytes as they are: PNG, JPEG, GIF or BMP whose
  // header states the picture's size where the library looks for it. Anything else it would
  // refuse, with a warning of its own on standard error, so such pictures are converted first.
  static bool embeds_as_is(std::string_view picture);

  // Writes the workbook; the target is replaced only when the whole file was written and
  // flushed to disk.
  Status save();

 private:
  // The Korean message for a failure of the library, or of writing the file.
  AppError library_error(lxw_error err) const;
  AppError file_error(const AppError& error) const;
  Status check(lxw_error err) const;
  Status write_long_text(lxw_worksheet* sheet, int row, int col, const std::string& escaped,
                         lxw_format* format);
  Result<std::filesystem::path> scratch();

  std::filesystem::path path_;  // as the caller named it, for the messages
  PendingFile file_;
  std::filesystem::path scratch_;  // made on first use; removed with the writer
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
