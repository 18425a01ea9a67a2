/*
 * Builds the JSON field tables for the inventory request records and decodes each record through
 * json::decode_record. A table maps each key to a reader that stores into one member, and its
 * order is the order of the array form; the count given with it sets how many leading values an
 * array needs. The registration table is generated from TOLVO_NEW_INVENTORY_REQUEST_FIELDS, so it
 * stays in step with the record's members, while the update, dispose and filter tables are written
 * out by hand.
 */
#include "domain/requests.h"

#include <iterator>

namespace tolvo {

namespace {

using json::Decoded;
using json::Field;
using json::Node;

using json::read_member;

using NR = NewInventoryRequest;

// Each kind's reader.
struct NewFieldReaders {
  // Named like the kinds so the field macro can write NewFieldReaders::kind; Text, Flag and Count
  // map to the string, bool and signed 64-bit readers.
  static constexpr auto Text = json::read_string;
  static constexpr auto Flag = json::read_bool;
  static constexpr auto Count = json::read_i64;
};

#define TOLVO_NEW_FIELD(kind, member) \
  {#member, read_member<NR, NR::Types::kind, &NR::member, NewFieldReaders::kind>},
// Twelve entries, all required, in the macro's order, which is also the member order.
constexpr Field<NR> kNewFields[] = {TOLVO_NEW_INVENTORY_REQUEST_FIELDS(TOLVO_NEW_FIELD)};
#undef TOLVO_NEW_FIELD

using UR = UpdateInventoryStateRequest;
// The first five entries are required; photo_source_path, the last, is marked not required, so
// when absent the member keeps its empty default.
constexpr Field<UR> kUpdateFields[] = {
    {"qr_token", read_member<UR, std::string, &UR::qr_token, json::read_string>},
    {"department_name", read_member<UR, std::string, &UR::department_name, json::read_string>},
    {"outbound_to", read_member<UR, std::string, &UR::outbound_to, json::read_string>},
    {"outbound_quantity", read_member<UR, std::int64_t, &UR::outbound_quantity, json::read_i64>},
    {"note", read_member<UR, std::string, &UR::note, json::read_string>},
    {"photo_source_path", read_member<UR, std::string, &UR::photo_source_path, json::read_string>,
     false},
};

using DR = DisposeInventoryRequest;
constexpr Field<DR> kDisposeFields[] = {
    {"qr_token", read_member<DR, std::string, &DR::qr_token, json::read_string>},
    {"note", read_member<DR, std::string, &DR::note, json::read_string>},
};

using IF = InventoryFilter;
using OptText = std::optional<std::string>;
// read_optional wraps the string reader so each member is an optional text; with the false flag
// every filter key may be left out of the object form.
constexpr auto kReadOptText = json::read_optional<std::string, json::read_string>;
constexpr Field<IF> kFilterFields[] = {
    {"search", read_member<IF, OptText, &IF::search, kReadOptText>, false},
    {"department", read_member<IF, OptText, &IF::department, kReadOptText>, false},
    {"item_type", read_member<IF, OptText, &IF::item_type, kReadOptText>, false},
    {"status", read_member<IF, OptText, &IF::status, kReadOptText>, false},
    {"kind", read_member<IF, OptText, &IF::kind, kReadOptText>, false},
};

}  // namespace

// The count equals the table size, so an array needs all twelve values.
Decoded decode(const Node& node, NewInventoryRequest& out) {
  static constexpr json::RecordSpec<NR> spec{"struct NewInventoryRequest", kNewFields,
                                             std::size(kNewFields)};
  return json::decode_record(spec, node, out);
}

// The count here is six minus one: an array of qr_token, department_name, outbound_to,
// outbound_quantity and note is enough.
Decoded decode(const Node& node, UpdateInventoryStateRequest& out) {
  // The array form is complete without the photo path, the one optional field, which comes last.
  static constexpr json::RecordSpec<UR> spec{"struct UpdateInventoryStateRequest", kUpdateFields,
                                             std::size(kUpdateFields) - 1};
  return json::decode_record(spec, node, out);
}

// Both fields are required; a blank note is kept as given for the service to handle.
Decoded decode(const Node& node, DisposeInventoryRequest& out) {
  static constexpr json::RecordSpec<DR> spec{"struct DisposeInventoryRequest", kDisposeFields,
                                             std::size(kDisposeFields)};
  return json::decode_record(spec, node, out);
}

Decoded decode(const Node& node, InventoryFilter& out) {
  // Every field is optional, yet the array form still takes a value for each.
  static constexpr json::RecordSpec<IF> spec{"struct InventoryFilter", kFilterFields,
                                             std::size(kFilterFields)};
  return json::decode_record(spec, node, out);
}

}  // namespace tolvo
