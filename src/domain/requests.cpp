#include "domain/requests.h"

#include <array>

namespace tolvo {

namespace {

using json::Decoded;
using json::Field;
using json::Node;

using json::read_member;

using NR = NewInventoryRequest;
constexpr std::array<Field<NR>, 12> kNewFields{{
    {"item_name", read_member<NR, std::string, &NR::item_name, json::read_string>},
    {"item_type", read_member<NR, std::string, &NR::item_type, json::read_string>},
    {"item_size", read_member<NR, std::string, &NR::item_size, json::read_string>},
    {"department_name", read_member<NR, std::string, &NR::department_name, json::read_string>},
    {"is_new", read_member<NR, bool, &NR::is_new, json::read_bool>},
    {"asset_code", read_member<NR, std::string, &NR::asset_code, json::read_string>},
    {"inbound_quantity", read_member<NR, std::int64_t, &NR::inbound_quantity, json::read_i64>},
    {"outbound_quantity", read_member<NR, std::int64_t, &NR::outbound_quantity, json::read_i64>},
    {"outbound_to", read_member<NR, std::string, &NR::outbound_to, json::read_string>},
    {"photo_source_path", read_member<NR, std::string, &NR::photo_source_path, json::read_string>},
    {"public_base_url", read_member<NR, std::string, &NR::public_base_url, json::read_string>},
    {"generate_qr", read_member<NR, bool, &NR::generate_qr, json::read_bool>},
}};

using UR = UpdateInventoryStateRequest;
constexpr std::array<Field<UR>, 6> kUpdateFields{{
    {"qr_token", read_member<UR, std::string, &UR::qr_token, json::read_string>},
    {"department_name", read_member<UR, std::string, &UR::department_name, json::read_string>},
    {"outbound_to", read_member<UR, std::string, &UR::outbound_to, json::read_string>},
    {"outbound_quantity", read_member<UR, std::int64_t, &UR::outbound_quantity, json::read_i64>},
    {"note", read_member<UR, std::string, &UR::note, json::read_string>},
    {"photo_source_path", read_member<UR, std::string, &UR::photo_source_path, json::read_string>,
     false},
}};

using DR = DisposeInventoryRequest;
constexpr std::array<Field<DR>, 2> kDisposeFields{{
    {"qr_token", read_member<DR, std::string, &DR::qr_token, json::read_string>},
    {"note", read_member<DR, std::string, &DR::note, json::read_string>},
}};

using IF = InventoryFilter;
using OptText = std::optional<std::string>;
constexpr auto kReadOptText = json::read_optional<std::string, json::read_string>;
constexpr std::array<Field<IF>, 5> kFilterFields{{
    {"search", read_member<IF, OptText, &IF::search, kReadOptText>, false},
    {"department", read_member<IF, OptText, &IF::department, kReadOptText>, false},
    {"item_type", read_member<IF, OptText, &IF::item_type, kReadOptText>, false},
    {"status", read_member<IF, OptText, &IF::status, kReadOptText>, false},
    {"kind", read_member<IF, OptText, &IF::kind, kReadOptText>, false},
}};

}  // namespace

Decoded decode(const Node& node, NewInventoryRequest& out) {
  static constexpr json::RecordSpec<NR> spec{"struct NewInventoryRequest", kNewFields, 12};
  return json::decode_record(spec, node, out);
}

Decoded decode(const Node& node, UpdateInventoryStateRequest& out) {
  static constexpr json::RecordSpec<UR> spec{"struct UpdateInventoryStateRequest", kUpdateFields,
                                             5};
  return json::decode_record(spec, node, out);
}

Decoded decode(const Node& node, DisposeInventoryRequest& out) {
  static constexpr json::RecordSpec<DR> spec{"struct DisposeInventoryRequest", kDisposeFields, 2};
  return json::decode_record(spec, node, out);
}

Decoded decode(const Node& node, InventoryFilter& out) {
  // Every field is optional, yet the array form still takes exactly five values.
  static constexpr json::RecordSpec<IF> spec{"struct InventoryFilter", kFilterFields, 5};
  return json::decode_record(spec, node, out);
}

}  // namespace tolvo
