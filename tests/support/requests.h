// The JSON of a registration request as the page sends it, every field present.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tolvo::testing {

inline nlohmann::json new_request(std::string name, bool qr, std::string photo = "") {
  return {{"item_name", std::move(name)}, {"item_type", "조명"},    {"item_size", ""},
          {"department_name", "총무팀"},  {"is_new", true},         {"asset_code", ""},
          {"inbound_quantity", 1},        {"outbound_quantity", 0}, {"outbound_to", ""},
          {"photo_source_path", photo},   {"public_base_url", ""},  {"generate_qr", qr}};
}

}  // namespace tolvo::testing
