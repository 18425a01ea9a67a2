/*
 * Gives tests two JSON views of a sheet that can be compared. xlrd_cells runs an embedded Python
 * script under xlrd on a file's first sheet. range_cells builds the same [row, col, value] triples
 * from a SheetRange that our reader returned. libreoffice_convert runs one headless soffice
 * conversion over many files and checks that each output exists.
 */
#include "support/xls_probe.h"

#include <stdexcept>

#include "support/process.h"
#include "support/workbook_probe.h"

namespace tolvo::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Empty texts are left out, as are cell types other than text, number, date, boolean and error;
// dates come out as their serial numbers.
constexpr char kXlrdCells[] = R"(
import json, sys, xlrd
errors = {0: "#NULL!", 7: "#DIV/0!", 15: "#VALUE!", 23: "#REF!", 29: "#NAME?", 36: "#NUM!",
          42: "#N/A", 43: "#DATA!"}
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
out = []
for r in range(sheet.nrows):
    for c, cell in enumerate(sheet.row(r)):
        t = cell.ctype
        if t == xlrd.XL_CELL_TEXT and cell.value != "":
            out.append([r, c, cell.value])
        elif t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
            out.append([r, c, float(cell.value)])
        elif t == xlrd.XL_CELL_BOOLEAN:
            out.append([r, c, bool(cell.value)])
        elif t == xlrd.XL_CELL_ERROR:
            out.append([r, c, {"error": errors[cell.value]}])
print(json.dumps(out))
)";

}  // namespace

json xlrd_cells(const fs::path& path) {
  return json::parse(run_python(kXlrdCells, {path.string()}));
}

json range_cells(const workbook::SheetRange& range) {
  json out = json::array();
  for (std::size_t r = 0; r < range.rows.size(); ++r) {
    for (std::size_t c = 0; c < range.rows[r].size(); ++c) {
      const workbook::Cell& cell = range.rows[r][c];
      json value;
      if (const auto* d = std::get_if<double>(&cell)) {
        value = *d;
      } else if (const auto* i = std::get_if<std::int64_t>(&cell)) {
        // Integers become doubles so that they compare equal to xlrd's floats.
        value = static_cast<double>(*i);
      } else if (const auto s = workbook::cell_text(cell)) {
        // Skipped to match the script, which drops empty texts.
        if (s->empty()) continue;
        value = std::string(*s);
      } else if (const auto* b = std::get_if<bool>(&cell)) {
        value = *b;
      } else if (const auto* e = std::get_if<workbook::ErrorCode>(&cell)) {
        value = {{"error", e->text}};
      } else if (const auto* t = std::get_if<workbook::IsoText>(&cell)) {
        value = t->text;
      } else {
        continue;
      }
      // Offset by the range's first row and column, giving sheet coordinates as xlrd does.
      out.push_back({range.first_row + r, range.first_col + c, value});
    }
  }
  return out;
}

void libreoffice_convert(const std::vector<fs::path>& sources, const std::string& format,
                         const fs::path& scratch) {
  // A HOME of its own keeps soffice's profile inside `scratch`.
  const fs::path home = scratch / "office-home";
  fs::create_directories(home);
  std::vector<std::string> argv = {"/usr/bin/soffice", "--headless", "--norestore",
                                   "--convert-to",     format,       "--outdir",
                                   scratch.string()};
  for (const auto& s : sources) argv.push_back(s.string());
  ProcessResult r = run_process(argv, {{"HOME", home.string()}});
  for (const auto& s : sources) {
    // Success is judged by the output files: a/b.xls converted with format "xlsx" must leave
    // scratch/b.xlsx.
    fs::path made = scratch / s.stem();
    made += "." + format;
    if (!fs::exists(made)) {
      throw std::runtime_error("soffice did not write " + made.string() + ": " + r.out + r.err);
    }
  }
}

}  // namespace tolvo::testing
