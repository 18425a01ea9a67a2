// Our reader of xlsx and xlsm packages (libzip + expat): the first sheet a user sees (the first
// visible worksheet, see xlsx::sheet_to_read) as a range of typed cells. The parts are found
// through the package's relationships; the shared strings and the sheet are read as streams, so
// memory follows the cells and texts kept, not the markup. Cell texts come out exactly as written:
// runs joined, phonetic hints left out, "_xHHHH_" escapes decoded, each part that is not valid
// UTF-8 replaced by U+FFFD. Failures are texts a user can act on (an Internal AppError whose
// display is the text): a damaged entry, a password, a file that is no ZIP package. A package saved
// with Excel's default password (the compound file of an encrypted xlsx) is read deciphered
// (encrypted_package.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "workbook/sheet.h"
#include "workbook/xml_stream.h"
#include "workbook/zip_package.h"

namespace tolvo::workbook {

// The used range of the first sheet a user sees, with its name; none when the workbook has no
// sheet.
Result<std::optional<SheetRange>> read_xlsx(const std::filesystem::path& path);
// The same over the bytes of a package held in memory.
Result<std::optional<SheetRange>> read_xlsx_bytes(std::string_view bytes);

// The same over the package inside an encrypted Office file (the compound file in `file_bytes`),
// deciphered with Excel's default password as it is read (encrypted_package.h); messages name the
// file by `where` (" (path)", or nothing). A package that needs another password fails with
// kPasswordProtectedText.
Result<std::optional<SheetRange>> read_encrypted_xlsx(std::string_view file_bytes,
                                                      std::string_view where);

// True when the file is a password-protected Office document: an OLE compound file holding an
// "EncryptedPackage" stream, which is what an xlsx saved with a password becomes.
bool is_encrypted_office_file(const std::filesystem::path& path);

namespace xlsx {

// One cell element of a sheet part, as the walk met it. Strings are reused from cell to cell.
struct SheetCell {
  std::uint32_t row = 0;  // 0-based sheet row and column
  std::uint32_t col = 0;
  std::string type;  // its `t` attribute
  bool has_metadata = false;
  std::string metadata;  // its `vm` attribute
  bool has_value = false;
  std::string value;  // the text directly inside its first `v`, as written
  bool has_inline = false;
  std::string inline_text;  // the text of its first `is`, as cell texts come out
};

// What walking a sheet part found wrong: the part could not be read or parsed (`part`), or,
// before that, a row or cell was off the grid (`problem`: its text; no cell after it was
// visited).
struct CellWalk {
  XmlStatus part;
  std::optional<std::string> problem;
};

// Visits each cell of the sheet part `name` (read up to `cap` bytes) in document order, with its
// place from its reference or counted on from the cell or row before it.
using CellVisitor = std::function<void(const SheetCell& cell)>;
CellWalk for_each_cell(const ZipPackage& zip, std::string_view name, std::uint64_t cap,
                       const CellVisitor& visit);

}  // namespace xlsx

}  // namespace tolvo::workbook
