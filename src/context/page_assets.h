// The page's files as compiled into the program: each file's path within the page and its
// Brotli-compressed bytes, plus the content-security hashes that apply to every page.
// The table is immutable: any thread may look files up and read them at once.
#pragma once

#include <cstdint>
#include <optional>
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

// The entry whose path equals `path` byte for byte (letter case counts), or nullptr.
const PageAsset* find_page_asset(const PageAssets& assets, std::string_view path);

// The plain bytes of the file at `path`, decompressed into a new buffer on every call; nothing
// when the path is not a key (or, which a built table never gives, its bytes do not decompress).
std::optional<std::string> read_page_asset(const PageAssets& assets, std::string_view path);

}  // namespace tolvo::context
