#include "commands/inventory_export.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "commands/workbook_columns.h"
#include "lib/file_io.h"
#include "lib/utf8.h"
#include "services/photo_service.h"
#include "workbook/xlsx_writer.h"

namespace tolvo::commands {

using services::PhotoService;

using workbook::PictureId;
using workbook::XlsxWriter;

namespace {

// Where the pictures go: the export's photo column.
int photo_column() { return *export_column_of(WorkbookField::Photo); }
double photo_column_width() { return workbook_column(WorkbookField::Photo).exported->width; }

constexpr double kHeaderRowPoints = 22;
constexpr double kPictureRowPoints = 80;
constexpr double kPlainRowPoints = 20;

// A stored photo is read whole; none is anywhere near this size.
constexpr std::uintmax_t kMaxPictureFileBytes = 64u << 20;

// The photo in `file` added to the workbook: the file itself when the writer takes it as it is,
// else converted (WebP, TIFF, ...); none when the file is too large, unreadable or no picture.
// Errors: the writer's, keeping a converted picture.
Result<std::optional<PictureId>> add_photo(XlsxWriter& out, const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxPictureFileBytes) return std::optional<PictureId>();
  auto bytes = read_file(file);
  if (!bytes.ok()) return std::optional<PictureId>();
  if (XlsxWriter::embeds_as_is(bytes.value())) {
    return std::optional<PictureId>(out.add_picture_file(file));
  }
  auto converted = services::picture_pipeline::encode_portable(
      std::as_bytes(std::span(bytes.value().data(), bytes.value().size())));
  if (!converted.ok()) return std::optional<PictureId>();
  TOLVO_ASSIGN_OR_RETURN(auto added, out.add_picture_bytes(converted.value().bytes));
  return std::optional<PictureId>(added);
}

// How much of an asset code a message shows: a code may be as long as a text the export
// refuses.
constexpr std::size_t kShownCodeUnits = 64;

// 32767 as "32,767".
std::string with_thousands(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    if (at > 0 && (digits.size() - at) % 3 == 0) out += ',';
    out += digits[at];
  }
  return out;
}

// A text of the item in `column`. One that no cell can hold stops the export, naming the item
// and the column, since a spreadsheet program would cut it.
Status write_item_text(XlsxWriter& out, lxw_worksheet* sheet, int row, int col,
                       const WorkbookColumn& column, std::string_view text,
                       const InventoryItem& item, lxw_format* data) {
  if (!workbook::fits_in_cell(text)) {
    const std::string_view code = utf16_prefix(item.asset_code, kShownCodeUnits);
    return AppError::internal(fmt::format(
        "자산코드 {}{} 항목의 {} 값이 {}자로, 엑셀 셀 한 칸에 담을 수 있는 {}자를 넘어 "
        "내보내지 못했습니다",
        code, code.size() < item.asset_code.size() ? "…" : "", column.header,
        with_thousands(utf16_length(text)), with_thousands(workbook::kMaxCellTextUnits)));
  }
  return out.write_text(sheet, row, col, text, data);
}

// The item's texts and numbers, every column but the photo one.
Status write_item_cells(XlsxWriter& out, lxw_worksheet* sheet, int row,
                        const std::vector<const WorkbookColumn*>& columns,
                        const InventoryItem& item, lxw_format* data) {
  for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
    const WorkbookColumn& column = *columns[col];
    const ExportValue value = column.exported->value(item);
    if (const auto* text = std::get_if<std::string_view>(&value)) {
      TOLVO_TRY(write_item_text(out, sheet, row, col, column, *text, item, data));
    } else if (const auto* number = std::get_if<double>(&value)) {
      TOLVO_TRY(out.write_number(sheet, row, col, *number, data));
    }
  }
  return ok_status();
}

// One row for each item, from row 1 on.
Status write_rows(XlsxWriter& out, lxw_worksheet* sheet, std::vector<InventoryItem> items,
                  const PhotoService& photos, lxw_format* data) {
  // Each photo file is read and added once, however many items show it: the workbook's memory
  // follows the distinct photos, not the rows.
  std::unordered_map<std::string, std::optional<PictureId>> pictures;
  const auto columns = export_columns();
  const int photo_col = photo_column();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const InventoryItem& item = items[i];
    const int row = static_cast<int>(i) + 1;
    TOLVO_TRY(write_item_cells(out, sheet, row, columns, item, data));
    bool pictured = false;
    if (!item.photo_path.empty()) {
      if (auto file = photos.resolve(item.photo_path)) {
        auto [known, fresh] = pictures.try_emplace(file->string());
        if (fresh) {
          TOLVO_ASSIGN_OR_RETURN(known->second, add_photo(out, *file));
        }
        // A file that is no picture we can place leaves the row as one without a photo.
        if (known->second) {
          pictured = out.insert_fitted_picture(sheet, row, photo_col, *known->second,
                                               fmt::format("{} 사진", item.item_name),
                                               photo_column_width(), kPictureRowPoints)
                         .ok();
        }
      }
    }
    if (pictured) {
      TOLVO_TRY(out.set_row_height(sheet, row, kPictureRowPoints));
      TOLVO_TRY(out.write_blank(sheet, row, photo_col, data));
    } else {
      TOLVO_TRY(out.set_row_height(sheet, row, kPlainRowPoints));
    }
  }
  return ok_status();
}

}  // namespace

Status write_inventory_export(const std::filesystem::path& path, std::vector<InventoryItem> items,
                              const PhotoService& photos) {
  XlsxWriter out(path);
  TOLVO_ASSIGN_OR_RETURN(auto sheet, out.add_sheet(kExportSheetName));

  lxw_format* header = out.add_format({.bold = true,
                                       .font_colour = 0xFFFFFF,
                                       .fill_colour = 0x1F4E79,
                                       .thin_border = true,
                                       .centre_horizontally = true,
                                       .centre_vertically = true});
  lxw_format* data = out.add_format({.thin_border = true, .centre_vertically = true});

  const auto columns = export_columns();
  for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
    TOLVO_TRY(out.write_text(sheet, 0, col, columns[col]->header, header));
  }
  TOLVO_TRY(out.set_row_height(sheet, 0, kHeaderRowPoints));
  // The photo column's final width, set before any picture is fitted to it.
  TOLVO_TRY(out.set_column_width(sheet, photo_column(), photo_column_width()));

  // The rows, and what was kept to write them, are dropped before the save: the library's
  // own peak comes there.
  TOLVO_TRY(write_rows(out, sheet, std::move(items), photos, data));
  for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
    TOLVO_TRY(out.set_column_width(sheet, col, columns[col]->exported->width));
  }
  return out.save();
}

}  // namespace tolvo::commands
