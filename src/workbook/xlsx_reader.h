// Our reader of xlsx and xlsm packages (libzip + pugixml): the first sheet of the workbook as a
// range of typed cells. The parts are found through the package's relationships; text that is
// not valid UTF-8 comes out with each bad part replaced by U+FFFD. Failures are texts a user can
// act on (an Internal AppError whose display is the text): a damaged entry, a password, a file
// that is no ZIP package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "lib/result.h"
#include "workbook/sheet.h"

namespace tolvo::workbook {

// The used range of the first sheet (workbook order); none when the workbook has no sheet.
Result<std::optional<SheetRange>> read_xlsx(const std::filesystem::path& path);
// The same over the bytes of a package held in memory.
Result<std::optional<SheetRange>> read_xlsx_bytes(std::string_view bytes);

// True when the file is a password-protected Office document: an OLE compound file holding an
// "EncryptedPackage" stream, which is what an xlsx saved with a password becomes.
bool is_encrypted_office_file(const std::filesystem::path& path);

namespace xlsx {

// Visits each cell of a sheet part in document order with its 0-based sheet row and column
// (from its reference, or counted on from the cell or row before it). Returns the text of the
// first problem (a malformed reference, a place off the grid), after which it stops.
using CellVisitor =
    std::function<void(std::uint32_t row, std::uint32_t col, const pugi::xml_node& cell)>;
std::optional<std::string> for_each_cell(const pugi::xml_document& sheet, const CellVisitor& visit);

}  // namespace xlsx

}  // namespace tolvo::workbook
