// Reading a record from JSON text with positions, for documents the program stored itself (the
// settings document). The text is parsed into a json::Node with byte offsets and repeated keys
// kept in document order, then read with the record's field table; every message ends with
// " at line {} column {}", the column counting bytes read on that line. Nesting deeper than
// kMaxNesting is a syntax error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/decode.h"
#include "json/node.h"
#include "lib/result.h"

namespace tolvo::json {

// Where a value cut short by a syntax error ends: after every offset in the text.
inline constexpr std::size_t kUnfinished = static_cast<std::size_t>(-1);

struct ParsedText {
  Node node;      // what was read, also when the text is broken further on
  Decoded error;  // the syntax error that stopped parsing, if any
};

// Parses one JSON value, which may be surrounded by whitespace only.
ParsedText parse_text(std::string_view text);

// "{message} at line {line} column {column}" for an offset into `text`.
std::string with_position(std::string_view text, const DecodeError& error);

// Parses `text` and reads it with `read`. Fails with a Json error whose detail is the message
// with its position. The first error in the text is the one reported, as by a reader that decodes
// while it parses: the record is read from what was parsed before a syntax error, and an error
// found there wins over the syntax error (errors about values cut short fall after it).
template <class T>
Status decode_text(std::string_view text, T& out, Decoded (*read)(const Node&, T&)) {
  ParsedText parsed = parse_text(text);
  Decoded err = read(parsed.node, out);
  if (parsed.error && (!err || parsed.error->offset < err->offset)) err = parsed.error;
  if (err) return AppError::json(with_position(text, *err));
  return ok_status();
}

}  // namespace tolvo::json
