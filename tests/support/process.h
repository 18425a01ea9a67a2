// Running a program of ours as a child process and capturing what it prints.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvo::testing {

struct ProcessResult {
  int exit_status = -1;  // 128 + the signal when a signal ended it
  std::string out;
  std::string err;
  bool killed = false;  // it was still running after `kill_after` and was killed
};

// Runs `argv` with `env` added to, and the names in `unset` removed from, the environment.
// Standard input is empty. With `kill_after`, a child still running then is killed, so that a
// test of something that must not hang fails instead of hanging itself.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          const std::vector<std::string>& unset = {},
                          std::optional<std::chrono::milliseconds> kill_after = std::nullopt);

// tolvo-invoke with CORVATILE_DATA_DIR set to `data_dir` and XDG_DATA_HOME beside it.
ProcessResult invoke(const std::string& data_dir, const std::string& command,
                     const std::string& args = "{}");

}  // namespace tolvo::testing
