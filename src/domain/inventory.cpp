#include "domain/inventory.h"

namespace tolvo {

bool InventoryItem::uses_qr() const { return !public_url.empty() || qr_token.starts_with("QR-"); }

namespace {

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

std::optional<std::string> copy_of(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

InventoryItemView InventoryItemView::of(const InventoryItem& item) {
  return {item.id,
          item.item_name,
          item.item_type,
          item.item_size,
          item.department_name,
          item.is_new,
          item.asset_code,
          item.inbound_quantity,
          item.outbound_quantity,
          item.outbound_to,
          item.photo_path,
          item.qr_token,
          item.public_url,
          item.created_at,
          item.updated_at,
          view_of(item.synced_at),
          view_of(item.disposed_at)};
}

InventoryItem InventoryItemView::to_item() const {
  return {id,
          std::string(item_name),
          std::string(item_type),
          std::string(item_size),
          std::string(department_name),
          is_new,
          std::string(asset_code),
          inbound_quantity,
          outbound_quantity,
          std::string(outbound_to),
          std::string(photo_path),
          std::string(qr_token),
          std::string(public_url),
          std::string(created_at),
          std::string(updated_at),
          copy_of(synced_at),
          copy_of(disposed_at)};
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
