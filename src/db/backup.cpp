#include "db/backup.h"

#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "db/connection.h"

namespace tolvo::db {

namespace {

constexpr int kPagesPerStep = 100;
constexpr int kOpenBusyMs = 5000;  // every connection the program opens waits this long on a lock

Result<Connection> open(const std::string& name, int flags) {
  if (name.find('\0') != std::string::npos) {
    return AppError::database("the database path contains a NUL byte");
  }
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK)
    return AppError::database(raw != nullptr ? error_text(raw) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(raw, kOpenBusyMs);
  return conn;
}

Result<Connection> open_live(const std::filesystem::path& live) {
  return open(live.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
}

// The operator's file: never read as a URI ("file:...?mode=memory" would copy into nothing and
// report success), and never one of SQLite's special names, which open a temporary or in-memory
// database instead of a file (a restore from one would empty the live database).
Status check_user_path(std::string_view path) {
  if (path.empty()) return AppError::database("no database file was named");
  if (path == ":memory:" || path.substr(0, 9) == ":memory:?") {
    return AppError::database("\":memory:\" names no database file");
  }
  return ok_status();
}

Status copy(const Connection& from, const Connection& to, int max_busy_steps) {
  sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
  if (backup == nullptr) return AppError::database(error_text(to.get()));
  int busy_steps = 0;
  int rc;
  for (;;) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (rc == SQLITE_OK) continue;
    if (rc == SQLITE_BUSY && ++busy_steps < max_busy_steps) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    break;
  }
  // finish rolls back the destination's transaction when the copy did not complete.
  int finished = sqlite3_backup_finish(backup);
  if (rc == SQLITE_DONE && finished == SQLITE_OK) return ok_status();
  if (rc == SQLITE_DONE) rc = finished;
  std::string text = sqlite3_errstr(rc);
  std::string detail = error_text(to.get());
  if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED && detail != "not an error") text = detail;
  return AppError::database(text);
}

}  // namespace

Status backup_database(const std::filesystem::path& live, std::string_view path) {
  auto source = open_live(live);
  if (!source.ok()) return std::move(source).error();
  TOLVO_TRY(check_user_path(path));
  std::error_code ec;
  const std::filesystem::path target{std::string(path)};
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return AppError::io_from(ec);
  }
  auto dest = open(std::string(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!dest.ok()) return std::move(dest).error();
  return copy(*source, *dest, 1);
}

Status restore_database(const std::filesystem::path& live, std::string_view path) {
  auto dest = open_live(live);
  if (!dest.ok()) return std::move(dest).error();
  TOLVO_TRY(check_user_path(path));
  auto source = open(std::string(path), SQLITE_OPEN_READONLY);
  if (!source.ok()) return std::move(source).error();
  // An empty file is an empty database to SQLite; copying it would wipe the live database.
  std::error_code ec;
  if (std::filesystem::file_size(std::filesystem::path(std::string(path)), ec) == 0 && !ec) {
    return AppError::database("file is empty, not a database backup");
  }
  return copy(*source, *dest, 3);
}

}  // namespace tolvo::db
