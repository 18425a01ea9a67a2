// The inventory records: the QR-item rule and the JSON forms sent to the page.
#include <gtest/gtest.h>

#include "dispatch/reply.h"
#include "domain/history.h"
#include "domain/inventory.h"
#include "lib/clock.h"

namespace tolvo {

using dispatch::json_reply;
namespace {

// The cases show the rule: a non-empty public_url makes the item a QR item whatever the token.
// With an empty URL, only a token that starts with the exact, case-sensitive "QR-" counts. "QR"
// alone and "QR-" inside the token do not.
TEST(InventoryItem, UsesQr) {
  struct Case {
    const char* public_url;
    const char* token;
    bool qr;
  };
  const Case cases[] = {
      {"corvatile://inventory/abc", "abc", true},
      {"x", "", true},
      {"", "QR-", true},
      {"", "QR-0001", true},
      {"", "qr-0001", false},
      {"", "kvl-QR-000001", false},
      {"", "QR", false},
      {"", "0123456789abcdef", false},
  };
  for (const auto& c : cases) {
    // Starts from a default-constructed item each time, so only the two fields set here differ
    // between cases.
    InventoryItem item;
    item.public_url = c.public_url;
    item.qr_token = c.token;
    EXPECT_EQ(item.uses_qr(), c.qr) << c.public_url << " / " << c.token;
  }
}

// Every field is written in declaration order, unset optionals as null. Quotes inside strings are
// escaped while Hangul stays as raw UTF-8.
TEST(InventoryItem, JsonKeepsEveryKeyInFieldOrder) {
  InventoryItem item;
  item.item_name = "사무용 \"의자\"";
  item.inbound_quantity = 1;
  item.qr_token = "0123456789abcdef";
  item.created_at = "2026-01-01T00:00:00.000000Z";
  EXPECT_EQ(json_reply(item),
            R"({"id":null,"item_name":"사무용 \"의자\"","item_type":"","item_size":"",)"
            R"("department_name":"","is_new":false,"asset_code":"","inbound_quantity":1,)"
            R"("outbound_quantity":0,"outbound_to":"","photo_path":"",)"
            R"("qr_token":"0123456789abcdef","public_url":"",)"
            R"("created_at":"2026-01-01T00:00:00.000000Z","updated_at":"","synced_at":null,)"
            R"("disposed_at":null})");
  item.id = 7;
  item.is_new = true;
  item.disposed_at = "d";
  std::string text = json_reply(item);
  // rfind with position 0 matches only at the start, so this checks that the text begins with the
  // set id.
  EXPECT_EQ(text.rfind(R"({"id":7,)", 0), 0u);
  EXPECT_NE(text.find(R"("is_new":true)"), std::string::npos);
  // disposed_at, once set, is written as a string and stays the last key.
  EXPECT_NE(text.find(R"("synced_at":null,"disposed_at":"d"})"), std::string::npos);
}

// Checks the wire text of each event type, then that create leaves id null and mobile_change_id
// empty.
TEST(HistoryEntry, CreateFillsTheFixedFields) {
  const std::pair<EventType, const char*> texts[] = {
      {EventType::Created, "created"},
      {EventType::Updated, "updated"},
      {EventType::Snapshot, "snapshot"},
      {EventType::QuantityOutbound, "quantity_outbound"},
      {EventType::QuantityInbound, "quantity_inbound"},
      {EventType::QuantityCounted, "quantity_counted"},
      {EventType::MobileUpdate, "mobile_update"},
      {EventType::Disposed, "disposed"},
  };
  for (const auto& [type, text] : texts) EXPECT_EQ(event_type_text(type), text);

  auto entry = InventoryHistoryEntry::create("tok", EventType::Created, "stored", "총무팀",
                                             "신규 등록", 1, "2026-01-01T00:00:00.000000Z");
  EXPECT_EQ(json_reply(entry),
            R"({"id":null,"qr_token":"tok","event_type":"created","status_code":"stored",)"
            R"("location_text":"총무팀","note":"신규 등록","quantity_delta":1,)"
            R"("mobile_change_id":"","created_at":"2026-01-01T00:00:00.000000Z"})");
}

TEST(Clock, TimestampsHaveSixFractionalDigits) {
  using namespace std::chrono;
  // 1,700,000,000,123,456 µs is 1,700,000,000 s plus 123,456 µs, and the fraction is printed in
  // full.
  EXPECT_EQ(utc_timestamp(system_clock::time_point(microseconds(1'700'000'000'123'456))),
            "2023-11-14T22:13:20.123456Z");
  // A zero fraction still prints six digits.
  EXPECT_EQ(utc_timestamp(system_clock::time_point(seconds(0))), "1970-01-01T00:00:00.000000Z");
  // 27 characters: 19 for date and time, the dot, six fraction digits and the Z.
  EXPECT_EQ(utc_timestamp_now().size(), 27u);
}

}  // namespace
}  // namespace tolvo
