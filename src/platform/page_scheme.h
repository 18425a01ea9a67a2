// Serving the page from the compiled-in asset table: the request-path rules, the content types,
// and the Brotli decompression each request does. Used by the window's custom scheme and by the
// test bridge's loopback server, so both serve exactly the same bytes. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "context/page_assets.h"

namespace tolvo::platform {

// The scheme and origin under which the window loads the program's own pages.
inline constexpr std::string_view kPageScheme = "corvatile-app";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageOrigin = "corvatile-app://localhost";

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The asset key for a request path: cut at the first "?" or "#", percent-decoded, with exactly one
// leading "/"; an empty path is the page entry "/index.html".
std::string asset_key(std::string_view request_path);

// The content type by extension: "text/html", "text/javascript", "text/css"; others
// "application/octet-stream".
std::string_view content_type(std::string_view key);

struct PageFile {
  std::string bytes;
  std::string_view content_type;
};

// One request of the page: its file decompressed anew, or none (not found).
std::optional<PageFile> serve_page(const context::PageAssets& assets,
                                   std::string_view request_path);

// Whether `uri` belongs to the program's own pages ("corvatile-app://localhost" and a path).
bool is_page_origin_uri(std::string_view uri);

// The path part (with query and fragment) of a URI of the program's own pages.
std::optional<std::string_view> page_uri_path(std::string_view uri);

}  // namespace tolvo::platform
