// InventoryItem: one row of inventory_item as the program moves it around. A plain value: the
// item store makes it from a row, the inventory service builds one before it is stored, and a
// command writes it into its reply. It is never read from JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The fields of an item as views into text held elsewhere (a stored row being read), so a long
// list can be written without a record per row. Valid only while that text lives.
struct InventoryItemView {
  std::optional<std::int64_t> id;
  std::string_view item_name;
  std::string_view item_type;
  std::string_view item_size;
  std::string_view department_name;
  bool is_new = false;
  std::string_view asset_code;
  std::int64_t inbound_quantity = 0;
  std::int64_t outbound_quantity = 0;
  std::string_view outbound_to;
  std::string_view photo_path;
  std::string_view qr_token;
  std::string_view public_url;
  std::string_view created_at;
  std::string_view updated_at;
  std::optional<std::string_view> synced_at;
  std::optional<std::string_view> disposed_at;

  static InventoryItemView of(const InventoryItem& item);
  InventoryItem to_item() const;
};

// The item as one compact JSON object, every key present, in field order.
void write_json(json::JsonWriter& w, const InventoryItemView& item);
void write_json(json::JsonWriter& w, const InventoryItem& item);

}  // namespace tolvo
