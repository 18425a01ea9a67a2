#include "workbook/workbook_reader.h"

#include <fmt/format.h>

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
  if (ext == ".xls") {
    return AppError::internal(
        "xls 형식(Excel 97-2003)은 아직 읽을 수 없습니다. Excel에서 xlsx로 저장한 뒤 불러오세요.");
  }
  // Another extension: the one format we read, or nothing.
  if (ZipPackage::open(path)) return read_xlsx(path);
  return AppError::internal("Cannot detect file format");
}

}  // namespace tolvo::workbook
