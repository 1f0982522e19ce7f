#pragma once
// Drone types: the records of "drones.ron". A drone flies on its own stats,
// carries one weapon mount and has a rebuild cost; the four tactical
// distances drive its behaviour around the ship that launched it.

#include "common/error.h"
#include "common/record.h"
#include "sim/game_data_files.h"
#include "sim/hull_defs.h"

#include <string>
#include <string_view>
#include <vector>

namespace tervanix::sim {

struct DroneDef {
    std::string id;
    std::string display_name;
    std::string prefab;
    double visual_scale = 1;
    HullStats stats;
    HardpointDef hardpoint;
    BuildCost build;
    double orbit_radius = 0; // metres, as are the three ranges
    double standoff_range = 0;
    double engage_range = 0;
    double leash_range = 0;
    bool operator==(const DroneDef&) const = default;
};
TERVANIX_RECORD(DroneDef, field("id", &DroneDef::id), field("display_name", &DroneDef::display_name),
    field("prefab", &DroneDef::prefab), defaulted("visual_scale", &DroneDef::visual_scale),
    field("stats", &DroneDef::stats), field("hardpoint", &DroneDef::hardpoint), defaulted("build", &DroneDef::build),
    field("orbit_radius", &DroneDef::orbit_radius), field("standoff_range", &DroneDef::standoff_range),
    field("engage_range", &DroneDef::engage_range), field("leash_range", &DroneDef::leash_range));

using DroneDefMap = DefMap<DroneDef>;

// The whole text of "drones.ron" to its list in file order; a reading error
// under "parsing drones.ron".
Result<std::vector<DroneDef>> read_drones_file(std::string_view text);

// The drone map; a later drone with an id already present replaces the
// earlier one. Takes the list over whole.
DroneDefMap index_drone_defs(std::vector<DroneDef>&& drones);

} // namespace tervanix::sim
