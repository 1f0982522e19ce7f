#pragma once
// The whole cook: reads the game data folder and writes the complete asset
// set, with "manifest.ron", into the output folder. The same data gives the
// same bytes on every run.

#include "common/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tervanix::cook {

struct CookReport {
    size_t assets = 0;
    uint64_t bytes = 0;
};

Result<CookReport> cook_asset_set(std::filesystem::path const& data_dir, std::filesystem::path const& out_dir);

} // namespace tervanix::cook
