// Reading a record from JSON text with positions, for documents the program stored itself (the
// settings document). The text is parsed into a json::Node with byte offsets and repeated keys
// kept in document order, then read with the record's field table; every message ends with
// " at line {} column {}", the column counting bytes read on that line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/decode.h"
#include "json/node.h"

namespace tolvo::json {

// Parses one JSON value, which may be surrounded by whitespace only.
// On failure `error` holds the syntax message and its offset.
std::optional<Node> parse_text(std::string_view text, DecodeError& error);

// "{message} at line {line} column {column}" for an offset into `text`.
std::string with_position(std::string_view text, const DecodeError& error);

// Parses `text` and reads it with `read`; the message, with its position, or nullopt.
template <class T>
std::optional<std::string> decode_text(std::string_view text, T& out,
                                       Decoded (*read)(const Node&, T&)) {
  DecodeError error;
  auto node = parse_text(text, error);
  if (!node) return with_position(text, error);
  if (auto err = read(*node, out)) return with_position(text, *err);
  return std::nullopt;
}

}  // namespace tolvo::json
