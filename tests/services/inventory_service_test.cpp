// InventoryService over a real database: registration rules, codes and the fields it copies,
// batches, state changes, disposal and history, including overlapping registrations.
#include "services/inventory_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <span>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "support/requests.h"
#include "support/test_db.h"

namespace tolvo {

using db::HistoryRepo;
using db::InventoryRepo;
using services::InventoryService;
namespace {

using testing::fields_of;
using testing::FieldValues;
using testing::shown;
using testing::TestDb;

// A stock registration with fixed type and department and no QR code, so the service gives it an
// automatic code with the STK prefix. Its outbound quantity stays 0 and its destination empty,
// which passes the destination rule.
NewInventoryRequest stock(std::string name = "의자", std::int64_t inbound = 5) {
  NewInventoryRequest req;
  req.item_name = std::move(name);
  req.item_type = "가구";
  req.department_name = "생산부";
  req.inbound_quantity = inbound;
  return req;
}

// A one-unit item with generate_qr set. Such items get QR-prefixed codes and a public_url. In
// update_state their outbound quantity follows the destination (1 or 0), not the requested number.
NewInventoryRequest qr_item() {
  NewInventoryRequest req = stock("노트북", 1);
  req.generate_qr = true;
  return req;
}

// The item fields a registration makes itself instead of taking them from the request: the id
// (kept apart from the field list), the token and its link, the photo path (pointed at the photo
// once it is stored), the times, and the stamps of later syncs and disposals. Every other item
// field is a request field of its name, which InventoryService::create copies.
constexpr std::string_view kMadeByRegistration[] = {
    "qr_token", "public_url", "photo_path", "created_at", "updated_at", "synced_at", "disposed_at"};
// The request fields that steer a registration and that no item field of their name holds.
constexpr std::string_view kSteeringOnly[] = {"photo_source_path", "public_base_url",
                                              "generate_qr"};

// A linear search, which is enough for the two short name lists above.
bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Builds a name-to-shown-text map of every item field by expanding the TOLVO_INVENTORY_ITEM_FIELDS
// list. A field added to that list is therefore checked by the completeness test with no edit
// here. It overloads the imported request version by parameter type.
FieldValues fields_of(const InventoryItem& item) {
  FieldValues out;
// Only the member is used; the stringised member name becomes the map key, matching the keys the
// request version produces.
#define TOLVO_SHOW_FIELD(kind, member, on_insert) out.emplace(#member, shown(item.member));
  TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_SHOW_FIELD)
#undef TOLVO_SHOW_FIELD
  return out;
}

// Each field away from its default and from the others: a text is its field's name, a count a
// number of its own, a flag set. The counts fall in field order, so the outbound quantity stays
// below the inbound one.
void set_distinct(std::string& text, std::string_view name, std::int64_t&) {
  // Gives "<field name>-값", a text that is non-blank and unchanged by trimming, so it passes the
  // create checks and can be matched to its field after the copy.
  text = fmt::format("{}-값", name);
}
void set_distinct(bool& flag, std::string_view, std::int64_t&) { flag = true; }
// Post-decrement hands out 900, 899, 898, ... in list order. If inbound comes first and outbound
// next, they get 900 and 899: outbound stays within inbound and is positive, and the non-blank
// outbound_to text meets the destination rule.
void set_distinct(std::int64_t& count, std::string_view, std::int64_t& next) { count = next--; }

// Overload resolution picks a set_distinct for each member's type, so a request field of any other
// type needs its own overload before this compiles.
NewInventoryRequest distinct_request() {
  NewInventoryRequest req;
  std::int64_t next_count = 900;
#define TOLVO_SET_FIELD(kind, member) set_distinct(req.member, #member, next_count);
  TOLVO_NEW_INVENTORY_REQUEST_FIELDS(TOLVO_SET_FIELD)
#undef TOLVO_SET_FIELD
  return req;
}

// gtest builds a new fixture, and so a new TestDb, for each test. service() makes a fresh
// InventoryService over the same pool on every call, so all state the tests check lives in the
// database.
class InventoryServiceTest : public ::testing::Test {
 protected:
  InventoryService service() {
    return InventoryService(InventoryRepo(db_.pool()), HistoryRepo(db_.pool()));
  }

  // On failure this records a non-fatal error with the service's message and returns a default
  // item, so the test goes on and later checks on that empty item fail as well.
  InventoryItem create(const NewInventoryRequest& req) {
    auto item = service().create(req);
    EXPECT_TRUE(item.ok()) << item.error().display();
    return item.ok() ? item.value() : InventoryItem{};
  }
  std::string error_of_create(const NewInventoryRequest& req) {
    auto item = service().create(req);
    return item.ok() ? "(ok)" : item.error().display();
  }
  // Returns the count as text, so tests compare it with strings such as "0".
  std::string count(const char* table) {
    return db_.rows(fmt::format("SELECT COUNT(*) FROM {}", table)).at(0);
  }
  // The one history row of a token, as "event|status|location|note|delta".
  std::vector<std::string> history_rows(const std::string& token) {
    // Ordered by id, so the oldest entry comes first, the reverse of get_history. The token is put
    // straight into the SQL text; the tests pass only generated hex tokens or fixed words here.
    return db_.rows(
        fmt::format("SELECT event_type, status_code, location_text, note, quantity_delta FROM "
                    "inventory_history WHERE qr_token = '{}' ORDER BY id",
                    token));
  }

  TestDb db_;
};

// The first case is blank in both name and type yet gets the name message, which shows the name is
// checked first. Each later case breaks only its own rule. The second case shows that U+3000
// counts as blank when trimming.
TEST_F(InventoryServiceTest, CreateChecksInOrderAndRefusalsStoreNothing) {
  struct Case {
    const char* name;
    const char* type;
    std::int64_t inbound, outbound;
    const char* to;
    const char* want;
  };
  // The fourth case has a destination, so only the quantity comparison can refuse it (6 > 5). The
  // fifth passes that comparison (2 ≤ 5) and fails only on its blank destination.
  const Case cases[] = {
      {"  ", " ", 1, 0, "", "품목명을 입력해야 합니다."},
      {"의자", "\u3000", 1, 0, "", "종류를 입력해야 합니다."},
      {"의자", "가구", 0, 0, "", "입고 수량은 1 이상이어야 합니다."},
      {"의자", "가구", 5, 6, "창고", "출고 수량(6)이 입고 수량(5)보다 클 수 없습니다."},
      {"의자", "가구", 5, 2, "  ", "출고 수량이 있으면 출고처를 입력해야 합니다."},
  };
  for (const auto& c : cases) {
    NewInventoryRequest req = stock(c.name, c.inbound);
    req.item_type = c.type;
    req.outbound_quantity = c.outbound;
    req.outbound_to = c.to;
    auto item = service().create(req);
    ASSERT_FALSE(item.ok()) << c.want;
    EXPECT_EQ(item.error().kind(), AppError::Kind::Validation);
    EXPECT_EQ(item.error().display(), c.want);
  }
  EXPECT_EQ(count("inventory_item"), "0");
  EXPECT_EQ(count("inventory_history"), "0");
}

// The destination is required only when outbound is at least 1. A zero or negative outbound
// quantity (-3 here) is stored as given, with a blank destination.
TEST_F(InventoryServiceTest, OutboundWithoutDestinationOnlyWhenZeroOrNegative) {
  NewInventoryRequest zero = stock();
  zero.outbound_to = "  ";
  EXPECT_EQ(create(zero).outbound_quantity, 0);
  NewInventoryRequest negative = stock();
  negative.outbound_quantity = -3;
  EXPECT_EQ(create(negative).outbound_quantity, -3);
}

// create trims name, type, size and department, including tabs and newlines. With this request the
// photo source and base URL reach no item field: photo_path stays empty, and public_url is the
// fixed scheme joined to the token.
TEST_F(InventoryServiceTest, CreateTrimsTextsAndFillsTheNewItem) {
  NewInventoryRequest req = qr_item();
  req.item_name = "  Desk lamp ";
  req.item_type = "\t조명\n";
  req.item_size = " 30cm ";
  req.department_name = " 총무팀 ";
  req.is_new = true;
  req.photo_source_path = "/ignored.jpg";
  req.public_base_url = "https://ignored";
  InventoryItem item = create(req);
  ASSERT_TRUE(item.id.has_value());
  EXPECT_EQ(item.item_name, "Desk lamp");
  EXPECT_EQ(item.item_type, "조명");
  EXPECT_EQ(item.item_size, "30cm");
  EXPECT_EQ(item.department_name, "총무팀");
  EXPECT_TRUE(item.is_new);
  // The token is 16 lowercase hex digits; the last line checks that two QR registrations get
  // different tokens.
  EXPECT_TRUE(std::regex_match(item.qr_token, std::regex("[0-9a-f]{16}"))) << item.qr_token;
  EXPECT_EQ(item.public_url, "corvatile://inventory/" + item.qr_token);
  EXPECT_EQ(item.photo_path, "");
  EXPECT_EQ(item.created_at, item.updated_at);
  EXPECT_FALSE(item.synced_at.has_value());
  EXPECT_FALSE(item.disposed_at.has_value());
  // Without generate_qr the item gets no link.
  EXPECT_EQ(create(stock()).public_url, "");
  EXPECT_NE(create(qr_item()).qr_token, item.qr_token);
}

// Re-reading the item by token and comparing it with what create returned shows that the returned
// item matches the stored row, so the field checks below also hold for the database.
TEST_F(InventoryServiceTest, EveryItemFieldIsMadeByTheRegistrationOrCopiedFromTheRequest) {
  const NewInventoryRequest req = distinct_request();
  const FieldValues sent = fields_of(req);
  const InventoryItem item = create(req);
  // inventory_repo is a public member of the service, so the test reads through the same
  // repository the service writes with.
  auto reread = service().inventory_repo.get_by_token(item.qr_token);
  ASSERT_TRUE(reread.ok() && reread.value()) << item.qr_token;
  EXPECT_EQ(*reread.value(), item);

  const FieldValues kept = fields_of(item);
  // Every item field must be either made by the registration, and then absent from the request, or
  // copied from the request field of its name. Because distinct_request gives each field a
  // distinct value, a copy from the wrong field would show up here.
  for (const auto& [name, value] : kept) {
    const auto request_field = sent.find(name);
    if (listed(kMadeByRegistration, name)) {
      EXPECT_EQ(request_field, sent.end()) << name << ": made by the registration, yet requested";
    } else if (request_field == sent.end()) {
      ADD_FAILURE() << "item field " << name
                    << " is neither made by the registration nor a field of the request";
    } else {
      EXPECT_EQ(value, request_field->second) << "request field " << name << " is not copied";
    }
  }
  // The other direction: each request field must reach an item field of its name, unless it only
  // steers the registration.
  for (const auto& [name, value] : sent) {
    if (!kept.contains(name) && !listed(kSteeringOnly, name)) {
      ADD_FAILURE() << "request field " << name << " reaches no item field";
    }
  }
  // These two loops keep the lists at the top honest: each listed name must exist on its side, so
  // a renamed field cannot hide as a stale entry.
  for (std::string_view name : kMadeByRegistration) EXPECT_TRUE(kept.contains(name)) << name;
  for (std::string_view name : kSteeringOnly) {
    EXPECT_TRUE(sent.contains(name) && !kept.contains(name)) << name;
  }
}

// The next automatic code is one more than the highest number already used with that prefix, not a
// count of items. After an own "QR-000041" the next is QR-000042. After "QR-999999" it is
// QR-1000000, because six digits is only a minimum width. The STK sequence moves on its own
// throughout.
TEST_F(InventoryServiceTest, AutomaticAssetCodesCountPerPrefix) {
  EXPECT_EQ(create(qr_item()).asset_code, "QR-000001");
  EXPECT_EQ(create(stock()).asset_code, "STK-000001");
  EXPECT_EQ(create(stock()).asset_code, "STK-000002");
  NewInventoryRequest own = qr_item();
  own.asset_code = "QR-000041";
  create(own);
  EXPECT_EQ(create(qr_item()).asset_code, "QR-000042");
  own.asset_code = "QR-999999";
  create(own);
  EXPECT_EQ(create(qr_item()).asset_code, "QR-1000000");
  EXPECT_EQ(create(stock()).asset_code, "STK-000003");
}

// An own code is trimmed and not checked for uniqueness, so the same code can be stored twice.
TEST_F(InventoryServiceTest, OwnAssetCodeIsTrimmedAndMayRepeat) {
  NewInventoryRequest req = stock();
  req.asset_code = "  A-7 ";
  EXPECT_EQ(create(req).asset_code, "A-7");
  EXPECT_EQ(create(req).asset_code, "A-7");
}

// The stored number is the largest int64, so one more would not fit. The next QR registration is
// refused as a validation error and stores nothing (the count stays 1).
TEST_F(InventoryServiceTest, AssetNumberAtTheI64LimitFailsCleanly) {
  NewInventoryRequest req = qr_item();
  req.asset_code = "QR-9223372036854775807";
  create(req);
  auto next = service().create(qr_item());
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().kind(), AppError::Kind::Validation);
  EXPECT_EQ(count("inventory_item"), "1");
  // The other prefix is not affected.
  EXPECT_EQ(create(stock()).asset_code, "STK-000001");
}

// Eight threads each make fifteen QR items through one shared service object. Each thread writes
// only its own vector, so the vectors need no lock.
TEST_F(InventoryServiceTest, OverlappingRegistrationsGetDistinctCodes) {
  constexpr int kThreads = 8;
  constexpr int kEach = 15;
  std::vector<std::vector<std::string>> codes(kThreads);
  std::vector<std::thread> threads;
  InventoryService shared = service();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto item = shared.create(qr_item());
        codes[t].push_back(item.ok() ? item->asset_code : item.error().display());
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> all;
  for (const auto& list : codes) all.insert(list.begin(), list.end());
  // 120 distinct strings means no code was handed out twice. An error message would take a slot
  // instead of a code, and the end check below would catch it.
  ASSERT_EQ(all.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(*all.begin(), "QR-000001");
  // Zero-padded codes sort as text in numeric order, so the first and last set elements are the
  // lowest and highest numbers; here they must be 1 and 120.
  EXPECT_EQ(*all.rbegin(), fmt::format("QR-{:06}", kThreads * kEach));
}

// A registration with outbound above zero is entered as "outbound" at "department→destination",
// with the destination trimmed. Otherwise it is "stored" at the department. In both cases the
// delta is the inbound quantity (5) and the note is a fixed text.
TEST_F(InventoryServiceTest, CreatedEntryCarriesStatusPlaceAndDelta) {
  NewInventoryRequest out = stock();
  out.outbound_quantity = 2;
  out.outbound_to = "  창고 ";
  InventoryItem shipped = create(out);
  EXPECT_EQ(history_rows(shipped.qr_token),
            std::vector<std::string>{"created|outbound|생산부→창고|신규 등록|5"});
  InventoryItem kept = create(stock());
  EXPECT_EQ(history_rows(kept.qr_token),
            std::vector<std::string>{"created|stored|생산부|신규 등록|5"});
  // The entry carries the item's created_at, so both are stamped with one timestamp.
  EXPECT_EQ(
      db_.rows("SELECT created_at FROM inventory_history WHERE qr_token = '" + kept.qr_token + "'"),
      std::vector<std::string>{kept.created_at});
}

// A batch of 3 makes three single items. Each has inbound 1 and outbound 0 with no destination,
// whatever the request asked. The own code "X" is replaced by consecutive automatic STK codes.
TEST_F(InventoryServiceTest, BatchMakesSingleItemsWithConsecutiveCodes) {
  NewInventoryRequest req = stock();
  req.asset_code = "X";
  req.outbound_quantity = 1;
  req.outbound_to = "창고";
  auto items = service().create_batch(req, 3);
  ASSERT_TRUE(items.ok()) << items.error().display();
  ASSERT_EQ(items->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& item = (*items)[i];
    EXPECT_EQ(item.asset_code, fmt::format("STK-{:06}", i + 1));
    EXPECT_EQ(item.inbound_quantity, 1);
    EXPECT_EQ(item.outbound_quantity, 0);
    EXPECT_EQ(item.outbound_to, "");
  }
}

// Quantities below 1 and above 500 are refused with their own messages. The request itself is
// still validated, so a blank name fails. None of these store anything, while exactly 500 gives
// 500 items, each with its created entry.
TEST_F(InventoryServiceTest, BatchQuantityLimits) {
  const std::pair<std::int64_t, const char*> refused[] = {
      {0, "수량은 1 이상이어야 합니다."},
      {-1, "수량은 1 이상이어야 합니다."},
      {501, "한 번에 최대 500개까지 등록할 수 있습니다."}};
  for (const auto& [quantity, want] : refused) {
    auto items = service().create_batch(stock(), quantity);
    ASSERT_FALSE(items.ok());
    EXPECT_EQ(items.error().display(), want);
  }
  auto blank = service().create_batch(stock(" "), 3);
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().display(), "품목명을 입력해야 합니다.");
  EXPECT_EQ(count("inventory_item"), "0");
  auto full = service().create_batch(stock(), 500);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->back().asset_code, "STK-000500");
  EXPECT_EQ(count("inventory_history"), "500");
}

// The item and its "created" entry are written together: when the entry cannot be written, the
// item is not stored either, singly or in a batch (where the earlier items keep theirs), and the
// next registration takes the number that was not used.
TEST_F(InventoryServiceTest, ItemAndCreatedEntryAreStoredTogetherOrNotAtAll) {
  // The trigger lets the first two history inserts through and aborts every later one. A batch of
  // 5 therefore fails on its third item, and its database error comes back with the service's
  // database-error prefix.
  db_.exec(
      "CREATE TRIGGER third_entry_refused BEFORE INSERT ON inventory_history "
      "WHEN (SELECT COUNT(*) FROM inventory_history) >= 2 "
      "BEGIN SELECT RAISE(ABORT, 'history refused'); END");
  auto batch = service().create_batch(qr_item(), 5);
  ASSERT_FALSE(batch.ok());
  EXPECT_EQ(batch.error().display(), "데이터베이스 오류: history refused");
  EXPECT_EQ(db_.rows("SELECT asset_code FROM inventory_item ORDER BY id"),
            (std::vector<std::string>{"QR-000001", "QR-000002"}));
  // Every later registration fails as well while the trigger exists.
  auto single = service().create(stock());
  ASSERT_FALSE(single.ok());
  EXPECT_EQ(count("inventory_item"), "2");
  // No stored item lacks its "created" entry.
  EXPECT_EQ(db_.rows("SELECT COUNT(*) FROM inventory_item i WHERE NOT EXISTS (SELECT 1 FROM "
                     "inventory_history h WHERE h.qr_token = i.qr_token AND "
                     "h.event_type = 'created')"),
            std::vector<std::string>{"0"});
  db_.exec("DROP TRIGGER third_entry_refused");
  // With the trigger gone, registrations work again and continue the QR sequence from the two
  // stored items.
  EXPECT_EQ(create(qr_item()).asset_code, "QR-000003");
}

// Builds an update request for an item's token. Only the token is taken from the item, and the
// note stays default.
UpdateInventoryStateRequest change(const InventoryItem& item, std::string department,
                                   std::string to, std::int64_t outbound) {
  UpdateInventoryStateRequest req;
  req.qr_token = item.qr_token;
  req.department_name = std::move(department);
  req.outbound_to = std::move(to);
  req.outbound_quantity = outbound;
  return req;
}

// For a QR item a non-blank destination makes outbound 1 and a blank one makes it 0; the requested
// 0 is ignored. An explicit 2 is still checked against inbound 1 and refused. Update entries have
// an empty note, a delta equal to new minus old outbound (+1, then -1), and a location running
// from the previous place to the new one, so coming back reads "A→생산부".
TEST_F(InventoryServiceTest, QrItemIsOutExactlyWhenItHasADestination) {
  InventoryItem item = create(qr_item());
  auto shipped = service().update_state(change(item, "생산부", "A", 0));
  ASSERT_TRUE(shipped.ok());
  EXPECT_EQ(shipped->outbound_quantity, 1);
  auto back = service().update_state(change(item, "생산부", "  ", 0));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->outbound_quantity, 0);
  auto too_many = service().update_state(change(item, "생산부", "A", 2));
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().display(), "출고 수량(2)이 입고 수량(1)보다 클 수 없습니다.");
  EXPECT_EQ(
      history_rows(item.qr_token),
      (std::vector<std::string>{"created|stored|생산부|신규 등록|1", "updated|outbound|생산부→A||1",
                                "updated|stored|A→생산부||-1"}));
}

// The entry's delta is the new outbound quantity minus the previous one. Quantities cover the whole
// 64-bit range (negative outbound quantities pass every check), so the change may not fit: from
// -2^63 to 2^63 - 1 it was stored as -1 (and was undefined behaviour) after the item had changed.
TEST_F(InventoryServiceTest, OutboundChangesAtTheEndsOfTheRange) {
  // Worked deltas (new minus old): kMin to -1 gives -1 - kMin = kMax and is stored, while kMin to
  // 0 would be 2^63 and is refused. kMax to -1 gives kMin, while kMax to -2 is refused. For the QR
  // item, kMin+1 to 0 gives kMax.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    bool qr;
    std::int64_t before;     // outbound at registration (inbound is kMax, or 1 for QR items)
    const char* to;          // destination asked for
    std::int64_t requested;  // outbound asked for
    std::optional<std::int64_t> delta;  // none: refused
  };
  // Stock items are registered with inbound kMax, so any requested outbound passes the inbound
  // comparison and only the delta can refuse.
  const Case cases[] = {
      {false, kMin, "A", kMax, std::nullopt},
      {false, kMin, "", 0, std::nullopt},
      {false, kMin, "", -1, kMax},
      {false, kMin, "", kMin, 0},
      {false, -1, "A", kMax, std::nullopt},
      {false, -1, "", kMin, kMin + 1},
      {false, 0, "A", kMax, kMax},
      {false, 0, "", kMin, kMin},
      {false, 1, "", kMin, std::nullopt},
      {false, kMax, "", kMin, std::nullopt},
      {false, kMax, "", -1, kMin},
      {false, kMax, "", -2, std::nullopt},
      {false, kMax, "", 0, -kMax},
      {false, kMax, "A", kMax, 0},
      {true, kMin, "A", 0, std::nullopt},  // stored as 1
      {true, kMin, "", 0, std::nullopt},   // stored as 0
      {true, kMin + 1, "", 0, kMax},
      {true, -1, "A", 0, 2},
  };
  for (const Case& c : cases) {
    const std::string label = fmt::format("{} item, {} -> {} to '{}'", c.qr ? "QR" : "stock",
                                          c.before, c.requested, c.to);
    NewInventoryRequest req = c.qr ? qr_item() : stock("의자", kMax);
    req.outbound_quantity = c.before;
    // Registration needs a destination whenever outbound is at least 1.
    req.outbound_to = c.before >= 1 ? "B" : "";
    const InventoryItem item = create(req);
    // The department changes to 총무팀, so the stored row shows whether the update reached the item
    // at all.
    auto changed = service().update_state(change(item, "총무팀", c.to, c.requested));
    const std::vector<std::string> entries = history_rows(item.qr_token);
    const auto stored = db_.rows(fmt::format(
        "SELECT department_name || '|' || outbound_quantity FROM inventory_item WHERE qr_token = "
        "'{}'",
        item.qr_token));
    if (!c.delta) {
      ASSERT_FALSE(changed.ok()) << label;
      EXPECT_EQ(changed.error().kind(), AppError::Kind::Validation) << label;
      // For QR items the refused message names the derived outbound quantity (1 with a
      // destination, else 0), not the requested one.
      EXPECT_EQ(changed.error().display(),
                fmt::format("출고 수량 변경폭({}→{})이 너무 커서 기록할 수 없습니다.", c.before,
                            c.qr ? (*c.to != '\0' ? 1 : 0) : c.requested))
          << label;
      // Nothing was written: the item as registered, and its one entry.
      EXPECT_EQ(stored, std::vector<std::string>{fmt::format("생산부|{}", c.before)}) << label;
      EXPECT_EQ(entries.size(), 1u) << label;
      continue;
    }
    ASSERT_TRUE(changed.ok()) << label << ": " << changed.error().display();
    ASSERT_EQ(entries.size(), 2u) << label;
    // The delta is the last column of the entry, after its final '|'.
    EXPECT_EQ(entries[1].substr(entries[1].rfind('|') + 1), std::to_string(*c.delta)) << label;
    EXPECT_EQ(stored,
              std::vector<std::string>{fmt::format("총무팀|{}", changed->outbound_quantity)})
        << label;
  }
}

// The previous place is the old destination if the item was out, otherwise its old department. The
// new place is the new destination if one is given, otherwise the new department. When the two are
// equal, only one name is written.
TEST_F(InventoryServiceTest, ChangeTextFromPreviousAndNewPlace) {
  InventoryItem a = create(stock());  // department 생산부
  ASSERT_TRUE(service().update_state(change(a, "생산부", "B", 1)).ok());
  InventoryItem b = create(stock());
  // This only changes the local copy; the service looks the item up by token, so its stored
  // department is still 생산부 at the first update.
  b.department_name = "A";
  ASSERT_TRUE(service().update_state(change(b, "A", "", 0)).ok());  // 생산부 → A
  ASSERT_TRUE(service().update_state(change(b, "A", "", 0)).ok());  // A alone
  NewInventoryRequest shipped = qr_item();
  shipped.outbound_quantity = 1;
  shipped.outbound_to = "B";
  InventoryItem c = create(shipped);
  ASSERT_TRUE(service().update_state(change(c, "생산부", "C", 1)).ok());
  auto last_location = [&](const std::string& token) {
    return db_
        .rows("SELECT location_text FROM inventory_history WHERE qr_token = '" + token +
              "' ORDER BY id DESC LIMIT 1")
        .at(0);
  };
  EXPECT_EQ(last_location(a.qr_token), "생산부→B");
  EXPECT_EQ(last_location(b.qr_token), "A");
  EXPECT_EQ(last_location(c.qr_token), "B→C");
}

// Unlike create, update_state stores department, destination and note as sent. Its checks and the
// location text still trim: the entry reads "생산부→창고", and a space-only destination with outbound 1
// counts as blank.
TEST_F(InventoryServiceTest, ChangeStoresTextsAsReceivedAndRules) {
  InventoryItem item = create(stock());
  UpdateInventoryStateRequest req = change(item, " 품질팀 ", " 창고 ", 3);
  req.note = "  메모 ";
  auto changed = service().update_state(req);
  ASSERT_TRUE(changed.ok()) << changed.error().display();
  EXPECT_EQ(changed->department_name, " 품질팀 ");
  EXPECT_EQ(changed->outbound_to, " 창고 ");
  EXPECT_EQ(changed->outbound_quantity, 3);
  EXPECT_NE(changed->updated_at, item.updated_at);
  EXPECT_EQ(history_rows(item.qr_token).back(), "updated|outbound|생산부→창고|  메모 |3");

  auto negative = service().update_state(change(item, "생산부", "", -2));
  ASSERT_TRUE(negative.ok());
  EXPECT_EQ(negative->outbound_quantity, -2);
  auto no_dest = service().update_state(change(item, "생산부", " ", 1));
  ASSERT_FALSE(no_dest.ok());
  EXPECT_EQ(no_dest.error().display(), "출고 수량이 있으면 출고처를 입력해야 합니다.");
  // A token that matches no item gives a NotFound error rather than a validation error.
  InventoryItem missing;
  missing.qr_token = "nope";
  auto unknown = service().update_state(change(missing, "A", "", 0));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind(), AppError::Kind::NotFound);
  EXPECT_EQ(unknown.error().display(), "재고를 찾을 수 없습니다.");
}

// Disposal sets outbound equal to inbound, stamps disposed_at with the same time as updated_at,
// and writes an entry with delta 0. A blank note becomes a fixed text, and the location is the
// destination when the item is out. A second disposal is refused and writes nothing (two entries
// stay).
TEST_F(InventoryServiceTest, DisposeOnceWithDefaultNoteAndLocation) {
  NewInventoryRequest req = stock();
  req.outbound_quantity = 2;
  req.outbound_to = "창고";
  InventoryItem item = create(req);
  auto disposed = service().dispose_item(item.qr_token, "   ");
  ASSERT_TRUE(disposed.ok()) << disposed.error().display();
  EXPECT_EQ(disposed->outbound_quantity, disposed->inbound_quantity);
  ASSERT_TRUE(disposed->disposed_at.has_value());
  EXPECT_EQ(*disposed->disposed_at, disposed->updated_at);
  EXPECT_EQ(history_rows(item.qr_token).back(), "disposed|disposed|창고|폐기 처리|0");

  auto again = service().dispose_item(item.qr_token, "x");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().display(), "이미 폐기 처리된 항목입니다.");
  EXPECT_EQ(count("inventory_history"), "2");
  auto unknown = service().dispose_item("nope", "");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "폐기할 재고를 찾을 수 없습니다.");

  InventoryItem kept = create(stock());
  // A given note is trimmed, and an item that is not out is placed at its department.
  ASSERT_TRUE(service().dispose_item(kept.qr_token, " 파손 ").ok());
  EXPECT_EQ(history_rows(kept.qr_token).back(), "disposed|disposed|생산부|파손|0");
  // A disposed item can still change, and stays disposed.
  auto changed = service().update_state(change(kept, "B", "", 0));
  ASSERT_TRUE(changed.ok());
  EXPECT_TRUE(changed->disposed_at.has_value());
  EXPECT_EQ(changed->department_name, "B");
}

// An unknown token gives an empty history and writes nothing. For an item with no entries, the
// first call returns one entry built from the item as it stands: no id, the status and location
// the item would get now, the inbound quantity as delta, and the item's created_at. The second
// call returns one entry that has an id, so the first call stored its snapshot.
TEST_F(InventoryServiceTest, HistoryWritesOneSnapshotForAnItemWithoutEntries) {
  auto none = service().get_history("nope");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(count("inventory_history"), "0");

  NewInventoryRequest req = stock();
  req.outbound_quantity = 1;
  req.outbound_to = "창고";
  InventoryItem item = create(req);
  db_.exec("DELETE FROM inventory_history");
  auto first = service().get_history(item.qr_token);
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->size(), 1u);
  const InventoryHistoryEntry& snap = first->front();
  EXPECT_FALSE(snap.id.has_value());
  EXPECT_EQ(snap.event_type, "snapshot");
  EXPECT_EQ(snap.status_code, "outbound");
  EXPECT_EQ(snap.location_text, "생산부→창고");
  EXPECT_EQ(snap.quantity_delta, 5);
  EXPECT_EQ(snap.created_at, item.created_at);
  auto second = service().get_history(item.qr_token);
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->size(), 1u);
  EXPECT_TRUE(second->front().id.has_value());
  EXPECT_EQ(count("inventory_history"), "1");
}

// get_history lists the newest entry first, the reverse of history_rows.
TEST_F(InventoryServiceTest, HistoryIsNewestFirst) {
  InventoryItem item = create(stock());
  ASSERT_TRUE(service().update_state(change(item, "B", "", 0)).ok());
  auto entries = service().get_history(item.qr_token);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].event_type, "updated");
  EXPECT_EQ((*entries)[1].event_type, "created");
}

// attach_photo changes only photo_path and writes no history entry; the single entry is the
// created one. An unknown token is not an error and changes no row.
TEST_F(InventoryServiceTest, AttachPhotoSetsPathWithoutHistory) {
  InventoryItem item = create(stock());
  ASSERT_TRUE(service().attach_photo(item.qr_token, "uploads/x.jpg").ok());
  ASSERT_TRUE(service().attach_photo("nope", "uploads/y.jpg").ok());
  EXPECT_EQ(db_.rows("SELECT photo_path FROM inventory_item"),
            std::vector<std::string>{"uploads/x.jpg"});
  EXPECT_EQ(count("inventory_history"), "1");
}

// 27 characters is a 10-character date, "T", an 8-character time, ".", six fraction digits and the
// closing "Z".
TEST(InventoryTimestamp, SixFractionDigitsAndZ) {
  std::string stamp = InventoryService::timestamp();
  EXPECT_EQ(stamp.size(), 27u);
  EXPECT_TRUE(
      std::regex_match(stamp, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)")));
}

}  // namespace
}  // namespace tolvo
