// Maintenance commands over the stored inventory as a whole: backup and restore of the database
// file, clearing every item and history entry, redrawing every QR file, and sample data. Each
// replies a DatabaseMaintenanceResult; a failure is an error text. Bodies run on task workers.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::maintenance_cmd {

void add_commands(std::vector<CommandSpec>& table);

CommandReply backup_database(const CallArgs& args, const AppState* state);
CommandReply restore_database(const CallArgs& args, const AppState* state);
CommandReply clear_local_inventory(const CallArgs& args, const AppState* state);
CommandReply regenerate_all_qr_images(const CallArgs& args, const AppState* state);
CommandReply generate_local_dummy_data(const CallArgs& args, const AppState* state);

}  // namespace tolvo::maintenance_cmd
