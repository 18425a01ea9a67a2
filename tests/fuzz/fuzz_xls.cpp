// Fuzz target: the .xls reader (compound file, BIFF8 and BIFF5 records) over the input's bytes,
// every cell turned into the text the import reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "workbook/sheet.h"
#include "workbook/xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto sheet = tolvo::workbook::read_xls_first_sheet(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (sheet.ok() && *sheet) {
    for (const auto& row : (*sheet)->rows) {
      for (const auto& [col, cell] : row.entries()) (void)tolvo::workbook::cell_string(cell);
    }
  }
  return 0;
}
