// Settings commands: get_settings answers the settings document in its reply form (without the
// credentials); update_settings applies a SettingsPatch to the stored document and answers the
// result. Both run as tasks. list_printers answers the names of the installed printers, on the
// calling thread, and never fails.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::settings_cmd {

void add_commands(std::vector<CommandSpec>& table);

CommandReply get_settings(const CallArgs& args, const AppState* state);
CommandReply update_settings(const CallArgs& args, const AppState* state);
CommandReply list_printers(const CallArgs& args, const AppState* state);

}  // namespace tolvo::settings_cmd
