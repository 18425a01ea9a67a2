/*
 * Turns EventType values into their stored texts and builds and writes history entries. create
 * fills an entry from the caller's values and stores the event as text through event_type_text, so
 * entries made here carry one of the eight known texts. write_json then emits the entry as one
 * JSON object, with id written as null until the database has given the entry one.
 */
#include "domain/history.h"

namespace tolvo {

std::string_view event_type_text(EventType type) {
  switch (type) {
    case EventType::Created:
      return "created";
    case EventType::Updated:
      return "updated";
    case EventType::Snapshot:
      return "snapshot";
    case EventType::QuantityOutbound:
      return "quantity_outbound";
    case EventType::QuantityInbound:
      return "quantity_inbound";
    case EventType::QuantityCounted:
      return "quantity_counted";
    case EventType::MobileUpdate:
      return "mobile_update";
    case EventType::Disposed:
      return "disposed";
  }
  // Reached only for a value outside the eight enumerators, which gets an empty text.
  return "";
}

InventoryHistoryEntry InventoryHistoryEntry::create(std::string qr_token, EventType event_type,
                                                    std::string status_code,
                                                    std::string location_text, std::string note,
                                                    std::int64_t quantity_delta,
                                                    std::string created_at) {
  InventoryHistoryEntry entry;
  entry.qr_token = std::move(qr_token);
  // The enum is kept only as its text, so entries made here and entries read back compare and
  // serialise the same way.
  entry.event_type = std::string(event_type_text(event_type));
  entry.status_code = std::move(status_code);
  entry.location_text = std::move(location_text);
  entry.note = std::move(note);
  entry.quantity_delta = quantity_delta;
  entry.created_at = std::move(created_at);
  return entry;
}

void write_json(json::JsonWriter& w, const InventoryHistoryEntry& entry) {
  w.begin_object();
  w.key("id");
  // An entry built by create has no id, so its JSON always shows "id": null.
  if (entry.id) {
    w.value(*entry.id);
  } else {
    w.null();
  }
  w.key("qr_token").value(entry.qr_token);
  w.key("event_type").value(entry.event_type);
  w.key("status_code").value(entry.status_code);
  w.key("location_text").value(entry.location_text);
  w.key("note").value(entry.note);
  w.key("quantity_delta").value(entry.quantity_delta);
  w.key("mobile_change_id").value(entry.mobile_change_id);
  w.key("created_at").value(entry.created_at);
  w.end_object();
}

}  // namespace tolvo
