#include "app/command_table.h"

#include "commands/excel_cmd.h"
#include "commands/inventory_cmd.h"
#include "commands/label_cmd.h"
#include "commands/maintenance_cmd.h"
#include "commands/qr_cmd.h"
#include "commands/settings_cmd.h"

namespace tolvo {

std::vector<CommandSpec> all_commands() {
  std::vector<CommandSpec> table;
  inventory_cmd::add_commands(table);
  qr_cmd::add_commands(table);
  maintenance_cmd::add_commands(table);
  label_cmd::add_commands(table);
  settings_cmd::add_commands(table);
  excel_cmd::add_commands(table);
  return table;
}

}  // namespace tolvo
