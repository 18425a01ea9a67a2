// Helpers that turn a command's result into its answer: json_reply writes the result as compact
// JSON (records through their write_json overloads), map_err turns an AppError into its text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dispatch/dispatcher.h"
#include "json/writer.h"
#include "lib/error.h"
#include "lib/result.h"

namespace tolvo {

inline void write_json(json::JsonWriter& w, const std::string& text) { w.value(text); }
inline void write_json(json::JsonWriter& w, std::nullptr_t) { w.null(); }

template <class T>
void write_json(json::JsonWriter& w, const std::optional<T>& value) {
  if (value) {
    write_json(w, *value);
  } else {
    w.null();
  }
}

template <class T>
void write_json(json::JsonWriter& w, const std::vector<T>& list) {
  w.begin_array();
  for (const auto& item : list) write_json(w, item);
  w.end_array();
}

template <class T>
std::string json_reply(const T& value) {
  json::JsonWriter w;
  write_json(w, value);
  return w.take();
}

inline std::string map_err(const AppError& error) { return error.display(); }

// The answer for a Result: its value as JSON, or its error's display text.
template <class T>
CommandReply reply_result(const Result<T>& result) {
  if (!result.ok()) return CommandReply::failure(map_err(result.error()));
  return CommandReply::success(json_reply(result.value()));
}

}  // namespace tolvo
