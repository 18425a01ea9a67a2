// AppState: the one shared state, built once at start-up by AppState::create and read-only
// afterwards, so command bodies on any worker borrow it without a lock. The stores share one
// connection pool; each store call takes its own pooled connection. The record and its
// construction live here, below the command modules that borrow it.
#pragma once

#include <filesystem>
#include <memory>

#include "db/repositories/settings_repo.h"
#include "lib/result.h"
#include "services/inventory_service.h"
#include "services/photo_service.h"
#include "services/qr_service.h"

namespace tolvo::services {

struct AppState {
  InventoryService inventory_service;  // its two stores share the pool with settings_repo
  PhotoService photo_service;          // bound to data_dir / "uploads"
  QrService qr_service;                // bound to data_dir / "qr"
  db::SettingsRepo settings_repo;
  std::filesystem::path db_path;   // data_dir / "inventory.db"
  std::filesystem::path data_dir;  // chosen by setup

  // Creates the data folder (with its parents), creates or upgrades the schema on a connection
  // of its own, then builds the pool and the stores over it. "qr" and "uploads" are not created
  // here; they appear with the first code image or photo.
  static Result<std::shared_ptr<AppState>> create(std::filesystem::path data_dir);
};

}  // namespace tolvo::services
