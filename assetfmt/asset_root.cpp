/*
 * Turns the asset root compiled in as a macro into a path.
 */
#include "assetfmt/asset_root.h"

namespace tervanix::assetfmt {

std::filesystem::path default_asset_root()
{
    return std::filesystem::path(TERVANIX_DEFAULT_ASSET_ROOT);
}

} // namespace tervanix::assetfmt
