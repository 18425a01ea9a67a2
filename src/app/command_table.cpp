/*
 * Gathers the commands of all six command modules into one vector: each module appends its own
 * entries to the shared table in turn, so the table's order follows the order of the calls below.
 */
#include "app/command_table.h"

#include "commands/excel_cmd.h"
#include "commands/inventory_cmd.h"
#include "commands/label_cmd.h"
#include "commands/maintenance_cmd.h"
#include "commands/qr_cmd.h"
#include "commands/settings_cmd.h"

namespace tolvo::app {

using dispatch::CommandSpec;

std::vector<CommandSpec> all_commands() {
  std::vector<CommandSpec> table;
  commands::inventory_cmd::add_commands(table);
  commands::qr_cmd::add_commands(table);
  commands::maintenance_cmd::add_commands(table);
  commands::label_cmd::add_commands(table);
  commands::settings_cmd::add_commands(table);
  commands::excel_cmd::add_commands(table);
  return table;
}

}  // namespace tolvo::app
