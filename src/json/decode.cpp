/*
 * Gives the primitive readers that record field tables use, and the text of every decoding error.
 * Each reader checks the Node's type, checks integers against the target's range, and writes `out`
 * only when it succeeds, returning nullopt. Otherwise it returns a DecodeError whose offset comes
 * from stop_offset. The detail helpers build the record-level messages; decode_record raises them
 * with offsets it picks itself.
 */
#include "json/decode.h"

#include <limits>

#include <fmt/format.h>

namespace tolvo::json {

namespace {

// Where a streaming reader stops when it refuses a value: after a scalar it has read, before
// the bracket of an array or object it has only peeked at.
std::size_t stop_offset(const Node& node) {
  // For an array that starts at byte 10 the offset is 10, its bracket. For a string spanning bytes
  // 10 to 14 it is 14, just past the closing quote.
  return node.type == Node::Type::Array || node.type == Node::Type::Object ? node.begin : node.end;
}

template <class T>
Decoded read_unsigned(const Node& node, T& out, std::string_view expected) {
  if (node.type == Node::Type::UInt) {
    // The type is right but the number doesn't fit, so this is an invalid value, not a type error.
    // For example, 70000 read as u16 (maximum 65535) gives "invalid value: integer `70000`,
    // expected u16".
    if (node.uint_value > std::numeric_limits<T>::max()) return invalid_value(node, expected);
    out = static_cast<T>(node.uint_value);
    return std::nullopt;
  }
  // Int nodes hold only negative integers, so every Int is outside an unsigned range. For example,
  // -1 read as u32 gives "invalid value: integer `-1`, expected u32".
  if (node.type == Node::Type::Int) return invalid_value(node, expected);
  return invalid_type(node, expected);
}

}  // namespace

DecodeError invalid_type(const Node& found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(found), expected),
          stop_offset(found)};
}

DecodeError invalid_value(const Node& found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(found), expected),
          stop_offset(found)};
}

Decoded read_string(const Node& node, std::string& out) {
  if (node.type != Node::Type::String) return invalid_type(node, "a string");
  out = node.text;
  return std::nullopt;
}

Decoded read_bool(const Node& node, bool& out) {
  if (node.type != Node::Type::Bool) return invalid_type(node, "a boolean");
  out = node.boolean;
  return std::nullopt;
}

Decoded read_i64(const Node& node, std::int64_t& out) {
  if (node.type == Node::Type::Int) {
    out = node.int_value;
    return std::nullopt;
  }
  if (node.type == Node::Type::UInt) {
    // UInt values above 9223372036854775807 have no i64 form and are refused as invalid values.
    if (node.uint_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return invalid_value(node, "i64");
    }
    out = static_cast<std::int64_t>(node.uint_value);
    return std::nullopt;
  }
  return invalid_type(node, "i64");
}

Decoded read_u64(const Node& node, std::uint64_t& out) { return read_unsigned(node, out, "u64"); }
Decoded read_u32(const Node& node, std::uint32_t& out) { return read_unsigned(node, out, "u32"); }
Decoded read_u16(const Node& node, std::uint16_t& out) { return read_unsigned(node, out, "u16"); }

Decoded read_f64(const Node& node, double& out) {
  switch (node.type) {
    case Node::Type::Int:
      out = static_cast<double>(node.int_value);
      return std::nullopt;
    case Node::Type::UInt:
      out = static_cast<double>(node.uint_value);
      return std::nullopt;
    case Node::Type::Float:
      out = node.float_value;
      return std::nullopt;
    default:
      return invalid_type(node, "f64");
  }
}

Decoded read_string_list(const Node& node, std::vector<std::string>& out) {
  if (node.type != Node::Type::Array) return invalid_type(node, "a sequence");
  // Items go into a local list, so `out` keeps its old contents when any item fails. The error
  // returned is the first bad item's own.
  std::vector<std::string> list;
  list.reserve(node.items.size());
  for (const Node& item : node.items) {
    std::string text;
    if (auto err = read_string(item, text)) return err;
    list.push_back(std::move(text));
  }
  out = std::move(list);
  return std::nullopt;
}

namespace detail {

DecodeError missing_field(std::string_view name, std::size_t offset) {
  return {fmt::format("missing field `{}`", name), offset};
}

DecodeError duplicate_field(std::string_view name, std::size_t offset) {
  return {fmt::format("duplicate field `{}`", name), offset};
}

DecodeError too_few(std::size_t count, std::string_view record, std::size_t fields,
                    std::size_t offset) {
  // This names the record's full field count, e.g. "invalid length 1, expected struct X with 3
  // elements".
  return {fmt::format("invalid length {}, expected {} with {} elements", count, record, fields),
          offset};
}

DecodeError too_many(std::size_t count, std::size_t offset) {
  return {fmt::format("invalid length {}, expected fewer elements in array", count), offset};
}

}  // namespace detail

}  // namespace tolvo::json
