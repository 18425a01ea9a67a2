// json::Node: the JSON value that the record decoders read. It is built either from a parsed
// argument DOM (keys in ascending byte order, each once, no positions) or by the text reader of
// stored documents (keys in document order, repeats kept, byte offsets of every value), so that
// one field table per record serves both.
//
// Both builders refuse values nested deeper than kMaxNesting: a Node is built, read and freed
// recursively, and hostile nesting (a few kilobytes of brackets) would otherwise overflow the
// stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tolvo::json {

struct Member;

// The deepest nesting of arrays and objects a reader accepts (a scalar is 0 deep, [] 1, [[]] 2);
// far beyond anything the program writes or the page sends.
inline constexpr std::size_t kMaxNesting = 128;
inline constexpr std::string_view kNestingLimitMessage = "recursion limit exceeded";

struct Node {
  enum class Type { Null, Bool, Int, UInt, Float, String, Array, Object };

  Type type = Type::Null;
  bool boolean = false;
  std::int64_t int_value = 0;    // Type::Int: a negative integer
  std::uint64_t uint_value = 0;  // Type::UInt: a non-negative integer
  double float_value = 0;        // Type::Float: written with a fraction or exponent, or too large
  std::string text;              // Type::String
  std::vector<Node> items;       // Type::Array
  std::vector<Member> members;   // Type::Object, in the order the reader visits them

  // Byte offsets into the source text: `begin` at the value's first byte, `end` one past its
  // last. Zero for nodes made from a DOM, whose errors carry no position.
  std::size_t begin = 0;
  std::size_t end = 0;

  // The DOM value as a Node, or none when it nests deeper than kMaxNesting. The DOM itself is
  // parsed and freed without recursion, so only this conversion needs the bound.
  static std::optional<Node> from_dom(const nlohmann::json& value);
};

struct Member {
  std::string key;
  Node value;
  std::size_t key_end = 0;  // one past the key's closing quote in the source text
};

// How an "invalid type" or "invalid value" message names the value found:
// null, boolean `true`, integer `5`, floating point `1.0`, string "abc", sequence, map.
std::string describe(const Node& node);

// Shortest text that reads back as the same double, always with a fraction or an exponent
// ("50.0", "0.1"); positional, as the descriptions of found values print it.
std::string format_float_positional(double value);

}  // namespace tolvo::json
