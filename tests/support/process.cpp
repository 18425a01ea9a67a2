#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace tolvo::testing {

namespace {

std::string slurp(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

// The environment of a child: ours, with `env` added or replacing and `unset` removed.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& env,
                                           const std::vector<std::string>& unset) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool drop = env.count(name) > 0;
    for (const auto& u : unset) drop = drop || u == name;
    if (!drop) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  return env_strings;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int exit_status_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::map<std::string, std::string> invoke_environment(const std::string& data_dir) {
  // The credentials' key file goes beside the data folder, never into the real home folder.
  std::string xdg = (std::filesystem::path(data_dir).parent_path() / "xdg-data").string();
  return {{"CORVATILE_DATA_DIR", data_dir}, {"XDG_DATA_HOME", xdg}};
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env,
                          const std::vector<std::string>& unset) {
  std::vector<std::string> env_strings = child_environment(env, unset);
  std::vector<char*> envp = pointers(env_strings);
  std::vector<std::string> args = argv;
  std::vector<char*> argp = pointers(args);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
  ProcessResult result;
  // stderr is small; read stdout first, then stderr.
  result.out = slurp(out_pipe[0]);
  result.err = slurp(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_status = exit_status_of(status);
  return result;
}

ProcessResult invoke(const std::string& data_dir, const std::string& command,
                     const std::string& args) {
  return run_process({TOLVO_INVOKE_PATH, command, args}, invoke_environment(data_dir));
}

RunningInvoke::RunningInvoke(const std::string& data_dir, const std::string& command,
                             const std::string& args) {
  std::vector<std::string> env_strings = child_environment(invoke_environment(data_dir), {});
  std::vector<char*> envp = pointers(env_strings);
  std::vector<std::string> argv = {TOLVO_INVOKE_PATH, command, args};
  std::vector<char*> argp = pointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("spawn: ") + std::strerror(rc));
  pid_ = pid;
}

RunningInvoke::~RunningInvoke() {
  if (pid_ > 0) kill_and_wait();
}

int RunningInvoke::kill_and_wait() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
  return finish();
}

int RunningInvoke::finish() {
  if (pid_ <= 0) return -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return exit_status_of(status);
}

}  // namespace tolvo::testing
