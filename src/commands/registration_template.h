// The registration template: sheet "등록서식" with one header cell per import field, a grey
// sample row and fifty bordered blank rows, laid out so that the workbook import reads it back;
// sheet "작성안내" with the fixed guide to filling it in. Writes only the file at `path`.
#pragma once

#include <filesystem>

#include "lib/result.h"

namespace tolvo::commands {

inline constexpr char kTemplateSheetName[] = "등록서식";
inline constexpr char kGuideSheetName[] = "작성안내";

// Any failure of the writer is returned as its message and leaves no file.
Status write_registration_template(const std::filesystem::path& path);

}  // namespace tolvo::commands
