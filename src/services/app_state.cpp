#include "services/app_state.h"

#include "db/migrations.h"
#include "db/pool.h"
#include "lib/file_io.h"
#include "lib/file_name.h"

namespace tolvo::services {

using db::HistoryRepo;
using db::InventoryRepo;
using db::SettingsRepo;

Result<std::shared_ptr<AppState>> AppState::create(std::filesystem::path data_dir) {
  // An empty path is the working directory itself: nothing to create.
  TOLVO_TRY(create_folders(data_dir));
  std::filesystem::path db_path = data_dir / file_name::kDatabase;

  // The schema is complete, on a connection of its own, before the first pooled one opens.
  {
    TOLVO_ASSIGN_OR_RETURN(auto conn, db::open_connection(db_path));
    TOLVO_TRY(db::initialize(conn));
  }
  TOLVO_ASSIGN_OR_RETURN(auto pool, db::create_pool(db_path));

  std::filesystem::path uploads_dir = data_dir / file_name::kPhotoFolder;
  return std::make_shared<AppState>(AppState{
      .inventory_service = InventoryService(InventoryRepo(pool), HistoryRepo(pool)),
      .photo_service = PhotoService(std::move(uploads_dir)),
      .qr_service = QrService(data_dir / file_name::kCodeImageFolder),
      // The credentials' key lives with the user, never in the data folder.
      .settings_repo = SettingsRepo(pool, platform::DataProtection::for_current_user()),
      .db_path = std::move(db_path),
      .data_dir = std::move(data_dir),
  });
}

}  // namespace tolvo::services
