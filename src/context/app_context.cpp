#include "context/app_context.h"

namespace tolvo::context {

AppContext build_application_context(PageAssets assets) { return AppContext{std::move(assets)}; }

}  // namespace tolvo::context
