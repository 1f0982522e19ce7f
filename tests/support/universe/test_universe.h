#pragma once
// A small scripted universe for testing the client against a live server
// loop, without any transport: the test server feeds it each connection's
// decoded messages and datagrams, steps it at 30 Hz and sends what it queues.
//
// Pilots sign in by name (the development hello; a second sign-in under the
// same name ends the first one's session), start in space at the start
// zone's spawn point flying the configured hull, and fly with the same flight
// model as the client, one step per received input. universe.h maps which
// file serves each area (flight, stations, on foot, landing, combat, party,
// GM). It exists to test the client and to be played against: the economy is
// a fixed price list and a made-up diagnostics sample, NPC ships do not fight
// back, and nothing is kept once the program stops.

#include "common/error.h"
#include "net/client_messages.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "net/snapshot_assembly.h"
#include "tests/support/universe/universe_fleet.h"
#include "tests/support/universe/universe_ground_mission.h"
#include "tests/support/universe/universe_interior.h"
#include "tests/support/universe/universe_station.h"

#include <glm/vec2.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::test {

using UniverseClientId = uint64_t;

inline constexpr double universe_tick_seconds = 1.0 / 30.0;

// What the universe has queued for one connection since the last take.
struct UniverseOutput {
    std::vector<net::ServerReliable> reliable;
    std::vector<net::ServerDatagram> datagrams;
    // Close the connection with this reason once the reliable messages are out.
    std::optional<std::string> close_reason;
};

// A ship no one flies: it rests where it was put, and pilots near it see it
// and its snapshots as they see each other's ships. Its hull is the
// universe's hull; guns, missiles and drones wear its shield and then its hull.
struct UniverseNpcShip {
    net::NpcIdentity identity;
    std::string zone; // the zone's name
    glm::dvec2 position { 0, 0 };
    double heading = 0; // radians
};

struct UniverseSettings {
    std::filesystem::path data_dir; // the game data files and their "zones" folder
    std::string start_zone = "Vesta Reach";
    std::string hull = "skiff";
    int64_t start_credits = 1000;
    // Mined units per second are the hull's mining rate times this.
    double mining_speedup = 3;
    double ship_view_range = 3000;    // metres
    double scenery_view_range = 2500; // stations and gates are always in view
    size_t max_ships_in_view = 32;    // the nearest ones
    uint32_t snapshot_interval_ticks = 2;
    // The universe catalogue sent with every welcome lists the loaded zones
    // (joined by their gates) and these systems and gate records besides; a
    // charted system with a zone's id places that zone on the map.
    std::vector<net::UniverseSystemInfo> charted_systems;
    std::vector<net::UniverseGateConnectionInfo> charted_gates;
    // The interior a docked pilot may walk into (enter_station_interior).
    std::optional<StationInteriorSettings> station_interior;
    // The interior a pilot walks into on docking at a player station: the
    // station's record and layout fill in `info.player_station` (its owner
    // may edit it), `build_station_world` gives the world its layout builds,
    // and there Dock Control opens the station's services with the owner's
    // panel. None: docking at a player station stays in the docked view.
    std::optional<StationInteriorSettings> player_station_interior;
    std::function<character::CharacterCollisionWorld(const net::StationLayout&)> build_station_world;
    // The station assault a docked pilot may board (enter_ground_mission).
    std::optional<GroundMissionSettings> ground_mission;
    // The cooked asset set: when given, the worlds above that are not set are
    // built from it (see tests/support/universe/cooked_worlds.h). Empty: none.
    std::filesystem::path assets_dir;
    // Parked non-player ships, none unless asked for. They do not fire back;
    // one destroyed comes back whole where it was parked this long after.
    std::vector<UniverseNpcShip> npc_ships;
    double npc_return_s = 30;
    // How long a contract board's cycle lasts: then every board offers anew,
    // open again to the pilots who took its offers. 0: the first cycle lasts.
    double contract_cycle_s = 1800;
    // What each pilot finds at a station: warehouse stock, hull wear, drone
    // losses, and the charter price.
    UniverseStationSettings station;
    // A new pilot's second ship and where it waits; none: the pilot has one ship.
    std::optional<BerthedShipSettings> second_ship = BerthedShipSettings {};
};

// What a test may look at of one signed-in pilot.
struct UniversePilot {
    std::string name;
    std::string zone;
    bool docked = false;
    std::optional<glm::dvec2> position; // while in space
    double heading = 0;                 // radians, while in space
    uint8_t drive = 0;                  // 0 flying, 1 aligning, 2 in warp
    uint64_t last_input_tick = 0;
    float hold = 0; // units in the hold
    int64_t credits = 0;
    uint64_t jumps = 0;
    bool on_foot = false; // inside the station it docked at, or on a planet's surface
    std::optional<uint64_t> surface_region; // the landing site it walks, while landed
    // While it fights on foot in the station assault: the objective, its
    // health and how many aliens have fallen.
    std::optional<net::GroundObjectiveStatus> ground_objective;
    uint16_t ground_health = 0;
    size_t aliens_down = 0;
    std::map<std::string, uint32_t> technology_ranks; // node id -> rank held
    std::array<uint8_t, 3> suit_rgb {};
};

// Who flies on one connection, as the chat knows a pilot.
struct UniverseIdentity {
    net::PilotId id;
    std::string name;
    net::ZoneId zone;
    std::string zone_name;
    uint64_t entry = 0; // which of the universe's world entries this is: a pilot entering again gets a new one
};

// What a GM observer of one zone sees: the zone's fixed objects, its planets among them, and the ships
// in space there, their states relative to `origin` (centimetres).
struct UniverseZoneView {
    net::ZoneId zone;
    glm::dvec2 spawn_point { 0, 0 };
    uint64_t tick = 0;
    std::vector<std::pair<net::NetId, net::EntityStatic>> entities;
    std::vector<net::QuantEntity> ships;
};

// What became of the pilots' ship inputs, tick by tick of each ship in
// space: an input that came steps its ship (applied); one that never came
// (a later one did: lost on the way) has its tick stepped on the last input
// that came; with no input waiting the ship waits a tick for its pilot. An
// input may also be dropped from a queue that a pilot filled faster than
// its ship flew; its tick then counts as one that never came.
struct ShipInputTotals {
    uint64_t applied = 0;
    uint64_t never_came = 0;
    uint64_t waited = 0;
    uint64_t dropped_from_full_queue = 0;
};

class TestUniverse {
public:
    // Loads the game data and the zones of `settings.data_dir`.
    static Result<TestUniverse> load(const UniverseSettings& settings);

    TestUniverse(TestUniverse&&) noexcept;
    TestUniverse& operator=(TestUniverse&&) noexcept;
    ~TestUniverse();

    UniverseClientId connect();
    void receive_reliable(UniverseClientId client, const net::ClientReliable& message);
    void receive_datagram(UniverseClientId client, const net::ClientDatagram& datagram);
    // The connection is gone; its pilot leaves the universe.
    void disconnect(UniverseClientId client);

    // One tick of 1/30 s.
    void step();
    uint64_t tick() const;

    // Ends the pilot's session with a Kick and the reason; false when no
    // pilot of that name is signed in.
    bool kick(std::string_view pilot_name, std::string reason);

    UniverseOutput take_output(UniverseClientId client);

    // The connection whose pilot has this name, if one is in the world.
    std::optional<UniverseClientId> client_of(std::string_view pilot_name);
    // How many accounts the gateway holds.
    size_t account_count() const;
    // The pilot in the world on this connection, if any.
    std::optional<UniverseIdentity> identity(UniverseClientId client) const;

    // Puts the pilot's ship at rest at `position`, skipping the flight there;
    // false when the pilot is not in space.
    bool place_ship(std::string_view pilot_name, glm::dvec2 position);

    std::optional<UniversePilot> pilot(std::string_view name) const;

    // Announces the station interior to a docked pilot (PrepareWorld); false
    // when the pilot is not docked, the universe has no interior or the
    // player station it docked at is gone (refused: "Station not found").
    bool enter_station_interior(std::string_view pilot_name);
    // A player station the pilot owns at `position` in its zone, as a claim
    // makes it, shown to every pilot; none when the pilot is not signed in
    // or the name breaks the name rule.
    std::optional<net::StationId> give_player_station(
        std::string_view pilot_name, std::string_view station_name, glm::dvec2 position);
    // Announces the station assault to a docked pilot (PrepareWorld); false
    // when the pilot is not docked or the universe has no ground mission.
    bool enter_ground_mission(std::string_view pilot_name);

    // Puts the signed-in pilots into one new party (the first leads), out of
    // any party they were in, and sends each its party; from then on the universe relays each member's
    // voice datagrams to the other members. None when a pilot is not signed in.
    std::optional<uint64_t> form_party(const std::vector<std::string>& pilot_names);
    // A scripted pilot without a connection, in the starting system: its
    // identity for the chat, none when the name is taken. It can invite
    // pilots into its party and be invited.
    std::optional<UniverseIdentity> add_bot_pilot(std::string name);
    // Sends the invitee an invitation into the inviter's party (pilots or
    // bots); the invite id, none when either is unknown or the party is full.
    // The pilots' party commands (accept, decline, leave, kick, promote,
    // chat) are answered; a member who leaves the world stays in its party,
    // shown offline, and is sent the party again when it enters.
    std::optional<uint64_t> invite_to_party(std::string_view inviter, std::string_view invitee);
    std::vector<std::string> pilot_names() const;
    // The zone descriptions as pilots receive them.
    const net::ZoneInfo* zone(std::string_view name) const;
    // The zone with this id as a GM observer sees it; none for an unknown id.
    std::optional<UniverseZoneView> zone_view(net::ZoneId zone, std::pair<int64_t, int64_t> origin) const;
    // A GM's repair: the hull of the pilot's ship in space in that zone is
    // made whole, as its own gauge then shows; false when the pilot flies
    // no ship there.
    bool repair_pilot_ship(net::ZoneId zone, net::PilotId pilot);
    // A GM's rescue: the pilot's ship in space in that zone leaves where it
    // is and comes back at rest at the pilot's own place by the zone's spawn
    // point, as a jump brings a ship into a zone, so that its client enters
    // the zone there afresh; false when the pilot flies no ship there.
    bool rescue_pilot_ship(net::ZoneId zone, net::PilotId pilot);
    // A GM's possession of one of the zone's NPC ships in space: taken, it
    // flies on the GM's steering (throttle and turn, -1 to 1) until let go,
    // when it drifts to a stop where it is. Taking fails for a ship that is
    // unknown, destroyed or possessed already; steering or letting go of a
    // ship not possessed does nothing.
    bool possess_npc_ship(net::ZoneId zone, net::NpcId npc);
    void steer_npc_ship(net::ZoneId zone, net::NpcId npc, float throttle, float turn);
    void release_npc_ship(net::ZoneId zone, net::NpcId npc);
    // Whether that NPC ship is in space in the zone (a possessed ship that
    // is destroyed is lost to its GM).
    bool npc_ship_in_space(net::ZoneId zone, net::NpcId npc) const;

    ShipInputTotals ship_input_totals() const;

private:
    struct State;
    explicit TestUniverse(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace tervanix::test
