#include "commands/excel_cmd.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "commands/inventory_export.h"
#include "commands/registration_template.h"
#include "commands/workbook_columns.h"
#include "dispatch/reply.h"
#include "lib/file_io.h"
#include "lib/text.h"
#include "services/app_state.h"
#include "workbook/embedded_pictures.h"
#include "workbook/workbook_reader.h"
#include "workbook/xlsx_writer.h"

namespace tolvo::commands::excel_cmd {

using dispatch::CallArgs;
using dispatch::CommandMode;
using dispatch::CommandReply;
using dispatch::CommandSpec;
using dispatch::json_reply;
using dispatch::map_err;
using dispatch::state_missing;
using services::AppState;
using services::PhotoService;

void write_json(json::JsonWriter& w, const ExcelImportResult& result) {
  w.begin_object();
  w.key("imported_count").value(result.imported_count);
  w.key("skipped_count").value(result.skipped_count);
  w.key("errors");
  json::write_json(w, result.errors);
  w.end_object();
}

namespace fs = std::filesystem;

namespace {

// Creates the folder that will hold `path` (a bare file name needs none). The failure names the
// file in Korean, as every other failure of the save does.
Status create_parent_folder(const fs::path& path) {
  Status made = create_folders(path.parent_path());
  if (!made.ok()) return workbook::save_failure(path, made.error());
  return ok_status();
}

// A workbook saved over the live database or one of its side files would replace it: the
// running program would go on with the unlinked file, and the next start would find no database
// there. Refused before anything is written. Without AppState there is no live database yet.
Status refuse_live_database(const std::string& path, const AppState* state) {
  if (state != nullptr && is_database_file(path, state->db_path)) {
    return AppError::validation(
        fmt::format("사용 중인 DB 파일에는 엑셀 파일을 저장할 수 없습니다: {}", path));
  }
  return ok_status();
}

CommandReply reply_written(const Status& written, const std::string& path) {
  if (!written.ok()) return CommandReply::failure(map_err(written.error()));
  return CommandReply::success(json_reply(path));
}

using F = WorkbookField;

// Without a photo header, pictures are looked for in the column where the template puts them.
std::size_t default_photo_column() {
  return static_cast<std::size_t>(*template_column_of(F::Photo));
}

std::string utf8_case(std::string_view s, bool upper) {
  gchar* out = upper ? g_utf8_strup(s.data(), static_cast<gssize>(s.size()))
                     : g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string result = out != nullptr ? out : "";
  g_free(out);
  return result;
}

// The stored photo path for a created item, or none; never fails.
std::optional<std::string> try_import_photo(const PhotoService& photos, const std::string& token,
                                            const std::string& photo_text,
                                            const std::string* picture) {
  if (picture != nullptr) {
    auto stored = photos.store_bytes(
        std::span(reinterpret_cast<const std::byte*>(picture->data()), picture->size()), token);
    if (stored.ok()) return stored.value();
  }
  std::string_view t = text::trim(photo_text);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  const fs::path as_path{std::string(t)};
  std::error_code ec;
  if (as_path.is_absolute() && fs::is_regular_file(as_path, ec)) {
    auto stored = photos.store(t, token);
    if (stored.ok()) return std::move(stored).value();
  }
  if (photos.resolve(t)) return std::string(t);
  return std::nullopt;
}

}  // namespace

std::string normalize_header(std::string_view header) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(header.size(), INT32_MAX));
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c < 0) continue;  // an ill-formed sequence is no character
    const std::int32_t category = u_charType(c);
    if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && category != U_DECIMAL_DIGIT_NUMBER &&
        category != U_LETTER_NUMBER && category != U_OTHER_NUMBER) {
      continue;
    }
    // Full lower-casing of the one character (root locale), which may give several.
    UChar one[U16_MAX_LENGTH];
    std::int32_t one_length = 0;
    U16_APPEND_UNSAFE(one, one_length, c);
    UChar lower[16];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t lower_length = u_strToLower(lower, 16, one, one_length, "", &status);
    if (U_FAILURE(status) || lower_length > 16) continue;
    for (std::int32_t i = 0; i < lower_length;) {
      UChar32 l = 0;
      U16_NEXT(lower, i, lower_length, l);
      char buf[U8_MAX_LENGTH];
      std::int32_t n = 0;
      U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buf), n, l);
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  return out;
}

HeaderMap header_map(const workbook::SheetRow& header_row) {
  HeaderMap map;
  for (const auto& [col, cell] : header_row.entries()) {
    std::string key = normalize_header(workbook::cell_string(cell));
    if (!key.empty()) map[key] = col;
  }
  return map;
}

std::optional<std::size_t> header_index(const HeaderMap& map, const AliasList& aliases) {
  for (std::string_view alias : aliases) {
    auto it = map.find(normalize_header(alias));
    if (it != map.end()) return it->second;
  }
  return std::nullopt;
}

std::string value(const workbook::SheetRow& row, const HeaderMap& map, const AliasList& aliases) {
  auto col = header_index(map, aliases);
  if (!col || *col >= row.size()) return {};
  return workbook::cell_string(row[*col]);
}

std::int64_t int_value(const workbook::SheetRow& row, const HeaderMap& map,
                       const AliasList& aliases, std::int64_t fallback) {
  const std::string s = value(row, map, aliases);
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return fallback;
  std::int64_t n = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return fallback;
  return n;
}

bool bool_value(const workbook::SheetRow& row, const HeaderMap& map, const AliasList& aliases) {
  const std::string s = text::ascii_lower(text::trim(value(row, map, aliases)));
  for (const char* yes : {"y", "1", "yes", "new", "true", "신품", "신상", "새제품"}) {
    if (s == yes) return true;
  }
  return false;
}

namespace {

// Without any of the three required headers no row can be imported; say why once, naming the
// sheet and the row read as the header (a title above the header is the usual cause, and a sheet
// other than the one meant the next), instead of skipping every row without a word.
std::optional<ExcelImportResult> missing_headers(const workbook::SheetRange& range,
                                                 const HeaderMap& headers) {
  auto present = [&](F field) { return header_index(headers, import_headers(field)).has_value(); };
  if (range.rows.size() > 1 && !present(F::ItemName) && !present(F::ItemType) &&
      !present(F::Department)) {
    ExcelImportResult result;
    result.skipped_count = range.rows.size() - 1;
    const std::string sheet =
        range.sheet_name.empty() ? std::string() : fmt::format("'{}' 시트의 ", range.sheet_name);
    result.errors.push_back(fmt::format(
        "{}{}행을 머리글로 읽었지만 필수 머리글 품목명/품목분류/입고부서가 하나도 없습니다. 값이 "
        "있는 첫 행이 머리글이어야 합니다.",
        sheet, range.first_row + 1));
    return result;
  }
  return std::nullopt;
}

// The pictures of the photo column, by sheet row.
workbook::PictureMap photo_pictures(const std::string& path, const workbook::SheetRange& range,
                                    const HeaderMap& headers) {
  const std::size_t photo_pos =
      header_index(headers, import_headers(F::Photo)).value_or(default_photo_column());
  // Pictures are anchored by sheet cell; the header map counts from the range's corner. Shift
  // by the corner so a sheet that does not start at A1 still gets each picture on its own row.
  const std::size_t photo_sheet_col = range.first_col + photo_pos;
  workbook::PictureMap pictures;
  if (photo_sheet_col <= UINT16_MAX) {
    // The reader names the sheet's part, so the workbook is not read again to find it.
    pictures = workbook::extract_xlsx_embedded_images(
        path, static_cast<std::uint16_t>(photo_sheet_col), range.part);
  }
  return pictures;
}

}  // namespace

NewInventoryRequest request_of_row(const workbook::SheetRow& row, const HeaderMap& headers,
                                   const std::string& public_base_url) {
  auto field_text = [&](F field) { return value(row, headers, import_headers(field)); };
  auto count = [&](F field, std::int64_t fallback) {
    return int_value(row, headers, import_headers(field), fallback);
  };
  NewInventoryRequest req;
  req.item_name = field_text(F::ItemName);
  req.item_type = field_text(F::ItemType);
  req.department_name = field_text(F::Department);
  req.inbound_quantity = std::max<std::int64_t>(1, count(F::InboundQuantity, 1));
  req.outbound_quantity = std::max<std::int64_t>(0, count(F::OutboundQuantity, 0));
  if (!text::trim(field_text(F::PublicUrl)).empty()) {
    req.generate_qr = true;
  } else {
    const std::string mode = utf8_case(text::trim(field_text(F::TrackingMode)), true);
    req.generate_qr = mode == "QR" || mode == "QR코드";
  }
  req.item_size = field_text(F::ItemSize);
  req.asset_code = field_text(F::AssetCode);
  req.outbound_to = field_text(F::Destination);
  req.is_new = bool_value(row, headers, import_headers(F::IsNew));
  req.photo_source_path = field_text(F::Photo);
  req.public_base_url = public_base_url;
  return req;
}

namespace {

// One data row: skipped when blank, refused without a required field, else registered, with
// its photo when one is found.
void import_row(const AppState* state, const workbook::SheetRow& row, std::size_t row_number,
                const HeaderMap& headers, const std::string& public_base_url,
                const workbook::PictureMap& pictures, std::uint64_t picture_row,
                ExcelImportResult& result) {
  const NewInventoryRequest req = request_of_row(row, headers, public_base_url);
  const int blanks = int(text::trim(req.item_name).empty()) +
                     int(text::trim(req.item_type).empty()) +
                     int(text::trim(req.department_name).empty());
  if (blanks == 3) {
    ++result.skipped_count;
    return;
  }
  if (blanks > 0) {
    result.errors.push_back(
        fmt::format("{}행: 품목명/품목분류/입고부서는 필수입니다.", row_number));
    ++result.skipped_count;
    return;
  }

  auto item = state->inventory_service.create(req);
  if (!item.ok()) {
    result.errors.push_back(fmt::format("{}행: {}", row_number, item.error().display()));
    ++result.skipped_count;
    return;
  }
  auto picture = pictures.find(picture_row);
  auto stored = try_import_photo(state->photo_service, item->qr_token, req.photo_source_path,
                                 picture == pictures.end() ? nullptr : picture->second.get());
  if (stored) (void)state->inventory_service.attach_photo(item->qr_token, *stored);
  ++result.imported_count;
}

}  // namespace

CommandReply import_inventory_excel(const CallArgs& args, const AppState* state) {
  std::string path;
  if (auto read = args.read_path("path", path); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  auto settings = state->settings_repo.load();
  if (!settings.ok()) return CommandReply::failure(map_err(settings.error()));
  const std::string public_base_url = settings->public_base_url;

  auto sheet = workbook::read_first_sheet(path);
  if (!sheet.ok()) return CommandReply::failure(map_err(sheet.error()));
  if (!sheet.value()) return CommandReply::failure("첫 번째 시트를 찾지 못했습니다.");
  const workbook::SheetRange& range = *sheet.value();
  ExcelImportResult result;
  if (range.rows.empty()) {
    result.errors.push_back("시트가 비어 있습니다.");
    return CommandReply::success(json_reply(result));
  }

  const HeaderMap headers = header_map(range.rows.front());
  if (auto refused = missing_headers(range, headers)) {
    return CommandReply::success(json_reply(*refused));
  }
  const workbook::PictureMap pictures = photo_pictures(path, range, headers);
  for (std::size_t i = 0; i + 1 < range.rows.size(); ++i) {
    const auto& row = range.rows[i + 1];
    // The sheet's own row number (1-based), also when the range does not start on row 1.
    const std::size_t row_number = range.first_row + i + 2;
    import_row(state, row, row_number, headers, public_base_url, pictures, range.first_row + i,
               result);
  }
  return CommandReply::success(json_reply(result));
}

namespace {

CommandReply export_inventory_excel(const CallArgs& args, const AppState* state) {
  std::string path;
  if (auto read = args.read_path("path", path); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  if (auto refused = refuse_live_database(path, state); !refused) {
    return CommandReply::failure(refused.error());
  }
  auto items = state->inventory_service.inventory_repo.list(InventoryFilter{});
  if (!items.ok()) return CommandReply::failure(map_err(items.error()));
  if (auto made = create_parent_folder(path); !made) return CommandReply::failure(made.error());
  return reply_written(write_inventory_export(path, std::move(items).value(), state->photo_service),
                       path);
}

CommandReply export_inventory_template(const CallArgs& args, const AppState* state) {
  std::string path;
  if (auto read = args.read_path("path", path); !read) return CommandReply::failure(read.error());
  if (auto refused = refuse_live_database(path, state); !refused) {
    return CommandReply::failure(refused.error());
  }
  if (auto made = create_parent_folder(path); !made) return CommandReply::failure(made.error());
  return reply_written(write_registration_template(path), path);
}

}  // namespace

void add_commands(std::vector<CommandSpec>& table) {
  table.push_back({"import_inventory_excel", CommandMode::Task, import_inventory_excel});
  table.push_back({"export_inventory_excel", CommandMode::Task, export_inventory_excel});
  table.push_back({"export_inventory_template", CommandMode::Task, export_inventory_template});
}

}  // namespace tolvo::commands::excel_cmd
