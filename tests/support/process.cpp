/*
 * Runs child processes for tests through posix_spawn, collecting standard output and error through
 * pipes, with an optional kill deadline. It also builds the environments and the wrapper command
 * lines (unshare, setpriv, prlimit, GNU time) around the program under test. Map entries replace
 * inherited variables, and names in unset are dropped. A status is the exit code, or 128 plus the
 * signal number, so SIGKILL reads as 137.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tolvo::testing {

namespace {

// Reads both pipes to their end; kills `pid` once `deadline` has passed. True when it killed.
bool read_both(pid_t pid, int out_fd, int err_fd, std::string& out, std::string& err,
               std::optional<std::chrono::steady_clock::time_point> deadline) {
  bool killed = false;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[65536];
  // The loop ends only when both pipes reach end of file, which requires every holder of the write
  // ends to have closed them.
  while (open_count > 0) {
    int wait_ms = -1;
    // Before the kill, the wait is the time left, floored at zero. After the kill there is no
    // timeout, so poll blocks until the dying child's pipes close.
    if (deadline && !killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    int ready = poll(fds, 2, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw std::runtime_error("poll");
    // A timeout means the deadline passed with nothing to read. SIGKILL is sent once, and reading
    // goes on to drain what was already written.
    if (ready == 0) {
      kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return killed;
}

// argv and envp in the form posix_spawn takes; the strings live as long as the object.
struct SpawnArgs {
  std::vector<std::string> env_strings;
  std::vector<std::string> args;
  std::vector<char*> envp;
  std::vector<char*> argp;
};

void fill_spawn_args(SpawnArgs& out, const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env,
                     const std::vector<std::string>& unset) {
  std::vector<std::string>& env_strings = out.env_strings;
  // An inherited variable is dropped when the map sets it or unset names it, so a TMPDIR given in
  // env replaces the parent's TMPDIR instead of appearing twice.
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool drop = env.count(name) > 0;
    for (const auto& u : unset) drop = drop || u == name;
    if (!drop) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  // Pointers are taken only after every string is in place, because pushing onto a vector
  // afterwards could move the strings and leave envp and argp dangling.
  for (auto& s : env_strings) out.envp.push_back(s.data());
  out.envp.push_back(nullptr);
  out.args = argv;
  for (auto& s : out.args) out.argp.push_back(s.data());
  out.argp.push_back(nullptr);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env,
                          const std::vector<std::string>& unset, const RunOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  SpawnArgs spawn_args;
  fill_spawn_args(spawn_args, argv, env, unset);
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads from /dev/null and writes into the pipes. Its copies of the read ends are
  // closed.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  int rc = posix_spawn(&pid, spawn_args.argp[0], &actions, nullptr, spawn_args.argp.data(),
                       spawn_args.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write ends, or read_both would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
  ProcessResult result;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The deadline counts from before the spawn, so spawning time is part of kill_after.
  if (options.kill_after) deadline = started + *options.kill_after;
  result.killed = read_both(pid, out_pipe[0], err_pipe[0], result.out, result.err, deadline);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int run_process_killed_after(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env,
                             std::chrono::microseconds delay) {
  SpawnArgs spawn_args;
  fill_spawn_args(spawn_args, argv, env, {});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, spawn_args.argp[0], &actions, nullptr, spawn_args.argp.data(),
                       spawn_args.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
  const auto deadline = std::chrono::steady_clock::now() + delay;
  int status = 0;
  pid_t done = 0;
  // Checks every 200 microseconds for an exit. A child that ends within delay keeps its own
  // status; otherwise it is killed and reaped, giving 137.
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Returns the pid of a child that has already exited and been reaped, so it names no running child
// of this process.
pid_t finished_pid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

std::map<std::string, std::string> invoke_env(const std::string& data_dir) {
  // The credentials' key file goes beside the data folder, never into the real home folder, and
  // so do the temporary files of the libraries (the workbook writer's part files among them) and
  // anything the user's runtime folder would take; both folders are made here, as a desktop
  // has them.
  const std::filesystem::path beside = std::filesystem::path(data_dir).parent_path();
  // Errors from creating the folders are ignored, and xdg-data is not made here. For data_dir
  // /t/a/data, the child gets XDG_DATA_HOME /t/a/xdg-data, XDG_RUNTIME_DIR /t/a/xdg-runtime and
  // TMPDIR /t/a/tmp.
  std::error_code ignored;
  std::filesystem::create_directories(beside / "xdg-runtime", ignored);
  std::filesystem::create_directories(beside / "tmp", ignored);
  return {{"CORVATILE_DATA_DIR", data_dir},
          {"XDG_DATA_HOME", (beside / "xdg-data").string()},
          {"XDG_RUNTIME_DIR", (beside / "xdg-runtime").string()},
          {"TMPDIR", (beside / "tmp").string()}};
}

std::map<std::string, std::string> full_disk_env(const std::string& data_dir,
                                                 const std::filesystem::path& full,
                                                 long long free_bytes, int error) {
  auto env = invoke_env(data_dir);
  // These entries are layered on the usual invoke environment, so its data and temporary folders
  // stay in place.
  env["LD_PRELOAD"] = TOLVO_FULL_DISK_PRELOAD;
  env["TOLVO_FULL_DISK_FOLDER"] = full.string();
  env["TOLVO_FULL_DISK_FREE"] = std::to_string(free_bytes);
  env["TOLVO_FULL_DISK_ERRNO"] = std::to_string(error);
  // The sanitizer build's runtime would refuse to start behind a preloaded library.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The caller's options are kept and this one is appended after a colon. With none set, the value
  // starts with the colon.
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  return env;
}

ProcessResult invoke(const std::string& data_dir, const std::string& command,
                     const std::string& args, const std::string& cwd) {
  return run_process({TOLVO_INVOKE_PATH, command, args}, invoke_env(data_dir), {},
                     {.cwd = cwd, .kill_after = std::nullopt});
}

std::vector<std::string> in_own_mount_namespace(const std::string& script,
                                                const std::vector<std::string>& args) {
  // Only builds the command line. Without root, --user --map-root-user go right after unshare so
  // the mount namespace can still be made. The first element of args becomes the script's $0 and
  // the next becomes $1.
  std::vector<std::string> argv = {"/usr/bin/unshare", "--mount", "--propagation", "private"};
  if (::geteuid() != 0) argv.insert(argv.begin() + 1, {"--user", "--map-root-user"});
  argv.insert(argv.end(), {"/bin/sh", "-c", script});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ProcessResult run_within_permissions(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& env) {
  // Without root, file permission checks already apply, so the command runs unchanged.
  if (::geteuid() != 0) return run_process(argv, env);
  // Dropped from the bounding set, they are not in what the program gets at exec.
  std::vector<std::string> all = {"/usr/bin/setpriv",
                                  "--bounding-set=-dac_override,-dac_read_search", "--"};
  all.insert(all.end(), argv.begin(), argv.end());
  return run_process(all, env);
}

ProcessResult invoke_with_file_size_limit(const std::string& data_dir, long long limit_bytes,
                                          const std::string& command, const std::string& args) {
  // prlimit applies RLIMIT_FSIZE to the child, so growing any file past limit_bytes fails there.
  return run_process({"/usr/bin/prlimit", "--fsize=" + std::to_string(limit_bytes),
                      TOLVO_INVOKE_PATH, command, args},
                     invoke_env(data_dir));
}

ProcessResult invoke_measuring_peak(const std::string& data_dir, const std::string& command,
                                    const std::string& args, const std::filesystem::path& report) {
  auto env = invoke_env(data_dir);
  // In the sanitizer build, freed memory waits in AddressSanitizer's quarantine (up to 256 MB)
  // and would count as the child's own; without it the peak is what the program holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0";
  // GNU time writes the child's maximum resident set size in KiB (%M) to report, leaving the
  // child's own output in the pipes.
  ProcessResult r = run_process(
      {"/usr/bin/time", "-f", "%M", "-o", report.string(), TOLVO_INVOKE_PATH, command, args}, env);
  // A failed command's report begins with a line saying so; the figure is on the last line.
  std::ifstream in(report);
  std::string line, last;
  // Only the last non-empty line counts: a report reading "Command exited with non-zero status 1"
  // then "41236" yields 41236. A report with no number throws.
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  try {
    r.peak_rss_kib = std::stol(last);
  } catch (const std::exception&) {
    throw std::runtime_error("no peak memory from GNU time: " + last);
  }
  return r;
}

}  // namespace tolvo::testing
