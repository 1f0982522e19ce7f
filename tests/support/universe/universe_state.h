#pragma once
// The test universe's private state, shared by the files that serve its
// areas (test_universe_*.cpp, see universe.h): the zones, pilots, ships and
// clients it keeps, and the State every area's answers are members of.
// Included only by the universe's own sources.

#include "tests/support/universe/test_universe.h"

#include "tests/support/universe/account_gateway.h"
#include "tests/support/universe/cooked_worlds.h"
#include "tests/support/universe/universe_combat.h"
#include "tests/support/universe/universe_contracts.h"
#include "tests/support/universe/universe_economy.h"
#include "tests/support/universe/universe_fleet.h"
#include "tests/support/universe/universe_inventory.h"
#include "tests/support/universe/universe_landing.h"
#include "tests/support/universe/universe_party.h"
#include "tests/support/universe/universe_player_stations.h"
#include "station_exterior/construction.h"
#include "tests/support/universe/universe_technology.h"

#include "sim/flight_model.h"
#include "tests/support/universe/unix_clock.h"
#include "tests/support/universe/wire_quantize.h"
#include "sim/game_data.h"
#include "sim/player_station.h"
#include "sim/zone_rules.h"
#include "station_exterior/zone_exteriors.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

namespace tervanix::test {

namespace universe_detail {

namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace es = net::entity_static;

constexpr size_t max_pending_inputs = 64;

// A name from a bot's hello, cut to the longest pilot handle on a character
// boundary: every message and log line that names the pilot carries it.
inline std::string capped_pilot_name(std::string_view name)
{
    size_t characters = 0;
    for (size_t at = 0; at < name.size(); ++at) {
        if ((static_cast<unsigned char>(name[at]) & 0xC0) != 0x80 && characters++ == PILOT_HANDLE_MAX_CHARS)
            return std::string(name.substr(0, at));
    }
    return std::string(name);
}

// A snapshot part stays within what a QUIC datagram carries on a 1200-byte
// path; its fields before the entities take at most this many bytes.
constexpr size_t snapshot_part_bytes = 1100;
constexpr size_t snapshot_header_bytes = 48;
constexpr uint64_t view_refresh_ticks = 15;
constexpr uint64_t hold_report_ticks = 10;
// Contract progress moved by mining or a survey is published this often.
constexpr uint64_t contract_publish_ticks = 10;
// Where a warp ends, as a share of the destination's arrive radius.
constexpr double warp_landing_share = 0.8;
// What share of a station's dock radius, a gate's jump radius or a field's
// radius counts as arrived for a warp toward it.
constexpr double station_arrive_share = 0.6;
constexpr double gate_arrive_share = 0.6;
constexpr double field_arrive_share = 0.5;
// A ship leaves a gate or a station this far out, in shares of its radius.
constexpr double gate_exit_share = 1.5;
constexpr double station_exit_share = 0.5;
constexpr double obstacle_reach = 600;
// The most steps a ship takes in one tick: the ticks of inputs lost on the
// way are stepped at once when a later input comes, up to 20 s of them.
constexpr int most_flight_steps_a_tick = 600;
constexpr double align_tolerance = 0.05; // radians

// splitmix64: spreads seeds into well-mixed values.
inline uint64_t mix(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

inline double unit_random(uint64_t& state)
{
    return static_cast<double>(mix(state) >> 11) * 0x1.0p-53;
}

inline glm::dvec2 to_glm(const std::array<double, 2>& p)
{
    return { p[0], p[1] };
}

inline glm::dvec2 to_glm(net::Vec2 p)
{
    return { p.x, p.y };
}

inline net::Vec2 to_vec2(glm::dvec2 p)
{
    return { p.x, p.y };
}

inline double distance(glm::dvec2 a, glm::dvec2 b)
{
    glm::dvec2 const d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y);
}

// The unit vector from `from` toward `to`; +x when they coincide.
inline glm::dvec2 direction(glm::dvec2 from, glm::dvec2 to)
{
    double const length = distance(from, to);
    if (!(length > 1e-9))
        return { 1, 0 };
    return (to - from) / length;
}

struct SceneryEntity {
    net::NetId id;
    es::Scenery data;
    bool landmark = false; // a station or a gate: always in view
    // A deposit's resource units: what it holds when full and what is left.
    double full_units = 0;
    double units = 0;
    std::optional<double> respawn_s; // a field's rock fills up again this long after it runs out
    std::optional<uint64_t> refill_tick;
};

struct Zone {
    net::ZoneInfo info;
    glm::dvec2 spawn_point { 0, 0 };
    double spawn_radius = 0;
    std::vector<uint64_t> gate_targets; // per gate of info.gates: the gate id at the far end
    std::vector<bool> station_occupied; // per station of info.stations: held by aliens
    std::vector<SceneryEntity> scenery;
    std::vector<sim::ObstacleCircle> obstacles;
    std::vector<UniverseLandingSite> landing_sites; // of every planet, in scenery order
    // The planets as fixed objects: pilots draw them from the zone's
    // description, a GM observer, which has none, from these.
    std::vector<SceneryEntity> planets;
};

struct Warp {
    glm::dvec2 target { 0, 0 };
    double landing_radius = 0;
    bool aligned = false;
};

struct Ship {
    net::NetId id;
    sim::ShipPose pose;
    sim::ShipMotion motion;
    net::FlightInput input; // the last one applied
    std::map<uint64_t, net::FlightInput> pending;
    uint64_t last_input_tick = 0;   // the tick last stepped on the pilot's input, or in its stead
    net::FlightInput last_came;     // the latest input that came, warp or not
    std::optional<Warp> warp;
    unsigned launches = 0; // asked for by the inputs, not yet fired (the launcher is the flown ship's)
    UniverseGuns guns;
    // What each mount's beam hit in the last step, while fire was held.
    std::vector<std::optional<net::NetId>> beam_hits;
};

// Where a pilot fights in a station assault: the assault (State::assaults)
// and the pilot's character there.
struct AssaultSeat {
    uint64_t assault = 0;
    net::NetId walker;
};

struct Pilot {
    net::PilotId id;
    std::string name;
    uint64_t entry = 0; // see UniverseIdentity::entry
    FlownShip flown; // the active ship, in space or docked
    size_t zone = 0;
    std::optional<Ship> ship;     // while in space
    std::optional<size_t> docked; // the station's index in its zone
    std::optional<net::StationId> docked_player; // the player station it docked at instead
    std::optional<StationInteriorSettings> player_interior; // that station's interior, while walking it
    int64_t credits = 0;
    std::vector<net::CargoLine> hold;
    bool hold_changed = false;
    uint64_t hold_reported_tick = 0;
    uint64_t jumps = 0;
    std::set<uint32_t> known; // the entities this pilot's client was shown
    std::optional<OnFootCharacter> on_foot; // walking inside the docked station
    std::optional<AssaultSeat> assault;     // fighting on foot in a station assault
    uint64_t interior_visits = 0;
    PilotContracts contracts;
    UniverseBerth berth; // warehouses, other ships, drone bay, charters
    PilotTechnology technology;
    std::array<uint8_t, 3> suit_rgb { 62, 126, 185 };
    UniverseGroundInventory ground = starting_ground_inventory();
    bool at_workbench = false; // the open on-foot service is the weapon workbench
    std::optional<Landing> landed; // walking a planet's surface, its ship parked there
    uint64_t takeoffs = 0;
};

// The pilot's hull as the wire carries it (255 = whole): its berth keeps it,
// so that the flight gauge, the hangar's repair and the party agree.
inline uint8_t hull_byte(const Pilot& pilot)
{
    return fraction_byte(std::clamp<double>(pilot.berth.hull_fraction, 0, 1));
}

// How many ticks a destroyed NPC ship stays away: none for a time that is not
// above zero, and at most about thirty years, so that any time fits a tick.
inline uint64_t npc_return_ticks(double seconds)
{
    constexpr double longest_s = 1e9;
    if (!(seconds > 0))
        return 0;
    return static_cast<uint64_t>(std::min(seconds, longest_s) / universe_tick_seconds);
}

// A parked non-player ship: it keeps its pose and never flies nor fires.
// Harmed, it keeps its wounds; destroyed, it is out of space until its
// return tick, when it comes back whole where it was parked, a new entity.
struct NpcShip {
    net::NpcIdentity identity;
    size_t zone = 0;
    Ship ship;
    sim::ShipPose parked;
    float hull = 1; // fractions of the hull's points
    float shield = 1;
    std::optional<uint64_t> return_tick; // while destroyed
    bool possessed = false; // a GM steers it with the ship's input
    // A destroyed ship is out of space (no view, beam or hit finds it) until it returns.
    bool in_space() const { return !return_tick; }
};

struct Client {
    std::optional<Pilot> pilot;
    bool gateway = false; // greeted without a name: the account gateway signs it in
    bool gone = false; // said goodbye or was kicked: nothing more is taken
    UniverseOutput out;
};

inline uint8_t drive_of(const Ship& ship)
{
    if (!ship.warp)
        return static_cast<uint8_t>(net::DriveMode::None);
    return static_cast<uint8_t>(ship.warp->aligned ? net::DriveMode::Cruise : net::DriveMode::Align);
}

inline float hold_units(const Pilot& pilot)
{
    float units = 0;
    for (auto const& line : pilot.hold)
        units += line.second;
    return units;
}

inline net::PoiInfo point(net::PoiTarget target, net::PoiKind kind, std::string name, glm::dvec2 pos, double radius,
    double arrive_radius)
{
    return net::PoiInfo { std::move(target), kind, std::move(name), to_vec2(pos), radius, arrive_radius };
}

} // namespace universe_detail

// The area files and State read these as their own.
using namespace universe_detail;

struct TestUniverse::State {
    UniverseSettings settings;
    sim::GameData game;
    std::shared_ptr<const sim::HullDef> hull;
    std::vector<Zone> zones;
    size_t start_zone = 0;
    std::unordered_map<std::string, int64_t> prices;

    uint64_t tick = 0;
    ShipInputTotals ship_inputs;
    uint32_t next_net_id = 1;
    uint64_t next_pilot = 1;
    UniverseClientId next_client = 1;
    std::map<UniverseClientId, Client> clients;
    std::unordered_map<uint32_t, UniverseClientId> ship_owners; // ships in space by net id
    std::vector<NpcShip> npc_ships;
    AccountGateway gateway;
    // Parties by id, their members by pilot name.
    std::map<uint64_t, std::vector<std::string>> parties;
    uint64_t next_party = 1;
    // Scripted pilots without a connection, by name: they chat and lead parties.
    std::map<std::string, net::PilotId, std::less<>> bots;
    std::optional<UniverseParties> party_desk;
    UniverseParties& party_office();
    std::optional<PartyPilot> party_pilot(std::string_view name);
    void send_party(std::vector<PartyDelivery> deliveries);
    // The pilot's party sees it enter the world again or leave it.
    void tell_party_of_world(const std::string& name, bool entered);
    uint64_t economy_sequence = 0; // of the last economy sample sent
    UniverseEconomyLedger economy_ledger; // what pilots mined, bought and sold
    // The NPC ships a GM possesses fly on its input; the others stay parked.
    void fly_possessed_npc_ships();
    NpcShip* npc_ship_of(net::ZoneId zone, net::NpcId npc);
    // A pilot's purchase or sale at the station it is docked at, into the ledger.
    void note_market_trade(const Pilot& pilot, const std::string& commodity, double units, int64_t credits, bool bought);
    // What a turn-in took from the warehouse at `station` (its contents
    // `before` and `after`), entered as delivered for `reward` credits.
    void note_contract_deliveries(const Pilot& pilot, net::StationId station,
        const std::vector<net::ResourceAmount>& before, const std::vector<net::ResourceAmount>& after, int64_t reward);
    std::string station_name(net::StationId id) const;       // its display name
    std::string commodity_name(const std::string& commodity) const; // its display name
    void note_purchase(const Pilot& pilot, const cr::Buy& bought);
    UniversePlayerStations player_stations;
    void answer_player_station(Client& client, Pilot& pilot, const net::StationRequest& request);
    // The nearest player station of the pilot's zone whose docking circle holds `position`.
    const UniversePlayerStation* player_station_at(const Pilot& pilot, glm::dvec2 position) const;
    // The interior the pilot walks or may walk: its player station's, else the universe's.
    const StationInteriorSettings* interior_of(const Pilot& pilot) const
    {
        if (pilot.player_interior)
            return &*pilot.player_interior;
        return settings.station_interior ? &*settings.station_interior : nullptr;
    }
    void show_player_stations();

    net::NetId new_net_id() { return net::NetId { next_net_id++ }; }

    // ---- missiles and drones ----

    UniverseCombat combat;
    std::optional<CombatBody> combat_body(size_t zone, net::NetId id) const;
    void launch_missiles(Pilot& pilot);
    void order_drones(Client& client, Pilot& pilot, const net::DroneOrder& order);
    // A new pilot's second ship, berthed where the settings say.
    void berth_second_ship(Pilot& pilot);
    void step_combat();
    // Turns the pilot's turrets toward its aim and, while fire is held,
    // harms what their beams meet.
    void fire_guns(Pilot& pilot);
    // The damage lands on an NPC ship in space; other victims are not harmed here.
    void harm_ship(const CombatHit& hit);
    // The NPC ship is destroyed: the pilots that were shown it hear of it and it leaves their views.
    void destroy_npc_ship(NpcShip& npc, std::optional<net::NetId> killer);
    // Destroyed NPC ships whose time is up come back.
    void return_npc_ships();
    // The drone's state goes back into its carrier's bay slot.
    void settle_drone_slot(net::NetId carrier, uint8_t slot, net::DroneSlotState state);

    // ---- loading ----

    Result<void> load_zones(std::vector<sim::ZoneDef> defs);
    Zone build_zone(const sim::ZoneDef& def);
    std::optional<net::DepositInfo> deposit_of(const std::string& prefab, const std::optional<std::string>& key) const;
    double deposit_units_per_m(const std::string& prefab, const std::string& kind) const;
    // Tells every client that was shown the rock its new remaining share.
    void report_deposit(SceneryEntity& rock);
    void refill_deposits();

    // ---- messages ----

    void send(Client& client, net::ServerReliable message) { client.out.reliable.push_back(std::move(message)); }
    void end_session(Client& client, std::string reason);
    void sign_in(UniverseClientId id, Client& client, const cr::Hello& hello);
    void start_pilot(UniverseClientId id, Client& client, std::string name, net::PilotId pilot_id);
    sim::ShipPose spawn_pose(net::PilotId pilot, size_t zone_index) const;
    // The connection whose pilot flies a ship in space in that zone.
    std::optional<UniverseClientId> client_flying_in(net::ZoneId zone, net::PilotId pilot) const;
    // Takes the pilot out of the world; a gateway pilot is kept to come back.
    void retire_pilot(Client& client);
    // Where a ship leaving the station the pilot is docked at comes out.
    std::optional<sim::ShipPose> station_doorstep(const Pilot& pilot) const;
    // A gateway pilot out of the world comes back where it left it: in
    // flight where its ship was, its drones out as they were; docked at the
    // station; on foot in the station's concourse or on the landing site's
    // surface, at the spot it stood on; in the station's assault, boarding it
    // again (its party's, if one still runs there, else a new one). Where
    // that place is gone (a player station decommissioned, a surface that no
    // longer opens) its ship comes out at `left_at`.
    struct RestingPilot {
        Pilot pilot; // `docked` and `docked_player` name the station it was docked at
        sim::ShipPose left_at;
        std::vector<UniverseDrone> drones_out;
        bool in_concourse = false;
        bool in_assault = false; // on foot in the station's assault
        std::optional<UniverseLandingSite> landed_at;
        std::optional<OnFootSpot> spot;
    };
    RestingPilot rest(Pilot& pilot);
    void welcome_back(UniverseClientId id, Client& client, RestingPilot resting);
    // The welcome of a pilot in the world; `on_foot` names the character
    // world it starts in, and a pilot docked at a station starts docked there.
    void welcome(Client& client, Pilot& pilot, std::optional<net::CharacterWorldKey> on_foot);
    void send_charter_status(Client& client, const Pilot& pilot);
    // The gateway's pilots out of the world, kept for as long as the universe runs.
    std::map<net::PilotId, RestingPilot> resting_pilots;
    uint64_t next_entry = 1;
    void apply_gateway(UniverseClientId id, Client& client, GatewayReply reply);
    void on_request(UniverseClientId id, Client& client, Pilot& pilot, const net::ClientReliable& message);
    void dock(Client& client, Pilot& pilot);
    // Announces the station interior to the docked pilot (PrepareWorld); a
    // player station gone since the pilot docked is refused as not found
    // (false).
    bool walk_into_station(Client& client, Pilot& pilot);
    // The station assaults being fought, by id: a pilot fights the one its
    // party fights at that station, else one of its own.
    std::map<uint64_t, GroundMission> assaults;
    uint64_t next_assault = 1;
    GroundMission* assault_of(const Pilot& pilot);
    GroundMissionPilot* assault_walker(const Pilot& pilot);
    // The assault a crewmate fights at the station the pilot is docked at.
    std::optional<uint64_t> party_assault(const Pilot& pilot);
    // Announces the station assault to the docked pilot (PrepareWorld): its
    // party's running there, else a new one.
    void board_ground_mission(Client& client, Pilot& pilot);
    // The pilot is out of its assault; the assault ends with its last pilot.
    void leave_assault(Pilot& pilot);
    void on_mission_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    // Each pilot's part of the assault's output goes to its client.
    void send_assault_output(uint64_t assault, std::vector<GroundMissionOutput> outputs);
    void step_assaults();
    // Shows every walking pilot (in a station or on a surface) the others
    // walking the same world, once the tick's walkers have stepped.
    void send_remote_walkers();
    void undock(UniverseClientId id, Client& client, Pilot& pilot, net::ShipId ship);
    void sell(Client& client, Pilot& pilot, const std::optional<std::string>& kind);
    void warp(Client& client, Pilot& pilot, const net::PoiTarget& target);
    struct WarpDestination {
        glm::dvec2 pos;
        double arrive_radius = 0; // metres
    };
    // A point of the pilot's zone, or a player station in it.
    std::optional<WarpDestination> warp_destination(const Pilot& pilot, const net::PoiTarget& target) const;
    void jump(UniverseClientId id, Client& client, Pilot& pilot);
    // Landing (see tests/support/universe/universe_landing.h).
    void land(Client& client, Pilot& pilot, const cr::Land& request);
    // The pilot's ship parks on the site and the pilot sets foot on its
    // surface: the world's announcement, or why the surface is closed.
    std::expected<net::character_server_reliable::PrepareWorld, std::string> set_foot_on(
        Pilot& pilot, const UniverseLandingSite& site);
    void on_surface_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    void finish_takeoff(UniverseClientId id, Client& client, Pilot& pilot, const net::SpaceTransition& transition,
        std::optional<std::string> failure);
    void on_character_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    // The Contracts Agent of the station the pilot is docked at.
    std::optional<ContractDesk> contract_desk(const Pilot& pilot) const;
    // What the zone offers the contracts met in it: its ores, its pirates, its survey site.
    ContractGrounds contract_grounds(size_t zone_index) const;
    // Sends the pilot's log when its contracts' progress is to be published:
    // `now` (a contract became ready, a kill) or at the publishing interval.
    void publish_contracts(Client& client, Pilot& pilot, bool now);
    // The pilot's ship within a survey's site counts its time there.
    void survey(Pilot& pilot);
    std::optional<net::WorldVisit> entered_visit(const Pilot& pilot) const;
    bool answer_contracts_agent(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    // The development tools are offered to development sign-ins only.
    bool answer_technology_or_appearance(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    void answer_contract_request(Client& client, Pilot& pilot, const net::QuestClientRequest& request);
    void follow_warehouse_supply(Client& client, Pilot& pilot);
    // The station the pilot is docked at (a zone's or a player station); none in space.
    std::optional<net::StationId> docked_station(const Pilot& pilot) const;
    // After a change to the pilot's credits or stored units while docked or
    // on foot there: the whole view again, so the station's screens follow.
    void send_station_update(Client& client, const Pilot& pilot);
    void send_economy_sample(Client& client);
    // Adds what the pilot holds, in all its ships and warehouses, and what
    // they opened with.
    void add_holdings(EconomyHoldings& holdings, const Pilot& pilot) const;
    // The books of a station service but a purchase, from what the pilot
    // held before it: the credits it took are the station's, the units
    // gone from the pilot's ships and warehouses spent there (a cargo move
    // between hold and warehouse spends nothing).
    void note_station_service(
        const Pilot& pilot, net::StationId station, const EconomyHoldings& before, int64_t credits_before);
    void answer_ground_inventory_request(Client& client, Pilot& pilot, const net::GroundInventoryRequest& request);

    // ---- ships ----

    void launch_ship(UniverseClientId id, Pilot& pilot, glm::dvec2 position, double heading);
    void remove_ship(Pilot& pilot);
    void leave_space(Pilot& pilot);
    void welcome_in_space(Client& client, Pilot& pilot);
    // The player stations of the pilot's zone with their published exteriors.
    void announce_player_stations(Client& client, const Pilot& pilot);
    void fly(Pilot& pilot);
    // The input a ship steps on this tick: the next that came, or the last
    // that came for a tick whose input was lost; none when none is waiting.
    struct TickInput {
        net::FlightInput input;
        bool came = false;
    };
    // A ship's step on one tick's input, taken or stood in for.
    void step_flight(Pilot& pilot, const TickInput& step);
    std::optional<TickInput> take_flight_input(Ship& ship);
    void advance_warp(Ship& ship, const sim::HullStats& stats);
    void mine(Pilot& pilot);
    void report_hold(Client& client, Pilot& pilot, bool now);

    // ---- what each client sees ----

    es::Ship ship_static(const Pilot& pilot) const;
    es::Ship npc_static(const NpcShip& npc) const;
    void refresh_view(Client& client, Pilot& pilot);
    void send_snapshot(Client& client, const Pilot& pilot);
    net::QuantEntity quantize(const Ship& ship, net::SnapshotOrigin origin) const;
    net::StationView station_view(const Pilot& pilot) const;

    void relay_voice(Pilot& pilot, const net::client_datagram::Voice& voice);
    Pilot* find_pilot(std::string_view name, UniverseClientId* id = nullptr);
    const Pilot* ship_pilot(uint32_t net_id) const;
    const NpcShip* npc_ship(uint32_t net_id) const;
    // The parked ships of the settings, each given its net id.
    Result<void> park_npc_ships();

    // The universe catalogue of the loaded zones and the charted systems.
    net::UniverseCatalogInfo catalog;
    void build_catalog();
};

} // namespace tervanix::test
