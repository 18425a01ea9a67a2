// The JSON of a registration request as the page sends it, every field present, and a
// request's fields by name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/requests.h"

namespace tolvo::testing {

// A stock item of the 조명 type in 총무팀, new, one in and none out, without a photo; `changes`
// sets the fields a test cares about. A key that is no field of the request is a mistake of the
// test, and throws.
inline nlohmann::json new_request_with(const nlohmann::json& changes) {
  nlohmann::json req = {
      {"item_name", "품목"},         {"item_type", "조명"},    {"item_size", ""},
      {"department_name", "총무팀"}, {"is_new", true},         {"asset_code", ""},
      {"inbound_quantity", 1},       {"outbound_quantity", 0}, {"outbound_to", ""},
      {"photo_source_path", ""},     {"public_base_url", ""},  {"generate_qr", false}};
  for (const auto& [key, value] : changes.items()) {
    if (!req.contains(key)) throw std::invalid_argument("no request field " + key);
    req[key] = value;
  }
  return req;
}

inline nlohmann::json new_request(std::string name, bool qr, std::string photo = "") {
  return new_request_with(
      {{"item_name", std::move(name)}, {"generate_qr", qr}, {"photo_source_path", photo}});
}

// A field's value as text, so that fields of requests and items compare by name.
inline std::string shown(const std::string& text) { return "\"" + text + "\""; }
inline std::string shown(bool flag) { return flag ? "true" : "false"; }
inline std::string shown(std::int64_t count) { return std::to_string(count); }
inline std::string shown(const std::optional<std::string>& text) {
  return text ? shown(*text) : "none";
}

using FieldValues = std::map<std::string, std::string, std::less<>>;

inline FieldValues fields_of(const NewInventoryRequest& req) {
  FieldValues out;
#define TOLVO_SHOW_FIELD(kind, member) out.emplace(#member, shown(req.member));
  TOLVO_NEW_INVENTORY_REQUEST_FIELDS(TOLVO_SHOW_FIELD)
#undef TOLVO_SHOW_FIELD
  return out;
}

}  // namespace tolvo::testing
