// Fuzz target: the pictures of an xlsx package's drawings. The input becomes a file named .xlsx
// (see package_file) and is searched for pictures anchored in column K, the import's photo
// column when the sheet names none.
#include <cstddef>
#include <cstdint>

#include "fuzz_temp.h"
#include "workbook/embedded_pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint16_t kPhotoColumn = 10;
  (void)tolvo::workbook::extract_xlsx_embedded_images(tolvo::fuzz::package_file(data, size),
                                                      kPhotoColumn);
  return 0;
}
