// The inventory export workbook: one sheet "재고목록", a header row and one row per item with its
// photo fitted into the photo cell. The header texts are ones the workbook import accepts, so
// an exported file can be imported again. Writes only the file at `path`; reads the photo files.
#pragma once

#include <filesystem>
#include <vector>

#include "domain/inventory.h"
#include "lib/result.h"
#include "services/photo_service.h"

namespace tolvo::commands {

inline constexpr char kExportSheetName[] = "재고목록";

// Writes `items` in their order, and lets go of them before the workbook is saved. A photo that
// cannot be found or read leaves its row without a picture. A text longer than a cell holds
// (workbook::fits_in_cell) stops the export with a message naming the item's asset code and the
// column; any failure of the writer is returned as its message. Either leaves no file, and an
// earlier file at `path` as it was.
Status write_inventory_export(const std::filesystem::path& path, std::vector<InventoryItem> items,
                              const services::PhotoService& photos);

}  // namespace tolvo::commands
