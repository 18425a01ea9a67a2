// The command dispatcher: command name + JSON arguments in, one answer out through a responder.
// The window's invoke bridge, the test bridge and tolvo-invoke all go through invoke_handler.
//
// Names are matched exactly (byte for byte, case-sensitive); an unknown name is not handled and
// the caller answers "Command {name} not found". get_label_zpl and list_printers are answered on
// the calling thread before invoke_handler returns; every other command runs on the TaskPool.
//
// Thread safety: invoke_handler may be called from any thread; a responder is called on the
// calling thread (direct commands) or on a worker (task commands), so it must not assume the
// caller's. A StateRegistry may be read and set from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/call_args.h"
#include "lib/error.h"
#include "lib/mutex.h"
#include "lib/task_pool.h"
#include "lib/thread_annotations.h"

namespace tolvo::services {
struct AppState;
}

namespace tolvo::dispatch {

// One answer: on success `body` is the compact JSON reply, on failure the error text.
struct CommandReply {
  bool ok = false;
  std::string body;

  static CommandReply success(std::string json) { return {true, std::move(json)}; }
  static CommandReply failure(std::string text) { return {false, std::move(text)}; }
  static CommandReply failure(const AppError& error) { return {false, error.display()}; }
};

using Responder = std::function<void(CommandReply)>;

enum class CommandMode { Direct, Task };

// A command body: reads its arguments through `args`, runs, and answers. `state` is the
// registered AppState, or null before setup (bodies that need it refuse then).
using CommandBody = CommandReply (*)(const CallArgs& args, const services::AppState* state);

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandBody body;
};

// Where setup registers the one AppState; read-only afterwards.
class StateRegistry {
 public:
  void manage(std::shared_ptr<const services::AppState> state) EXCLUDES(mu_);
  const services::AppState* get() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::shared_ptr<const services::AppState> state_ GUARDED_BY(mu_);
};

class Dispatcher {
 public:
  // `commands` is the command table; the program's comes from all_commands() (src/app/).
  Dispatcher(TaskPool& tasks, StateRegistry& states, std::vector<CommandSpec> commands);

  // True when `name` is one of the commands; the answer then reaches `respond` exactly once,
  // before returning (direct commands) or later from a worker (task commands).
  bool invoke_handler(std::string_view name, nlohmann::json args, Responder respond);

  // The reply text an unknown command gets from the host.
  static std::string not_found_text(std::string_view name);

 private:
  const CommandSpec* find(std::string_view name) const;

  TaskPool& tasks_;
  StateRegistry& states_;
  std::vector<CommandSpec> commands_;
};

// A failure text for a body that needs AppState before setup has registered one.
CommandReply state_missing(std::string_view command);

}  // namespace tolvo::dispatch
