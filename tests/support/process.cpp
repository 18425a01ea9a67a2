#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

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
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool drop = env.count(name) > 0;
    for (const auto& u : unset) drop = drop || u == name;
    if (!drop) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  for (auto& s : env_strings) out.envp.push_back(s.data());
  out.envp.push_back(nullptr);
  out.args = argv;
  for (auto& s : out.args) out.argp.push_back(s.data());
  out.argp.push_back(nullptr);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env,
                          const std::vector<std::string>& unset, const std::string& cwd) {
  SpawnArgs spawn_args;
  fill_spawn_args(spawn_args, argv, env, unset);
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  int rc = posix_spawn(&pid, spawn_args.argp[0], &actions, nullptr, spawn_args.argp.data(),
                       spawn_args.envp.data());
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

std::map<std::string, std::string> invoke_env(const std::string& data_dir) {
  // The credentials' key file goes beside the data folder, never into the real home folder.
  std::string xdg = (std::filesystem::path(data_dir).parent_path() / "xdg-data").string();
  return {{"CORVATILE_DATA_DIR", data_dir}, {"XDG_DATA_HOME", xdg}};
}

ProcessResult invoke(const std::string& data_dir, const std::string& command,
                     const std::string& args, const std::string& cwd) {
  return run_process({TOLVO_INVOKE_PATH, command, args}, invoke_env(data_dir), {}, cwd);
}

}  // namespace tolvo::testing
