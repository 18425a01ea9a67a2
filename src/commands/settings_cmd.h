// Settings commands: get_settings answers the settings document in its reply form (without the
// credentials); update_settings applies a SettingsPatch to the stored document and answers the
// result. Both run as tasks. list_printers answers the names of the installed printers, on the
// calling thread, and never fails.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::commands::settings_cmd {

void add_commands(std::vector<dispatch::CommandSpec>& table);

}  // namespace tolvo::commands::settings_cmd
