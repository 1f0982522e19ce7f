// The scripted test universe the bots fly in, driven without a network; and
// how it quantizes a character's state for its snapshots.

#include "tests/support/universe/test_universe.h"

#include "assetfmt/asset_root.h"
#include "net/snapshot_assembly.h"
#include "sim/flight_model.h"
#include "net/auth_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::test {
namespace {

namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace es = net::entity_static;

// Each test gets its own copy, so it can change a field before loading a universe without touching
// another test's settings. The data directory is built from the source path fixed at compile time,
// so the tests do not depend on the directory they are run from.
UniverseSettings settings()
{
    UniverseSettings settings;
    settings.data_dir = std::filesystem::path(TERVANIX_SOURCE_DIR) / "data";
    return settings;
}

// Copies out the reliable messages of one type in the order they stand in the output and passes
// over the rest. An output with none gives an empty vector, which several tests use to show that
// nothing was sent.
template<typename T>
std::vector<T> messages_of(const UniverseOutput& out)
{
    std::vector<T> found;
    for (auto const& message : out.reliable)
        if (auto const* m = std::get_if<T>(&message))
            found.push_back(*m);
    return found;
}

// For answers that must come exactly once. A fatal assertion cannot be used in a function that
// returns a value, so a wrong count is recorded as a failure and the caller goes on with the first
// match, or with a default T when there is none.
template<typename T>
T only(const UniverseOutput& out)
{
    auto const found = messages_of<T>(out);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? T {} : found.front();
}

// These are the parts as sent, not whole snapshots: a crowded view is spread over several
// datagrams, so this count can be higher than the number of snapshots. Use assembled() to look at
// entities.
std::vector<net::Snapshot> snapshots_of(const UniverseOutput& out)
{
    std::vector<net::Snapshot> found;
    for (auto const& datagram : out.datagrams)
        if (auto const* s = std::get_if<net::server_datagram::Snapshot>(&datagram))
            found.push_back(s->value);
    return found;
}

// The whole snapshots among the datagrams, joined as the client joins them.
std::vector<net::AssembledSnapshot> assembled(const UniverseOutput& out)
{
    // The assembler lives for one call only, so all the parts of a snapshot have to be in the same
    // output. Parts taken in two separate outputs would not be joined.
    net::SnapshotAssembler assembler;
    std::vector<net::AssembledSnapshot> whole;
    // The range-for keeps the returned vector alive for the whole loop, so each part can be moved
    // out of it. A part that does not complete a snapshot yields nothing, and the loop goes on to
    // the next.
    for (auto& part : snapshots_of(out))
        if (auto done = net::reassemble_snapshot(assembler, std::move(part)))
            whole.push_back(std::move(*done));
    return whole;
}

// The tick numbers the input: the universe orders waiting inputs by it and reports the last one it
// used as last_input_tick.
net::ClientDatagram ship_input(uint64_t tick, net::FlightInput input)
{
    return net::client_datagram::ShipInput { tick, input };
}

// GoogleTest makes a new fixture object for each test, so each starts with a freshly loaded
// universe and no pilots. Messages are handed in directly, time moves only through step(), and
// answers wait until a test takes them, which makes the counts in the tests exact.
class TestUniverseTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the universe
    // without checking it. The loaded value is moved into the member, since `loaded` ends with
    // this method.
    void SetUp() override
    {
        auto loaded = TestUniverse::load(settings());
        ASSERT_TRUE(loaded) << loaded.error().one_line();
        universe.emplace(std::move(*loaded));
    }

    // Connects, sends a bot's hello and takes the answer at once. The welcome, the first hold and
    // the first spawns are therefore gone from later outputs; a test that needs them, for instance
    // to learn its net id or the zone's stations, must pass `out`.
    UniverseClientId sign_in(const std::string& name, UniverseOutput* out = nullptr)
    {
        UniverseClientId const id = universe->connect();
        universe->receive_reliable(id, net::hello_for_bot(name));
        UniverseOutput welcome = universe->take_output(id);
        if (out)
            *out = std::move(welcome);
        return id;
    }

    // Snapshots come every second tick: two steps give one, six give three. Tests that count
    // snapshots or need at least one choose their step counts by this.
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            universe->step();
    }

    // Ada, in space 100 m from the zone's first station (`station`), has
    // accepted the party a bot pilot invited her to.
    UniverseClientId ada_in_a_bots_party(net::StationInfo& station)
    {
        // Leaves the reply to the acceptance untaken in Ada's output. One caller throws it away to
        // start from silence, the other reads the first party state from it, so taking it here
        // would break the second.
        UniverseOutput out;
        UniverseClientId const id = sign_in("ada", &out);
        station = only<sr::Welcome>(out).zone.stations.at(0);
        EXPECT_TRUE(universe->place_ship("ada", { station.pos.x + 100, station.pos.y }));
        EXPECT_TRUE(universe->add_bot_pilot("bot"));
        EXPECT_TRUE(universe->invite_to_party("bot", "ada"));
        auto const invite = only<sr::Party>(universe->take_output(id));
        auto const* invited = std::get_if<net::party_server::Invite>(&invite.value);
        // The helper returns a value and so cannot stop the test itself. It records the failure
        // and returns early; callers check HasFailure() before they go on.
        if (!invited) {
            ADD_FAILURE() << "the bot's invite reaches Ada";
            return id;
        }
        // The invite's id is known only from the message Ada received, so the acceptance has to be
        // built from that message.
        universe->receive_reliable(id, cr::Party { net::party_command::Accept { invited->value.id } });
        return id;
    }

    // The net id of the spawned rock nearest to `place`, among the spawns.
    static std::optional<net::NetId> nearest_rock(const UniverseOutput& out, glm::dvec2 place)
    {
        std::optional<net::NetId> best;
        // Starts above any distance within a zone, so the first rock found always replaces it.
        // With no rock among the spawns, the result stays empty.
        double best_distance = 1e300;
        for (auto const& spawn : messages_of<sr::Spawn>(out)) {
            auto const* rock = std::get_if<es::Scenery>(&spawn.data);
            // Stations and gates are scenery too. Only rocks carry a deposit, so this keeps a
            // landmark that happens to stand nearer from being taken for a rock.
            if (!rock || !rock->deposit)
                continue;
            double const d = std::hypot(rock->transform.pos.x - place.x, rock->transform.pos.y - place.y);
            // The comparison is strict, so of two rocks equally far away the one spawned first is
            // kept.
            if (d < best_distance) {
                best_distance = d;
                best = spawn.net_id;
            }
        }
        return best;
    }

    // Held in an optional so that a test can emplace a universe loaded with other settings. Client
    // ids from before such a replacement belong to the old universe and must not be used with the
    // new one.
    std::optional<TestUniverse> universe;
};

// Everything checked here comes from the output of the sign-in itself: no step is run, so the
// welcome, the hold and the first spawns must all be sent before time moves.
TEST_F(TestUniverseTest, SignInByNameStartsInSpaceWithTheZoneTheHoldAndTheLandmarks)
{
    UniverseOutput out;
    sign_in("ada", &out);
    auto const welcome = only<sr::Welcome>(out);
    EXPECT_EQ(welcome.pilot_name, "ada");
    EXPECT_FALSE(welcome.docked);
    EXPECT_FALSE(welcome.character_world);
    EXPECT_EQ(welcome.zone.name, "Vesta Reach");
    EXPECT_EQ(welcome.hull_stats.max_speed, 110.0); // the skiff
    ASSERT_EQ(welcome.zone.gates.size(), 1u);
    EXPECT_EQ(welcome.zone.gates[0].to_zone, "Kharon Drift");
    EXPECT_FALSE(welcome.zone.stations.empty());
    EXPECT_FALSE(welcome.zone.mining_fields.empty());
    // Every gate and station has a point to warp to, at its very position.
    for (auto const& gate : welcome.zone.gates)
        EXPECT_TRUE(std::any_of(welcome.zone.pois.begin(), welcome.zone.pois.end(), [&](const net::PoiInfo& p) {
            // The positions are compared exactly, not within a tolerance. With the arrival radius
            // smaller than the jump radius, a ship that lands anywhere in the arrival circle is
            // already close enough to jump.
            return p.kind == net::PoiKind::Gate && p.pos == gate.pos && p.arrive_radius < gate.jump_radius;
        }));
    EXPECT_TRUE(std::any_of(welcome.zone.pois.begin(), welcome.zone.pois.end(),
        [](const net::PoiInfo& p) { return p.kind == net::PoiKind::Field; }));

    auto const hold = only<sr::Hold>(out);
    EXPECT_TRUE(hold.units.empty());
    // The mining test fills the hold to this same figure, so a change to the skiff's capacity in
    // the data has to be followed there as well.
    EXPECT_EQ(hold.capacity, 60.0f);

    // The own ship, the stations and the gate; the belt's rocks are out of view.
    auto const spawns = messages_of<sr::Spawn>(out);
    // The client is told of its own ship by a spawn like any other ship; the net id in the welcome
    // is what marks it as the pilot's own.
    EXPECT_TRUE(std::any_of(spawns.begin(), spawns.end(), [&](const sr::Spawn& s) {
        auto const* ship = std::get_if<es::Ship>(&s.data);
        return s.net_id == welcome.your_net_id && ship && ship->hull == "skiff";
    }));
    size_t landmarks = 0;
    for (auto const& spawn : spawns)
        if (auto const* scenery = std::get_if<es::Scenery>(&spawn.data)) {
            // A deposit here would mean that a rock of the belt is already in view at the start.
            EXPECT_FALSE(scenery->deposit) << scenery->prefab;
            ++landmarks;
        }
    // Equality catches both a missing station or gate and any extra scenery.
    EXPECT_EQ(landmarks, welcome.zone.stations.size() + welcome.zone.gates.size());
    EXPECT_FALSE(out.close_reason);
}

// A refused client must be told why by a kick, have its connection closed with the same reason,
// and leave no pilot behind. A new case needs only the first message to send and the reason
// expected.
TEST_F(TestUniverseTest, RefusedSignInsAreKickedAndClosed)
{
    struct Case {
        const char* what;
        net::ClientReliable first;
        std::string reason;
    };
    // The hello is complete but for its version, so the version alone can be the cause of the
    // refusal.
    cr::Hello old_protocol { "bob", std::nullopt, 38 };
    std::vector<Case> const cases {
        { "old protocol", old_protocol, "protocol version 38 is not supported" },
        { "no hello", cr::Dock {}, "the hello must come first" },
    };
    for (auto const& c : cases) {
        // Each case opens a connection of its own, because the refusal before it has closed the
        // last one.
        UniverseClientId const id = universe->connect();
        universe->receive_reliable(id, c.first);
        UniverseOutput const out = universe->take_output(id);
        EXPECT_EQ(only<sr::Kick>(out).reason, c.reason) << c.what;
        EXPECT_EQ(out.close_reason, c.reason) << c.what;
        EXPECT_TRUE(messages_of<sr::Welcome>(out).empty()) << c.what;
    }
    // Checked after both cases: a sign-in that was refused must not have put "bob" or anyone else
    // into the world.
    EXPECT_TRUE(universe->pilot_names().empty());
}

// A hello without a name does not create a pilot as a bot's does. The connection stays open and
// waits for an account, with the pilot list still empty.
TEST_F(TestUniverseTest, ANamelessHelloMeetsTheAccountGateway)
{
    UniverseClientId const id = universe->connect();
    universe->receive_reliable(id, net::hello_for_graphical_client(std::nullopt));
    universe->receive_reliable(id, cr::Dock {}); // no pilot in the world yet: unanswered
    UniverseOutput const out = universe->take_output(id);
    auto const auth = messages_of<sr::Auth>(out);
    // Two messages went in, so a count of one shows that the hello was answered and that the dock
    // request added no second auth message.
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<net::auth_server::AuthenticationRequired>(auth[0].value));
    EXPECT_FALSE(out.close_reason);
    EXPECT_TRUE(universe->pilot_names().empty());
}

// A pilot of the account gateway who goes back to pilot select, or loses
// the connection, comes back with what it had: credits, hold and berth, and
// docked at the station it was docked at.
TEST_F(TestUniverseTest, AGatewayPilotComesBackAsItLeft)
{
    namespace ar = net::auth_request;
    // Not const: the lost connection below replaces it with the id of a new one, and the rest of
    // that pass goes on with the new id.
    UniverseClientId id = universe->connect();
    universe->receive_reliable(id, net::hello_for_graphical_client(std::nullopt));
    universe->receive_reliable(id, cr::Auth { ar::CreateAccount { { "keeper", SecretString("password1"), false } } });
    universe->receive_reliable(id, cr::Auth { ar::CreatePilot { "Keeper" } });
    net::PilotId pilot;
    // The account and the pilot are made by two requests whose replies arrive in one output, so
    // the loop picks out the reply that carries the pilot's id.
    for (auto const& auth : messages_of<sr::Auth>(universe->take_output(id)))
        if (auto const* created = std::get_if<net::auth_server::PilotCreated>(&auth.value))
            pilot = created->value.id;
    // An id still at 0 means that no PilotCreated reply came, and nothing after this could work
    // without the id.
    ASSERT_NE(pilot.value, 0u);
    universe->receive_reliable(id, cr::Auth { ar::SelectPilot { { pilot } } });
    net::StationInfo const station = only<sr::Welcome>(universe->take_output(id)).zone.stations.at(0);

    // The ship is put on the station's own position, which is sure to be inside its docking
    // circle.
    ASSERT_TRUE(universe->place_ship("Keeper", { station.pos.x, station.pos.y }));
    universe->receive_reliable(id, cr::Dock {});
    auto const docked = messages_of<sr::Docked>(universe->take_output(id));
    ASSERT_EQ(docked.size(), 1u);
    // Looks for a row with a buy entry, as not every row need have one. Taking whatever the
    // station offers keeps the test from depending on a particular ware.
    auto const row = std::ranges::find_if(docked[0].view.market, [](const net::MarketRow& r) { return r.buy.has_value(); });
    ASSERT_NE(row, docked[0].view.market.end());
    universe->receive_reliable(id, cr::Buy { row->kind, 2 });
    universe->take_output(id);
    // A copy taken while the pilot is docked and after the purchase. It is compared with the pilot
    // of each later return, when the pilot has been out of the world in between.
    UniversePilot const before = *universe->pilot("Keeper");
    // The purchase has to have gone through. Had it been refused, the credits and the hold would
    // be those of a new pilot, and finding them again would not show that anything was kept.
    ASSERT_LT(before.credits, docked[0].view.credits) << "the purchase cost credits";

    struct Case {
        const char* name;
        bool disconnect;
    };
    // The second case starts from where the first one ends, with the pilot selected again and
    // docked. Both are compared with the same `before`, so a loss in the first return would also
    // show in the second.
    for (Case const c : { Case { "back to pilot select", false }, Case { "a lost connection", true } }) {
        SCOPED_TRACE(c.name);
        if (c.disconnect) {
            universe->disconnect(id);
            id = universe->connect();
            universe->receive_reliable(id, net::hello_for_graphical_client(std::nullopt));
            // A new connection knows nothing of the account, so it has to sign in before it can
            // select a pilot. Going back to pilot select keeps the connection signed in, and that
            // branch needs no such message.
            universe->receive_reliable(id, cr::Auth { ar::SignIn { { "keeper", SecretString("password1"), false } } });
        } else {
            universe->receive_reliable(id, cr::Auth { ar::ReturnToPilotSelect {} });
        }
        // The pilot must have left the world before it is selected again. Otherwise the checks
        // below could pass on a pilot that had never gone.
        EXPECT_FALSE(universe->pilot("Keeper"));
        universe->receive_reliable(id, cr::Auth { ar::SelectPilot { { pilot } } });
        auto const welcome = messages_of<sr::Welcome>(universe->take_output(id));
        ASSERT_EQ(welcome.size(), 1u);
        EXPECT_EQ(welcome[0].credits, before.credits);
        UniversePilot const after = *universe->pilot("Keeper");
        EXPECT_EQ(after.credits, before.credits);
        EXPECT_FLOAT_EQ(after.hold, before.hold);
        EXPECT_TRUE(after.docked) << "it comes back docked at the station it left";
        EXPECT_FALSE(after.position) << "not in space";
        // The welcome itself must carry the station view, with the station and the credits in it,
        // so the client can show the station without a separate docked message.
        ASSERT_TRUE(welcome[0].docked);
        EXPECT_EQ(welcome[0].docked->station, station.id);
        EXPECT_EQ(welcome[0].docked->credits, before.credits);
    }
}

// The name decides who holds the pilot. The later connection takes it over, the earlier one is
// kicked and closed, and the list still shows the name once.
TEST_F(TestUniverseTest, ASecondSignInUnderTheSameNameEndsTheFirstSession)
{
    UniverseClientId const first = sign_in("ada");
    UniverseOutput second;
    UniverseClientId const next = sign_in("ada", &second);
    EXPECT_EQ(only<sr::Welcome>(second).pilot_name, "ada");
    // Taken only after the second sign-in, so it holds what that sign-in caused on the first
    // connection.
    UniverseOutput const ended = universe->take_output(first);
    EXPECT_EQ(only<sr::Kick>(ended).reason, "signed in from another connection");
    EXPECT_TRUE(ended.close_reason);
    EXPECT_EQ(universe->pilot_names(), std::vector<std::string> { "ada" });
    universe->disconnect(first); // the old connection's end leaves the new pilot alone
    EXPECT_TRUE(universe->pilot("ada"));
    universe->disconnect(next);
    EXPECT_FALSE(universe->pilot("ada"));
}

// Runs the same inputs through the universe and through sim::step_ship_flight, then compares the
// two. A client can only predict its ship correctly if the universe uses each input for one step
// of that same model.
TEST_F(TestUniverseTest, TheShipTakesOneStepPerInputAsTheFlightModelPredicts)
{
    UniverseOutput out;
    UniverseClientId const id = sign_in("ada", &out);
    auto const welcome = only<sr::Welcome>(out);
    steps(2);
    auto const first = assembled(universe->take_output(id));
    ASSERT_EQ(first.size(), 1u);
    // No input has been sent yet, and 0 stands for that. This is why tests that send inputs number
    // them from 1 or higher.
    EXPECT_EQ(first[0].last_input_tick, 0u);
    ASSERT_FALSE(first[0].entities.empty());
    // Entity positions are relative to the snapshot's origin, so both are needed to get the true
    // place. The check below confirms that the first entity is the pilot's own ship.
    net::EntityState const start = net::dequantize_entity(first[0].entities[0], first[0].origin);
    ASSERT_EQ(start.net_id, welcome.your_net_id);

    // Five inputs wait, the universe takes one a tick; the sixth tick has none.
    net::FlightInput input;
    input.throttle = 1;
    input.turn = 0.5f;
    for (uint64_t tick = 10; tick < 15; ++tick)
        universe->receive_datagram(id, ship_input(tick, input));
    universe->receive_datagram(id, ship_input(9, input)); // older than those already queued: still in order
    // With the input of tick 9 there are six inputs for six steps, and a snapshot every second
    // step makes the three expected below.
    steps(6);
    auto const later = assembled(universe->take_output(id));
    ASSERT_EQ(later.size(), 3u);
    // Had the late input been used last, this would read 9; had it been dropped, the ship would be
    // one step short of the predicted pose.
    EXPECT_EQ(later.back().last_input_tick, 14u);
    ASSERT_FALSE(later.back().entities.empty());
    net::EntityState const now = net::dequantize_entity(later.back().entities[0], later.back().origin);
    // One extra step from the input of tick 9, taken first.
    sim::ShipPose expected_pose { { start.position.x, start.position.y }, start.heading };
    sim::ShipMotion expected_motion;
    for (int i = 0; i < 6; ++i)
        sim::step_ship_flight(expected_pose, expected_motion, { 1, 0.5f, false, { 0, 0 } }, welcome.hull_stats,
            universe_tick_seconds);
    // Positions travel in steps of 0.01 m. The start and the end can each be off by half a step,
    // which together allows 0.01 m.
    EXPECT_NEAR(now.position.x, expected_pose.position.x, 0.01);
    EXPECT_NEAR(now.position.y, expected_pose.position.y, 0.01);
    EXPECT_NEAR(now.heading, expected_pose.heading, 1e-3);
    EXPECT_NEAR(now.velocity.x, expected_motion.velocity.x, 0.07);
    EXPECT_NEAR(now.velocity.y, expected_motion.velocity.y, 0.07);
    EXPECT_EQ(universe->pilot("ada")->last_input_tick, 14u);

    // Inputs at or below the acknowledged tick are stale.
    universe->receive_datagram(id, ship_input(14, input));
    // Tick 14 has already been acknowledged, so these two steps have no input to use.
    steps(2);
    auto const idle = assembled(universe->take_output(id));
    ASSERT_EQ(idle.size(), 1u);
    ASSERT_FALSE(idle[0].entities.empty());
    // The position is the same exactly, although the ship was under full throttle before. Without
    // an input the ship is not stepped at all, not even to coast, which keeps the universe at one
    // step per input.
    EXPECT_EQ(net::dequantize_entity(idle[0].entities[0], idle[0].origin).position, now.position);
}

// Has its own universe, since the starting hull must be set before loading. The wear is a fraction
// at the berth and must reach the snapshot as a byte: 0.8 of 255 is 204.
TEST(TestUniverseWornShip, APilotsShipFliesWithTheHullItsBerthKeeps)
{
    UniverseSettings worn = settings();
    worn.station.start_hull_fraction = 0.8f;
    auto loaded = TestUniverse::load(worn);
    ASSERT_TRUE(loaded) << loaded.error().one_line();
    // Refers into `loaded`, which therefore has to stay in scope until the test ends.
    TestUniverse& universe = *loaded;
    UniverseClientId const id = universe.connect();
    universe.receive_reliable(id, net::hello_for_bot("ada"));
    UniverseOutput const welcome_out = universe.take_output(id);
    net::NetId const own = only<sr::Welcome>(welcome_out).your_net_id;
    universe.step();
    universe.step();
    auto const whole = assembled(universe.take_output(id));
    ASSERT_FALSE(whole.empty());
    auto const& entities = whole.back().entities;
    // The ship is looked up by the net id from the welcome, so the check does not depend on the
    // order of entities in the snapshot.
    auto const ship = std::ranges::find(entities, own, &net::QuantEntity::net_id);
    ASSERT_NE(ship, entities.end());
    EXPECT_EQ(ship->hp, 204); // 80 % of the byte's full scale
    // The wear setting is for the hull only; the shield still starts full.
    EXPECT_EQ(ship->shield, 255);
}

// Two limits are tested: how many other ships a pilot is shown, and how large a datagram may be.
// The first pilot is the observer in both halves.
TEST_F(TestUniverseTest, PilotsSeeTheirNearestNeighboursInSnapshotsSplitToFitADatagram)
{
    std::vector<UniverseClientId> ids;
    // pilot_0 signs in first and its output is taken before the others exist, so the spawns of its
    // neighbours all come in the output read below.
    for (int i = 0; i < 50; ++i)
        ids.push_back(sign_in("pilot_" + std::to_string(i)));
    steps(30);
    UniverseOutput const out = universe->take_output(ids[0]);
    auto const spawns = messages_of<sr::Spawn>(out);
    size_t const ships = std::count_if(spawns.begin(), spawns.end(), [](const sr::Spawn& s) {
        auto const* ship = std::get_if<es::Ship>(&s.data);
        // Ships that are not flown by players have another kind of identity and give a null here.
        // The observer's own ship is left out by name, as only neighbours count towards the limit.
        auto const* player = ship ? std::get_if<net::actor_identity::Player>(&ship->actor) : nullptr;
        return player && player->name != "pilot_0";
    });
    // Spawns from all 30 steps are counted, so the number also shows that no neighbour was sent
    // twice or swapped for another of the 49.
    EXPECT_EQ(ships, settings().max_ships_in_view);
    auto const whole = assembled(out);
    ASSERT_FALSE(whole.empty());
    // The view limit counts other ships only, so the pilot's own ship comes on top of it.
    EXPECT_EQ(whole.back().entities.size(), settings().max_ships_in_view + 1);

    // A crowd too large for one datagram comes in parts that each fit one.
    UniverseSettings crowded = settings();
    crowded.max_ships_in_view = 120;
    // The setting takes effect on loading, so a new universe replaces the old one. The ids of the
    // first 50 pilots go with it and are cleared next.
    universe.emplace(std::move(*TestUniverse::load(crowded)));
    ids.clear();
    // One pilot watches and the 120 others just fill its view, so a whole snapshot holds 121
    // entities.
    for (int i = 0; i < 121; ++i)
        ids.push_back(sign_in("pilot_" + std::to_string(i)));
    steps(30);
    UniverseOutput const crowd = universe->take_output(ids[0]);
    // The size is measured on the encoded message, as it would go over the wire, and covers every
    // datagram and not only snapshot parts.
    for (auto const& datagram : crowd.datagrams)
        EXPECT_LE(net::encode_message(datagram).size(), 1100u);
    auto const joined = assembled(crowd);
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined.back().entities.size(), 121u);
    // Requires more than two parts for each whole snapshot on average. Without it, the size check
    // could pass on snapshots that were never split.
    EXPECT_GT(snapshots_of(crowd).size(), 2 * joined.size());
}

// Follows the drive state through one warp: 1 while the ship aligns, 2 while it cruises and 0 once
// it has landed.
TEST_F(TestUniverseTest, AWarpAlignsCruisesAndLandsInsideTheArrivalCircle)
{
    UniverseOutput out;
    UniverseClientId const id = sign_in("ada", &out);
    net::ZoneInfo const zone = only<sr::Welcome>(out).zone;
    auto const field = std::find_if(zone.pois.begin(), zone.pois.end(),
        [](const net::PoiInfo& p) { return p.kind == net::PoiKind::Field; });
    ASSERT_NE(field, zone.pois.end());

    universe->receive_reliable(id, cr::Warp { field->target });
    std::vector<uint8_t> drives;
    // The state is recorded after each step, and the loop ends at the first 0. The limit of 300
    // steps keeps a warp that never lands from hanging the test; it then fails on the last state
    // instead.
    for (int i = 0; i < 300 && (drives.empty() || drives.back() != 0); ++i) {
        universe->step();
        drives.push_back(universe->pilot("ada")->drive);
    }
    EXPECT_EQ(drives.front(), 1);
    EXPECT_NE(std::find(drives.begin(), drives.end(), 2), drives.end());
    EXPECT_EQ(drives.back(), 0);
    glm::dvec2 const landed = *universe->pilot("ada")->position;
    EXPECT_LE(std::hypot(landed.x - field->pos.x, landed.y - field->pos.y), field->arrive_radius);

    // Kept and not const, because the messages of the steps below are added to it.
    UniverseOutput seen = universe->take_output(id);
    bool saw_cruise = false;
    for (auto const& whole : assembled(seen))
        saw_cruise |= !whole.entities.empty() && whole.entities[0].drive == 2;
    // The cruise must also be visible to the client, in the drive value its own ship has in the
    // snapshots, and not only through pilot().
    EXPECT_TRUE(saw_cruise);
    steps(15);
    // The rocks may be spawned while the ship is still arriving or in the steps after it, so the
    // messages of both outputs are searched together.
    for (auto& message : universe->take_output(id).reliable)
        seen.reliable.push_back(std::move(message));
    EXPECT_TRUE(nearest_rock(seen, landed)) << "the field's rocks come into view";

    // Warping again to where the ship already is, or to nowhere, is refused.
    universe->receive_reliable(id, cr::Warp { field->target });
    // This id stands for a station the zone does not have. The two refusals come in the order of
    // the requests, and each must give its own reason.
    universe->receive_reliable(id, cr::Warp { net::poi_target::Station { net::StationId { 424242 } } });
    auto const refusals = messages_of<sr::TravelRefused>(universe->take_output(id));
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0].reason, "already there");
    EXPECT_EQ(refusals[1].reason, "unknown warp destination");
}

// The survey of each zone reads its widest site: a warp there ends inside
// the site's radius, where the survey's time counts, with no flying by hand.
TEST_F(TestUniverseTest, AWarpToEachZonesSurveySiteEndsInsideItsRadius)
{
    for (std::string const zone_name : { "Vesta Reach", "Kharon Drift" }) {
        SCOPED_TRACE(zone_name);
        UniverseSettings in_zone = settings();
        in_zone.start_zone = zone_name;
        // The starting zone is read when the universe is loaded, so each zone gets a universe of
        // its own, and "ada" signs in anew.
        universe.emplace(std::move(*TestUniverse::load(in_zone)));
        UniverseOutput out;
        UniverseClientId const id = sign_in("ada", &out);
        net::ZoneInfo const zone = only<sr::Welcome>(out).zone;
        // Points into `zone`, which is a copy made for this pass and outlives the pointer. Of
        // sites with equal radius the first is kept.
        const net::PoiInfo* widest = nullptr;
        for (net::PoiInfo const& poi : zone.pois)
            if (poi.kind == net::PoiKind::Site && (!widest || poi.radius > widest->radius))
                widest = &poi;
        ASSERT_NE(widest, nullptr);

        universe->receive_reliable(id, cr::Warp { widest->target });
        // The drive is still 0 until the warp has begun. Without this first step the loop below
        // could end at once and take the ship's starting place for its landing.
        steps(1);
        for (int i = 0; i < 1800 && universe->pilot("ada")->drive != 0; ++i)
            universe->step();
        // Tells a warp that ended from a loop that ran out of its 1800 steps. In the second case
        // the position would be a point on the way.
        ASSERT_EQ(universe->pilot("ada")->drive, 0) << "the warp to " << widest->name << " ends";
        glm::dvec2 const landed = *universe->pilot("ada")->position;
        EXPECT_LT(std::hypot(landed.x - widest->pos.x, landed.y - widest->pos.y), widest->radius)
            << "the warp to " << widest->name << " ends inside its " << widest->radius << " m";
    }
}

// A player station is warped to by its id like a zone's station, and F
// docks at the nearest station whose docking circle holds the ship, whether
// a zone's station or a player station built beside it.
TEST_F(TestUniverseTest, APilotWarpsToItsOwnStationAndDocksAtTheNearestStationInRange)
{
    UniverseOutput out;
    UniverseClientId const id = sign_in("ada", &out);
    net::StationInfo const zone_station = only<sr::Welcome>(out).zone.stations.at(0);
    // 300 m apart, the two stations have docking circles that overlap, so the choice between them
    // depends on distance and not on which circle holds the ship.
    glm::dvec2 const beside { zone_station.pos.x + 300, zone_station.pos.y };
    auto const own = universe->give_player_station("ada", "Ada Rest", beside);
    ASSERT_TRUE(own);
    steps(20);
    bool drawn = false;
    // The station is recognised by its kind and its exact position: the zone's own station is of
    // the same kind but stands 300 m away.
    for (auto const& spawn : messages_of<sr::Spawn>(universe->take_output(id)))
        if (auto const* scenery = std::get_if<es::Scenery>(&spawn.data))
            drawn |= scenery->kind == net::SceneryKind::Station && scenery->transform.pos.x == beside.x
                && scenery->transform.pos.y == beside.y;
    EXPECT_TRUE(drawn) << "the unpublished station stands in space";

    universe->receive_reliable(
        id, cr::PlayerStation { net::Box<net::StationRequest>(net::station_request::RequestDirectory {}) });
    bool listed = false;
    UniverseOutput const listing = universe->take_output(id);
    // The directory page is reached through two variants and a box that can be empty, so the box
    // is tested before its content is read. Other messages in the same output are passed over.
    for (auto const& reliable : listing.reliable)
        if (auto const* message = std::get_if<sr::PlayerStation>(&reliable); message && message->value)
            if (auto const* page = std::get_if<net::player_station_message::DirectoryPage>(message->value.get()))
                for (const net::PlayerStationInfo& station : page->value->stations) {
                    listed = true;
                    ASSERT_TRUE(station.exterior);
                    // The footprint is kept as a half extent, so 200 m to each side of the centre
                    // gives the 400 m plot.
                    EXPECT_EQ(station.exterior->footprint.half_extent * 2, 400.0f)
                        << "the plot is the 400 x 400 m zone the placement showed";
                }
    EXPECT_TRUE(listed);

    // About 12.7 km away, since 9000 m on each axis makes 9000 times the square root of 2. A warp
    // to where the ship already is would be refused.
    ASSERT_TRUE(universe->place_ship("ada", { beside.x + 9000, beside.y + 9000 }));
    universe->receive_reliable(id, cr::Warp { net::poi_target::Station { *own } });
    // A drive of 0 counts as landed only after two steps, so that a warp which has not yet begun
    // is not mistaken for one that has ended.
    for (int i = 0; i < 600 && (i < 2 || universe->pilot("ada")->drive != 0); ++i)
        universe->step();
    glm::dvec2 const landed = *universe->pilot("ada")->position;
    EXPECT_LT(std::hypot(landed.x - beside.x, landed.y - beside.y), 450) << "landed in the station's docking circle";
    // The landing must be nearer to the player's station than to the zone's. The last case below
    // docks from this very place and relies on it.
    EXPECT_LT(std::hypot(landed.x - beside.x, landed.y - beside.y),
        std::hypot(landed.x - zone_station.pos.x, landed.y - zone_station.pos.y));

    struct Case {
        const char* name;
        glm::dvec2 at;
        net::StationId docks_at;
    };
    // In the first case the ship is 40 m from the player's station and 340 m from the zone's; in
    // the second it is 40 m from the zone's and 260 m from the player's. A rule that always
    // preferred one kind of station would fail one of them.
    Case const cases[] = {
        { "beside the player station, in both circles", { beside.x + 40, beside.y }, *own },
        { "beside the zone's station, in both circles", { zone_station.pos.x + 40, zone_station.pos.y }, zone_station.id },
        { "where the warp landed", landed, *own },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(universe->place_ship("ada", c.at));
        universe->take_output(id);
        universe->receive_reliable(id, cr::Dock {});
        auto const docked = messages_of<sr::Docked>(universe->take_output(id));
        ASSERT_EQ(docked.size(), 1u);
        EXPECT_EQ(docked[0].view.station, c.docks_at);
        // Puts the ship back into space for the next case. The number has to be the id of Ada's
        // ship in the hangar, as an undock with an unknown id is refused.
        universe->receive_reliable(id, cr::Undock { net::ShipId { 1 } });
        universe->take_output(id);
    }
}

// One pilot's round from an empty hold through mining, docking and selling back into space. The
// parts depend on each other: the ore mined is the ore sold, and the credits earned are in the
// welcome after the launch.
TEST_F(TestUniverseTest, MiningFillsTheHoldAndTheStationBuysIt)
{
    UniverseOutput out;
    UniverseClientId const id = sign_in("ada", &out);
    net::ZoneInfo const zone = only<sr::Welcome>(out).zone;
    net::StationInfo const station = zone.stations.front();

    // Docking out of range, and selling an empty hold, are refused.
    universe->receive_reliable(id, cr::Dock {});
    EXPECT_EQ(only<sr::StationRefused>(universe->take_output(id)).reason, "no station in docking range");

    glm::dvec2 const rock_place { 2500, 1800 }; // an iron rock of radius 60
    // 250 m from the centre of a rock with a radius of 60 leaves 190 m to its surface, clear of
    // the rock and within mining range.
    ASSERT_TRUE(universe->place_ship("ada", rock_place + glm::dvec2 { 250, 0 }));
    // place_ship brings the view up to date at once, so the rock's spawn is already in the output
    // before any step is run.
    auto const rock = nearest_rock(universe->take_output(id), rock_place);
    ASSERT_TRUE(rock);
    net::FlightInput mine;
    mine.mine = true;
    mine.target = *rock;
    float units = 0;
    for (uint64_t tick = 1; tick < 300; ++tick) {
        // One input is sent for each step, because a tick without an input does nothing for the
        // ship. The ticks start at 1, as 0 counts as already acknowledged.
        universe->receive_datagram(id, ship_input(tick, mine));
        universe->step();
        for (auto const& hold : messages_of<sr::Hold>(universe->take_output(id))) {
            ASSERT_EQ(hold.units.size(), 1u);
            EXPECT_EQ(hold.units[0].first, "iron_ore");
            // A hold report may repeat the amount or raise it, but mining must never lower it.
            EXPECT_GE(hold.units[0].second, units);
            units = hold.units[0].second;
        }
    }
    // The hold is what ends the mining here: it takes 60 units and the rock has 96, so the amount
    // stops at the capacity.
    EXPECT_FLOAT_EQ(units, 60.0f);
    EXPECT_FLOAT_EQ(universe->pilot("ada")->hold, 60.0f);

    ASSERT_TRUE(universe->place_ship("ada", { station.pos.x + 100, station.pos.y }));
    universe->take_output(id);
    universe->receive_reliable(id, cr::Dock {});
    auto const docked = only<sr::Docked>(universe->take_output(id));
    EXPECT_EQ(docked.view.station, station.id);
    ASSERT_EQ(docked.view.ship.cargo.size(), 1u);
    EXPECT_DOUBLE_EQ(docked.view.ship.cargo[0].second, 60.0);
    EXPECT_TRUE(universe->pilot("ada")->docked);
    steps(4);
    // Four steps would bring two snapshots to a ship in space. A docked pilot gets none.
    EXPECT_TRUE(snapshots_of(universe->take_output(id)).empty());

    // Without a ware named, everything in the hold is sold: 60 units at 12 make 720, which on top
    // of the starting 1000 credits gives 1720.
    universe->receive_reliable(id, cr::Sell { std::nullopt });
    auto const sold = only<sr::StationUpdated>(universe->take_output(id));
    EXPECT_EQ(sold.view.credits, 1000 + 60 * 12); // iron ore at 12
    EXPECT_TRUE(sold.view.ship.cargo.empty());
    universe->receive_reliable(id, cr::Sell { std::nullopt });
    EXPECT_EQ(only<sr::StationRefused>(universe->take_output(id)).reason, "nothing to sell");

    universe->receive_reliable(id, cr::Undock { net::ShipId { 999 } });
    EXPECT_EQ(only<sr::StationRefused>(universe->take_output(id)).reason, "no such ship in the hangar");
    // The id comes from the docked view, and the refused launch just before must not have changed
    // anything about the berth.
    universe->receive_reliable(id, cr::Undock { docked.view.ship.id });
    UniverseOutput const undocked = universe->take_output(id);
    // Launching sends a new welcome and a new hold report, as signing in does, so the client
    // builds its space view the same way both times.
    auto const welcome = only<sr::Welcome>(undocked);
    EXPECT_FALSE(welcome.docked);
    EXPECT_EQ(welcome.credits, 1720);
    EXPECT_EQ(only<sr::Hold>(undocked).capacity, 60.0f);
    auto const position = *universe->pilot("ada")->position;
    // The ship comes out inside the docking circle, so the pilot could dock again without flying
    // back.
    EXPECT_LE(std::hypot(position.x - station.pos.x, position.y - station.pos.y), station.dock_radius);
}

// The counterpart of the mining test above: there the hold fills first, here the rock runs out
// first. For that the hold has to be larger than the rock's content, 240 against 96 units.
TEST(TestUniverseDeposits, MiningDrainsTheRockAndReportsWhatIsLeftUntilItRunsOut)
{
    UniverseSettings prospector = settings();
    prospector.hull = "prospector"; // a hold of 240, more than the rock holds
    auto loaded = TestUniverse::load(prospector);
    ASSERT_TRUE(loaded) << loaded.error().one_line();
    TestUniverse& universe = *loaded;
    UniverseClientId const id = universe.connect();
    universe.receive_reliable(id, net::hello_for_bot("ada"));
    universe.take_output(id);

    glm::dvec2 const rock_place { 2500, 1800 }; // an iron rock of radius 60: 0.8 units a metre across, 96 units
    ASSERT_TRUE(universe.place_ship("ada", rock_place + glm::dvec2 { 250, 0 }));
    std::optional<net::NetId> rock;
    // The rock is matched by its exact place and not by the nearest distance, because the share
    // and the amount checked below belong to this one rock.
    for (auto const& spawn : messages_of<sr::Spawn>(universe.take_output(id)))
        if (auto const* scenery = std::get_if<es::Scenery>(&spawn.data);
            scenery && scenery->deposit && scenery->transform.pos.x == rock_place.x && scenery->transform.pos.y == rock_place.y) {
            EXPECT_EQ(scenery->deposit->fraction, 1.0f);
            rock = spawn.net_id;
        }
    ASSERT_TRUE(rock);

    net::FlightInput mine;
    mine.mine = true;
    mine.target = *rock;
    std::vector<uint8_t> shares;
    std::vector<sr::DepositDepleted> depleted;
    float hold = 0;
    for (uint64_t tick = 1; tick < 400; ++tick) {
        universe.receive_datagram(id, ship_input(tick, mine));
        universe.step();
        UniverseOutput const out = universe.take_output(id);
        // Gathers each kind of report in order over all the steps. The checks come after the loop,
        // as they are about the whole sequence and not about a single step.
        for (auto const& changed : messages_of<sr::DepositChanged>(out)) {
            EXPECT_EQ(changed.net_id, *rock);
            shares.push_back(changed.fraction);
        }
        for (auto const& event : messages_of<sr::DepositDepleted>(out))
            depleted.push_back(event);
        for (auto const& report : messages_of<sr::Hold>(out))
            hold = report.units.empty() ? 0.0f : report.units[0].second;
    }
    ASSERT_GE(shares.size(), 10u) << "the share goes down as the rock is mined";
    EXPECT_TRUE(std::ranges::is_sorted(shares, std::greater<>())) << "never up while it is mined";
    // The check before this one allows equal neighbours; with none found here, the shares go
    // strictly down.
    EXPECT_EQ(std::ranges::adjacent_find(shares), shares.end()) << "only changes are sent";
    EXPECT_EQ(shares.back(), 0) << "the rock runs out";
    // The empty state is reported once, although the pilot goes on sending mining inputs after the
    // rock has run out.
    EXPECT_EQ(std::ranges::count(shares, 0), 1);
    ASSERT_EQ(depleted.size(), 1u);
    EXPECT_EQ(depleted[0].net_id, *rock);
    EXPECT_EQ(depleted[0].pos.x, rock_place.x);
    // The amounts taken tick by tick must add up to the rock's content of 96 units, so the last
    // bite is cut to what is left.
    EXPECT_NEAR(hold, 96.0f, 0.01f) << "what the rock held, and no more";

    // A pilot who meets the rock later sees it empty.
    UniverseClientId const late = universe.connect();
    universe.receive_reliable(late, net::hello_for_bot("bea"));
    universe.take_output(late);
    // On the other side of the same rock, so "bea" has it in view at once and the spawn is in the
    // next output.
    ASSERT_TRUE(universe.place_ship("bea", rock_place + glm::dvec2 { -250, 0 }));
    bool seen = false;
    for (auto const& spawn : messages_of<sr::Spawn>(universe.take_output(late)))
        if (spawn.net_id == *rock) {
            seen = true;
            // The mined rock stays in the world under the same net id. A latecomer gets no change
            // messages from before, so the spawn itself has to carry the share that is left.
            EXPECT_EQ(std::get<es::Scenery>(spawn.data).deposit->fraction, 0.0f);
        }
    EXPECT_TRUE(seen);
}

TEST_F(TestUniverseTest, APartySeesItsPilotDockAndLaunch)
{
    net::StationInfo station;
    UniverseClientId const id = ada_in_a_bots_party(station);
    // The helper can only record a failure; the test has to stop here itself if Ada never got the
    // invite.
    ASSERT_FALSE(HasFailure());
    // Drops the party state sent on joining, so that what follows is caused by what the test does
    // next.
    universe->take_output(id);
    // Gives the last activity reported for Ada in an output. An empty result means that no party
    // state with her presence was sent, not that she is idle.
    auto activity_of_ada = [&](const UniverseOutput& out) -> std::optional<net::PartyActivity> {
        std::optional<net::PartyActivity> activity;
        for (auto const& party : messages_of<sr::Party>(out))
            if (auto const* state = std::get_if<net::party_server::State>(&party.value); state && state->party)
                for (auto const& member : state->party->members)
                    if (member.name == "ada" && member.presence)
                        activity = member.presence->activity;
        return activity;
    };

    steps(2);
    EXPECT_FALSE(activity_of_ada(universe->take_output(id))) << "nothing changed: nothing is sent";
    universe->receive_reliable(id, cr::Dock {});
    auto const docked = universe->take_output(id);
    ASSERT_EQ(messages_of<sr::Docked>(docked).size(), 1u);
    // The reply to the dock request has already been taken, so the party's news is read from the
    // output of the next step alone.
    steps(1);
    EXPECT_EQ(activity_of_ada(universe->take_output(id)), net::PartyActivity::Character);
    universe->receive_reliable(id, cr::Undock { only<sr::Docked>(docked).view.ship.id });
    universe->take_output(id);
    steps(1);
    EXPECT_EQ(activity_of_ada(universe->take_output(id)), net::PartyActivity::Space);
}

// The party's view of a member and the member's own gauge must agree. Both are bytes of a full
// scale of 255, so a hull at 0.8 must read 204 in each.
TEST_F(TestUniverseTest, APartySeesItsPilotsHullAsTheShipsGaugeDoes)
{
    UniverseSettings worn = settings();
    worn.station.start_hull_fraction = 0.8f;
    auto loaded = TestUniverse::load(worn);
    ASSERT_TRUE(loaded) << loaded.error().one_line();
    // Done before anyone signs in, as it throws away the universe made by SetUp together with its
    // pilots.
    universe.emplace(std::move(*loaded));

    net::StationInfo station;
    UniverseClientId const id = ada_in_a_bots_party(station);
    ASSERT_FALSE(HasFailure());
    auto presence_of_ada = [&](const UniverseOutput& out) -> std::optional<net::PartyPresence> {
        std::optional<net::PartyPresence> presence;
        for (auto const& party : messages_of<sr::Party>(out))
            if (auto const* state = std::get_if<net::party_server::State>(&party.value); state && state->party)
                for (auto const& member : state->party->members)
                    if (member.name == "ada")
                        presence = member.presence;
        return presence;
    };
    // Reads the state sent when Ada joined. As later states come only on a change, this is the
    // value the first step of the journey is checked against.
    std::optional<net::PartyPresence> seen = presence_of_ada(universe->take_output(id));
    // Measured by a lambda called on the spot: two steps give one snapshot, and a missing snapshot
    // or entity gives 0, which fails the check below without reading past an empty list.
    uint8_t const gauge_hull = [&] {
        steps(2);
        auto const snapshots = assembled(universe->take_output(id));
        return snapshots.empty() || snapshots.back().entities.empty() ? 0 : snapshots.back().entities[0].hp;
    }();
    EXPECT_EQ(gauge_hull, 204) << "the flight gauge reads 80 %";

    struct Step {
        const char* what;
        std::function<void()> act;
        net::PartyPresence expected;
    };
    std::optional<net::ShipId> docked_ship;
    // The rows run in order and build on each other. The launch needs the ship id from the docking
    // before it, and the full hull at the end comes from the repair: 204 before, 255 after.
    Step const journey[] = {
        { "joined in space", [] {}, { net::PartyActivity::Space, 204, 255 } },
        { "docked: on foot at full health",
            [&] { universe->receive_reliable(id, cr::Dock {}); },
            { net::PartyActivity::Character, 255, 255 } },
        { "launched after a repair",
            [&] {
                // A fatal assertion in this lambda leaves only the lambda; the loop then goes on
                // and checks the presence as it stands.
                ASSERT_TRUE(docked_ship);
                universe->receive_reliable(id, cr::Repair {});
                universe->receive_reliable(id, cr::Undock { *docked_ship });
            },
            { net::PartyActivity::Space, 255, 255 } },
    };
    for (Step const& step : journey) {
        step.act();
        steps(1);
        UniverseOutput const told = universe->take_output(id);
        for (auto const& docked : messages_of<sr::Docked>(told))
            docked_ship = docked.view.ship.id;
        // Nothing is sent when nothing has changed, as in the first row, so the last known
        // presence is kept and compared.
        if (auto const sent = presence_of_ada(told))
            seen = sent;
        EXPECT_EQ(seen, step.expected) << step.what;
    }
}

TEST_F(TestUniverseTest, AJumpWithinTheGateRadiusLeadsToTheFarZone)
{
    UniverseOutput out;
    UniverseClientId const id = sign_in("ada", &out);
    net::GateInfo const gate = only<sr::Welcome>(out).zone.gates.at(0);

    universe->receive_reliable(id, cr::Jump {});
    EXPECT_EQ(only<sr::TravelRefused>(universe->take_output(id)).reason, "no gate in range");

    // 100 m from the gate's centre and therefore within its jump radius. The same request was
    // refused from the starting place.
    ASSERT_TRUE(universe->place_ship("ada", { gate.pos.x - 100, gate.pos.y }));
    universe->take_output(id);
    universe->receive_reliable(id, cr::Jump {});
    UniverseOutput const jumped_out = universe->take_output(id);
    auto const jumped = only<sr::Jumped>(jumped_out);
    EXPECT_EQ(jumped.zone.name, "Kharon Drift");
    ASSERT_EQ(jumped.zone.gates.size(), 1u);
    EXPECT_EQ(jumped.zone.gates[0].to_zone, "Vesta Reach");
    // The new ship comes out beside the far gate, clear of its jump radius.
    auto const pilot = *universe->pilot("ada");
    EXPECT_EQ(pilot.zone, "Kharon Drift");
    EXPECT_EQ(pilot.jumps, 1u);
    net::GateInfo const far = jumped.zone.gates[0];
    // The distance must lie between one and two jump radii: near enough to see the gate, but too
    // far out to jump straight back by a repeated request.
    double const out_there = std::hypot(pilot.position->x - far.pos.x, pilot.position->y - far.pos.y);
    EXPECT_GT(out_there, far.jump_radius);
    EXPECT_LT(out_there, 2 * far.jump_radius);
    auto const spawns = messages_of<sr::Spawn>(jumped_out);
    // Jumping gives the ship a net id in the new zone, and the spawn for it must come in the same
    // output as the jump, or the client could not find its own ship.
    EXPECT_TRUE(std::any_of(spawns.begin(), spawns.end(), [&](const sr::Spawn& s) { return s.net_id == jumped.your_net_id; }));

    steps(2);
    auto const whole = assembled(universe->take_output(id));
    // The rhythm of snapshots goes on across the jump: two steps, one snapshot, now marked with
    // the far zone.
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].zone, jumped.zone.id);
}

TEST_F(TestUniverseTest, ShipsLeavingTheViewAreDespawnedAndAKickEndsTheSession)
{
    UniverseClientId const ada = sign_in("ada");
    UniverseClientId const bob = sign_in("bob");
    steps(15);
    auto const spawns = messages_of<sr::Spawn>(universe->take_output(ada));
    // Ada's own spawn was taken by sign_in, so the single one here is Bob's ship.
    ASSERT_EQ(spawns.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<es::Ship>(spawns[0].data));

    EXPECT_TRUE(universe->kick("bob", "test kick"));
    UniverseOutput const kicked = universe->take_output(bob);
    EXPECT_EQ(only<sr::Kick>(kicked).reason, "test kick");
    EXPECT_EQ(kicked.close_reason, "test kick");
    EXPECT_FALSE(universe->pilot("bob"));
    // The name is no longer in the world, so a second kick finds nobody and says so.
    EXPECT_FALSE(universe->kick("bob", "again"));

    steps(15);
    // Exactly one despawn: Bob's ship is reported as gone once, and Ada's own stays.
    EXPECT_EQ(messages_of<sr::Despawn>(universe->take_output(ada)).size(), 1u);

    // A goodbye or a lost connection also takes the pilot out.
    universe->receive_reliable(ada, cr::Goodbye {});
    EXPECT_FALSE(universe->pilot("ada"));
    UniverseClientId const cleo = sign_in("cleo");
    universe->disconnect(cleo);
    // By now three pilots have left in three ways, Bob by a kick, Ada by her goodbye and Cleo by a
    // lost connection. An empty list shows that each way takes the pilot out.
    EXPECT_TRUE(universe->pilot_names().empty());
}

TEST_F(TestUniverseTest, ParkedNonPlayerShipsAreSeenInViewAndInSnapshotsOnlyInTheirZone)
{
    UniverseSettings parked = settings();
    net::NpcIdentity const jackal { net::NpcId { 7 }, "Red Jackal", net::NpcFaction::HollowCrown, net::NpcRole::Pirate };
    // One ship is near the start, one is 20 km out in the same zone and one is in the other zone.
    // Only the first may be seen, so the other two test the view's range and the division by zone.
    parked.npc_ships = {
        { jackal, "Vesta Reach", { 600, -200 }, 1.0 },
        { { net::NpcId { 8 }, "Far Hauler", net::NpcFaction::Civilian, net::NpcRole::Hauler }, "Vesta Reach",
            { 20000, 0 }, 0.0 },
        { { net::NpcId { 9 }, "Drift Warden", net::NpcFaction::StarwardVigil, net::NpcRole::Police }, "Kharon Drift",
            { 0, 0 }, 0.0 },
    };
    universe.emplace(std::move(*TestUniverse::load(parked)));
    UniverseOutput welcome;
    UniverseClientId const ada = sign_in("ada", &welcome);
    std::vector<sr::Spawn> npcs;
    for (auto const& spawn : messages_of<sr::Spawn>(welcome))
        if (auto const* ship = std::get_if<es::Ship>(&spawn.data);
            ship && std::holds_alternative<net::actor_identity::Npc>(ship->actor))
            npcs.push_back(spawn);
    ASSERT_EQ(npcs.size(), 1u) << "only the near ship of the pilot's own zone";
    EXPECT_EQ(std::get<net::actor_identity::Npc>(std::get<es::Ship>(npcs[0].data).actor).value, jackal);

    // It rests where it was parked.
    steps(4);
    auto const whole = assembled(universe->take_output(ada));
    ASSERT_FALSE(whole.empty());
    auto const& last = whole.back();
    auto const entity = std::find_if(last.entities.begin(), last.entities.end(),
        [&](const auto& e) { return e.net_id == npcs[0].net_id; });
    ASSERT_NE(entity, last.entities.end());
    // Positions are sent as offsets from the snapshot's origin in hundredths of a metre: 600 m is
    // 60000 and -200 m is -20000. The sum is made in 64 bits so that it cannot overflow.
    EXPECT_EQ(static_cast<int64_t>(entity->dx) + last.origin.first, 60000);
    EXPECT_EQ(static_cast<int64_t>(entity->dy) + last.origin.second, -20000);
    EXPECT_EQ(entity->vx, 0);

    // Flying away from it takes it out of view.
    ASSERT_TRUE(universe->place_ship("ada", { -9000, 0 }));
    auto const gone = messages_of<sr::Despawn>(universe->take_output(ada));
    EXPECT_TRUE(std::any_of(gone.begin(), gone.end(), [&](const sr::Despawn& d) { return d.net_id == npcs[0].net_id; }));

    // A ship parked in a zone that does not exist must make the loading fail and not be left out
    // silently.
    parked.npc_ships = { { jackal, "Nowhere", { 0, 0 }, 0.0 } };
    EXPECT_FALSE(TestUniverse::load(parked));

    // A return time that is not a finite number of seconds is refused as the
    // settings are read; one of any finite size is kept in range.
    parked.npc_ships = { { jackal, "Vesta Reach", { 600, -200 }, 1.0 } };
    for (double const return_s : { std::nan(""), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() }) {
        parked.npc_return_s = return_s;
        auto const refused = TestUniverse::load(parked);
        ASSERT_FALSE(refused) << return_s;
        EXPECT_NE(refused.error().one_line().find("is not a finite number"), std::string::npos)
            << refused.error().one_line();
    }
    // A negative or a huge number is finite and therefore accepted, unlike the values above.
    for (double const return_s : { -5.0, 1e300 }) {
        parked.npc_return_s = return_s;
        EXPECT_TRUE(TestUniverse::load(parked)) << return_s;
    }
}

// Given the cooked asset set, the universe builds its on-foot worlds itself,
// as the stand-alone server offers them: docking at a station walks the pilot
// into its concourse with its services, docking at the alien-occupied one
// boards the station assault, and each world's collision world lets the
// character in.
TEST_F(TestUniverseTest, CookedWorldsWalkIntoTheConcourseOrBoardTheAssaultOnDocking)
{
    UniverseSettings cooked = settings();
    // The only test that sets an asset directory, so it needs the cooked assets to be present;
    // without them the loading fails and the test stops there.
    cooked.assets_dir = assetfmt::default_asset_root();
    auto loaded = TestUniverse::load(cooked);
    ASSERT_TRUE(loaded) << loaded.error().one_line();
    universe.emplace(std::move(*loaded));
    namespace csr = net::character_server_reliable;
    namespace ccr = net::character_client_reliable;

    struct DockCase {
        std::string pilot;
        std::string station;
        std::string scene;
        bool assault;
    };
    // Both pilots fly in the same universe. The pair covers the two kinds of docking: the shared
    // concourse with its services and no encounter, and the hangar bay with one.
    for (DockCase const& c : { DockCase { "walker", "Vesta Exchange", "interiors/concourse", false },
             DockCase { "raider", "Hollow Spire", "interiors/hangar_bay", true } }) {
        SCOPED_TRACE(c.station);
        UniverseClientId const id = sign_in(c.pilot);
        auto const& stations = universe->zone("Vesta Reach")->stations;
        // Found by its display name, as the order of the stations in the zone is not something to
        // rely on.
        auto const station = std::ranges::find(stations, c.station, &net::StationInfo::display);
        ASSERT_NE(station, stations.end());
        ASSERT_TRUE(universe->place_ship(c.pilot, { station->pos.x, station->pos.y }));
        universe->take_output(id);
        universe->receive_reliable(id, cr::Dock {});
        std::optional<csr::PrepareWorld> prepared;
        for (auto const& message : messages_of<sr::Character>(universe->take_output(id)))
            if (auto const* p = std::get_if<csr::PrepareWorld>(&message.value))
                prepared = *p;
        ASSERT_TRUE(prepared) << "docking walks the pilot in";
        EXPECT_EQ(prepared->info.scene, c.scene);
        EXPECT_EQ(prepared->info.encounter.has_value(), c.assault);
        if (!c.assault) {
            EXPECT_EQ(prepared->info.display, c.station) << "the shared concourse takes the station's name";
            std::vector<net::CharacterService> services;
            for (auto const& point : prepared->info.interactables)
                services.push_back(point.service);
            // The order is compared as well as the content, so a service added or moved in the
            // concourse has to be changed here too.
            EXPECT_EQ(services, (std::vector<net::CharacterService> { net::CharacterService::DockControl,
                                    net::CharacterService::Jukebox, net::CharacterService::Market,
                                    net::CharacterService::Technology, net::CharacterService::Contracts,
                                    net::CharacterService::GroundWorkbench, net::CharacterService::PilotServices }));
        }

        // The client answers with the visit and the content hash it was given, which tells the
        // universe that it has loaded that same world. Only after this is the pilot let in and
        // counted as on foot.
        universe->receive_reliable(id,
            net::client_reliable::Character { ccr::WorldReady { { prepared->visit, prepared->info.content_hash } } });
        auto const entered = messages_of<sr::Character>(universe->take_output(id));
        EXPECT_TRUE(std::ranges::any_of(entered,
            [](auto const& m) { return std::holds_alternative<csr::EnteredCharacterWorld>(m.value); }));
        EXPECT_TRUE(universe->pilot(c.pilot)->on_foot);
        // Only the assault gives a ground objective; in the concourse there must be none.
        EXPECT_EQ(universe->pilot(c.pilot)->ground_objective.has_value(), c.assault);
    }
}

// A character's state as the universe quantizes it for its snapshots: each
// field in the wire's steps, a value past a field's range held at its bound
// and NaN at 0, an angle wrapped round the turn.
struct CharacterQuantCase {
    // Also used as the test's name, so it has to be unique in the list and made of letters, digits
    // and underscores only.
    const char* name;
    // Changes the one value under test in a default state, so each case stands alone.
    std::function<void(character::CharacterState&)> set;
    // Reads the matching field widened to 64 bits, so signed and unsigned fields of different
    // sizes can be compared with `expected` without wrapping.
    std::function<int64_t(const net::QuantCharacterState&)> field;
    int64_t expected;
};

// GoogleTest finds this overload by the type's namespace and uses it to show a case. Without it,
// it would print the raw bytes of the struct.
void PrintTo(const CharacterQuantCase& c, std::ostream* out)
{
    *out << c.name;
}

class CharacterQuantisation : public testing::TestWithParam<CharacterQuantCase> {};

TEST_P(CharacterQuantisation, TakesTheWiresStepsAndSaturatesAtItsLimits)
{
    // Fields that a case leaves alone keep their default, and only the field it reads is checked.
    character::CharacterState state;
    GetParam().set(state);
    EXPECT_EQ(GetParam().field(quantize_character_state(state, net::NetId { 7 })), GetParam().expected);
}

// These constants are at namespace scope so that the lambdas in the table can use them without a
// capture.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
double const quarter_turn = std::numbers::pi / 2;

// The figures follow from the steps. 12.3456 m is 12345.6 mm and rounds to 12346; -1.234 m/s is
// -123.4 and rounds to -123. A velocity of 327.68 is 32768, one above the 16-bit top, so it is
// held at 32767. A whole turn is 65536 steps: a quarter is 16384, and minus a quarter wraps to
// 49152. Pitch does not wrap: level is 32768, and 3 rad up or down is held at 65535 or 0.
INSTANTIATE_TEST_SUITE_P(Cases, CharacterQuantisation,
    testing::Values(
        CharacterQuantCase { "PositionInMillimetres", [](auto& s) { s.position.y = 12.3456; },
            [](auto const& q) { return q.y; }, 12346 },
        CharacterQuantCase { "PositionFarEastHeldAtTheTop", [](auto& s) { s.position.x = 1e7; },
            [](auto const& q) { return q.x; }, std::numeric_limits<int32_t>::max() },
        CharacterQuantCase { "PositionFarBelowHeldAtTheBottom", [](auto& s) { s.position.z = -1e12; },
            [](auto const& q) { return q.z; }, std::numeric_limits<int32_t>::min() },
        CharacterQuantCase { "PositionNaNIsZero", [](auto& s) { s.position.x = nan; },
            [](auto const& q) { return q.x; }, 0 },
        CharacterQuantCase { "VelocityInCentimetresASecond", [](auto& s) { s.velocity.y = -1.234; },
            [](auto const& q) { return q.vy; }, -123 },
        CharacterQuantCase { "VelocityJustPastTheTopHeldThere", [](auto& s) { s.velocity.x = 327.68; },
            [](auto const& q) { return q.vx; }, std::numeric_limits<int16_t>::max() },
        CharacterQuantCase { "VelocityFallingFastHeldAtTheBottom", [](auto& s) { s.velocity.z = -1e9; },
            [](auto const& q) { return q.vz; }, std::numeric_limits<int16_t>::min() },
        CharacterQuantCase { "VelocityInfiniteHeldAtTheTop", [](auto& s) { s.velocity.y = inf; },
            [](auto const& q) { return q.vy; }, std::numeric_limits<int16_t>::max() },
        CharacterQuantCase { "YawAQuarterTurn", [](auto& s) { s.yaw = quarter_turn; },
            [](auto const& q) { return q.yaw; }, 16384 },
        CharacterQuantCase { "YawPastAWholeTurnWraps", [](auto& s) { s.yaw = 4 * std::numbers::pi + quarter_turn; },
            [](auto const& q) { return q.yaw; }, 16384 },
        CharacterQuantCase { "YawNegativeWraps", [](auto& s) { s.yaw = -quarter_turn; },
            [](auto const& q) { return q.yaw; }, 49152 },
        CharacterQuantCase { "YawOfAHugeAngleIsWholeTurns", [](auto& s) { s.yaw = 1e30; },
            [](auto const& q) { return q.yaw; }, 0 },
        CharacterQuantCase { "YawNaNIsZero", [](auto& s) { s.yaw = nan; }, [](auto const& q) { return q.yaw; }, 0 },
        CharacterQuantCase { "LookYawAHalfTurn", [](auto& s) { s.look_yaw = float(std::numbers::pi); },
            [](auto const& q) { return q.look_yaw; }, 32768 },
        CharacterQuantCase { "LookPitchLevelInTheMiddle", [](auto& s) { s.look_pitch = 0; },
            [](auto const& q) { return q.look_pitch; }, 32768 },
        CharacterQuantCase { "LookPitchPastUpHeldAtTheTop", [](auto& s) { s.look_pitch = 3; },
            [](auto const& q) { return q.look_pitch; }, 65535 },
        CharacterQuantCase { "LookPitchPastDownHeldAtTheBottom", [](auto& s) { s.look_pitch = -3; },
            [](auto const& q) { return q.look_pitch; }, 0 }),
    [](const testing::TestParamInfo<CharacterQuantCase>& info) { return std::string(info.param.name); });

// The snapshot reader turns the universe's steps back into the state it
// quantized, within half a step of each field.
TEST(CharacterQuantisationRoundTrip, TheReaderGivesBackTheStateWithinHalfAStep)
{
    // The values lie mostly between steps and have both signs, so rounding and sign are both
    // tested. The velocity of -0.004 m/s is less than half a step and comes back as 0, still
    // within the tolerance.
    character::CharacterState state;
    state.position = { -41.2345, 17.0006, 2.5 };
    state.velocity = { 3.456, -0.004, -9.81 };
    // A negative yaw is sent wrapped: -2.5 rad becomes about 39460 of 65536 steps. The reader must
    // turn this back into -2.5 and not into the equal angle of about 3.78.
    state.yaw = -2.5;
    state.look_yaw = 1.25f;
    state.look_pitch = -0.7f;
    auto const back = net::dequantize_character_state(quantize_character_state(state, net::NetId { 7 }), 0);
    // The reader can return nothing, so the result is checked before its fields are read.
    ASSERT_TRUE(back);
    // Rounding to the nearest step is off by half a step at most, so half of each step is the
    // tolerance.
    double const mm = net::quant_character_position_step_m / 2, cm = net::quant_character_velocity_step_mps / 2;
    // A whole turn is two pi, so half of one step is pi divided by the number of steps.
    double const turn = std::numbers::pi / net::quant_turn_steps;
    EXPECT_NEAR(back->position.x, state.position.x, mm);
    EXPECT_NEAR(back->position.y, state.position.y, mm);
    EXPECT_NEAR(back->position.z, state.position.z, mm);
    EXPECT_NEAR(back->velocity.x, state.velocity.x, cm);
    EXPECT_NEAR(back->velocity.y, state.velocity.y, cm);
    EXPECT_NEAR(back->velocity.z, state.velocity.z, cm);
    EXPECT_NEAR(back->yaw, state.yaw, turn);
    // The look angles are stored as float, and the small extra covers the precision lost in going
    // to and from it.
    EXPECT_NEAR(back->look_yaw, state.look_yaw, turn + 1e-6);
    // Pitch runs from minus the limit to plus the limit, twice the limit in all, so the limit
    // divided by the number of steps is again half a step.
    EXPECT_NEAR(back->look_pitch, state.look_pitch,
        net::quant_look_pitch_limit_rad / net::quant_look_pitch_steps + 1e-6);
}

} // namespace
} // namespace tervanix::test
