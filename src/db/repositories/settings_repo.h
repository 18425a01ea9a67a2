// SettingsRepo: the store of the settings document, one row of app_settings under the key
// 'runtime_settings'. Until the first save there is no row and the built-in defaults stand in;
// reading never stores them. Nothing is cached: every load reads the database anew. The two
// credentials are sealed with the per-user DataProtection before they are stored and opened
// when read.
//
// Safe to call from any worker. update() serialises load, patch and save, so two overlapping
// updates never lose one another's change.
#pragma once

#include <memory>

#include "db/connection.h"
#include "db/pool.h"
#include "domain/settings.h"
#include "lib/mutex.h"
#include "lib/result.h"
#include "platform/data_protection.h"

namespace tolvo::db {

// The stored text of `settings`, its non-empty credentials sealed (an unopened one goes back
// exactly as it was stored). A failed sealing is a Json error.
Result<std::string> seal_settings(const RuntimeSettings& settings,
                                  const platform::DataProtection& protection);

// The document of a stored text, its sealed credentials opened; one that cannot be opened is
// kept as stored (`unopened`), and a clear one of an older version is taken as it stands.
Result<RuntimeSettings> open_settings(std::string_view text,
                                      const platform::DataProtection& protection);

class SettingsRepo {
 public:
  SettingsRepo(PoolHandle pool, platform::DataProtection protection)
      : pool_(std::move(pool)),
        protection_(std::move(protection)),
        update_mutex_(std::make_shared<Mutex>()) {}

  // The stored document, or the defaults when there is none or the database cannot be read.
  // Errors: Pool (no connection), Json (stored text that is not a settings document).
  Result<RuntimeSettings> load() const;
  // Stores the whole document (insert or replace). Errors: Pool, Json, Database.
  Status save(const RuntimeSettings& settings) const;
  // Loads the current document, applies the patch and stores the result as one step; the
  // result is what was stored. On any failure the stored document is unchanged.
  Result<RuntimeSettings> update(SettingsPatch patch) const;

 private:
  Result<RuntimeSettings> load_on(const Connection& conn) const;
  Status save_on(const Connection& conn, const RuntimeSettings& settings) const;

  PoolHandle pool_;
  platform::DataProtection protection_;
  // Shared by copies of this store; it guards no member, only the stored row's updates.
  std::shared_ptr<Mutex> update_mutex_;
};

}  // namespace tolvo::db
