// Inventory commands: listing, lookup, registration (single and batch), state changes,
// disposal, deletion and history of items, the stored photo as a data URL, and
// get_platform_info. Bodies run on task workers; each reads its arguments, then takes AppState.
// After a registration or a change the chosen photo is stored; that step never fails a command.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::commands::inventory_cmd {

void add_commands(std::vector<dispatch::CommandSpec>& table);

// The benchmarks call it directly.
dispatch::CommandReply get_inventory_list(const dispatch::CallArgs& args,
                                          const services::AppState* state);

}  // namespace tolvo::commands::inventory_cmd
