/*
 * Turns a page request path into an asset-table key, reads that entry, and pairs its bytes with a
 * content type picked by extension; it also decides whether a URI lies under the page origin. The
 * key is built before the lookup, so the query cut, the percent-decoding and the leading-slash
 * rule decide which entry is found.
 */
#include "platform/page_scheme.h"

#include "lib/text.h"

namespace tolvo::platform {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must be present: a "%4" at the end of the text is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = text::hex_digit_value(text[i + 1]);
      int lo = text::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Two hex digits make one byte, e.g. "%41" gives 4*16+1 = 65, "A".
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string asset_key(std::string_view request_path) {
  // With no "?" or "#", find gives npos and the whole path is kept.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string path = percent_decode(request_path);
  // Decoding comes first, so an encoded "%2F" at the front is stripped like a real slash;
  // "///a.js" becomes "/a.js", and "" or "/" becomes "/index.html".
  std::size_t slashes = path.find_first_not_of('/');
  path.erase(0, slashes == std::string::npos ? path.size() : slashes);
  if (path.empty()) return "/index.html";
  return "/" + path;
}

std::string_view content_type(std::string_view key) {
  if (key.ends_with(".html")) return "text/html";
  if (key.ends_with(".js")) return "text/javascript";
  if (key.ends_with(".css")) return "text/css";
  return "application/octet-stream";
}

std::optional<PageFile> serve_page(const context::PageAssets& assets,
                                   std::string_view request_path) {
  std::string key = asset_key(request_path);
  auto bytes = context::read_page_asset(assets, key);
  if (!bytes) return std::nullopt;
  return PageFile{std::move(*bytes), content_type(key)};
}

std::optional<std::string_view> page_uri_path(std::string_view uri) {
  // A URI shorter than the origin yields a shorter substr, so it fails the comparison.
  if (uri.substr(0, kPageOrigin.size()) != kPageOrigin) return std::nullopt;
  std::string_view rest = uri.substr(kPageOrigin.size());
  // "corvatile-app://localhost.evil/" or "...localhost:80/" are other origins.
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return std::nullopt;
  return rest;
}

bool is_page_origin_uri(std::string_view uri) { return page_uri_path(uri).has_value(); }

}  // namespace tolvo::platform
