#include "db/backup.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/migrations.h"

namespace tolvo::db {

namespace {

constexpr int kPagesPerStep = 100;
constexpr int kOpenBusyMs = 5000;  // every connection the program opens waits this long on a lock

Result<Connection> open(const std::string& name, int flags) {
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

// The operator's file as the plain file name that SQLite is given. This SQLite reads a name that
// begins with "file:" as a URI whatever the open flags say, so "file::memory:" would restore an
// empty in-memory database over the live one and "file:x?mode=memory" would back up into nothing;
// an absolute path never begins so. SQLite's special names (":memory:", and "" for a temporary
// database) name no file and are refused.
Result<std::string> plain_file_name(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return AppError::database("the database path contains a NUL byte");
  }
  if (path.empty()) return AppError::database("no database file was named");
  if (path == ":memory:" || path.substr(0, 9) == ":memory:?") {
    return AppError::database("\":memory:\" names no database file");
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::string(path), ec);
  if (ec) return AppError::io_from(ec);
  return absolute.string();
}

// A restore opens only a regular file (or a missing one, which the open then reports): SQLite
// would wait for ever on a FIFO for a writer that never comes.
Status refuse_unless_regular(const std::string& name, std::string_view path) {
  std::error_code ec;
  const auto type = std::filesystem::status(name, ec).type();
  if (type == std::filesystem::file_type::regular ||
      type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none) {
    return ok_status();
  }
  return AppError::validation(fmt::format("일반 파일이 아닙니다: {}", path));
}

// Refuses a restore source that would lose or break the live data: a damaged file, or a database
// that is not one of ours (see check_inventory_layout).
Status check_restore_source(const Connection& source) {
  auto check = Statement::prepare(source.get(), "PRAGMA quick_check(1)");
  if (!check.ok()) return std::move(check).error();
  auto row = check->step();
  if (!row.ok()) return std::move(row).error();
  const unsigned char* verdict = *row ? sqlite3_column_text(check->get(), 0) : nullptr;
  std::string text = verdict != nullptr ? reinterpret_cast<const char*>(verdict) : "";
  if (text != "ok") {
    // The first problem, on one line, without the heading that names the schema.
    constexpr std::string_view kHeading = "*** in database main ***\n";
    if (text.rfind(kHeading, 0) == 0) text.erase(0, kHeading.size());
    std::replace(text.begin(), text.end(), '\n', ' ');
    return AppError::validation(fmt::format("DB 파일이 손상되어 복원할 수 없습니다: {}", text));
  }
  return check_inventory_layout(source);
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
  auto name = plain_file_name(path);
  if (!name.ok()) return std::move(name).error();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(*name).parent_path(), ec);
  if (ec) return AppError::io_from(ec);
  auto dest = open(*name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!dest.ok()) return std::move(dest).error();
  return copy(*source, *dest, 1);
}

Status restore_database(const std::filesystem::path& live, std::string_view path) {
  auto dest = open_live(live);
  if (!dest.ok()) return std::move(dest).error();
  auto name = plain_file_name(path);
  if (!name.ok()) return std::move(name).error();
  TOLVO_TRY(refuse_unless_regular(*name, path));
  auto source = open(*name, SQLITE_OPEN_READONLY);
  if (!source.ok()) return std::move(source).error();
  // An empty file is an empty database to SQLite; copying it would wipe the live database.
  std::error_code ec;
  if (std::filesystem::file_size(*name, ec) == 0 && !ec) {
    return AppError::database("file is empty, not a database backup");
  }
  // One read transaction over the checks and the copy, so that the copy is of what was checked.
  TOLVO_TRY(source->execute("BEGIN"));
  TOLVO_TRY(check_restore_source(*source));
  auto copied = copy(*source, *dest, 3);
  (void)source->execute("COMMIT");
  return copied;
}

}  // namespace tolvo::db
