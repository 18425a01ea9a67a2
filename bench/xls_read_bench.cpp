// Reading a 5,000-row .xls workbook against reading the same rows as .xlsx, in the same run.
//
// Debian's python3 writes the rows once into a temporary folder, with xlwt (.xls) and openpyxl
// (.xlsx): inventory-like rows of Korean and Latin texts, whole and fractional numbers, booleans
// and dates. Each round reads both files through read_first_sheet, alternating which goes first,
// and the medians and their ratio (xls / xlsx; the goal is at most 1.5) are printed. Run it
// through scripts/bench, never as a test. Arguments are ignored (scripts/bench passes its own).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "workbook/workbook_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 5000;
constexpr int kRounds = 41;
constexpr double kGoal = 1.5;

constexpr char kWriteBooks[] = R"py(
import datetime, sys, openpyxl, xlwt
out, rows = sys.argv[1], int(sys.argv[2])
header = ["품목명", "품목분류", "입고부서", "사이즈", "신품여부", "입고수량", "출고수량", "출고처",
          "관리방식", "자산코드", "입고일"]
def row(i):
    return ["품목 %d 사무용 책상" % i, ["가구", "전산", "소모품"][i % 3], "총무팀 %d" % (i % 17),
            "%dx%d" % (i % 200, i % 90), i % 2 == 0, i % 50 + 1, (i % 7) * 0.5,
            "창고 %d" % (i % 11) if i % 3 else "", "QR" if i % 4 == 0 else "", "A-%06d" % i,
            datetime.datetime(2024, 1, 1) + datetime.timedelta(days=i % 400, hours=i % 24)]
wb = openpyxl.Workbook()
ws = wb.active
ws.append(header)
for i in range(rows):
    ws.append(row(i))
wb.save(out + "/rows.xlsx")
book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("재고")
date = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm")
for c, h in enumerate(header):
    sheet.write(0, c, h)
for i in range(rows):
    for c, v in enumerate(row(i)):
        sheet.write(i + 1, c, v, date) if isinstance(v, datetime.datetime) else sheet.write(i + 1, c, v)
book.save(out + "/rows.xls")
)py";

double read_ms(const fs::path& path, std::size_t expected_rows) {
  const auto start = std::chrono::steady_clock::now();
  auto range = tolvo::workbook::read_first_sheet(path);
  const auto end = std::chrono::steady_clock::now();
  if (!range.ok()) throw std::runtime_error(range.error().display());
  if (!range.value() || range.value()->rows.size() != expected_rows) {
    throw std::runtime_error(fmt::format("{}: not {} rows", path.string(), expected_rows));
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "tolvo-xls-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  int status = 0;
  try {
    const fs::path script = dir / "write_books.py";
    std::FILE* f = std::fopen(script.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot write the script");
    std::fputs(kWriteBooks, f);
    std::fclose(f);
    const std::string command =
        fmt::format("/usr/bin/python3 '{}' '{}' {}", script.string(), dir.string(), kRows);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("python3 failed");

    const fs::path xls = dir / "rows.xls", xlsx = dir / "rows.xlsx";
    const std::size_t rows = kRows + 1;  // with the header
    read_ms(xls, rows);                  // warm the page cache and the allocator
    read_ms(xlsx, rows);
    std::vector<double> xls_ms, xlsx_ms;
    for (int round = 0; round < kRounds; ++round) {
      // Alternate which goes first, so neither always finds the other's leftovers.
      if (round % 2 == 0) {
        xls_ms.push_back(read_ms(xls, rows));
        xlsx_ms.push_back(read_ms(xlsx, rows));
      } else {
        xlsx_ms.push_back(read_ms(xlsx, rows));
        xls_ms.push_back(read_ms(xls, rows));
      }
    }
    const double a = median(xls_ms), b = median(xlsx_ms);
    std::printf("read_first_sheet, %d rows x 11 columns, median of %d interleaved rounds\n", kRows,
                kRounds);
    std::printf("  .xls  %8.2f ms  (%ju bytes)\n", a,
                static_cast<std::uintmax_t>(fs::file_size(xls)));
    std::printf("  .xlsx %8.2f ms  (%ju bytes)\n", b,
                static_cast<std::uintmax_t>(fs::file_size(xlsx)));
    std::printf("  ratio xls/xlsx %.2f (goal at most %.1f): %s\n", a / b, kGoal,
                a / b <= kGoal ? "met" : "NOT MET");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "xls_read_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
