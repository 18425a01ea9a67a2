// HistoryRepo: the store of history entries. It appends entries and lists the entries of one
// item; entries are never changed afterwards, and only InventoryRepo removes them. Each
// operation takes one pooled connection for its whole length; safe to call from any worker.
#pragma once

#include <string_view>
#include <vector>

#include "db/pool.h"
#include "db/row.h"
#include "domain/history.h"
#include "lib/result.h"

namespace tolvo::db {

class HistoryRepo {
 public:
  explicit HistoryRepo(PoolHandle pool) : pool_(std::move(pool)) {}

  // The token's entries, latest created_at first (ties: higher id first). Unreadable rows are
  // skipped; a step that fails is a Database error, never a shortened list.
  Result<std::vector<InventoryHistoryEntry>> list_by_token(std::string_view qr_token) const;
  // Appends the entry; its id is neither written nor read back.
  Status add(const InventoryHistoryEntry& entry) const;
  // The same insert on a connection the caller holds, inside the caller's transaction.
  static Status insert(const Connection& conn, const InventoryHistoryEntry& entry);

  // A row of inventory_history as a record; fails only when `id` cannot be read.
  static Result<InventoryHistoryEntry> map_row(const Row& row);

 private:
  PoolHandle pool_;
};

}  // namespace tolvo::db
