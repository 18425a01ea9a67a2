// The argument records of the inventory commands, read from the JSON value under their argument
// key (object or array form). The readers check JSON shape and types only; rules about content
// belong to InventoryService. The workbook import, the sample data and the bulk redraw build these
// records directly too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/decode.h"

namespace tolvo {

struct NewInventoryRequest {
  std::string item_name;
  std::string item_type;
  std::string item_size;
  std::string department_name;
  bool is_new = false;
  std::string asset_code;  // empty: the service chooses one
  std::int64_t inbound_quantity = 0;
  std::int64_t outbound_quantity = 0;
  std::string outbound_to;
  std::string photo_source_path;  // a picture file to store with the item; empty for none
  std::string public_base_url;    // carried along; registration does not use it
  bool generate_qr = false;       // true: a QR item; false: a quantity stock item
};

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
