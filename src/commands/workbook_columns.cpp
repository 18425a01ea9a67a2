/*
 * Defines the single table of workbook columns and the lookups over it. kColumns holds one row per
 * WorkbookField at that field's own index, and a static_assert for each field checks this at build
 * time. kWorkbookColumns exposes the table as a fixed-size span, so workbook_column is a plain
 * index. import_headers builds its per-field header lists once, on first use. export_columns and
 * template_columns filter the table afresh on every call, template_columns also sorting by
 * template column, and the two *_column_of lookups derive positions from them.
 */
#include "commands/workbook_columns.h"

#include <algorithm>

namespace tolvo::commands {

namespace {

using F = WorkbookField;
using Item = InventoryItem;

// Returns a view into the item's own string, so the ExportValue is only valid while that item
// lives.
ExportValue text_of(const std::string& text) { return std::string_view(text); }

// In the export's order, which is WorkbookField's; the template's order is its own.
constexpr std::array<WorkbookColumn, kWorkbookFieldCount> kColumns = {{
    {F::AssetCode,
     "자산코드",
     true,
     {"asset_code"},
     ExportPlace{22, [](const Item& i) { return text_of(i.asset_code); }},
     TemplatePlace{8, 22, false, ""}},
    {F::ItemName,
     "품목명",
     true,
     {"item_name"},
     ExportPlace{24, [](const Item& i) { return text_of(i.item_name); }},
     TemplatePlace{0, 24, true, "시멘트포대 20kg"}},
    {F::ItemType,
     "품목분류",
     true,
     {"종류", "item_type"},
     ExportPlace{16, [](const Item& i) { return text_of(i.item_type); }},
     TemplatePlace{1, 16, true, "원자재"}},
    {F::ItemSize,
     "사이즈",
     true,
     {"규격", "item_size"},
     ExportPlace{10, [](const Item& i) { return text_of(i.item_size); }},
     TemplatePlace{3, 10, false, "20kg"}},
    {F::Department,
     "입고부서",
     true,
     {"부서", "department_name"},
     ExportPlace{18, [](const Item& i) { return text_of(i.department_name); }},
     TemplatePlace{2, 18, true, "생산부"}},
    {F::IsNew,
     "신품여부",
     true,
     {"신상여부", "is_new"},
     ExportPlace{8,
                 [](const Item& i) { return ExportValue(std::string_view(i.is_new ? "Y" : "N")); }},
     TemplatePlace{4, 8, false, "Y"}},
    {F::InboundQuantity,
     "입고수량",
     true,
     {"inbound_quantity"},
     ExportPlace{
         9, [](const Item& i) { return ExportValue(static_cast<double>(i.inbound_quantity)); }},
     TemplatePlace{5, 9, false, "10"}},
    {F::OutboundQuantity,
     "출고수량",
     true,
     {"outbound_quantity"},
     ExportPlace{
         9, [](const Item& i) { return ExportValue(static_cast<double>(i.outbound_quantity)); }},
     TemplatePlace{6, 9, false, "0"}},
    {F::Destination,
     "출고처",
     true,
     {"outbound_to"},
     ExportPlace{18, [](const Item& i) { return text_of(i.outbound_to); }},
     TemplatePlace{7, 18, false, ""}},
    {F::QrToken,
     "QR토큰",
     false,
     {},
     ExportPlace{24, [](const Item& i) { return text_of(i.qr_token); }},
     std::nullopt},
    {F::PublicUrl,
     "공개URL",
     true,
     {"public_url"},
     ExportPlace{42, [](const Item& i) { return text_of(i.public_url); }},
     std::nullopt},
    {F::Photo,
     "사진",
     true,
     {"사진경로", "사진경로또는이미지삽입", "photo_path", "photo"},
     ExportPlace{18, [](const Item&) { return ExportValue(); }},
     TemplatePlace{10, 28, false, "C:\\사진\\item1.jpg"}},
    {F::CreatedAt,
     "생성일",
     false,
     {},
     ExportPlace{18, [](const Item& i) { return text_of(i.created_at); }},
     std::nullopt},
    {F::UpdatedAt,
     "수정일",
     false,
     {},
     ExportPlace{18, [](const Item& i) { return text_of(i.updated_at); }},
     std::nullopt},
    {F::SyncedAt,
     "동기화일",
     false,
     {},
     // A null stamp is an empty text.
     ExportPlace{18,
                 [](const Item& i) {
                   return ExportValue(i.synced_at ? std::string_view(*i.synced_at)
                                                  : std::string_view());
                 }},
     std::nullopt},
    {F::TrackingMode,
     "관리방식",
     true,
     {"tracking_mode"},
     std::nullopt,
     TemplatePlace{9, 12, false, "QR"}},
}};

// A row left out, or out of order, would leave a field without its own row (a row missing at
// the end is filled in as AssetCode's): the build names the field.
#define TOLVO_CHECK_WORKBOOK_ROW(name)                                        \
  static_assert(kColumns[static_cast<std::size_t>(F::name)].field == F::name, \
                "kWorkbookColumns needs the row of WorkbookField::" #name " at its place");
// Expands into one static_assert for each of the 16 fields, each checking the row at that field's
// index.
TOLVO_WORKBOOK_FIELDS(TOLVO_CHECK_WORKBOOK_ROW)
#undef TOLVO_CHECK_WORKBOOK_ROW

}  // namespace

// The span has a fixed extent, so a table of a different size would not compile.
const std::span<const WorkbookColumn, kWorkbookFieldCount> kWorkbookColumns = kColumns;

// No bounds check: the enumerator's value is the index, and it is in range for every
// WorkbookField.
const WorkbookColumn& workbook_column(WorkbookField field) {
  return kWorkbookColumns[static_cast<std::size_t>(field)];
}

const std::vector<std::string_view>& import_headers(WorkbookField field) {
  // Gathered once, in table order; each row reads them for every field.
  static const auto* const headers = [] {
    auto* all = new std::array<std::vector<std::string_view>, kWorkbookFieldCount>();
    for (std::size_t at = 0; at < kWorkbookColumns.size(); ++at) {
      const WorkbookColumn& column = kWorkbookColumns[at];
      // A field the import does not read keeps an empty list, which is the documented result for
      // it.
      if (!column.imported) continue;
      (*all)[at].push_back(column.header);
      for (std::string_view more : column.more_headers) {
        // Unused slots of the four-entry array are empty views and are skipped; AssetCode yields
        // only 자산코드 and asset_code.
        if (!more.empty()) (*all)[at].push_back(more);
      }
    }
    return all;
  }();
  return (*headers)[static_cast<std::size_t>(field)];
}

// Keeps table order and drops rows without an export place; only TrackingMode has none, which
// leaves 15 columns.
std::vector<const WorkbookColumn*> export_columns() {
  std::vector<const WorkbookColumn*> out;
  for (const WorkbookColumn& c : kWorkbookColumns) {
    if (c.exported) out.push_back(&c);
  }
  return out;
}

// A linear search over a freshly built list; for example, QrToken gives 9 and TrackingMode gives
// nullopt.
std::optional<int> export_column_of(WorkbookField field) {
  const auto columns = export_columns();
  for (std::size_t at = 0; at < columns.size(); ++at) {
    if (columns[at]->field == field) return static_cast<int>(at);
  }
  return std::nullopt;
}

std::vector<const WorkbookColumn*> template_columns() {
  std::vector<const WorkbookColumn*> out;
  for (const WorkbookColumn& c : kWorkbookColumns) {
    if (c.in_template) out.push_back(&c);
  }
  // After sorting, list position equals template column, because the places in the table are 0 to
  // 10 with no gaps.
  std::sort(out.begin(), out.end(), [](const WorkbookColumn* a, const WorkbookColumn* b) {
    return a->in_template->column < b->in_template->column;
  });
  return out;
}

// Reads the row's own column number instead of sorting; for example, Photo gives 10 and PublicUrl
// gives nullopt.
std::optional<int> template_column_of(WorkbookField field) {
  const WorkbookColumn& column = workbook_column(field);
  if (!column.in_template) return std::nullopt;
  return column.in_template->column;
}

}  // namespace tolvo::commands
