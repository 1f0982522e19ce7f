#pragma once
// Small pure pieces the in-world UI layer uses to show the flight view's
// state: the range readout, an NPC ship's label, resource display names, the
// other ships drawn this frame and the own drones' status list.
//
//   ui.text(format_range(own_position, target.x, target.y));   // "1.2 KM"
//   NpcLabel label = npc_label(identity);                       // name, subtitle, standing

#include "client/game_state/game_state.h"
#include "client/play/drawn_table.h"
#include "net/entity_records.h"
#include "sim/game_data.h"

#include <glm/vec2.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client::play {

// "RANGE --" without an own position; from 1000 metres on "{:.1} KM", below
// it "{:.0} M" (so 999.6 metres reads "1000 M").
std::string format_range(std::optional<glm::dvec2> own_position, double x, double y);

struct NpcLabel {
    std::string name;     // the callsign, cut to 21 characters and "..." past 24
    std::string subtitle; // role and faction, "PIRATE · HOLLOW CROWN"
    std::string_view standing;
    std::array<uint8_t, 4> standing_color {}; // RGBA
    bool operator==(const NpcLabel&) const = default;
};
NpcLabel npc_label(const net::NpcIdentity& identity);

// A resource kind's display name; an unknown kind id shows as itself.
std::string resource_display_name(const sim::GameData& data, std::string_view kind_id);
// One display name per cargo line, in order.
std::vector<std::string> collect_catalog_display_names(
    const sim::GameData& data, const std::vector<net::CargoLine>& cargo);

// Every ship position drawn this frame but the own ship's, in net id order
// (all of them when the own net id is unknown).
std::vector<glm::dvec2> other_ship_positions(
    const DrawnTable<glm::dvec2>& drawn_ships, std::optional<net::NetId> own_net_id);

struct OwnDroneStatus {
    float health = 1; // 0..1: the shield while the drone has shields, else the hull
    uint8_t slot = 0; // its bay slot
    bool has_target = false;
    bool firing = false;
    bool operator==(const OwnDroneStatus&) const = default;
};
// The drones the own ship launched, in net id order.
std::vector<OwnDroneStatus> own_drone_status(
    const std::map<net::NetId, EntityRecord>& entities, net::NetId own_net_id, const sim::GameData& data);

} // namespace tervanix::client::play
