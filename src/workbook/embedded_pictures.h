// The pictures a workbook carries in its photo column. Two kinds: pictures anchored over a
// cell in a drawing part (the drawings of every sheet: anchored_pictures.h), and pictures placed
// in a cell of the sheet the import reads (the cell's value metadata leads through the rich values
// to the media: cell_pictures.h). The result maps a picture's 0-based sheet row minus 1 to its
// bytes as stored; the first picture found for a row wins, looked for in this order: the drawings
// of the sheet the import reads, the pictures in its cells, the drawings of the other sheets
// (drawings each in package order, within a drawing two-cell anchors before one-cell anchors).
// So a row's own picture wins over one that another sheet, such as a hidden helper, holds on the
// same row, and within the sheet an anchored picture over a placed one. Drawing elements are told
// by their namespace, whatever prefix the writer used. The parts are read as streams (xml_stream)
// and of each only what leads on to a picture is kept, so a small package full of markup costs
// little memory. Never fails: anything unreadable is skipped, and a file that is not a ZIP package
// has none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "workbook/zip_package.h"

namespace tolvo::workbook {

// A picture's bytes as stored; rows whose pictures are the same media part share one copy.
using Picture = std::shared_ptr<const std::string>;
using PictureMap = std::map<std::uint64_t, Picture>;

// `sheet` is the part of the sheet the import reads, as the reader found it (SheetRange::part);
// when empty, the part that xlsx::sheet_part_to_read finds.
PictureMap extract_xlsx_embedded_images(const std::filesystem::path& path, std::uint16_t photo_col,
                                        std::string_view sheet = {});
// The same over the bytes of a package held in memory.
PictureMap extract_xlsx_embedded_images_from_bytes(std::string_view bytes, std::uint16_t photo_col,
                                                   std::string_view sheet = {});
PictureMap extract_embedded_pictures(const ZipPackage& zip, std::uint16_t photo_col,
                                     std::string_view sheet = {});

}  // namespace tolvo::workbook
