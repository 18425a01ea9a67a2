// Pictures anchored over a cell in a drawing part: the drawings of every sheet, in package order;
// within a drawing, two-cell anchors before one-cell anchors; an anchor's picture is the first
// relationship id inside it. Drawing elements are told by their namespace, whatever prefix the
// writer used.
#pragma once

#include <cstdint>
#include <string>

#include "workbook/picture_parts.h"

namespace tolvo::workbook {

// Adds the pictures anchored in column `photo_col` to `pictures`, keyed by their sheet row minus
// 1, of the drawings beside the workbook part `book`.
void add_anchored_pictures(const ZipPackage& zip, const std::string& book, std::uint16_t photo_col,
                           PictureCollector& pictures);

}  // namespace tolvo::workbook
