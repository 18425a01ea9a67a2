// Inventory commands: listing, lookup, registration (single and batch), state changes,
// disposal, deletion and history of items, the stored photo as a data URL, and
// get_platform_info. Bodies run on task workers; each reads its arguments, then takes AppState.
// After a registration or a change the chosen photo is stored; that step never fails a command.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::inventory_cmd {

void add_commands(std::vector<CommandSpec>& table);

CommandReply get_inventory_list(const CallArgs& args, const AppState* state);
CommandReply get_inventory_by_token(const CallArgs& args, const AppState* state);
CommandReply get_inventory_by_asset_code(const CallArgs& args, const AppState* state);
CommandReply get_inventory_history(const CallArgs& args, const AppState* state);
CommandReply create_inventory(const CallArgs& args, const AppState* state);
CommandReply create_inventory_batch(const CallArgs& args, const AppState* state);
CommandReply update_inventory_status(const CallArgs& args, const AppState* state);
CommandReply delete_inventory(const CallArgs& args, const AppState* state);
CommandReply dispose_inventory_item(const CallArgs& args, const AppState* state);
// The stored photo as "data:{type};base64,..." or null when no file is found.
CommandReply get_photo_base64(const CallArgs& args, const AppState* state);

// The fixed platform description; arguments are ignored.
CommandReply get_platform_info(const CallArgs& args, const AppState* state);

}  // namespace tolvo::inventory_cmd
