/*
 * Runs a small game universe in memory: tests connect clients, hand in their messages and collect
 * what each client would receive. load() builds the state from the game data and zone files. A
 * request changes that state at once and queues its answers in the client's output, which
 * take_output() empties. step() advances one tick in a fixed order: deposits, ships, combat,
 * walkers, then views and snapshots, so that snapshots show where everything ended up. A pilot's
 * ship exists while it flies, and launch_ship() and remove_ship() keep it in step with
 * ship_owners. What a client was shown is kept in its pilot's known set, and refresh_view() sends
 * the differences as spawns and despawns.
 */
#include "tests/support/test_universe.h"

#include "tests/support/account_gateway.h"
#include "tests/support/cooked_worlds.h"
#include "tests/support/universe_combat.h"
#include "tests/support/universe_contracts.h"
#include "tests/support/universe_economy.h"
#include "tests/support/universe_fleet.h"
#include "tests/support/universe_inventory.h"
#include "tests/support/universe_landing.h"
#include "tests/support/universe_party.h"
#include "tests/support/universe_player_stations.h"
#include "station_exterior/construction.h"
#include "tests/support/universe_technology.h"

#include "sim/flight_model.h"
#include "tests/support/wire_quantize.h"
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

namespace {

namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace es = net::entity_static;

// Bounds how far a ship can lag behind its client: fly() uses one queued input per tick, so a
// client that sends faster than the universe steps would otherwise grow the queue without end.
constexpr size_t max_pending_inputs = 64;

// A name from a bot's hello, cut to the longest pilot handle on a character
// boundary: every message and log line that names the pilot carries it.
std::string capped_pilot_name(std::string_view name)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted. The count is compared
    // before it is raised, so the cut falls on the first byte of the first character too many:
    // with a limit of 3, "abcd" reaches d with a count of 3 and returns "abc". A multibyte
    // character is kept whole or dropped whole.
    size_t characters = 0;
    for (size_t at = 0; at < name.size(); ++at) {
        if ((static_cast<unsigned char>(name[at]) & 0xC0) != 0x80 && characters++ == PILOT_HANDLE_MAX_CHARS)
            return std::string(name.substr(0, at));
    }
    return std::string(name);
}

// Party times: Unix milliseconds.
int64_t unix_now_ms()
{
    // The wall clock, not the tick, times party commands and invitations, so stepping the universe
    // faster or slower does not move them.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
// A snapshot part stays within what a QUIC datagram carries on a 1200-byte
// path; its fields before the entities take at most this many bytes.
constexpr size_t snapshot_part_bytes = 1100;
// Each part starts its count here, which leaves 1100 - 48 = 1052 bytes for entities. If the fields
// before the entities grow in the wire format, this must grow too, or parts will exceed
// snapshot_part_bytes.
constexpr size_t snapshot_header_bytes = 48;
// step() compares the views when the tick is a multiple of this, so a ship that comes into range
// may wait up to 15 ticks for its spawn. Jumps, launches of missiles and other sudden changes call
// refresh_view() themselves.
constexpr uint64_t view_refresh_ticks = 15;
// While a pilot mines, its hold changes on nearly each tick; this spaces the reports out.
// report_hold() skips the wait when the hold is full or when its caller asks for a report now.
constexpr uint64_t hold_report_ticks = 10;
// Where a warp ends, as a share of the destination's arrive radius.
constexpr double warp_landing_share = 0.8;
// What share of a station's dock radius, a gate's jump radius or a field's
// radius counts as arrived for a warp toward it.
constexpr double station_arrive_share = 0.6;
// Multiplied by warp_landing_share this gives the place where a warp ends: a jump radius of 500
// gives an arrive radius of 300 and a landing 240 from the gate, so the ship comes out within jump
// range. Raising either share so that the product passes 1 would break that.
constexpr double gate_arrive_share = 0.6;
// A field of radius 1000 gets an arrive radius of 500, and a warp toward it stops 400 from the
// centre, among the rocks and not at the edge.
constexpr double field_arrive_share = 0.5;
// A ship leaves a gate or a station this far out, in shares of its radius.
constexpr double gate_exit_share = 1.5;
// Below 1, so a ship that undocks is still inside the docking circle and can dock again without
// flying. The gate share above is over 1 for the opposite effect: a ship that arrives through a
// gate is outside its jump radius.
constexpr double station_exit_share = 0.5;
// fly() hands the collision step just the obstacles whose rim is less than this far from the
// ship's centre. It must stay well above the hull's collision radius plus what a ship covers in
// one tick, or a ship could enter a circle that was left out.
constexpr double obstacle_reach = 600;
// The least angle at which a warp counts as aligned. advance_warp() takes the larger of this and
// one tick's turn, so a fast-turning ship does not swing back and forth across the bearing.
constexpr double align_tolerance = 0.05; // radians

// splitmix64: spreads seeds into well-mixed values.
uint64_t mix(uint64_t& state)
{
    // The state is advanced through the reference, so calls in a row give different values while
    // the same starting state gives the same sequence. The places of field rocks and the spawn
    // poses of pilots rely on that to be repeatable.
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double unit_random(uint64_t& state)
{
    // The top 53 bits fill a double's precision exactly, and the factor is 2 to the power -53. The
    // result runs from 0 up to but not including 1, so an angle made from it never reaches a full
    // turn.
    return static_cast<double>(mix(state) >> 11) * 0x1.0p-53;
}

glm::dvec2 to_glm(const std::array<double, 2>& p)
{
    return { p[0], p[1] };
}

glm::dvec2 to_glm(net::Vec2 p)
{
    return { p.x, p.y };
}

net::Vec2 to_vec2(glm::dvec2 p)
{
    return { p.x, p.y };
}

double distance(glm::dvec2 a, glm::dvec2 b)
{
    glm::dvec2 const d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y);
}

// The unit vector from `from` toward `to`; +x when they coincide.
glm::dvec2 direction(glm::dvec2 from, glm::dvec2 to)
{
    double const length = distance(from, to);
    // Written as a negated comparison so that a NaN length takes the fallback too. Without the
    // fallback, two points on top of each other would divide by zero and put NaN into a ship's
    // position or heading.
    if (!(length > 1e-9))
        return { 1, 0 };
    return (to - from) / length;
}

// One fixed thing of a zone: a station, a gate or a rock. The exact amount in a deposit is in
// units, while data.deposit->fraction holds the rounded share that clients are told;
// report_deposit() brings the second in line with the first. Both amounts are 0 for scenery
// without a deposit.
struct SceneryEntity {
    net::NetId id;
    es::Scenery data;
    bool landmark = false; // a station or a gate: always in view
    // A deposit's resource units: what it holds when full and what is left.
    double full_units = 0;
    // Lowered by mine() and set back to full_units by refill_deposits(). It stays between 0 and
    // full_units.
    double units = 0;
    std::optional<double> respawn_s; // a field's rock fills up again this long after it runs out
    // Set by mine() when a rock with a respawn time runs out, and cleared when the rock fills up.
    // A rock placed as single scenery has no respawn time, so it stays empty once mined out.
    std::optional<uint64_t> refill_tick;
};

// A zone as clients are told of it (info) together with what the universe needs to run it.
// gate_targets and station_occupied run parallel to info.gates and info.stations and are read with
// the same index, so whoever adds a gate or station must push to both vectors. A docked pilot
// holds such an index as well.
struct Zone {
    net::ZoneInfo info;
    glm::dvec2 spawn_point { 0, 0 };
    double spawn_radius = 0;
    std::vector<uint64_t> gate_targets; // per gate of info.gates: the gate id at the far end
    std::vector<bool> station_occupied; // per station of info.stations: held by aliens
    std::vector<SceneryEntity> scenery;
    std::vector<sim::ObstacleCircle> obstacles;
    std::vector<UniverseLandingSite> landing_sites; // of every planet, in scenery order
};

// A warp under way. The ship first turns on the spot toward target until aligned is set, then
// flies straight at warp speed and stops landing_radius short of the target. Removing the Warp
// from its ship ends the warp.
struct Warp {
    glm::dvec2 target { 0, 0 };
    double landing_radius = 0;
    bool aligned = false;
};

// What exists of a pilot just while it is in space; docking, landing and leaving destroy it, and
// the next launch makes a new one with a new net id, no queued inputs and a launcher set up
// afresh. Parked ships use the same type with the pose and aim filled in and the rest at its
// defaults.
struct Ship {
    net::NetId id;
    sim::ShipPose pose;
    sim::ShipMotion motion;
    net::FlightInput input; // the last one applied
    // Keyed by the client's tick, so inputs that arrive out of order are still flown in order, and
    // a second input for the same tick replaces the first.
    std::map<uint64_t, net::FlightInput> pending;
    // Inputs at or below this tick are refused on arrival. It is sent back in each snapshot, which
    // tells the client how far its inputs have been flown.
    uint64_t last_input_tick = 0;
    std::optional<Warp> warp;
    std::optional<UniverseLauncher> launcher;
    // Gathered by fly() and taken by launch_missiles() in the same step. Whatever cannot be fired
    // then is dropped and not kept for a later target.
    unsigned launches = 0; // asked for by the inputs, not yet fired
};

// Everything about a player in the world. Between calls exactly one of ship, docked, docked_player
// and landed is set; on_foot and mission come on top of a docked state. Code that moves a pilot
// from one state to another must clear the old one, as station_view() and station_doorstep()
// choose their path from these fields.
struct Pilot {
    net::PilotId id;
    std::string name;
    uint64_t entry = 0; // see UniverseIdentity::entry
    FlownShip flown; // the active ship, in space or docked
    // An index into State::zones, valid for the universe's whole life because no zone is added or
    // moved after loading. It must be changed before launch_ship(), which puts the ship in
    // whichever zone stands here.
    size_t zone = 0;
    std::optional<Ship> ship;     // while in space
    std::optional<size_t> docked; // the station's index in its zone
    std::optional<net::StationId> docked_player; // the player station it docked at instead
    std::optional<StationInteriorSettings> player_interior; // that station's interior, while walking it
    int64_t credits = 0;
    std::vector<net::CargoLine> hold;
    // Set when mining adds to the hold and when a pilot is put to rest; report_hold() clears it
    // once the client has been told.
    bool hold_changed = false;
    uint64_t hold_reported_tick = 0;
    uint64_t jumps = 0;
    std::set<uint32_t> known; // the entities this pilot's client was shown
    std::optional<OnFootCharacter> on_foot; // walking inside the docked station
    std::optional<GroundMission> mission;   // fighting on foot in the station assault
    // Raised for each visit to a station interior, an assault or a surface. Two visits to the same
    // station thus differ, and a late request that names the earlier visit can be told from one
    // for the current visit.
    uint64_t interior_visits = 0;
    PilotContracts contracts;
    UniverseBerth berth; // warehouse, other ships, drone bay, charters
    PilotTechnology technology;
    std::array<uint8_t, 3> suit_rgb { 62, 126, 185 };
    UniverseGroundInventory ground = starting_ground_inventory();
    bool at_workbench = false; // the open on-foot service is the weapon workbench
    std::optional<Landing> landed; // walking a planet's surface, its ship parked there
    uint64_t takeoffs = 0;
};

// The pilot's hull as the wire carries it (255 = whole): its berth keeps it,
// so that the flight gauge, the hangar's repair and the party agree.
uint8_t hull_byte(const Pilot& pilot)
{
    // The clamp keeps a fraction below 0 or above 1 from reaching the byte conversion: 1.2 is sent
    // as a whole hull.
    return fraction_byte(std::clamp<double>(pilot.berth.hull_fraction, 0, 1));
}

// A parked non-player ship: it keeps its pose and never flies.
struct NpcShip {
    net::NpcIdentity identity;
    size_t zone = 0;
    // Its net id is not in ship_owners, so ship_pilot() finds nobody for it, and quantize() then
    // reports a whole hull of 255.
    Ship ship;
};

// One connection. It starts with no pilot and must say hello; a gateway client may then gain and
// lose pilots through its auth messages. After a goodbye or a kick the entry stays, marked gone,
// until disconnect(), so that the last messages can still be taken from out.
struct Client {
    std::optional<Pilot> pilot;
    bool gateway = false; // greeted without a name: the account gateway signs it in
    bool gone = false; // said goodbye or was kicked: nothing more is taken
    UniverseOutput out;
};

uint8_t drive_of(const Ship& ship)
{
    if (!ship.warp)
        return static_cast<uint8_t>(net::DriveMode::None);
    return static_cast<uint8_t>(ship.warp->aligned ? net::DriveMode::Cruise : net::DriveMode::Align);
}

float hold_units(const Pilot& pilot)
{
    float units = 0;
    for (auto const& line : pilot.hold)
        units += line.second;
    return units;
}

net::PoiInfo point(net::PoiTarget target, net::PoiKind kind, std::string name, glm::dvec2 pos, double radius,
    double arrive_radius)
{
    return net::PoiInfo { std::move(target), kind, std::move(name), to_vec2(pos), radius, arrive_radius };
}

} // namespace

// All of the universe's data, held through a pointer so that it keeps its address when a
// TestUniverse is moved. That matters for party_desk, whose lookup captures this.
struct TestUniverse::State {
    UniverseSettings settings;
    sim::GameData game;
    // The hull of the settings. New pilots start in it, and parked ships all use it for their look
    // and their collision radius.
    std::shared_ptr<const sim::HullDef> hull;
    // Sorted by zone id and complete after load_zones(). Pilots and parked ships refer to zones by
    // index, so the order must not change afterwards.
    std::vector<Zone> zones;
    size_t start_zone = 0;
    // What a unit from the hold sells for, by resource kind id. A kind that is not listed sells
    // for 0.
    std::unordered_map<std::string, int64_t> prices;

    uint64_t tick = 0;
    // One counter serves scenery, ships, missiles, drones, walkers and aliens, so an id names one
    // thing across the whole universe. It starts at 1 because quantize() sends 0 for "no target".
    uint32_t next_net_id = 1;
    uint64_t next_pilot = 1;
    UniverseClientId next_client = 1;
    // An ordered map: references to a client stay valid while others come and go, and step()
    // handles clients in the order they connected.
    std::map<UniverseClientId, Client> clients;
    std::unordered_map<uint32_t, UniverseClientId> ship_owners; // ships in space by net id
    std::vector<NpcShip> npc_ships;
    AccountGateway gateway;
    // Parties by id, their members by pilot name.
    std::map<uint64_t, std::vector<std::string>> parties;
    uint64_t next_party = 1;
    // Scripted pilots without a connection, by name: they chat and lead parties.
    std::map<std::string, net::PilotId, std::less<>> bots;
    // Made by party_office() on its first use. Until then step() has no presence to refresh, and
    // parties made by form_party() stand in the parties map alone.
    std::optional<UniverseParties> party_desk;
    UniverseParties& party_office();
    std::optional<PartyPilot> party_pilot(std::string_view name);
    void send_party(std::vector<PartyDelivery> deliveries);
    // Raised before each sample, so the first one carries 1. The count is shared by all clients,
    // so a single client may see gaps.
    uint64_t economy_sequence = 0; // of the last economy sample sent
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
    // Takes the pilot out of the world; a gateway pilot is kept to come back.
    void retire_pilot(Client& client);
    // Where a ship leaving the station the pilot is docked at comes out.
    std::optional<sim::ShipPose> station_doorstep(const Pilot& pilot) const;
    // A gateway pilot between two sign-ins. The pose is kept beside the pilot because its ship is
    // removed when it leaves the world; start_pilot() launches a new ship there, in the zone the
    // pilot still names.
    struct RestingPilot {
        Pilot pilot;
        sim::ShipPose left_at;
    };
    // The gateway's pilots out of the world, kept for as long as the universe runs.
    std::map<net::PilotId, RestingPilot> resting_pilots;
    // Taken each time a pilot enters the world, both when it is new and when it comes back from
    // rest, so the same pilot has a different number after each return.
    uint64_t next_entry = 1;
    void apply_gateway(UniverseClientId id, Client& client, GatewayReply reply);
    void on_request(UniverseClientId id, Client& client, Pilot& pilot, const net::ClientReliable& message);
    void dock(Client& client, Pilot& pilot);
    // Announces the station interior to the docked pilot (PrepareWorld).
    void walk_into_station(Client& client, Pilot& pilot);
    // Announces the station assault to the docked pilot (PrepareWorld).
    void board_ground_mission(Client& client, Pilot& pilot);
    void on_mission_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    void step_mission(Client& client, Pilot& pilot);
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
    // Landing (see tests/support/universe_landing.h).
    void land(Client& client, Pilot& pilot, const cr::Land& request);
    void on_surface_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    void finish_takeoff(UniverseClientId id, Client& client, Pilot& pilot, const net::SpaceTransition& transition,
        std::optional<std::string> failure);
    void on_character_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    // The Contracts Agent of the station the pilot is docked at.
    std::optional<ContractDesk> contract_desk(const Pilot& pilot) const;
    std::optional<net::WorldVisit> entered_visit(const Pilot& pilot) const;
    bool answer_contracts_agent(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    // The development tools are offered to development sign-ins only.
    bool answer_technology_or_appearance(Client& client, Pilot& pilot, const net::CharacterClientReliable& request);
    void answer_contract_request(Client& client, Pilot& pilot, const net::QuestClientRequest& request);
    void follow_warehouse_supply(Client& client, Pilot& pilot);
    void send_economy_sample(Client& client);
    void answer_ground_inventory_request(Client& client, Pilot& pilot, const net::GroundInventoryRequest& request);

    // ---- ships ----

    void launch_ship(UniverseClientId id, Pilot& pilot, glm::dvec2 position, double heading);
    void remove_ship(Pilot& pilot);
    void welcome_in_space(Client& client, Pilot& pilot);
    // The player stations of the pilot's zone with their published exteriors.
    void announce_player_stations(Client& client, const Pilot& pilot);
    void fly(Pilot& pilot);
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

// ---- loading ----

std::optional<net::DepositInfo> TestUniverse::State::deposit_of(const std::string& prefab,
    const std::optional<std::string>& key) const
{
    // The game data's entry for the prefab wins over the key given with the scenery. With neither,
    // the rock has no deposit and mine() passes it over. The entry's kind is an index into
    // resource_kinds, and at() throws if it is out of range. Deposits start full, at a share of 1.
    if (auto const found = game.deposits.find(prefab); found != game.deposits.end())
        return net::DepositInfo { game.resource_kinds.at(found->second.kind)->id, 1.0f };
    if (key)
        return net::DepositInfo { *key, 1.0f };
    return std::nullopt;
}

// The yield of the prefab's deposit entry, else of the same kind's entry
// first by prefab name, else one unit a metre.
double TestUniverse::State::deposit_units_per_m(const std::string& prefab, const std::string& kind) const
{
    if (auto const found = game.deposits.find(prefab); found != game.deposits.end())
        return found->second.units_per_m;
    std::optional<std::pair<std::string, double>> same_kind;
    // Taking the smallest prefab name makes the answer independent of the order in which deposits
    // are stored: with "rock_b" at 3 units a metre and "rock_a" at 2, both of the wanted kind, the
    // result is 2 whichever comes first.
    for (auto const& [other, deposit] : game.deposits)
        if (game.resource_kinds.at(deposit.kind)->id == kind && (!same_kind || other < same_kind->first))
            same_kind = { other, deposit.units_per_m };
    return same_kind ? same_kind->second : 1.0;
}

// Turns one definition into the zone's description for clients, its scenery, its obstacles and its
// points of interest. Each piece of scenery takes the next net id as it is added, so the order of
// the loops here fixes the ids, and the same data gives the same ids on each load. Gate
// destinations are left without a zone name until load_zones() has read all zones.
Zone TestUniverse::State::build_zone(const sim::ZoneDef& def)
{
    Zone zone;
    net::ZoneInfo& info = zone.info;
    info.id = net::ZoneId { def.id };
    info.name = def.name;
    info.skybox = def.skybox;
    info.star_direction = { def.star.direction[0], def.star.direction[1], def.star.direction[2] };
    info.star_color = { def.star.color[0], def.star.color[1], def.star.color[2] };
    info.star_intensity = def.star.intensity;
    zone.spawn_point = to_glm(def.spawn_point);
    zone.spawn_radius = def.spawn_radius;

    // Adds one solid thing, both as an obstacle for flight and as scenery for clients. The amount
    // in a deposit grows with the width of the rock: at 3 units a metre, a rock of radius 10 holds
    // 3 * 2 * 10 = 60 units. Without a deposit the amount is 0.
    auto add_scenery = [&](const sim::SceneryDef& entry, std::optional<net::DepositInfo> deposit, bool landmark,
                           std::optional<double> respawn_s = std::nullopt) {
        // The yield counts per metre across the rock.
        double const units = deposit ? deposit_units_per_m(entry.prefab, deposit->kind) * 2.0 * entry.radius : 0.0;
        // The deposit is moved into the scenery here, so the units above have to be computed
        // first.
        es::Scenery data {
            .kind = entry.kind,
            .prefab = entry.prefab,
            .radius = entry.radius,
            .scale = entry.scale,
            .transform = { to_vec2(to_glm(entry.pos)), entry.heading_deg * sim::degrees_to_radians },
            .deposit = std::move(deposit),
        };
        zone.obstacles.push_back({ to_glm(entry.pos), entry.radius });
        zone.scenery.push_back(SceneryEntity { new_net_id(), std::move(data), landmark, units, units, respawn_s, {} });
    };

    for (const sim::SceneryDef& entry : def.scenery) {
        glm::dvec2 const pos = to_glm(entry.pos);
        if (entry.safe_radius > 0)
            info.safe_circles.push_back({ pos.x, pos.y, entry.safe_radius });
        // The first matching case takes the entry: station, gate, asteroid, then planet. Scenery
        // that is none of these leaves nothing in the zone but its safe circle, if it has one.
        if (entry.station) {
            net::StationInfo station { net::StationId { entry.station->id }, entry.station->display, to_vec2(pos),
                entry.station->dock_radius };
            // A dock radius of 1000 gives an arrive radius of 600, and a warp stops at 480, inside
            // the docking circle, so a ship can dock where it comes out.
            info.pois.push_back(point(net::poi_target::Station { station.id }, net::PoiKind::Station, station.display,
                pos, entry.radius, station.dock_radius * station_arrive_share));
            // Moves the station away, so the point of interest that copies its id and name is
            // built before this. The occupied flag is pushed right after to keep the two vectors
            // at equal length.
            info.stations.push_back(std::move(station));
            zone.station_occupied.push_back(entry.station->alien_occupied);
            add_scenery(entry, std::nullopt, true);
        } else if (entry.gate) {
            // The far end's zone name is filled in once every zone is read.
            net::GateInfo gate { net::GateId { entry.gate->id }, entry.gate->display, "", to_vec2(pos),
                entry.gate->jump_radius };
            info.pois.push_back(point(net::poi_target::Gate { gate.id }, net::PoiKind::Gate, gate.display, pos,
                entry.radius, gate.jump_radius * gate_arrive_share));
            info.gates.push_back(std::move(gate));
            // Pushed together with the gate, so that gate_targets[g] belongs to info.gates[g].
            // load_zones() checks that the target exists.
            zone.gate_targets.push_back(entry.gate->to);
            add_scenery(entry, std::nullopt, true);
        } else if (entry.kind == net::SceneryKind::Asteroid) {
            add_scenery(entry, deposit_of(entry.prefab, entry.resource_key), false);
        } else if (entry.planet) {
            // A planet lies below the flight plane: it is drawn and warped to,
            // never met. A warp ends over it, inside its rim.
            net::PlanetInfo planet;
            planet.id = net::PlanetId { entry.planet->id };
            planet.display = entry.planet->display;
            planet.pos = to_vec2(pos);
            planet.radius = entry.radius;
            planet.body = entry.planet->body;
            // The sites are kept twice: in full in the zone, where landing requests and warps look
            // them up, and as plain descriptions inside the planet for clients.
            std::vector<UniverseLandingSite> sites = landing_sites_of(entry);
            planet.landing_sites = landing_site_infos(sites, planet.id);
            zone.landing_sites.insert(zone.landing_sites.end(), sites.begin(), sites.end());
            // Dividing by the landing share cancels the factor that warp() applies later, so the
            // ship stops at 0.9 of the planet's radius: for a radius of 1000 the arrive radius is
            // 1125, and 1125 * 0.8 = 900. When the planet has landing sites, warp_destination()
            // picks one of them in place of this point.
            info.pois.push_back(point(net::poi_target::Planet { planet.id }, net::PoiKind::Planet, planet.display, pos,
                entry.radius, entry.radius * 0.9 / warp_landing_share));
            info.planets.push_back(std::move(planet));
        }
    }

    // A site is named on the wire by a 16-bit index, so the loop ends after index 65535; going on
    // would wrap the index and give two sites the same target. The fields below have the same
    // bound.
    for (size_t i = 0; i < def.nav_sites.size() && i <= 0xffff; ++i) {
        sim::NavSiteSpec const& site = def.nav_sites[i];
        info.pois.push_back(point(net::poi_target::Site { { info.id, static_cast<uint16_t>(i) } }, net::PoiKind::Site,
            site.display, to_glm(site.pos), site.radius, site.arrive_radius));
    }

    for (size_t i = 0; i < def.asteroid_fields.size() && i <= 0xffff; ++i) {
        sim::AsteroidFieldDef const& field = def.asteroid_fields[i];
        glm::dvec2 const center = to_glm(field.center);
        info.mining_fields.push_back({ center.x, center.y, field.radius });
        // A field without a name is numbered from 1, so the first field of a zone, index 0, is
        // "Field 1".
        std::string const name = field.name.value_or(fmt::format("Field {}", i + 1));
        info.pois.push_back(point(net::poi_target::Field { { info.id, static_cast<uint16_t>(i) } }, net::PoiKind::Field,
            name, center, field.radius, field.radius * field_arrive_share));

        // The field's rocks, the same for every run.
        uint64_t random = field.seed;
        // The check for an empty prefab list belongs in the condition: the choice of a prefab
        // divides by the list's size, which must not be 0.
        for (uint32_t n = 0; n < field.count && !field.prefabs.empty(); ++n) {
            double const angle = unit_random(random) * sim::two_pi;
            // The square root spreads the rocks evenly over the area. Half the radius encloses a
            // quarter of the circle, and a draw of 0.25 gives exactly half the radius; without the
            // root the rocks would crowd at the centre.
            double const reach = std::sqrt(unit_random(random)) * field.radius;
            double const low = field.radius_range[0];
            // A range given the wrong way round collapses to its first value, so a range of 30 to
            // 20 gives rocks of radius 30.
            double const high = std::max(low, field.radius_range[1]);
            // Each rock takes five draws in this order: angle, reach, prefab, heading, radius.
            // Braces evaluate their values from left to right, so the order is fixed. One draw
            // more, or two swapped, would move each later rock of the field and change what tests
            // find there.
            sim::SceneryDef rock {
                .kind = net::SceneryKind::Asteroid,
                .prefab = field.prefabs[mix(random) % field.prefabs.size()],
                .pos = { center.x + reach * std::cos(angle), center.y + reach * std::sin(angle) },
                .heading_deg = unit_random(random) * 360.0,
                .radius = low + unit_random(random) * (high - low),
                .scale = 1.0,
            };
            add_scenery(rock, deposit_of(rock.prefab, std::nullopt), false, field.respawn_s);
        }
    }
    return zone;
}

// Builds the zones and then links them. Fails when a gate leads to a gate that no zone has, or
// when the start zone is unknown; the rest of the universe relies on both checks and does not
// repeat them.
Result<void> TestUniverse::State::load_zones(std::vector<sim::ZoneDef> defs)
{
    // Sorted by id so that zone indices and net ids do not depend on the order in which the folder
    // was read.
    std::sort(defs.begin(), defs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const sim::ZoneDef& def : defs)
        zones.push_back(build_zone(def));

    // A second pass, because a gate may lead to a zone that was built after its own. The target is
    // a gate id, so the far zone is the one that holds a gate with that id.
    for (Zone& zone : zones) {
        for (size_t g = 0; g < zone.info.gates.size(); ++g) {
            uint64_t const target = zone.gate_targets[g];
            auto const far = std::find_if(zones.begin(), zones.end(), [&](const Zone& other) {
                return std::any_of(other.info.gates.begin(), other.info.gates.end(),
                    [&](const net::GateInfo& gate) { return gate.id.value == target; });
            });
            if (far == zones.end())
                return make_error(fmt::format("gate {} of {} leads to the unknown gate {}", zone.info.gates[g].id.value,
                    zone.info.name, target));
            zone.info.gates[g].to_zone = far->info.name;
        }
    }

    auto const start = std::find_if(zones.begin(), zones.end(),
        [&](const Zone& zone) { return zone.info.name == settings.start_zone; });
    if (start == zones.end())
        return make_error(fmt::format("no zone is named {}", settings.start_zone));
    start_zone = static_cast<size_t>(start - zones.begin());
    // Comes last since it pairs each gate with its far end, which needs all zones in place.
    build_catalog();
    return {};
}

Result<void> TestUniverse::State::park_npc_ships()
{
    for (UniverseNpcShip const& wanted : settings.npc_ships) {
        auto const zone = std::find_if(zones.begin(), zones.end(),
            [&](const Zone& candidate) { return candidate.info.name == wanted.zone; });
        if (zone == zones.end())
            return make_error(fmt::format("no zone is named {} for the ship of {}", wanted.zone,
                wanted.identity.callsign));
        // Refused at load, because a pose that is not finite would make each distance to the ship
        // meaningless and could not be put into a snapshot.
        if (!std::isfinite(wanted.position.x) || !std::isfinite(wanted.position.y) || !std::isfinite(wanted.heading))
            return make_error(fmt::format("the ship of {} has no finite pose", wanted.identity.callsign));
        NpcShip npc { wanted.identity, static_cast<size_t>(zone - zones.begin()), Ship {} };
        // Parked ships take their ids after all scenery, as load() parks them once the zones are
        // built.
        npc.ship.id = new_net_id();
        npc.ship.pose = sim::ShipPose { wanted.position, wanted.heading };
        // Aimed straight ahead, at rest.
        npc.ship.input.aim_x = wanted.position.x + std::cos(wanted.heading) * 100.0;
        npc.ship.input.aim_y = wanted.position.y + std::sin(wanted.heading) * 100.0;
        npc_ships.push_back(std::move(npc));
    }
    return {};
}

void TestUniverse::State::build_catalog()
{
    catalog.generation = 1;
    for (size_t z = 0; z < zones.size(); ++z) {
        net::ZoneInfo const& info = zones[z].info;
        // A charted entry with the zone's id replaces the made-up one. Without it the system gets
        // a place on a line, 10 apart in zone order: the third zone, index 2, stands at 20, 0.
        auto const charted = std::find_if(settings.charted_systems.begin(), settings.charted_systems.end(),
            [&](const net::UniverseSystemInfo& system) { return system.id == info.id; });
        catalog.systems.push_back(charted != settings.charted_systems.end()
                ? *charted
                : net::UniverseSystemInfo { info.id, info.name, "Vesta Cluster", { double(z) * 10.0, 0.0 },
                      net::SecurityLevel::High });
        // Each gate of this zone is matched with the gate it leads to, which gives one link in
        // that direction. The way back is added when the loop reaches the far zone, if that zone's
        // gate points here.
        for (size_t g = 0; g < info.gates.size(); ++g)
            for (Zone const& far : zones)
                for (net::GateInfo const& arrival : far.info.gates)
                    if (arrival.id.value == zones[z].gate_targets[g])
                        catalog.gates.push_back({ info.id, info.gates[g].id, far.info.id, arrival.id });
    }
    // Systems that are on the chart but were not loaded come after the zones. Loaded ones were
    // added above, so skipping them here keeps a system from appearing twice.
    for (net::UniverseSystemInfo const& system : settings.charted_systems)
        if (std::none_of(zones.begin(), zones.end(), [&](const Zone& zone) { return zone.info.id == system.id; }))
            catalog.systems.push_back(system);
    catalog.gates.insert(catalog.gates.end(), settings.charted_gates.begin(), settings.charted_gates.end());
}

// The steps depend on each other: the hull is looked up in the game data, zones need the deposits
// of that data, and parked ships need the zones. The first failure returns an error that says
// which step it was, and the half-built state is destroyed with it.
Result<TestUniverse> TestUniverse::load(const UniverseSettings& settings)
{
    auto state = std::make_unique<State>();
    // The universe works on its own copy. offer_cooked_worlds() may fill in that copy, and the
    // caller's settings stay as they were.
    state->settings = settings;
    if (!settings.assets_dir.empty())
        TRY(with_context(offer_cooked_worlds(state->settings, settings.assets_dir),
            "building the test universe's character worlds"));
    state->game = TRY(with_context(sim::load_game_data(settings.data_dir), "loading the test universe's game data"));
    state->hull = sim::find_hull_def(state->game, settings.hull);
    if (!state->hull)
        return make_error(fmt::format("the game data has no hull {}", settings.hull));
    // A lookup by kind for sell(), taken once, since the game data does not change after loading.
    for (auto const& kind : state->game.resource_kinds)
        state->prices.emplace(kind->id, kind->price);
    auto defs = TRY(with_context(
        sim::load_zone_folder(settings.data_dir / "zones", station_exterior::zone_station_exterior_ids()),
        "loading the test universe's zones"));
    TRY(with_context(state->load_zones(std::move(defs)), "loading the test universe's zones"));
    TRY(with_context(state->park_npc_ships(), "parking the test universe's ships"));
    return TestUniverse(std::move(state));
}

TestUniverse::TestUniverse(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// Defaulted here and not in the header, because moving or destroying the pointer to State needs
// the complete type, which is defined in this file.
TestUniverse::TestUniverse(TestUniverse&&) noexcept = default;
TestUniverse& TestUniverse::operator=(TestUniverse&&) noexcept = default;
TestUniverse::~TestUniverse() = default;

// ---- sessions ----

UniverseClientId TestUniverse::connect()
{
    // Ids start at 1 and are not used again after a disconnect, so a test that holds an old id
    // reaches nobody. The client has no pilot yet; its hello brings one.
    UniverseClientId const id = m_state->next_client++;
    m_state->clients.emplace(id, Client {});
    return id;
}

// Drops the connection without a goodbye. An unknown id is ignored. Output that was not taken
// before is lost with the entry.
void TestUniverse::disconnect(UniverseClientId client)
{
    auto const found = m_state->clients.find(client);
    if (found == m_state->clients.end())
        return;
    // The pilot is retired while its client is still in the map: its ship leaves space, and a
    // gateway pilot goes to rest and can return under another connection.
    m_state->retire_pilot(found->second);
    m_state->gateway.disconnect(client);
    m_state->clients.erase(found);
}

// Ends a session from the universe's side. The reason goes out twice, as a kick message and as the
// reason for closing the connection, so it is copied first and moved second. The client stays in
// the map, marked gone, so that take_output() can still hand over the kick. The pilot is destroyed
// here; callers must not use a reference to it afterwards.
void TestUniverse::State::end_session(Client& client, std::string reason)
{
    send(client, sr::Kick { sr::Reason { reason } });
    client.out.close_reason = std::move(reason);
    retire_pilot(client);
    client.gone = true;
}

bool TestUniverse::kick(std::string_view pilot_name, std::string reason)
{
    UniverseClientId id = 0;
    if (!m_state->find_pilot(pilot_name, &id))
        return false;
    m_state->end_session(m_state->clients.at(id), std::move(reason));
    return true;
}

void TestUniverse::State::sign_in(UniverseClientId id, Client& client, const cr::Hello& hello)
{
    // Checked before anything else, so a client with another protocol version gets a kick that
    // names its version and creates no pilot or account.
    if (hello.protocol_version != net::CLIENT_PROTOCOL_VERSION)
        return end_session(client, fmt::format("protocol version {} is not supported", hello.protocol_version));
    // A hello without a name goes to the account gateway, and the pilot comes later from one of
    // its replies. A hello with a name starts a pilot at once under a fresh id, so a named pilot
    // that signs in again is a new pilot with starting credits and hold.
    if (hello.name.empty()) {
        // Set before the gateway answers: receive_reliable() routes auth messages by this flag,
        // and retire_pilot() keeps the pilot for a return because of it.
        client.gateway = true;
        return apply_gateway(id, client, gateway.hello(id, hello.token));
    }
    start_pilot(id, client, capped_pilot_name(hello.name), net::PilotId { next_pilot++ });
}

// Carries out what the gateway decided, in an order that matters: the old pilot leaves before a
// new one enters, the other connection of the same account is ended before its pilot starts here,
// and the auth messages precede the welcome of the world.
void TestUniverse::State::apply_gateway(UniverseClientId id, Client& client, GatewayReply reply)
{
    if (reply.leave_world)
        retire_pilot(client);
    if (reply.supersedes) {
        // The other connection may have gone already, or have ended its session; then there is
        // nothing left to end.
        auto const other = clients.find(*reply.supersedes);
        if (other != clients.end() && !other->second.gone)
            end_session(other->second, "signed in from another connection");
    }
    for (net::AuthServerMessage& message : reply.messages)
        send(client, sr::Auth { std::move(message) });
    if (reply.enter_world)
        start_pilot(id, client, reply.enter_world->handle, reply.enter_world->pilot_id);
}

void TestUniverse::State::start_pilot(UniverseClientId id, Client& client, std::string name, net::PilotId pilot_id)
{
    // The newest sign-in wins: a pilot whose client went away without a word
    // can come back at once.
    UniverseClientId earlier = 0;
    // Names are unique among the pilots in the world, and party code finds members by name. The
    // test for another id keeps a client from ending its own session.
    if (find_pilot(name, &earlier) && earlier != id)
        end_session(clients.at(earlier), "signed in from another connection");

    // extract() takes the pilot out of the resting map, so it cannot be at rest and in the world
    // at once. An empty result means that this id has not rested here, and a new pilot is made
    // below.
    if (auto resting = resting_pilots.extract(pilot_id)) {
        client.pilot = std::move(resting.mapped().pilot);
        client.pilot->name = std::move(name);
        client.pilot->entry = next_entry++;
        // Copies the pose out, then launches a new ship there. The pilot's zone was kept with it,
        // so the pose is read in the right zone.
        auto const [position, heading] = resting.mapped().left_at;
        launch_ship(id, *client.pilot, position, heading);
        return welcome_in_space(client, *client.pilot);
    }

    Pilot pilot;
    pilot.id = pilot_id;
    pilot.name = std::move(name);
    pilot.entry = next_entry++;
    pilot.flown = first_flown_ship(pilot.id, hull);
    pilot.zone = start_zone;
    pilot.credits = settings.start_credits;
    // The berth comes before the second ship, which is added to it.
    pilot.berth = new_universe_berth(settings.station, *hull);
    berth_second_ship(pilot);
    pilot.hold = settings.station.start_hold;
    client.pilot = std::move(pilot);

    // The pose follows from the pilot's id, so tests that sign in pilots in the same order find
    // them in the same places.
    sim::ShipPose const start = spawn_pose(client.pilot->id, start_zone);
    launch_ship(id, *client.pilot, start.position, start.heading);
    welcome_in_space(client, *client.pilot);
}

// Each pilot starts at its own place around the spawn point.
sim::ShipPose TestUniverse::State::spawn_pose(net::PilotId pilot, size_t zone_index) const
{
    Zone const& zone = zones[zone_index];
    // The id is the whole seed, so a pilot gets the same pose in a zone each time. The three draws
    // give the angle, the reach and the heading, in that order.
    uint64_t random = pilot.value;
    double const angle = unit_random(random) * sim::two_pi;
    // The square root spreads the pilots evenly over the circle, as for field rocks. A radius of 0
    // puts them all on the spawn point.
    double const reach = std::sqrt(unit_random(random)) * zone.spawn_radius;
    glm::dvec2 const position = zone.spawn_point + reach * glm::dvec2 { std::cos(angle), std::sin(angle) };
    return { position, sim::wrap_angle(unit_random(random) * sim::two_pi) };
}

void TestUniverse::State::retire_pilot(Client& client)
{
    // A second call does nothing, which is needed because a client that said goodbye or was kicked
    // is retired again when it disconnects.
    if (!client.pilot)
        return;
    Pilot& pilot = *client.pilot;
    // A pilot of the account gateway comes back as it left: its credits,
    // hull, hold, suit, charters and contracts. It comes back into space,
    // where its ship was, or outside the station it was in.
    if (client.gateway) {
        // Reads the ship's pose while there still is a ship. Without one, the spawn pose is a
        // fallback that the station's doorstep or the landing site's takeoff point replaces below.
        sim::ShipPose left_at = pilot.ship ? pilot.ship->pose : spawn_pose(pilot.id, pilot.zone);
        if (!pilot.ship)
            if (auto const outside = station_doorstep(pilot))
                left_at = *outside;
        if (pilot.landed)
            left_at = { pilot.landed->site.takeoff, pilot.landed->site.takeoff_heading };
        Pilot kept = std::move(pilot);
        remove_ship(kept);
        kept.docked.reset();
        kept.docked_player.reset();
        kept.player_interior.reset();
        kept.on_foot.reset();
        kept.mission.reset();
        kept.landed.reset();
        kept.at_workbench = false;
        kept.known.clear();
        // Marks the kept hold as not yet reported, since the next client of this pilot has seen
        // nothing of it.
        kept.hold_changed = true;
        resting_pilots.insert_or_assign(kept.id, RestingPilot { std::move(kept), left_at });
    } else {
        remove_ship(pilot);
    }
    client.pilot.reset();
}

// The tests come in a fixed order: gone clients are ignored, auth messages of a gateway client go
// to the gateway whether or not it has a pilot, and the rest needs a pilot. A plain client without
// one must send its hello; anything else ends its session.
void TestUniverse::receive_reliable(UniverseClientId id, const net::ClientReliable& message)
{
    auto const found = m_state->clients.find(id);
    if (found == m_state->clients.end() || found->second.gone)
        return;
    Client& client = found->second;
    if (auto const* auth = std::get_if<cr::Auth>(&message); auth && client.gateway)
        return m_state->apply_gateway(id, client, m_state->gateway.request(id, auth->value));
    // Comes before the test below so that an early world request from a gateway client is dropped
    // silently and does not count as a missing hello.
    if (!client.pilot && client.gateway)
        return; // world requests wait for a pilot in the world
    if (!client.pilot) {
        if (auto const* hello = std::get_if<cr::Hello>(&message))
            m_state->sign_in(id, client, *hello);
        else
            m_state->end_session(client, "the hello must come first");
        return;
    }
    // A hello from a client that already has a pilot ends up here too and goes unanswered.
    m_state->on_request(id, client, *client.pilot, message);
}

// Takes voice, walking input and ship input. Datagrams get no refusals: one that does not fit the
// pilot's state is dropped without a word.
void TestUniverse::receive_datagram(UniverseClientId id, const net::ClientDatagram& datagram)
{
    auto const found = m_state->clients.find(id);
    if (auto const* voice = std::get_if<net::client_datagram::Voice>(&datagram)) {
        if (found != m_state->clients.end() && found->second.pilot)
            m_state->relay_voice(*found->second.pilot, *voice);
        return;
    }
    // Walking input is queued for whichever walker the pilot has: in a station, in the assault or
    // on a surface. The steps in step() use it up later.
    if (auto const* character = std::get_if<net::client_datagram::CharacterInput>(&datagram)) {
        if (found != m_state->clients.end() && found->second.pilot && found->second.pilot->on_foot)
            queue_character_input(*found->second.pilot->on_foot, *character);
        if (found != m_state->clients.end() && found->second.pilot && found->second.pilot->mission)
            queue_character_input(found->second.pilot->mission->pilot, *character);
        if (found != m_state->clients.end() && found->second.pilot && found->second.pilot->landed)
            queue_character_input(found->second.pilot->landed->walker, *character);
        return;
    }
    auto const* input = std::get_if<net::client_datagram::ShipInput>(&datagram);
    if (found == m_state->clients.end() || !input || !found->second.pilot || !found->second.pilot->ship)
        return;
    Ship& ship = *found->second.pilot->ship;
    // Drops repeated and late inputs. A tick that was already flown must not be flown again, or
    // the ship would move twice for one input.
    if (input->tick <= ship.last_input_tick)
        return;
    // Nothing moves yet. The input waits for fly(), so the ship's speed depends on the ticks of
    // the universe and not on how often datagrams arrive.
    ship.pending.insert_or_assign(input->tick, input->input);
    // Makes room by dropping the earliest tick: with ticks 10 to 73 waiting, the arrival of 74
    // makes 65 entries, and 10 goes.
    if (ship.pending.size() > max_pending_inputs)
        ship.pending.erase(ship.pending.begin());
}

void TestUniverse::State::on_request(UniverseClientId id, Client& client, Pilot& pilot, const net::ClientReliable& message)
{
    // Sends each kind of request to its handler at compile time, by the type the variant holds.
    // Handlers answer refusals themselves and change nothing when they refuse. The station
    // services are tested after the named types, by a function that looks at the whole message.
    std::visit(
        [&](const auto& request) {
            using Request = std::decay_t<decltype(request)>;
            if constexpr (std::is_same_v<Request, cr::Goodbye>) {
                // Destroys the pilot that the pilot parameter refers to, so nothing after this may
                // use it. No kick is sent, as the client is leaving by itself.
                retire_pilot(client);
                client.gone = true;
            } else if constexpr (std::is_same_v<Request, cr::Dock>) {
                dock(client, pilot);
            } else if constexpr (std::is_same_v<Request, cr::Undock>) {
                undock(id, client, pilot, request.ship);
            } else if constexpr (std::is_same_v<Request, cr::Sell>) {
                sell(client, pilot, request.kind);
            } else if constexpr (std::is_same_v<Request, cr::Warp>) {
                warp(client, pilot, request.value);
            } else if constexpr (std::is_same_v<Request, cr::Jump>) {
                jump(id, client, pilot);
            } else if constexpr (std::is_same_v<Request, cr::Land>) {
                land(client, pilot, request);
            } else if constexpr (std::is_same_v<Request, cr::SpaceReady>) {
                finish_takeoff(id, client, pilot, request.transition, std::nullopt);
            } else if constexpr (std::is_same_v<Request, cr::SpaceFailed>) {
                finish_takeoff(id, client, pilot, request.transition, request.reason);
            } else if constexpr (std::is_same_v<Request, cr::Character>) {
                on_character_request(client, pilot, request.value);
            } else if constexpr (std::is_same_v<Request, cr::RequestEconomyDiagnostics>) {
                send_economy_sample(client);
            } else if constexpr (std::is_same_v<Request, cr::DroneCommand>) {
                order_drones(client, pilot, request.value);
            } else if constexpr (std::is_same_v<Request, cr::Quest>) {
                answer_contract_request(client, pilot, request.value);
            } else if constexpr (std::is_same_v<Request, cr::GroundInventory>) {
                // The request is held by pointer and may be empty; an empty one is ignored. The
                // player station request below is tested in the same way.
                if (request.value)
                    answer_ground_inventory_request(client, pilot, *request.value);
            } else if constexpr (std::is_same_v<Request, cr::Party>) {
                // The party desk collects its messages in a list, and they are sent after it is
                // done. One command can reach several members, each through its own client.
                std::vector<PartyDelivery> out;
                party_office().command(pilot.name, request.value, unix_now_ms(), out);
                send_party(std::move(out));
            } else if constexpr (std::is_same_v<Request, cr::PlayerStation>) {
                // Buying a charter is handled here because it touches the pilot's credits and
                // berth; other requests about player stations go to answer_player_station().
                if (auto const* charter = request.value ? std::get_if<net::station_request::PurchaseCharter>(&*request.value) : nullptr)
                    send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                                     purchase_charter(pilot.berth, pilot.credits, settings.station.charter_price, charter->value)) });
                else if (request.value)
                    answer_player_station(client, pilot, *request.value);
                // The station view carries the credits, so it is sent again while docked to show
                // what the request may have spent.
                if (pilot.docked || pilot.docked_player)
                    send(client, sr::StationUpdated { sr::View { station_view(pilot) } });
            } else if (is_station_service(message)) {
                // A player station serves what its view offers, as the zone's stations do.
                if (!pilot.docked && !pilot.docked_player)
                    return send(client, sr::StationRefused { sr::Reason { "not docked" } });
                // The service works on the pilot's own credits, hold and berth by way of the
                // arguments in braces. It returns text when it refuses and nothing when it was
                // done.
                if (auto refusal = apply_station_service(message, { pilot.credits, pilot.hold, pilot.berth, net::ShipId { pilot.id.value } }, game, *pilot.flown.hull))
                    return send(client, sr::StationRefused { sr::Reason { std::move(*refusal) } });
                send(client, sr::StationUpdated { sr::View { station_view(pilot) } });
                // A service may have put goods into the warehouse or taken them out, which can
                // move the progress of a delivery contract.
                follow_warehouse_supply(client, pilot);
            }
            // Everything else is beyond this universe and goes unanswered.
        },
        message);
}

// ---- the economy ----

void TestUniverse::State::send_economy_sample(Client& client)
{
    // The sample covers all zones and can be asked for in any state, docked or not. The zone
    // descriptions are copied for the call.
    std::vector<net::ZoneInfo> infos;
    for (const Zone& zone : zones)
        infos.push_back(zone.info);
    send(client, sr::EconomyDiagnostics { universe_economy_sample(game, infos, ++economy_sequence, tick) });
}

// ---- stations ----

net::StationView TestUniverse::State::station_view(const Pilot& pilot) const
{
    // Needs a pilot that is docked at a zone's station or a player station; with neither set, the
    // second branch would read an empty optional. Callers test this first. Prices, ship and hold
    // are read afresh, so a view is sent again after each change and not patched.
    net::StationView view;
    if (pilot.docked_player) {
        // The station may be gone (decommissioned) while the pilot is aboard.
        auto const found = player_stations.stations().find(*pilot.docked_player);
        view.station = *pilot.docked_player;
        view.display = found == player_stations.stations().end() ? "Station" : std::string(found->second.info.name.view());
        if (found != player_stations.stations().end()) {
            view.owner = found->second.info.owner;
            view.visitor = found->second.info.owner != pilot.id;
        }
    } else {
        net::StationInfo const& station = zones[pilot.zone].info.stations.at(*pilot.docked);
        view.station = station.id;
        view.display = station.display;
    }
    view.credits = pilot.credits;
    sim::HullDef const& hull = *pilot.flown.hull;
    view.ship.id = pilot.flown.id;
    view.ship.name = flown_ship_name(pilot.flown, pilot.name);
    view.ship.hull = hull.id;
    view.ship.hull_display = hull.display_name;
    view.ship.color = pilot.flown.color;
    view.ship.hull_hp = static_cast<float>(hull.stats.hull_hp);
    for (auto const& line : pilot.hold)
        view.ship.cargo.emplace_back(line.first, static_cast<double>(line.second));
    view.ship.cargo_capacity = hull.stats.cargo_capacity;
    for (auto const& kind : game.resource_kinds)
        view.market.push_back(net::MarketRow { kind->id, kind->display, kind->price, kind->buy_price });
    // Adds what the berth holds to the view, after the parts that come from the pilot and its
    // hull.
    complete_station_view(view, pilot.berth, game, hull);
    return view;
}

// Takes the ship out of space and puts the pilot into a station, or refuses with a reason and
// changes nothing. All refusals come before remove_ship(), since there is no way back after it.
// Depending on the settings the pilot then goes straight on to the assault or into the station's
// interior.
void TestUniverse::State::dock(Client& client, Pilot& pilot)
{
    if (!pilot.ship)
        return send(client, sr::StationRefused { sr::Reason { "not in space" } });
    if (pilot.ship->warp)
        return send(client, sr::StationRefused { sr::Reason { "cannot dock in warp" } });
    auto const& stations = zones[pilot.zone].info.stations;
    glm::dvec2 const position = pilot.ship->pose.position;
    // Of the stations whose docking circles overlap here, the nearest takes
    // the ship: a player station built beside a zone's station is docked at
    // from its own doorstep.
    auto station = stations.end();
    // Starts from end(), which stands for "none in range yet", and keeps the closest station whose
    // docking circle holds the ship.
    for (auto candidate = stations.begin(); candidate != stations.end(); ++candidate) {
        double const gap = distance(position, to_glm(candidate->pos));
        if (gap <= candidate->dock_radius
            && (station == stations.end() || gap < distance(position, to_glm(station->pos))))
            station = candidate;
    }
    UniversePlayerStation const* player = player_station_at(pilot, position);
    // At most one of station and player is left after this. The closer one wins and a tie goes to
    // the zone's station: with gaps of 300 to the zone's station and 200 to the player station,
    // the player station takes the ship; at 300 each, the zone's station does.
    if (player && station != stations.end()
        && distance(position, to_glm(station->pos)) <= distance(position, to_glm(player->info.pos)))
        player = nullptr;
    else if (player)
        station = stations.end();
    if (station == stations.end() && !player)
        return send(client, sr::StationRefused { sr::Reason { "no station in docking range" } });
    // Tested after the nearest has been chosen: a private station in front of the ship refuses it,
    // even if another one in range would have taken it.
    if (player && player->info.owner != pilot.id && player->info.access != net::StationAccess::Public)
        return send(client, sr::StationRefused { sr::Reason { "docking not permitted" } });

    // Done before the view is built, because drones still out come aboard here and change the
    // berth that the view is made from.
    remove_ship(pilot);
    if (player)
        pilot.docked_player = player->info.id;
    else
        pilot.docked = static_cast<size_t>(station - stations.begin());
    // The client forgets the ships, missiles and drones it saw (parked ships
    // too); the scenery stays with it.
    std::erase_if(pilot.known, [&](uint32_t id) {
        return std::ranges::none_of(zones[pilot.zone].scenery, [&](const SceneryEntity& s) { return s.id.value == id; });
    });
    send(client, sr::Docked { sr::View { station_view(pilot) } });
    send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                     charter_status(pilot.berth, pilot.credits, settings.station.charter_price, std::nullopt)) });
    // The test for a player station comes first because docked is empty then and must not be read.
    bool const occupied = !player && zones[pilot.zone].station_occupied.at(*pilot.docked);
    // The assault has precedence over the interior walk. It starts at any zone station with
    // board_on_dock, else just at occupied ones when the settings ask for it. At a player station
    // there is no assault, and its interior is entered whenever the settings provide one.
    if (!player && settings.ground_mission
        && (settings.ground_mission->board_on_dock || (occupied && settings.ground_mission->board_at_occupied_stations)))
        board_ground_mission(client, pilot);
    else if (player ? settings.player_station_interior.has_value()
                    : settings.station_interior && settings.station_interior->walk_in_on_dock)
        walk_into_station(client, pilot);
}

const UniversePlayerStation* TestUniverse::State::player_station_at(const Pilot& pilot, glm::dvec2 position) const
{
    const UniversePlayerStation* nearest = nullptr;
    for (auto const& [id, station] : player_stations.stations()) {
        double const gap = distance(position, to_glm(station.info.pos));
        // Stations of all zones are in one list, so the zone must match as well: positions in two
        // zones may coincide. The result is null when no circle holds the position.
        if (station.info.zone == zones[pilot.zone].info.id && gap <= station.info.dock_radius
            && (!nearest || gap < distance(position, to_glm(nearest->info.pos))))
            nearest = &station;
    }
    return nearest;
}

// Lets the player stations answer, then passes on three things: the answers to the asker, the new
// charter count after a claim, and the announcements to all clients with a pilot, in whichever
// zone they are. The scenery is brought in line at the end.
void TestUniverse::State::answer_player_station(Client& client, Pilot& pilot, const net::StationRequest& request)
{
    std::optional<net::Vec2> ship;
    if (pilot.ship)
        ship = to_vec2(pilot.ship->pose.position);
    // The asker's charters are handed to the stations, which may use one up for a claim. The
    // position is given just while the pilot has a ship.
    StationPilot const asker { pilot.id, pilot.name, zones[pilot.zone].info.id, ship, pilot.berth.charters };
    std::vector<net::PlayerStationServerMessage> everyone;
    bool claimed = false;
    for (auto& answer : player_stations.answer(asker, request, everyone)) {
        claimed |= std::holds_alternative<net::player_station_message::PlacementCommitted>(answer);
        send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(std::move(answer)) });
    }
    // A claim spends a charter: the pilot's count follows at once.
    if (claimed)
        send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                         charter_status(pilot.berth, pilot.credits, settings.station.charter_price, std::nullopt)) });
    // The asker is among the receivers, so its own client also learns of the change this way.
    for (auto& message : everyone)
        for (auto& [id, other] : clients)
            if (other.pilot && !other.gone)
                send(other, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                                net::PlayerStationServerMessage(std::visit(
                                    [](const auto& m) -> net::PlayerStationServerMessage {
                                        // Some messages own their content through a pointer that
                                        // cannot be copied, so each receiver gets a copy of the
                                        // content behind it. Messages without such a pointer are
                                        // copied whole.
                                        if constexpr (requires { m.value.get(); })
                                            return std::decay_t<decltype(m)> { std::make_unique<
                                                std::decay_t<decltype(*m.value)>>(*m.value) };
                                        else
                                            return m;
                                    },
                                    message))) });
    // Runs after each request, as placing, publishing or removing a station changes what must
    // stand in the zones.
    show_player_stations();
}

// Every player station stands in its zone as a station named by its
// published exterior's revision, or by revision 0 while it is an unpublished
// construction site (the client draws that as a box of its docking size); a
// newer revision replaces it, and a decommissioned station goes.
void TestUniverse::State::show_player_stations()
{
    constexpr std::string_view player_root = "stations/player/";
    // First pass: takes away the scenery of player stations that no longer exist or now belong to
    // another zone. The prefab tells whose station a piece of scenery is; anything that is not a
    // player station is left alone.
    for (Zone& zone : zones)
        std::erase_if(zone.scenery, [&](const SceneryEntity& s) {
            auto const parsed = station_exterior::parse_player_asset_id(s.data.prefab);
            if (!s.data.prefab.starts_with(player_root) || !parsed || !*parsed)
                return false;
            auto const found = player_stations.stations().find(net::StationId { (*parsed)->station });
            return found == player_stations.stations().end() || found->second.info.zone != zone.info.id;
        });
    for (auto const& [id, station] : player_stations.stations()) {
        bool const published = station.info.exterior && station.info.exterior->published;
        std::string const prefab
            = station_exterior::player_asset_id(id.value, published ? station.info.exterior->revision : 0);
        // The last slash is kept, so the prefix ends at a full path segment and one station's
        // family does not take in another whose name merely starts the same.
        std::string const family = prefab.substr(0, prefab.rfind('/') + 1); // every revision of the station
        for (Zone& zone : zones) {
            if (zone.info.id != station.info.zone)
                continue;
            // The station already stands with this revision. Leaving it alone keeps its net id, so
            // clients that were shown it see no flicker of despawn and spawn.
            if (std::ranges::any_of(zone.scenery, [&](const SceneryEntity& s) { return s.data.prefab == prefab; }))
                continue;
            // A changed prefab means a new entity with a new net id. The next refresh_view() of
            // each client in the zone then despawns the old form and spawns the new one.
            std::erase_if(zone.scenery, [&](const SceneryEntity& s) { return s.data.prefab.starts_with(family); });
            es::Scenery data {
                .kind = net::SceneryKind::Station,
                .prefab = prefab,
                .radius = station.info.radius,
                .scale = 1.0,
                .transform = { station.info.pos, station.info.heading },
            };
            // Marked as a landmark, so it is in view from anywhere in its zone, like the zone's
            // own stations.
            zone.scenery.push_back(SceneryEntity { new_net_id(), std::move(data), true });
        }
    }
}

// Sells the hold and the warehouse, either one kind or, when no kind is given, all of it. Lines
// that were sold are removed whole.
void TestUniverse::State::sell(Client& client, Pilot& pilot, const std::optional<std::string>& kind)
{
    if (!pilot.docked && !pilot.docked_player)
        return send(client, sr::StationRefused { sr::Reason { "not docked" } });
    double earned = 0;
    bool sold = false;
    std::erase_if(pilot.hold, [&](const net::CargoLine& line) {
        if (kind && line.first != *kind)
            return false;
        auto const price = prices.find(line.first);
        earned += static_cast<double>(line.second) * static_cast<double>(price == prices.end() ? 0 : price->second);
        // Kept apart from the sum, because goods with a price of 0 are sold as well and must not
        // be answered with "nothing to sell".
        sold = true;
        return true;
    });
    if (auto const stored = sell_from_warehouse(pilot.berth, kind, game)) {
        earned += *stored;
        sold = true;
    }
    if (!sold)
        return send(client, sr::StationRefused { sr::Reason { "nothing to sell" } });
    // Rounded once over the whole sale and not per line: 2.4 units at 3 and 1.1 units at 4 earn
    // 7.2 + 4.4 = 11.6, which pays 12, where rounding each line would pay 7 + 4 = 11.
    pilot.credits += static_cast<int64_t>(std::llround(earned));
    send(client, sr::StationUpdated { sr::View { station_view(pilot) } });
    follow_warehouse_supply(client, pilot);
}

// Deliveries are met from the warehouse: whatever changed it moves their
// progress, and the pilot's log follows.
void TestUniverse::State::follow_warehouse_supply(Client& client, Pilot& pilot)
{
    if (follow_contract_supply(pilot.contracts, pilot.berth.warehouse))
        send(client, sr::Quest { std::make_unique<net::QuestServerMessage>(
                         net::quest_server::Log { contract_log(pilot.contracts) }) });
}

void TestUniverse::State::undock(UniverseClientId id, Client& client, Pilot& pilot, net::ShipId ship)
{
    if (!pilot.docked && !pilot.docked_player)
        return send(client, sr::StationRefused { sr::Reason { "not docked" } });
    // The request names the ship to leave in. If boarding another one is refused, the pilot stays
    // docked with its active ship as it was.
    if (ship != pilot.flown.id) {
        // Boarding another ship of this station's hangar leaves the active one berthed here.
        net::StationId const here = pilot.docked_player ? *pilot.docked_player
                                                        : zones[pilot.zone].info.stations.at(*pilot.docked).id;
        if (auto refusal = board_berthed_ship(pilot.flown, pilot.name, pilot.hold, pilot.berth, here, ship, game))
            return send(client, sr::StationRefused { sr::Reason { std::move(*refusal) } });
    }
    // Worked out while the docked fields are still set, since they tell which station this is. The
    // result holds a value because the pilot was found to be docked above.
    sim::ShipPose const outside = *station_doorstep(pilot);
    pilot.docked.reset();
    pilot.docked_player.reset();
    pilot.player_interior.reset();
    pilot.on_foot.reset();
    launch_ship(id, pilot, outside.position, outside.heading);
    welcome_in_space(client, pilot);
}

std::optional<sim::ShipPose> TestUniverse::State::station_doorstep(const Pilot& pilot) const
{
    if (!pilot.docked && !pilot.docked_player)
        return std::nullopt;
    Zone const& zone = zones[pilot.zone];
    // Finds the circle the ship leaves from. For a player station that was removed while the pilot
    // was aboard, the zone's spawn point with radius 0 stands in, and the ship comes out exactly
    // there with heading 0.
    auto const [centre, dock_radius] = [&]() -> std::pair<glm::dvec2, double> {
        if (pilot.docked_player) {
            auto const found = player_stations.stations().find(*pilot.docked_player);
            if (found == player_stations.stations().end())
                return { zone.spawn_point, 0.0 };
            return { to_glm(found->second.info.pos), found->second.info.dock_radius };
        }
        net::StationInfo const& station = zone.info.stations.at(*pilot.docked);
        return { to_glm(station.pos), station.dock_radius };
    }();
    // The ship leaves toward the spawn point and faces that way. With the station at 0, 0, the
    // spawn point at 1000, 0 and a dock radius of 400, it comes out at 200, 0 with heading 0.
    glm::dvec2 const out = direction(centre, zone.spawn_point);
    return sim::ShipPose { centre + out * (dock_radius * station_exit_share), std::atan2(out.y, out.x) };
}

// ---- travel ----

void TestUniverse::State::warp(Client& client, Pilot& pilot, const net::PoiTarget& target)
{
    if (!pilot.ship)
        return send(client, sr::TravelRefused { sr::Reason { "not in space" } });
    Ship& ship = *pilot.ship;
    if (ship.warp)
        return send(client, sr::TravelRefused { sr::Reason { "already in warp" } });
    auto const destination = warp_destination(pilot, target);
    if (!destination)
        return send(client, sr::TravelRefused { sr::Reason { "unknown warp destination" } });
    // Uses the full arrive radius, while the warp stops at 0.8 of it. A ship that has just arrived
    // is therefore inside and gets "already there" for the same target.
    if (distance(ship.pose.position, destination->pos) <= destination->arrive_radius)
        return send(client, sr::TravelRefused { sr::Reason { "already there" } });
    ship.warp = Warp { destination->pos, destination->arrive_radius * warp_landing_share, false };
}

// For a landing site the division by warp_landing_share undoes the factor that warp() applies, so
// the ship stops at approach_arrival_share of the approach radius. The sources are tried in turn:
// a landing site, a point of the zone, then a player station in the same zone. An empty result
// means that the target is unknown here.
std::optional<TestUniverse::State::WarpDestination> TestUniverse::State::warp_destination(
    const Pilot& pilot, const net::PoiTarget& target) const
{
    // A warp to a planet with landing sites ends inside the approach
    // circle nearest the ship, where it may land.
    if (auto const* planet = std::get_if<net::poi_target::Planet>(&target); planet && pilot.ship)
        if (auto const* site = nearest_landing_site(zones[pilot.zone].landing_sites, planet->value, pilot.ship->pose.position))
            return WarpDestination { to_glm(site->info.approach_pos),
                site->info.approach_radius * approach_arrival_share / warp_landing_share };
    auto const& pois = zones[pilot.zone].info.pois;
    auto const found = std::find_if(pois.begin(), pois.end(), [&](const net::PoiInfo& p) { return p.target == target; });
    if (found != pois.end())
        return WarpDestination { to_glm(found->pos), found->arrive_radius };
    // A player station is no point of its zone's description: it is reached
    // by its id, in the pilot's own zone only.
    auto const* station = std::get_if<net::poi_target::Station>(&target);
    if (!station)
        return std::nullopt;
    auto const player = player_stations.stations().find(station->value);
    if (player == player_stations.stations().end() || player->second.info.zone != zones[pilot.zone].info.id)
        return std::nullopt;
    net::PlayerStationInfo const& info = player->second.info;
    return WarpDestination { to_glm(info.pos), info.dock_radius * station_arrive_share };
}

// Moves the pilot through a gate into another zone, with a new ship entity on the far side.
// Refused in warp, without a ship, or outside all jump circles.
void TestUniverse::State::jump(UniverseClientId id, Client& client, Pilot& pilot)
{
    if (!pilot.ship)
        return send(client, sr::TravelRefused { sr::Reason { "not in space" } });
    if (pilot.ship->warp)
        return send(client, sr::TravelRefused { sr::Reason { "cannot jump in warp" } });
    Zone const& here = zones[pilot.zone];
    glm::dvec2 const position = pilot.ship->pose.position;
    size_t gate = 0;
    // Takes the first gate in the zone's order whose jump circle holds the ship, and not the
    // nearest one. Reaching the end of the list means none is in range.
    while (gate < here.info.gates.size()
        && distance(position, to_glm(here.info.gates[gate].pos)) > here.info.gates[gate].jump_radius)
        ++gate;
    if (gate == here.info.gates.size())
        return send(client, sr::TravelRefused { sr::Reason { "no gate in range" } });

    uint64_t const target = here.gate_targets[gate];
    size_t zone_index = 0;
    const net::GateInfo* arrival = nullptr;
    for (size_t z = 0; z < zones.size() && !arrival; ++z)
        for (auto const& candidate : zones[z].info.gates)
            if (candidate.id.value == target) {
                zone_index = z;
                arrival = &candidate;
            }

    // The arrival gate was found for sure, because load_zones() refuses a universe in which a gate
    // leads nowhere.
    Zone const& there = zones[zone_index];
    glm::dvec2 const gate_pos = to_glm(arrival->pos);
    glm::dvec2 const out = direction(gate_pos, there.spawn_point);
    // The ship is removed before the zone changes and launched after it, as launch_ship() relies
    // on the pilot's zone being the new one.
    remove_ship(pilot);
    pilot.zone = zone_index;
    // The whole old zone is forgotten without despawns, so refresh_view() will spawn all that is
    // in view of the new zone.
    pilot.known.clear();
    ++pilot.jumps;
    // With a jump radius of 200 the ship comes out 300 from the gate, toward the zone's spawn
    // point and facing it.
    launch_ship(id, pilot, gate_pos + out * (arrival->jump_radius * gate_exit_share), std::atan2(out.y, out.x));
    // Goes first, so that the client knows the new zone and its own ship's new id before the
    // stations and spawns that belong to them.
    send(client, sr::Jumped { there.info, pilot.ship->id, tick, pilot.flown.hull->stats });
    announce_player_stations(client, pilot);
    refresh_view(client, pilot);
}

// ---- landing ----

void TestUniverse::State::land(Client& client, Pilot& pilot, const cr::Land& request)
{
    // Everything that can fail, from the clearance to building the surface world, is done while
    // the ship is still flying. A refusal therefore leaves the pilot in space with its ship
    // unchanged.
    if (!pilot.ship)
        return send(client, sr::LandingRefused { sr::Reason { "not in space" } });
    Ship const& ship = *pilot.ship;
    auto const cleared = clear_for_landing(
        zones[pilot.zone].landing_sites, { ship.pose.position, ship.motion.velocity, ship.warp.has_value() }, request);
    if (!cleared)
        return send(client, sr::LandingRefused { sr::Reason { cleared.error() } });
    // A copy, since it goes into the landing and must outlast this call's lookup result.
    UniverseLandingSite const site = **cleared;
    if (settings.assets_dir.empty())
        return send(client, sr::LandingRefused { sr::Reason { "the surface of " + site.info.display + " is closed" } });
    sim::HullDef const& hull = *pilot.flown.hull;
    ParkedShipLook const look { pilot.flown.id, hull.id, pilot.flown.color, flown_ship_name(pilot.flown, pilot.name),
        hull.stats.collision_radius };
    auto world = cooked_surface(settings.assets_dir, site, look);
    if (!world)
        return send(client, sr::LandingRefused { sr::Reason { world.error().one_line() } });
    net::WorldVisit const visit { net::character_world_key::Surface { site.planet, site.info.region },
        ++pilot.interior_visits };
    // Copied before the world is moved into the landing below, because the client is sent it
    // afterwards.
    net::CharacterWorldInfo info = world->info;
    remove_ship(pilot);
    // The client forgets the ships it saw; the scenery stays with it.
    std::erase_if(pilot.known, [&](uint32_t id) { return ship_owners.contains(id); });
    pilot.landed = start_landing(site, std::move(*world), visit, new_net_id(), tick);
    // The walker starts with the suit colour the pilot has chosen, which would otherwise be the
    // walker's default.
    pilot.landed->walker.suit_rgb = pilot.suit_rgb;
    send(client, sr::Character { net::character_server_reliable::PrepareWorld { visit, std::move(info) } });
}

// Passes a request on to the surface and sends its answers. A request to take off is then
// prepared, but the pilot stays landed until the client has answered; finish_takeoff() completes
// or drops it.
void TestUniverse::State::on_surface_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    SurfaceAnswer answer = answer_on_surface(*pilot.landed, request, tick);
    for (auto& message : answer.messages)
        send(client, sr::Character { std::move(message) });
    if (!answer.take_off)
        return;
    // The count is raised for each attempt, also for one that fails here.
    auto order = takeoff_space(settings.assets_dir, zones[pilot.zone].info, pilot.flown.hull->prefab, ++pilot.takeoffs);
    if (!order) {
        net::WorldVisit const& visit = pilot.landed->walker.visit;
        // std::get throws for any other type of request, so answer_on_surface() may ask for a
        // takeoff just in answer to an Interact.
        auto const& interact = std::get<net::character_client_reliable::Interact>(request);
        return send(client, sr::Character { net::character_server_reliable::InteractionResult { visit, interact.target,
                                net::character_interaction_result::Refused { order.error().one_line() } } });
    }
    // Stored as a copy before the order is moved into the message, because the client's answer is
    // compared with its transition.
    pilot.landed->takeoff = *order;
    send(client, sr::PrepareSpace { std::move(*order) });
}

// The client's answer to the takeoff's preparation: ready, the ship comes
// out at the site's takeoff point; failed, the pilot stays on the surface.
void TestUniverse::State::finish_takeoff(UniverseClientId id, Client& client, Pilot& pilot,
    const net::SpaceTransition& transition, std::optional<std::string> failure)
{
    // Ignores an answer without a takeoff under way, a second answer, and one for an earlier
    // takeoff, so a late message cannot launch the ship.
    if (!pilot.landed || !pilot.landed->takeoff || pilot.landed->takeoff->transition != transition)
        return;
    // Just the takeoff is dropped, so the pilot can ask for another one. The refusal is addressed
    // to the surface's first interactable, so a surface must have at least one.
    if (failure) {
        pilot.landed->takeoff.reset();
        net::WorldVisit const& visit = pilot.landed->walker.visit;
        return send(client, sr::Character { net::character_server_reliable::InteractionResult { visit,
                                pilot.landed->world.info.interactables.front().id,
                                net::character_interaction_result::Refused { "takeoff failed: " + *failure } } });
    }
    // Copied out because the next line destroys the landing that holds it, and the ship is
    // launched from its takeoff point.
    UniverseLandingSite const site = pilot.landed->site;
    pilot.landed.reset();
    // Empties the record of what the client was shown, so that refresh_view() spawns its
    // surroundings again after the respawn.
    pilot.known.clear();
    launch_ship(id, pilot, site.takeoff, site.takeoff_heading);
    send(client, sr::Respawn { pilot.ship->id, tick, pilot.flown.hull->stats });
    report_hold(client, pilot, true);
    refresh_view(client, pilot);
}

// ---- ships ----

void TestUniverse::State::launch_ship(UniverseClientId id, Pilot& pilot, glm::dvec2 position, double heading)
{
    Ship ship;
    ship.id = new_net_id();
    ship.pose = sim::ShipPose { position, heading };
    ship.launcher = hull_launcher(*pilot.flown.hull, game);
    pilot.ship = std::move(ship);
    ship_owners[pilot.ship->id.value] = id;
}

void TestUniverse::State::remove_ship(Pilot& pilot)
{
    // May be called for a pilot that is docked or on a surface; then there is nothing to do.
    if (!pilot.ship)
        return;
    // Drones out come aboard as the ship leaves space.
    for (StowedDrone const& drone : combat.stow_all(pilot.ship->id))
        settle_drone_slot(drone.carrier, drone.slot, net::drone_slot_state::Ready { drone.hull, drone.shield });
    ship_owners.erase(pilot.ship->id.value);
    pilot.known.erase(pilot.ship->id.value);
    // Comes last: settling the drones finds their carrier through the ship its pilot holds, and
    // the two lines above need the ship's id.
    pilot.ship.reset();
}

void TestUniverse::State::welcome_in_space(Client& client, Pilot& pilot)
{
    send(client,
        sr::Welcome {
            .pilot_id = pilot.id,
            .pilot_name = pilot.name,
            .your_net_id = pilot.ship->id,
            .server_tick = tick,
            .hull_stats = pilot.flown.hull->stats,
            .zone = zones[pilot.zone].info,
            .credits = pilot.credits,
            .docked = std::nullopt,
            .character_world = std::nullopt,
        });
    // The welcome empties the client's player stations, their exteriors and
    // its contract log; the zone's stations are announced again so that they
    // can be seen and docked at, and the log follows.
    announce_player_stations(client, pilot);
    send(client, sr::Quest { std::make_unique<net::QuestServerMessage>(
                     net::quest_server::Log { contract_log(pilot.contracts) }) });
    // Reported whether or not it changed, because a client that has just been welcomed knows
    // nothing of its hold.
    report_hold(client, pilot, true);
    refresh_view(client, pilot);
    // A copy of the catalogue, the same for each client, as it does not change after loading.
    send(client, sr::UniverseCatalog { catalog });
}

void TestUniverse::State::announce_player_stations(Client& client, const Pilot& pilot)
{
    for (auto& message : player_stations.zone_stations(zones[pilot.zone].info.id))
        send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(std::move(message)) });
}

// Moves one ship by one tick. The caller makes sure the pilot has a ship. Two waiting inputs take
// two ticks, and with none waiting a ship that is not in warp stays exactly where it is.
void TestUniverse::State::fly(Pilot& pilot)
{
    Ship& ship = *pilot.ship;
    sim::HullStats const& stats = pilot.flown.hull->stats;
    // One received input is one step, as the client predicts it; without one
    // the ship waits for its pilot.
    if (!ship.pending.empty()) {
        // The map is ordered by tick, so the first entry is the earliest input. Its tick counts as
        // flown even in warp, where the input itself has no effect.
        auto const next = ship.pending.begin();
        ship.last_input_tick = next->first;
        // Copied before the entry is erased, which would leave a reference dangling.
        net::FlightInput const input = next->second;
        ship.pending.erase(next);
        if (ship.launcher) {
            // The launch counter is read in warp too, so presses made during a warp are used up
            // there and do not fire when it ends. Outside warp they add up, to 255 at most.
            unsigned const asked = take_launches(*ship.launcher, input.launch_seq);
            ship.launches = ship.warp ? 0 : std::min(ship.launches + asked, 255u);
        }
        if (!ship.warp) {
            ship.input = input;
            sim::ShipInput const model {
                .throttle = input.throttle,
                .turn = input.turn,
                .boost = input.boost,
                .aim_point = { input.aim_x, input.aim_y },
            };
            // Flight first, then the push out of obstacles, so that the position a snapshot shows
            // is outside the circles near the ship.
            sim::step_ship_flight(ship.pose, ship.motion, model, stats, universe_tick_seconds);
            std::vector<sim::ObstacleCircle> near;
            for (auto const& circle : zones[pilot.zone].obstacles)
                if (distance(circle.center, ship.pose.position) < circle.radius + obstacle_reach)
                    near.push_back(circle);
            sim::push_out_of_circles(ship.pose.position, ship.motion.velocity, stats.collision_radius, near);
        }
    }
    // Runs without an input, so a warp goes on even if the client sends nothing.
    if (ship.warp)
        advance_warp(ship, stats);
}

// One tick of a warp: turning on the spot until aligned, then straight flight that ends at the
// landing circle. Obstacles are not looked at on the way.
void TestUniverse::State::advance_warp(Ship& ship, const sim::HullStats& stats)
{
    Warp& warp = *ship.warp;
    // Cleared on each tick, so a ship in warp shows no throttle, target or mining, and does not go
    // back to its old orders when it arrives.
    ship.input = net::FlightInput {};
    double const dt = universe_tick_seconds;
    glm::dvec2 const way = direction(ship.pose.position, warp.target);
    if (!warp.aligned) {
        double const bearing = std::atan2(way.y, way.x);
        double const off = sim::wrap_angle(bearing - ship.pose.heading);
        double const turn = stats.turn_rate * dt;
        // Just the velocity fades; the position stays while the ship turns. After 10 ticks about a
        // third of the speed is left, as 0.9 to the power 10 is 0.35.
        ship.motion.velocity *= 0.9;
        // Snaps to the bearing once one more turn would reach it. With a turn of 0.1 a tick and
        // 0.25 to go, 0.15 and then 0.05 are left, and the third tick sets the heading exactly.
        // The flight itself starts on the tick after.
        if (std::fabs(off) <= std::max(turn, align_tolerance)) {
            ship.pose.heading = sim::wrap_angle(bearing);
            ship.motion.angular_velocity = 0;
            warp.aligned = true;
        } else {
            ship.pose.heading = sim::wrap_angle(ship.pose.heading + std::copysign(turn, off));
            ship.motion.angular_velocity = std::copysign(stats.turn_rate, off);
        }
        return;
    }
    // What is left to the rim of the landing circle, not to the target. From 1000 away with a
    // landing radius of 240 and a stride of 300, the ship moves to 700 and 400; then 160 is left,
    // less than a stride, and it is set down at exactly 240.
    double const left = distance(ship.pose.position, warp.target) - warp.landing_radius;
    double const stride = stats.warp_speed * dt;
    if (left <= stride) {
        ship.pose.position = warp.target - way * warp.landing_radius;
        ship.motion = sim::ShipMotion {};
        // Destroys the warp that the local reference names, so its target and radius are used
        // before this. The ship arrives at rest.
        ship.warp.reset();
        return;
    }
    // Moves by a full stride, which cannot overshoot because the last, shorter one was handled
    // above.
    ship.pose.position += way * stride;
    ship.motion.velocity = way * stats.warp_speed;
    ship.motion.angular_velocity = 0;
}

// Takes one tick's worth from the targeted rock into the hold. Whenever something is missing (a
// target, room, a deposit, range) it returns silently, and the client sees its hold stay the same.
void TestUniverse::State::mine(Pilot& pilot)
{
    Ship const& ship = *pilot.ship;
    if (ship.warp || !ship.input.mine || !ship.input.target)
        return;
    sim::HullStats const& stats = pilot.flown.hull->stats;
    double const capacity = stats.cargo_capacity;
    float const used = hold_units(pilot);
    if (static_cast<double>(used) >= capacity)
        return;
    Zone& zone = zones[pilot.zone];
    // Looks in the pilot's own zone and asks for a deposit, so a target that is a ship, a station
    // or something in another zone is not mined.
    auto const rock = std::find_if(zone.scenery.begin(), zone.scenery.end(),
        [&](const SceneryEntity& s) { return s.id == *ship.input.target && s.data.deposit; });
    // Negated so that an amount that is not a number stops the mining as well as an empty rock
    // does.
    if (rock == zone.scenery.end() || !(rock->units > 0))
        return;
    // Measured to the rock's surface: 150 from the centre of a rock of radius 30 makes a gap of
    // 120, which is out of reach for a mining range of 100.
    double const gap = distance(ship.pose.position, to_glm(rock->data.transform.pos)) - rock->data.radius;
    if (gap > stats.mining_range)
        return;

    // The smallest of three amounts: what the hull mines in a tick, the room in the hold, and what
    // the rock has left. With 2 a tick, room for 0.5 and 40 left, 0.5 is taken. So the hold does
    // not overflow and the rock does not go below 0.
    double const units = std::min({ stats.mining_rate * settings.mining_speedup * universe_tick_seconds,
        capacity - static_cast<double>(used), rock->units });
    rock->units = std::max(rock->units - units, 0.0);
    // A remainder below a billionth of the full amount counts as empty. Repeated subtraction can
    // leave such a crumb, which would keep the rock from running out and so from refilling.
    if (rock->units == 0 || rock->units < 1e-9 * rock->full_units) {
        rock->units = 0;
        // The wait is turned into ticks and cut to a whole number: at 0.05 s a tick, 60 s would be
        // 1200 ticks. A negative time counts as 0, and the rock is then full again on the next
        // tick.
        if (rock->respawn_s)
            rock->refill_tick = tick + static_cast<uint64_t>(std::max(*rock->respawn_s, 0.0) / universe_tick_seconds);
    }
    report_deposit(*rock);
    std::string const& kind = rock->data.deposit->kind;
    auto line = std::find_if(pilot.hold.begin(), pilot.hold.end(), [&](const auto& l) { return l.first == kind; });
    // The first unit of a kind opens a new line at the end of the hold, so the lines stay in the
    // order in which the kinds were first mined.
    if (line == pilot.hold.end())
        line = pilot.hold.insert(pilot.hold.end(), net::CargoLine { kind, 0.0f });
    line->second += static_cast<float>(units);
    pilot.hold_changed = true;
}

// The share goes out in 255ths: rounded up, so only an empty deposit reads 0.
void TestUniverse::State::report_deposit(SceneryEntity& rock)
{
    // For a rock of 60 units with 0.1 left the share is 0.1 / 60 * 255 = 0.4, sent as 1. A deposit
    // that is full at 0 units counts as empty and does not divide by 0.
    float const fraction = rock.full_units > 0 ? static_cast<float>(rock.units / rock.full_units) : 0.0f;
    auto const wire = [](float share) { return static_cast<uint8_t>(std::ceil(std::clamp(share, 0.0f, 1.0f) * 255.0f)); };
    uint8_t const before = wire(rock.data.deposit->fraction);
    uint8_t const now = wire(fraction);
    // Stored for clients that come into view later: their spawn carries this share.
    rock.data.deposit->fraction = static_cast<float>(now) / 255.0f;
    // Mining changes the amount on each tick but the byte far less often, so clients get at most
    // 255 messages while a rock goes from full to empty.
    if (now == before)
        return;
    // Clients that were not shown the rock are left out, since they would get news of an entity
    // they do not know. The depleted message follows the change, when the share reaches 0.
    for (auto& [id, client] : clients)
        if (client.pilot && client.pilot->known.contains(rock.id.value)) {
            send(client, sr::DepositChanged { rock.id, now });
            if (now == 0)
                send(client, sr::DepositDepleted { { rock.id, tick, rock.data.transform.pos } });
        }
}

void TestUniverse::State::refill_deposits()
{
    for (Zone& zone : zones)
        for (SceneryEntity& rock : zone.scenery)
            if (rock.refill_tick && tick >= *rock.refill_tick) {
                // Cleared first, so the rock refills once. report_deposit() then tells the clients
                // that can see it.
                rock.refill_tick.reset();
                rock.units = rock.full_units;
                report_deposit(rock);
            }
}

void TestUniverse::State::report_hold(Client& client, Pilot& pilot, bool now)
{
    double const capacity = pilot.flown.hull->stats.cargo_capacity;
    // Full already from half a unit below the capacity: with room for 100, at 99.5. The amounts
    // are added as floats and may stop just short of the exact value.
    bool const full = static_cast<double>(hold_units(pilot)) >= capacity - 0.5;
    // Without a request to report now, a change is needed, and then either a full hold or 10 ticks
    // since the last report. A full hold that no longer changes is not sent again.
    if (!now && !(pilot.hold_changed && (full || tick >= pilot.hold_reported_tick + hold_report_ticks)))
        return;
    send(client, sr::Hold { pilot.hold, static_cast<float>(capacity) });
    pilot.hold_changed = false;
    pilot.hold_reported_tick = tick;
}

// Advances the universe by one tick. Ships all move before combat, and combat runs before views
// and snapshots, so missiles chase this tick's positions and each client gets the same moment.
// Clients need not send anything for it.
void TestUniverse::step()
{
    State& s = *m_state;
    // Raised first, so each message and timer of this step carries the new tick.
    ++s.tick;
    s.refill_deposits();
    for (auto& [id, client] : s.clients) {
        if (!client.pilot || !client.pilot->ship)
            continue;
        // The order per ship matters: mining measures from the new position, the hold report
        // includes what was just mined, and missiles leave from where the ship now is.
        s.fly(*client.pilot);
        s.mine(*client.pilot);
        s.report_hold(client, *client.pilot, false);
        s.launch_missiles(*client.pilot);
    }
    // Runs after the loop over all ships, so that no missile depends on whether its target's
    // client comes earlier or later in the map.
    s.step_combat();
    for (auto& [id, client] : s.clients)
        if (client.pilot && client.pilot->on_foot)
            if (auto owner = step_on_foot(*client.pilot->on_foot, s.tick))
                client.out.datagrams.push_back(net::server_datagram::Character { net::character_snapshot::Owner { *owner } });
    for (auto& [id, client] : s.clients)
        if (client.pilot && client.pilot->mission)
            s.step_mission(client, *client.pilot);
    for (auto& [id, client] : s.clients)
        if (client.pilot && client.pilot->landed)
            if (auto owner = step_on_foot(client.pilot->landed->walker, s.tick))
                client.out.datagrams.push_back(net::server_datagram::Character { net::character_snapshot::Owner { *owner } });
    for (auto& [id, client] : s.clients) {
        if (!client.pilot || !client.pilot->ship)
            continue;
        // The view is compared before the snapshot is built, so an entity's spawn is queued before
        // the first snapshot that contains it.
        if (s.tick % view_refresh_ticks == 0)
            s.refresh_view(client, *client.pilot);
        // An interval of 0 in the settings is read as 1, a snapshot on each tick; dividing by 0
        // would be undefined.
        if (s.tick % std::max<uint32_t>(1, s.settings.snapshot_interval_ticks) == 0)
            s.send_snapshot(client, *client.pilot);
    }
    if (s.party_desk) {
        std::vector<PartyDelivery> out;
        s.party_desk->refresh_presence(out);
        s.send_party(std::move(out));
    }
}

uint64_t TestUniverse::tick() const
{
    return m_state->tick;
}

// ---- what each client sees ----

es::Ship TestUniverse::State::ship_static(const Pilot& pilot) const
{
    return es::Ship {
        .hull = pilot.flown.hull->id,
        .color = pilot.flown.color,
        .actor = net::actor_identity::Player { pilot.id, pilot.name },
        .combat = {},
    };
}

es::Ship TestUniverse::State::npc_static(const NpcShip& npc) const
{
    // Parked ships all wear the universe's hull, in the last colour it lists, or no colour when it
    // lists none.
    return es::Ship {
        .hull = hull->id,
        .color = hull->colors.empty() ? "" : hull->colors.back(),
        .actor = net::actor_identity::Npc { npc.identity },
        .combat = {},
    };
}

const NpcShip* TestUniverse::State::npc_ship(uint32_t net_id) const
{
    auto const found = std::find_if(npc_ships.begin(), npc_ships.end(),
        [&](const NpcShip& npc) { return npc.ship.id.value == net_id; });
    return found == npc_ships.end() ? nullptr : &*found;
}

// The pilot whose ship has this net id. Null for parked ships, scenery, missiles and drones, and
// for ships that have left space, so callers use it to tell a player's ship from anything else.
const Pilot* TestUniverse::State::ship_pilot(uint32_t net_id) const
{
    auto const owner = ship_owners.find(net_id);
    if (owner == ship_owners.end())
        return nullptr;
    auto const client = clients.find(owner->second);
    if (client == clients.end() || !client->second.pilot)
        return nullptr;
    return &*client->second.pilot;
}

// Works out what the client should see and compares it with what it was shown. Own ship and
// landmarks are in view at any distance; other scenery, ships and combat entities have to be in
// range. Does nothing for a pilot without a ship.
void TestUniverse::State::refresh_view(Client& client, Pilot& pilot)
{
    if (!pilot.ship)
        return;
    Zone const& zone = zones[pilot.zone];
    glm::dvec2 const here = pilot.ship->pose.position;

    std::map<uint32_t, net::EntityStatic> wanted;
    // Added outside the count of nearby ships, so max_ships_in_view limits the others and cannot
    // push out the pilot's own ship.
    wanted.emplace(pilot.ship->id.value, ship_static(pilot));
    for (SceneryEntity const& scenery : zone.scenery)
        if (scenery.landmark || distance(here, to_glm(scenery.data.transform.pos)) <= settings.scenery_view_range)
            wanted.emplace(scenery.id.value, scenery.data);

    struct NearShip {
        double distance = 0;
        uint32_t id = 0;
        es::Ship data;
    };
    std::vector<NearShip> near;
    for (auto const& [net_id, owner] : ship_owners) {
        // An id in ship_owners belongs to a ship in space, so a pilot found through it has a ship
        // and it can be read below without a test.
        const Pilot* other = ship_pilot(net_id);
        if (!other || other == &pilot || other->zone != pilot.zone)
            continue;
        double const d = distance(here, other->ship->pose.position);
        if (d <= settings.ship_view_range)
            near.push_back({ d, net_id, ship_static(*other) });
    }
    for (NpcShip const& npc : npc_ships) {
        if (npc.zone != pilot.zone)
            continue;
        double const d = distance(here, npc.ship.pose.position);
        if (d <= settings.ship_view_range)
            near.push_back({ d, npc.ship.id.value, npc_static(npc) });
    }
    // Keeps the nearest when there are more than allowed: with 12 in range and a limit of 8, the 8
    // closest are sorted to the front and the other 4 are not shown. Pilots' ships and parked
    // ships share the limit; missiles and drones do not count.
    size_t const shown = std::min(near.size(), settings.max_ships_in_view);
    std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(shown), near.end(),
        [](const auto& a, const auto& b) { return a.distance < b.distance; });
    for (size_t i = 0; i < shown; ++i)
        wanted.emplace(near[i].id, std::move(near[i].data));
    for (auto& [net_id, data] : combat.in_view(pilot.zone, here, settings.ship_view_range))
        wanted.emplace(net_id.value, std::move(data));

    // Despawns come before spawns. erase() returns the next entry, so the loop goes on without
    // using a removed one.
    for (auto known = pilot.known.begin(); known != pilot.known.end();) {
        if (wanted.contains(*known)) {
            ++known;
            continue;
        }
        send(client, sr::Despawn { net::NetId { *known } });
        known = pilot.known.erase(known);
    }
    for (auto& [net_id, data] : wanted) {
        // insert() reports true just for ids that were not known, so an entity is described once.
        // Later changes to a known entity are not sent from here; a deposit's share, for one, goes
        // out through report_deposit().
        if (pilot.known.insert(net_id).second)
            send(client, sr::Spawn { net::NetId { net_id }, std::move(data) });
    }
}

// Turns a ship into the whole numbers of the wire, with positions relative to the origin of the
// snapshot. Values too large for their field stop at its limit and do not wrap round to the other
// side.
net::QuantEntity TestUniverse::State::quantize(const Ship& ship, net::SnapshotOrigin origin) const
{
    net::QuantEntity q;
    q.net_id = ship.id;
    // Centimetres from the origin: at x = 123.456 with an origin of 10000, the result is 12346 -
    // 10000 = 2346.
    q.dx = saturate<int32_t>(std::round(ship.pose.position.x * 100.0) - static_cast<double>(origin.first));
    q.dy = saturate<int32_t>(std::round(ship.pose.position.y * 100.0) - static_cast<double>(origin.second));
    q.heading = angle_steps(ship.pose.heading);
    // In eighths of a metre per second, so 10 becomes 80, and the field reaches its limit near
    // 4096. Turning speed goes in thousandths of a radian per second.
    q.vx = saturate<int16_t>(ship.motion.velocity.x / 0.125);
    q.vy = saturate<int16_t>(ship.motion.velocity.y / 0.125);
    q.ang_vel = saturate<int16_t>(ship.motion.angular_velocity / 0.001);
    // NaN is tested on its own because clamp() would let it through, and turning it into a byte is
    // undefined.
    q.throttle = fraction_byte(std::isnan(ship.input.throttle) ? 0.0 : std::clamp<double>(ship.input.throttle, 0, 1));
    // The aim point is sent relative to the ship in quarter metres, so it reaches about 8190
    // metres to each side; an aim farther away is held at the limit.
    q.aim_x = saturate<int16_t>((ship.input.aim_x - ship.pose.position.x) / 0.25);
    q.aim_y = saturate<int16_t>((ship.input.aim_y - ship.pose.position.y) / 0.25);
    // A pilot's ship flies with the hull its berth keeps, so that the flight
    // gauge and the hangar's repair agree on a worn ship.
    const Pilot* pilot = ship_pilot(ship.id.value);
    q.hp = pilot ? hull_byte(*pilot) : 255;
    q.shield = 255;
    // 0 means no target, which is free for this because net ids start at 1. Mining is reported
    // just with a target, also when the rock is out of reach.
    q.target = ship.input.target ? ship.input.target->value : 0;
    q.mining = ship.input.mine && ship.input.target ? ship.input.target->value : 0;
    q.drive = drive_of(ship);
    if (ship.launcher) {
        q.rounds = ship.launcher->rounds;
        q.reload = launcher_reload_byte(*ship.launcher);
    }
    return q;
}

// Sends the pilot's own ship and the moving things its client was shown, split into as many
// datagrams as they need. It goes by the known set and not by distance, so it holds no entity that
// the client has not had a spawn for.
void TestUniverse::State::send_snapshot(Client& client, const Pilot& pilot)
{
    Ship const& own = *pilot.ship;
    // The origin is the pilot's own ship in whole centimetres, so its own offset is 0 and its
    // neighbours have small ones.
    net::SnapshotOrigin const origin { std::llround(own.pose.position.x * 100.0),
        std::llround(own.pose.position.y * 100.0) };
    std::vector<net::QuantEntity> entities;
    entities.push_back(quantize(own, origin));
    // Each id is tried as a pilot's ship, a parked ship and a combat entity. Scenery is none of
    // these and is left out, as its spawn already said all that is needed.
    for (uint32_t net_id : pilot.known) {
        const Pilot* other = ship_pilot(net_id);
        if (other && other != &pilot && other->zone == pilot.zone)
            entities.push_back(quantize(*other->ship, origin));
        else if (const NpcShip* npc = npc_ship(net_id); npc && npc->zone == pilot.zone)
            entities.push_back(quantize(npc->ship, origin));
        else if (auto flying = combat.quantize(net_id, origin))
            entities.push_back(*flying);
    }

    // Parts are filled up to what one datagram carries.
    std::vector<size_t> part_starts { 0 };
    size_t used = snapshot_header_bytes;
    for (size_t i = 0; i < entities.size(); ++i) {
        // Encodes the entity to learn its real size. With 40 bytes each, 26 fit into a part (48 +
        // 26 * 40 = 1088), so 60 entities make three parts of 26, 26 and 8.
        size_t const size = net::encode_message(entities[i]).size();
        // A part is closed just when it holds at least one entity, so a single oversized one
        // cannot produce empty parts. The number of parts stops at 255, since part and parts are
        // bytes; what remains then goes into the last one.
        if (used + size > snapshot_part_bytes && i > part_starts.back() && part_starts.size() < 255) {
            part_starts.push_back(i);
            used = snapshot_header_bytes;
        }
        used += size;
    }
    for (size_t part = 0; part < part_starts.size(); ++part) {
        // The parts of one snapshot carry the same tick, origin and input tick, and differ in
        // their number and entities, so each can be read by itself.
        net::Snapshot snapshot;
        snapshot.zone = zones[pilot.zone].info.id;
        snapshot.tick = tick;
        snapshot.last_input_tick = own.last_input_tick;
        snapshot.origin = origin;
        snapshot.part = static_cast<uint8_t>(part);
        snapshot.parts = static_cast<uint8_t>(part_starts.size());
        size_t const end = part + 1 < part_starts.size() ? part_starts[part + 1] : entities.size();
        for (size_t i = part_starts[part]; i < end; ++i)
            snapshot.entities.push_back(entities[i]);
        client.out.datagrams.push_back(net::server_datagram::Snapshot { std::move(snapshot) });
    }
}

// Hands over all that was queued and leaves an empty output behind, so nothing is delivered twice.
// It also works for a client that is gone, which is how a kick and its close reason get out. An
// unknown client gives an empty output.
UniverseOutput TestUniverse::take_output(UniverseClientId client)
{
    auto const found = m_state->clients.find(client);
    if (found == m_state->clients.end())
        return {};
    return std::exchange(found->second.out, UniverseOutput {});
}

// ---- looking in ----

bool TestUniverse::place_ship(std::string_view pilot_name, glm::dvec2 position)
{
    UniverseClientId id = 0;
    Pilot* pilot = m_state->find_pilot(pilot_name, &id);
    if (!pilot || !pilot->ship)
        return false;
    // The ship is set down at rest and out of any warp, otherwise the next step would carry it off
    // again. The view is refreshed at once, so a test need not wait for the regular refresh.
    pilot->ship->pose.position = position;
    pilot->ship->motion = sim::ShipMotion {};
    pilot->ship->warp.reset();
    m_state->refresh_view(m_state->clients.at(id), *pilot);
    return true;
}

// Looks through the clients in the order they connected. The id is written just on success, so
// callers can start it at 0. Bots have no client and are not found here.
Pilot* TestUniverse::State::find_pilot(std::string_view name, UniverseClientId* id)
{
    for (auto& [client_id, client] : clients) {
        if (client.pilot && client.pilot->name == name) {
            if (id)
                *id = client_id;
            return &*client.pilot;
        }
    }
    return nullptr;
}

std::optional<UniversePilot> TestUniverse::pilot(std::string_view name) const
{
    const Pilot* found = m_state->find_pilot(name);
    if (!found)
        return std::nullopt;
    // A copy of the pilot's state at this moment. The fields that depend on a ship, a surface or
    // an assault keep their defaults while the pilot has none.
    UniversePilot view;
    view.name = found->name;
    view.zone = m_state->zones[found->zone].info.name;
    view.docked = found->docked.has_value() || found->docked_player.has_value();
    if (found->ship) {
        view.position = found->ship->pose.position;
        view.drive = drive_of(*found->ship);
        view.last_input_tick = found->ship->last_input_tick;
    }
    view.hold = hold_units(*found);
    view.credits = found->credits;
    view.jumps = found->jumps;
    view.on_foot = found->on_foot.has_value() || found->mission.has_value() || found->landed.has_value();
    if (found->landed)
        view.surface_region = found->landed->site.info.region.value;
    if (found->mission) {
        view.ground_objective = found->mission->status;
        view.ground_health = found->mission->pilot.state.combat.counters[0];
        view.aliens_down = static_cast<size_t>(std::ranges::count_if(
            found->mission->aliens, [](const GroundAlien& a) { return a.state.combat.counters[0] == 0; }));
    }
    view.technology_ranks = found->technology.ranks;
    view.suit_rgb = found->suit_rgb;
    return view;
}

bool TestUniverse::enter_station_interior(std::string_view pilot_name)
{
    UniverseClientId id = 0;
    Pilot* pilot = m_state->find_pilot(pilot_name, &id);
    if (!pilot)
        return false;
    // Tested before walk_into_station(), which reads the docked station and its interior settings
    // without looking whether they are there.
    bool const has_interior = pilot->docked_player ? m_state->settings.player_station_interior.has_value()
                                                   : pilot->docked && m_state->settings.station_interior;
    if (!has_interior)
        return false;
    m_state->walk_into_station(m_state->clients.at(id), *pilot);
    return true;
}

// Founds a station for a pilot directly, in the zone it is in, without the usual request and
// without taking a charter from its berth. Gives nothing back when the pilot is unknown or the
// name is not allowed.
std::optional<net::StationId> TestUniverse::give_player_station(
    std::string_view pilot_name, std::string_view station_name, glm::dvec2 position)
{
    UniverseClientId id = 0;
    Pilot* pilot = m_state->find_pilot(pilot_name, &id);
    auto name = net::validate_station_name(station_name);
    if (!pilot || !name)
        return std::nullopt;
    net::PlayerStationInfo const& info = m_state->player_stations.found(
        { pilot->id, pilot->name, m_state->zones[pilot->zone].info.id, *name, to_vec2(position) });
    for (auto& [client_id, client] : m_state->clients)
        if (client.pilot && !client.gone)
            m_state->send(client, sr::PlayerStation { std::make_unique<net::PlayerStationServerMessage>(
                                      net::player_station_message::StationUpsert { info }) });
    // Puts the new station into its zone's scenery. Clients get its spawn with their next refresh,
    // after the announcement above.
    m_state->show_player_stations();
    return info.id;
}

void TestUniverse::State::walk_into_station(Client& client, Pilot& pilot)
{
    // Cleared before a new interior is chosen, so that nothing is left of a player station the
    // pilot walked earlier.
    pilot.player_interior.reset();
    if (pilot.docked_player) {
        // The station's own layout, shown to its owner as editable.
        UniversePlayerStation const& station = player_stations.stations().at(*pilot.docked_player);
        // A copy of the shared settings, which is then given this station's name and layout. The
        // settings themselves stay as they are for the next visitor.
        StationInteriorSettings interior = *settings.player_station_interior;
        net::PlayerStationInteriorInfo kit;
        kit.station = station.info.id;
        kit.owner = station.info.owner;
        kit.can_edit = station.info.owner == pilot.id;
        kit.layout_revision = station.info.layout_revision;
        // The digest stays at its default when the layout has none that can be computed; the visit
        // goes on regardless.
        if (auto const built = sim::compute_station_layout_digest(station.layout))
            kit.layout_digest = built->digest;
        kit.layout = station.layout;
        interior.info.display = std::string(station.info.name.view());
        interior.info.player_station = std::move(kit);
        // The builder captures its own copies of the function and the layout, so it can be called
        // later even if the station has changed or is gone by then.
        if (settings.build_station_world)
            interior.build_world = [build = settings.build_station_world, layout = station.layout] {
                return build(layout);
            };
        pilot.player_interior = std::move(interior);
    }
    // Read after player_interior has been stored, so a pilot at a player station gets the copy
    // made above and any other pilot gets the universe's interior.
    auto const& interior = *interior_of(pilot);
    net::StationId const station = pilot.docked_player ? *pilot.docked_player
                                                       : zones[pilot.zone].info.stations.at(*pilot.docked).id;
    net::WorldVisit const visit { net::character_world_key::Station { station }, ++pilot.interior_visits };
    // The walker exists from here on, but its visit counts as entered just after the client
    // reports its world ready. Requests that need an entered visit are turned down until then.
    pilot.on_foot = start_on_foot(interior, visit, new_net_id(), tick);
    pilot.on_foot->suit_rgb = pilot.suit_rgb;
    // Every universe station shares one concourse, which takes the name of
    // the station the pilot docked at.
    net::CharacterWorldInfo info = interior.info;
    if (!pilot.docked_player)
        info.display = zones[pilot.zone].info.stations.at(*pilot.docked).display;
    send(client, sr::Character { net::character_server_reliable::PrepareWorld { visit, std::move(info) } });
}

bool TestUniverse::enter_ground_mission(std::string_view pilot_name)
{
    UniverseClientId id = 0;
    Pilot* pilot = m_state->find_pilot(pilot_name, &id);
    // The assault takes place at a zone's station, so a pilot docked at a player station is
    // refused along with one in space.
    if (!pilot || !pilot->docked || !m_state->settings.ground_mission)
        return false;
    m_state->board_ground_mission(m_state->clients.at(id), *pilot);
    return true;
}

void TestUniverse::State::board_ground_mission(Client& client, Pilot& pilot)
{
    auto const& mission = *settings.ground_mission;
    net::StationInfo const& station = zones[pilot.zone].info.stations.at(*pilot.docked);
    net::WorldVisit const visit { net::character_world_key::Station { station.id }, ++pilot.interior_visits };
    // One net id for each enemy of the world's encounter, in the same order. A world without an
    // encounter has no aliens, and the list stays empty.
    std::vector<net::NetId> aliens;
    if (mission.world.info.encounter)
        for (size_t i = 0; i < mission.world.info.encounter->enemies.size(); ++i)
            aliens.push_back(new_net_id());
    // A pilot that was walking in the interior leaves it, so its input does not move two walkers
    // at once.
    pilot.on_foot.reset();
    pilot.mission = start_ground_mission(mission, visit, new_net_id(), aliens, tick);
    pilot.mission->pilot.suit_rgb = pilot.suit_rgb;
    send(client, sr::Character { net::character_server_reliable::PrepareWorld { visit, mission.world.info } });
}

void TestUniverse::State::on_mission_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    auto const& mission = *settings.ground_mission;
    OnFootCharacter& walker = pilot.mission->pilot;
    // The assault's opening messages go out just when the readiness is accepted; otherwise the
    // report gets no answer here.
    if (auto const* ready = std::get_if<net::character_client_reliable::WorldReady>(&request)) {
        if (auto entered = accept_world_ready(walker, mission.world, ready->value, tick)) {
            send(client, sr::Character { *entered });
            for (auto& message : ground_mission_entry(*pilot.mission))
                send(client, sr::Character { std::move(message) });
        }
        return;
    }
    // Leaving ends the assault but not the docking: the client gets the transition first and then
    // the station view again.
    if (asks_to_leave(walker, mission.world, request)) {
        auto const& interact = std::get<net::character_client_reliable::Interact>(request);
        send(client, sr::Character { net::character_server_reliable::InteractionResult { interact.visit, interact.target,
                         net::character_interaction_result::TransitionPending {} } });
        // Destroys the walker that the reference above names, so nothing may use it from here on.
        // The ids for the answer come from the request and not from the assault.
        pilot.mission.reset();
        send(client, sr::Docked { sr::View { station_view(pilot) } });
        return;
    }
    for (auto& answer : answer_ground_mission(*pilot.mission, mission, request, tick))
        send(client, sr::Character { std::move(answer) });
}

// Messages that must arrive go by the reliable stream, and the snapshots, which the next tick
// replaces, go as datagrams.
void TestUniverse::State::step_mission(Client& client, Pilot& pilot)
{
    GroundMissionOutput out = step_ground_mission(*pilot.mission, *settings.ground_mission, tick);
    for (auto& message : out.messages)
        send(client, sr::Character { std::move(message) });
    for (auto& snapshot : out.snapshots)
        client.out.datagrams.push_back(net::server_datagram::Character { std::move(snapshot) });
}

// Sends a request to the place the pilot is in: the assault first, then the surface, then the
// station's interior. In the interior the helpers are tried in turn, and the first one that knows
// the request answers it. A request that none of them knows goes unanswered.
void TestUniverse::State::on_character_request(Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    if (pilot.mission && settings.ground_mission)
        return on_mission_request(client, pilot, request);
    if (pilot.landed)
        return on_surface_request(client, pilot, request);
    StationInteriorSettings const* interior = interior_of(pilot);
    if (!pilot.on_foot || !interior)
        return;
    namespace ccr = net::character_client_reliable;
    namespace csr = net::character_server_reliable;
    if (auto const* ready = std::get_if<ccr::WorldReady>(&request)) {
        // An accepted report opens the visit: the client gets its entry, then the ground inventory
        // and then any music. The workbench is closed, since no service has been opened in this
        // visit.
        if (auto entered = accept_world_ready(*pilot.on_foot, *interior, ready->value, tick)) {
            send(client, sr::Character { *entered });
            pilot.at_workbench = false;
            send(client, sr::GroundInventory { std::make_unique<net::GroundInventoryMessage>(
                             ground_loot_snapshot(pilot.ground, pilot.on_foot->visit, interior->spawn)) });
            if (auto music = start_station_music(*pilot.on_foot, *interior))
                send(client, sr::Character { *music });
        }
        return;
    }
    if (answer_contracts_agent(client, pilot, request))
        return;
    if (auto answers = answer_jukebox(*pilot.on_foot, *interior, request); !answers.empty()) {
        for (auto& answer : answers)
            send(client, sr::Character { std::move(answer) });
        return;
    }
    if (answer_technology_or_appearance(client, pilot, request))
        return;
    // Closes the workbench but does not return: the request goes on to the service points below,
    // which may answer it too.
    if (std::holds_alternative<ccr::EndInteraction>(request))
        pilot.at_workbench = false;
    if (auto answer = authorize_service_point(*pilot.on_foot, *interior, request)) {
        auto const* result = std::get_if<csr::InteractionResult>(&*answer);
        auto const* authorized
            = result ? std::get_if<net::character_interaction_result::Authorized>(&result->result) : nullptr;
        // Follows the last answer: opening the workbench sets it, and opening another service or
        // being refused clears it. The ground inventory looks at this flag when it answers a
        // request.
        pilot.at_workbench = authorized && authorized->service == net::CharacterService::GroundWorkbench;
        send(client, sr::Character { std::move(*answer) });
        // The specialist opens on the pilot's record.
        if (authorized && authorized->service == net::CharacterService::Technology && game.tech_catalog)
            send(client, sr::Character { csr::TechnologyView { { pilot.on_foot->visit,
                             technology_view_of(*game.tech_catalog, pilot.technology, !client.gateway) } } });
        return;
    }
}

bool TestUniverse::State::answer_technology_or_appearance(
    Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    // Without an entered visit the request is left for the caller to try elsewhere, which false
    // stands for. True means that an answer has been sent.
    std::optional<net::WorldVisit> const visit = entered_visit(pilot);
    if (!visit)
        return false;
    if (game.tech_catalog)
        if (auto answer
            = answer_technology_request(*game.tech_catalog, pilot.technology, !client.gateway, *visit, request)) {
            send(client, sr::Character { std::move(*answer) });
            return true;
        }
    if (auto answer = answer_appearance_request(pilot.suit_rgb, *visit, request)) {
        // The pilot keeps the new colour for later visits, and the walker that is already there
        // gets it as well.
        pilot.on_foot->suit_rgb = pilot.suit_rgb;
        send(client, sr::Character { std::move(*answer) });
        return true;
    }
    return false;
}

// ---- the ground inventory ----

void TestUniverse::State::answer_ground_inventory_request(Client& client, Pilot& pilot,
    const net::GroundInventoryRequest& request)
{
    // The spawn point tells the inventory code where the visit begins. It is the origin when the
    // pilot has no interior, and the request is still answered.
    StationInteriorSettings const* interior = interior_of(pilot);
    net::Vec3 const spawn = interior ? interior->spawn : net::Vec3 {};
    for (auto& answer : answer_ground_inventory(pilot.ground, entered_visit(pilot), pilot.at_workbench, spawn, request))
        send(client, sr::GroundInventory { std::make_unique<net::GroundInventoryMessage>(std::move(answer)) });
}

// ---- contracts ----

std::optional<ContractDesk> TestUniverse::State::contract_desk(const Pilot& pilot) const
{
    // Just the zones' own stations have an agent, so a pilot at a player station, on a surface or
    // in space has no desk.
    if (!pilot.docked)
        return std::nullopt;
    Zone const& zone = zones[pilot.zone];
    net::StationInfo const& station = zone.info.stations.at(*pilot.docked);
    return make_contract_desk(game, station.id, station.display, zone.info.id, zone.info.name);
}

// The visit a request has to name to be accepted. Empty before the client has entered the world it
// was told to prepare, so requests sent while it is loading do not count.
std::optional<net::WorldVisit> TestUniverse::State::entered_visit(const Pilot& pilot) const
{
    if (!pilot.on_foot || !pilot.on_foot->entered)
        return std::nullopt;
    return pilot.on_foot->visit;
}

bool TestUniverse::State::answer_contracts_agent(Client& client, Pilot& pilot, const net::CharacterClientReliable& request)
{
    namespace ccr = net::character_client_reliable;
    namespace csr = net::character_server_reliable;
    auto const* interact = std::get_if<ccr::Interact>(&request);
    std::optional<net::WorldVisit> const visit = entered_visit(pilot);
    // A request that names an earlier visit is not for this agent; the comparison keeps a late
    // message from opening the board in a new visit.
    if (!interact || !visit || interact->visit != *visit)
        return false;
    StationInteriorSettings const* interior = interior_of(pilot);
    if (!interior)
        return false;
    // The target must be an interactable of this interior that offers contracts; its id alone is
    // not enough. False lets the caller try the other service points.
    bool const agent = std::ranges::any_of(interior->info.interactables,
        [&](const net::CharacterInteractableInfo& i) { return i.id == interact->target && i.service == net::CharacterService::Contracts; });
    std::optional<ContractDesk> const desk = contract_desk(pilot);
    if (!agent || !desk)
        return false;
    // The interaction is granted first and the board follows, with the contracts on offer and the
    // pilot's own log.
    send(client, sr::Character { csr::InteractionResult { *visit, interact->target,
                     net::character_interaction_result::Authorized { net::CharacterService::Contracts } } });
    send(client, sr::Quest { std::make_unique<net::QuestServerMessage>(net::quest_server::Board {
                     *visit, contract_board(*desk, pilot.contracts), contract_log(pilot.contracts) }) });
    return true;
}

void TestUniverse::State::answer_contract_request(Client& client, Pilot& pilot, const net::QuestClientRequest& request)
{
    std::optional<ContractDesk> desk = contract_desk(pilot);
    // Without a real desk there is no visit either, so the rules see a pilot that is not standing
    // before an agent.
    std::optional<net::WorldVisit> const visit = desk ? entered_visit(pilot) : std::nullopt;
    if (!desk) // tracking needs no agent; a desk stands in for the rules it shares
        desk = ContractDesk {};
    // The full name is needed because this method has the same name as the free function and would
    // hide it. Credits and warehouse are passed along, as a contract can pay into one and draw
    // from the other.
    send(client, sr::Quest { std::make_unique<net::QuestServerMessage>(tervanix::test::answer_contract_request(
                     *desk, pilot.contracts, visit, request, { pilot.credits, pilot.berth.warehouse })) });
}

std::vector<std::string> TestUniverse::pilot_names() const
{
    std::vector<std::string> names;
    for (auto const& [id, client] : m_state->clients)
        if (client.pilot)
            names.push_back(client.pilot->name);
    return names;
}

// The pointer stays valid as long as the universe, since zones are not added or removed after
// loading. Null for an unknown name.
const net::ZoneInfo* TestUniverse::zone(std::string_view name) const
{
    for (Zone const& zone : m_state->zones)
        if (zone.info.name == name)
            return &zone.info;
    return nullptr;
}

std::optional<UniverseClientId> TestUniverse::client_of(std::string_view pilot_name)
{
    UniverseClientId id = 0;
    if (!m_state->find_pilot(pilot_name, &id))
        return std::nullopt;
    return id;
}

// ---- parties ----

std::optional<uint64_t> TestUniverse::form_party(const std::vector<std::string>& pilot_names)
{
    net::PartySnapshot snapshot { .id = { m_state->next_party } };
    for (std::string const& name : pilot_names) {
        Pilot const* pilot = m_state->find_pilot(name);
        if (!pilot)
            return std::nullopt;
        snapshot.members.push_back({ .pilot = pilot->id, .name = name, .presence = net::PartyPresence {} });
    }
    if (snapshot.members.empty())
        return std::nullopt;
    // The first pilot named leads the party.
    snapshot.leader = snapshot.members.front().pilot;
    ++m_state->next_party;
    m_state->parties[snapshot.id.value] = pilot_names;
    // A second pass, since each member is sent the finished snapshot with all members and the
    // leader in it.
    for (std::string const& name : pilot_names) {
        UniverseClientId client = 0;
        m_state->find_pilot(name, &client);
        m_state->send(m_state->clients.at(client),
            net::server_reliable::Party { net::party_server::State { snapshot } });
    }
    return snapshot.id.value;
}

UniverseParties& TestUniverse::State::party_office()
{
    // The desk gets a function and not a list of pilots, so it asks for their present state on
    // each use and sees pilots that come, go or dock in the meantime.
    if (!party_desk)
        party_desk.emplace(parties, next_party, [this](std::string_view name) { return party_pilot(name); });
    return *party_desk;
}

// A pilot in space shows its ship's hull, as its own flight gauge does; one
// out of its ship is a character at full health. A bot flies in space with a
// worn hull.
std::optional<PartyPilot> TestUniverse::State::party_pilot(std::string_view name)
{
    // Bots are looked up first, as they have no client and find_pilot() would miss them.
    if (auto const bot = bots.find(name); bot != bots.end()) {
        return PartyPilot { bot->second, bot->first, { { 84, 185, 234 } },
            net::PartyPresence { net::PartyActivity::Space, 150, 90 } };
    }
    Pilot const* pilot = find_pilot(name);
    if (!pilot)
        return std::nullopt;
    // A docked pilot has left its ship for the station, as one on foot has.
    bool const out_of_ship = pilot->on_foot || pilot->mission || pilot->docked || pilot->docked_player;
    if (out_of_ship)
        return PartyPilot { pilot->id, pilot->name, { { 255, 160, 60 } },
            net::PartyPresence { net::PartyActivity::Character, 255, 255 } };
    return PartyPilot { pilot->id, pilot->name, { { 255, 160, 60 } },
        net::PartyPresence { net::PartyActivity::Space, hull_byte(*pilot), 255 } };
}

void TestUniverse::State::send_party(std::vector<PartyDelivery> deliveries)
{
    for (PartyDelivery& delivery : deliveries) {
        UniverseClientId client = 0;
        // Members without a client, such as bots and pilots that have left, are passed over: their
        // messages go nowhere.
        if (find_pilot(delivery.to, &client))
            send(clients.at(client), sr::Party { std::move(delivery.message) });
    }
}

std::optional<UniverseIdentity> TestUniverse::add_bot_pilot(std::string name)
{
    // The name must be free among bots and pilots alike, because parties know their members by
    // name.
    if (name.empty() || m_state->bots.contains(name) || m_state->find_pilot(name))
        return std::nullopt;
    // Taken from the same counter as the ids of named pilots, so a bot and such a pilot do not
    // share one.
    net::PilotId const id { m_state->next_pilot++ };
    m_state->bots.emplace(name, id);
    net::ZoneInfo const& zone = m_state->zones[m_state->start_zone].info;
    return UniverseIdentity { id, std::move(name), zone.id, zone.name };
}

std::optional<uint64_t> TestUniverse::invite_to_party(std::string_view inviter, std::string_view invitee)
{
    std::vector<PartyDelivery> out;
    auto const invite = m_state->party_office().invite(inviter, invitee, unix_now_ms(), out);
    // Sent whether or not an invitation was made, since the desk may have something to tell the
    // inviter in either case.
    m_state->send_party(std::move(out));
    return invite;
}

// Each voice datagram goes on to the other members of the sender's party,
// tagged with the sender and the party.
void TestUniverse::State::relay_voice(Pilot& pilot, const net::client_datagram::Voice& voice)
{
    // Looks for the sender's party by name and stops at the first that lists it. A pilot without a
    // party is heard by nobody. Zone and distance play no part.
    for (auto const& [party, members] : parties) {
        if (std::find(members.begin(), members.end(), pilot.name) == members.end())
            continue;
        net::VoiceServerPacket packet { .sender = pilot.id.value, .party = party, .talk_spurt = voice.talk_spurt,
            .sequence = voice.sequence };
        for (uint8_t byte : voice.payload)
            packet.opus.push_back(byte);
        // The sender is left out, and so are members without a client. Each other member gets its
        // own copy of the packet as a datagram, so a lost one is not sent again.
        for (std::string const& name : members) {
            UniverseClientId client = 0;
            if (name != pilot.name && find_pilot(name, &client))
                clients.at(client).out.datagrams.push_back(net::server_datagram::Voice { packet });
        }
        return;
    }
}

size_t TestUniverse::account_count() const
{
    return m_state->gateway.account_count();
}

std::optional<UniverseIdentity> TestUniverse::identity(UniverseClientId client) const
{
    auto const found = m_state->clients.find(client);
    // Empty before the hello has been answered with a pilot, after the session has ended and for
    // an unknown client.
    if (found == m_state->clients.end() || found->second.gone || !found->second.pilot)
        return std::nullopt;
    Pilot const& pilot = *found->second.pilot;
    net::ZoneInfo const& zone = m_state->zones[pilot.zone].info;
    return UniverseIdentity { pilot.id, pilot.name, zone.id, zone.name, pilot.entry };
}

} // namespace tervanix::test

namespace tervanix::test {

// Gives the whole of a zone, without the limits of range and number that a client's view has.
// Missiles and drones are not included. Ship positions are relative to the origin the caller
// names, in the same units as a snapshot.
std::optional<UniverseZoneView> TestUniverse::zone_view(net::ZoneId zone_id, std::pair<int64_t, int64_t> origin) const
{
    auto const& state = *m_state;
    for (size_t index = 0; index < state.zones.size(); ++index) {
        Zone const& zone = state.zones[index];
        if (zone.info.id != zone_id)
            continue;
        UniverseZoneView view;
        view.zone = zone_id;
        view.spawn_point = zone.spawn_point;
        view.tick = state.tick;
        for (SceneryEntity const& scenery : zone.scenery)
            view.entities.emplace_back(scenery.id, scenery.data);
        for (auto const& [net_id, owner] : state.ship_owners) {
            const Pilot* pilot = state.ship_pilot(net_id);
            if (!pilot || pilot->zone != index)
                continue;
            // Each ship stands in both lists under the same id: what it is in entities, and where
            // it is in ships.
            view.entities.emplace_back(net::NetId { net_id }, state.ship_static(*pilot));
            view.ships.push_back(state.quantize(*pilot->ship, origin));
        }
        for (NpcShip const& npc : state.npc_ships) {
            if (npc.zone != index)
                continue;
            view.entities.emplace_back(npc.ship.id, state.npc_static(npc));
            view.ships.push_back(state.quantize(npc.ship, origin));
        }
        return view;
    }
    return std::nullopt;
}

} // namespace tervanix::test

namespace tervanix::test {

// ---- the second ship, missiles and drones ----

void TestUniverse::State::berth_second_ship(Pilot& pilot)
{
    if (!settings.second_ship)
        return;
    // An unknown hull gives nothing here, and the loop below then finds no match: the pilot simply
    // has no second ship, and so too when no station has the wanted name.
    auto const second = sim::find_hull_def(game, settings.second_ship->hull);
    // The station is matched by its display name across all zones, and the first match in zone
    // order gets the ship.
    for (Zone const& zone : zones)
        for (net::StationInfo const& station : zone.info.stations)
            if (second && station.display == settings.second_ship->station)
                return berth_new_ship(pilot.berth, pilot.id, pilot.name, *second, station.id);
}

// Where a target is and how large it is: a pilot's ship, a parked ship or scenery, tried in that
// order. The zone has to match, so a ship that jumped away or docked is no longer there to be hit.
// Drones are not known here; launch_missiles() asks the combat for them.
std::optional<CombatBody> TestUniverse::State::combat_body(size_t zone_index, net::NetId id) const
{
    if (const Pilot* pilot = ship_pilot(id.value); pilot && pilot->ship && pilot->zone == zone_index)
        return CombatBody { pilot->ship->pose.position, pilot->flown.hull->stats.collision_radius };
    if (const NpcShip* npc = npc_ship(id.value); npc && npc->zone == zone_index)
        return CombatBody { npc->ship.pose.position, hull->stats.collision_radius };
    for (SceneryEntity const& scenery : zones[zone_index].scenery)
        if (scenery.id == id)
            return CombatBody { to_glm(scenery.data.transform.pos), scenery.data.radius };
    return std::nullopt;
}

// Fires what fly() gathered on this tick. The caller makes sure the pilot has a ship. No range is
// tested here.
void TestUniverse::State::launch_missiles(Pilot& pilot)
{
    Ship& ship = *pilot.ship;
    // Takes the count and sets it to 0 before any test, so launches asked for without a target are
    // lost and do not go off when one is chosen later.
    unsigned const asked = std::exchange(ship.launches, 0u);
    if (!ship.launcher || asked == 0 || !ship.input.target)
        return;
    auto target = combat_body(pilot.zone, *ship.input.target);
    if (!target)
        target = combat.drone_body(pilot.zone, *ship.input.target);
    // The target must exist in the pilot's zone and must not be the ship itself, which
    // combat_body() would find as well.
    if (!target || *ship.input.target == ship.id)
        return;
    // Ends at the last round: four launches asked for with two rounds left fire two missiles. Each
    // one gets a net id of its own.
    for (unsigned n = 0; n < asked && ship.launcher->rounds > 0; ++n) {
        --ship.launcher->rounds;
        combat.launch_missile({ new_net_id(), ship.id, *ship.input.target, pilot.zone, ship.pose.position,
                                  pilot.flown.hull->stats.collision_radius, ship.launcher->missile },
            target->position);
    }
    // Everyone near sees the missiles leave at once.
    for (auto& [id, client] : clients)
        if (client.pilot && client.pilot->ship && client.pilot->zone == pilot.zone)
            refresh_view(client, *client.pilot);
}

// Passes an order on to the combat, with the ship as the carrier. Engaging and recalling concern
// drones already out; any other order deploys them. A pilot without a ship gets no answer.
void TestUniverse::State::order_drones(Client& client, Pilot& pilot, const net::DroneOrder& order)
{
    if (!pilot.ship)
        return;
    net::NetId const carrier = pilot.ship->id;
    if (auto const* engage = std::get_if<net::drone_order::Engage>(&order)) {
        combat.engage(carrier, engage->value);
    } else if (std::holds_alternative<net::drone_order::Recall>(order)) {
        combat.recall(carrier);
    } else if (pilot.berth.drone_bay && pilot.flown.hull->drone_bay) {
        // Deploying needs a bay in both the berth and the hull: the first holds the drones and
        // their state, the second describes the bay. The launch starts from the ship's present
        // pose.
        DroneLaunch const launch { carrier, pilot.zone, pilot.ship->pose.position, pilot.ship->pose.heading,
            &*pilot.flown.hull->drone_bay };
        combat.deploy_drones(launch, *pilot.berth.drone_bay, game, [this] { return new_net_id(); });
        // The pilot sees its drones at once, while other clients get them with their next regular
        // refresh.
        refresh_view(client, pilot);
    }
}

// The carrier is given as a ship's net id, so the pilot is found through the ship it flies now. If
// that ship has left space, nothing is changed.
void TestUniverse::State::settle_drone_slot(net::NetId carrier, uint8_t slot, net::DroneSlotState state)
{
    for (auto& [id, client] : clients) {
        Pilot* pilot = client.pilot ? &*client.pilot : nullptr;
        if (!pilot || !pilot->ship || pilot->ship->id != carrier || !pilot->berth.drone_bay)
            continue;
        // The version rises just when the state really differs, so settling the same state twice
        // does not look like a change.
        for (auto& entry : pilot->berth.drone_bay->slots)
            if (entry.slot == slot && entry.state != state) {
                entry.state = state;
                ++pilot->berth.drone_bay->version;
            }
    }
}

void TestUniverse::State::step_combat()
{
    // The lookup is called anew for each id, so the combat keeps no pointers to ships that may
    // dock or jump between two ticks.
    CombatStep const done = combat.step(tick, universe_tick_seconds,
        [this](size_t zone, net::NetId id) { return combat_body(zone, id); });
    for (StowedDrone const& drone : done.stowed)
        settle_drone_slot(drone.carrier, drone.slot, net::drone_slot_state::Ready { drone.hull, drone.shield });
    for (CombatEvent const& event : done.events) {
        // An event that names a carrier is the loss of one of its drones, so the slot becomes
        // empty, unlike a stowed drone's, which is ready with the hull and shield it came back
        // with.
        if (event.carrier)
            settle_drone_slot(*event.carrier, event.slot, net::drone_slot_state::Empty {});
        // erase() tells whether the client knew the entity, so the news and the despawn reach just
        // those clients. Because the id is gone from the set, the next refresh_view() does not
        // despawn it a second time.
        for (auto& [id, client] : clients)
            if (client.pilot && client.pilot->known.erase(event.entity.value)) {
                std::visit([&](const auto& message) { send(client, message); }, event.message);
                send(client, sr::Despawn { event.entity });
            }
    }
    // Stowed drones leave the views they were in.
    if (!done.stowed.empty())
        for (auto& [id, client] : clients)
            if (client.pilot && client.pilot->ship)
                refresh_view(client, *client.pilot);
}

} // namespace tervanix::test
