// The one table of workbook columns: the template fills its columns from the first on, with
// nothing twice, every header that the export or the template writes is read back by the
// import as its own field, and as no other, and every column the import accepts reaches the
// registration request.
#include "commands/workbook_columns.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/excel_cmd.h"
#include "support/requests.h"

namespace tolvo::commands {
namespace {

using excel_cmd::header_index;
using excel_cmd::HeaderMap;
using excel_cmd::normalize_header;
using excel_cmd::request_of_row;
using testing::fields_of;
using workbook::SheetRow;

TEST(WorkbookColumns, TheTemplateFillsItsColumnsFromTheFirstOnOnce) {
  const auto columns = template_columns();
  for (std::size_t at = 0; at < columns.size(); ++at) {
    EXPECT_EQ(columns[at]->in_template->column, static_cast<int>(at)) << columns[at]->header;
  }
}

// The header map of a header row holding `written` (column: text).
HeaderMap map_of(const std::vector<std::pair<int, std::string>>& written) {
  HeaderMap map;
  for (const auto& [col, text] : written)
    map[normalize_header(text)] = static_cast<std::size_t>(col);
  return map;
}

void expect_read_back(const char* workbook, const std::vector<const WorkbookColumn*>& columns,
                      const std::vector<std::pair<int, std::string>>& written) {
  const HeaderMap map = map_of(written);
  for (const WorkbookColumn& column : kWorkbookColumns) {
    if (!column.imported) continue;
    const auto found = header_index(map, import_headers(column.field));
    std::optional<std::size_t> expected;
    for (std::size_t at = 0; at < written.size(); ++at) {
      if (columns[at]->field == column.field) expected = written[at].first;
    }
    EXPECT_EQ(found, expected) << workbook << ": " << column.header;
  }
}

TEST(WorkbookColumns, EveryWrittenHeaderIsReadBackAsItsOwnField) {
  const auto exported = export_columns();
  std::vector<std::pair<int, std::string>> export_headers;
  for (std::size_t at = 0; at < exported.size(); ++at) {
    export_headers.emplace_back(static_cast<int>(at), std::string(exported[at]->header));
  }
  expect_read_back("export", exported, export_headers);

  const auto in_template = template_columns();
  std::vector<std::pair<int, std::string>> template_headers;
  for (const WorkbookColumn* c : in_template) {
    template_headers.emplace_back(c->in_template->column, c->in_template->required
                                                              ? fmt::format("{} *", c->header)
                                                              : std::string(c->header));
  }
  expect_read_back("template", in_template, template_headers);
}

// A column the import accepts but never reads would be exported and put in the template, then
// dropped on import. Each is written alone under its header, with each of a few values that
// every kind of read turns into a change (a number, a yes, a code type): one must change the
// request that the row makes.
TEST(WorkbookColumns, EveryColumnTheImportAcceptsReachesTheRequest) {
  constexpr std::string_view kTried[] = {"2", "Y", "QR"};
  std::vector<SheetRow::Entry> header_cells;
  for (std::uint32_t at = 0; at < kWorkbookColumns.size(); ++at) {
    header_cells.emplace_back(at, std::string(kWorkbookColumns[at].header));
  }
  const HeaderMap headers = excel_cmd::header_map(SheetRow(std::move(header_cells)));
  const auto blank = fields_of(request_of_row(SheetRow(), headers, ""));
  for (std::uint32_t at = 0; at < kWorkbookColumns.size(); ++at) {
    const WorkbookColumn& column = kWorkbookColumns[at];
    if (!column.imported) continue;
    bool reached = false;
    for (std::string_view tried : kTried) {
      const SheetRow row(std::vector<SheetRow::Entry>{{at, std::string(tried)}});
      reached = reached || fields_of(request_of_row(row, headers, "")) != blank;
    }
    EXPECT_TRUE(reached) << "column " << column.header
                         << ": the import accepts it, yet nothing written under it reaches the "
                            "registration request (read it in request_of_row)";
  }
}

}  // namespace
}  // namespace tolvo::commands
