#include "db/repositories/settings_repo.h"

#include "db/row.h"

namespace tolvo {

using db::Statement;

Result<RuntimeSettings> SettingsRepo::load_on(const db::Connection& conn) const {
  // Any failure to read a text (no row, NULL, another storage class, text that is not UTF-8,
  // a database error) means "no stored document": the defaults stand in.
  std::optional<std::string> text;
  {
    auto stmt = Statement::prepare(conn.get(),
                                   "SELECT value FROM app_settings WHERE key='runtime_settings'");
    if (!stmt.ok()) return RuntimeSettings::defaults();
    auto stepped = stmt->step();
    if (!stepped.ok() || !*stepped) return RuntimeSettings::defaults();
    text = db::get_opt_str(db::Row(stmt->get()), "value");
  }
  if (!text) return RuntimeSettings::defaults();
  return read_stored_settings(*text, protection_);
}

Status SettingsRepo::save_on(const db::Connection& conn, const RuntimeSettings& settings) const {
  auto text = write_stored_settings(settings, protection_);
  if (!text.ok()) return std::move(text).error();
  auto stmt = Statement::prepare(conn.get(),
                                 "INSERT INTO app_settings (key, value) VALUES "
                                 "('runtime_settings', ?)\n"
                                 "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!stmt.ok()) return std::move(stmt).error();
  TOLVO_TRY(stmt->bind_all(*text));
  return stmt->run();
}

Result<RuntimeSettings> SettingsRepo::load() const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  return load_on(**conn);
}

Status SettingsRepo::save(const RuntimeSettings& settings) const {
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  return save_on(**conn, settings);
}

Result<RuntimeSettings> SettingsRepo::update(SettingsPatch patch) const {
  // The mutex keeps this program's updates in line; the write transaction does the same for
  // another process on the same database.
  std::lock_guard lock(*update_mutex_);
  auto conn = pool_->get();
  if (!conn.ok()) return std::move(conn).error();
  return db::in_transaction(**conn, [&]() -> Result<RuntimeSettings> {
    auto current = load_on(**conn);
    if (!current.ok()) return std::move(current).error();
    RuntimeSettings next = current->apply_patch(std::move(patch));
    TOLVO_TRY(save_on(**conn, next));
    return next;
  });
}

}  // namespace tolvo
