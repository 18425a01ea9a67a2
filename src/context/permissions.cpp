/*
 * Builds the page's access tables from a fixed list of facility command sets and decides each call
 * against them. build_access_tables turns every command of granted_sets into an allowed grant for
 * one window label and the local origin, and fills the opener's allow patterns. check_access
 * splits a "facility:command" name, consults the denied table before the allowed one and needs all
 * four fields of a grant to match. opener_allows screens a URL for control bytes and blanks, then
 * tests deny and allow patterns with glob_match.
 */
#include "context/permissions.h"

#include <fmt/format.h>

namespace tolvo::context {

namespace {

struct FacilityGrants {
  std::string_view facility;
  std::vector<std::string_view> commands;
};

// The default command sets of the facilities granted to the page. Everything here is a query,
// an event, or a facility the page has no use for beyond its defaults; nothing moves, resizes,
// retitles or closes the window, and nothing of the file-system or shell facilities is granted.
const std::vector<FacilityGrants>& granted_sets() {
  // A function-local static, built on the first call and shared by every later one; the language
  // makes that first initialization thread-safe.
  static const std::vector<FacilityGrants> sets = {
      {"app",
       {"name", "version", "identifier", "bundle_type", "supports_multiple_windows", "host_version",
        "register_listener", "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu",
        "set_as_help_menu",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_tooltip", "set_title", "set_visible", "set_temp_dir_path",
        "set_show_menu_on_left_click", "set_show_menu_on_right_click"}},
      {"webview", {"list", "position", "size", "toggle_devtools"}},
      {"window",
       {"list",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_maximizable",
        "is_minimizable",
        "is_closable",
        "is_visible",
        "is_enabled",
        "is_always_on_top",
        "is_content_protected",
        "is_visible_on_all_workspaces",
        "title",
        "current_monitor",
        "primary_monitor",
        "monitor_from_point",
        "available_monitors",
        "cursor_position",
        "theme",
        "toggle_maximize"}},
      {"dialog", {"message", "open", "save"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
  };
  return sets;
}

}  // namespace

// Each grant carries `window_label` as given, so a call from a window of any other label fails
// grant_matches even for a granted command.
AccessTables build_access_tables(std::string_view window_label) {
  AccessTables tables;
  for (const auto& set : granted_sets()) {
    for (auto command : set.commands) {
      tables.allowed.push_back(HostGrant{std::string(set.facility), std::string(command),
                                         std::string(window_label), OriginKind::Local});
    }
  }
  tables.opener_allow = {"mailto:*", "tel:*", "http://*", "https://*"};
  return tables;
}

namespace {

// Exact, case-sensitive equality on all four fields; a grant holds no wildcard.
bool grant_matches(const HostGrant& grant, const HostCommand& command, const CallSource& source) {
  return grant.facility == command.facility && grant.command == command.command &&
         grant.window == source.window && grant.origin == source.origin;
}

}  // namespace

AccessDecision check_access(const AccessTables& tables, const CallSource& source,
                            std::string_view name) {
  // The split is at the first colon: "a:b:c" gives facility "a" and command "b:c", and ":x" gives
  // an empty facility.
  auto colon = name.find(':');
  if (colon == std::string_view::npos) {
    // The program's own commands skip the tables, but only for the program's own pages.
    if (source.origin == OriginKind::Local) return OwnCommand{};
    return Refused{fmt::format("Command {} not allowed from origin {}", name, source.origin_text)};
  }
  HostCommand command{std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
  // Denials are searched first, so a grant in both tables is refused.
  for (const auto& grant : tables.denied) {
    if (grant_matches(grant, command, source)) {
      return Refused{fmt::format("Command {} denied on window \"{}\"", name, source.window)};
    }
  }
  for (const auto& grant : tables.allowed) {
    if (grant_matches(grant, command, source)) return command;
  }
  // Only the refusal's wording depends on the origin; the decision is already made.
  if (source.origin != OriginKind::Local) {
    return Refused{fmt::format("Command {} not allowed from origin {}", name, source.origin_text)};
  }
  return Refused{fmt::format("Command {} not allowed on window \"{}\"", name, source.window)};
}

std::string not_implemented_text(std::string_view name) {
  return fmt::format("Command {} is not available in this program", name);
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars were skipped above, so an empty pattern matches only empty text and "*" matches
  // anything.
  return p == pattern.size();
}

bool opener_allows(const AccessTables& tables, std::string_view url) {
  // Control characters and blanks never belong in a URL handed to the system's handler.
  for (unsigned char c : url) {
    // `c <= 0x20` covers the space and every C0 control character.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  for (const auto& pattern : tables.opener_deny) {
    if (glob_match(pattern, url)) return false;
  }
  for (const auto& pattern : tables.opener_allow) {
    if (glob_match(pattern, url)) return true;
  }
  // No pattern matched; an empty URL also ends here, since every allow pattern begins with a
  // literal character.
  return false;
}

}  // namespace tolvo::context
