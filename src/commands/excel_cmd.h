// Workbook commands: importing items (with their embedded or referenced photos) from the first
// sheet of a workbook, exporting the inventory as a workbook and writing the registration
// template. All three are task commands; the readers and writers live in src/workbook.
#pragma once

#include <vector>

#include "lib/dispatcher.h"

namespace tolvo::excel_cmd {

void add_commands(std::vector<CommandSpec>& table);

CommandReply export_inventory_excel(const CallArgs& args, const AppState* state);
CommandReply export_inventory_template(const CallArgs& args, const AppState* state);

}  // namespace tolvo::excel_cmd
