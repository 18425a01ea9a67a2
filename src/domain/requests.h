// The argument records of the inventory commands, read from the JSON value under their argument
// key (object or array form). The readers check JSON shape and types only; rules about content
// belong to InventoryService. The workbook import, the sample data and the bulk redraw build these
// records directly too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/inventory.h"
#include "json/decode.h"

namespace tolvo {

// The fields of a registration request, in the order of its JSON keys and of its array form;
// each key is named as its member. The record and its field table come from this list. A field
// the item holds too bears the item's name (TOLVO_INVENTORY_ITEM_FIELDS) and is copied into the
// item by InventoryService::create; the service's tests hold every item field to one of those or
// to the fields the registration makes itself.
//
//   X(kind, member)
//   kind: Text, Flag or Count, as in TOLVO_INVENTORY_ITEM_FIELDS
#define TOLVO_NEW_INVENTORY_REQUEST_FIELDS(X)                                            \
  X(Text, item_name)                                                                     \
  X(Text, item_type)                                                                     \
  X(Text, item_size)                                                                     \
  X(Text, department_name)                                                               \
  X(Flag, is_new)                                                                        \
  X(Text, asset_code) /* empty: the service chooses one */                               \
  X(Count, inbound_quantity)                                                             \
  X(Count, outbound_quantity)                                                            \
  X(Text, outbound_to)                                                                   \
  X(Text, photo_source_path) /* a picture file to store with the item; empty for none */ \
  X(Text, public_base_url)   /* carried along; registration does not use it */           \
  X(Flag, generate_qr)       /* true: a QR item; false: a quantity stock item */

#define TOLVO_REQUEST_MEMBER(kind, member) Types::kind member{};

struct NewInventoryRequest {
  using Types = ItemFieldTypes<std::string>;

  TOLVO_NEW_INVENTORY_REQUEST_FIELDS(TOLVO_REQUEST_MEMBER)
};

#undef TOLVO_REQUEST_MEMBER

struct UpdateInventoryStateRequest {
  std::string qr_token;
  std::string department_name;
  std::string outbound_to;
  std::int64_t outbound_quantity = 0;
  std::string note;
  std::string photo_source_path;  // optional in JSON: absent reads as ""
};

struct DisposeInventoryRequest {
  std::string qr_token;
  std::string note;  // blank: the service's default note
};

struct InventoryFilter {
  std::optional<std::string> search;
  std::optional<std::string> department;
  std::optional<std::string> item_type;
  std::optional<std::string> status;  // read and carried; no native code uses it
  std::optional<std::string> kind;    // read and carried; no native code uses it
};

json::Decoded decode(const json::Node& node, NewInventoryRequest& out);
json::Decoded decode(const json::Node& node, UpdateInventoryStateRequest& out);
json::Decoded decode(const json::Node& node, DisposeInventoryRequest& out);
json::Decoded decode(const json::Node& node, InventoryFilter& out);

}  // namespace tolvo
