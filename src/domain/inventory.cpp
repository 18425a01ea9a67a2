#include "domain/inventory.h"

namespace tolvo {

bool InventoryItem::uses_qr() const { return !public_url.empty() || qr_token.starts_with("QR-"); }

void write_json(json::JsonWriter& w, const InventoryItem& item) {
  w.begin_object();
  w.key("id");
  if (item.id) {
    w.value(*item.id);
  } else {
    w.null();
  }
  w.key("item_name").value(item.item_name);
  w.key("item_type").value(item.item_type);
  w.key("item_size").value(item.item_size);
  w.key("department_name").value(item.department_name);
  w.key("is_new").value(item.is_new);
  w.key("asset_code").value(item.asset_code);
  w.key("inbound_quantity").value(item.inbound_quantity);
  w.key("outbound_quantity").value(item.outbound_quantity);
  w.key("outbound_to").value(item.outbound_to);
  w.key("photo_path").value(item.photo_path);
  w.key("qr_token").value(item.qr_token);
  w.key("public_url").value(item.public_url);
  w.key("created_at").value(item.created_at);
  w.key("updated_at").value(item.updated_at);
  w.key("synced_at").value(item.synced_at);
  w.key("disposed_at").value(item.disposed_at);
  w.end_object();
}

}  // namespace tolvo
