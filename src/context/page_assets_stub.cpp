// Placeholder until the build generates the page asset table.
#include "context/page_assets.h"

namespace tolvo::context {

PageAssets build_page_assets() { return {}; }

}  // namespace tolvo::context
