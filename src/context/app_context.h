// The application context: the program's identity, its one window and the page it shows, fixed
// at build time. Built once by build_application_context on the start-up context thread.
#pragma once

#include "context/page_assets.h"

namespace tolvo::context {

struct AppContext {
  PageAssets assets;
};

AppContext build_application_context(PageAssets assets);

}  // namespace tolvo::context
