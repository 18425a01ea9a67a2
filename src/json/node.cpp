/*
 * Converts a parsed nlohmann DOM into the Node tree the record decoders read, and renders found
 * values for error messages. from_dom starts build with kMaxNesting levels to spend, and each
 * array, object or binary value uses one; running out fails the whole conversion. describe names a
 * node's kind and value, printing floats with format_float_positional and strings with
 * quote_debug.
 */
#include "json/node.h"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tolvo::json {

namespace {

// Builds `node` from `value`; false when arrays and objects nest more than `depth_left` deep.
// The recursion is at most kMaxNesting + 1 calls deep.
bool build(const nlohmann::json& value, std::size_t depth_left, Node& node) {
  using V = nlohmann::json::value_t;
  switch (value.type()) {
    case V::null:
    case V::discarded:
      node.type = Node::Type::Null;
      return true;
    case V::boolean:
      node.type = Node::Type::Bool;
      node.boolean = value.get<bool>();
      return true;
    case V::number_integer: {
      auto v = value.get<std::int64_t>();
      // Non-negative integers become UInt and only negatives become Int, the same split the text
      // reader makes. So 5 is UInt 5 and -5 is Int -5, and the readers never meet one number in
      // two forms.
      if (v < 0) {
        node.type = Node::Type::Int;
        node.int_value = v;
      } else {
        node.type = Node::Type::UInt;
        node.uint_value = static_cast<std::uint64_t>(v);
      }
      return true;
    }
    case V::number_unsigned:
      node.type = Node::Type::UInt;
      node.uint_value = value.get<std::uint64_t>();
      return true;
    case V::number_float:
      node.type = Node::Type::Float;
      node.float_value = value.get<double>();
      return true;
    case V::string:
      node.type = Node::Type::String;
      node.text = value.get_ref<const std::string&>();
      return true;
    case V::binary:
      // Never made by parsing text; read as the list of its bytes.
      if (depth_left == 0) return false;
      node.type = Node::Type::Array;
      for (std::uint8_t byte : value.get_binary()) {
        node.items.emplace_back().type = Node::Type::UInt;
        node.items.back().uint_value = byte;
      }
      return true;
    case V::array:
      // With kMaxNesting 128, the 128th nested array is built with one level left and its contents
      // with zero. So 128 nested arrays pass and a 129th fails, matching the text reader's limit.
      if (depth_left == 0) return false;
      node.type = Node::Type::Array;
      node.items.reserve(value.size());
      for (const auto& item : value) {
        if (!build(item, depth_left - 1, node.items.emplace_back())) return false;
      }
      return true;
    case V::object:
      if (depth_left == 0) return false;
      // nlohmann keeps object keys in a std::map: ascending byte order, the last repeat kept.
      node.type = Node::Type::Object;
      node.members.reserve(value.size());
      for (const auto& [key, item] : value.items()) {
        // DOM members carry no source positions, so key_end stays zero like every offset here.
        node.members.push_back({key, {}});
        if (!build(item, depth_left - 1, node.members.back().value)) return false;
      }
      return true;
  }
  return true;
}

}  // namespace

std::optional<Node> Node::from_dom(const nlohmann::json& value) {
  Node node;
  if (!build(value, kMaxNesting, node)) return std::nullopt;
  return node;
}

std::string format_float_positional(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // fmt prints the shortest round-trip digits; expand an exponent into plain digits.
  std::string s = fmt::format("{}", value);
  auto e = s.find('e');
  if (e != std::string::npos) {
    bool negative = s[0] == '-';
    std::string mantissa = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    int exponent = std::stoi(s.substr(e + 1));
    std::string digits;
    int point = 0;
    auto dot = mantissa.find('.');
    if (dot == std::string::npos) {
      digits = mantissa;
      point = static_cast<int>(mantissa.size());
    } else {
      digits = mantissa.substr(0, dot) + mantissa.substr(dot + 1);
      point = static_cast<int>(dot);
    }
    point += exponent;
    std::string out;
    // The point falls before the first digit, so leading zeros pad it: a point of -6 gives six
    // zeros after "0.".
    if (point <= 0) {
      out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
      out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
      out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
            digits.substr(static_cast<std::size_t>(point));
    }
    s = (negative ? "-" : "") + out;
  }
  // Whole values gain a fraction, so 50 becomes "50.0" and the expanded 1e21 ends with ".0" too.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

namespace {

// A string as a debug listing shows it: quoted, with quotes, backslashes and control
// characters escaped.
std::string quote_debug(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe(const Node& node) {
  switch (node.type) {
    case Node::Type::Null:
      return "null";
    case Node::Type::Bool:
      return fmt::format("boolean `{}`", node.boolean ? "true" : "false");
    case Node::Type::Int:
      return fmt::format("integer `{}`", node.int_value);
    case Node::Type::UInt:
      return fmt::format("integer `{}`", node.uint_value);
    case Node::Type::Float:
      return fmt::format("floating point `{}`", format_float_positional(node.float_value));
    case Node::Type::String:
      return "string " + quote_debug(node.text);
    case Node::Type::Array:
      return "sequence";
    case Node::Type::Object:
      return "map";
  }
  return "value";
}

}  // namespace tolvo::json
