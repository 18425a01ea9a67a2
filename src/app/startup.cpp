/*
 * Picks the data folder, registers AppState through a setup hook, and builds the application
 * context before the host loop starts. run() builds the page assets, builds the context on a
 * joined big-stack thread, then hands the context, the setup callback and a dispatcher over the
 * full command table to host.run.
 */
#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/command_table.h"
#include "context/app_context.h"
#include "lib/error.h"
#include "lib/utf8.h"
#include "platform/host.h"
#include "services/app_state.h"

namespace tolvo::app {

using dispatch::Dispatcher;
using dispatch::StateRegistry;
using services::AppState;

namespace {

// Passed to the new thread by address. It lives on run_on_big_stack's stack, which outlasts the
// thread because that function joins before returning.
struct ThreadJob {
  const std::function<void()>* body;
  const char* name;
};

void* thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  // No exception may leave a pthread start routine; any one is reported and ends the whole process
  // with status 101.
  try {
    (*job->body)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' panicked: %s\n", job->name, e.what());
    exit_fatal("failed to build the application context: the context thread panicked");
  } catch (...) {
    std::fprintf(stderr, "thread '%s' panicked\n", job->name);
    exit_fatal("failed to build the application context: the context thread panicked");
  }
  return nullptr;
}

}  // namespace

void exit_fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _Exit skips destructors and atexit handlers, so stderr is flushed by hand first.
  std::_Exit(kFatalExitStatus);
}

std::filesystem::path choose_data_dir() {
  if (const char* env = std::getenv("CORVATILE_DATA_DIR"); env != nullptr && is_valid_utf8(env)) {
    return std::filesystem::path(env);
  }
  char buf[PATH_MAX];
  // readlink writes no terminator, so the returned length n bounds the string built from buf.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::filesystem::path exe(std::string(buf, static_cast<std::size_t>(n)));
    if (exe.has_parent_path()) return exe.parent_path() / "data";
  }
  return std::filesystem::path("data");
}

Status setup(StateRegistry& states) {
  // A write past a file-size limit (ulimit -f, or the largest file of a file system such as
  // FAT32's 4 GiB) raises SIGXFSZ, which ends the process. Ignored, the write fails with EFBIG
  // instead, which every writer reports as a failed save that keeps the earlier file.
  std::signal(SIGXFSZ, SIG_IGN);
  TOLVO_ASSIGN_OR_RETURN(auto state, AppState::create(choose_data_dir()));
  states.manage(std::move(state));
  return ok_status();
}

void run_on_big_stack(std::size_t stack_size, const char* name, const std::function<void()>& body) {
  // std::thread cannot choose its stack size; pthread attributes can.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  ThreadJob job{&body, name};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) exit_fatal("unable to create thread with 8MiB stack: " + os_error_text(rc));
  pthread_setname_np(thread, name);
  pthread_join(thread, nullptr);
}

int run(platform::Host& host) {
  context::PageAssets assets = context::build_page_assets();
  std::optional<context::AppContext> app_context;
  // The lambda fills app_context by reference; the join inside run_on_big_stack ensures it is set
  // before it is dereferenced below.
  run_on_big_stack(kContextThreadStack, "app-context", [&] {
    app_context.emplace(context::build_application_context(std::move(assets)));
  });

  TaskPool tasks;
  StateRegistry states;
  Dispatcher dispatcher(tasks, states, all_commands());
  // setup is passed to the host rather than called here, so AppState is registered only when the
  // host runs it.
  Status ran = host.run(
      std::move(*app_context), [&states]() { return setup(states); }, dispatcher);
  if (!ran) exit_fatal("애플리케이션 실행에 실패했습니다: " + ran.error().display());
  return 0;
}

}  // namespace tolvo::app
