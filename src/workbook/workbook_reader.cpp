#include "workbook/workbook_reader.h"

#include <fmt/format.h>

#include "lib/text.h"
#include "workbook/compound_file.h"
#include "workbook/foreign_formats.h"
#include "workbook/xls_reader.h"
#include "workbook/xlsx_reader.h"
#include "workbook/zip_package.h"

namespace tolvo::workbook {

namespace fs = std::filesystem;

Result<std::optional<SheetRange>> read_first_sheet(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    return AppError::internal(fmt::format("통합 문서 파일을 찾을 수 없습니다: {}", path.string()));
  }
  // A FIFO would wait for a writer, a device may never end: neither is opened.
  if (!fs::is_regular_file(status)) {
    return AppError::internal(
        fmt::format("통합 문서 파일이 일반 파일이 아닙니다: {}", path.string()));
  }
  // A web page or an XML spreadsheet under a workbook's name is no workbook of any format: say
  // what it is, rather than that it is not the format its name gives.
  if (auto refusal = text_format_refusal(path)) {
    return AppError::internal(
        fmt::format("통합 문서를 읽을 수 없습니다 ({}): {}", path.string(), *refusal));
  }
  const std::string ext = text::ascii_lower(path.extension().string());
  // The extension names the format, unless the file's own signature says it is the other one:
  // Excel opens an xlsx named .xls (and the compound file of a password-protected xlsx), so the
  // import reads them as what they are instead of failing on the name.
  if (ext == ".xlsx" || ext == ".xlsm") {
    return is_compound_file(path) ? read_xls_first_sheet(path) : read_xlsx(path);
  }
  if (ext == ".xls") {
    return !is_compound_file(path) && ZipPackage::open(path) ? read_xlsx(path)
                                                             : read_xls_first_sheet(path);
  }
  // Another extension: each format in turn, the ZIP package first, then the compound file.
  if (ZipPackage::open(path)) return read_xlsx(path);
  if (is_compound_file(path)) return read_xls_first_sheet(path);
  return AppError::internal("Cannot detect file format");
}

}  // namespace tolvo::workbook
