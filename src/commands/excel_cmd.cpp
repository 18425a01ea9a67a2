#include "commands/excel_cmd.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "lib/reply.h"
#include "lib/state.h"
#include "workbook/inventory_export.h"
#include "workbook/registration_template.h"

namespace tolvo::excel_cmd {

namespace fs = std::filesystem;

namespace {

// Creates the folder that will hold `path` (a bare file name needs none); the file-system
// error's own text on failure.
std::optional<std::string> create_parent_folder(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return AppError::io_from(ec).detail();
  return std::nullopt;
}

CommandReply reply_written(const Status& written, const std::string& path) {
  if (!written.ok()) return CommandReply::failure(map_err(written.error()));
  return CommandReply::success(json_reply(path));
}

}  // namespace

CommandReply export_inventory_excel(const CallArgs& args, const AppState* state) {
  std::string path;
  if (auto err = args.read("path", path)) return CommandReply::failure(*err);
  if (state == nullptr) return state_missing(args.command());
  auto items = state->inventory_service.inventory_repo.list(InventoryFilter{});
  if (!items.ok()) return CommandReply::failure(map_err(items.error()));
  if (auto err = create_parent_folder(path)) return CommandReply::failure(*err);
  return reply_written(workbook::write_inventory_export(path, items.value(), state->photo_service),
                       path);
}

CommandReply export_inventory_template(const CallArgs& args, const AppState*) {
  std::string path;
  if (auto err = args.read("path", path)) return CommandReply::failure(*err);
  if (auto err = create_parent_folder(path)) return CommandReply::failure(*err);
  return reply_written(workbook::write_registration_template(path), path);
}

void add_commands(std::vector<CommandSpec>& table) {
  table.push_back({"export_inventory_excel", CommandMode::Task, export_inventory_excel});
  table.push_back({"export_inventory_template", CommandMode::Task, export_inventory_template});
}

}  // namespace tolvo::excel_cmd
