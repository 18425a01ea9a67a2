/*
 * Builds compact JSON by appending to one string buffer, with need_comma_ as the only state
 * between calls. Every method that starts a value, an object, an array or a key calls separate()
 * first, which writes a comma only when a sibling already stands at this level. Opening brackets
 * and key() then clear the flag, so the first member or the value after the colon gets no comma;
 * closing brackets set it, so the next sibling gets one. The caller must pair begin and end calls
 * and give a key before each object member, because nothing here checks the structure.
 */
#include "json/writer.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace tolvo::json {

namespace {

// Bytes that cannot stand in a JSON string as they are.
constexpr auto kNeedsEscape = [] {
  // The quote, the backslash and every byte below 0x20 are marked. Bytes 0x80 and up stay false,
  // so UTF-8 sequences are copied unchanged.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    // Copy the longest run that needs no escape in one go.
    const char* run = p;
    while (p < end && !kNeedsEscape[static_cast<unsigned char>(*p)]) ++p;
    out.append(run, static_cast<std::size_t>(p - run));
    // Past the run, p is either at the end or at one byte that needs an escape.
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      // clang-format off
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      // clang-format on
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out += '"';
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

void JsonWriter::separate() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  // No separate() here, so no comma goes before '}'. Setting the flag makes the next sibling take
  // one.
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  append_quoted(out_, name);
  out_ += ':';
  // After the colon the flag is cleared, so the member's value follows with no comma.
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  separate();
  append_quoted(out_, text);
  return *this;
}

JsonWriter& JsonWriter::value(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t n) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", n);
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t n) {
  separate();
  fmt::format_to(std::back_inserter(out_), "{}", n);
  return *this;
}

JsonWriter& JsonWriter::value(double d) {
  // null() does its own separate(), so returning before this method's separate() avoids writing
  // two commas.
  if (!std::isfinite(d)) return null();
  separate();
  std::string s = fmt::format("{}", d);
  // fmt's "{}" prints the whole double 3.0 as "3", and the added ".0" makes it "3.0". A text such
  // as "1e+20" already has an 'e' and is left as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  out_ += s;
  return *this;
}

JsonWriter& JsonWriter::value(const std::optional<std::string>& text) {
  return text ? value(*text) : null();
}

JsonWriter& JsonWriter::value(const std::optional<std::string_view>& text) {
  return text ? value(*text) : null();
}

JsonWriter& JsonWriter::value(const std::vector<std::string>& list) {
  begin_array();
  for (const auto& item : list) value(item);
  return end_array();
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  // The comma is handled as for any other value, but the text itself is appended unchecked.
  separate();
  out_ += json;
  return *this;
}

}  // namespace tolvo::json
