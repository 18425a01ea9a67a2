// A real SQLite database in a temporary folder, with helpers to run raw SQL beside the stores.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/pool.h"
#include "support/temp_dir.h"

struct sqlite3;

namespace tolvo::testing {

// The layout of an early version, with one item and its history entry: no quantities, asset
// code, size or disposal on items, history without note, quantity change or change id, and no
// settings table or indexes.
inline constexpr const char* kOldLayout = R"sql(
CREATE TABLE inventory_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  item_name TEXT NOT NULL, item_type TEXT NOT NULL, department_name TEXT NOT NULL,
  is_new INTEGER NOT NULL DEFAULT 0, outbound_to TEXT DEFAULT '', photo_path TEXT DEFAULT '',
  qr_token TEXT NOT NULL UNIQUE, public_url TEXT NOT NULL,
  created_at TEXT NOT NULL, updated_at TEXT NOT NULL, synced_at TEXT);
CREATE TABLE inventory_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT, qr_token TEXT NOT NULL, event_type TEXT NOT NULL,
  status_code TEXT NOT NULL, location_text TEXT DEFAULT '', created_at TEXT NOT NULL);
INSERT INTO inventory_item (item_name, item_type, department_name, qr_token, public_url,
  created_at, updated_at) VALUES ('의자', '가구', '총무팀', 'old1', '', 'c', 'u');
INSERT INTO inventory_history (qr_token, event_type, status_code, created_at)
  VALUES ('old1', 'created', 'stored', 'c');
)sql";

// About 20 MB of items and history in our own layout (20,000 stock items, each with a "created"
// entry of 600 bytes of note, but for the first three items), for copies that take a while.
inline constexpr const char* kBulkItems = R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO inventory_item (item_name, item_type, department_name, is_new, asset_code,
  inbound_quantity, outbound_quantity, outbound_to, photo_path, qr_token, public_url,
  created_at, updated_at)
SELECT '품목 ' || i, '소모품', '총무팀', 1, printf('STK-%06d', i + 100), 1, 0, '', '',
  printf('%016x', i), '', '2024-01-01T00:00:00.000000Z', '2024-01-01T00:00:00.000000Z'
FROM n;
INSERT INTO inventory_history (qr_token, event_type, status_code, location_text, note,
  created_at)
SELECT qr_token, 'created', 'stored', '', hex(randomblob(300)), created_at
FROM inventory_item WHERE id > 3;
COMMIT;
)sql";

// Runs a batch of SQL on the database file `path` (created when missing) with a plain
// connection, none of the program's PRAGMAs; throws on failure.
void exec_sql(const std::filesystem::path& path, const std::string& sql);

// Copies the database file `file` alone (none of SQLite's side files beside it) into a fresh
// folder below `scratch` and runs each query there: the first column of its first row, or
// SQLite's error text. So {"PRAGMA journal_mode", "PRAGMA integrity_check"} gives
// {"delete", "ok"} for a backup that needs nothing beside it.
std::vector<std::string> query_alone(const std::filesystem::path& file,
                                     const std::filesystem::path& scratch,
                                     const std::vector<std::string>& queries);

// Another program's connection to the database file `path`, open for as long as the holder
// lives. It has read the file, so a database in WAL mode keeps its -wal and -shm beside it
// between runs of ours. Throws when the file cannot be read.
class HeldDatabase {
 public:
  explicit HeldDatabase(const std::filesystem::path& path);
  ~HeldDatabase();
  HeldDatabase(const HeldDatabase&) = delete;
  HeldDatabase& operator=(const HeldDatabase&) = delete;

  // Runs `sql`; SQLite's result code.
  int exec(const std::string& sql) const;

 private:
  sqlite3* db_ = nullptr;
};

class TestDb {
 public:
  enum class Schema { Current, None };

  // Schema::Current runs the start-up upgrade first; Schema::None leaves the file empty so a
  // test can lay out tables by hand.
  explicit TestDb(Schema schema = Schema::Current);

  const std::filesystem::path& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

  // The pool over the file, built on first use with waits short enough for tests.
  const db::PoolHandle& pool();

  // Runs a batch of statements on a connection of its own; throws on failure.
  void exec(const std::string& sql) const;
  // The rows of a query, each as its columns' text ("NULL" for NULL), joined with '|'.
  std::vector<std::string> rows(const std::string& sql) const;

 private:
  TempDir dir_;
  std::filesystem::path path_;
  db::PoolHandle pool_;
};

}  // namespace tolvo::testing
