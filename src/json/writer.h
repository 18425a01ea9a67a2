// JsonWriter: compact JSON text (no blanks, no line breaks) written in the order the caller gives,
// so that every record keeps its own field order. Strings escape only the quote, the backslash and
// characters below U+0020; everything else, Korean included, goes out as its UTF-8 bytes.
#pragma once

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
  // Starts over with nothing written, keeping the memory already taken.
  void clear() {
    out_.clear();
    need_comma_ = false;
  }

 private:
  void separate();

  std::string out_;
  bool need_comma_ = false;
};

// A JSON array of many elements (a list reply of 100,000 items, say), built element by element
// without ever moving what is already written: the elements go into blocks of a fixed size and
// are joined once, into a string of the exact length, by take(). The peak is about twice the
// text, where a string that doubles as it grows needs up to three times.
class JsonArrayBuilder {
 public:
  // A cleared writer for the next element; its text joins the array at the next call or at
  // take().
  JsonWriter& next_element();
  // The array's text, "[...]" with the elements comma-separated; the builder is empty after.
  std::string take();

 private:
  void flush_element();

  JsonWriter element_;
  bool has_element_ = false;
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;  // bytes in the blocks
};

// A JSON string literal for `text`, with the writer's escaping.
std::string quote(std::string_view text);

}  // namespace tolvo::json
