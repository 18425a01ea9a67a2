// Running a program of ours as a child process and capturing what it prints.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvo::testing {

struct ProcessResult {
  int exit_status = -1;  // 128 + the signal when a signal ended it
  std::string out;
  std::string err;
  bool killed = false;    // it was still running after `kill_after` and was killed
  long peak_rss_kib = 0;  // the child's peak resident memory, from invoke_measuring_peak only
};

struct RunOptions {
  std::string cwd;  // the child's working folder; this process's own when empty
  // A child still running then is killed, so that a test of something that must not hang
  // fails instead of hanging itself.
  std::optional<std::chrono::milliseconds> kill_after;
};

// Runs `argv` with `env` added to, and the names in `unset` removed from, the environment.
// Standard input is empty.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {},
                          const std::vector<std::string>& unset = {},
                          const RunOptions& options = {});

// Starts `argv` as run_process does, with its output thrown away, and sends it SIGKILL once
// `delay` has passed unless it ended before. The exit status is 128 + 9 when it was killed.
int run_process_killed_after(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env,
                             std::chrono::microseconds delay);

// A process id that no process has: that of a child that has exited and been reaped.
pid_t finished_pid();

// The environment in which tolvo-invoke runs on `data_dir`: CORVATILE_DATA_DIR, and XDG_DATA_HOME,
// XDG_RUNTIME_DIR and TMPDIR (both made) beside the data folder.
std::map<std::string, std::string> invoke_env(const std::string& data_dir);

// invoke_env with the full-disk preload (tests/preload/full_disk.c) loaded: the regular files
// under `full` (absolute, without symbolic links) have `free_bytes` of room left in all, and a
// write beyond that fails with the error `error`.
std::map<std::string, std::string> full_disk_env(const std::string& data_dir,
                                                 const std::filesystem::path& full,
                                                 long long free_bytes, int error);

// tolvo-invoke with the environment of invoke_env, in the working folder `cwd` when given.
ProcessResult invoke(const std::string& data_dir, const std::string& command,
                     const std::string& args = "{}", const std::string& cwd = {});

// The command line that runs the shell script `script` with `args` ($0, $1, ...) in a mount
// namespace of its own, so that what it mounts only it and what it runs see: as root, or as the
// root of a user namespace of its own.
std::vector<std::string> in_own_mount_namespace(const std::string& script,
                                                const std::vector<std::string>& args);

// `argv` run with `env` as root runs it without the powers that let root read and write files
// whatever their permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that a folder or a file
// that its permissions close is closed to it; as any other user, as it is.
ProcessResult run_within_permissions(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env);

// `invoke` with the files it writes limited to `limit_bytes` (prlimit --fsize, the limit that
// `ulimit -f` sets and that a file system's largest file stands for): a write past it raises
// SIGXFSZ, which ends a program that does not ignore it.
ProcessResult invoke_with_file_size_limit(const std::string& data_dir, long long limit_bytes,
                                          const std::string& command, const std::string& args);

// `invoke` under GNU time, which writes tolvo-invoke's own peak resident memory into `report`, a
// file of the caller's temporary folder (a child started from this process directly would count
// this process's memory as its own: exec keeps the high-water mark of what it replaces). In the
// sanitizer build the child runs without AddressSanitizer's quarantine of freed memory.
ProcessResult invoke_measuring_peak(const std::string& data_dir, const std::string& command,
                                    const std::string& args, const std::filesystem::path& report);

}  // namespace tolvo::testing
