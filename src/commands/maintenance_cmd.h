// Maintenance commands over the stored inventory as a whole: backup and restore of the database
// file, clearing every item and history entry, redrawing every QR file, and sample data. Each
// replies a DatabaseMaintenanceResult; a failure is an error text. Bodies run on task workers.
#pragma once

#include <vector>

#include "dispatch/dispatcher.h"

namespace tolvo::commands::maintenance_cmd {

void add_commands(std::vector<dispatch::CommandSpec>& table);

// The benchmarks call it directly.
dispatch::CommandReply regenerate_all_qr_images(const dispatch::CallArgs& args,
                                                const services::AppState* state);

}  // namespace tolvo::commands::maintenance_cmd
