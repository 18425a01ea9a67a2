// A real SQLite database in a temporary folder, with helpers to run raw SQL beside the stores.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/pool.h"
#include "support/temp_dir.h"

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
