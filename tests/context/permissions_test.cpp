// The page's access check: own commands from the own origin, granted host commands for "main",
// refusals that name the command, and the URL opener's scope.
#include <gtest/gtest.h>

#include "context/permissions.h"

namespace tolvo::context {
namespace {

// kOtherWindow keeps kMain's local origin kind but not its window name, and kRemote keeps the
// window name but is Remote, so each refusal can be tied to one of the two checks.
const CallSource kMain{"main", OriginKind::Local, "corvatile-app://localhost/index.html"};
const CallSource kRemote{"main", OriginKind::Remote, "https://example.com/"};
const CallSource kOtherWindow{"second", OriginKind::Local, "corvatile-app://localhost/"};

// Flattens each AccessDecision alternative into one string, so a case can state the expected
// outcome, refusal text included, in a single field.
std::string describe(const AccessDecision& d) {
  if (std::holds_alternative<OwnCommand>(d)) return "own";
  if (auto* h = std::get_if<HostCommand>(&d)) return "host " + h->facility + " " + h->command;
  return "refused: " + std::get<Refused>(d).text;
}

TEST(Permissions, DecidesEachCall) {
  const AccessTables t = build_access_tables("main");
  struct Case {
    const CallSource* source;
    const char* name;
    const char* want;
  };
  // A name without a colon is the page's own command and passes from any local window, even in odd
  // case; a facility:command name needs a grant for that window, an empty half on either side of
  // the colon is refused, and a remote origin is refused for both kinds, with the text naming the
  // origin instead of the window.
  const Case cases[] = {
      {&kMain, "get_settings", "own"},
      {&kMain, "Get_settings", "own"},  // the dispatcher answers unknown names itself
      {&kMain, "dialog:open", "host dialog open"},
      {&kMain, "dialog:save", "host dialog save"},
      {&kMain, "dialog:message", "host dialog message"},
      {&kMain, "opener:open_url", "host opener open_url"},
      {&kMain, "window:title", "host window title"},
      {&kMain, "window:toggle_maximize", "host window toggle_maximize"},
      {&kMain, "window:set_title",
       "refused: Command window:set_title not allowed on window \"main\""},
      {&kMain, "window:close", "refused: Command window:close not allowed on window \"main\""},
      {&kMain, "window:set_size",
       "refused: Command window:set_size not allowed on window \"main\""},
      {&kMain, "fs:read_file", "refused: Command fs:read_file not allowed on window \"main\""},
      {&kMain, "shell:execute", "refused: Command shell:execute not allowed on window \"main\""},
      {&kMain, "dialog:", "refused: Command dialog: not allowed on window \"main\""},
      {&kMain, ":open", "refused: Command :open not allowed on window \"main\""},
      {&kRemote, "get_settings",
       "refused: Command get_settings not allowed from origin https://example.com/"},
      {&kRemote, "dialog:open",
       "refused: Command dialog:open not allowed from origin https://example.com/"},
      {&kOtherWindow, "dialog:open",
       "refused: Command dialog:open not allowed on window \"second\""},
      {&kOtherWindow, "get_settings", "own"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(check_access(t, *c.source, c.name)), c.want) << c.name;
  }
}

TEST(Permissions, OpenerScopeAllowsOnlyWebMailAndPhone) {
  const AccessTables t = build_access_tables("main");
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c#d", true},
      {"http://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:+82-2-000-0000", true},
      {"https://", true},
      {"file:///home/someone/notes.txt", false},
      {"javascript:alert(1)", false},
      {"corvatile-app://localhost/index.html", false},
      {"HTTPS://example.com", false},
      {"ftp://example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n", false},
      {" https://example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_allows(t, c.url), c.allowed) << c.url;
}

TEST(Permissions, GlobMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A * matches any run, the empty one included, and repeated stars act as one; the whole text
  // must match, so a trailing extra character fails.
  const Case cases[] = {
      {"*", "", true},      {"a*", "a", true},         {"a*", "ba", false},
      {"*b", "aab", true},  {"a*b*c", "axxbyc", true}, {"a*b*c", "axxbyd", false},
      {"a**", "abc", true}, {"abc", "abc", true},      {"abc", "abcd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace tolvo::context
