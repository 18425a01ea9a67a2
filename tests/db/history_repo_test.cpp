// The history store over a real database.
#include <gtest/gtest.h>

#include "db/repositories/history_repo.h"
#include "support/test_db.h"

namespace tolvo {

using db::HistoryRepo;
namespace {

using testing::TestDb;

// Each repo() call builds a fresh HistoryRepo over the same pool, so entries added through one are
// read back through another.
class HistoryRepoTest : public ::testing::Test {
 protected:
  HistoryRepo repo() { return HistoryRepo(db_.pool()); }
  // ASSERT inside this void helper only ends the helper; the calling test records the failure and
  // keeps running.
  void add(const InventoryHistoryEntry& entry) {
    auto status = repo().add(entry);
    ASSERT_TRUE(status.ok()) << status.error().display();
  }
  TestDb db_;
};

TEST_F(HistoryRepoTest, AddedEntryComesBackWithItsId) {
  auto entry = InventoryHistoryEntry::create("tok", EventType::Disposed, "disposed", "총무팀",
                                             "폐기", -3, "2026-01-01T00:00:00.000000Z");
  add(entry);
  auto listed = repo().list_by_token("tok");
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  ASSERT_TRUE((*listed)[0].id.has_value());
  // create leaves id empty, so the expected entry takes the stored id and every other field must
  // match exactly.
  auto expected = entry;
  expected.id = (*listed)[0].id;
  EXPECT_EQ((*listed)[0], expected);
}

TEST_F(HistoryRepoTest, NewestFirstThenHigherIdAndOnlyTheToken) {
  add(InventoryHistoryEntry::create("tok", EventType::Created, "stored", "", "first", 0, "t1"));
  add(InventoryHistoryEntry::create("tok", EventType::Updated, "stored", "", "second", 0, "t1"));
  add(InventoryHistoryEntry::create("tok", EventType::Updated, "stored", "", "older", 0, "t0"));
  add(InventoryHistoryEntry::create("other", EventType::Created, "stored", "", "x", 0, "t9"));
  auto listed = repo().list_by_token("tok").value();
  std::vector<std::string> notes;
  for (const auto& e : listed) notes.push_back(e.note);
  // second and first share time t1, so the later insert, with the higher id, comes first; older at
  // t0 follows, and the entry for other is left out.
  EXPECT_EQ(notes, (std::vector<std::string>{"second", "first", "older"}));
  EXPECT_TRUE(repo().list_by_token("nobody").value().empty());
}

TEST_F(HistoryRepoTest, ForeignEventTextsAndRowsAreReadAsStored) {
  db_.exec(
      "INSERT INTO inventory_history (qr_token, event_type, status_code, location_text, "
      "note, quantity_delta, mobile_change_id, created_at) VALUES "
      "('tok', 'quantity_counted', 'stored', NULL, X'35', 'x', 'm-1', 't2'),"
      "('tok', 'something_else', 'stored', '', '', 2.5, '', 't1')");
  auto listed = repo().list_by_token("tok").value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].event_type, "quantity_counted");
  EXPECT_EQ(listed[0].location_text, "");
  EXPECT_EQ(listed[0].note, "");  // a blob is not text
  // A text 'x' and a real 2.5 both read as a zero delta, and a NULL location reads as empty text.
  EXPECT_EQ(listed[0].quantity_delta, 0);
  EXPECT_EQ(listed[0].mobile_change_id, "m-1");
  EXPECT_EQ(listed[1].event_type, "something_else");
  EXPECT_EQ(listed[1].quantity_delta, 0);
}

// Twenty entries with an empty change id all land, so an empty id is not taken as a duplicate of
// another.
TEST_F(HistoryRepoTest, ManyEmptyChangeIdsNeverConflict) {
  for (int i = 0; i < 20; ++i) {
    add(InventoryHistoryEntry::create("tok", EventType::Snapshot, "stored", "", "", 0, "t"));
  }
  EXPECT_EQ(repo().list_by_token("tok").value().size(), 20u);
}

// The table has only five columns; note, location and quantity delta come back as their defaults
// instead of failing the read.
TEST(HistoryRepoRows, MissingColumnsReadAsDefaults) {
  TestDb db(TestDb::Schema::None);
  db.exec(
      "CREATE TABLE inventory_history (id INTEGER PRIMARY KEY, qr_token, event_type, "
      "status_code, created_at);"
      "INSERT INTO inventory_history VALUES (1, 'tok', 'created', 'stored', 't')");
  auto listed = HistoryRepo(db.pool()).list_by_token("tok").value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].note, "");
  EXPECT_EQ(listed[0].location_text, "");
  EXPECT_EQ(listed[0].quantity_delta, 0);
}

}  // namespace
}  // namespace tolvo
