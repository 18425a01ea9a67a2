// Reading the first sheet a user sees of a workbook file for the import (the first visible
// worksheet in workbook order; chart, dialog and macro sheets are no worksheets). xlsx and xlsm
// packages are read by our own reader (the workbook part, its relationships, the shared strings and
// the sheet part), xls workbooks by xls_reader; the format comes from the file extension (xlsx,
// xlsm, xls in any letter case) unless the file's signature names the other format, or, for another
// extension, from trying each format: ZIP package, then compound file. A web page, web archive or
// XML spreadsheet under any name, an Excel binary workbook and an OpenDocument spreadsheet are
// refused saying what they are (foreign_formats.h). Failures are texts a user can act on (an
// Internal AppError whose display is the text).
#pragma once

#include <filesystem>
#include <optional>

#include "lib/result.h"
#include "workbook/sheet.h"

namespace tolvo::workbook {

// The used range of the workbook's first sheet a user sees, with its name; none when it has no
// sheet.
Result<std::optional<SheetRange>> read_first_sheet(const std::filesystem::path& path);

}  // namespace tolvo::workbook
