// Helpers that turn a command's result into its answer: json_reply writes the result as compact
// JSON (records through their write_json overloads), map_err turns an AppError into its text.
#pragma once

#include <string>

#include "dispatch/dispatcher.h"
#include "json/writer.h"
#include "lib/error.h"
#include "lib/result.h"

namespace tolvo::dispatch {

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

}  // namespace tolvo::dispatch
