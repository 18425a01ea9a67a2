// Fuzz target: the xlsx package and sheet reader. The input becomes a file named .xlsx (see
// package_file), as the import takes, is read as the first sheet, and every cell is turned into
// the text the import reads.
#include <cstddef>
#include <cstdint>

#include "fuzz_temp.h"
#include "workbook/sheet.h"
#include "workbook/workbook_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto sheet = tolvo::workbook::read_first_sheet(tolvo::fuzz::package_file(data, size));
  if (sheet.ok() && *sheet) {
    for (const auto& row : (*sheet)->rows) {
      for (const auto& [col, cell] : row.entries()) (void)tolvo::workbook::cell_string(cell);
    }
  }
  return 0;
}
