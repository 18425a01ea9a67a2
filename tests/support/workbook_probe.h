// Reading back the workbooks we write, with openpyxl (Debian's python3), as a JSON description:
// {"sheets":[{"name","cells":{"A1":{value,type,bold,italic,size,colour,fill,border[4],
// horizontal,vertical}},"widths":{"A":w},"heights":{"1":h}}],"pictures":[{drawing,col,row,cx,
// cy,descr}]}. Colours are "FFRRGGBB".
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

namespace tolvo::testing {

nlohmann::json probe_workbook(const std::filesystem::path& path);

// Runs a Python program (Debian's python3, which has openpyxl and xlwt) with `args`; its stdout.
std::string run_python(const std::string& program, const std::vector<std::string>& args = {});

}  // namespace tolvo::testing
