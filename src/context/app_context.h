// The application context: the program's identity, its one window and the page it shows, how the
// web view is secured, the default window icon, the page's access tables and the page asset
// table. Everything is fixed when the program is built; build_application_context assembles it
// once, on the start-up context thread, and the host only reads it afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/page_assets.h"
#include "context/permissions.h"

namespace tolvo::context {

// A semantic version: MAJOR.MINOR.PATCH[-PRE][+BUILD].
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // empty: no pre-release part
  std::string build;  // empty: no build part

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Strict semantic-version parse (no leading zeros in numbers, non-empty dot-separated
// identifiers of [0-9A-Za-z-]); none when `text` is not one.
std::optional<SemVer> parse_semver(std::string_view text);

struct Identity {
  std::string product_name;
  std::string version;
  SemVer semver;
  std::string identifier;
};

struct PackageRecord {
  std::string name;
  std::string description;
  std::string authors;
  SemVer version;
};

// The one window. Sizes are logical pixels; the host scales them by the display's factor.
struct WindowConfig {
  std::string label;       // every permission of the page is granted to this name
  std::string page_entry;  // a path served from the page assets
  std::string title;       // kept for the whole run; the document title never replaces it
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::optional<std::pair<int, int>> max_size;  // none: no largest size
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  std::optional<std::string> theme;  // none: follow the system
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool scripts = true;
  bool browser_extensions = false;
  bool autofill = true;
  bool incognito = false;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;      // none: no policy added
  std::optional<std::string> dev_content_security_policy;  // none
  bool isolation_frame = false;
  bool local_file_scheme = false;  // the page cannot load files of the computer
  std::vector<std::string> local_file_scope;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  bool tray_icon = false;
  bool global_host_library = false;  // the page reaches the host only through invoke
};

struct PackagingConfig {
  bool active = true;
  std::vector<std::string> icons;
  std::string page_folder;
};

// A 16 x 16 RGBA picture, rows top to bottom.
struct Icon {
  static constexpr int kSize = 16;
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
};

struct AppContext {
  Identity identity;
  WindowConfig window;
  SecurityConfig security;
  PackagingConfig packaging;
  AccessTables access;
  PackageRecord package;
  Icon default_icon;
  PageAssets assets;
};

// Fills the context from the program's constants; `assets` is moved in unchanged.
AppContext build_application_context(PageAssets assets);

}  // namespace tolvo::context
