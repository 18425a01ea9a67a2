// The page's files as compiled into the program: each file's path within the page and its
// Brotli-compressed bytes, plus the content-security hashes that apply to every page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::context {

struct PageAsset {
  std::string_view path;  // "/index.html", "/assets/index-BlKaJfAc.js", ...
  std::span<const std::uint8_t> brotli;
};

struct PageAssets {
  std::vector<PageAsset> files;
  std::vector<std::string> global_hashes;  // e.g. "'sha256-...'" of the script
};

// The table generated at build time from the built page.
PageAssets build_page_assets();

}  // namespace tolvo::context
