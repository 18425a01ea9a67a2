// The application context: identity, the window record, the icon, and the access tables as built.
#include <gtest/gtest.h>

#include <set>

#include "context/app_context.h"

namespace tolvo::context {
namespace {

// An empty PageAssets is passed because only identity and package are checked here; the package
// version must be the very SemVer the identity carries, so the two cannot drift apart.
TEST(AppContext, IdentityAndPackage) {
  AppContext ctx = build_application_context({});
  EXPECT_EQ(ctx.identity.product_name, "Tolvo_QRcode");
  EXPECT_EQ(ctx.identity.version, "1.0.7");
  EXPECT_EQ(ctx.identity.semver, (SemVer{1, 0, 7, "", ""}));
  EXPECT_EQ(ctx.identity.identifier.size(), 23u);
  EXPECT_EQ(ctx.package.name, "tolvo-qrcode");
  EXPECT_EQ(ctx.package.description.size(), 97u);
  EXPECT_EQ(ctx.package.version, ctx.identity.semver);
  EXPECT_FALSE(ctx.package.authors.empty());
}

TEST(AppContext, OneWindowAsTheProgramOpensIt) {
  const WindowConfig w = build_application_context({}).window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page_entry, "index.html");
  EXPECT_EQ(w.title, "Tolvo QRcode v1.0.7");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280, 800));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(1024, 600));
  // No maximum size is set, so only the 1024 by 600 minimum bounds how the window may be resized.
  EXPECT_FALSE(w.max_size.has_value());
  EXPECT_FALSE(w.centered);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.fullscreen || w.maximized);
  EXPECT_TRUE(w.visible && w.focus && w.decorations);
  EXPECT_FALSE(w.transparent || w.always_on_top || w.always_on_bottom || w.skip_taskbar);
  EXPECT_FALSE(w.zoom_hotkeys);
  EXPECT_TRUE(w.scripts && w.drag_drop);
  EXPECT_FALSE(w.incognito);
}

TEST(AppContext, SecurityAddsNothingToThePage) {
  const AppContext ctx = build_application_context({});
  EXPECT_FALSE(ctx.security.content_security_policy.has_value());
  EXPECT_FALSE(ctx.security.local_file_scheme);
  EXPECT_TRUE(ctx.security.local_file_scope.empty());
  EXPECT_TRUE(ctx.security.extra_headers.empty());
  EXPECT_FALSE(ctx.security.global_host_library);
}

TEST(AppContext, DefaultIconIsSixteenSquareRgba) {
  const Icon icon = build_application_context({}).default_icon;
  // Sixteen by sixteen pixels at four bytes each gives 1024 bytes.
  EXPECT_EQ(icon.rgba.size(), 1024u);
  // Opaque pixels in the middle, a transparent border row.
  EXPECT_EQ(icon.rgba[3], 0);
  // Index 3 is the alpha byte of the top-left pixel; (8 * 16 + 8) * 4 + 3 = 547 is the alpha byte
  // of the pixel at row 8, column 8.
  EXPECT_EQ(icon.rgba[(8 * 16 + 8) * 4 + 3], 0xff);
}

TEST(AppContext, AssetsAreMovedInUnchanged) {
  static const std::uint8_t bytes[] = {1, 2, 3};
  PageAssets assets{{{"/index.html", bytes}}, {"'sha256-x'"}};
  AppContext ctx = build_application_context(std::move(assets));
  ASSERT_EQ(ctx.assets.files.size(), 1u);
  EXPECT_EQ(ctx.assets.files[0].path, "/index.html");
  // Comparing data() pointers rather than contents shows the entry still points at the caller's
  // static bytes instead of holding its own copy.
  EXPECT_EQ(ctx.assets.files[0].brotli.data(), bytes);
  EXPECT_EQ(ctx.assets.global_hashes, std::vector<std::string>{"'sha256-x'"});
}

TEST(AppContext, AccessTablesGrantNinetySevenHostCommandsToMainOnly) {
  const AccessTables t = build_application_context({}).access;
  EXPECT_EQ(t.allowed.size(), 97u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_FALSE(t.own_commands_checked);
  std::set<std::string> seen;
  std::map<std::string, int> per_facility;
  for (const auto& g : t.allowed) {
    EXPECT_EQ(g.window, "main");
    EXPECT_EQ(g.origin, OriginKind::Local);
    // Inserting facility:command into a set fails on a repeat, so a grant listed twice is reported
    // by its command name.
    EXPECT_TRUE(seen.insert(g.facility + ":" + g.command).second) << "twice: " << g.command;
    ++per_facility[g.facility];
  }
  std::map<std::string, int> expected{
      {"app", 8},   {"event", 4},   {"image", 5},   {"menu", 22},  {"path", 8},  {"resources", 1},
      {"tray", 12}, {"webview", 4}, {"window", 28}, {"dialog", 3}, {"opener", 2}};
  // The eleven counts add up to the 97 grants: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28 + 3 + 2.
  EXPECT_EQ(per_facility, expected);
  EXPECT_EQ(t.opener_allow,
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(t.opener_deny.empty());
}

TEST(SemVer, ParsesStrictly) {
  struct Case {
    const char* text;
    std::optional<SemVer> want;
  };
  // The cases pin the strict rules: exactly three numeric parts, no leading zero in them or in a
  // numeric pre-release part, no empty pre-release, build or dot-separated part, no surrounding
  // space, and a part beyond the number type's range is refused rather than wrapped; build
  // metadata such as 001 keeps its leading zeros.
  const Case cases[] = {
      {"1.0.7", SemVer{1, 0, 7, "", ""}},
      {"0.0.0", SemVer{0, 0, 0, "", ""}},
      {"10.20.30", SemVer{10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", SemVer{1, 0, 0, "alpha.1", ""}},
      {"1.0.0-rc-1+build.5", SemVer{1, 0, 0, "rc-1", "build.5"}},
      {"1.0.0+001", SemVer{1, 0, 0, "", "001"}},
      {"1.0", std::nullopt},
      {"1.0.7.1", std::nullopt},
      {"01.0.7", std::nullopt},
      {"1.0.7-", std::nullopt},
      {"1.0.7-01", std::nullopt},
      {"1.0.7-a..b", std::nullopt},
      {"1.0.7+", std::nullopt},
      {" 1.0.7", std::nullopt},
      {"1.x.7", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tolvo::context
