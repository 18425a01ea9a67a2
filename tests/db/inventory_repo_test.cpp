// The item store over a real database: statements, ordering, forgiving reads, transactions.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/repositories/history_repo.h"
#include "db/repositories/inventory_repo.h"
#include "dispatch/reply.h"
#include "support/test_db.h"

namespace tolvo {

using db::HistoryRepo;
using db::InventoryRepo;
using dispatch::json_reply;
namespace {

using testing::TestDb;

InventoryItem make_item(std::string token, std::string updated_at = "2026-01-01T00:00:00.000000Z") {
  InventoryItem item;
  item.item_name = "의자";
  item.item_type = "가구";
  item.department_name = "총무팀";
  item.is_new = true;
  item.asset_code = "STK-000001";
  item.inbound_quantity = 5;
  item.outbound_quantity = 2;
  item.qr_token = std::move(token);
  item.created_at = updated_at;
  item.updated_at = std::move(updated_at);
  return item;
}

class InventoryRepoTest : public ::testing::Test {
 protected:
  InventoryItem store(const InventoryItem& item) {
    auto stored = repo().create(item);
    EXPECT_TRUE(stored.ok()) << stored.error().display();
    return stored.value();
  }
  std::vector<std::string> tokens(const InventoryFilter& filter) {
    auto items = repo().list(filter);
    EXPECT_TRUE(items.ok());
    std::vector<std::string> out;
    for (const auto& item : *items) out.push_back(item.qr_token);
    return out;
  }
  InventoryRepo repo() { return InventoryRepo(db_.pool()); }
  HistoryRepo history() { return HistoryRepo(db_.pool()); }

  TestDb db_;
};

TEST_F(InventoryRepoTest, CreateReadsTheStoredRowBack) {
  InventoryItem item = make_item("tok1");
  item.id = 999;                 // not written: SQLite chooses
  item.disposed_at = "ignored";  // not written: stays NULL
  InventoryItem stored = store(item);
  ASSERT_TRUE(stored.id.has_value());
  EXPECT_NE(*stored.id, 999);
  InventoryItem expected = make_item("tok1");
  expected.id = stored.id;
  EXPECT_EQ(stored, expected);
  auto by_id = repo().get_by_id(*stored.id);
  ASSERT_TRUE(by_id.ok());
  EXPECT_EQ(*by_id, stored);
}

// The item's JSON keys are its fields in column order: a column added to the table but not to
// the item (or the other way round) is never read or written.
TEST_F(InventoryRepoTest, TheItemHasEveryColumnOfTheTableInOrder) {
  const auto item = nlohmann::ordered_json::parse(json_reply(InventoryItem{}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : item.items()) keys.push_back(key);
  EXPECT_EQ(keys, db_.rows("SELECT name FROM pragma_table_info('inventory_item') ORDER BY cid"));
}

TEST_F(InventoryRepoTest, CreateOfAStoredTokenFailsAndStoresNothing) {
  store(make_item("tok1"));
  auto again = repo().create(make_item("tok1"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(),
            "데이터베이스 오류: UNIQUE constraint failed: inventory_item.qr_token");
  EXPECT_EQ(db_.rows("SELECT COUNT(*) FROM inventory_item"), std::vector<std::string>{"1"});
}

TEST_F(InventoryRepoTest, LookupsOfMissingItemsGiveNone) {
  auto by_token = repo().get_by_token("nope");
  ASSERT_TRUE(by_token.ok());
  EXPECT_FALSE(by_token->has_value());
  auto by_code = repo().get_by_asset_code("nope");
  ASSERT_TRUE(by_code.ok());
  EXPECT_FALSE(by_code->has_value());
  auto by_id = repo().get_by_id(42);
  ASSERT_TRUE(by_id.ok());
  EXPECT_FALSE(by_id->has_value());
}

TEST_F(InventoryRepoTest, ListOrdersByUpdateThenIdAndFilters) {
  auto a = make_item("a", "2026-01-02T00:00:00.000000Z");
  a.item_name = "노트북";
  a.item_type = "전자기기";
  a.department_name = "IT팀";
  auto b = make_item("b", "2026-01-01T00:00:00.000000Z");
  b.item_name = "Desk lamp";
  auto c = make_item("c", "2026-01-02T00:00:00.000000Z");
  c.item_name = "Monitor";
  c.item_type = "전자기기";
  auto d = make_item("d", "2026-01-03T00:00:00.000000Z");
  d.item_name = "";
  d.item_type = "";
  d.asset_code = "";
  d.department_name = "";
  for (const auto& item : {a, b, c, d}) store(item);

  struct Case {
    const char* name;
    InventoryFilter filter;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"no filter", {}, {"d", "c", "a", "b"}},
      {"empty fields", {"", "", "", "x", "x"}, {"d", "c", "a", "b"}},
      {"percent matches all", {"%", {}, {}, {}, {}}, {"d", "c", "a", "b"}},
      {"underscore needs a character", {"_", {}, {}, {}, {}}, {"c", "a", "b"}},
      {"blank", {" ", {}, {}, {}, {}}, {"b"}},
      {"ascii case ignored", {"DESK", {}, {}, {}, {}}, {"b"}},
      {"department and type", {{}, "총무팀", "전자기기", {}, {}}, {"c"}},
      {"department exact", {{}, "총무", {}, {}, {}}, {}},
      {"search and department", {"전자", "IT팀", {}, {}, {}}, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.filter), c.tokens);
  }
}

TEST_F(InventoryRepoTest, UpdatesResetSyncedAtAndIgnoreUnknownTokens) {
  InventoryItem stored = store(make_item("tok"));
  db_.exec("UPDATE inventory_item SET synced_at = 'then'");

  ASSERT_TRUE(
      repo().update_state("tok", "자재팀", "영업팀", 3, "2026-02-01T00:00:00.000000Z").ok());
  auto item = repo().get_by_token("tok").value().value();
  EXPECT_EQ(item.department_name, "자재팀");
  EXPECT_EQ(item.outbound_to, "영업팀");
  EXPECT_EQ(item.outbound_quantity, 3);
  EXPECT_EQ(item.updated_at, "2026-02-01T00:00:00.000000Z");
  EXPECT_EQ(item.synced_at, std::nullopt);

  db_.exec("UPDATE inventory_item SET synced_at = 'then'");
  ASSERT_TRUE(repo().update_photo_path("tok", "uploads/x.png", "2026-02-02T00:00:00.000000Z").ok());
  item = repo().get_by_token("tok").value().value();
  EXPECT_EQ(item.photo_path, "uploads/x.png");
  EXPECT_EQ(item.synced_at, std::nullopt);

  auto before = db_.rows("SELECT * FROM inventory_item");
  EXPECT_TRUE(repo().update_state("other", "a", "b", 1, "t").ok());
  EXPECT_TRUE(repo().dispose_item("other", "t").ok());
  EXPECT_TRUE(repo().update_photo_path("other", "p", "t").ok());
  EXPECT_EQ(db_.rows("SELECT * FROM inventory_item"), before);
}

TEST_F(InventoryRepoTest, DisposeSetsOutboundToInboundAndBothTimes) {
  store(make_item("tok"));  // inbound 5, outbound 2
  ASSERT_TRUE(repo().dispose_item("tok", "2026-03-01T00:00:00.000000Z").ok());
  auto item = repo().get_by_token("tok").value().value();
  EXPECT_EQ(item.outbound_quantity, 5);
  EXPECT_EQ(item.disposed_at, std::optional<std::string>("2026-03-01T00:00:00.000000Z"));
  EXPECT_EQ(item.updated_at, "2026-03-01T00:00:00.000000Z");
}

TEST_F(InventoryRepoTest, MaxAssetNumberWithPrefix) {
  EXPECT_EQ(repo().max_asset_number_with_prefix("QR-").value(), 0);
  int n = 0;
  for (const char* code :
       {"QR-000007", "QR-12ab", "qr-000020", "QR-", "kvl-QR-000030", "STK-000099"}) {
    auto item = make_item(fmt::format("t{}", n++));
    item.asset_code = code;
    store(item);
  }
  EXPECT_EQ(repo().max_asset_number_with_prefix("QR-").value(), 20);
  EXPECT_EQ(repo().max_asset_number_with_prefix("STK-").value(), 99);
  EXPECT_EQ(repo().max_asset_number_with_prefix("NONE-").value(), 0);
}

TEST_F(InventoryRepoTest, RemoveDeletesHistoryEvenWithoutTheItem) {
  ASSERT_TRUE(
      history()
          .add(InventoryHistoryEntry::create("ghost", EventType::Created, "stored", "", "", 0, "t"))
          .ok());
  store(make_item("kept"));
  ASSERT_TRUE(
      history()
          .add(InventoryHistoryEntry::create("kept", EventType::Created, "stored", "", "", 0, "t"))
          .ok());
  EXPECT_EQ(repo().remove("ghost").value(), false);
  EXPECT_EQ(db_.rows("SELECT qr_token FROM inventory_history"), std::vector<std::string>{"kept"});
  EXPECT_EQ(repo().remove("kept").value(), true);
  EXPECT_EQ(db_.rows("SELECT COUNT(*) FROM inventory_history"), std::vector<std::string>{"0"});
  EXPECT_EQ(db_.rows("SELECT COUNT(*) FROM inventory_item"), std::vector<std::string>{"0"});
}

TEST_F(InventoryRepoTest, ClearAllCountsItems) {
  EXPECT_EQ(repo().clear_all().value(), 0u);
  store(make_item("a"));
  store(make_item("b"));
  ASSERT_TRUE(
      history()
          .add(InventoryHistoryEntry::create("a", EventType::Created, "stored", "", "", 0, "t"))
          .ok());
  EXPECT_EQ(repo().clear_all().value(), 2u);
  EXPECT_EQ(db_.rows("SELECT COUNT(*) FROM inventory_history"), std::vector<std::string>{"0"});
}

// A failing item delete must not leave the item without its history.
TEST_F(InventoryRepoTest, FailedDeletesKeepTheHistory) {
  store(make_item("tok"));
  ASSERT_TRUE(
      history()
          .add(InventoryHistoryEntry::create("tok", EventType::Created, "stored", "", "", 0, "t"))
          .ok());
  db_.exec(
      "CREATE TRIGGER no_delete BEFORE DELETE ON inventory_item "
      "BEGIN SELECT RAISE(ABORT, 'item delete refused'); END");
  auto removed = repo().remove("tok");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().display(), "데이터베이스 오류: item delete refused");
  auto cleared = repo().clear_all();
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(db_.rows("SELECT COUNT(*) FROM inventory_history"), std::vector<std::string>{"1"});
  EXPECT_EQ(db_.rows("SELECT COUNT(*) FROM inventory_item"), std::vector<std::string>{"1"});
  // The connection went back to the pool outside any transaction.
  db_.exec("DROP TRIGGER no_delete");
  EXPECT_EQ(repo().remove("tok").value(), true);
}

// Stores made one by one over the same pool still share what their registrations remember:
// a delete or a registration through one of them, on the very connection the other's numbers
// were read on, is seen by the other's next registration.
TEST_F(InventoryRepoTest, RegistrationsSeeTheWritesOfEveryStoreOverThePool) {
  InventoryRepo numbering = repo();
  InventoryRepo other = repo();
  const auto next_largest = [&] {
    auto registration = numbering.begin_registration();
    EXPECT_TRUE(registration.ok());
    if (!registration.ok()) return std::int64_t{-1};
    const std::int64_t largest = registration->max_asset_number_with_prefix("QR-");
    EXPECT_TRUE(registration->commit().ok());
    return largest;
  };
  for (const char* code : {"QR-000004", "QR-000005"}) {
    auto item = make_item(code);
    item.asset_code = code;
    store(item);
  }
  EXPECT_EQ(next_largest(), 5);
  ASSERT_TRUE(other.remove("QR-000005").value());
  EXPECT_EQ(next_largest(), 4);
  auto larger = make_item("QR-000009");
  larger.asset_code = "QR-000009";
  ASSERT_TRUE(other.create(larger).ok());
  EXPECT_EQ(next_largest(), 9);
}

// Each database has its registration lock: a registration held open on one does not hold up
// one on another database of the same process.
TEST(InventoryRepoRegistrations, OneDatabaseDoesNotWaitForAnother) {
  TestDb first;
  TestDb second;
  std::future<bool> elsewhere;
  {
    auto held = InventoryRepo(first.pool()).begin_registration();
    ASSERT_TRUE(held.ok());
    elsewhere = std::async(std::launch::async, [&] {
      auto registration = InventoryRepo(second.pool()).begin_registration();
      return registration.ok() && registration->commit().ok();
    });
    // Far longer than the registration takes; it only waits in vain when the lock is shared.
    EXPECT_EQ(elsewhere.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(held->commit().ok());
  }  // the held registration lets go of its lock here, so a shared one cannot hang the test
  EXPECT_TRUE(elsewhere.get());
}

// Rows written by other tools, or an older program, read with the forgiving rules.
TEST_F(InventoryRepoTest, UnusualStoredValuesReadAsDefaults) {
  db_.exec(
      "INSERT INTO inventory_item (item_name, item_type, department_name, is_new, "
      "inbound_quantity, qr_token, public_url, created_at, updated_at, synced_at, disposed_at) "
      "VALUES (CAST(X'FF' AS TEXT), 't', 'd', 2, 1.5, 'a', '', 'c', 'u', '', ''),"
      "       ('n', X'34', 'd', 'Y', '7', 'b', '', 'c', 'u', NULL, NULL)");
  auto a = repo().get_by_token("a").value().value();
  EXPECT_EQ(a.item_name, "");
  EXPECT_TRUE(a.is_new);
  EXPECT_EQ(a.inbound_quantity, 0);
  EXPECT_EQ(a.synced_at, std::nullopt);
  EXPECT_EQ(a.disposed_at, std::nullopt);
  auto b = repo().get_by_token("b").value().value();
  EXPECT_EQ(b.item_type, "");  // a blob is not text
  EXPECT_FALSE(b.is_new);
  EXPECT_EQ(b.inbound_quantity, 7);  // the column's INTEGER affinity stored '7' as 7
}

// A hand-made table: missing columns read as defaults, a row whose id is not an integer is
// unreadable (skipped by lists, none for lookups).
TEST(InventoryRepoRows, MissingColumnsAndUnreadableIds) {
  TestDb db(TestDb::Schema::None);
  db.exec(
      "CREATE TABLE inventory_item (id, item_name, qr_token, updated_at, public_url);"
      "INSERT INTO inventory_item VALUES (1, 'ok', 'good', 'u1', ''),"
      "  ('x', 'bad', 'bad', 'u2', ''), (1.5, 'bad', 'real', 'u3', ''),"
      "  (NULL, 'no id', 'null', 'u0', '')");
  InventoryRepo repo(db.pool());
  auto items = repo.list({});
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].qr_token, "good");
  EXPECT_EQ((*items)[0].item_size, "");
  EXPECT_EQ((*items)[0].department_name, "");
  EXPECT_EQ((*items)[1].qr_token, "null");
  EXPECT_EQ((*items)[1].id, std::nullopt);
  EXPECT_FALSE(repo.get_by_token("bad").value().has_value());
  EXPECT_TRUE(repo.get_by_token("good").value().has_value());
}

TEST(InventoryRepoRows, StatementThatCannotBePreparedIsADatabaseError) {
  TestDb db(TestDb::Schema::None);
  InventoryRepo repo(db.pool());
  auto item = repo.get_by_token("x");
  ASSERT_FALSE(item.ok());
  EXPECT_EQ(item.error().display(), "데이터베이스 오류: no such table: inventory_item");
  EXPECT_EQ(repo.max_asset_number_with_prefix("QR-").value(), 0);
}

// The list reply is written straight from the rows; its bytes are those of the records' own
// writer, whatever the rows hold.
TEST(InventoryRepoRows, ListJsonIsTheRecordsWriterByteForByte) {
  TestDb db;
  db.exec(
      "INSERT INTO inventory_item (item_name, item_type, item_size, department_name, is_new, "
      "asset_code, inbound_quantity, outbound_quantity, outbound_to, photo_path, qr_token, "
      "public_url, created_at, updated_at, synced_at, disposed_at) VALUES "
      "('노트북 \"15\"', 'a\\b', '', '총무팀', 1, 'QR-000001', 5, 2, '창고'||char(10)||'2층', "
      "'uploads/x.jpg', 'tok1', 'corvatile://inventory/tok1', 'c1', 'u3', 'then', NULL),"
      "(CAST(X'FF' AS TEXT), X'34', 1.5, 4.5, 2, 12, '7', -9223372036854775808, "
      "char(1)||char(31)||char(127), '', 'tok2', '', 'c2', 'u2', '', ''),"
      "('', '', '', '', 'Y', '', 0, 0, '', '', 'tok3', '', '', 'u1', NULL, 'gone')");
  // Enough rows that the reply takes its room from the first ones.
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
      "INSERT INTO inventory_item (item_name, item_type, department_name, qr_token, public_url, "
      "created_at, updated_at) SELECT printf('품목 %d', i), 't', 'd', printf('n%d', i), '', 'c', "
      "printf('u0%04d', i) FROM n");
  // An unreadable row (its id not an integer) and a row with a NULL id, as another tool might
  // leave them in a table without the primary key.
  TestDb bare(TestDb::Schema::None);
  bare.exec(
      "CREATE TABLE inventory_item (id, item_name, qr_token, updated_at, public_url, is_new);"
      "INSERT INTO inventory_item VALUES (1, 'ok', 'good', 'u1', '', 1),"
      "  ('x', 'bad', 'bad', 'u2', '', 0), (NULL, 'no id', 'null', 'u0', '', 0)");
  // The bare table has no columns to search in: only the whole list there.
  const std::pair<TestDb*, InventoryFilter> cases[] = {
      {&db, {}}, {&db, {"o", {}, {}, {}, {}}}, {&db, {"zz", {}, {}, {}, {}}}, {&bare, {}}};
  for (const auto& [each, filter] : cases) {
    InventoryRepo repo(each->pool());
    auto items = repo.list(filter);
    auto json = repo.list_json(filter);
    ASSERT_TRUE(items.ok()) << items.error().display();
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(*json, json_reply(*items));
  }
  auto some = InventoryRepo(db.pool()).list_json({});
  ASSERT_TRUE(some.ok());
  EXPECT_NE(some->find(R"("item_name":"노트북 \"15\"","item_type":"a\\b")"), std::string::npos);
  EXPECT_NE(some->find(R"("outbound_to":"\u0001\u001f)"), std::string::npos);
  EXPECT_EQ(InventoryRepo(bare.pool()).list_json({}).value().substr(0, 10), R"([{"id":1,")");
}

// A list read whose step fails is a Database error, not the rows read so far (nor "[]"): here a
// view whose rows cannot be computed stands where the tables are.
TEST(InventoryRepoRows, ListsWhoseStepFailsAreDatabaseErrors) {
  TestDb db(TestDb::Schema::None);
  db.exec(
      "CREATE VIEW inventory_item AS SELECT 1 AS id, 'tok' AS qr_token, 'u' AS updated_at "
      "UNION ALL SELECT 2, 'bad', json('not json');"
      "CREATE VIEW inventory_history AS SELECT 1 AS id, 'tok' AS qr_token, 'c' AS created_at "
      "UNION ALL SELECT 2, 'tok', json('not json')");
  InventoryRepo items(db.pool());
  auto list = items.list({});
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().display(), "데이터베이스 오류: malformed JSON");
  auto json = items.list_json({});
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().kind(), AppError::Kind::Database);
  auto history = HistoryRepo(db.pool()).list_by_token("tok");
  ASSERT_FALSE(history.ok());
  EXPECT_EQ(history.error().display(), "데이터베이스 오류: malformed JSON");
}

// The table changed under a running program: its connections still hold the old layout, and
// the next list must say that it could not be read.
TEST_F(InventoryRepoTest, ListAfterTheTableChangedUnderThePoolIsAnError) {
  store(make_item("tok"));
  ASSERT_EQ(tokens({}), std::vector<std::string>{"tok"});
  db_.exec(
      "ALTER TABLE inventory_item RENAME TO inventory_item_old;"
      "CREATE TABLE inventory_item (id INTEGER PRIMARY KEY, qr_token TEXT);"
      "ALTER TABLE inventory_history RENAME TO inventory_history_old;"
      "CREATE TABLE inventory_history (id INTEGER PRIMARY KEY, qr_token TEXT)");
  auto list = repo().list({});
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().display(), "데이터베이스 오류: no such column: updated_at");
  auto json = repo().list_json({});
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().display(), "데이터베이스 오류: no such column: updated_at");
  auto entries = history().list_by_token("tok");
  ASSERT_FALSE(entries.ok());
  EXPECT_EQ(entries.error().display(), "데이터베이스 오류: no such column: created_at");
}

}  // namespace
}  // namespace tolvo
