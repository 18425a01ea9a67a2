#include "context/app_context.h"

namespace tolvo::context {

PageAssets build_page_assets() { return {}; }

AppContext build_application_context(PageAssets assets) { return AppContext{std::move(assets)}; }

}  // namespace tolvo::context
