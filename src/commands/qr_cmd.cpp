#include "commands/qr_cmd.h"

#include <string>

#include "dispatch/reply.h"
#include "domain/settings.h"
#include "lib/base64.h"
#include "lib/file_io.h"
#include "lib/utf8.h"
#include "services/app_state.h"

namespace tolvo::commands::qr_cmd {

using dispatch::CallArgs;
using dispatch::CommandMode;
using dispatch::CommandReply;
using dispatch::CommandSpec;
using dispatch::json_reply;
using dispatch::map_err;
using dispatch::state_missing;
using services::AppState;

namespace {

bool barcode_mode(const RuntimeSettings& settings) {
  return settings.code_type == kBarcodeCodeType;
}

// The item behind a code image: it must exist and have a public link text (stock items have no
// code image in either code type, although they have an asset code).
Result<InventoryItem> find_coded_item(const AppState& state, const std::string& qr_token) {
  TOLVO_ASSIGN_OR_RETURN(auto item, state.inventory_service.inventory_repo.get_by_token(qr_token));
  if (!item) return AppError::not_found("재고를 찾을 수 없습니다.");
  if (item->public_url.empty()) return AppError::validation("QR 없는 수량 재고입니다.");
  return std::move(*item);
}

// A barcode carries the asset code, or the token when the item has none.
const std::string& barcode_content(const InventoryItem& item, const std::string& qr_token) {
  return item.asset_code.empty() ? qr_token : item.asset_code;
}

Result<std::string> code_image_bytes(const AppState& state, const std::string& qr_token) {
  TOLVO_ASSIGN_OR_RETURN(auto settings, state.settings_repo.load());
  if (barcode_mode(settings)) {
    // Always drawn afresh: a stored "_bc.png" is not consulted.
    TOLVO_ASSIGN_OR_RETURN(auto item, find_coded_item(state, qr_token));
    return state.qr_service.generate_barcode_bytes(barcode_content(item, qr_token));
  }
  // A stored QR file is served without looking the item up, also when the item has gone.
  if (auto stored = state.qr_service.stored_qr_file(qr_token)) return read_file(*stored);
  TOLVO_TRY(find_coded_item(state, qr_token));
  return state.qr_service.generate_bytes(qr_token);
}

// The PNG in Base64 (no "data:" prefix). In QR mode a stored "{token}.png" is served as it is,
// without reading the database; otherwise the image is drawn in memory and nothing is written.
CommandReply get_qr_image_base64(const CallArgs& args, const AppState* state) {
  std::string qr_token;
  if (auto read = args.read("qrToken", qr_token); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  auto bytes = code_image_bytes(*state, qr_token);
  if (!bytes.ok()) {
    // Reading a stored file (the one step here that gives Io) fails with the file system's own
    // text, without a kind prefix.
    const AppError& error = bytes.error();
    return CommandReply::failure(error.kind() == AppError::Kind::Io ? error.detail()
                                                                    : map_err(error));
  }
  return CommandReply::success(json_reply(base64_encode(*bytes)));
}

// Redraws "{token}.png" (QR mode) or "{token}_bc.png" (barcode mode); the path written.
CommandReply regenerate_qr(const CallArgs& args, const AppState* state) {
  std::string qr_token;
  if (auto read = args.read("qrToken", qr_token); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  // The item is checked before the settings are read.
  auto item = find_coded_item(*state, qr_token);
  if (!item.ok()) return CommandReply::failure(map_err(item.error()));
  auto settings = state->settings_repo.load();
  if (!settings.ok()) return CommandReply::failure(map_err(settings.error()));
  // Only the current code type's file is drawn; the other one stays as it is.
  auto path = barcode_mode(*settings)
                  ? state->qr_service.generate_barcode(barcode_content(*item, qr_token), qr_token)
                  : state->qr_service.generate(qr_token, qr_token);
  if (!path.ok()) return CommandReply::failure(map_err(path.error()));
  return CommandReply::success(json_reply(to_valid_utf8(path->string())));
}

}  // namespace

void add_commands(std::vector<CommandSpec>& table) {
  table.push_back({"get_qr_image_base64", CommandMode::Task, get_qr_image_base64});
  table.push_back({"regenerate_qr", CommandMode::Task, regenerate_qr});
}

}  // namespace tolvo::commands::qr_cmd
