// The station assault on the relay deck of the test universe, over QUIC on
// loopback, fought input by input as a client sends them: the crates on the
// way to the relay stop the trooper's fire, those by the console the
// commander's; the crates stop the pilot's fire from the hip as well; a pilot
// who goes from cover to cover wins without a hit from either; one back from
// the crates fires into them while the trooper behind them fires over them;
// an undock during the assault ends it; two pilots of one party fight one
// assault.

#include "assetfmt/asset_root.h"
#include "client/connection.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/universe/cooked_worlds.h"
#include "tests/support/universe/universe_server.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;
using Phase = net::GroundObjectivePhase;

constexpr char stormer_name[] = "Stormer";
constexpr char crewmate_name[] = "Warden";

bool is_commander_kind(uint8_t actor_kind) { return actor_kind >= 4; }

// "at (x, y)" of a shot's end, for a failure.
std::string shot_text(const net::GroundShotEvent& shot)
{
    char const* impact = std::holds_alternative<net::ground_shot_impact::World>(shot.impact) ? "the world"
        : !std::holds_alternative<net::ground_shot_impact::Actor>(shot.impact)              ? "nothing"
        : std::holds_alternative<net::ground_actor_kind::Pilot>(shot.shooter_kind)         ? "an alien"
                                                                                             : "the pilot";
    return "a shot at tick " + std::to_string(shot.tick) + " struck " + impact + " at (" + std::to_string(shot.end.x)
        + ", " + std::to_string(shot.end.y) + ")";
}

class UniverseAssault : public UniverseConnectionTest {
protected:
    void SetUp() override
    {
        test::UniverseServerOptions options;
        options.universe.assets_dir = assetfmt::default_asset_root();
        auto deck = test::cooked_relay_deck(options.universe.assets_dir, true);
        ASSERT_TRUE(deck) << deck.error().one_line();
        options.universe.ground_mission = std::move(*deck);
        ASSERT_NO_FATAL_FAILURE(connect(std::move(options), stormer_name));
        ASSERT_TRUE(wait_for<sr::Welcome>());
    }

    // Reliable messages are kept; the own character's last snapshot, the
    // aliens' and the crewmates' last states and every shot are noted.
    void take(ConnectionEvent& event) override
    {
        if (auto const* reliable = std::get_if<connection_event::Reliable>(&event))
            if (auto const* character = std::get_if<sr::Character>(&reliable->message))
                if (auto const* shot = std::get_if<csr::GroundShot>(&character->value))
                    shots.push_back(shot->shot);
        UniverseConnectionTest::take(event);
        auto* snapshot = std::get_if<connection_event::CharacterSnapshot>(&event);
        if (!snapshot)
            return;
        ++character_snapshots;
        if (auto const* owner = std::get_if<net::character_snapshot::Owner>(&snapshot->message)) {
            walked = owner->value;
            owner_snapshots.push_back(owner->value);
            lowest_health = std::min(lowest_health, health());
        } else if (auto const* remote = std::get_if<net::character_snapshot::Remote>(&snapshot->message)) {
            for (auto const& state : remote->value.states)
                (state.actor_kind == 0 ? crew : aliens)[state.net_id.value] = state;
        }
    }

    // Docks at the zone's station, which boards the assault, and enters the deck.
    void board()
    {
        auto const& station = last_of<sr::Welcome>()->zone.stations.at(0);
        ASSERT_TRUE(server->place_ship(stormer_name, { station.pos.x, station.pos.y }));
        send(cr::Dock {});
        ASSERT_TRUE(run_until([&] { return last_character<csr::PrepareWorld>() != nullptr; }));
        csr::PrepareWorld const prepared = *last_character<csr::PrepareWorld>();
        ASSERT_EQ(prepared.info.display, "Relay Deck");
        visit = prepared.visit;
        send(cr::Character { ccr::WorldReady { { prepared.visit, prepared.info.content_hash } } });
        ASSERT_TRUE(run_until([&] { return last_character<csr::EnteredCharacterWorld>() != nullptr; }));
        input_tick = last_character<csr::EnteredCharacterWorld>()->server_tick;
        ASSERT_TRUE(run_until([&] { return walked.has_value(); }));
    }

    // One input, sent once the universe has stepped the one before: a client
    // at the universe's own pace. A magazine run dry asks for a reload.
    bool send_input(net::CharacterAction action)
    {
        bool const empty = walked && walked->state.combat.counters[1] == 0;
        if (empty && !reload_asked)
            ++reload_seq;
        reload_asked = empty;
        action.reload_seq = reload_seq;
        send_next_input(action);
        return run_until([&] { return walked && walked->last_input_tick >= input_tick; });
    }

    void send_next_input(const net::CharacterAction& action)
    {
        ++input_tick;
        test::run_on(io, [&]() -> asio::awaitable<void> {
            (void)send_character_input(*connection, { visit, input_tick, action });
            co_return;
        });
    }

    // A frame of a client at a few frames a second: `count` inputs for the
    // ticks after the newest snapshot, then none until the universe has run
    // `skipped` ticks past them, ticks that the next frame's inputs skip.
    bool send_frame(const net::CharacterAction& action, int count = 4, uint64_t skipped = 11)
    {
        input_tick = std::max(input_tick, walked->tick);
        for (int i = 0; i < count; ++i)
            send_next_input(action);
        return run_until([&] { return walked->last_input_tick >= input_tick && walked->tick >= input_tick + skipped; });
    }

    glm::dvec2 feet() const { return walked ? glm::dvec2 { walked->state.x, walked->state.y } * 0.001 : glm::dvec2 {}; }
    uint16_t health() const { return walked ? walked->state.combat.counters[0] : 0; }

    // Jogs to `target` until the feet stand within `near` metres of it, then
    // stands until it has come to rest; false when it did not get there.
    bool walk_to(net::Vec3 target, double near = 0.3)
    {
        for (int sent = 0; sent < 600; ++sent) {
            glm::dvec2 const to = glm::dvec2 { target.x, target.y } - feet();
            if (glm::length(to) <= near) {
                for (int rest = 0; rest < 60; ++rest) {
                    if (!send_input({}))
                        return false;
                    if (rest > 3 && std::hypot(walked->state.vx, walked->state.vy) < 5)
                        break;
                }
                return true;
            }
            net::CharacterAction action;
            action.move_dir = { 0, 1 };
            action.look_yaw = float(std::atan2(to.y, to.x));
            action.face_look = true;
            if (!send_input(action))
                return false;
        }
        return false;
    }

    // The living trooper (or commander), as last streamed.
    const net::QuantCharacterState* alien(bool commander) const
    {
        for (auto const& [id, state] : aliens)
            if (is_commander_kind(state.actor_kind) == commander)
                return &state;
        return nullptr;
    }

    // Holds the rifle on the alien until it falls; false when it still stands
    // after `limit` inputs.
    bool shoot_down(bool commander, int limit)
    {
        for (int sent = 0; sent < limit; ++sent) {
            auto const* target = alien(commander);
            if (target && target->combat.counters[0] == 0)
                return true;
            net::CharacterAction action;
            if (target) {
                action.look_yaw = float(std::atan2(target->y * 0.001 - feet().y, target->x * 0.001 - feet().x));
                action.face_look = true;
                action.aim = true;
                action.fire = true;
            }
            if (!send_input(action))
                return false;
        }
        return false;
    }

    // Stands still until `count` shots of the trooper (or the commander) have
    // come since shot `mark`; false when they do not within `limit` inputs.
    bool stand_under_fire(bool commander, size_t mark, size_t count, int limit)
    {
        for (int sent = 0; sent < limit; ++sent) {
            if (alien_shots_since(commander, mark).size() >= count)
                return true;
            if (!send_input({}))
                return false;
        }
        return false;
    }

    std::vector<net::GroundShotEvent> alien_shots_since(bool commander, size_t mark) const
    {
        std::vector<net::GroundShotEvent> found;
        for (size_t i = mark; i < shots.size(); ++i)
            if (auto const* kind = std::get_if<net::ground_actor_kind::GreyCommander>(&shots[i].shooter_kind);
                bool(kind) == commander && !std::holds_alternative<net::ground_actor_kind::Pilot>(shots[i].shooter_kind))
                found.push_back(shots[i]);
        return found;
    }

    // Every shot the world stopped before the pilot.
    void expect_all_struck_cover(const std::vector<net::GroundShotEvent>& fire, std::string const& who)
    {
        for (auto const& shot : fire) {
            EXPECT_TRUE(std::holds_alternative<net::ground_shot_impact::World>(shot.impact) && !shot.hit)
                << who << "'s fire strikes the cover, but " << shot_text(shot) << " with the pilot at (" << feet().x
                << ", " << feet().y << ")";
        }
    }

    std::optional<Phase> phase() const
    {
        auto const* objective = last_character<csr::GroundObjective>();
        return objective ? std::optional(objective->status.phase) : std::nullopt;
    }

    net::WorldVisit visit;
    uint64_t input_tick = 0;
    uint8_t reload_seq = 0;
    bool reload_asked = false;
    std::optional<net::CharacterOwnerSnapshot> walked;
    std::vector<net::CharacterOwnerSnapshot> owner_snapshots; // all of them, in arrival order
    std::map<uint32_t, net::QuantCharacterState> aliens;
    std::map<uint32_t, net::QuantCharacterState> crew; // other pilots
    std::vector<net::GroundShotEvent> shots;
    size_t character_snapshots = 0;
    uint16_t lowest_health = 100;
};

TEST_F(UniverseAssault, TheCratesOnTheWayToTheRelayStopTheTroopersFire)
{
    ASSERT_NO_FATAL_FAILURE(board());
    ASSERT_TRUE(walk_to(test::relay_deck_cover_on_the_way)) << "the cover on the way is reachable";
    uint16_t const arrived_with = health();
    size_t const mark = shots.size();
    ASSERT_TRUE(stand_under_fire(false, mark, 4, 30 * 12)) << "the trooper keeps firing at the pilot in cover";
    auto const fire = alien_shots_since(false, mark);
    expect_all_struck_cover(fire, "the trooper");
    EXPECT_EQ(health(), arrived_with) << "no hit in cover";
}

TEST_F(UniverseAssault, APilotWhoGoesFromCoverToCoverWinsTheAssaultWithoutAHitAtEitherCover)
{
    ASSERT_NO_FATAL_FAILURE(board());
    ASSERT_TRUE(walk_to(test::relay_deck_cover_on_the_way));
    uint16_t const in_first_cover = health();
    size_t mark = shots.size();
    ASSERT_TRUE(shoot_down(false, 30 * 20)) << "the trooper falls to fire from cover";
    expect_all_struck_cover(alien_shots_since(false, mark), "the trooper");
    EXPECT_EQ(health(), in_first_cover) << "no hit behind the first crates";

    ASSERT_TRUE(walk_to(test::relay_deck_past_the_cover)) << "past the first crates";
    ASSERT_TRUE(walk_to(test::relay_deck_cover_at_the_relay)) << "up to the console";
    send(cr::Character { ccr::ActivateRelay { { visit } } });
    for (int i = 0; i < 30 * 8 && phase() != Phase::CommanderActive; ++i)
        ASSERT_TRUE(send_input({}));
    ASSERT_EQ(phase(), Phase::CommanderActive) << "the override runs from behind the crates by the console";

    uint16_t const in_second_cover = health();
    mark = shots.size();
    ASSERT_TRUE(stand_under_fire(true, mark, 3, 30 * 12)) << "the commander comes out firing";
    ASSERT_TRUE(shoot_down(true, 30 * 30)) << "the commander falls to fire from cover";
    expect_all_struck_cover(alien_shots_since(true, mark), "the commander");
    EXPECT_EQ(health(), in_second_cover) << "no hit behind the crates by the console";
    ASSERT_TRUE(run_until([&] { return phase() == Phase::Cleared; }));
    EXPECT_GT(lowest_health, 0) << "the pilot never fell";
}

// Behind the crates on the way, the pilot fires from the hip at the trooper
// while it closes in: every shot strikes the crates, none the trooper.
TEST_F(UniverseAssault, TheCratesOnTheWayStopThePilotsFireFromTheHip)
{
    ASSERT_NO_FATAL_FAILURE(board());
    ASSERT_TRUE(walk_to(test::relay_deck_cover_on_the_way)) << "the cover on the way is reachable";
    ASSERT_TRUE(alien(false)) << "the trooper is streamed";
    uint16_t const trooper_health = alien(false)->combat.counters[0];
    size_t const mark = shots.size();
    for (int sent = 0; sent < 30 * 8; ++sent) {
        net::CharacterAction action;
        if (auto const* trooper = alien(false)) {
            action.look_yaw = float(std::atan2(trooper->y * 0.001 - feet().y, trooper->x * 0.001 - feet().x));
            action.face_look = true;
            action.fire = true;
        }
        ASSERT_TRUE(send_input(action));
    }
    std::vector<net::GroundShotEvent> own;
    for (size_t i = mark; i < shots.size(); ++i)
        if (std::holds_alternative<net::ground_actor_kind::Pilot>(shots[i].shooter_kind))
            own.push_back(shots[i]);
    ASSERT_GE(own.size(), 5u) << "the pilot fires at the trooper";
    for (auto const& shot : own) {
        EXPECT_TRUE(std::holds_alternative<net::ground_shot_impact::World>(shot.impact) && !shot.hit)
            << "the pilot's fire strikes the crates, but " << shot_text(shot) << " with the pilot at (" << feet().x
            << ", " << feet().y << ")";
    }
    ASSERT_TRUE(alien(false));
    EXPECT_EQ(alien(false)->combat.counters[0], trooper_health) << "the trooper is unhurt";
}

// Back from the crates on the way, with the trooper closed in behind them:
// the pilot's aimed fire comes down at the trooper's chest into the crates,
// and the trooper's fires over the crates close before it and strikes the
// pilot.
TEST_F(UniverseAssault, BackFromTheCratesOnTheWayThePilotsFireStrikesThemAndTheTroopersClearsThem)
{
    ASSERT_NO_FATAL_FAILURE(board());
    net::Vec3 const back { test::relay_deck_cover_on_the_way.x, 5.6, 0 };
    ASSERT_TRUE(walk_to(back)) << "back from the cover on the way";
    size_t mark = shots.size();
    ASSERT_TRUE(stand_under_fire(false, mark, 3, 30 * 12)) << "the trooper closes in, firing";
    // The crates stand half way along the line of the trooper closing in: it
    // fires over them once it stands close behind them.
    uint16_t const arrived_with = health();
    mark = shots.size();
    ASSERT_TRUE(stand_under_fire(false, mark, 4, 30 * 12)) << "the trooper fires from behind the crates";
    ASSERT_TRUE(alien(false)) << "the trooper is streamed";
    std::string const trooper_at = "the trooper at (" + std::to_string(alien(false)->x * 0.001) + ", "
        + std::to_string(alien(false)->y * 0.001) + ")";
    auto const over_the_crates = alien_shots_since(false, mark);
    for (auto const& shot : over_the_crates) {
        EXPECT_FALSE(std::holds_alternative<net::ground_shot_impact::World>(shot.impact))
            << "the trooper's fire clears the crates, but " << shot_text(shot) << " " << shot.end.z << " m high from ("
            << shot.origin.x << ", " << shot.origin.y << ", " << shot.origin.z << "), the pilot at (" << feet().x << ", "
            << feet().y << "), " << trooper_at;
    }
    EXPECT_LT(health(), arrived_with) << "the trooper's fire over the crates strikes the pilot";

    uint16_t const trooper_health = alien(false)->combat.counters[0];
    mark = shots.size();
    shoot_down(false, 30 * 2);
    std::vector<net::GroundShotEvent> own;
    for (size_t i = mark; i < shots.size(); ++i)
        if (std::holds_alternative<net::ground_actor_kind::Pilot>(shots[i].shooter_kind))
            own.push_back(shots[i]);
    ASSERT_GE(own.size(), 3u) << "the pilot fires at the trooper";
    for (auto const& shot : own) {
        EXPECT_TRUE(std::holds_alternative<net::ground_shot_impact::World>(shot.impact) && !shot.hit)
            << "the pilot's fire strikes the crates, but " << shot_text(shot) << " with the pilot at (" << feet().x
            << ", " << feet().y << "), " << trooper_at;
    }
    ASSERT_TRUE(alien(false));
    EXPECT_EQ(alien(false)->combat.counters[0], trooper_health) << "the trooper is unhurt";
}

// A client at a few frames a second sends a handful of inputs a frame, and
// its next frame's inputs skip the ticks the universe ran meanwhile: the
// holster and then the equip it asks for each start at the tick of the
// snapshot that first shows them, as the client reads a fresh action.
TEST_F(UniverseAssault, AnActionAskedByAClientWhoseInputsSkipTicksStartsInTheTicksOfItsSnapshots)
{
    ASSERT_NO_FATAL_FAILURE(board());
    for (int frame = 0; frame < 6; ++frame)
        ASSERT_TRUE(send_frame({}));
    net::CharacterAction change;
    for (char const* asked : { "the holster", "the equip" }) {
        SCOPED_TRACE(asked);
        ++change.equip_seq;
        uint16_t const seq_before = walked->state.action_seq;
        size_t const mark = owner_snapshots.size();
        uint64_t const first_input = std::max(input_tick, walked->tick) + 1;
        ASSERT_TRUE(send_frame(change));
        auto const begun = std::find_if(owner_snapshots.begin() + std::ptrdiff_t(mark), owner_snapshots.end(),
            [&](const net::CharacterOwnerSnapshot& s) { return s.state.action_seq != seq_before; });
        ASSERT_NE(begun, owner_snapshots.end()) << "the universe took the press";
        uint64_t const start = begun->state.action_start_tick;
        EXPECT_TRUE(begun->state.action == 3 || begun->state.action == 4) << "an equip or a holster";
        EXPECT_TRUE(start <= begun->tick && begun->tick - start <= 10)
            << "asked by the input of tick " << first_input << ", the action shows first in the snapshot of tick "
            << begun->tick << " begun at tick " << start;
        for (int frame = 0; frame < 8; ++frame) // its whole length
            ASSERT_TRUE(send_frame(change));
    }
}

TEST_F(UniverseAssault, AnUndockDuringTheAssaultEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(board());
    // In the open, in the trooper's line of fire, until it hits.
    ASSERT_TRUE(walk_to({ 0, 6.5, 0 }));
    uint16_t const before = health();
    for (int i = 0; i < 30 * 10 && health() == before; ++i)
        ASSERT_TRUE(send_input({}));
    ASSERT_LT(health(), before) << "the assault is on";
    ASSERT_TRUE(server->pilot(stormer_name)->ground_objective.has_value());

    size_t const welcomes = count_of<sr::Welcome>();
    send(cr::Undock { last_of<sr::Docked>()->view.ship.id });
    ASSERT_TRUE(run_until([&] { return count_of<sr::Welcome>() > welcomes; })) << "out in space";
    size_t const mark = received.size();
    size_t const snapshots = character_snapshots;
    run_until([] { return false; }, 1500ms);
    size_t on_foot = 0;
    for (size_t i = mark; i < received.size(); ++i)
        on_foot += std::holds_alternative<sr::Character>(received[i]) ? 1 : 0;
    EXPECT_EQ(on_foot, 0u) << "no shot or objective of the assault reaches the pilot in space";
    EXPECT_EQ(character_snapshots, snapshots) << "the assault steps no more in space";
    auto const pilot = server->pilot(stormer_name);
    ASSERT_TRUE(pilot.has_value());
    EXPECT_FALSE(pilot->ground_objective.has_value()) << "the universe holds no assault for the pilot";
}

// A crewmate of the fixture's pilot on a connection of its own: what it is
// sent is taken whenever the fixture's pilot waits.
struct AssaultCrewmate {
    AssaultCrewmate(test::IoThread& io, test::UniverseServer& server)
        : pilot(io, server)
    {
    }

    LoopbackPilot pilot;
    net::WorldVisit visit;
    net::NetId character;
    uint64_t input_tick = 0;

    template<typename T>
    std::vector<const T*> heard() const
    {
        std::vector<const T*> found;
        for (auto const* message : pilot.since<sr::Character>(0))
            if (auto const* m = std::get_if<T>(&message->value); m && m->visit == visit)
                found.push_back(m);
        return found;
    }

    // The last state of `id` among the others it was shown, under its own visit.
    std::optional<net::QuantCharacterState> seen(net::NetId id) const
    {
        for (auto part = pilot.others.rbegin(); part != pilot.others.rend(); ++part)
            for (auto const& state : part->states)
                if (part->visit == visit && state.net_id == id)
                    return state;
        return std::nullopt;
    }
};

class UniversePartyAssault : public UniverseAssault {
protected:
    void between_polls() override
    {
        if (mate)
            mate->pilot.wait([] { return true; }, 0ms);
    }

    // The crewmate docks where the fixture's pilot fights and enters the world it is shown.
    void crewmate_boards()
    {
        mate.emplace(io, *server);
        mate->pilot.hello(HelloWithName { crewmate_name });
        ASSERT_TRUE(mate->pilot.wait_for<sr::Welcome>(0));
        ASSERT_TRUE(server->form_party({ stormer_name, crewmate_name }));
        ASSERT_NO_FATAL_FAILURE(board());
        auto const& station = last_of<sr::Welcome>()->zone.stations.at(0);
        ASSERT_TRUE(server->place_ship(crewmate_name, { station.pos.x, station.pos.y }));
        mate->pilot.send(cr::Dock {});
        auto const prepared = [&] {
            auto const found = mate->pilot.since<sr::Character>(0);
            for (auto const* message : found)
                if (auto const* p = std::get_if<csr::PrepareWorld>(&message->value))
                    return p;
            return static_cast<const csr::PrepareWorld*>(nullptr);
        };
        ASSERT_TRUE(run_until([&] { return prepared() != nullptr; })) << "the crewmate is shown a world";
        ASSERT_EQ(prepared()->info.display, "Relay Deck");
        mate->visit = prepared()->visit;
        mate->pilot.send(cr::Character { ccr::WorldReady { { mate->visit, prepared()->info.content_hash } } });
        ASSERT_TRUE(run_until([&] { return !mate->heard<csr::EnteredCharacterWorld>().empty(); }));
        mate->character = mate->heard<csr::EnteredCharacterWorld>().back()->controlled_net_id;
        mate->input_tick = mate->heard<csr::EnteredCharacterWorld>().back()->server_tick;
    }

    // One input of the crewmate's, sent once the universe stepped the one before.
    bool crewmate_input(net::CharacterAction action)
    {
        mate->pilot.walk(mate->visit, ++mate->input_tick, action);
        return run_until([&] {
            return !mate->pilot.walked.empty() && mate->pilot.walked.back().last_input_tick >= mate->input_tick;
        });
    }

    glm::dvec2 crewmate_feet() const
    {
        auto const& own = mate->pilot.walked.back().state;
        return glm::dvec2 { own.x, own.y } * 0.001;
    }

    std::optional<AssaultCrewmate> mate;
};

// The crewmate waits in the boarding zone while the fixture's pilot wins the
// assault: each is shown the other, the trooper the pilot shoots down is dead
// for the crewmate too, and the win is the crewmate's as well; once out of the
// boarding zone the crewmate's own shot is the pilot's to see.
TEST_F(UniversePartyAssault, TwoMembersOfAPartyFightOneAssaultAndWinItTogether)
{
    ASSERT_NO_FATAL_FAILURE(crewmate_boards());
    net::NetId const own = walked->state.net_id;
    ASSERT_TRUE(run_until([&] { return crew.contains(mate->character.value); })) << "the pilot is shown its crewmate";
    ASSERT_TRUE(run_until([&] { return mate->seen(own).has_value(); })) << "the crewmate is shown the pilot";
    EXPECT_EQ(aliens.size(), 2u) << "one trooper and one commander, not a copy of each for the crewmate";

    ASSERT_TRUE(walk_to(test::relay_deck_cover_on_the_way));
    ASSERT_TRUE(run_until([&] {
        auto const seen = mate->seen(own);
        return seen && std::hypot(seen->x * 0.001 - feet().x, seen->y * 0.001 - feet().y) < 0.5;
    })) << "the crewmate sees the pilot walk to the crates";
    ASSERT_TRUE(shoot_down(false, 30 * 20)) << "the trooper falls to the pilot's fire";
    net::NetId trooper;
    for (auto const& [id, state] : aliens)
        if (!is_commander_kind(state.actor_kind))
            trooper = net::NetId { id };
    ASSERT_TRUE(run_until([&] {
        auto const seen = mate->seen(trooper);
        return seen && seen->combat.counters[0] == 0;
    })) << "the trooper is dead for the crewmate too";
    // The shot and the objective come on the reliable stream, the trooper's
    // death in a snapshot: either may be first.
    EXPECT_TRUE(run_until([&] {
        return std::ranges::any_of(mate->heard<csr::GroundShot>(), [&](const csr::GroundShot* shot) {
            return shot->shot.shooter == own && shot->shot.hit == trooper && shot->shot.killed;
        });
    })) << "the crewmate hears the pilot's killing shot";
    EXPECT_TRUE(run_until([&] {
        auto const objectives = mate->heard<csr::GroundObjective>();
        return !objectives.empty() && objectives.back()->status.guards_remaining == 0;
    })) << "the crewmate is told no guard remains";

    ASSERT_TRUE(walk_to(test::relay_deck_past_the_cover));
    ASSERT_TRUE(walk_to(test::relay_deck_cover_at_the_relay));
    send(cr::Character { ccr::ActivateRelay { { visit } } });
    for (int i = 0; i < 30 * 8 && phase() != Phase::CommanderActive; ++i)
        ASSERT_TRUE(send_input({}));
    ASSERT_EQ(phase(), Phase::CommanderActive);
    ASSERT_TRUE(shoot_down(true, 30 * 40)) << "the commander falls to the pilot's fire";
    ASSERT_TRUE(run_until([&] {
        auto const heard = mate->heard<csr::GroundObjective>();
        return !heard.empty() && heard.back()->status.phase == Phase::Cleared;
    })) << "the win is the crewmate's too";
    auto const crewmate = server->pilot(crewmate_name);
    ASSERT_TRUE(crewmate && crewmate->ground_objective);
    EXPECT_EQ(crewmate->ground_objective->phase, Phase::Cleared);
    EXPECT_EQ(crewmate->aliens_down, 2u);

    glm::dvec2 const from = crewmate_feet();
    net::CharacterAction out_of_the_zone;
    out_of_the_zone.move_dir = { 0, 1 };
    out_of_the_zone.look_yaw = float(std::numbers::pi / 2);
    out_of_the_zone.face_look = true;
    for (int i = 0; i < 30 * 5 && glm::length(crewmate_feet() - from) < 4; ++i)
        ASSERT_TRUE(crewmate_input(out_of_the_zone));
    ASSERT_TRUE(run_until([&] {
        auto const seen = crew.find(mate->character.value);
        return seen != crew.end()
            && std::hypot(seen->second.x * 0.001 - crewmate_feet().x, seen->second.y * 0.001 - crewmate_feet().y) < 0.5;
    })) << "the pilot sees the crewmate walk out of the boarding zone";
    size_t const mark = shots.size();
    net::CharacterAction fire;
    fire.look_yaw = float(std::numbers::pi / 2);
    fire.face_look = true;
    fire.aim = true;
    fire.fire = true;
    for (int i = 0; i < 30 && std::ranges::none_of(shots.begin() + std::ptrdiff_t(mark), shots.end(),
                                 [&](const net::GroundShotEvent& shot) { return shot.shooter == mate->character; });
         ++i)
        ASSERT_TRUE(crewmate_input(fire));
    EXPECT_TRUE(std::ranges::any_of(shots.begin() + std::ptrdiff_t(mark), shots.end(),
        [&](const net::GroundShotEvent& shot) { return shot.shooter == mate->character; }))
        << "the pilot sees the crewmate fire";
}

} // namespace
} // namespace tervanix::client
