#include "commands/inventory_cmd.h"

#include "json/writer.h"

namespace tolvo::inventory_cmd {

CommandReply get_platform_info(const CallArgs&, const AppState*) {
  // Keys in name order; nothing is probed.
  json::JsonWriter w;
  w.begin_object();
  w.key("has_camera").value(false);
  w.key("has_printer").value(true);
  w.key("is_mobile").value(false);
  w.key("os").value("windows");
  w.end_object();
  return CommandReply::success(w.take());
}

void add_commands(std::vector<CommandSpec>& table) {
  table.push_back({"get_platform_info", CommandMode::Task, get_platform_info});
}

}  // namespace tolvo::inventory_cmd
