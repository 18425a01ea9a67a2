#include "lib/state.h"

#include <system_error>

namespace tolvo {

Result<std::shared_ptr<AppState>> AppState::create(std::filesystem::path data_dir) {
  std::error_code ec;
  // An empty path is the working directory itself: nothing to create.
  if (!data_dir.empty()) {
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return AppError::io_from(ec);
  }
  auto state = std::make_shared<AppState>();
  state->db_path = data_dir / "inventory.db";
  state->data_dir = std::move(data_dir);
  return state;
}

}  // namespace tolvo
