// The route of one call from a page to the native side, shared by the window's invoke bridge and
// the test bridge: the access check, the program's dispatcher for own commands, the host's
// facilities for granted host commands, and the envelope every answer travels in.
//
// The envelope is one JSON text, {"ok":true,"value":...} or {"ok":false,"error":"..."}, which the
// page's bridge script unwraps so that a failure rejects with the bare error text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/permissions.h"
#include "dispatch/dispatcher.h"
#include "json/decode.h"
#include "lib/result.h"

namespace tolvo::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

// Options of the file-open and file-save dialogs; unknown keys are ignored.
struct DialogOptions {
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
};

json::Decoded decode(const json::Node& node, DialogOptions& out);

// A file-name pattern that matches "*.ext" in any letter case ("*.[xX][lL][sS][xX]"), as the
// system's dialogs elsewhere do; "*" matches every file.
std::string extension_pattern(std::string_view extension);

enum class MessageKind { Info, Warning, Error };

// "info", "warning" or "error".
json::Decoded decode(const json::Node& node, MessageKind& out);

struct MessageOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::Info;
};

// The host facilities that this host implements. Each dialog answers `respond` exactly once, on
// the thread the facility chooses; a cancelled dialog answers null.
class HostFacilities {
 public:
  virtual ~HostFacilities() = default;
  // The chosen path as a JSON text (a list of them with `multiple`), or null.
  virtual void open_file(const DialogOptions& options, dispatch::Responder respond) = 0;
  // The chosen path, or null.
  virtual void save_file(const DialogOptions& options, dispatch::Responder respond) = 0;
  virtual void message(const MessageOptions& options, dispatch::Responder respond) = 0;
  // Hands a URL that the opener's scope allows to the system's handler. Both fail with an
  // Internal error whose text is the command's answer.
  virtual Status open_url(const std::string& url) = 0;
  // Shows `path` in the system's file manager.
  virtual Status reveal_item(const std::string& path) = 0;
};

// The envelope text of one answer.
std::string envelope(const dispatch::CommandReply& reply);

class InvokeRouter {
 public:
  InvokeRouter(const context::AccessTables& tables, dispatch::Dispatcher& dispatcher,
               HostFacilities& facilities)
      : tables_(tables), dispatcher_(dispatcher), facilities_(facilities) {}

  // Routes one call; `respond` gets exactly one answer, possibly from a worker thread.
  void call(const context::CallSource& source, std::string_view name, nlohmann::json args,
            dispatch::Responder respond);

  // The largest bridge message read. The largest real one, a settings patch carrying every
  // preset list or a registration with long texts, is a few kilobytes: this holds a thousand
  // times that, while parsing the costliest message of this size (1.4 million empty objects)
  // takes about 110 MiB.
  static constexpr std::size_t kMaxMessageBytes = std::size_t{4} << 20;
  // The deepest nesting of a bridge message ({"cmd":...,"args":{}} is 2 deep); real ones nest
  // 5 levels at most. Each level costs the parser memory, so a few megabytes of "[" would take
  // gigabytes. It lies above an argument's own bound (json::kMaxNesting), which still names the
  // argument that nests too deep.
  static constexpr std::size_t kMaxMessageNesting = 512;

  // Routes one bridge message, the JSON text {"cmd": name, "args": {...}}; `respond` gets the
  // envelope text. A message that is not one, is larger or nested deeper than the bounds above,
  // or runs the parser out of memory, is answered "invalid invoke message" at once.
  void handle_message(const context::CallSource& source, std::string_view message,
                      std::function<void(std::string)> respond);

 private:
  void call_host(const context::HostCommand& command, std::string_view name,
                 const nlohmann::json& args, dispatch::Responder respond);

  const context::AccessTables& tables_;
  dispatch::Dispatcher& dispatcher_;
  HostFacilities& facilities_;
};

}  // namespace tolvo::platform
