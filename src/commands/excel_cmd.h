// Workbook commands: importing items (with their embedded or referenced photos) from the first
// sheet of a workbook, exporting the inventory as a workbook and writing the registration
// template. All three are task commands; the readers and writers live in src/workbook.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.h"
#include "domain/requests.h"
#include "json/writer.h"
#include "workbook/sheet.h"

namespace tolvo::commands::excel_cmd {

// The import's answer: imported_count + skipped_count is the number of data rows.
struct ExcelImportResult {
  std::uint64_t imported_count = 0;
  std::uint64_t skipped_count = 0;
  std::vector<std::string> errors;
};

void write_json(json::JsonWriter& w, const ExcelImportResult& result);

using HeaderMap = std::map<std::string, std::size_t>;
using AliasList = std::vector<std::string_view>;

// The header as a key: only its alphanumeric characters (Unicode Alphabetic, or a number of
// category Nd, Nl or No), each in its full lower-case form; ill-formed UTF-8 is dropped too.
std::string normalize_header(std::string_view header);
HeaderMap header_map(const workbook::SheetRow& header_row);
std::optional<std::size_t> header_index(const HeaderMap& map, const AliasList& aliases);
std::string value(const workbook::SheetRow& row, const HeaderMap& map, const AliasList& aliases);
std::int64_t int_value(const workbook::SheetRow& row, const HeaderMap& map,
                       const AliasList& aliases, std::int64_t fallback);
bool bool_value(const workbook::SheetRow& row, const HeaderMap& map, const AliasList& aliases);

// The registration request of one data row, every imported column read under `headers`; the
// import refuses it when its name, type or department is blank. Nothing is checked here.
NewInventoryRequest request_of_row(const workbook::SheetRow& row, const HeaderMap& headers,
                                   const std::string& public_base_url);

// The benchmarks call it directly.
dispatch::CommandReply import_inventory_excel(const dispatch::CallArgs& args,
                                              const services::AppState* state);

void add_commands(std::vector<dispatch::CommandSpec>& table);

}  // namespace tolvo::commands::excel_cmd
