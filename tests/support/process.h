// Running a program of ours as a child process and capturing what it prints.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tolvo::testing {

struct ProcessResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs `argv` with `env` added to (or, with an empty value and unset=true, removed from) the
// environment. Standard input is empty.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          const std::vector<std::string>& unset = {});

// tolvo-invoke with CORVATILE_DATA_DIR set to `data_dir` and XDG_DATA_HOME beside it.
ProcessResult invoke(const std::string& data_dir, const std::string& command,
                     const std::string& args = "{}");

}  // namespace tolvo::testing
