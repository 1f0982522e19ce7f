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

// Cooks into "{out}.cooking" beside `out`, then puts the whole set in the
// place of `out`, so the folder never mixes two cooks and files of assets
// that are gone leave with the old set. An `out` that exists but holds no
// "manifest.ron" is no asset set and is left alone (an error).
Result<CookReport> cook_into_folder(std::filesystem::path const& data_dir, std::filesystem::path const& out);

} // namespace tervanix::cook
