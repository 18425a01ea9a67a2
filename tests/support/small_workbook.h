// A workbook made with libxlsxwriter alone, for the tests of what the library writes through the
// program's package output and part files.
#pragma once

#include <filesystem>

#include <xlsxwriter.h>

#include "support/workbook_probe.h"

namespace tolvo::testing {

// A workbook of one text cell ("품목명" in A1 of the sheet "재고목록"), which the library would
// write to `named` when closed.
inline lxw_workbook* small_book(const std::filesystem::path& named) {
  lxw_workbook* book = workbook_new(named.c_str());
  worksheet_write_string(workbook_add_worksheet(book, "재고목록"), 0, 0, "품목명", nullptr);
  return book;
}

// True when the file at `path` is a whole package whose shared strings hold small_book's text.
inline bool is_small_book(const std::filesystem::path& path) {
  return run_python(
             "import sys, zipfile\n"
             "z = zipfile.ZipFile(sys.argv[1])\n"
             "print(z.testzip(), '품목명' in z.read('xl/sharedStrings.xml').decode())",
             {path.string()}) == "None True\n";
}

}  // namespace tolvo::testing
