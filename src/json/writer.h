// JsonWriter: compact JSON text (no blanks, no line breaks) written in the order the caller gives,
// so that every record keeps its own field order. Strings escape only the quote, the backslash and
// characters below U+0020; everything else, Korean included, goes out as its UTF-8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::json {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& null();
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(bool b);
  JsonWriter& value(std::int64_t n);
  JsonWriter& value(std::uint64_t n);
  JsonWriter& value(int n) { return value(static_cast<std::int64_t>(n)); }
  JsonWriter& value(unsigned n) { return value(static_cast<std::uint64_t>(n)); }
  // Shortest text that reads back as the same double; a whole number keeps ".0"; not finite: null.
  JsonWriter& value(double d);
  JsonWriter& value(const std::optional<std::string>& text);
  JsonWriter& value(const std::optional<std::string_view>& text);
  JsonWriter& value(const std::vector<std::string>& list);

  // Appends an already written JSON value.
  JsonWriter& raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  std::size_t size() const { return out_.size(); }
  // Room for `bytes` of text in all, so a long text is written without moving what is there.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  void separate();

  std::string out_;
  bool need_comma_ = false;
};

// A JSON string literal for `text`, with the writer's escaping.
std::string quote(std::string_view text);

// The writers of the plain values that records are made of. A record's own write_json lives
// beside the record, in its namespace, and is found from here by argument-dependent lookup.
inline void write_json(JsonWriter& w, const std::string& text) { w.value(text); }
inline void write_json(JsonWriter& w, std::nullptr_t) { w.null(); }

template <class T>
void write_json(JsonWriter& w, const std::optional<T>& value) {
  if (value) {
    write_json(w, *value);
  } else {
    w.null();
  }
}

template <class T>
void write_json(JsonWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& item : list) write_json(w, item);
  w.end_array();
}

}  // namespace tolvo::json
