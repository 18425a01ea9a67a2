#include "db/migrations.h"

#include <sqlite3.h>

#include <algorithm>

#include <fmt/format.h>

#include "lib/utf8.h"

namespace tolvo::db {

namespace {

constexpr const char* kCreateTables = R"sql(
CREATE TABLE IF NOT EXISTS inventory_item (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  item_name TEXT NOT NULL,
  item_type TEXT NOT NULL,
  item_size TEXT DEFAULT '',
  department_name TEXT NOT NULL,
  is_new INTEGER NOT NULL DEFAULT 0,
  asset_code TEXT DEFAULT '',
  inbound_quantity INTEGER NOT NULL DEFAULT 1,
  outbound_quantity INTEGER NOT NULL DEFAULT 0,
  outbound_to TEXT DEFAULT '',
  photo_path TEXT DEFAULT '',
  qr_token TEXT NOT NULL UNIQUE,
  public_url TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  synced_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_inventory_item_updated_at ON inventory_item(updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_inventory_item_department_name ON inventory_item(department_name);
CREATE TABLE IF NOT EXISTS inventory_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  qr_token TEXT NOT NULL,
  event_type TEXT NOT NULL,
  status_code TEXT NOT NULL,
  location_text TEXT DEFAULT '',
  note TEXT DEFAULT '',
  quantity_delta INTEGER NOT NULL DEFAULT 0,
  mobile_change_id TEXT DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_inventory_history_qr_token ON inventory_history(qr_token);
CREATE INDEX IF NOT EXISTS idx_inventory_history_created_at
  ON inventory_history(created_at DESC, id DESC);
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

struct AddedColumn {
  const char* name;
  const char* statement;
};

// Columns that earlier layouts lacked, in the order they are added.
constexpr AddedColumn kItemColumns[] = {
    {"inbound_quantity",
     "ALTER TABLE inventory_item ADD COLUMN inbound_quantity INTEGER NOT NULL DEFAULT 1"},
    {"outbound_quantity",
     "ALTER TABLE inventory_item ADD COLUMN outbound_quantity INTEGER NOT NULL DEFAULT 0"},
    {"asset_code", "ALTER TABLE inventory_item ADD COLUMN asset_code TEXT DEFAULT ''"},
    {"item_size", "ALTER TABLE inventory_item ADD COLUMN item_size TEXT DEFAULT ''"},
};

constexpr AddedColumn kHistoryColumns[] = {
    {"note", "ALTER TABLE inventory_history ADD COLUMN note TEXT DEFAULT ''"},
    {"quantity_delta",
     "ALTER TABLE inventory_history ADD COLUMN quantity_delta INTEGER NOT NULL DEFAULT 0"},
    {"mobile_change_id",
     "ALTER TABLE inventory_history ADD COLUMN mobile_change_id TEXT DEFAULT ''"},
};

// Asset codes of the old "kvlstone-" scheme become "kvl-" with at least six digits. The
// rewritten codes no longer match, so later starts change nothing.
constexpr const char* kRewriteLegacyQrCodes = R"sql(
UPDATE inventory_item
SET asset_code = 'kvl-QR-' || PRINTF('%06d', CAST(SUBSTR(asset_code, 13) AS INTEGER))
WHERE asset_code LIKE 'kvlstone-QR-%'
AND LENGTH(asset_code) > 12
AND CAST(SUBSTR(asset_code, 13) AS INTEGER) > 0;
)sql";

constexpr const char* kRewriteLegacyCodes = R"sql(
UPDATE inventory_item
SET asset_code = 'kvl-' || PRINTF('%06d', CAST(SUBSTR(asset_code, 10) AS INTEGER))
WHERE asset_code LIKE 'kvlstone-%'
AND asset_code NOT LIKE 'kvlstone-QR-%'
AND LENGTH(asset_code) > 9
AND CAST(SUBSTR(asset_code, 10) AS INTEGER) > 0;
)sql";

constexpr const char* kCreateMobileChangeIndex = R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS idx_inventory_history_mobile_change_id
  ON inventory_history(mobile_change_id)
  WHERE mobile_change_id IS NOT NULL AND mobile_change_id != '';
)sql";

Status add_missing(const Connection& conn, const std::vector<std::string>& columns,
                   const AddedColumn* begin, const AddedColumn* end) {
  for (const AddedColumn* c = begin; c != end; ++c) {
    if (!col_exists(columns, c->name)) TOLVO_TRY(conn.execute(c->statement));
  }
  return ok_status();
}

// An identifier as an SQL quoted name; table names reach PRAGMA text only this way.
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace

Result<std::vector<std::string>> existing_columns(const Connection& conn, std::string_view table) {
  auto stmt =
      Statement::prepare(conn.get(), fmt::format("PRAGMA table_info({})", quote_identifier(table)));
  if (!stmt.ok()) return std::move(stmt).error();
  std::vector<std::string> names;
  while (true) {
    auto row = stmt->step();
    if (!row.ok() || !*row) break;
    sqlite3_stmt* s = stmt->get();
    if (sqlite3_column_type(s, 1) != SQLITE_TEXT) continue;
    std::string_view name(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                          static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
    if (!is_valid_utf8(name)) continue;
    names.emplace_back(name);
  }
  return names;
}

bool col_exists(const std::vector<std::string>& columns, std::string_view name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

Status initialize(const Connection& conn) {
  TOLVO_TRY(conn.execute(kCreateTables));

  auto item_columns = existing_columns(conn, "inventory_item");
  if (!item_columns.ok()) return std::move(item_columns).error();
  TOLVO_TRY(add_missing(conn, *item_columns, std::begin(kItemColumns), std::end(kItemColumns)));
  TOLVO_TRY(conn.execute(kRewriteLegacyQrCodes));
  TOLVO_TRY(conn.execute(kRewriteLegacyCodes));
  if (!col_exists(*item_columns, "disposed_at")) {
    TOLVO_TRY(conn.execute("ALTER TABLE inventory_item ADD COLUMN disposed_at TEXT"));
  }

  auto history_columns = existing_columns(conn, "inventory_history");
  if (!history_columns.ok()) return std::move(history_columns).error();
  TOLVO_TRY(
      add_missing(conn, *history_columns, std::begin(kHistoryColumns), std::end(kHistoryColumns)));
  TOLVO_TRY(conn.execute(kCreateMobileChangeIndex));
  return ok_status();
}

}  // namespace tolvo::db
