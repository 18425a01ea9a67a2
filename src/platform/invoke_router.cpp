#include "platform/invoke_router.h"

#include <array>
#include <exception>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "dispatch/call_args.h"
#include "json/writer.h"
#include "lib/text.h"

namespace tolvo::platform {

using dispatch::CallArgs;
using dispatch::CommandReply;
using dispatch::Dispatcher;
using dispatch::Responder;

namespace {

using json::Decoded;
using json::Field;
using json::Node;

Decoded read_filter(const Node& node, FileFilter& out) {
  static constexpr std::array<Field<FileFilter>, 2> kFields{{
      {"name", [](const Node& n, FileFilter& f) { return json::read_string(n, f.name); }},
      {"extensions",
       [](const Node& n, FileFilter& f) { return json::read_string_list(n, f.extensions); }},
  }};
  static constexpr json::RecordSpec<FileFilter> kSpec{"struct DialogFilter", kFields, 2};
  return json::decode_record(kSpec, node, out);
}

Decoded read_filters(const Node& node, DialogOptions& out) {
  if (node.type == Node::Type::Null) {
    out.filters.clear();
    return std::nullopt;
  }
  if (node.type != Node::Type::Array) return json::invalid_type(node, "a sequence");
  std::vector<FileFilter> filters;
  for (const Node& item : node.items) {
    FileFilter filter;
    if (auto err = read_filter(item, filter)) return err;
    filters.push_back(std::move(filter));
  }
  out.filters = std::move(filters);
  return std::nullopt;
}

constexpr std::array<Field<DialogOptions>, 3> kOptionFields{{
    {"multiple",
     [](const Node& n, DialogOptions& o) {
       if (n.type == Node::Type::Null) return Decoded{};
       return json::read_bool(n, o.multiple);
     },
     false},
    {"filters", read_filters, false},
    {"defaultPath",
     [](const Node& n, DialogOptions& o) {
       return json::read_optional<std::string, json::read_string>(n, o.default_path);
     },
     false},
}};
constexpr json::RecordSpec<DialogOptions> kOptionSpec{"struct DialogOptions", kOptionFields, 0};

// Reads an optional argument: absent or null keeps `out` as it is.
template <class T>
Status read_optional_arg(const CallArgs& call, const nlohmann::json& args, std::string_view key,
                         T& out) {
  if (!args.is_object()) return ok_status();
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return ok_status();
  return call.read(key, out);
}

using Json = nlohmann::json;

// Frees `root`'s value without allocating. The DOM's own destructor first gathers a tree's
// values into a vector that it allocates, which ends the program when memory has just run out;
// this takes the leaves off one at a time along a path no deeper than a message may nest.
void release(Json& root) {
  std::array<Json*, InvokeRouter::kMaxMessageNesting + 1> path;
  std::size_t depth = 0;
  path[0] = &root;
  for (;;) {
    Json& node = *path[depth];
    Json* last = nullptr;
    if (node.is_array() && !node.empty()) {
      last = &node.back();
    } else if (node.is_object() && !node.empty()) {
      last = &std::prev(node.get_ref<Json::object_t&>().end())->second;
    }
    if (last == nullptr) {  // emptied: its parent takes it off next
      if (depth == 0) break;
      --depth;
    } else if (last->is_structured() && !last->empty()) {
      path[++depth] = last;
    } else if (node.is_array()) {
      node.get_ref<Json::array_t&>().pop_back();
    } else {
      auto& members = node.get_ref<Json::object_t&>();
      members.erase(std::prev(members.end()));
    }
  }
  root = nullptr;
}

// Builds the parsed message as the DOM's own parser does, but stops at nesting deeper than a
// message may have. Every value is in the tree from the moment it is made, so when memory runs
// out, whatever was built can still be released.
class MessageBuilder {
 public:
  explicit MessageBuilder(Json& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& key) {
    Json& value = open_[depth_ - 1]->get_ref<Json::object_t&>()[key];
    release(value);  // a repeated key: the later value replaces the earlier, as in the DOM
    member_ = &value;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  // The place of the next value: the root, the end of the open array, or the member just keyed.
  Json& next_place() {
    if (depth_ == 0) return root_;
    Json& parent = *open_[depth_ - 1];
    if (parent.is_array()) return parent.get_ref<Json::array_t&>().emplace_back();
    return *member_;
  }
  template <class T>
  bool add(T&& value) {
    Json made(std::forward<T>(value));
    next_place() = std::move(made);
    return true;
  }
  bool open(Json::value_t type) {
    if (depth_ == open_.size()) return false;
    Json made(type);
    Json& place = next_place();
    place = std::move(made);
    open_[depth_++] = &place;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  Json& root_;
  std::array<Json*, InvokeRouter::kMaxMessageNesting> open_{};
  std::size_t depth_ = 0;
  Json* member_ = nullptr;
};

struct Message {
  std::string name;
  Json args;
};

// The command and arguments of a bridge message, or none when it is not one. Memory running
// out while parsing, or anything else the parser throws, makes a bad message, never the end of
// the window.
std::optional<Message> read_message(std::string_view text) {
  if (text.size() > InvokeRouter::kMaxMessageBytes) return std::nullopt;
  Json parsed;
  bool read = false;
  try {
    MessageBuilder builder(parsed);
    read = Json::sax_parse(text, &builder);
  } catch (const std::exception&) {
    read = false;
  }
  std::optional<Message> message;
  if (read && parsed.is_object()) {
    try {
      auto cmd = parsed.find("cmd");
      auto args = parsed.find("args");
      if (cmd != parsed.end() && cmd->is_string()) {
        Json object = args == parsed.end() || args->is_null() ? Json::object() : std::move(*args);
        message = Message{std::move(cmd->get_ref<std::string&>()), std::move(object)};
      }
    } catch (const std::exception&) {
      message.reset();
    }
  }
  release(parsed);
  return message;
}

}  // namespace

Decoded decode(const Node& node, DialogOptions& out) {
  return json::decode_record(kOptionSpec, node, out);
}

Decoded decode(const Node& node, MessageKind& out) {
  std::string kind;
  if (auto err = json::read_string(node, kind)) return err;
  if (kind == "info") {
    out = MessageKind::Info;
  } else if (kind == "warning") {
    out = MessageKind::Warning;
  } else if (kind == "error") {
    out = MessageKind::Error;
  } else {
    return json::invalid_value(node, "one of `info`, `warning`, `error`");
  }
  return std::nullopt;
}

std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    if (text::is_ascii_letter(c)) {
      pattern += '[';
      pattern += text::ascii_lower_char(c);
      pattern += text::ascii_upper_char(c);
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      // A literal glob character: a one-character class.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::string envelope(const CommandReply& reply) {
  if (reply.ok) return R"({"ok":true,"value":)" + reply.body + "}";
  return R"({"ok":false,"error":)" + json::quote(reply.body) + "}";
}

void InvokeRouter::call(const context::CallSource& source, std::string_view name,
                        nlohmann::json args, Responder respond) {
  auto decision = context::check_access(tables_, source, name);
  if (auto* refused = std::get_if<context::Refused>(&decision)) {
    respond(CommandReply::failure(refused->text));
    return;
  }
  if (auto* host = std::get_if<context::HostCommand>(&decision)) {
    call_host(*host, name, args, std::move(respond));
    return;
  }
  // An own command; the dispatcher leaves a name it does not know to the host.
  auto fallback = respond;
  if (!dispatcher_.invoke_handler(name, std::move(args), std::move(respond))) {
    fallback(CommandReply::failure(Dispatcher::not_found_text(name)));
  }
}

void InvokeRouter::call_host(const context::HostCommand& command, std::string_view name,
                             const nlohmann::json& args, Responder respond) {
  CallArgs call(name, args);
  const std::string& facility = command.facility;
  const std::string& cmd = command.command;

  if (facility == "dialog" && (cmd == "open" || cmd == "save")) {
    DialogOptions options;
    if (auto read = read_optional_arg(call, args, "options", options); !read) {
      respond(CommandReply::failure(read.error()));
      return;
    }
    if (cmd == "open") {
      facilities_.open_file(options, std::move(respond));
    } else {
      facilities_.save_file(options, std::move(respond));
    }
    return;
  }
  if (facility == "dialog" && cmd == "message") {
    MessageOptions options;
    Status read = call.read("message", options.message);
    if (read) read = read_optional_arg(call, args, "title", options.title.emplace());
    if (options.title && options.title->empty()) options.title.reset();
    if (read) read = read_optional_arg(call, args, "kind", options.kind);
    if (!read) {
      respond(CommandReply::failure(read.error()));
      return;
    }
    facilities_.message(options, std::move(respond));
    return;
  }
  if (facility == "opener" && (cmd == "open_url" || cmd == "reveal_item_in_dir")) {
    std::string target;
    const char* key = cmd == "open_url" ? "url" : "path";
    if (auto read = call.read(key, target); !read) {
      respond(CommandReply::failure(read.error()));
      return;
    }
    Status done = ok_status();
    if (cmd == "open_url") {
      done = context::opener_allows(tables_, target)
                 ? facilities_.open_url(target)
                 : AppError::internal(fmt::format(
                       "Command {} refused the URL {}: not allowed by the opener's scope", name,
                       target));
    } else {
      done = facilities_.reveal_item(target);
    }
    respond(done ? CommandReply::success("null") : CommandReply::failure(done.error()));
    return;
  }
  respond(CommandReply::failure(context::not_implemented_text(name)));
}

void InvokeRouter::handle_message(const context::CallSource& source, std::string_view message,
                                  std::function<void(std::string)> respond) {
  std::optional<Message> read = read_message(message);
  if (!read) {
    respond(envelope(CommandReply::failure("invalid invoke message")));
    return;
  }
  call(source, read->name, std::move(read->args),
       [respond = std::move(respond)](CommandReply reply) { respond(envelope(reply)); });
}

}  // namespace tolvo::platform
