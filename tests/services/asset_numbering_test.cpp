// Automatic asset numbers stay exactly what the next-number query reads from the table, while
// registrations remember the largest number between them: after every kind of write (own and
// automatic codes, changes, deletes, clearing, restore, writes of another connection or program),
// on a table of codes chosen to trip up anything but SQLite's own LIKE, LENGTH and CAST.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/backup.h"
#include "services/inventory_service.h"
#include "support/process.h"
#include "support/requests.h"
#include "support/test_db.h"

namespace tolvo {

using db::HistoryRepo;
using db::InventoryRepo;
using services::InventoryService;
namespace {

using testing::TestDb;

// Codes whose numbers only SQLite can tell: case-folded LIKE, a leading integer after blanks and
// a sign, none in exponents, hex or full-width digits, a BLOB, NULL, a bare prefix, a prefix
// inside a longer one.
constexpr const char* kTrickyCodes =
    "INSERT INTO inventory_item (item_name, item_type, department_name, asset_code, qr_token, "
    "public_url, created_at, updated_at) VALUES "
    "('a','t','d','QR-000007','t01','','c','u'), ('a','t','d','QR-12ab','t02','','c','u'),"
    "('a','t','d','qr-000020','t03','','c','u'), ('a','t','d','QR-','t04','','c','u'),"
    "('a','t','d','kvl-QR-000030','t05','','c','u'), ('a','t','d','QR-1e5','t06','','c','u'),"
    "('a','t','d','QR- 25','t07','','c','u'), ('a','t','d','QR-+9','t08','','c','u'),"
    "('a','t','d','QR--50','t09','','c','u'), ('a','t','d','QR-0x99','t10','','c','u'),"
    "('a','t','d','QR-19.9','t11','','c','u'), ('a','t','d','QR-'||char(9)||'21','t12','','c','u'),"
    "('a','t','d','QR-１２３','t13','','c','u'), ('a','t','d',NULL,'t14','','c','u'),"
    "('a','t','d',CAST('QR-000022' AS BLOB),'t15','','c','u'),"
    "('a','t','d','STK-000099','t16','','c','u'), ('a','t','d','stk-0000000120x','t17','','c','u'),"
    "('a','t','d','STK-','t18','','c','u')";

class AssetNumbering : public ::testing::Test {
 protected:
  AssetNumbering() : service_(InventoryRepo(db_.pool()), HistoryRepo(db_.pool())) {}

  // The next code as the store's query reads the table right now, on a connection of its own.
  std::string expected_next(const std::string& prefix) const {
    const auto n = prefix.size();
    auto largest = db_.rows(fmt::format(
        "SELECT MAX(CAST(SUBSTR(asset_code, {0}) AS INTEGER)) AS max_num FROM inventory_item "
        "WHERE asset_code LIKE '{1}%' AND LENGTH(asset_code) > {2} "
        "AND TYPEOF(CAST(SUBSTR(asset_code, {0}) AS INTEGER)) = 'integer'",
        n + 1, prefix, n));
    const std::int64_t max = largest.at(0) == "NULL" ? 0 : std::stoll(largest.at(0));
    if (max == std::numeric_limits<std::int64_t>::max()) return "(limit)";
    return fmt::format("{}{:06}", prefix, max + 1);
  }

  NewInventoryRequest request(bool qr, std::string own_code = "") const {
    NewInventoryRequest req;
    req.item_name = "노트북";
    req.item_type = "전산";
    req.department_name = "총무팀";
    req.inbound_quantity = 1;
    req.generate_qr = qr;
    req.asset_code = std::move(own_code);
    return req;
  }

  // Registers one automatic QR item and one automatic stock item, each checked against the
  // query as it reads the table just before.
  void expect_next_codes(const std::string& after) {
    SCOPED_TRACE(after);
    for (bool qr : {true, false}) {
      const std::string want = expected_next(qr ? "QR-" : "STK-");
      auto item = service_.create(request(qr));
      if (want == "(limit)") {
        ASSERT_FALSE(item.ok());
        EXPECT_EQ(item.error().kind(), AppError::Kind::Validation);
      } else {
        ASSERT_TRUE(item.ok()) << item.error().display();
        EXPECT_EQ(item->asset_code, want);
      }
    }
  }

  InventoryItem create_own(const std::string& code) {
    auto item = service_.create(request(true, code));
    EXPECT_TRUE(item.ok());
    return item.ok() ? item.value() : InventoryItem{};
  }

  TestDb db_;
  InventoryService service_;
};

TEST_F(AssetNumbering, EveryKindOfWriteKeepsTheQueryAnswer) {
  expect_next_codes("empty table");
  db_.exec(kTrickyCodes);
  expect_next_codes("tricky codes written by another connection");
  expect_next_codes("own registrations only");

  InventoryItem big = create_own("qr-4000 and text");
  expect_next_codes("an own code in lower case with text after its number");
  create_own("QR-999999");
  expect_next_codes("an own code of six nines: seven digits next");

  UpdateInventoryStateRequest change;
  change.qr_token = big.qr_token;
  change.department_name = "자재팀";
  change.outbound_to = "영업팀";
  ASSERT_TRUE(service_.update_state(change).ok());
  ASSERT_TRUE(service_.attach_photo(big.qr_token, "uploads/x.jpg").ok());
  ASSERT_TRUE(service_.dispose_item(big.qr_token, "").ok());
  expect_next_codes("changes, a photo and a disposal");

  // The items holding the largest numbers go away: the next number falls back.
  for (const auto& token : db_.rows("SELECT qr_token FROM inventory_item WHERE asset_code LIKE "
                                    "'QR-1000%' OR asset_code = 'QR-999999'")) {
    ASSERT_TRUE(service_.inventory_repo.remove(token).value());
  }
  expect_next_codes("this program deleted the items with the largest numbers");
  db_.exec("DELETE FROM inventory_item WHERE asset_code LIKE 'QR-004%' OR asset_code LIKE 'qr-4%'");
  expect_next_codes("another connection deleted the items with the largest numbers");

  db_.exec(
      "INSERT INTO inventory_item (item_name, item_type, department_name, asset_code, "
      "qr_token, public_url, created_at, updated_at) "
      "VALUES ('a','t','d','QR-0777777','x1','','c','u')");
  expect_next_codes("another program registered a larger code");
  db_.exec("UPDATE inventory_item SET asset_code = 'STK-5555555' WHERE qr_token = 't16'");
  expect_next_codes("another tool rewrote a code");

  const auto backup = db_.dir() / "backup.db";
  ASSERT_TRUE(db::backup_database(db_.path(), backup.string()).ok());
  create_own("QR-8888888");
  expect_next_codes("an own code after the backup");
  ASSERT_TRUE(db::restore_database(db_.path(), backup.string()).ok());
  expect_next_codes("restored to before it");

  ASSERT_TRUE(service_.inventory_repo.clear_all().ok());
  expect_next_codes("cleared");

  // With only a negative number stored, the query's own arithmetic counts up from it.
  db_.exec(
      "INSERT INTO inventory_item (item_name, item_type, department_name, asset_code, "
      "qr_token, public_url, created_at, updated_at) "
      "VALUES ('a','t','d','QR--5','n1','','c','u'), ('a','t','d','STK--2','n2','','c','u')");
  expect_next_codes("negative numbers only");
  expect_next_codes("counting up from them");

  // The query clamps numbers beyond 64 bits; the next one does not exist.
  create_own("QR-99999999999999999999");
  expect_next_codes("a number past the 64-bit limit");
}

// What a workbook import does: registrations with own codes between automatic ones, each of
// them one after another on the same connection, with photo paths written in between.
TEST_F(AssetNumbering, MixedOwnAndAutomaticCodesAsAnImportWritesThem) {
  db_.exec(kTrickyCodes);
  const char* own[] = {"QR-000300", "", "qr-301", "", "", "STK-000500x", "", "QR-1000000", ""};
  for (const char* code : own) {
    SCOPED_TRACE(code);
    if (*code != '\0') {
      InventoryItem item = create_own(code);
      ASSERT_TRUE(service_.attach_photo(item.qr_token, "uploads/p.jpg").ok());
      continue;
    }
    for (bool qr : {true, false}) {
      const std::string want = expected_next(qr ? "QR-" : "STK-");
      auto item = service_.create(request(qr));
      ASSERT_TRUE(item.ok());
      EXPECT_EQ(item->asset_code, want);
      ASSERT_TRUE(service_.attach_photo(item->qr_token, "uploads/p.jpg").ok());
    }
  }
}

// Two programs on one data folder: tolvo-invoke registers a batch while this one registers
// items of its own; every automatic code is given once, and they run on without a gap.
TEST_F(AssetNumbering, TwoProgramsOnOneDatabaseNeverShareACode) {
  constexpr int kEach = 60;
  std::thread other([&] {
    auto r = testing::invoke(
        db_.dir().path().string(), "create_inventory_batch",
        nlohmann::json{{"req", testing::new_request("의자", true)}, {"quantity", kEach}}.dump());
    EXPECT_EQ(r.exit_status, 0) << r.err;
  });
  for (int i = 0; i < kEach; ++i) ASSERT_TRUE(service_.create(request(true)).ok());
  other.join();
  std::vector<std::string> want;
  for (int i = 1; i <= 2 * kEach; ++i) want.push_back(fmt::format("QR-{:06}", i));
  EXPECT_EQ(db_.rows("SELECT asset_code FROM inventory_item ORDER BY asset_code"), want);
}

}  // namespace
}  // namespace tolvo
