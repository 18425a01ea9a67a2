/*
 * Decodes the label print request from its object or array form through a six-entry field table
 * kept in key order.
 */
#include "domain/label_print_config.h"

#include <array>

namespace tolvo {

namespace {

using json::read_member;
using LC = LabelPrintConfig;

// The entries' order is also the order of the array form's values; none carries a flag, so all six
// keys are required in the object form.
constexpr std::array<json::Field<LC>, 6> kFields{{
    {"printer_name", read_member<LC, std::string, &LC::printer_name, json::read_string>},
    {"printer_host", read_member<LC, std::string, &LC::printer_host, json::read_string>},
    {"printer_port", read_member<LC, std::uint16_t, &LC::printer_port, json::read_u16>},
    {"width_mm", read_member<LC, double, &LC::width_mm, json::read_f64>},
    {"height_mm", read_member<LC, double, &LC::height_mm, json::read_f64>},
    {"copies", read_member<LC, std::uint32_t, &LC::copies, json::read_u32>},
}};

}  // namespace

// The spec is built once; port is read as a 16-bit and copies as a 32-bit unsigned value.
json::Decoded decode(const json::Node& node, LabelPrintConfig& out) {
  // Any other length than six, longer ones too, names the six elements.
  static constexpr json::RecordSpec<LC> spec{"struct LabelPrintConfig", kFields, 6, true};
  return json::decode_record(spec, node, out);
}

}  // namespace tolvo
