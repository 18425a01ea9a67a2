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

// tolvo-invoke started as invoke() starts it, without waiting: its output goes nowhere.
// The caller ends it with kill_and_wait() or finish().
class RunningInvoke {
 public:
  RunningInvoke(const std::string& data_dir, const std::string& command, const std::string& args);
  ~RunningInvoke();
  RunningInvoke(const RunningInvoke&) = delete;
  RunningInvoke& operator=(const RunningInvoke&) = delete;

  // SIGKILL, then the exit status as run_process reports it (128 + 9 when the kill landed).
  int kill_and_wait();
  // The exit status once it ends by itself.
  int finish();

 private:
  int pid_ = -1;
};

}  // namespace tolvo::testing
