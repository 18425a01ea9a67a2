#include "commands/inventory_cmd.h"

#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "dispatch/reply.h"
#include "json/writer.h"
#include "lib/text.h"
#include "services/app_state.h"
#include "services/inventory_service.h"
#include "services/photo_service.h"

namespace tolvo::commands::inventory_cmd {

using dispatch::CallArgs;
using dispatch::CommandMode;
using dispatch::CommandReply;
using dispatch::CommandSpec;
using dispatch::json_reply;
using dispatch::map_err;
using dispatch::reply_result;
using dispatch::state_missing;
using services::AppState;
using services::InventoryService;

namespace {

CommandReply null_reply() { return CommandReply::success("null"); }

// Copies the chosen photo into the photo folder under the item's token; the stored photo path,
// or none. A failure is reported on standard error under `notice_command`, or dropped when
// there is none; it never fails the command.
std::optional<std::string> store_photo(const AppState& state, const std::string& source,
                                       const std::string& qr_token, const char* notice_command) {
  auto stored = state.photo_service.store(source, qr_token);
  if (!stored.ok()) {
    if (notice_command != nullptr) {
      std::string line =
          fmt::format("[{}] 사진 저장 실패 (무시): {}\n", notice_command, stored.error().display());
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return std::nullopt;
  }
  return std::move(stored).value();
}

// Points the stored item at the photo; when that fails the reply keeps its former path.
void point_at_photo(const AppState& state, InventoryItem& item, const std::string& photo_path) {
  if (state.inventory_service.inventory_repo
          .update_photo_path(item.qr_token, photo_path, InventoryService::timestamp())
          .ok()) {
    item.photo_path = photo_path;
  }
}

// The photo step after a registration or a change: the service's item, pointed at the newly
// stored photo when there is one. Only the service's failure fails the command.
CommandReply reply_with_photo(const AppState& state, Result<InventoryItem> item,
                              const std::string& photo_source, const char* command) {
  if (!item.ok()) return CommandReply::failure(map_err(item.error()));
  if (!photo_source.empty()) {
    auto photo = store_photo(state, photo_source, item->qr_token, command);
    if (photo) point_at_photo(state, item.value(), *photo);
  }
  return CommandReply::success(json_reply(item.value()));
}

}  // namespace

CommandReply get_inventory_list(const CallArgs& args, const AppState* state) {
  InventoryFilter filter;
  if (auto read = args.read("filter", filter); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  // Written into the reply as the rows are read: a list of 100,000 items never exists twice.
  auto json = state->inventory_service.inventory_repo.list_json(filter);
  if (!json.ok()) return CommandReply::failure(map_err(json.error()));
  return CommandReply::success(std::move(json).value());
}

namespace {

CommandReply get_inventory_by_token(const CallArgs& args, const AppState* state) {
  std::string qr_token;
  if (auto read = args.read("qrToken", qr_token); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  return reply_result(state->inventory_service.inventory_repo.get_by_token(qr_token));
}

CommandReply get_inventory_by_asset_code(const CallArgs& args, const AppState* state) {
  std::string asset_code;
  if (auto read = args.read("assetCode", asset_code); !read)
    return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  return reply_result(state->inventory_service.inventory_repo.get_by_asset_code(asset_code));
}

CommandReply get_inventory_history(const CallArgs& args, const AppState* state) {
  std::string qr_token;
  if (auto read = args.read("qrToken", qr_token); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  return reply_result(state->inventory_service.get_history(qr_token));
}

CommandReply create_inventory(const CallArgs& args, const AppState* state) {
  NewInventoryRequest req;
  if (auto read = args.read("req", req); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  const std::string photo_source = text::trimmed(req.photo_source_path);
  return reply_with_photo(*state, state->inventory_service.create(req), photo_source,
                          "create_inventory");
}

CommandReply create_inventory_batch(const CallArgs& args, const AppState* state) {
  NewInventoryRequest req;
  std::int64_t quantity = 0;
  if (auto read = args.read("req", req); !read) return CommandReply::failure(read.error());
  if (auto read = args.read("quantity", quantity); !read)
    return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  const std::string photo_source = text::trimmed(req.photo_source_path);
  auto items = state->inventory_service.create_batch(req, quantity);
  if (!items.ok()) return CommandReply::failure(map_err(items.error()));
  std::vector<InventoryItem>& list = items.value();
  if (!photo_source.empty() && !list.empty()) {
    // One file for the whole batch, named after the first item; a failure here is silent.
    auto photo = store_photo(*state, photo_source, list.front().qr_token, nullptr);
    if (photo) {
      for (auto& item : list) point_at_photo(*state, item, *photo);
    }
  }
  return CommandReply::success(json_reply(list));
}

CommandReply update_inventory_status(const CallArgs& args, const AppState* state) {
  UpdateInventoryStateRequest req;
  if (auto read = args.read("req", req); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  const std::string photo_source = text::trimmed(req.photo_source_path);
  return reply_with_photo(*state, state->inventory_service.update_state(req), photo_source,
                          "update_inventory_status");
}

CommandReply delete_inventory(const CallArgs& args, const AppState* state) {
  std::string qr_token;
  if (auto read = args.read("qrToken", qr_token); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  // The item's photo and code images stay on disk.
  auto removed = state->inventory_service.inventory_repo.remove(qr_token);
  if (!removed.ok()) return CommandReply::failure(map_err(removed.error()));
  if (!removed.value()) {
    return CommandReply::failure(map_err(AppError::not_found("삭제할 재고를 찾을 수 없습니다.")));
  }
  return null_reply();
}

CommandReply dispose_inventory_item(const CallArgs& args, const AppState* state) {
  DisposeInventoryRequest req;
  if (auto read = args.read("req", req); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  return reply_result(state->inventory_service.dispose_item(req.qr_token, req.note));
}

// The stored photo as "data:{type};base64,..." or null when no file is found.
CommandReply get_photo_base64(const CallArgs& args, const AppState* state) {
  std::string photo_path;
  // Read as any text: a photo path that names no file (one with a NUL inside, say) is null.
  if (auto read = args.read("photoPath", photo_path); !read)
    return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  auto file = state->photo_service.resolve(photo_path);
  if (!file) return null_reply();
  auto url = services::photo_service::data_url(*file);
  // A read failure is answered with the system's own text, without a kind prefix.
  if (!url.ok()) return CommandReply::failure(url.error().detail());
  return CommandReply::success(json_reply(url.value()));
}

// The fixed platform description; arguments are ignored.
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

}  // namespace

void add_commands(std::vector<CommandSpec>& table) {
  table.push_back({"get_inventory_list", CommandMode::Task, get_inventory_list});
  table.push_back({"get_inventory_by_token", CommandMode::Task, get_inventory_by_token});
  table.push_back({"get_inventory_by_asset_code", CommandMode::Task, get_inventory_by_asset_code});
  table.push_back({"get_inventory_history", CommandMode::Task, get_inventory_history});
  table.push_back({"create_inventory", CommandMode::Task, create_inventory});
  table.push_back({"create_inventory_batch", CommandMode::Task, create_inventory_batch});
  table.push_back({"update_inventory_status", CommandMode::Task, update_inventory_status});
  table.push_back({"delete_inventory", CommandMode::Task, delete_inventory});
  table.push_back({"dispose_inventory_item", CommandMode::Task, dispose_inventory_item});
  table.push_back({"get_photo_base64", CommandMode::Task, get_photo_base64});
  table.push_back({"get_platform_info", CommandMode::Task, get_platform_info});
}

}  // namespace tolvo::commands::inventory_cmd
