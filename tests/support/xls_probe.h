// Outside views of .xls workbooks for the reader's tests: python3-xlrd's reading of a file's
// first sheet, the same form built from our SheetRange, and LibreOffice conversions.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "workbook/sheet.h"

namespace tolvo::testing {

// The first sheet's cells as xlrd reads them: [[row, col, value], ...] in row-major order, with
// numbers (also dates) as numbers, texts as strings, booleans as booleans and error codes as
// {"error": "#DIV/0!"}. Empty texts are left out.
nlohmann::json xlrd_cells(const std::filesystem::path& path);

// The same form for a range that our reader returned.
nlohmann::json range_cells(const workbook::SheetRange& range);

// Converts every file of `sources` with one LibreOffice run (`soffice --headless --convert-to
// format`, HOME in a folder of its own under `scratch`); the results land in `scratch` under the
// sources' stems. Throws when a result is missing.
void libreoffice_convert(const std::vector<std::filesystem::path>& sources,
                         const std::string& format, const std::filesystem::path& scratch);

}  // namespace tolvo::testing
