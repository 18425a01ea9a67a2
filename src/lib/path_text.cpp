/*
 * Reads a JSON string as a file path, refusing one that holds a NUL character.
 */
#include "lib/path_text.h"

namespace tolvo {

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

json::Decoded read_path(const json::Node& node, std::string& out) {
  std::string text;
  if (auto err = json::read_string(node, text)) return err;
  if (has_nul(text)) return json::invalid_value(node, "a file path without NUL characters");
  // out changes only on success.
  out = std::move(text);
  return std::nullopt;
}

}  // namespace tolvo
