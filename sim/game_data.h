#pragma once
// The game data catalogue: every definition of the six catalogue files,
// indexed by id and checked as a whole. Built once by load_game_data and
// never changed afterwards; definitions are shared and immutable, so a
// caller may keep one after the catalogue is gone.

#include "common/error.h"
#include "sim/drone_defs.h"
#include "sim/game_data_files.h"
#include "sim/hull_defs.h"
#include "sim/resources_defs.h"
#include "sim/tech_defs.h"
#include "sim/weapon_defs.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tervanix::sim {

// A kind's 0-based position in "resources.ron"'s kinds: 0 to 254.
using ResourceKindIndex = uint8_t;
inline constexpr size_t max_resource_kinds = 255;

struct DepositYield {
    ResourceKindIndex kind = 0;
    double units_per_m = 0;
    bool operator==(const DepositYield&) const = default;
};
using DepositMap = std::unordered_map<std::string, DepositYield>;

struct GameData {
    std::vector<std::shared_ptr<const ResourceKindDef>> resource_kinds; // in file order
    HullDefMap hulls;
    WeaponDefMap weapons;
    MissileDefMap missiles;
    DroneDefMap drones;
    DepositMap deposits; // by the deposit's prefab id
    std::shared_ptr<const TechCatalog> tech_catalog;
};

// Reads "hulls.ron", "weapons.ron", "missiles.ron", "drones.ron",
// "resources.ron" and "tech_tree.ron" from `folder` (all six before any is
// parsed) and builds the checked catalogue. A file that cannot be read fails
// with "reading <path>" over the system's error.
Result<GameData> load_game_data(const std::filesystem::path& folder);

// The six texts in the order hulls, weapons, missiles, drones, resources,
// tech_tree; the technology text is read first.
struct GameDataTexts {
    std::string_view hulls;
    std::string_view weapons;
    std::string_view missiles;
    std::string_view drones;
    std::string_view resources;
    std::string_view tech_tree;
};
Result<GameData> parse_game_data(const GameDataTexts& texts);

// The five other texts (tech_tree is not read) and the catalogue already read.
Result<GameData> build_game_data(const GameDataTexts& texts, TechCatalog&& tech);

// Enters prefab -> (kind, units_per_m); true when the prefab was already there
// (the map is then unchanged).
bool insert_deposit_def(DepositMap& deposits, std::string_view prefab, double units_per_m, ResourceKindIndex kind);

// The kind number of the first kind with this id, in list order.
std::optional<ResourceKindIndex> find_resource_kind(const GameData& data, std::string_view id);

// A further reference to the definition with exactly this id, or null.
std::shared_ptr<const HullDef> find_hull_def(const GameData& data, std::string_view id);
std::shared_ptr<const WeaponDef> find_weapon_def(const GameData& data, std::string_view id);
std::shared_ptr<const MissileDef> find_missile_def(const GameData& data, std::string_view id);
std::shared_ptr<const DroneDef> find_drone_def(const GameData& data, std::string_view id);

} // namespace tervanix::sim

namespace tervanix::sim {

// A data file's whole text, which must be UTF-8; a failure is "reading
// <path>" over the system's error.
Result<std::string> read_game_data_file(const std::filesystem::path& path);

} // namespace tervanix::sim
