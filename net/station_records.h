#pragma once
// The pilot's ships and what a docked station shows: hull stats, the hangar's
// ship summaries with their drone bays, the shipyard's hull offers, the market
// rows, the ship staged for boarding in a character world, and the whole
// docked view. Each view received replaces the earlier one whole.
//
// Reading checks no meanings: negative prices, a slot outside its bay or a
// hull id the game data lacks reach the screens as they are.

#include "net/character_world_key.h"
#include "net/ids.h"
#include "net/wire_shapes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tervanix::net {

// The flight, durability, cargo, mining, repair and warp figures of a hull or
// a drone: 15 f64, 120 bytes on the wire. Lengths in metres, times in seconds,
// turn_rate in radians per second. A text record (a game data file) may leave
// out the shield figures and the last two, which then take their defaults; a
// wire record always carries all fifteen, and a shorter one is cut short.
struct HullStats {
    double max_speed = 0;
    double accel = 0;
    double drag = 0; // share of the sideways velocity removed per second
    double turn_rate = 0;
    double boost_mult = 0;
    double collision_radius = 0;
    double hull_hp = 0;
    double hull_regen = 0;
    double shield_hp = 0;
    double shield_regen = 0;
    double cargo_capacity = 0;
    double mining_range = 0;
    double mining_rate = 0;
    double repair_cost = 0;
    double warp_speed = 2000;
    bool operator==(const HullStats&) const = default;
};
TERVANIX_RECORD(HullStats,
    field("max_speed", &HullStats::max_speed),
    field("accel", &HullStats::accel),
    field("drag", &HullStats::drag),
    field("turn_rate", &HullStats::turn_rate),
    field("boost_mult", &HullStats::boost_mult),
    field("collision_radius", &HullStats::collision_radius),
    field("hull_hp", &HullStats::hull_hp),
    field("hull_regen", &HullStats::hull_regen),
    defaulted("shield_hp", &HullStats::shield_hp),
    defaulted("shield_regen", &HullStats::shield_regen),
    field("cargo_capacity", &HullStats::cargo_capacity),
    field("mining_range", &HullStats::mining_range),
    field("mining_rate", &HullStats::mining_rate),
    defaulted("repair_cost", &HullStats::repair_cost),
    defaulted("warp_speed", &HullStats::warp_speed));

// The services a station offers, a bit set.
struct StationCapabilities {
    uint16_t bits = 0;
    bool operator==(const StationCapabilities&) const = default;
};
TERVANIX_NEWTYPE(StationCapabilities, bits);

// A resource id and an amount of its units.
using ResourceAmount = std::pair<std::string, double>;

namespace drone_slot_state {

struct Empty { };
TERVANIX_UNIT(Empty);
inline bool operator==(const Empty&, const Empty&) { return true; }

struct Ready {
    float hull = 0;
    float shield = 0;
    bool operator==(const Ready&) const = default;
};
TERVANIX_RECORD(Ready, field("hull", &Ready::hull), field("shield", &Ready::shield));

using DroneSlotState = std::variant<Empty, Ready>;
TERVANIX_VARIANT(DroneSlotState);

} // namespace drone_slot_state

using drone_slot_state::DroneSlotState;

struct DroneSlotSnapshot {
    uint8_t slot = 0;        // the slot's index in the bay
    uint32_t generation = 0; // of the drone in the slot
    std::string kind;        // drone definition id
    DroneSlotState state;
    bool operator==(const DroneSlotSnapshot&) const = default;
};
TERVANIX_RECORD(DroneSlotSnapshot,
    field("slot", &DroneSlotSnapshot::slot),
    field("generation", &DroneSlotSnapshot::generation),
    field("kind", &DroneSlotSnapshot::kind),
    field("state", &DroneSlotSnapshot::state));

struct DroneBaySnapshot {
    uint16_t version = 0; // of the bay's content
    std::vector<DroneSlotSnapshot> slots;
    bool operator==(const DroneBaySnapshot&) const = default;
};
TERVANIX_RECORD(DroneBaySnapshot, field("version", &DroneBaySnapshot::version), field("slots", &DroneBaySnapshot::slots));

// One of the pilot's ships.
struct ShipSummary {
    ShipId id;
    std::string name; // as the pilot named it
    std::string hull; // hull definition id
    std::string hull_display;
    std::string color; // livery colour name
    float hull_hp = 0;
    std::vector<ResourceAmount> cargo;
    double cargo_capacity = 0;
    int64_t repair_cost = 0; // credits for a full repair
    std::optional<DroneBaySnapshot> drone_bay;
    bool operator==(const ShipSummary&) const = default;
};
TERVANIX_RECORD(ShipSummary,
    field("id", &ShipSummary::id),
    field("name", &ShipSummary::name),
    field("hull", &ShipSummary::hull),
    field("hull_display", &ShipSummary::hull_display),
    field("color", &ShipSummary::color),
    field("hull_hp", &ShipSummary::hull_hp),
    field("cargo", &ShipSummary::cargo),
    field("cargo_capacity", &ShipSummary::cargo_capacity),
    field("repair_cost", &ShipSummary::repair_cost),
    field("drone_bay", &ShipSummary::drone_bay));

// One hull of the shipyard.
struct HullOffer {
    std::string hull; // hull definition id
    std::string display;
    bool unlocked = false; // whether this pilot may buy it
    std::optional<std::string> unlock_display; // what unlocks a locked hull
    HullStats stats;
    uint8_t hardpoints = 0;
    std::vector<std::string> colors; // the livery colours it is sold in
    int64_t credits = 0;             // price
    std::vector<ResourceAmount> resources; // what the purchase also takes
    bool operator==(const HullOffer&) const = default;
};
TERVANIX_RECORD(HullOffer,
    field("hull", &HullOffer::hull),
    field("display", &HullOffer::display),
    field("unlocked", &HullOffer::unlocked),
    field("unlock_display", &HullOffer::unlock_display),
    field("stats", &HullOffer::stats),
    field("hardpoints", &HullOffer::hardpoints),
    field("colors", &HullOffer::colors),
    field("credits", &HullOffer::credits),
    field("resources", &HullOffer::resources));

// One commodity of the market; a price is absent when that trade is not offered.
struct MarketRow {
    std::string kind; // resource id
    std::string display;
    std::optional<int64_t> sell;
    std::optional<int64_t> buy;
    bool operator==(const MarketRow&) const = default;
};
TERVANIX_RECORD(MarketRow,
    field("kind", &MarketRow::kind),
    field("display", &MarketRow::display),
    field("sell", &MarketRow::sell),
    field("buy", &MarketRow::buy));

// The ship that stands ready for boarding in a character world's hangar.
struct StagedShipInfo {
    ShipId ship;
    std::string hull;
    std::string color;
    std::string name;
    CharacterTransform transform;
    InteractableId boarding; // where the pilot boards it
    CharacterTransform boarding_transform;
    bool operator==(const StagedShipInfo&) const = default;
};
TERVANIX_RECORD(StagedShipInfo,
    field("ship", &StagedShipInfo::ship),
    field("hull", &StagedShipInfo::hull),
    field("color", &StagedShipInfo::color),
    field("name", &StagedShipInfo::name),
    field("transform", &StagedShipInfo::transform),
    field("boarding", &StagedShipInfo::boarding),
    field("boarding_transform", &StagedShipInfo::boarding_transform));

// A station as the docked pilot sees it.
struct StationView {
    StationId station;
    std::string display;
    StationCapabilities capabilities;
    std::optional<PilotId> owner; // the owning pilot of a player station
    bool visitor = false;         // docked at another pilot's station
    int64_t credits = 0;          // the pilot's
    ShipSummary ship;             // the ship the pilot is docked with
    std::vector<ShipSummary> hangar;
    std::vector<ResourceAmount> warehouse;
    std::vector<HullOffer> catalogue;
    std::vector<MarketRow> market;
    bool operator==(const StationView&) const = default;
};
TERVANIX_RECORD(StationView,
    field("station", &StationView::station),
    field("display", &StationView::display),
    field("capabilities", &StationView::capabilities),
    field("owner", &StationView::owner),
    field("visitor", &StationView::visitor),
    field("credits", &StationView::credits),
    field("ship", &StationView::ship),
    field("hangar", &StationView::hangar),
    field("warehouse", &StationView::warehouse),
    field("catalogue", &StationView::catalogue),
    field("market", &StationView::market));

TERVANIX_WIRE_EXTERN(HullStats);
TERVANIX_WIRE_EXTERN(StationCapabilities);
TERVANIX_WIRE_EXTERN(drone_slot_state::Empty);
TERVANIX_WIRE_EXTERN(drone_slot_state::Ready);
TERVANIX_WIRE_EXTERN(DroneSlotState);
TERVANIX_WIRE_EXTERN(DroneSlotSnapshot);
TERVANIX_WIRE_EXTERN(DroneBaySnapshot);
TERVANIX_WIRE_EXTERN(ShipSummary);
TERVANIX_WIRE_EXTERN(HullOffer);
TERVANIX_WIRE_EXTERN(MarketRow);
TERVANIX_WIRE_EXTERN(StagedShipInfo);
TERVANIX_WIRE_EXTERN(StationView);

} // namespace tervanix::net
