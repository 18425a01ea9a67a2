// The page's access tables and the check every call from a web view goes through.
//
// A call names either one of the program's own commands (a plain snake_case name, sent to the
// dispatcher) or a command of one of the host's facilities, written "facility:command"
// ("dialog:open", "opener:open_url"). Own commands pass only from the program's own pages; a host
// command passes only when the allowed table grants it to the calling window for pages of the
// program's own origin. The tables are data fixed at build time; nothing changes them at run time.
// Safe to read from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvo::context {

// Where the calling page comes from: the program's own pages, or anything else.
enum class OriginKind { Local, Remote };

struct HostGrant {
  std::string facility;
  std::string command;
  std::string window;  // the one window the grant is for
  OriginKind origin = OriginKind::Local;
};

struct AccessTables {
  std::vector<HostGrant> allowed;
  std::vector<HostGrant> denied;  // none in this program
  // The URL opener may open only URLs matching one of these ("*" matches any run of characters).
  std::vector<std::string> opener_allow;
  std::vector<std::string> opener_deny;
  // Whether the program's own commands go through the tables too: they do not.
  bool own_commands_checked = false;
};

AccessTables build_access_tables(std::string_view window_label);

// Where one call comes from.
struct CallSource {
  std::string window;  // the label of the calling window
  OriginKind origin = OriginKind::Remote;
  std::string origin_text;  // for the refusal text, e.g. "https://example.com"
};

struct OwnCommand {};
struct HostCommand {
  std::string facility;
  std::string command;
};
struct Refused {
  std::string text;  // names the command
};
using AccessDecision = std::variant<OwnCommand, HostCommand, Refused>;

// Decides one call by the tables: an own command from the own origin, a granted host command,
// or a refusal whose text names the command.
AccessDecision check_access(const AccessTables& tables, const CallSource& source,
                            std::string_view name);

// The refusal text for a granted host command that this host does not implement.
std::string not_implemented_text(std::string_view name);

// Whether the URL opener may open `url` under the tables' scope.
bool opener_allows(const AccessTables& tables, std::string_view url);

// "*" matches any run of characters (also none); every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tolvo::context
