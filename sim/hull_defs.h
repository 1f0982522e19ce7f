#pragma once
// Ship hulls: the records of "hulls.ron" and the parts of them that drones
// share (flight and durability stats, a weapon mount, a build cost).
//
// The reader checks form only: names, value kinds, integer widths, required
// fields and defaults. Ranges and references to other files are the
// catalogue's checks after reading.

#include "common/error.h"
#include "common/record.h"
#include "net/station_records.h"
#include "sim/game_data_files.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervanix::sim {

// Flight, durability, cargo, mining, repair and warp figures of a hull or a
// drone: the record the server sends for the own ship and the shipyard's
// offers (net/station_records.h).
using net::HullStats;

// A turret mount in the hull frame: x along the heading, y to its left.
// Angles in degrees; yaw limits are measured from the rest yaw.
struct HardpointDef {
    std::string name;
    std::array<double, 2> local_pos {};
    double local_yaw_deg = 0;
    std::array<double, 2> yaw_limits_deg {}; // (lowest, highest)
    std::string default_weapon;              // a weapon id of "weapons.ron"
    double mount_height = 0;
    double mount_scale = 1;
    bool operator==(const HardpointDef&) const = default;
};
TERVANIX_RECORD(HardpointDef, field("name", &HardpointDef::name), field("local_pos", &HardpointDef::local_pos),
    field("local_yaw_deg", &HardpointDef::local_yaw_deg), field("yaw_limits_deg", &HardpointDef::yaw_limits_deg),
    field("default_weapon", &HardpointDef::default_weapon), defaulted("mount_height", &HardpointDef::mount_height),
    defaulted("mount_scale", &HardpointDef::mount_scale));

struct DroneBayDef {
    std::string drone; // a drone id of "drones.ron"
    uint8_t capacity = 0;
    uint8_t max_active = 0;
    std::array<double, 2> launch_offset {}; // hull frame, metres
    double launch_spacing = 8;
    bool operator==(const DroneBayDef&) const = default;
};
TERVANIX_RECORD(DroneBayDef, field("drone", &DroneBayDef::drone), field("capacity", &DroneBayDef::capacity),
    field("max_active", &DroneBayDef::max_active), defaulted("launch_offset", &DroneBayDef::launch_offset),
    defaulted("launch_spacing", &DroneBayDef::launch_spacing));

// The price of building a hull or rebuilding a drone. A record that leaves
// its cost out costs nothing; a cost that is written carries both fields.
struct BuildCost {
    int64_t credits = 0;
    std::vector<std::pair<std::string, double>> resources; // (resource kind id, amount)
    bool operator==(const BuildCost&) const = default;
};
TERVANIX_RECORD(BuildCost, field("credits", &BuildCost::credits), field("resources", &BuildCost::resources));

struct HullDef {
    std::string id;
    std::string prefab;
    std::string display_name;
    HullStats stats;
    std::vector<HardpointDef> hardpoints; // mount i carries turret i
    std::optional<DroneBayDef> drone_bay;
    std::vector<std::string> colors;
    BuildCost build;
    bool operator==(const HullDef&) const = default;
};
TERVANIX_RECORD(HullDef, field("id", &HullDef::id), field("prefab", &HullDef::prefab),
    field("display_name", &HullDef::display_name), field("stats", &HullDef::stats),
    field("hardpoints", &HullDef::hardpoints), field("drone_bay", &HullDef::drone_bay),
    field("colors", &HullDef::colors), defaulted("build", &HullDef::build));

using HullDefMap = DefMap<HullDef>;

// The whole text of "hulls.ron" to its list of hulls in file order; a reading
// error under "parsing hulls.ron".
Result<std::vector<HullDef>> read_hulls_file(std::string_view text);

// The hull map: each hull shared under its id, a later one replacing an
// earlier one with the same id. Takes the list over whole.
HullDefMap index_hull_defs(std::vector<HullDef>&& hulls);

} // namespace tervanix::sim
