// The one table of workbook columns: the template fills its columns from the first on, with
// nothing twice, and every header that the export or the template writes is read back by the
// import as its own field, and as no other.
#include "commands/workbook_columns.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/excel_cmd.h"

namespace tolvo::commands {
namespace {

using excel_cmd::header_index;
using excel_cmd::HeaderMap;
using excel_cmd::normalize_header;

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

}  // namespace
}  // namespace tolvo::commands
