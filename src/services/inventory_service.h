// InventoryService: the rules of the inventory. How an item is registered (checks, QR token,
// asset code, public link text, first history entry), singly or in batches; how its department,
// destination and outbound quantity change; how it is disposed; how its history is read; how a
// stored photo path is attached. Items are written only through InventoryRepo and history only
// through HistoryRepo; no files are touched here.
//
// Built once by AppState::create and never changed; every operation may run on any worker thread
// at the same time. Each registration is one write transaction of the item store (its code
// chosen, the item and its "created" entry written), serialised by its database's registration
// lock (InventoryRepo::Registration) and by SQLite's write lock, so two registrations never
// receive the same automatic code, not even from two programs on one data folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/repositories/history_repo.h"
#include "db/repositories/inventory_repo.h"
#include "domain/history.h"
#include "domain/inventory.h"
#include "domain/requests.h"
#include "lib/result.h"

namespace tolvo::services {

class InventoryService {
 public:
  // Most items one batch registration may create.
  static constexpr std::int64_t kMaxBatchQuantity = 500;

  InventoryService(db::InventoryRepo inventory_repo, db::HistoryRepo history_repo)
      : inventory_repo(std::move(inventory_repo)), history_repo(std::move(history_repo)) {}

  // Checks the request, registers the item and its "created" entry; the stored item.
  Result<InventoryItem> create(const NewInventoryRequest& req) const;
  // `quantity` (1 to 500) single items, each with inbound 1 and an automatic code, in order.
  // Stops at the first failure; the items registered before it stay.
  Result<std::vector<InventoryItem>> create_batch(const NewInventoryRequest& req,
                                                  std::int64_t quantity) const;
  // Changes department, destination and outbound quantity; the item as stored afterwards.
  Result<InventoryItem> update_state(const UpdateInventoryStateRequest& req) const;
  // Marks the item disposed (once); the item as stored afterwards.
  Result<InventoryItem> dispose_item(std::string_view qr_token, std::string_view note) const;
  // The token's entries, newest first; an item without any gets one "snapshot" entry.
  Result<std::vector<InventoryHistoryEntry>> get_history(std::string_view qr_token) const;
  // Records a stored photo path; no history entry.
  Status attach_photo(std::string_view qr_token, std::string_view photo_path) const;

  // The current UTC time as item and history rows store it ("...T06:30:12.123456Z").
  static std::string timestamp();

  db::InventoryRepo inventory_repo;
  db::HistoryRepo history_repo;
};

}  // namespace tolvo::services
