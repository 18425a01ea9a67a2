// Inventory commands: listing, lookup, registration, state changes, disposal, deletion and
// history of items, plus get_platform_info.
#pragma once

#include <vector>

#include "lib/dispatcher.h"

namespace tolvo::inventory_cmd {

void add_commands(std::vector<CommandSpec>& table);

// The fixed platform description; arguments are ignored.
CommandReply get_platform_info(const CallArgs& args, const AppState* state);

}  // namespace tolvo::inventory_cmd
