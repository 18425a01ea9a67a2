// Pictures placed in a cell of the sheet the import reads ("Place in cell"): a cell's `vm` is a
// 1-based index into the value metadata, whose rich-value record points (through the future
// metadata's `rvb`) at a rich value; an image's rich value holds an index into the rich-value
// relationships, which name the media part. The parts are found through the workbook's
// relationships, else by the names Excel gives them. Each part is streamed once, and of each
// only what leads on to a picture is kept, so markup that leads nowhere costs nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "workbook/picture_parts.h"

namespace tolvo::workbook {

// Adds the pictures placed in cells of column `photo_col` of the sheet part `sheet` (the sheet
// the import reads; none when empty) to `pictures`, keyed by their sheet row minus 1, for the
// rows that hold none yet.
void add_cell_pictures(const ZipPackage& zip, const std::string& book, std::string_view sheet,
                       std::uint16_t photo_col, PictureCollector& pictures);

}  // namespace tolvo::workbook
