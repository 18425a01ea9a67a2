/*
 * Creates the inventory schema, brings older layouts forward, and judges whether a database is one
 * of ours. initialize runs in one exclusive transaction: it creates what is missing, adds the
 * columns that older tables lack, rewrites old asset codes, and builds the mobile-change index
 * last. check_inventory_layout walks sqlite_master and refuses views, triggers, unknown tables and
 * unknown indexes, then checks each known table's columns and foreign keys in check_table. Both
 * use kItemColumns and kHistoryColumns, so a column that an upgrade adds is also one that the
 * check accepts.
 */
#include "db/migrations.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "lib/utf8.h"

namespace tolvo::db {

namespace {

// IF NOT EXISTS leaves an existing table as it stands, old columns and all, which is why
// initialize adds missing columns afterwards. disposed_at is not created here, so initialize adds
// it even to a new file.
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

// name is compared exactly against the existing columns, and statement is run only when that name
// is absent.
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

// Checked against inventory_history's columns as they stand after kCreateTables has run.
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

// The text from character 10 on, right after the 9-character prefix, is cast to an integer: a
// suffix of 42 becomes the new prefix followed by 000042. A suffix that casts to 0, such as
// letters, leaves the code as it is.
constexpr const char* kRewriteLegacyCodes = R"sql(
UPDATE inventory_item
SET asset_code = 'kvl-' || PRINTF('%06d', CAST(SUBSTR(asset_code, 10) AS INTEGER))
WHERE asset_code LIKE 'kvlstone-%'
AND asset_code NOT LIKE 'kvlstone-QR-%'
AND LENGTH(asset_code) > 9
AND CAST(SUBSTR(asset_code, 10) AS INTEGER) > 0;
)sql";

// Built only after mobile_change_id has been added, because on an older table the column does not
// exist until then. Rows with an empty or NULL id fall outside the index, so any number of them
// may exist, but existing duplicates of a non-empty id make CREATE fail and initialize roll back.
constexpr const char* kCreateMobileChangeIndex = R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS idx_inventory_history_mobile_change_id
  ON inventory_history(mobile_change_id)
  WHERE mobile_change_id IS NOT NULL AND mobile_change_id != '';
)sql";

// An identifier as an SQL quoted name; table names reach PRAGMA text only this way.
std::string quote_identifier(std::string_view name) {
  // Each double quote is doubled: a"b becomes "a""b", so the name cannot end the quoted identifier
  // early.
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// Every column of our tables in any layout that `initialize` brings forward. The columns that it
// adds when they are missing may be absent; every other one is in all layouts.
struct KnownTable {
  std::string_view name;
  std::vector<std::string_view> always;
  // disposed_at together with the names from kItemColumns or kHistoryColumns, appended when the
  // list is built.
  std::vector<std::string_view> added;
};

const std::vector<KnownTable>& known_tables() {
  static const std::vector<KnownTable> tables = [] {
    std::vector<KnownTable> t = {
        {"inventory_item",
         {"id", "item_name", "item_type", "department_name", "is_new", "outbound_to", "photo_path",
          "qr_token", "public_url", "created_at", "updated_at", "synced_at"},
         {"disposed_at"}},
        {"inventory_history",
         {"id", "qr_token", "event_type", "status_code", "location_text", "created_at"},
         {}},
        {"app_settings", {"key", "value"}, {}},
    };
    // t[0] and t[1] depend on the order of the entries above: item first, then history.
    for (const auto& c : kItemColumns) t[0].added.push_back(c.name);
    for (const auto& c : kHistoryColumns) t[1].added.push_back(c.name);
    return t;
  }();
  return tables;
}

// These must match the names that kCreateTables and kCreateMobileChangeIndex create; otherwise
// check_inventory_layout would refuse a database that initialize built.
constexpr std::string_view kKnownIndexes[] = {
    "idx_inventory_item_updated_at", "idx_inventory_item_department_name",
    "idx_inventory_history_qr_token", "idx_inventory_history_created_at",
    "idx_inventory_history_mobile_change_id"};

// A Validation error whose message is a fixed lead followed by `why`.
Status not_ours(std::string_view why) {
  return AppError::validation(fmt::format("이 프로그램의 재고 DB 파일이 아닙니다: {}", why));
}

// The text of column `i` of the current row, "" for NULL.
std::string column_text(Statement& stmt, int i) {
  // sqlite3_column_text returns null for a NULL value.
  const unsigned char* text = sqlite3_column_text(stmt.get(), i);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// One table of ours against what we know of it.
Status check_table(const Connection& conn, const KnownTable& known, std::string_view sql) {
  // `sql` is the table's statement from sqlite_master; a virtual table's statement does not begin
  // this way, so it is refused here.
  if (!sql.starts_with("CREATE TABLE")) {
    return not_ours(fmt::format("{} 테이블이 일반 테이블이 아닙니다", known.name));
  }
  // table_xinfo also lists hidden columns, which table_info leaves out; row field 1 is the name
  // and field 6 is the hidden flag.
  TOLVO_ASSIGN_OR_RETURN(auto info,
                         Statement::prepare(conn.get(), fmt::format("PRAGMA table_xinfo({})",
                                                                    quote_identifier(known.name))));
  std::vector<std::string> names;
  for (;;) {
    TOLVO_ASSIGN_OR_RETURN(auto row, info.step());
    if (!row) break;
    std::string name = column_text(info, 1);
    // Hidden columns are generated ones, which our statements cannot write.
    const bool known_name =
        std::find(known.always.begin(), known.always.end(), name) != known.always.end() ||
        std::find(known.added.begin(), known.added.end(), name) != known.added.end();
    // A column is refused when its name is unknown, or when it is a hidden column even if its name
    // is one we know.
    if (!known_name || sqlite3_column_int(info.get(), 6) != 0) {
      return not_ours(fmt::format("{} 테이블에 알 수 없는 열이 있습니다: {}", known.name, name));
    }
    names.push_back(std::move(name));
  }
  // Columns in `added` may be missing, because initialize will add them.
  for (std::string_view needed : known.always) {
    if (!col_exists(names, needed)) {
      return not_ours(fmt::format("{} 테이블에 {} 열이 없습니다", known.name, needed));
    }
  }
  TOLVO_ASSIGN_OR_RETURN(auto keys,
                         Statement::prepare(conn.get(), fmt::format("PRAGMA foreign_key_list({})",
                                                                    quote_identifier(known.name))));
  // A single row is enough to refuse the table.
  TOLVO_ASSIGN_OR_RETURN(auto any_key, keys.step());
  if (any_key) return not_ours(fmt::format("{} 테이블에 외래 키가 있습니다", known.name));
  return ok_status();
}

Status add_missing(const Connection& conn, const std::vector<std::string>& columns,
                   const AddedColumn* begin, const AddedColumn* end) {
  // `columns` is read before any column is added; the entries of each list are distinct, so no
  // column is added twice.
  for (const AddedColumn* c = begin; c != end; ++c) {
    if (!col_exists(columns, c->name)) TOLVO_TRY(conn.execute(c->statement));
  }
  return ok_status();
}

}  // namespace

// Uses table_info, so hidden columns are not listed here.
Result<std::vector<std::string>> existing_columns(const Connection& conn, std::string_view table) {
  TOLVO_ASSIGN_OR_RETURN(
      auto stmt, Statement::prepare(conn.get(),
                                    fmt::format("PRAGMA table_info({})", quote_identifier(table))));
  std::vector<std::string> names;
  while (true) {
    auto row = stmt.step();
    if (!row.ok() || !*row) break;
    sqlite3_stmt* s = stmt.get();
    if (sqlite3_column_type(s, 1) != SQLITE_TEXT) continue;
    // Uses the byte count, not a NUL terminator, and drops names that are not valid UTF-8 before
    // they are compared.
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

Status check_inventory_layout(const Connection& conn) {
  TOLVO_ASSIGN_OR_RETURN(
      auto stmt, Statement::prepare(conn.get(), "SELECT type, name, sql FROM sqlite_master"));
  bool have_items = false;
  for (;;) {
    TOLVO_ASSIGN_OR_RETURN(auto row, stmt.step());
    if (!row) break;
    const std::string type = column_text(stmt, 0);
    const std::string name = column_text(stmt, 1);
    const std::string sql = column_text(stmt, 2);
    if (type == "view") return not_ours(fmt::format("뷰가 들어 있습니다: {}", name));
    if (type == "trigger") return not_ours(fmt::format("트리거가 들어 있습니다: {}", name));
    if (type == "index") {
      // SQLite's own indexes (for UNIQUE and PRIMARY KEY) have no statement.
      const bool ours = std::find(std::begin(kKnownIndexes), std::end(kKnownIndexes), name) !=
                        std::end(kKnownIndexes);
      // An unknown index is allowed only when it has SQLite's automatic name and no statement,
      // which holds only for the indexes SQLite builds for UNIQUE and PRIMARY KEY.
      if (!ours && !(sql.empty() && name.starts_with("sqlite_autoindex_"))) {
        return not_ours(fmt::format("알 수 없는 인덱스가 들어 있습니다: {}", name));
      }
      continue;
    }
    // Past views, triggers and indexes, only tables remain to be checked.
    if (type != "table") return not_ours(fmt::format("알 수 없는 항목이 들어 있습니다: {}", name));
    // sqlite_sequence (AUTOINCREMENT) and the statistics tables are SQLite's own.
    if (name.starts_with("sqlite_")) continue;
    const auto& tables = known_tables();
    auto known = std::find_if(tables.begin(), tables.end(),
                              [&](const KnownTable& t) { return t.name == name; });
    if (known == tables.end()) {
      return not_ours(fmt::format("알 수 없는 테이블이 들어 있습니다: {}", name));
    }
    TOLVO_TRY(check_table(conn, *known, sql));
    // inventory_item is the one table that must be present; the other known tables may be absent,
    // and initialize creates them.
    have_items = have_items || name == "inventory_item";
  }
  if (!have_items) return not_ours("inventory_item 테이블이 없습니다");
  return ok_status();
}

Status initialize(const Connection& conn) {
  // Two programs starting at once on one file would both find a column missing and both add
  // it. In one exclusive transaction the second waits for the first to commit, and then reads
  // the columns as the first left them.
  return in_transaction(
      conn,
      [&]() -> Status {
        TOLVO_TRY(conn.execute(kCreateTables));

        // Read after kCreateTables, so on a new file the created columns are listed and only
        // disposed_at is found missing.
        TOLVO_ASSIGN_OR_RETURN(auto item_columns, existing_columns(conn, "inventory_item"));
        TOLVO_TRY(
            add_missing(conn, item_columns, std::begin(kItemColumns), std::end(kItemColumns)));
        // Runs at every start; only codes that still carry the old prefix match, so codes already
        // rewritten stay as they are.
        TOLVO_TRY(conn.execute(kRewriteLegacyQrCodes));
        TOLVO_TRY(conn.execute(kRewriteLegacyCodes));
        // disposed_at is not in kItemColumns, so it is added here, after the legacy code rewrites.
        if (!col_exists(item_columns, "disposed_at")) {
          TOLVO_TRY(conn.execute("ALTER TABLE inventory_item ADD COLUMN disposed_at TEXT"));
        }

        TOLVO_ASSIGN_OR_RETURN(auto history_columns, existing_columns(conn, "inventory_history"));
        TOLVO_TRY(add_missing(conn, history_columns, std::begin(kHistoryColumns),
                              std::end(kHistoryColumns)));
        // Comes last because mobile_change_id may only have been added by the step just before.
        return conn.execute(kCreateMobileChangeIndex);
      },
      Begin::Exclusive);
}

}  // namespace tolvo::db
