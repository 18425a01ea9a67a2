/*
 * Builds the AppContext the application starts with: the product identity with its parsed semantic
 * version, the main window's settings, the packaging icon paths, access tables for the main
 * window, the package record and a 16 by 16 default icon drawn from a character grid. parse_semver
 * splits off a build part after the first '+' and then a pre-release after the first '-', and only
 * then reads the dotted major, minor and patch numbers. build_application_context throws
 * std::logic_error when the built-in version text does not parse, and moves the page assets in
 * last.
 */
#include "context/app_context.h"

#include <cctype>
#include <stdexcept>
#include <string_view>

namespace tolvo::context {

namespace {

constexpr std::string_view kProductName = "Tolvo_QRcode";
constexpr std::string_view kVersion = "1.0.7";
constexpr std::string_view kIdentifier = "com.tolvo.qrcode.client";
constexpr std::string_view kPackageName = "tolvo-qrcode";
constexpr std::string_view kDescription =
    "Tolvo QRcode - 서버 없이 단독 PC에서 동작하는 재고 정리 · QR 생성 프로그램";
constexpr std::string_view kAuthors = "Tolvo QRcode team";

// A number identifier: digits only, no leading zero unless it is "0".
bool parse_number(std::string_view text, std::uint64_t& out) {
  // Rejects empty text and leading zeros such as "01"; "0" and "10" pass.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying that value*10 + digit stays within UINT64_MAX, so
    // "18446744073709551616" is rejected instead of wrapping.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; numeric pre-release identifiers may not
// have leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    // When there is no further dot, npos as the length takes the rest of the text.
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
      if (c < '0' || c > '9') all_digits = false;
    }
    // The leading-zero rule holds only for pre-release parts: "1.0.0-01" fails, while the build
    // part "001" passes.
    if (numeric_rule && all_digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// The window icon: a small finder-pattern mark in the product's navy and sky blue.
constexpr std::string_view kIconRows[Icon::kSize] = {
    "                ",  //
    " ############## ",  //
    " #oooooooooooo# ",  //
    " #o###oooo###o# ",  //
    " #o#+#oooo#+#o# ",  //
    " #o###oooo###o# ",  //
    " #oooo+oo+oooo# ",  //
    " #ooo++oo++ooo# ",  //
    " #oooo+oo+oooo# ",  //
    " #o###o++oooo+# ",  //
    " #o#+#oo+o+o+o# ",  //
    " #o###o+oo++oo# ",  //
    " #oooooo+o+o++# ",  //
    " #oooooooooooo# ",  //
    " ############## ",  //
    "                ",  //
};

// Each character becomes four bytes in R, G, B, A order; a space or any unlisted character stays
// all zero, which is transparent. i advances by 4 per pixel across 16 rows of 16 characters.
Icon build_default_icon() {
  Icon icon;
  std::size_t i = 0;
  for (auto row : kIconRows) {
    for (char c : row) {
      std::uint8_t r = 0, g = 0, b = 0, a = 0;
      switch (c) {
        case '#':
          r = 0x1e, g = 0x29, b = 0x3b, a = 0xff;
          break;
        case 'o':
          r = 0xff, g = 0xff, b = 0xff, a = 0xff;
          break;
        case '+':
          r = 0x0e, g = 0xa5, b = 0xe9, a = 0xff;
          break;
        default:
          break;
      }
      icon.rgba[i++] = r;
      icon.rgba[i++] = g;
      icon.rgba[i++] = b;
      icon.rgba[i++] = a;
    }
  }
  return icon;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The '+' is split off first, so a '-' inside the build part is not read as a pre-release;
  // "1.0.0+b-1" gives build "b-1" and no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // For example, "1.0.7-rc.1" gives the pre-release "rc.1" and leaves "1.0.7".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    std::string_view pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    v.pre = std::string(pre);
    text = text.substr(0, dash);
  }
  auto dot1 = text.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  // Two dots are required; a third would end up in the patch text, where parse_number rejects it.
  auto dot2 = text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, dot1), v.major) ||
      !parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_number(text.substr(dot2 + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

AppContext build_application_context(PageAssets assets) {
  AppContext ctx;

  // The version text is a constant of the program; failing to parse it is a build mistake.
  auto semver = parse_semver(kVersion);
  if (!semver) throw std::logic_error("the built-in version is not a semantic version");
  ctx.identity =
      Identity{std::string(kProductName), std::string(kVersion), *semver, std::string(kIdentifier)};

  WindowConfig& w = ctx.window;
  w.label = "main";
  w.page_entry = "index.html";
  w.title = "Tolvo QRcode v1.0.7";
  w.width = 1280;
  w.height = 800;
  w.min_width = 1024;
  w.min_height = 600;

  ctx.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  ctx.packaging.page_folder = "../build";

  // The access tables are keyed by the window label set above, so the two must stay the same.
  ctx.access = build_access_tables(w.label);
  ctx.package = PackageRecord{std::string(kPackageName), std::string(kDescription),
                              std::string(kAuthors), *semver};
  ctx.default_icon = build_default_icon();
  ctx.assets = std::move(assets);
  return ctx;
}

}  // namespace tolvo::context
