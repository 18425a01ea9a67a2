// Schema creation and upgrade on real database files: fresh, current and older layouts.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "db/migrations.h"
#include "db/pool.h"
#include "support/process.h"
#include "support/test_db.h"

namespace tolvo {
namespace {

using testing::kOldLayout;
using testing::TestDb;

// Returns one string per column, in declared order, as "name type notnull default" with "-" for no
// default, so "item_size TEXT 0 ''" means nullable with an empty-string default.
std::vector<std::string> columns(const TestDb& db, const std::string& table) {
  return db.rows(
      "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || "
      "IFNULL(dflt_value, '-') FROM pragma_table_info('" +
      table + "')");
}

// Lists every schema object by name with its CREATE text, or an empty string for objects without
// one, so two snapshots are equal only if no table, index or definition changed.
std::vector<std::string> schema(const TestDb& db) {
  return db.rows(
      "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master "
      "ORDER BY name");
}

// Opens a separate connection on the test file and runs initialization on it; an open failure
// comes back as the status, so callers only check ok().
Status run_initialize(const TestDb& db) {
  auto conn = db::open_connection(db.path());
  if (!conn.ok()) return std::move(conn).error();
  return db::initialize(*conn);
}

TEST(Migrations, FreshDatabaseGetsTheWholeLayout) {
  TestDb db;
  // The default TestDb already holds the layout without any call here, so these lists pin down
  // what a fresh file gets, column by column.
  EXPECT_EQ(
      columns(db, "inventory_item"),
      (std::vector<std::string>{
          "id INTEGER 0 -", "item_name TEXT 1 -", "item_type TEXT 1 -", "item_size TEXT 0 ''",
          "department_name TEXT 1 -", "is_new INTEGER 1 0", "asset_code TEXT 0 ''",
          "inbound_quantity INTEGER 1 1", "outbound_quantity INTEGER 1 0", "outbound_to TEXT 0 ''",
          "photo_path TEXT 0 ''", "qr_token TEXT 1 -", "public_url TEXT 1 -", "created_at TEXT 1 -",
          "updated_at TEXT 1 -", "synced_at TEXT 0 -", "disposed_at TEXT 0 -"}));
  EXPECT_EQ(columns(db, "inventory_history"),
            (std::vector<std::string>{"id INTEGER 0 -", "qr_token TEXT 1 -", "event_type TEXT 1 -",
                                      "status_code TEXT 1 -", "location_text TEXT 0 ''",
                                      "note TEXT 0 ''", "quantity_delta INTEGER 1 0",
                                      "mobile_change_id TEXT 0 ''", "created_at TEXT 1 -"}));
  EXPECT_EQ(columns(db, "app_settings"),
            (std::vector<std::string>{"key TEXT 0 -", "value TEXT 1 -"}));
  // sql IS NOT NULL leaves out SQLite's automatic indexes, so only the explicitly created indexes
  // are listed.
  EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                    "ORDER BY name"),
            (std::vector<std::string>{
                "idx_inventory_history_created_at", "idx_inventory_history_mobile_change_id",
                "idx_inventory_history_qr_token", "idx_inventory_item_department_name",
                "idx_inventory_item_updated_at"}));
  // Creating the layout seeds no settings.
  EXPECT_EQ(db.rows("SELECT COUNT(*) FROM app_settings"), std::vector<std::string>{"0"});
}

TEST(Migrations, SecondRunChangesNothing) {
  TestDb db;
  // The stored asset code is already in the rewritten form, so a second run must leave it exactly
  // as it is.
  db.exec(
      "INSERT INTO inventory_item (item_name, item_type, department_name, asset_code, qr_token, "
      "public_url, created_at, updated_at) VALUES ('n', 't', 'd', 'kvl-QR-000012', 'tok', '', "
      "'c', 'u')");
  auto before_schema = schema(db);
  // SELECT * takes every column, so a rewrite of any value by the second run would show here.
  auto before_rows = db.rows("SELECT * FROM inventory_item");
  ASSERT_TRUE(run_initialize(db).ok());
  EXPECT_EQ(schema(db), before_schema);
  EXPECT_EQ(db.rows("SELECT * FROM inventory_item"), before_rows);
}

TEST(Migrations, OldLayoutIsBroughtForwardInOrder) {
  TestDb db(TestDb::Schema::None);
  db.exec(kOldLayout);
  ASSERT_TRUE(run_initialize(db).ok());
  auto item_columns = db.rows("SELECT name FROM pragma_table_info('inventory_item')");
  EXPECT_EQ(item_columns, (std::vector<std::string>{
                              "id", "item_name", "item_type", "department_name", "is_new",
                              "outbound_to", "photo_path", "qr_token", "public_url", "created_at",
                              "updated_at", "synced_at", "inbound_quantity", "outbound_quantity",
                              "asset_code", "item_size", "disposed_at"}));
  // The old row takes each new column's default, joined with '|': quantities 1 and 0, empty
  // asset_code and item_size, NULL for disposed_at.
  EXPECT_EQ(db.rows("SELECT inbound_quantity, outbound_quantity, asset_code, item_size, "
                    "disposed_at FROM inventory_item"),
            std::vector<std::string>{"1|0|||NULL"});
  // cid counts from 0, so cid >= 6 picks the history columns from the seventh on, the ones the
  // upgrade appended.
  EXPECT_EQ(db.rows("SELECT name FROM pragma_table_info('inventory_history') WHERE cid >= 6"),
            (std::vector<std::string>{"note", "quantity_delta", "mobile_change_id"}));
  EXPECT_EQ(db.rows("SELECT note, quantity_delta, mobile_change_id FROM inventory_history"),
            std::vector<std::string>{"|0|"});
  EXPECT_EQ(db.rows("SELECT COUNT(*) FROM sqlite_master WHERE name = "
                    "'idx_inventory_history_mobile_change_id'"),
            std::vector<std::string>{"1"});
  // And once more: nothing left to do.
  auto before = schema(db);
  ASSERT_TRUE(run_initialize(db).ok());
  EXPECT_EQ(schema(db), before);
}

TEST(Migrations, LegacyAssetCodesAreRewritten) {
  struct Case {
    const char* stored;
    const char* upgraded;
  };
  // Traced rules: a case-insensitive "kvlstone-" becomes "kvl-", "QR-" is kept, and leading digits
  // are zero-padded to six ("12abc" gives "000012", "1234567" stays seven). Codes whose number is
  // missing or zero, or that lack the prefix, stay unchanged.
  const Case cases[] = {
      {"kvlstone-QR-12", "kvl-QR-000012"},       {"kvlstone-QR-00000042", "kvl-QR-000042"},
      {"kvlstone-QR-1234567", "kvl-QR-1234567"}, {"kvlstone-7", "kvl-000007"},
      {"kvlstone-12abc", "kvl-000012"},          {"kvlstone-QR-abc", "kvlstone-QR-abc"},
      {"kvlstone-QR-0", "kvlstone-QR-0"},        {"kvlstone-", "kvlstone-"},
      {"KVLSTONE-QR-5", "kvl-QR-000005"},        {"QR-000003", "QR-000003"},
  };
  TestDb db(TestDb::Schema::None);
  db.exec(kOldLayout);
  // asset_code is added first so the legacy codes can be stored before the upgrade runs.
  db.exec("ALTER TABLE inventory_item ADD COLUMN asset_code TEXT DEFAULT ''");
  // n gives each row its own qr_token ("t0", "t1", ...), and the check below finds each case's row
  // by that token.
  int n = 0;
  for (const auto& c : cases) {
    db.exec(
        fmt::format("INSERT INTO inventory_item (item_name, item_type, department_name, "
                    "asset_code, qr_token, public_url, created_at, updated_at) VALUES "
                    "('n', 't', 'd', '{}', 't{}', '', 'c', 'u')",
                    c.stored, n++));
  }
  ASSERT_TRUE(run_initialize(db).ok());
  // Restarted so the tokens match the ones used at insertion.
  n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(
        db.rows(fmt::format("SELECT asset_code FROM inventory_item WHERE qr_token='t{}'", n++)),
        std::vector<std::string>{c.upgraded});
  }
}

TEST(Migrations, TwoItemsMayShareARewrittenCode) {
  TestDb db(TestDb::Schema::None);
  db.exec(kOldLayout);
  // Rewriting the first row's code yields exactly the code the second row already holds.
  db.exec(
      "ALTER TABLE inventory_item ADD COLUMN asset_code TEXT DEFAULT '';"
      "UPDATE inventory_item SET asset_code = 'kvlstone-QR-7';"
      "INSERT INTO inventory_item (item_name, item_type, department_name, asset_code, "
      "qr_token, public_url, created_at, updated_at) VALUES ('n', 't', 'd', "
      "'kvl-QR-000007', 'new', '', 'c', 'u')");
  ASSERT_TRUE(run_initialize(db).ok());
  // Both rows end with the same code and initialization still succeeds; ORDER BY id puts the old
  // row first.
  EXPECT_EQ(db.rows("SELECT asset_code FROM inventory_item ORDER BY id"),
            (std::vector<std::string>{"kvl-QR-000007", "kvl-QR-000007"}));
}

// Every layout that the upgrade starts from or ends in counts as ours (the refusals are tested
// through restore_database).
TEST(Migrations, LayoutCheckTakesTheLayoutsTheUpgradeKnows) {
  TestDb current;
  TestDb old(TestDb::Schema::None);
  old.exec(kOldLayout);
  // Each layout is checked before and after initialization, on the same connection.
  for (const TestDb* db : {&current, &old}) {
    auto conn = db::open_connection(db->path());
    ASSERT_TRUE(conn.ok());
    auto checked = db::check_inventory_layout(*conn);
    EXPECT_TRUE(checked.ok()) << checked.error().display();
    ASSERT_TRUE(db::initialize(*conn).ok());
    checked = db::check_inventory_layout(*conn);
    EXPECT_TRUE(checked.ok()) << checked.error().display();
  }
}

TEST(Migrations, ExistingColumnsAndColExists) {
  TestDb db;
  auto conn = db::open_connection(db.path());
  ASSERT_TRUE(conn.ok());
  auto cols = db::existing_columns(*conn, "app_settings");
  ASSERT_TRUE(cols.ok());
  EXPECT_EQ(*cols, (std::vector<std::string>{"key", "value"}));
  EXPECT_TRUE(db::col_exists(*cols, "key"));
  // Matching is exact: case differs in "Key", a trailing space in "key ", and neither counts.
  EXPECT_FALSE(db::col_exists(*cols, "Key"));
  EXPECT_FALSE(db::col_exists(*cols, "key "));
}

TEST(Migrations, FailingStepIsADatabaseError) {
  // An item table without department_name cannot take its department index.
  TestDb db(TestDb::Schema::None);
  // The table has updated_at but no department_name, so the step that builds the department index
  // fails.
  db.exec("CREATE TABLE inventory_item (id INTEGER PRIMARY KEY, updated_at TEXT)");
  auto status = run_initialize(db);
  ASSERT_FALSE(status.ok());
  // The text after the database-error prefix is SQLite's own message.
  EXPECT_EQ(status.error().display(), "데이터베이스 오류: no such column: department_name");
}

TEST(Migrations, StartUpUpgradesAnOldDatabase) {
  TestDb db(TestDb::Schema::None);
  db.exec(kOldLayout);
  // Runs the program as a child process on the test folder; start-up alone must carry out the
  // upgrade.
  auto r = testing::invoke(db.dir().path().string(), "get_platform_info");
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // disposed_at being the last column shows the whole chain of added columns ran.
  EXPECT_EQ(db.rows("SELECT name FROM pragma_table_info('inventory_item') ORDER BY cid DESC "
                    "LIMIT 1"),
            std::vector<std::string>{"disposed_at"});
  // The existing row survives, with inbound_quantity at its default of 1.
  EXPECT_EQ(db.rows("SELECT item_name, inbound_quantity FROM inventory_item"),
            std::vector<std::string>{"의자|1"});
}

TEST(Migrations, StartUpOnAFileThatIsNotADatabaseIsFatal) {
  testing::TempDir tmp;
  // 4096 bytes of 'x' do not form an SQLite header, so opening fails.
  std::ofstream(tmp / "inventory.db") << std::string(4096, 'x');
  auto r = testing::invoke(tmp.path().string(), "get_platform_info");
  // Start-up exits with status 101 and writes the error to stderr followed by a newline.
  EXPECT_EQ(r.exit_status, 101);
  EXPECT_EQ(r.err, "데이터베이스 오류: file is not a database\n");
}

}  // namespace
}  // namespace tolvo
