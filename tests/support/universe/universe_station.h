#pragma once
// The docked services of the test universe: each pilot's berth (a warehouse
// at every station, hull wear, the other ships bought, the drone bay, charters
// held), what the
// station view shows of it, and the answers to the station requests: cargo
// transfer, purchases, repair, hull builds, drone rebuilds and charters.
// Prices come from the game data; whatever the pilot cannot afford or does
// not hold is refused with a reason.

#include "net/client_messages.h"
#include "net/entity_records.h"
#include "net/player_station_messages.h"
#include "net/station_records.h"
#include "sim/game_data.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::test {

struct UniverseStationSettings {
    float start_hull_fraction = 1.0f;                // of the pilot's ship when it signs in
    std::vector<net::ResourceAmount> start_warehouse; // what each station first stores for the pilot
    std::vector<net::CargoLine> start_hold;           // what the pilot's hold carries at sign-in
    std::vector<uint8_t> lost_drone_slots;            // drone bay slots that start empty
    int64_t charter_price = 25000;
};

struct UniverseBerth {
    // The units stored at each station, by station id: what is stored at one
    // is neither shown nor usable at another. A station not yet used holds
    // `start_warehouse`.
    std::map<uint64_t, std::vector<net::ResourceAmount>> warehouses;
    std::vector<net::ResourceAmount> start_warehouse;
    float hull_fraction = 1.0f;
    std::vector<net::ShipSummary> other_ships; // bought at a shipyard, berthed
    // Ships kept at one station, by ship id; the others show at every station.
    std::map<uint64_t, net::StationId> berthed_at;
    std::optional<net::DroneBaySnapshot> drone_bay;
    uint32_t charters = 0;
    uint64_t next_ship = 1;
};

UniverseBerth new_universe_berth(const UniverseStationSettings& settings, const sim::HullDef& hull);
// The pilot's warehouse at `station`, opened with the start stock on first use.
std::vector<net::ResourceAmount>& warehouse_at(UniverseBerth& berth, net::StationId station);
const std::vector<net::ResourceAmount>& warehouse_at(const UniverseBerth& berth, net::StationId station);
// The drone bay of a fresh hull: every slot ready but `lost_slots`; none
// for a hull without a bay.
std::optional<net::DroneBaySnapshot> fresh_drone_bay(const sim::HullDef& hull, const std::vector<uint8_t>& lost_slots);

// Every service: drone bay, cargo, market, shipyard, repair.
inline constexpr uint16_t universe_station_capabilities = 2 | 4 | 8 | 16 | 32;

// Adds the berth to a view that holds the station and the active ship; the
// warehouse shown is the one at the view's station.
void complete_station_view(
    net::StationView& view, const UniverseBerth& berth, const sim::GameData& game, const sim::HullDef& hull);

// The pilot's holdings a station request may change.
struct UniverseStock {
    int64_t& credits;
    std::vector<net::CargoLine>& hold;
    UniverseBerth& berth;
    net::ShipId first_ship; // the active ship's id; bought ships count on from it
    net::StationId station {}; // where the pilot is docked: its warehouse is the one used
};

// Applies an unload, load, buy, hull build, repair or drone rebuild: none
// when done, else the refusal's reason.
std::optional<std::string> apply_station_service(
    const net::ClientReliable& request, UniverseStock stock, const sim::GameData& game, const sim::HullDef& hull);
bool is_station_service(const net::ClientReliable& request);

// Sells the units of `kind` (all kinds when none) stored in `warehouse` at
// the prices; the credits earned, none when nothing was there.
std::optional<double> sell_from_warehouse(std::vector<net::ResourceAmount>& warehouse,
    const std::optional<std::string>& kind, const sim::GameData& game);

// The charter count and price, answering `request` when one was made.
net::PlayerStationServerMessage charter_status(
    const UniverseBerth& berth, int64_t credits, int64_t price, std::optional<net::StationRequestId> request);
// A charter purchase: the status after it, or a refusal.
net::PlayerStationServerMessage purchase_charter(
    UniverseBerth& berth, int64_t& credits, int64_t price, net::StationRequestId request);

} // namespace tervanix::test
