/*
 * Registers five task commands that act on the stored inventory as a whole. Each handler reads its
 * arguments before checking that the application state exists, so an argument error is reported
 * even without state. On success each replies through reply(), which wraps a
 * DatabaseMaintenanceResult carrying a message and a path. Database and file-system errors go out
 * as the lower error's bare text through bare_failure, while repository errors go through map_err.
 * regenerate_all_qr_images sits outside the anonymous namespace so that it can also be called
 * directly.
 */
#include "commands/maintenance_cmd.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "db/backup.h"
#include "dispatch/reply.h"
#include "domain/maintenance.h"
#include "lib/file_name.h"
#include "lib/utf8.h"
#include "services/app_state.h"
#include "services/sample_data.h"

namespace tolvo::commands::maintenance_cmd {

using dispatch::CallArgs;
using dispatch::CommandMode;
using dispatch::CommandReply;
using dispatch::CommandSpec;
using dispatch::json_reply;
using dispatch::map_err;
using dispatch::state_missing;
using services::AppState;
using services::InventoryService;
using services::QrService;

namespace fs = std::filesystem;

namespace {

// The first field is always true: failures never go through this helper but through
// CommandReply::failure.
CommandReply reply(std::string message, std::string path) {
  return CommandReply::success(
      json_reply(DatabaseMaintenanceResult{true, std::move(message), std::move(path)}));
}

// Database and file-system failures are replied with the lower error's own text.
CommandReply bare_failure(const AppError& error) { return CommandReply::failure(error.detail()); }

CommandReply backup_database(const CallArgs& args, const AppState* state) {
  std::string path;
  // read_path fills `path`; a missing or malformed argument fails here, before the state is looked
  // at.
  if (auto read = args.read_path("path", path); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  // Copies from the state's database path to the given path; on success the reply echoes the path
  // as the caller gave it.
  auto done = db::backup_database(state->db_path, path);
  if (!done.ok()) return bare_failure(done.error());
  return reply("DB 백업이 완료되었습니다.", path);
}

CommandReply restore_database(const CallArgs& args, const AppState* state) {
  std::string path;
  if (auto read = args.read_path("path", path); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  // The pool stays open: its connections see the restored content from their next statement.
  auto done = db::restore_database(state->db_path, path);
  if (!done.ok()) return bare_failure(done.error());
  return reply("DB 복원이 완료되었습니다. 목록을 새로고침했습니다.", path);
}

CommandReply clear_local_inventory(const CallArgs& args, const AppState* state) {
  if (state == nullptr) return state_missing(args.command());
  // Settings, photos and code images stay.
  auto removed = state->inventory_service.inventory_repo.clear_all();
  // *removed is the count the repository reports, so 12 deleted items give a message with 12; the
  // path is empty because no file is involved.
  if (!removed.ok()) return CommandReply::failure(map_err(removed.error()));
  return reply(fmt::format("로컬 재고 {}건이 삭제되었습니다.", *removed), "");
}

}  // namespace

CommandReply regenerate_all_qr_images(const CallArgs& args, const AppState* state) {
  if (state == nullptr) return state_missing(args.command());
  // The sweep and the redraw both work in this one folder under the data directory.
  const fs::path dir = state->data_dir / file_name::kCodeImageFolder;
  std::error_code ec;
  // A missing folder skips the sweep and goes straight to redrawing; `ec` is then reused by the
  // iterator.
  if (fs::exists(dir, ec)) {
    // Every ".png" goes, the barcode files too; other files stay.
    fs::directory_iterator it(dir, ec);
    // The loop stops at the first iteration error, which is reported after the loop: files already
    // removed stay removed and nothing is redrawn.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& entry = it->path();
      if (entry.has_extension() && entry.extension() == file_name::kCodeImageExtension) {
        // A per-file removal error is dropped so that one stuck file does not stop the sweep.
        std::error_code ignored;
        fs::remove(entry, ignored);
      }
    }
    if (ec) return bare_failure(AppError::io_from(ec));
  }
  // Lists with a default-constructed filter; a repository error ends the command after the sweep
  // has already run.
  auto items = state->inventory_service.inventory_repo.list(InventoryFilter{});
  if (!items.ok()) return CommandReply::failure(map_err(items.error()));
  std::uint64_t done = 0;
  std::uint64_t skipped = 0;
  QrService::Canvas canvas;  // one for all: no picture allocates its buffers anew
  // Example: 10 items, 3 of them without a public link and 1 whose drawing fails, give done 6 and
  // skipped 4.
  for (const auto& item : *items) {
    // QR files whatever the code type; a failed drawing counts as skipped.
    if (!item.public_url.empty() &&
        state->qr_service.generate(item.qr_token, item.qr_token, canvas).ok()) {
      ++done;
    } else {
      ++skipped;
    }
  }
  // The path replied is the code-image folder, made valid UTF-8 for the JSON reply.
  return reply(fmt::format("QR 이미지 재생성 완료: {}건 (수량 재고 건너뜀: {}건)", done, skipped),
               to_valid_utf8(dir.string()));
}

namespace {

CommandReply generate_local_dummy_data(const CallArgs& args, const AppState* state) {
  std::uint64_t count = 0;
  if (auto read = args.read("count", count); !read) return CommandReply::failure(read.error());
  if (state == nullptr) return state_missing(args.command());
  // Example: a count of 0 still creates one sample, and a count above kMaxCount stops at
  // kMaxCount.
  const std::uint64_t n = std::clamp<std::uint64_t>(count, 1, services::sample_data::kMaxCount);
  // Settings are loaded once, before the loop, so every sample gets the same public_base_url.
  auto settings = state->settings_repo.load();
  if (!settings.ok()) return CommandReply::failure(map_err(settings.error()));
  const fs::path& uploads = state->photo_service.uploads_dir();
  std::uint64_t created = 0;
  std::uint64_t failed = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    NewInventoryRequest req = services::sample_data::request_for(i);
    req.public_base_url = settings->public_base_url;
    auto item = state->inventory_service.create(req);
    // A failed create is counted and the loop moves on to the next index.
    if (!item.ok()) {
      ++failed;
      continue;
    }
    // The steps after a registration never fail it.
    if (auto photo = services::sample_data::create_placeholder_photo(uploads, item->qr_token,
                                                                     req.item_type, i);
        photo.ok()) {
      (void)state->inventory_service.inventory_repo.update_photo_path(
          item->qr_token, *photo, InventoryService::timestamp());
    }
    // A code image is drawn only when the request asks for one and the created item has a public
    // link; like the photo step, its result is discarded.
    if (req.generate_qr && !item->public_url.empty()) {
      (void)state->qr_service.generate(item->qr_token, item->qr_token);
    }
    ++created;
  }
  // The suffix appears only when a create failed; for example, 20 asked with 2 failures reports 18
  // created plus the suffix with 2.
  std::string failures = failed > 0 ? fmt::format(" (실패: {}건)", failed) : "";
  return reply(fmt::format("로컬 더미 {}건 생성 완료 (사진 포함){}", created, failures),
               to_valid_utf8(uploads.string()));
}

}  // namespace

// All five are Task commands; the strings are the command names entered in the table.
void add_commands(std::vector<CommandSpec>& table) {
  table.push_back({"regenerate_all_qr_images", CommandMode::Task, regenerate_all_qr_images});
  table.push_back({"backup_database", CommandMode::Task, backup_database});
  table.push_back({"restore_database", CommandMode::Task, restore_database});
  table.push_back({"clear_local_inventory", CommandMode::Task, clear_local_inventory});
  table.push_back({"generate_local_dummy_data", CommandMode::Task, generate_local_dummy_data});
}

}  // namespace tolvo::commands::maintenance_cmd
