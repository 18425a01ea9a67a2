// Pictures anchored over a cell in a drawing part: the drawings of every sheet, those of the sheet
// the import reads apart from the others, each in package order; within a drawing, two-cell
// anchors before one-cell anchors; an anchor's picture is the first relationship id inside it.
// Drawing elements are told by their namespace, whatever prefix the writer used.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/picture_parts.h"

namespace tolvo::workbook {

// The drawing parts beside the workbook part `book` ("xl/drawings/drawing1.xml"), in package
// order: those that the relationships of the sheet part `sheet` name, and the others (all of them
// when `sheet` is empty or its relationships cannot be read).
struct DrawingParts {
  std::vector<std::string> of_sheet;
  std::vector<std::string> others;
};
DrawingParts drawing_parts(const ZipPackage& zip, const std::string& book, std::string_view sheet);

// Adds the pictures anchored in column `photo_col` of the `drawings`, in their order, to
// `pictures`, keyed by their sheet row minus 1.
void add_anchored_pictures(const ZipPackage& zip, const std::vector<std::string>& drawings,
                           std::uint16_t photo_col, PictureCollector& pictures);

}  // namespace tolvo::workbook
