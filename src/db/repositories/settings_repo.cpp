#include "db/repositories/settings_repo.h"

#include "db/row.h"

namespace tolvo::db {

namespace {

// The stored text of a credential: empty stays empty, an unopened value goes back as it came.
Result<std::string> stored_credential(const Credential& c,
                                      const platform::DataProtection& protection) {
  if (c.unopened) return *c.unopened;
  if (c.text.empty()) return std::string();
  auto sealed = protection.protect(c.text);
  if (!sealed.ok()) return AppError::json(sealed.error().detail());
  return std::move(sealed).value();
}

void open_credential(Credential& c, const platform::DataProtection& protection) {
  if (!platform::DataProtection::is_protected(c.text)) return;  // clear text of an older version
  if (auto clear = protection.unprotect(c.text)) {
    c.text = std::move(*clear);
  } else {
    c.unopened = std::move(c.text);
    c.text.clear();
  }
}

}  // namespace

Result<std::string> seal_settings(const RuntimeSettings& settings,
                                  const platform::DataProtection& protection) {
  return write_stored_settings(
      settings, [&](const Credential& c) { return stored_credential(c, protection); });
}

Result<RuntimeSettings> open_settings(std::string_view text,
                                      const platform::DataProtection& protection) {
  auto settings = read_stored_settings(text);
  if (!settings.ok()) return settings;
  for_each_credential(*settings, [&](Credential& c) { open_credential(c, protection); });
  return settings;
}

Result<RuntimeSettings> SettingsRepo::load_on(const Connection& conn) const {
  // Any failure to read a text (no row, NULL, another storage class, text that is not UTF-8,
  // a database error) means "no stored document": the defaults stand in.
  std::optional<std::string> text;
  {
    auto stmt = Statement::prepare(conn.get(),
                                   "SELECT value FROM app_settings WHERE key='runtime_settings'");
    if (!stmt.ok()) return RuntimeSettings::defaults();
    auto stepped = stmt->step();
    if (!stepped.ok() || !*stepped) return RuntimeSettings::defaults();
    text = get_opt_str(Row(stmt->get()), "value");
  }
  if (!text) return RuntimeSettings::defaults();
  return open_settings(*text, protection_);
}

Status SettingsRepo::save_on(const Connection& conn, const RuntimeSettings& settings) const {
  TOLVO_ASSIGN_OR_RETURN(auto text, seal_settings(settings, protection_));
  TOLVO_ASSIGN_OR_RETURN(auto stmt,
                         Statement::prepare(conn.get(),
                                            "INSERT INTO app_settings (key, value) VALUES "
                                            "('runtime_settings', ?)\n"
                                            "ON CONFLICT(key) DO UPDATE SET value=excluded.value"));
  TOLVO_TRY(stmt.bind_all(text));
  return stmt.run();
}

Result<RuntimeSettings> SettingsRepo::load() const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  return load_on(*conn);
}

Status SettingsRepo::save(const RuntimeSettings& settings) const {
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  return save_on(*conn, settings);
}

Result<RuntimeSettings> SettingsRepo::update(SettingsPatch patch) const {
  // The mutex keeps this program's updates in line; the write transaction does the same for
  // another process on the same database.
  MutexLock lock(*update_mutex_);
  TOLVO_ASSIGN_OR_RETURN(auto conn, pool_->get());
  return in_transaction(*conn, [&]() -> Result<RuntimeSettings> {
    TOLVO_ASSIGN_OR_RETURN(auto current, load_on(*conn));
    RuntimeSettings next = current.apply_patch(std::move(patch));
    TOLVO_TRY(save_on(*conn, next));
    return next;
  });
}

}  // namespace tolvo::db
