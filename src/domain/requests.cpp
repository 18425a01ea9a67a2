#include "domain/requests.h"

#include <array>

namespace tolvo {

namespace {

using json::Decoded;
using json::Field;
using json::Node;

// A field reader bound to one member of a record.
template <class R, class T, T R::*Member, Decoded (*Read)(const Node&, T&)>
Decoded field(const Node& node, R& out) {
  return Read(node, out.*Member);
}

using NR = NewInventoryRequest;
constexpr std::array<Field<NR>, 12> kNewFields{{
    {"item_name", field<NR, std::string, &NR::item_name, json::read_string>},
    {"item_type", field<NR, std::string, &NR::item_type, json::read_string>},
    {"item_size", field<NR, std::string, &NR::item_size, json::read_string>},
    {"department_name", field<NR, std::string, &NR::department_name, json::read_string>},
    {"is_new", field<NR, bool, &NR::is_new, json::read_bool>},
    {"asset_code", field<NR, std::string, &NR::asset_code, json::read_string>},
    {"inbound_quantity", field<NR, std::int64_t, &NR::inbound_quantity, json::read_i64>},
    {"outbound_quantity", field<NR, std::int64_t, &NR::outbound_quantity, json::read_i64>},
    {"outbound_to", field<NR, std::string, &NR::outbound_to, json::read_string>},
    {"photo_source_path", field<NR, std::string, &NR::photo_source_path, json::read_string>},
    {"public_base_url", field<NR, std::string, &NR::public_base_url, json::read_string>},
    {"generate_qr", field<NR, bool, &NR::generate_qr, json::read_bool>},
}};

using UR = UpdateInventoryStateRequest;
constexpr std::array<Field<UR>, 6> kUpdateFields{{
    {"qr_token", field<UR, std::string, &UR::qr_token, json::read_string>},
    {"department_name", field<UR, std::string, &UR::department_name, json::read_string>},
    {"outbound_to", field<UR, std::string, &UR::outbound_to, json::read_string>},
    {"outbound_quantity", field<UR, std::int64_t, &UR::outbound_quantity, json::read_i64>},
    {"note", field<UR, std::string, &UR::note, json::read_string>},
    {"photo_source_path", field<UR, std::string, &UR::photo_source_path, json::read_string>,
     false},
}};

using DR = DisposeInventoryRequest;
constexpr std::array<Field<DR>, 2> kDisposeFields{{
    {"qr_token", field<DR, std::string, &DR::qr_token, json::read_string>},
    {"note", field<DR, std::string, &DR::note, json::read_string>},
}};

using IF = InventoryFilter;
using OptText = std::optional<std::string>;
constexpr auto kReadOptText = json::read_optional<std::string, json::read_string>;
constexpr std::array<Field<IF>, 5> kFilterFields{{
    {"search", field<IF, OptText, &IF::search, kReadOptText>, false},
    {"department", field<IF, OptText, &IF::department, kReadOptText>, false},
    {"item_type", field<IF, OptText, &IF::item_type, kReadOptText>, false},
    {"status", field<IF, OptText, &IF::status, kReadOptText>, false},
    {"kind", field<IF, OptText, &IF::kind, kReadOptText>, false},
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
