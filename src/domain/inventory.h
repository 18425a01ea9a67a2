// InventoryItem: one row of inventory_item as the program moves it around. A plain value: the
// item store makes it from a row, the inventory service builds one before it is stored, and a
// command writes it into its reply. It is never read from JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/writer.h"

// The fields of an item after its id, in the order of inventory_item's columns and of the JSON
// keys; each column and key is named as its member. The record, its view, its JSON form and the
// item store's columns, binds and reads all come from this list, so a new plain column is one
// line here (and its migration). The id stands apart at each of them: it is none until stored,
// is never inserted, and a row whose id cannot be read is no item.
//
//   X(kind, member, on_insert)
//   kind: Text, Flag, Count, or OptionalText (NULL or an empty text is none)
//   on_insert: Written, or Skipped for a column that registration leaves NULL
#define TOLVO_INVENTORY_ITEM_FIELDS(X)                                  \
  X(Text, item_name, Written)                                           \
  X(Text, item_type, Written)                                           \
  X(Text, item_size, Written)                                           \
  X(Text, department_name, Written)                                     \
  X(Flag, is_new, Written)                                              \
  X(Text, asset_code, Written)                                          \
  X(Count, inbound_quantity, Written)                                   \
  X(Count, outbound_quantity, Written)                                  \
  X(Text, outbound_to, Written)                                         \
  X(Text, photo_path, Written)                                          \
  X(Text, qr_token, Written)                                            \
  X(Text, public_url, Written) /* empty for stock items */              \
  X(Text, created_at, Written)                                          \
  X(Text, updated_at, Written)                                          \
  X(OptionalText, synced_at, Written)   /* never set by this program */ \
  X(OptionalText, disposed_at, Skipped) /* none while not disposed */

namespace tolvo {

enum class ItemColumnOnInsert { Written, Skipped };

// What each kind of field holds, with texts of type `TextType`: owned texts in a record, views
// in a row being read.
template <class TextType>
struct ItemFieldTypes {
  using Text = TextType;
  using Flag = bool;
  using Count = std::int64_t;
  using OptionalText = std::optional<TextType>;
};

#define TOLVO_ITEM_MEMBER(kind, member, on_insert) Types::kind member{};

struct InventoryItem {
  using Types = ItemFieldTypes<std::string>;

  std::optional<std::int64_t> id;  // none until stored
  TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_ITEM_MEMBER)

  // A QR item: it has a public link text, or its token starts with exactly "QR-".
  bool uses_qr() const;

  friend bool operator==(const InventoryItem&, const InventoryItem&) = default;
};

// The fields of an item as views into text held elsewhere (a stored row being read), so a long
// list can be written without a record per row. Valid only while that text lives.
struct InventoryItemView {
  using Types = ItemFieldTypes<std::string_view>;

  std::optional<std::int64_t> id;
  TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_ITEM_MEMBER)

  static InventoryItemView of(const InventoryItem& item);
  InventoryItem to_item() const;
};

#undef TOLVO_ITEM_MEMBER

// The item as one compact JSON object, every key present, in field order.
void write_json(json::JsonWriter& w, const InventoryItemView& item);
void write_json(json::JsonWriter& w, const InventoryItem& item);

}  // namespace tolvo
