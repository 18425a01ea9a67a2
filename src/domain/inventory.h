// InventoryItem: one row of inventory_item as the program moves it around. A plain value: the
// item store makes it from a row, the inventory service builds one before it is stored, and a
// command writes it into its reply. It is never read from JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/writer.h"

namespace tolvo {

struct InventoryItem {
  std::optional<std::int64_t> id;  // none until stored
  std::string item_name;
  std::string item_type;
  std::string item_size;
  std::string department_name;
  bool is_new = false;
  std::string asset_code;
  std::int64_t inbound_quantity = 0;
  std::int64_t outbound_quantity = 0;
  std::string outbound_to;
  std::string photo_path;
  std::string qr_token;
  std::string public_url;  // empty for stock items
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> synced_at;    // never set by this program
  std::optional<std::string> disposed_at;  // none while not disposed

  // A QR item: it has a public link text, or its token starts with exactly "QR-".
  bool uses_qr() const;

  friend bool operator==(const InventoryItem&, const InventoryItem&) = default;
};

// The item as one compact JSON object, every key present, in field order.
void write_json(json::JsonWriter& w, const InventoryItem& item);

}  // namespace tolvo
