#include "workbook/workbook_reader.h"

#include <fmt/format.h>

#include "workbook/xls_reader.h"
#include "workbook/xlsx_reader.h"
#include "workbook/zip_package.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

namespace {

std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext;
}

}  // namespace

Result<std::optional<SheetRange>> read_first_sheet(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    return AppError::internal(fmt::format("통합 문서 파일을 찾을 수 없습니다: {}", path.string()));
  }
  const std::string ext = lower_extension(path);
  if (ext == ".xlsx" || ext == ".xlsm") return read_xlsx(path);
  if (ext == ".xls") return read_xls_first_sheet(path);
  // Another extension: each format in turn, the ZIP package first, then the compound file.
  if (ZipPackage::open(path)) return read_xlsx(path);
  if (is_compound_file(path)) return read_xls_first_sheet(path);
  return AppError::internal("Cannot detect file format");
}

}  // namespace tolvo::workbook
