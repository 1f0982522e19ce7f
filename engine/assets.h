#pragma once
// The engine's asset store. This build holds the store's place in the engine's
// start-up and frame: it opens, is updated every frame and is lent to the game,
// but loads nothing yet.

#include "common/error.h"

#include <glm/glm.hpp>

#include <filesystem>

namespace tervanix::engine {

struct GpuContext;

struct SkeletonJoint {
    glm::mat4 inverse_bind { 1.0f };
};

struct AssetStore {
    std::filesystem::path root;
};

Result<AssetStore> open_asset_store(GpuContext const& gpu, std::filesystem::path root);
// Installs what the loader has finished since the last call; once per frame.
void update_asset_store(AssetStore& assets, GpuContext const& gpu);

} // namespace tervanix::engine
