// AppState: the one shared state, built once at start-up by AppState::create and read-only
// afterwards, so command bodies on any worker borrow it without a lock.
#pragma once

#include <filesystem>
#include <memory>

#include "lib/result.h"

namespace tolvo {

struct AppState {
  std::filesystem::path db_path;   // data_dir / "inventory.db"
  std::filesystem::path data_dir;  // chosen by setup

  // Creates the data folder (with its parents) and builds the state over it. "qr" and
  // "uploads" are not created here; they appear with the first code image or photo.
  static Result<std::shared_ptr<AppState>> create(std::filesystem::path data_dir);
};

}  // namespace tolvo
