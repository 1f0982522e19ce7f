// A newcomer's second ship in the test universe, over QUIC on loopback: the
// corvette berthed at Vesta Exchange shows in that station's hangar only, the
// pilot undocks in it, its launcher fires at a locked parked ship (the
// missile's spawn, its flight in the snapshots and its detonation on the
// victim), and its drone bay deploys drones that engage, recall and, hit by
// missiles of their own carrier, are destroyed and left empty in the bay.
// Its guns, missiles and drones wear the patrol's shield and then its hull;
// destroyed, the patrol is reported and comes back whole a little later; the
// launcher reloads one round at a time in flight.

#include "assetfmt/asset_root.h"
#include "client/connection.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/io_thread.h"
#include "tests/support/universe/universe_server.h"

#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace es = net::entity_static;

// The name the pilot connects with and also the key by which the tests find and place its ship on
// the server.
constexpr const char* pilot_name = "Cadet";
// Where the patrol is parked, in metres. The missile test compares its blast with the same two
// numbers written out, so moving the patrol means changing them there too.
constexpr glm::dvec2 patrol_at { 560, 330 };
// Kept short so that the test can wait for the return. At 30 ticks a second it is 60 ticks, the
// least gap that test accepts between destruction and return.
constexpr double patrol_return_s = 2;

// Keeps every reliable message and snapshot in order of arrival and never drops any by itself.
// Since the lists only grow, the tests wait for something new by noting a count first and waiting
// for it to be exceeded.
struct Seen {
    std::vector<net::ServerReliable> reliable;
    std::vector<net::Snapshot> snapshots;

    // Copies the matches in order of arrival, so front() is the first of its kind and back() the
    // latest. The copies stay valid when more messages come in.
    template<typename T>
    std::vector<T> all() const
    {
        std::vector<T> found;
        for (auto const& message : reliable)
            if (auto const* m = std::get_if<T>(&message))
                found.push_back(*m);
        return found;
    }
    // The spawns whose description is a `T`.
    template<typename T>
    std::vector<std::pair<net::NetId, T>> spawned() const
    {
        std::vector<std::pair<net::NetId, T>> found;
        for (auto const& spawn : all<sr::Spawn>())
            if (auto const* data = std::get_if<T>(&spawn.data))
                found.emplace_back(spawn.net_id, *data);
        return found;
    }
    // Stays true once the despawn has arrived. That is enough because a ship that returns comes
    // back under a new net id.
    bool despawned(net::NetId id) const
    {
        return std::ranges::any_of(all<sr::Despawn>(), [&](const sr::Despawn& d) { return d.net_id == id; });
    }
    // The latest snapshot entry of `id`.
    std::optional<net::QuantEntity> latest(net::NetId id) const
    {
        // Searches from the newest snapshot backwards and takes the first that lists the entity.
        // An entity that is gone still gives its last known entry, so a value here does not prove
        // that it still exists.
        for (auto snapshot = snapshots.rbegin(); snapshot != snapshots.rend(); ++snapshot)
            for (auto const& entity : snapshot->entities)
                if (entity.net_id == id)
                    return entity;
        return std::nullopt;
    }
};

class UniverseCorvette : public UniverseConnectionTest {
protected:
    // Sets up one parked patrol, then lets the suite change the options, and connects last. The
    // options are moved into the connection, so settle has to run before it.
    void SetUp() override
    {
        test::UniverseServerOptions options;
        options.universe.npc_ships = { { { net::NpcId { 1 }, "Vigil Patrol 4", net::NpcFaction::StarwardVigil,
                                             net::NpcRole::Police },
            "Vesta Reach", patrol_at, 2.4 } };
        options.universe.npc_return_s = patrol_return_s;
        settle(options);
        ASSERT_NO_FATAL_FAILURE(connect(std::move(options), pilot_name));
    }

    // A suite's own changes to the universe.
    virtual void settle(test::UniverseServerOptions&) { }

    // Moves the payload out of the event, which must not be read again afterwards. Kinds of event
    // other than these two are ignored.
    void take(ConnectionEvent& event) override
    {
        if (auto* reliable = std::get_if<connection_event::Reliable>(&event))
            seen.reliable.push_back(std::move(reliable->message));
        else if (auto* snapshot = std::get_if<connection_event::Snapshot>(&event))
            seen.snapshots.push_back(std::move(snapshot->snapshot));
    }

    // While flying, the pilot flies `input` at 30 steps a second.
    void between_polls() override
    {
        // The connection is used on the I/O thread, so the send is posted there. Tick and input
        // are copied into the task because the test goes on changing `input` on its own thread.
        // The tick rises with every send and is never reset, not even for a new ship.
        if (flying)
            asio::post(io.io(), [this, tick = ++input_tick, input = input] {
                (void)send_ship_input(*connection, tick, input);
            });
    }

    // Hides the base version to fix the step at 33 ms. Each step sends one input, which gives the
    // 30 a second, so time only passes for the pilot while a test is waiting in here.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        return UniverseConnectionTest::run_until(done, limit, 33ms);
    }

    // The view is carried by two kinds of message. Walking them in order lets the later one win,
    // whichever kind it is, and the result is empty if the pilot never docked.
    std::optional<net::StationView> last_view() const
    {
        std::optional<net::StationView> view;
        for (auto const& message : seen.reliable) {
            if (auto const* docked = std::get_if<sr::Docked>(&message))
                view = docked->view;
            else if (auto const* updated = std::get_if<sr::StationUpdated>(&message))
                view = updated->view;
        }
        return view;
    }

    // The corvette has flown an input: its launcher has its first count.
    bool inputs_applied()
    {
        // Tests wait for this before they raise `launch_seq`. The first input a launcher sees only
        // sets its starting count, so a number raised too early would be taken as that start and
        // fire nothing.
        auto const pilot = server->pilot(pilot_name);
        return pilot && pilot->position && pilot->last_input_tick > 0;
    }


    // Docks at the zone's station `index`, from its centre.
    net::StationView dock_at(size_t index)
    {
        // Stops the inputs before docking; undock_in starts them again. The station's place comes
        // from the latest Welcome, so there has to be one in `seen`.
        flying = false;
        auto const welcome = seen.all<sr::Welcome>();
        EXPECT_FALSE(welcome.empty());
        auto const& station = welcome.back().zone.stations.at(index);
        EXPECT_TRUE(server->place_ship(pilot_name, { station.pos.x, station.pos.y }));
        // Counted before the request goes out, so an earlier docking cannot be taken for this one.
        size_t const before = seen.all<sr::Docked>().size();
        send(cr::Dock {});
        EXPECT_TRUE(run_until([&] { return seen.all<sr::Docked>().size() > before; }));
        return *last_view();
    }

    // Undocks in `ship`; the new own ship's net id.
    net::NetId undock_in(net::ShipId ship)
    {
        // Every undocking brings another Welcome with a new net id for the own ship. Callers must
        // use the id returned here, since one from an earlier flight names an entity that is gone.
        size_t const before = seen.all<sr::Welcome>().size();
        send(cr::Undock { ship });
        EXPECT_TRUE(run_until([&] { return seen.all<sr::Welcome>().size() > before; }));
        flying = true;
        return seen.all<sr::Welcome>().back().your_net_id;
    }

    // The patrol the pilot was last shown (a returned patrol is a new entity).
    net::NetId patrol() const
    {
        // The last spawn in the list wins, so after a return this gives the new entity. Before any
        // patrol was shown the value is 0, which callers use as a test for none.
        net::NetId found {};
        for (auto const& [id, ship] : seen.spawned<es::Ship>())
            if (std::holds_alternative<net::actor_identity::Npc>(ship.actor))
                found = id;
        return found;
    }

    // Undocks in the corvette 200 m west of the patrol, its turrets aimed
    // at it and the patrol locked; the own ship's net id.
    net::NetId corvette_by_the_patrol()
    {
        // Waits for the first Welcome, because dock_at reads the station's position from it.
        EXPECT_TRUE(run_until([&] { return !seen.all<sr::Welcome>().empty(); }));
        net::StationView const exchange = dock_at(0);
        // Entry 0 of the hangar is the ship the pilot came in and entry 1 the one that waited
        // there, which for a new pilot is the corvette.
        net::NetId const own = undock_in(exchange.hangar.at(1).id);
        EXPECT_TRUE(server->place_ship(pilot_name, patrol_at - glm::dvec2 { 200, 0 }));
        // Both ships must have appeared in a snapshot first, since the callers go on to read their
        // latest entries without checking for an empty result.
        EXPECT_TRUE(run_until([&] { return patrol().value != 0 && seen.latest(patrol()) && seen.latest(own); }));
        input.target = patrol();
        input.aim_x = patrol_at.x;
        input.aim_y = patrol_at.y;
        // Set after the lock and the aim, so the launcher has its starting count when this returns
        // and the callers can launch by raising `launch_seq`.
        EXPECT_TRUE(run_until([&] { return inputs_applied(); }));
        return own;
    }

    Seen seen;
    // True from the start because the pilot arrives in space, not docked. It is switched off for
    // as long as the pilot has no ship to fly.
    bool flying = true;
    uint64_t input_tick = 0;
    // Sent again with every step until a test changes it. A held trigger therefore keeps firing,
    // while an unchanged `launch_seq` launches nothing more.
    net::FlightInput input;
};

TEST_F(UniverseCorvette, TheNewPilotsCorvetteWaitsAtVestaExchangeAndUndocksWithItsLauncherAndBay)
{
    ASSERT_TRUE(run_until([&] { return !seen.all<sr::Welcome>().empty(); }));
    EXPECT_EQ(seen.all<sr::Welcome>().front().zone.stations.at(0).display, "Vesta Exchange");

    // Ceres Foundry keeps no ship of the pilot's but the one it flies.
    net::StationView const foundry = dock_at(1);
    EXPECT_EQ(foundry.display, "Ceres Foundry");
    ASSERT_EQ(foundry.hangar.size(), 1u);
    EXPECT_EQ(foundry.hangar[0].hull, "skiff");
    undock_in(foundry.ship.id);

    net::StationView const exchange = dock_at(0);
    ASSERT_EQ(exchange.hangar.size(), 2u);
    EXPECT_EQ(exchange.ship.hull, "skiff");
    EXPECT_EQ(exchange.credits, 1000) << "the start is kept";
    // A copy taken from the view, because its id and drone bay are compared again after the pilot
    // has undocked and docked once more.
    net::ShipSummary const corvette = exchange.hangar[1];
    EXPECT_EQ(corvette.hull, "corvette");
    EXPECT_EQ(corvette.hull_display, "Corvette");
    EXPECT_EQ(corvette.hull_hp, 1.0f);
    ASSERT_TRUE(corvette.drone_bay);
    ASSERT_EQ(corvette.drone_bay->slots.size(), 4u);
    for (auto const& slot : corvette.drone_bay->slots) {
        EXPECT_EQ(slot.kind, "guard_drone");
        EXPECT_TRUE(std::holds_alternative<net::drone_slot_state::Ready>(slot.state));
    }

    // An id that no ship in the hangar has. The refusal must leave the pilot docked, as the
    // undocking that follows still works from the same station.
    size_t const refusals = seen.all<sr::StationRefused>().size();
    send(cr::Undock { net::ShipId { 424242 } });
    ASSERT_TRUE(run_until([&] { return seen.all<sr::StationRefused>().size() > refusals; }));
    EXPECT_EQ(seen.all<sr::StationRefused>().back().reason, "no such ship in the hangar");

    net::NetId const own = undock_in(corvette.id);
    EXPECT_EQ(seen.all<sr::Welcome>().back().hull_stats.hull_hp, 900.0) << "the corvette's stats";
    // The spawn with the hull's name and the first snapshot entry arrive by different messages, so
    // both are waited for before the magazine is read.
    ASSERT_TRUE(run_until([&] {
        auto const ships = seen.spawned<es::Ship>();
        return std::ranges::any_of(ships, [&](auto const& s) { return s.first == own && s.second.hull == "corvette"; })
            && seen.latest(own);
    }));
    EXPECT_EQ(seen.latest(own)->rounds, 4) << "a full magazine";

    // Back at the exchange, the skiff waits where the corvette was.
    net::StationView const back = dock_at(0);
    // The ship ids have changed places: the corvette is now the flown ship and the skiff the
    // waiting one. Unlike net ids, these stay the same through docking and undocking.
    EXPECT_EQ(back.ship.id, corvette.id);
    ASSERT_EQ(back.hangar.size(), 2u);
    EXPECT_EQ(back.hangar[1].hull, "skiff");
    EXPECT_EQ(back.hangar[1].id, exchange.ship.id);
}

TEST_F(UniverseCorvette, AMissileLaunchedAtTheLockedTargetFliesAndDetonatesOnIt)
{
    ASSERT_TRUE(run_until([&] { return !seen.all<sr::Welcome>().empty(); }));
    net::StationView const exchange = dock_at(0);
    // Emptied so that the search below finds the patrol's spawn after this undocking and not an
    // earlier one. `exchange` is a copy and survives it. No docking may follow before the next
    // Welcome, which undock_in waits for.
    seen = {}; // the parked patrol is shown again after the dock
    net::NetId const own = undock_in(exchange.hangar.at(1).id);
    ASSERT_TRUE(run_until([&] {
        auto const ships = seen.spawned<es::Ship>();
        return std::ranges::any_of(ships, [](auto const& s) { return std::holds_alternative<net::actor_identity::Npc>(s.second.actor); });
    }));
    // Hides the fixture's method of the same name for the rest of this test.
    net::NetId patrol {};
    for (auto const& [id, ship] : seen.spawned<es::Ship>())
        if (std::holds_alternative<net::actor_identity::Npc>(ship.actor))
            patrol = id;

    input.target = patrol;
    ASSERT_TRUE(run_until([&] { return seen.latest(own).has_value() && inputs_applied(); }));
    EXPECT_TRUE(seen.spawned<es::Missile>().empty()) << "the first input only sets the count";
    // One above the starting count of 0, which stands for one launch. The number is then sent
    // again with every input, and the check for a single missile further down shows that repeats
    // do not fire.
    input.launch_seq = 1;
    ASSERT_TRUE(run_until([&] { return !seen.spawned<es::Missile>().empty(); }));
    auto const [missile, description] = seen.spawned<es::Missile>().front();
    EXPECT_EQ(description.missile, "seeker");
    EXPECT_EQ(description.owner, own);
    ASSERT_TRUE(run_until([&] { return seen.latest(missile).has_value(); }));
    // The snapshot names the target as a bare number, so it is compared with the value inside the
    // net id.
    EXPECT_EQ(seen.latest(missile)->target, patrol.value);

    ASSERT_TRUE(run_until([&] { return !seen.all<sr::MissileDetonated>().empty(); }));
    // The first blast of the connection. Its net id ties it to the missile seen above, and its
    // victim shows that it struck the locked ship and did not just run out.
    sr::MissileDetonated const blast = seen.all<sr::MissileDetonated>().front();
    EXPECT_EQ(blast.net_id, missile);
    EXPECT_EQ(blast.victim, patrol);
    EXPECT_LT(std::hypot(blast.pos.x - 560, blast.pos.y - 330), 40.0) << "at the patrol";
    ASSERT_TRUE(run_until([&] { return seen.despawned(missile); }));
    EXPECT_EQ(seen.spawned<es::Missile>().size(), 1u) << "one launch, one missile";
    ASSERT_TRUE(run_until([&] { return seen.latest(own) && seen.latest(own)->rounds == 3; }));

    // Without a lock the count moves and nothing is fired.
    input.target.reset();
    // Raises the count with no target set. The magazine still has three rounds, so an empty
    // launcher cannot be the reason that nothing is fired.
    input.launch_seq = 2;
    // The condition is never true, so this simply flies on for half a second, about 15 inputs, and
    // its false result is expected. A wrong launch would show up as a second spawn.
    run_until([] { return false; }, 500ms);
    EXPECT_EQ(seen.spawned<es::Missile>().size(), 1u);
}

TEST_F(UniverseCorvette, DronesDeployEngageComeHomeAndAreLostToMissiles)
{
    ASSERT_TRUE(run_until([&] { return !seen.all<sr::Welcome>().empty(); }));
    net::StationView const exchange = dock_at(0);
    net::NetId const own = undock_in(exchange.hangar.at(1).id);
    ASSERT_TRUE(run_until([&] { return seen.latest(own).has_value(); }));

    send(cr::DroneCommand { net::drone_order::Deploy {} });
    // The bay has four drones ready, but one order sends out only two. They come from the lowest
    // slots, 0 and 1.
    ASSERT_TRUE(run_until([&] { return seen.spawned<es::Drone>().size() == 2; })) << "two of four may fly";
    auto const drones = seen.spawned<es::Drone>();
    for (auto const& [id, drone] : drones) {
        EXPECT_EQ(drone.drone, "guard_drone");
        EXPECT_EQ(drone.owner, own);
    }
    EXPECT_EQ(drones[0].second.slot, 0);
    EXPECT_EQ(drones[1].second.slot, 1);

    net::NetId patrol {};
    for (auto const& [id, ship] : seen.spawned<es::Ship>())
        if (std::holds_alternative<net::actor_identity::Npc>(ship.actor))
            patrol = id;
    ASSERT_NE(patrol.value, 0u);
    send(cr::DroneCommand { net::drone_order::Engage { patrol } });
    // All of this must hold in one snapshot: the drone has the patrol as its target, its one
    // weapon fires, and the beam really ends on the patrol. The target alone would already be set
    // while it is still on its way.
    ASSERT_TRUE(run_until([&] {
        auto const drone = seen.latest(drones[0].first);
        return drone && drone->target == patrol.value && drone->firing == 1 && !drone->beam_hits.empty()
            && drone->beam_hits[0] == patrol.value;
    })) << "the drone closes in and fires on the patrol";

    send(cr::DroneCommand { net::drone_order::Recall {} });
    ASSERT_TRUE(run_until([&] { return seen.despawned(drones[0].first) && seen.despawned(drones[1].first); }))
        << "both fly home";
    // A drone that comes home also despawns. Only the missing DroneDestroyed tells a return from a
    // loss.
    EXPECT_TRUE(seen.all<sr::DroneDestroyed>().empty());

    // Two seekers are more than a drone's shield and hull.
    send(cr::DroneCommand { net::drone_order::Deploy {} });
    // Spawns add up over the test, so the second pair makes four. Index 2 is the first drone of
    // that pair, under a new net id.
    ASSERT_TRUE(run_until([&] { return seen.spawned<es::Drone>().size() == 4; }));
    net::NetId const victim = seen.spawned<es::Drone>()[2].first;
    input.target = victim;
    ASSERT_TRUE(run_until([&] { return seen.latest(victim).has_value() && inputs_applied(); }));
    // Two above the starting count, so two seekers leave from a single change. Nothing was
    // launched earlier in this test, which is why exactly two blasts are expected.
    input.launch_seq = 2;
    ASSERT_TRUE(run_until([&] { return !seen.all<sr::DroneDestroyed>().empty(); }, 15s));
    EXPECT_EQ(seen.all<sr::DroneDestroyed>().front().net_id, victim);
    EXPECT_EQ(seen.all<sr::MissileDetonated>().size(), 2u);
    for (auto const& blast : seen.all<sr::MissileDetonated>())
        EXPECT_EQ(blast.victim, victim);
    EXPECT_TRUE(seen.despawned(victim));

    net::StationView const home = dock_at(0);
    ASSERT_TRUE(home.ship.drone_bay);
    auto const& slots = home.ship.drone_bay->slots;
    // The slot comes from the spawn, not from the order in the bay, because the second pair need
    // not use the same slots as the first.
    uint8_t const lost = seen.spawned<es::Drone>()[2].second.slot;
    // Checked for every slot and in both directions: the lost drone's slot is empty and no other
    // is. That includes the second drone, which was still out when the carrier docked.
    for (auto const& slot : slots)
        EXPECT_EQ(std::holds_alternative<net::drone_slot_state::Empty>(slot.state), slot.slot == lost) << int(slot.slot);
}

// How the corvette harms the patrol.
enum class Weapon { Guns, Missile, Drones };

struct HarmCase {
    Weapon weapon;
    const char* name;
};

// googletest calls this to show the parameter in its messages. Without it a failure would list the
// raw bytes of the struct.
void PrintTo(const HarmCase& c, std::ostream* out) { *out << c.name; }

class UniverseCorvetteHarm : public UniverseCorvette, public testing::WithParamInterface<HarmCase> {
protected:
    // Starts the attack and returns without waiting for harm. Returns void because the ASSERT
    // macros of googletest need that.
    void open_fire(Weapon weapon)
    {
        switch (weapon) {
        case Weapon::Guns:
            // Stays set, so each later input keeps the turrets firing until a test clears it.
            input.fire = true;
            break;
        case Weapon::Missile:
            // A single step, so one missile in all. The missile case relies on this when it
            // expects an exact shield value.
            ++input.launch_seq;
            break;
        case Weapon::Drones:
            send(cr::DroneCommand { net::drone_order::Deploy {} });
            // The drones have to be out before the order to engage is given, so their two spawns
            // are waited for.
            ASSERT_TRUE(run_until([&] { return seen.spawned<es::Drone>().size() == 2; }));
            send(cr::DroneCommand { net::drone_order::Engage { patrol() } });
            break;
        }
    }
};

TEST_P(UniverseCorvetteHarm, LowersThePatrolsShieldBeforeItsHull)
{
    corvette_by_the_patrol();
    // Kept from before the attack. patrol() gives the latest patrol shown, which would be another
    // entity if this one were destroyed and came back.
    net::NetId const victim = patrol();
    // Shield and hull travel as bytes, with 255 for full. Both must start there, or the drops
    // below would prove nothing.
    ASSERT_EQ(seen.latest(victim)->shield, 255);
    ASSERT_EQ(seen.latest(victim)->hp, 255);
    open_fire(GetParam().weapon);
    ASSERT_TRUE(run_until([&] { return seen.latest(victim)->shield < 255; }, 20s)) << "the shield falls";
    // Read from the same latest snapshot that first showed the shield below full, so this checks
    // the very start of the damage.
    EXPECT_EQ(seen.latest(victim)->hp, 255) << "the hull is whole while the shield holds";
    if (GetParam().weapon == Weapon::Missile) {
        // A seeker's 60 points of the skiff's 150 shield points.
        EXPECT_EQ(seen.latest(victim)->shield, 153);
        // The shield keeps 150 - 60 = 90 points, and 90 / 150 of 255 is 153. A single seeker
        // cannot reach the hull, so this case ends here while guns and drones go on.
        ASSERT_EQ(seen.all<sr::MissileDetonated>().size(), 1u);
        EXPECT_EQ(seen.all<sr::MissileDetonated>()[0].victim, victim);
        return;
    }
    ASSERT_TRUE(run_until([&] { return seen.latest(victim)->hp < 255; }, 40s)) << "then the hull";
    EXPECT_EQ(seen.latest(victim)->shield, 0) << "the shield is spent first";
}

// The last argument turns each row's name into the end of the test's name, so it may hold only
// characters that googletest allows there.
INSTANTIATE_TEST_SUITE_P(Weapons, UniverseCorvetteHarm,
    testing::Values(HarmCase { Weapon::Guns, "Guns" }, HarmCase { Weapon::Missile, "Missile" },
        HarmCase { Weapon::Drones, "Drones" }),
    [](const testing::TestParamInfo<HarmCase>& info) { return std::string(info.param.name); });

TEST_F(UniverseCorvette, GunsDestroyThePatrolWhichIsReportedAndComesBackWhole)
{
    net::NetId const own = corvette_by_the_patrol();
    net::NetId const victim = patrol();
    // The turrets are already aimed and in range from corvette_by_the_patrol, so holding the
    // trigger is all that is needed.
    input.fire = true;
    ASSERT_TRUE(run_until([&] { return !seen.all<sr::ShipDestroyed>().empty(); }, 30s));
    sr::ShipDestroyed const destroyed = seen.all<sr::ShipDestroyed>().front();
    EXPECT_EQ(destroyed.net_id, victim);
    auto const* npc = std::get_if<net::actor_identity::Npc>(&destroyed.victim);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->value.callsign, "Vigil Patrol 4");
    // The killer is optional in the message, so its presence is checked before it is read as a
    // player.
    ASSERT_TRUE(destroyed.killer);
    auto const* killer = std::get_if<net::actor_identity::Player>(&*destroyed.killer);
    ASSERT_NE(killer, nullptr);
    EXPECT_EQ(killer->name, pilot_name);
    ASSERT_TRUE(run_until([&] { return seen.despawned(victim); }));
    // Finds the first message that is either of the two kinds. The client must learn that the ship
    // was destroyed before it disappears, so that one has to be the destruction.
    auto const order = std::ranges::find_if(seen.reliable, [](const net::ServerReliable& m) {
        return std::holds_alternative<sr::ShipDestroyed>(m) || std::holds_alternative<sr::Despawn>(m);
    });
    EXPECT_TRUE(std::holds_alternative<sr::ShipDestroyed>(*order)) << "the destruction comes before the despawn";
    // One bit for each mount, counted from the lowest. Bits 0, 1 and 3 are the laser turrets; bit
    // 2 is the launcher and stays clear because only the trigger was used.
    EXPECT_EQ(seen.latest(own)->firing, 0b1011) << "the laser turrets fire; the launcher does not";

    // Back after its return time, whole, where it was parked.
    input.fire = false;
    uint64_t const destroyed_at = destroyed.tick;
    // The returned patrol has a new net id, so a different id in a snapshot is the sign that it is
    // back. The trigger was released first, so it is not shot at again.
    ASSERT_TRUE(run_until([&] { return patrol() != victim && seen.latest(patrol()); }, 20s));
    net::QuantEntity const back = *seen.latest(patrol());
    EXPECT_EQ(back.hp, 255);
    EXPECT_EQ(back.shield, 255);
    // The first snapshot that shows the new patrol, not the latest one, because its tick is
    // compared with the earliest moment allowed: 2 s × 30 = 60 ticks after the destruction.
    auto const snapshot = std::ranges::find_if(seen.snapshots, [&](const net::Snapshot& s) {
        return std::ranges::any_of(s.entities, [&](const net::QuantEntity& e) { return e.net_id == patrol(); });
    });
    ASSERT_NE(snapshot, seen.snapshots.end());
    EXPECT_GE(snapshot->tick, destroyed_at + uint64_t(patrol_return_s * 30)) << "not before its return time";
    // A snapshot gives positions as an offset from its own origin, both in centimetres. The offset
    // must be paired with the origin of the same snapshot, then the factor 0.01 gives metres.
    glm::dvec2 const at { (double(snapshot->origin.first) + back.dx) * 0.01, (double(snapshot->origin.second) + back.dy) * 0.01 };
    EXPECT_LT(std::hypot(at.x - patrol_at.x, at.y - patrol_at.y), 1.0);
}

TEST_F(UniverseCorvette, TheLauncherReloadsOneRoundAtATimeInFlight)
{
    net::NetId const own = corvette_by_the_patrol();
    EXPECT_EQ(seen.latest(own)->reload, 255) << "a full magazine reads as reloaded";
    // Two launches at once take the magazine from 4 to 2, so there are two reloads to time, one
    // after the other.
    input.launch_seq += 2;
    ASSERT_TRUE(run_until([&] { return seen.latest(own)->rounds == 2; }));
    // The first snapshot after `after` that shows `rounds` loaded.
    auto const tick_of = [&](uint8_t rounds, uint64_t after) -> std::optional<uint64_t> {
        // Only ticks strictly after `after` count. Starting each search at the previous result
        // keeps the order 2, 3, 4 and passes over the full magazine from before the launches.
        for (auto const& snapshot : seen.snapshots)
            for (auto const& entity : snapshot.entities)
                if (entity.net_id == own && entity.rounds == rounds && snapshot.tick > after)
                    return snapshot.tick;
        return std::nullopt;
    };
    ASSERT_TRUE(run_until([&] { return seen.latest(own)->rounds == 4; }, 20s));
    // Rounds come back one at a time, each after the seeker rack's 6.5 s.
    uint64_t const two = tick_of(2, 0).value();
    // If a count was never shown, value() throws and googletest reports the test as failed.
    uint64_t const three = tick_of(3, two).value();
    uint64_t const four = tick_of(4, three).value();
    // 6.5 s at 30 ticks a second is 195 ticks. The margin of 4 allows for counts being seen only
    // when a snapshot shows them.
    EXPECT_NEAR(double(three - two), 6.5 * 30, 4.0);
    EXPECT_NEAR(double(four - three), 6.5 * 30, 4.0);
    // The reload byte fills between rounds and reads full once the magazine is.
    std::vector<uint8_t> filling;
    // Takes the snapshots with three rounds loaded, the stretch in which the fourth is on its way.
    for (auto const& snapshot : seen.snapshots)
        for (auto const& entity : snapshot.entities)
            if (entity.net_id == own && entity.rounds == 3)
                filling.push_back(entity.reload);
    // Makes sure there is a real series to judge, since a list of none or one counts as sorted.
    ASSERT_GT(filling.size(), 10u);
    EXPECT_TRUE(std::ranges::is_sorted(filling)) << "it only grows while a round loads";
    EXPECT_LT(filling.front(), 16);
    // Together with the check above, the byte must run over nearly its whole range: from under 16
    // to over 240 of 255.
    EXPECT_GT(filling.back(), 240);
    EXPECT_EQ(seen.latest(own)->reload, 255);
}

// How the corvette leaves its ship record in space for a new one.
enum class Passage { Jump, Undock, Takeoff };

struct PassageCase {
    Passage passage;
    const char* name;
};

void PrintTo(const PassageCase& c, std::ostream* out) { *out << c.name; }

// Adds to the corvette's fixture what the three ways out of a ship record need. The same test body
// then runs once for each of them.
class UniverseCorvettePassage : public UniverseCorvette, public testing::WithParamInterface<PassageCase> {
protected:
    // A landing walks the cooked surface.
    void settle(test::UniverseServerOptions& options) override
    {
        // Set through settle, so it is in the options before the server is started with them.
        options.universe.assets_dir = assetfmt::default_asset_root();
    }

    // The last character message of this kind from `mark` on.
    template<typename T>
    std::optional<T> character(size_t mark) const
    {
        std::optional<T> found;
        // `mark` is a position in the list of reliable messages, taken before a request was sent,
        // so replies to earlier ones are left out. The wanted type sits inside a Character
        // message, hence the two steps.
        for (size_t i = mark; i < seen.reliable.size(); ++i)
            if (auto const* c = std::get_if<sr::Character>(&seen.reliable[i]))
                if (auto const* m = std::get_if<T>(&c->value))
                    found = *m;
        return found;
    }

    // Takes the corvette through the passage; the own ship's new net id.
    net::NetId pass(Passage passage)
    {
        namespace csr = net::character_server_reliable;
        namespace ccr = net::character_client_reliable;
        // A copy, because all() returns a temporary list and more messages arrive while this
        // function waits.
        net::ZoneInfo const zone = seen.all<sr::Welcome>().back().zone;
        switch (passage) {
        case Passage::Jump: {
            EXPECT_TRUE(server->place_ship(pilot_name, { zone.gates.at(0).pos.x, zone.gates.at(0).pos.y }));
            send(cr::Jump {});
            EXPECT_TRUE(run_until([&] { return !seen.all<sr::Jumped>().empty(); }));
            // The expectation above does not stop the function, so a missing reply is handled
            // here. The zero id it returns fails the caller's check.
            return seen.all<sr::Jumped>().empty() ? net::NetId {} : seen.all<sr::Jumped>().back().your_net_id;
        }
        case Passage::Undock:
            // Docks in the corvette and leaves in the same ship, so the ship stays the same and
            // only its record in space is new.
            return undock_in(dock_at(0).ship.id);
        case Passage::Takeoff: {
            net::PlanetInfo const& planet = zone.planets.at(0);
            net::LandingSiteInfo const& site = planet.landing_sites.at(0);
            // The pilot has no ship to fly from landing until the Respawn, so no flight inputs are
            // sent in between.
            flying = false;
            EXPECT_TRUE(server->place_ship(pilot_name, { site.approach_pos.x, site.approach_pos.y }));
            size_t const mark = seen.reliable.size();
            send(cr::Land { planet.id, site.region });
            EXPECT_TRUE(run_until([&] { return character<csr::PrepareWorld>(mark).has_value(); }));
            auto const prepared = character<csr::PrepareWorld>(mark).value_or(csr::PrepareWorld {});
            // The server names a world and the client confirms it by sending back the same visit
            // and content hash. Only then does the pilot enter, and the boarding below needs that.
            send(cr::Character { ccr::WorldReady { { prepared.visit, prepared.info.content_hash } } });
            EXPECT_TRUE(run_until([&] { return character<csr::EnteredCharacterWorld>(mark).has_value(); }));
            EXPECT_TRUE(prepared.info.staged_ship);
            if (!prepared.info.staged_ship)
                return {};
            // Boarding is an interaction with the ship that stands at the landing site, named by
            // the id that came with the world.
            send(cr::Character { ccr::Interact { prepared.visit, prepared.info.staged_ship->boarding } });
            EXPECT_TRUE(run_until([&] { return !seen.all<sr::PrepareSpace>().empty(); }));
            if (seen.all<sr::PrepareSpace>().empty())
                return {};
            net::PrepareSpace const order = seen.all<sr::PrepareSpace>().back().value;
            // The same kind of confirmation on the way up: transition and content hash are
            // returned unchanged, and the Respawn with the new net id follows.
            send(cr::SpaceReady { order.transition, order.content_hash });
            EXPECT_TRUE(run_until([&] { return !seen.all<sr::Respawn>().empty(); }, 20s));
            flying = true;
            return seen.all<sr::Respawn>().empty() ? net::NetId {} : seen.all<sr::Respawn>().back().your_net_id;
        }
        }
        // Reached only by a value outside the enum, as each case returns by itself.
        return {};
    }
};

TEST_P(UniverseCorvettePassage, LeavesAnEmptiedLauncherEmpty)
{
    net::NetId const own = corvette_by_the_patrol();
    // Four launches at once for the four rounds of the rack. The patrol is still locked, without
    // which nothing would be fired.
    input.launch_seq += 4;
    ASSERT_TRUE(run_until([&] { return seen.latest(own)->rounds == 0; })) << "the magazine is emptied";
    net::NetId const after = pass(GetParam().passage);
    ASSERT_NE(after.value, 0u);
    // Were the id the same, the next wait would be met by an old snapshot and the empty magazine
    // of the old record would be read as the new one's.
    ASSERT_NE(after, own) << "a new ship record";
    ASSERT_TRUE(run_until([&] { return seen.latest(after).has_value(); }, 20s));
    // A fresh launcher holds the seeker rack's four rounds; the reload brings
    // back one each 6.5 s in space, and none while docked or landed.
    EXPECT_LE(seen.latest(after)->rounds, 1) << "the " << GetParam().name << " refilled the magazine";
}

// Gives each passage a test of its own, so a failure names the way of leaving that lost the
// launcher's state.
INSTANTIATE_TEST_SUITE_P(Passages, UniverseCorvettePassage,
    testing::Values(PassageCase { Passage::Jump, "Jump" }, PassageCase { Passage::Undock, "Undock" },
        PassageCase { Passage::Takeoff, "Takeoff" }),
    [](const testing::TestParamInfo<PassageCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tervanix::client
