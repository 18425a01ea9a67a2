// Reading the first sheet a user sees of an .xls workbook (Excel 97-2003, BIFF8, and Excel 5/95,
// BIFF5 in a "Book" stream) for the import: the compound file's Workbook stream, its sheet list,
// shared strings and code page, and the cell records of the first visible worksheet in workbook
// order (else the first worksheet, else the first sheet). Cells come out as the xlsx reader gives
// them: numbers (also dates) as floats, texts, booleans, error codes. A workbook saved with Excel's
// default password is deciphered first (xls_decryption.h); a compound file that holds an encrypted
// xlsx package is read as that package (encrypted_package.h). Every count, offset and length in the
// file is checked against the bytes there; hostile files fail with a message in bounded time and
// memory. Pure functions; callable from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/result.h"
#include "workbook/sheet.h"

namespace tolvo::workbook {

// The used range, with its name, of the first sheet a user sees of the .xls file held in
// `file_bytes`; none when the workbook has no sheet. Failures are Internal AppErrors with a text a
// user can act on.
Result<std::optional<SheetRange>> read_xls_first_sheet(std::string_view file_bytes);

// The same for a file, read whole; failures name the file.
Result<std::optional<SheetRange>> read_xls_first_sheet(const std::filesystem::path& path);

}  // namespace tolvo::workbook
