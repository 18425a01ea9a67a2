/*
 * Reads a file-path argument as a JSON string and refuses one holding a NUL, leaving `out`
 * unchanged on any failure.
 */
#include "dispatch/path_arg.h"

#include "lib/text.h"

namespace tolvo::dispatch {

json::Decoded read_path(const json::Node& node, std::string& out) {
  std::string text;
  if (auto err = json::read_string(node, text)) return err;
  if (text::has_nul(text)) return json::invalid_value(node, "a file path without NUL characters");
  out = std::move(text);
  return std::nullopt;
}

}  // namespace tolvo::dispatch
