// Writing OLE compound files for tests with libgsf: the container of .xls workbooks, which the
// program reads with its own code.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tolvo::testing {

// An OLE compound file holding one stream per (name, bytes).
void write_compound_file(const std::filesystem::path& path,
                         const std::vector<std::pair<std::string, std::string>>& streams);

}  // namespace tolvo::testing
