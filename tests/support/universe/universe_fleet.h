#pragma once
// The ships of a test universe pilot: the one it flies, the others berthed
// at stations, and boarding a berthed ship at the station it is docked at.
// A new pilot finds a second ship waiting at one station (a corvette with a
// missile launcher and a drone bay, unless told otherwise), so that a
// newcomer can try missiles and drones without buying a hull.
//
//     FlownShip flown = first_flown_ship(pilot_id, *hull);
//     if (auto refusal = board_berthed_ship(flown, hold, berth, station, chosen, game)) ...

#include "net/station_records.h"
#include "sim/game_data.h"
#include "tests/support/universe/universe_combat.h"
#include "tests/support/universe/universe_station.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::test {

// Where a new pilot's second ship waits, and its hull.
struct BerthedShipSettings {
    std::string hull = "corvette";
    std::string station = "Vesta Exchange";
};

// The ship the pilot flies (or would undock in). Its launcher goes with it
// through docking, jumps and landings: each leaves the magazine as it was.
struct FlownShip {
    net::ShipId id;
    std::string name; // empty: "<pilot>'s <hull display name>"
    std::string color;
    std::shared_ptr<const sim::HullDef> hull;
    std::optional<UniverseLauncher> launcher;
};

// The pilot's first ship, its launcher loaded.
FlownShip first_flown_ship(net::PilotId pilot, std::shared_ptr<const sim::HullDef> hull, const sim::GameData& game);
std::string flown_ship_name(const FlownShip& ship, const std::string& pilot_name);

// Berths a new ship of `hull` at `station` in the pilot's berth, whole, with
// an empty hold and a full drone bay.
void berth_new_ship(UniverseBerth& berth, net::PilotId pilot, const std::string& pilot_name,
    const sim::HullDef& hull, net::StationId station);

// Swaps the flown ship for the berthed ship `chosen` kept at `station` (or at
// every station): the flown ship stays berthed there with its hull wear,
// hold and drone bay, and the chosen one's become the pilot's; a berthed
// ship is rearmed there, so the chosen one's launcher comes loaded. None when
// done, else the refusal's reason.
std::optional<std::string> board_berthed_ship(FlownShip& flown, const std::string& pilot_name,
    std::vector<net::CargoLine>& hold, UniverseBerth& berth, net::StationId station, net::ShipId chosen,
    const sim::GameData& game);

} // namespace tervanix::test
