// CallArgs: the top-level arguments of one command call. Each argument is read from its key with
// its type's reader; a failure becomes the call's answer
// "invalid args `{key}` for command `{command}`: {message}". An argument nested deeper than
// json::kMaxNesting fails so, with "recursion limit exceeded", when the command reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dispatch/path_arg.h"
#include "json/decode.h"
#include "json/node.h"
#include "lib/result.h"

namespace tolvo::dispatch {

// Argument readers for the plain types; records bring their own `decode` overloads.
inline json::Decoded decode(const json::Node& n, std::string& out) {
  return json::read_string(n, out);
}
inline json::Decoded decode(const json::Node& n, std::int64_t& out) {
  return json::read_i64(n, out);
}
inline json::Decoded decode(const json::Node& n, std::uint64_t& out) {
  return json::read_u64(n, out);
}

class CallArgs {
 public:
  // Arguments that are not a JSON object hold no keys.
  CallArgs(std::string_view command, const nlohmann::json& args);

  std::string_view command() const { return command_; }

  // Reads the argument under `key` into `out`. Fails with a Validation error whose text is the
  // call's answer.
  template <class T>
  Status read(std::string_view key, T& out) const {
    return read_with(key, [&](const json::Node& value) { return decode(value, out); });
  }

  // Reads a file path under `key`: a string without NUL characters (see dispatch/path_arg.h).
  Status read_path(std::string_view key, std::string& out) const {
    return read_with(key, [&](const json::Node& value) { return dispatch::read_path(value, out); });
  }

 private:
  struct Argument {
    std::string key;
    std::optional<json::Node> value;  // none: nested too deep
  };

  template <class Read>
  Status read_with(std::string_view key, Read&& read_value) const {
    const Argument* arg = find(key);
    if (arg == nullptr) {
      return failure(key, fmt::format("command {} missing required key {}", command_, key));
    }
    if (!arg->value) return failure(key, std::string(json::kNestingLimitMessage));
    if (auto err = read_value(*arg->value)) return failure(key, err->message);
    return ok_status();
  }

  const Argument* find(std::string_view key) const;
  AppError failure(std::string_view key, const std::string& message) const {
    return AppError::validation(
        fmt::format("invalid args `{}` for command `{}`: {}", key, command_, message));
  }

  std::string command_;
  std::vector<Argument> args_;
};

}  // namespace tolvo::dispatch
