// The application context: the program's identity, its one window and the page it shows, fixed
// at build time. Built once by build_application_context on the start-up context thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::context {

// One file of the page, Brotli-compressed, by its path within the page ("/index.html").
struct PageAsset {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

struct PageAssets {
  std::vector<PageAsset> files;
  std::vector<std::string> global_hashes;  // content-security hashes that apply to every page
};

struct AppContext {
  PageAssets assets;
};

// The page's files as compiled into the program.
PageAssets build_page_assets();

AppContext build_application_context(PageAssets assets);

}  // namespace tolvo::context
