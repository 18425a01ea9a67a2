// LabelPrintConfig: the print request of the label commands, which the page fills from the
// settings. Read from the command argument `config` in the object form (six keys, all required)
// or the array form (exactly six values in field order).
#pragma once

#include <cstdint>
#include <string>

#include "json/decode.h"

namespace tolvo {

struct LabelPrintConfig {
  std::string printer_name;  // an installed printer; used when printer_host is blank
  std::string printer_host;  // an IP address; when not blank the label goes over TCP
  std::uint16_t printer_port = 0;
  double width_mm = 0;
  double height_mm = 0;
  std::uint32_t copies = 0;  // 0 prints one label, yet is reported as 0
};

json::Decoded decode(const json::Node& node, LabelPrintConfig& out);

}  // namespace tolvo
