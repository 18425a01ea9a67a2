// The columns of our workbooks, in one table that the import, the registration template and the
// inventory export all read: the header texts the import accepts for each field, where the export
// puts the field and how it writes an item's value there, and where the template puts it, with
// its width, whether it is required and its sample text. Adding a column is a WorkbookField and
// its row of kWorkbookColumns, so the three cannot drift apart. Constants only; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/inventory.h"

namespace tolvo::commands {

// The fields our workbooks carry, in the export's order; kWorkbookColumns holds one row for
// each, at the field's own position, which the build checks.
#define TOLVO_WORKBOOK_FIELDS(X) \
  X(AssetCode)                   \
  X(ItemName)                    \
  X(ItemType)                    \
  X(ItemSize)                    \
  X(Department)                  \
  X(IsNew)                       \
  X(InboundQuantity)             \
  X(OutboundQuantity)            \
  X(Destination)                 \
  X(QrToken)                     \
  X(PublicUrl)                   \
  X(Photo)                       \
  X(CreatedAt)                   \
  X(UpdatedAt)                   \
  X(SyncedAt)                    \
  X(TrackingMode)

enum class WorkbookField {
#define TOLVO_WORKBOOK_ENUMERATOR(field) field,
  TOLVO_WORKBOOK_FIELDS(TOLVO_WORKBOOK_ENUMERATOR)
#undef TOLVO_WORKBOOK_ENUMERATOR
};

#define TOLVO_COUNT_WORKBOOK_FIELD(field) +1
inline constexpr std::size_t kWorkbookFieldCount =
    0 TOLVO_WORKBOOK_FIELDS(TOLVO_COUNT_WORKBOOK_FIELD);
#undef TOLVO_COUNT_WORKBOOK_FIELD

// What the export writes for an item in a column: a text, a number, or (the photo column)
// nothing, the picture being placed over the cell.
using ExportValue = std::variant<std::monostate, std::string_view, double>;

struct ExportPlace {
  double width;  // in the spreadsheet's character units
  ExportValue (*value)(const InventoryItem& item);
};

struct TemplatePlace {
  int column;  // 0-based
  double width;
  bool required;            // its header ends in " *" and has the lighter fill
  std::string_view sample;  // the grey sample row's text
};

struct WorkbookColumn {
  WorkbookField field;
  // The header the export and the template write (the template adds " *" when required).
  std::string_view header;
  // Whether the import reads the field: then under the header or any of `more_headers`, the
  // first of them present deciding, each compared after normalize_header.
  bool imported;
  std::array<std::string_view, 4> more_headers;
  std::optional<ExportPlace> exported;  // the export's columns follow the table's order
  std::optional<TemplatePlace> in_template;
};

// Indexed by WorkbookField.
extern const std::span<const WorkbookColumn, kWorkbookFieldCount> kWorkbookColumns;

const WorkbookColumn& workbook_column(WorkbookField field);

// The header texts the import accepts for `field`, in the order they decide; empty for a field
// it does not read.
const std::vector<std::string_view>& import_headers(WorkbookField field);

// The export's columns in their order, and the position of `field` among them.
std::vector<const WorkbookColumn*> export_columns();
std::optional<int> export_column_of(WorkbookField field);

// The template's columns in their order.
std::vector<const WorkbookColumn*> template_columns();
std::optional<int> template_column_of(WorkbookField field);

}  // namespace tolvo::commands
