#include "workbook/embedded_pictures.h"

#include "workbook/anchored_pictures.h"
#include "workbook/cell_pictures.h"
#include "workbook/compound_file.h"
#include "workbook/encrypted_package.h"
#include "workbook/xlsx_package.h"

namespace tolvo::workbook {

PictureMap extract_embedded_pictures(const ZipPackage& zip, std::uint16_t photo_col,
                                     std::string_view sheet) {
  PictureMap pictures;
  PictureCollector collector(zip, pictures);
  const std::string book = xlsx::workbook_part(zip);
  const std::string read = sheet.empty() ? xlsx::sheet_part_to_read(zip, book) : std::string(sheet);
  // A row's own picture on the sheet the user sees comes before one on another sheet, such as a
  // hidden helper listed first: that sheet's drawings, then its pictures in cells, then the
  // drawings of the other sheets.
  const DrawingParts drawings = drawing_parts(zip, book, read);
  add_anchored_pictures(zip, drawings.of_sheet, photo_col, collector);
  add_cell_pictures(zip, book, read, photo_col, collector);
  add_anchored_pictures(zip, drawings.others, photo_col, collector);
  return pictures;
}

PictureMap extract_xlsx_embedded_images(const std::filesystem::path& path, std::uint16_t photo_col,
                                        std::string_view sheet) {
  if (auto zip = ZipPackage::open(path)) return extract_embedded_pictures(*zip, photo_col, sheet);
  // A workbook saved with the default password to open carries its pictures enciphered.
  if (is_compound_file(path)) {
    if (auto zip = open_encrypted_package(path); zip.ok()) {
      return extract_embedded_pictures(*zip, photo_col, sheet);
    }
  }
  return {};
}

PictureMap extract_xlsx_embedded_images_from_bytes(std::string_view bytes, std::uint16_t photo_col,
                                                   std::string_view sheet) {
  auto zip = ZipPackage::open_bytes(bytes);
  if (!zip) return {};
  return extract_embedded_pictures(*zip, photo_col, sheet);
}

}  // namespace tolvo::workbook
