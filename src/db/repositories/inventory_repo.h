// InventoryRepo: the store of items. Every read and write of inventory_item goes through it,
// and it removes the history rows of the items it deletes. Each operation takes one pooled
// connection for its whole length and gives it back, also on failure; beside the pool it holds
// only the pool's registration state, so it is cheap to copy and safe to call from any worker
// thread.
//
// Reads forgive what they can: a single-item read gives none when the row is missing or
// unreadable, a list skips unreadable rows (but a failed step is an error, never a short list),
// and the next-number query gives 0 on any database error. Failing to take a connection is
// always an error (Pool).
//
// Registrations (create, and the service's through begin_registration) each run in one write
// transaction under the registration lock of their database, which every store over the same
// pool shares; see Registration.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "db/repositories/registration_state.h"
#include "db/row.h"
#include "domain/history.h"
#include "domain/inventory.h"
#include "domain/requests.h"
#include "lib/mutex.h"
#include "lib/result.h"

namespace tolvo::db {

class InventoryRepo {
 public:
  explicit InventoryRepo(PoolHandle pool)
      : pool_(std::move(pool)), registrations_(pool_->registrations()) {}

  class Registration;

  // Items matching the filter's search, department and item type, most recently updated first
  // (ties: higher id first). `kind` and `status` are not used here.
  Result<std::vector<InventoryItem>> list(const InventoryFilter& filter) const;
  // The same items written as the JSON array of their records, row by row as they are stepped,
  // with no record list in between: what the list command replies, byte for byte.
  Result<std::string> list_json(const InventoryFilter& filter) const;
  Result<std::optional<InventoryItem>> get_by_token(std::string_view qr_token) const;
  Result<std::optional<InventoryItem>> get_by_asset_code(std::string_view asset_code) const;
  Result<std::optional<InventoryItem>> get_by_id(std::int64_t id) const;

  // Inserts the item (its id and disposed_at are not written) and returns it as stored, read
  // back on the same connection.
  Result<InventoryItem> create(const InventoryItem& item) const;
  // Opens a registration: waits for the registration lock, then for a connection, then for
  // SQLite's write lock.
  Result<Registration> begin_registration() const;

  // The three updates below set synced_at to NULL; a token that matches nothing is no error.
  Status update_state(std::string_view qr_token, std::string_view department_name,
                      std::string_view outbound_to, std::int64_t outbound_quantity,
                      std::string_view updated_at) const;
  // Marks the item disposed at `at` (also its update time); outbound becomes inbound.
  Status dispose_item(std::string_view qr_token, std::string_view at) const;
  Status update_photo_path(std::string_view qr_token, std::string_view photo_path,
                           std::string_view updated_at) const;

  // The largest number after `prefix` among asset codes that start with it (ASCII case
  // ignored); 0 when none does or on any database error.
  Result<std::int64_t> max_asset_number_with_prefix(std::string_view prefix) const;

  // Deletes the token's history rows and its item together; true when an item row went.
  Result<bool> remove(std::string_view qr_token) const;
  // Deletes every history row and every item together; the number of items deleted.
  Result<std::uint64_t> clear_all() const;

  // A row of inventory_item as a record; fails only when `id` cannot be read.
  static Result<InventoryItem> map_row(const Row& row);

 private:
  PoolHandle pool_;
  std::shared_ptr<RegistrationState> registrations_;  // the pool's
};

// One registration: a write transaction (BEGIN IMMEDIATE) on one pooled connection, held under
// its database's registration lock until it commits or goes (and is rolled back). What it
// inserts commits together or not at all, and no other writer, in this process or another, can
// change the table between its number query and its commit.
//
// The next-number query is answered from a remembered largest number whenever that is provably
// what the query would read now: it was read or brought up to date on this very connection,
// PRAGMA data_version shows that no other connection (of this process or another) has committed
// since, and no delete or clearing has run here since. Otherwise the query runs over the table.
// This holds because in this program asset codes change only by registration (whose new rows
// are folded in) and by the stores' delete and clearing (which tell the registrations); a new
// write that changes codes on a pooled connection must do the same.
//
// A registration belongs to the caller that opened it, and ends on the thread that opened it
// (it holds a mutex).
class InventoryRepo::Registration {
 public:
  Registration(Registration&& other) noexcept;
  Registration& operator=(Registration&&) = delete;
  ~Registration();

  // What max_asset_number_with_prefix reads in this transaction.
  std::int64_t max_asset_number_with_prefix(std::string_view prefix);
  // Inserts the item and reads it back, as InventoryRepo::create does. A failed read-back is an
  // error here; the insert stays part of the transaction either way.
  Result<InventoryItem> insert(const InventoryItem& item);
  Status add_history(const InventoryHistoryEntry& entry);
  Status commit();

 private:
  friend class InventoryRepo;
  Registration(std::shared_ptr<RegistrationState> state, std::unique_lock<Mutex> lock,
               PooledConnection conn);
  void abandon();
  // The remembered numbers, which the lock this registration holds guards.
  RememberedNumbers& remembered();

  std::shared_ptr<RegistrationState> state_;  // kept alive while its lock is held
  std::unique_lock<Mutex> lock_;              // of state_->mutex
  PooledConnection conn_;
  bool open_ = true;  // inside its transaction
  bool inserted_ = false;
};

}  // namespace tolvo::db
