#pragma once
// Which assets the game asks for: every asset id that the game data files
// name (hull, weapon, missile, drone, deposit and scenery prefabs, zone
// environments, landing site scenes), and the ids the client asks for on its
// own. The cook makes each of them; its checks compare the manifest with them.

#include "assetfmt/asset_kind.h"
#include "common/error.h"
#include "sim/game_data.h"
#include "sim/zone_defs.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tervanix::cook {

struct AssetRef {
    assetfmt::AssetKind kind = assetfmt::AssetKind::Prefab;
    std::string id;
    auto operator<=>(AssetRef const&) const = default;
};

// The game data folder as the cook reads it: the checked catalogue and the
// zone files in file name order.
struct GameDataSet {
    sim::GameData data;
    std::vector<sim::ZoneDef> zones;
};

Result<GameDataSet> load_game_data_set(std::filesystem::path const& data_dir);

// Sorted, without repeats. Procedural station prefabs are left out: the
// client builds them in memory.
std::vector<AssetRef> data_asset_refs(GameDataSet const& game);

// The ids the client asks for by name: the start screen's sky and fighter,
// the marker cube, the character sets with their clips and masks, the
// modular rifle and its parts, the shared look-up table.
std::vector<AssetRef> client_asset_refs();

} // namespace tervanix::cook
