/*
 * Registers three commands: get_settings and update_settings as Task commands that need the
 * application state, and list_printers as a Direct command that uses neither its arguments nor the
 * state. The two settings commands pass the repository's Result straight to reply_result.
 */
#include "commands/settings_cmd.h"

#include "dispatch/reply.h"
#include "domain/settings.h"
#include "platform/printers.h"
#include "services/app_state.h"

namespace tolvo::commands::settings_cmd {

using dispatch::CallArgs;
using dispatch::CommandMode;
using dispatch::CommandReply;
using dispatch::CommandSpec;
using dispatch::json_reply;
using dispatch::reply_result;
using dispatch::state_missing;
using services::AppState;

namespace {

CommandReply get_settings(const CallArgs& args, const AppState* state) {
  if (state == nullptr) return state_missing(args.command());
  return reply_result(state->settings_repo.load());
}

CommandReply update_settings(const CallArgs& args, const AppState* state) {
  SettingsPatch patch;
  // The patch is read before the state check, so a malformed patch is reported even when the state
  // is missing.
  if (auto read = args.read("patch", patch); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  return reply_result(state->settings_repo.update(std::move(patch)));
}

// Both parameters are unnamed: there is no null-state check because the state is never used.
CommandReply list_printers(const CallArgs&, const AppState*) {
  return CommandReply::success(json_reply(platform::list_installed_printers()));
}

}  // namespace

void add_commands(std::vector<CommandSpec>& table) {
  table.push_back({"get_settings", CommandMode::Task, get_settings});
  table.push_back({"update_settings", CommandMode::Task, update_settings});
  table.push_back({"list_printers", CommandMode::Direct, list_printers});
}

}  // namespace tolvo::commands::settings_cmd
