// Inventory commands: listing, lookup, registration (single and batch), state changes,
// disposal, deletion and history of items, the stored photo as a data URL, and
// get_platform_info. Bodies run on task workers; each reads its arguments, then takes AppState.
// After a registration or a change the chosen photo is stored; that step never fails a command.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::commands::inventory_cmd {

void add_commands(std::vector<dispatch::CommandSpec>& table);

dispatch::CommandReply get_inventory_list(const dispatch::CallArgs& args,
                                          const services::AppState* state);
dispatch::CommandReply get_inventory_by_token(const dispatch::CallArgs& args,
                                              const services::AppState* state);
dispatch::CommandReply get_inventory_by_asset_code(const dispatch::CallArgs& args,
                                                   const services::AppState* state);
dispatch::CommandReply get_inventory_history(const dispatch::CallArgs& args,
                                             const services::AppState* state);
dispatch::CommandReply create_inventory(const dispatch::CallArgs& args,
                                        const services::AppState* state);
dispatch::CommandReply create_inventory_batch(const dispatch::CallArgs& args,
                                              const services::AppState* state);
dispatch::CommandReply update_inventory_status(const dispatch::CallArgs& args,
                                               const services::AppState* state);
dispatch::CommandReply delete_inventory(const dispatch::CallArgs& args,
                                        const services::AppState* state);
dispatch::CommandReply dispose_inventory_item(const dispatch::CallArgs& args,
                                              const services::AppState* state);
// The stored photo as "data:{type};base64,..." or null when no file is found.
dispatch::CommandReply get_photo_base64(const dispatch::CallArgs& args,
                                        const services::AppState* state);

// The fixed platform description; arguments are ignored.
dispatch::CommandReply get_platform_info(const dispatch::CallArgs& args,
                                         const services::AppState* state);

}  // namespace tolvo::commands::inventory_cmd
