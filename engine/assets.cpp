#include "engine/assets.h"

namespace tervanix::engine {

Result<AssetStore> open_asset_store(GpuContext const&, std::filesystem::path root)
{
    return AssetStore { std::move(root) };
}

void update_asset_store(AssetStore&, GpuContext const&) { }

} // namespace tervanix::engine
