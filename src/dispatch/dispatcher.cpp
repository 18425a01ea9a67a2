/*
 * Looks a command up by name, wraps its raw JSON arguments in CallArgs and runs its body with the
 * managed state, handing the reply to the responder. Direct commands run on the caller's thread
 * before invoke_handler returns. Other commands are posted to the task pool, and their arguments
 * and state are read when the task runs.
 */
#include "dispatch/dispatcher.h"

#include <exception>

#include <fmt/format.h>

namespace tolvo::dispatch {

using services::AppState;

CallArgs::CallArgs(std::string_view command, const nlohmann::json& args) : command_(command) {
  // Non-object arguments leave args_ empty, so every read fails as a missing key.
  if (!args.is_object()) return;
  // Each argument on its own: one nested too deep fails the call only when the command reads it.
  for (const auto& [key, value] : args.items()) args_.push_back({key, json::Node::from_dom(value)});
}

const CallArgs::Argument* CallArgs::find(std::string_view key) const {
  for (const auto& arg : args_) {
    if (arg.key == key) return &arg;
  }
  return nullptr;
}

void StateRegistry::manage(std::shared_ptr<const AppState> state) {
  MutexLock lock(mu_);
  state_ = std::move(state);
}

// Null until manage is called; bodies receive it as it is.
const AppState* StateRegistry::get() const {
  MutexLock lock(mu_);
  return state_.get();
}

CommandReply state_missing(std::string_view command) {
  return CommandReply::failure(
      fmt::format("state not managed for field `state` on command `{}`", command));
}

Dispatcher::Dispatcher(TaskPool& tasks, StateRegistry& states, std::vector<CommandSpec> commands)
    : tasks_(tasks), states_(states), commands_(std::move(commands)) {}

std::string Dispatcher::not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

// With duplicate names, the first registered command wins.
const CommandSpec* Dispatcher::find(std::string_view name) const {
  for (const auto& command : commands_) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

namespace {

// A body must answer even when something below it throws; the text then says what happened.
CommandReply run_body(const CommandSpec& spec, const CallArgs& args, const AppState* state) {
  try {
    return spec.body(args, state);
  } catch (const std::exception& e) {
    return CommandReply::failure(fmt::format("command `{}` failed: {}", spec.name, e.what()));
  } catch (...) {
    return CommandReply::failure(fmt::format("command `{}` failed", spec.name));
  }
}

}  // namespace

// Returns false, without calling respond, only when no command has this name.
bool Dispatcher::invoke_handler(std::string_view name, nlohmann::json args, Responder respond) {
  const CommandSpec* spec = find(name);
  if (spec == nullptr) return false;
  if (spec->mode == CommandMode::Direct) {
    CallArgs call(spec->name, args);
    respond(run_body(*spec, call, states_.get()));
    return true;
  }
  // The task captures this and spec, so the Dispatcher and its command list must outlive any
  // queued task.
  tasks_.post([this, spec, args = std::move(args), respond = std::move(respond)]() mutable {
    CallArgs call(spec->name, args);
    respond(run_body(*spec, call, states_.get()));
  });
  return true;
}

}  // namespace tolvo::dispatch
