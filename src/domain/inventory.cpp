/*
 * Copies items to and from their view form and writes them as JSON, each per-field step expanded
 * from TOLVO_INVENTORY_ITEM_FIELDS. The item's writer goes through its view, so both forms share
 * one key order.
 */
#include "domain/inventory.h"

namespace tolvo {

// Example: token "QR-12" with an empty public_url is a QR item; "qr-12" is not, as the prefix
// check is case-sensitive.
bool InventoryItem::uses_qr() const { return !public_url.empty() || qr_token.starts_with("QR-"); }

InventoryItemView InventoryItemView::of(const InventoryItem& item) {
  InventoryItemView view;
  view.id = item.id;
// The views point into `item`'s strings, so the result is valid only while `item` lives unchanged.
#define TOLVO_VIEW_FIELD(kind, member, on_insert) view.member = item.member;
  TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_VIEW_FIELD)
#undef TOLVO_VIEW_FIELD
  return view;
}

InventoryItem InventoryItemView::to_item() const {
  InventoryItem item;
  item.id = id;
#define TOLVO_COPY_FIELD(kind, member, on_insert) item.member = member;
  TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_COPY_FIELD)
#undef TOLVO_COPY_FIELD
  return item;
}

void write_json(json::JsonWriter& w, const InventoryItem& item) {
  write_json(w, InventoryItemView::of(item));
}

void write_json(json::JsonWriter& w, const InventoryItemView& item) {
  w.begin_object();
  w.key("id");
  if (item.id) {
    w.value(*item.id);
  } else {
    w.null();
  }
#define TOLVO_WRITE_FIELD(kind, member, on_insert) w.key(#member).value(item.member);
  TOLVO_INVENTORY_ITEM_FIELDS(TOLVO_WRITE_FIELD)
#undef TOLVO_WRITE_FIELD
  w.end_object();
}

}  // namespace tolvo
