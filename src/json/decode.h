// Record decoding: one field table per record, read from a json::Node in the object form (keys
// matched byte for byte, unknown keys skipped, a repeated key refused) or in the array form
// (values in field order). The messages are those the page and the stored-settings reader show:
// "missing field `x`", "invalid type: {found}, expected {exp}", "invalid value: ...",
// "invalid length {n}, expected ...", "duplicate field `x`".
//
// Errors carry the byte offset at which reading stopped; the text reader turns it into a line and
// column, the argument reader drops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/node.h"

namespace tolvo::json {

struct DecodeError {
  std::string message;
  std::size_t offset = 0;
};

// Typed, not a Status: only ever a reader's error, with the offset its position comes from.
using Decoded = std::optional<DecodeError>;  // nullopt: the value was read

// Building blocks for messages; the offset follows where a streaming reader would have stopped.
DecodeError invalid_type(const Node& found, std::string_view expected);
DecodeError invalid_value(const Node& found, std::string_view expected);

// Primitive readers. `expected` texts: "a string", "a boolean", "i64", "u64", "u32", "u16", "f64",
// "a sequence".
Decoded read_string(const Node& node, std::string& out);
Decoded read_bool(const Node& node, bool& out);
Decoded read_i64(const Node& node, std::int64_t& out);
Decoded read_u64(const Node& node, std::uint64_t& out);
Decoded read_u32(const Node& node, std::uint32_t& out);
Decoded read_u16(const Node& node, std::uint16_t& out);
Decoded read_f64(const Node& node, double& out);
Decoded read_string_list(const Node& node, std::vector<std::string>& out);

// An optional value: JSON null gives none, anything else goes to the value's reader.
template <class T, Decoded (*Read)(const Node&, T&)>
Decoded read_optional(const Node& node, std::optional<T>& out) {
  if (node.type == Node::Type::Null) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto err = Read(node, value)) return err;
  out = std::move(value);
  return std::nullopt;
}

// A field reader bound to one member of a record: reads the value with `Read` into `out.*Member`.
template <class R, class T, T R::*Member, Decoded (*Read)(const Node&, T&)>
Decoded read_member(const Node& node, R& out) {
  return Read(node, out.*Member);
}

// One field of a record: its JSON key, how to read its value into the record, and whether an
// absent key is an error (otherwise the record keeps the value it was given beforehand).
template <class R>
struct Field {
  std::string_view name;
  Decoded (*read)(const Node&, R&);
  bool required = true;
};

template <class R>
struct RecordSpec {
  std::string_view name;  // "struct NewInventoryRequest": what an invalid type expected
  std::span<const Field<R>> fields;
  // The array form is complete from this many values on; the rest keep their defaults.
  std::size_t min_array_len;
  // How a longer array is refused: "expected fewer elements in array", or, when set, with the
  // record's own length, "expected struct X with N elements".
  bool too_long_names_length = false;
};

namespace detail {
DecodeError missing_field(std::string_view name, std::size_t offset);
DecodeError duplicate_field(std::string_view name, std::size_t offset);
// "invalid length {count}, expected {record} with {fields} elements"
DecodeError too_few(std::size_t count, std::string_view record, std::size_t fields,
                    std::size_t offset);
DecodeError too_many(std::size_t count, std::size_t offset);
}  // namespace detail

// Reads `node` into `out`, which holds the defaults of the optional fields on entry.
// On failure `out` is left partly written; callers drop it.
template <class R>
Decoded decode_record(const RecordSpec<R>& spec, const Node& node, R& out) {
  const auto& fields = spec.fields;
  if (node.type == Node::Type::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (const Member& member : node.members) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != member.key) continue;
        if (seen[i]) return detail::duplicate_field(member.key, member.key_end);
        seen[i] = true;
        if (auto err = fields[i].read(member.value, out)) return err;
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].required && !seen[i]) return detail::missing_field(fields[i].name, node.end);
    }
    return std::nullopt;
  }
  if (node.type == Node::Type::Array) {
    const auto& items = node.items;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= items.size()) {
        if (i < spec.min_array_len) {
          return detail::too_few(items.size(), spec.name, fields.size(), node.end);
        }
        break;
      }
      if (auto err = fields[i].read(items[i], out)) return err;
    }
    if (items.size() > fields.size()) {
      const std::size_t offset = items[fields.size()].begin;
      return spec.too_long_names_length
                 ? detail::too_few(items.size(), spec.name, fields.size(), offset)
                 : detail::too_many(items.size(), offset);
    }
    return std::nullopt;
  }
  return invalid_type(node, spec.name);
}

}  // namespace tolvo::json
