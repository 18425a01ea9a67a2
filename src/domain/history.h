// InventoryHistoryEntry and EventType: one row of inventory_history and the vocabulary of its
// event texts. Every entry the program makes comes from InventoryHistoryEntry::create; entries
// read back from the database keep whatever event text they hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/writer.h"

namespace tolvo {

enum class EventType {
  Created,
  Updated,
  Snapshot,
  QuantityOutbound,
  QuantityInbound,
  QuantityCounted,
  MobileUpdate,
  Disposed,
};

// The text stored in event_type: "created", "updated", "snapshot", "quantity_outbound",
// "quantity_inbound", "quantity_counted", "mobile_update", "disposed".
std::string_view event_type_text(EventType type);

struct InventoryHistoryEntry {
  std::optional<std::int64_t> id;  // none unless read back from the database
  std::string qr_token;
  std::string event_type;
  std::string status_code;  // "stored", "outbound" or "disposed" when the program writes it
  std::string location_text;
  std::string note;
  std::int64_t quantity_delta = 0;
  std::string mobile_change_id;  // always written empty by this program
  std::string created_at;

  // The one way the program makes an entry: no id, the event's text, an empty
  // mobile_change_id; the time comes from the caller.
  static InventoryHistoryEntry create(std::string qr_token, EventType event_type,
                                      std::string status_code, std::string location_text,
                                      std::string note, std::int64_t quantity_delta,
                                      std::string created_at);

  friend bool operator==(const InventoryHistoryEntry&, const InventoryHistoryEntry&) = default;
};

// The entry as one compact JSON object, every key present, in field order.
void write_json(json::JsonWriter& w, const InventoryHistoryEntry& entry);

}  // namespace tolvo
