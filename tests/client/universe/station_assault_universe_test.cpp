// The station assault the test universe serves on foot, stepped directly on
// a flat floor: aliens close in and shoot, the pilot's shots wound and kill,
// the relay override runs once the guards are down, the commander then
// fights, a defeated pilot returns to the boarding zone, doors open on
// approach; every shot passes the client's own shot check.

#include "assetfmt/asset_root.h"
#include "net/character_checks.h"
#include "tests/character/character_fixtures.h"
#include "tests/client/universe/on_foot_view.h"
#include "tests/support/universe/cooked_worlds.h"
#include "tests/support/universe/universe_ground_mission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tervanix::test {
namespace {

namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;
using Phase = net::GroundObjectivePhase;

constexpr uint64_t assault_entry_tick = 1000;
net::NetId const assault_pilot_id { 7 };

net::GroundEnemySpawn assault_enemy(uint16_t id, net::Vec3 at, net::GroundEnemyRole role)
{
    return net::GroundEnemySpawn { id, at, 0.0f, 1, role };
}

// The pilot boards at the origin (3 m of boarding zone); a trooper waits
// 10 m north, the commander 9 m south-west, the relay 6 m east; a door's
// trigger stands 5 m west.
GroundMissionSettings assault_settings(std::vector<net::GroundEnemySpawn> enemies)
{
    GroundMissionSettings settings;
    auto& info = settings.world.info;
    info.controller = character::fixtures::test_config();
    info.rules.combat_policy = net::CombatPolicy::Hostile;
    info.rules.equipment_allowed = true;
    info.rules.aiming_allowed = true;
    net::GroundEncounterInfo encounter;
    encounter.safe_spawn = { 0, 0, 0 };
    encounter.protected_radius = 3;
    encounter.enemies = std::move(enemies);
    encounter.objective = net::GroundRelayObjective { { 6, 0, 0.8 }, 9 };
    info.encounter = encounter;
    net::DoorGroupInfo door;
    door.id = 4;
    door.trigger = { -5, 0, 0 };
    door.trigger_radius = 2;
    door.duration_ticks = 12;
    info.doors = { door };
    settings.world.build_world = [] { return character::fixtures::flat_world(); };
    settings.world.spawn = encounter.safe_spawn;
    return settings;
}

std::vector<net::GroundEnemySpawn> trooper_and_commander()
{
    return { assault_enemy(1, { 0, 10, 0 }, net::GroundEnemyRole::Trooper),
        assault_enemy(9, { -4, -8, 0 }, net::GroundEnemyRole::Commander) };
}

struct AssaultRun {
    GroundMissionSettings settings;
    GroundMission mission;
    uint64_t tick = assault_entry_tick;
    uint64_t input_tick = assault_entry_tick;
    uint8_t equip_seq = 0;
    std::vector<net::GroundShotEvent> shots;
    std::vector<net::GroundObjectiveStatus> statuses;
    std::vector<net::CharacterDoorState> doors;
    std::vector<GroundMissionOutput> last_outputs; // of the last step or answer, for every pilot

    explicit AssaultRun(GroundMissionSettings s)
        : settings(std::move(s))
    {
        net::WorldVisit const visit { net::character_world_key::Station { net::StationId { 3 } }, 1 };
        mission = start_ground_mission(settings, visit, assault_pilot_id, { net::NetId { 20 }, net::NetId { 21 } }, tick);
        auto entered = accept_world_ready(pilot(), settings.world, { visit, settings.world.info.content_hash }, tick);
        EXPECT_TRUE(entered.has_value());
    }

    OnFootCharacter& pilot() { return mission.pilots.front().walker; }
    const OnFootCharacter& pilot() const { return mission.pilots.front().walker; }

    // What the first pilot hears is collected; the outputs of every pilot kept.
    void collect(std::vector<GroundMissionOutput> outputs)
    {
        last_outputs = std::move(outputs);
        for (auto const& out : last_outputs)
            if (out.pilot == assault_pilot_id)
                collect(out.messages);
    }

    void collect(const std::vector<net::CharacterServerReliable>& messages)
    {
        for (auto& message : messages) {
            if (auto const* shot = std::get_if<csr::GroundShot>(&message))
                shots.push_back(shot->shot);
            if (auto const* objective = std::get_if<csr::GroundObjective>(&message))
                statuses.push_back(objective->status);
            if (auto const* door = std::get_if<csr::DoorState>(&message))
                doors.push_back(door->state);
        }
    }

    // One tick with the pilot's input of that tick.
    void step(character::CharacterInput input = {})
    {
        input.equip_seq = equip_seq;
        queue_character_input(pilot(), { pilot().visit, ++input_tick, input });
        collect(step_ground_mission(mission, settings, ++tick));
    }

    // A client frame at a few frames a second: `count` ticks' inputs reach
    // the universe together, then the universe runs those ticks.
    void burst(int count, character::CharacterInput input = {})
    {
        input.equip_seq = equip_seq;
        for (int i = 0; i < count; ++i)
            queue_character_input(pilot(), { pilot().visit, ++input_tick, input });
        for (int i = 0; i < count; ++i)
            collect(step_ground_mission(mission, settings, ++tick));
    }

    void steps(int count, character::CharacterInput input = {})
    {
        for (int i = 0; i < count; ++i)
            step(input);
    }

    // The pilot boards with the rifle in hand; a run that stowed it draws it.
    void ready_rifle()
    {
        if (!character::weapon_is_held(pilot().state)) {
            ++equip_seq;
            steps(int(character::EQUIP_TICKS) + 2);
        }
        ASSERT_TRUE(character::weapon_is_held(pilot().state));
    }

    void answer(const net::CharacterClientReliable& request)
    {
        collect(answer_ground_mission(mission, settings, assault_pilot_id, request, tick));
    }

    const GroundAlien& alien(uint16_t id) const
    {
        for (auto const& a : mission.aliens)
            if (a.spawn.id == id)
                return a;
        throw std::runtime_error("no alien");
    }
    uint16_t pilot_health() const { return pilot().state.combat.counters[0]; }
};

character::CharacterInput assault_walk(double toward_yaw)
{
    character::CharacterInput input;
    input.move_dir = { 0, 1 };
    input.look_yaw = float(toward_yaw);
    input.face_look = true;
    return input;
}

character::CharacterInput assault_fire(double toward_yaw)
{
    character::CharacterInput input;
    input.look_yaw = float(toward_yaw);
    input.face_look = true;
    input.aim = true;
    input.fire = true;
    return input;
}

TEST(StationAssaultUniverse, TroopersHoldFireWhileThePilotStaysInTheBoardingZone)
{
    AssaultRun assault(assault_settings(trooper_and_commander()));
    assault.steps(150);
    EXPECT_TRUE(assault.shots.empty());
    EXPECT_EQ(assault.pilot_health(), 100);
    ASSERT_EQ(assault.statuses.size(), 0u);
    auto entry = ground_mission_entry(assault.mission, assault.pilot().visit);
    ASSERT_EQ(entry.size(), 1u);
    auto const& status = std::get<csr::GroundObjective>(entry[0]).status;
    EXPECT_EQ(status.phase, Phase::RelayOnline);
    EXPECT_EQ(status.guards_remaining, 1);
}

TEST(StationAssaultUniverse, ATrooperClosesInAndShootsThePilotWithEveryFourthShotWide)
{
    AssaultRun assault(assault_settings(trooper_and_commander()));
    assault.steps(30, assault_walk(std::numbers::pi / 2)); // north, out of the boarding zone towards the trooper
    assault.steps(200);
    auto const& trooper = assault.alien(1);
    double const gap = std::hypot(trooper.state.position.x - assault.pilot().state.position.x,
        trooper.state.position.y - assault.pilot().state.position.y);
    EXPECT_LE(gap, assault.settings.alien_keep_distance + 0.5) << "the trooper closed in";
    ASSERT_GE(assault.shots.size(), 6u);
    int hits = 0;
    for (size_t i = 0; i < assault.shots.size(); ++i) {
        auto const& shot = assault.shots[i];
        EXPECT_TRUE(net::validate_ground_shot(shot).has_value()) << i;
        EXPECT_EQ(shot.shooter, trooper.net_id);
        EXPECT_EQ(shot.seq, i + 1);
        EXPECT_EQ(shot.hit.has_value(), (i + 1) % 4 != 0) << i;
        hits += shot.hit ? 1 : 0;
    }
    EXPECT_EQ(assault.pilot_health(), 100 - hits * assault.settings.trooper_damage);
    EXPECT_EQ(assault.pilot().state.combat.damage_tick, assault.shots.back().hit ? assault.shots.back().tick
                                                                                      : assault.shots[assault.shots.size() - 2].tick);
    for (auto const& shot : assault.shots)
        EXPECT_NE(shot.shooter, assault.alien(9).net_id) << "the commander keeps to its bay while the relay is online";
}

// A wall 3 m high, above any shot's line, across the line between the
// boarding zone and the trooper: its centre and half extents.
constexpr character::Point3 wall_centre { 0, 5.5, 1.5 };
constexpr character::Point3 wall_half_extents { 3, 0.25, 1.5 };

// The trooper and the commander, with the wall.
GroundMissionSettings settings_with_a_wall_before_the_trooper()
{
    auto settings = assault_settings(trooper_and_commander());
    settings.world.build_world = [] {
        auto world = character::fixtures::flat_world();
        EXPECT_TRUE(character::add_box_collider(world, wall_centre, wall_half_extents).has_value());
        return world;
    };
    return settings;
}

// Whether the straight line from `from` to `to`, seen from above, crosses
// the wall's footprint: the wall stands higher than any shot's line, so it
// hides one character from the other just when it does.
bool wall_between(net::Vec3 from, net::Vec3 to)
{
    double enter = 0, leave = 1;
    auto const clip = [&](double start, double change, double centre, double half) {
        double const low = centre - half, high = centre + half;
        if (std::abs(change) < 1e-12)
            return start >= low && start <= high;
        double t0 = (low - start) / change, t1 = (high - start) / change;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        return enter <= leave;
    };
    return clip(from.x, to.x - from.x, wall_centre[0], wall_half_extents[0])
        && clip(from.y, to.y - from.y, wall_centre[1], wall_half_extents[1]);
}

// A wall 3 m high across the line between the boarding zone and the
// trooper: the pilot steps out of the zone behind it and the trooper's fire
// strikes the wall.
TEST(StationAssaultUniverse, APilotBehindAWallOutlastsSecondsOfFireUnhurt)
{
    AssaultRun assault(settings_with_a_wall_before_the_trooper());
    assault.steps(30, assault_walk(std::numbers::pi / 2));
    ASSERT_GT(assault.pilot().state.position.y, 3.0) << "out of the boarding zone";
    assault.steps(150);
    ASSERT_GE(assault.shots.size(), 4u) << "the trooper keeps firing at the pilot";
    EXPECT_GE(assault.shots.back().tick - assault.shots.front().tick, 60u) << "more than two seconds of fire";
    for (size_t i = 0; i < assault.shots.size(); ++i) {
        auto const& shot = assault.shots[i];
        EXPECT_TRUE(net::validate_ground_shot(shot).has_value()) << i;
        EXPECT_FALSE(shot.hit) << i;
        EXPECT_TRUE(std::holds_alternative<net::ground_shot_impact::World>(shot.impact)) << i;
        EXPECT_NEAR(shot.end.y, 5.75, 0.15) << "the shot ends at the wall's near face, " << i;
    }
    EXPECT_EQ(assault.pilot_health(), 100);
}

// The same wall: the pilot steps out past its east end while the trooper
// fires into it. The trooper's first shot at the pilot in view waits its
// reaction time from the tick the wall first stood no longer between them.
TEST(StationAssaultUniverse, ATrooperFindsAPilotWhoBreaksCoverOnlyAfterItsReactionTime)
{
    AssaultRun assault(settings_with_a_wall_before_the_trooper());
    assault.steps(30, assault_walk(std::numbers::pi / 2));
    assault.steps(90);
    ASSERT_FALSE(assault.shots.empty()) << "the trooper fires into the wall";
    auto const& trooper = assault.alien(1);
    auto const wall_hides_the_pilot = [&] { return wall_between(trooper.state.position, assault.pilot().state.position); };
    ASSERT_TRUE(wall_hides_the_pilot());
    std::optional<uint64_t> seen;
    for (int i = 0; i < 90 && !seen; ++i) {
        assault.step(assault_walk(0)); // east, past the wall's end
        if (!wall_hides_the_pilot())
            seen = assault.tick;
    }
    ASSERT_TRUE(seen.has_value()) << "the pilot came into the trooper's view";
    assault.steps(60);
    auto const first_in_view = std::ranges::find_if(assault.shots, [&](const net::GroundShotEvent& shot) {
        return shot.tick >= *seen && !std::holds_alternative<net::ground_shot_impact::World>(shot.impact);
    });
    ASSERT_NE(first_in_view, assault.shots.end()) << "the trooper fires at the pilot in view";
    // A second, longer than the 0.8 s between its shots.
    constexpr uint64_t reaction_ticks = 30;
    EXPECT_GE(first_in_view->tick, *seen + reaction_ticks)
        << "the trooper's first shot at the pilot in view came " << first_in_view->tick - *seen
        << " ticks after it came into view";
}

// In the open, the pilot jogs in circles north of the boarding zone while
// the trooper fires: every other shot passes beside it, where every fourth
// does at a pilot standing.
TEST(StationAssaultUniverse, ATrooperMissesEveryOtherShotAtAPilotOnTheMove)
{
    AssaultRun assault(assault_settings(trooper_and_commander()));
    assault.steps(30, assault_walk(std::numbers::pi / 2));
    assault.steps(10, assault_walk(0));
    size_t const mark = assault.shots.size();
    for (int i = 0; i < 240; ++i)
        assault.step(assault_walk(0.06 * i)); // a circle of 2.2 m radius at a jog
    ASSERT_GE(assault.shots.size() - mark, 6u);
    for (size_t i = mark; i < assault.shots.size(); ++i) {
        auto const& shot = assault.shots[i];
        EXPECT_EQ(shot.hit.has_value(), shot.seq % 2 != 0) << "shot " << shot.seq << " at tick " << shot.tick;
    }
}

TEST(StationAssaultUniverse, ThePilotsShotsWoundAndKillATrooperAndTheGuardCountFalls)
{
    auto settings = assault_settings(trooper_and_commander());
    settings.trooper_damage = 0; // the trooper's fire does not matter here
    AssaultRun assault(std::move(settings));
    assault.steps(30, assault_walk(std::numbers::pi / 2));
    ASSERT_TRUE(character::weapon_is_held(assault.pilot().state)) << "the pilot boards with its rifle in hand";
    assault.shots.clear();
    auto const& trooper = assault.alien(1);
    for (int i = 0; i < 120 && trooper.state.combat.counters[0] > 0; ++i) {
        double const yaw = std::atan2(trooper.state.position.y - assault.pilot().state.position.y,
            trooper.state.position.x - assault.pilot().state.position.x);
        assault.step(assault_fire(yaw));
    }
    std::vector<net::GroundShotEvent> own;
    for (auto const& shot : assault.shots)
        if (shot.shooter == assault_pilot_id)
            own.push_back(shot);
    ASSERT_EQ(own.size(), 6u) << "60 health at 11 a hit";
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_TRUE(net::validate_ground_shot(own[i]).has_value()) << i;
        EXPECT_EQ(own[i].hit, trooper.net_id);
        EXPECT_EQ(own[i].killed, i == 5);
        auto const& impact = std::get<net::ground_shot_impact::Actor>(own[i].impact);
        EXPECT_EQ(impact.damage, i == 5 ? 5 : 11);
        if (i > 0) {
            EXPECT_GE(own[i].tick - own[i - 1].tick, 7u) << "the rifle's fire interval";
        }
    }
    EXPECT_EQ(assault.pilot().state.combat.counters[1], 30 - 6);
    ASSERT_FALSE(assault.statuses.empty());
    EXPECT_EQ(assault.statuses.back().guards_remaining, 0);
    EXPECT_EQ(assault.statuses.back().phase, Phase::RelayOnline);
}

// Something across the line between the boarding zone and the trooper, its
// near face `near_face` metres north, with the pilot walked up from the
// boarding zone and held behind it (or stopped short of it): whether the
// pilot's fire, shouldered or from the hip, reaches the trooper, and whether
// the trooper's reaches the pilot. A shot's line runs from the muzzle down to
// the chest: it clears a low crate close before the muzzle and strikes one
// close before the target.
struct InTheLineOfFire {
    const char* name;
    net::Vec3 half_extents; // of a box standing on the floor across the line
    double near_face;
    bool aimed;
    bool reaches_the_trooper;
    bool reaches_the_pilot;
};

void PrintTo(const InTheLineOfFire& c, std::ostream* out) { *out << c.name; }

class StationAssaultLineOfFire : public testing::TestWithParam<InTheLineOfFire> {};

TEST_P(StationAssaultLineOfFire, TheWorldStopsEveryShotOnItsLineFromTheMuzzleToTheChest)
{
    auto const& c = GetParam();
    auto settings = assault_settings(trooper_and_commander());
    settings.trooper_damage = 0; // where the trooper's fire ends matters here, not its harm
    net::Vec3 const half = c.half_extents;
    settings.world.build_world = [half, near = c.near_face] {
        auto world = character::fixtures::flat_world();
        EXPECT_TRUE(character::add_box_collider(world, { 0, near + half.y, half.z }, { half.x, half.y, half.z }).has_value());
        return world;
    };
    AssaultRun assault(std::move(settings));
    assault.steps(30, assault_walk(std::numbers::pi / 2));
    ASSERT_GT(assault.pilot().state.position.y, 3.0) << "out of the boarding zone";
    ASSERT_LT(assault.pilot().state.position.y, c.near_face) << "behind the box";
    auto const& trooper = assault.alien(1);
    auto const shots_of = [&](net::NetId shooter) {
        std::vector<net::GroundShotEvent> found;
        for (auto const& shot : assault.shots)
            if (shot.shooter == shooter)
                found.push_back(shot);
        return found;
    };
    auto const where = [&](const net::GroundShotEvent& shot) {
        return "ends at (" + std::to_string(shot.end.x) + ", " + std::to_string(shot.end.y) + ", "
            + std::to_string(shot.end.z) + ")"
            + (std::holds_alternative<net::ground_shot_impact::World>(shot.impact) ? " in the world" : "")
            + ", the pilot at y " + std::to_string(assault.pilot().state.position.y) + ", the trooper at y "
            + std::to_string(trooper.state.position.y);
    };
    assault.shots.clear();
    for (int i = 0; i < 30 * 6 && shots_of(trooper.net_id).size() < 2; ++i)
        assault.step();
    auto const alien_fire = shots_of(trooper.net_id);
    ASSERT_GE(alien_fire.size(), 2u) << "the trooper fires at the pilot";
    for (size_t i = 0; i < alien_fire.size(); ++i) {
        bool const stopped = std::holds_alternative<net::ground_shot_impact::World>(alien_fire[i].impact);
        EXPECT_EQ(stopped, !c.reaches_the_pilot) << "the trooper's shot " << i << " " << where(alien_fire[i]);
    }

    assault.shots.clear();
    for (int i = 0; i < 60 && trooper.state.combat.counters[0] > 0; ++i) {
        double const yaw = std::atan2(trooper.state.position.y - assault.pilot().state.position.y,
            trooper.state.position.x - assault.pilot().state.position.x);
        character::CharacterInput fire = assault_fire(yaw);
        fire.aim = c.aimed;
        assault.step(fire);
    }
    auto const own = shots_of(assault_pilot_id);
    ASSERT_GE(own.size(), 3u) << "the pilot fires";
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_TRUE(net::validate_ground_shot(own[i]).has_value()) << i;
        if (c.reaches_the_trooper) {
            EXPECT_EQ(own[i].hit, trooper.net_id) << "shot " << i << " passes over the box, but " << where(own[i]);
        } else {
            EXPECT_FALSE(own[i].hit) << "shot " << i << " passes through the box";
            EXPECT_TRUE(std::holds_alternative<net::ground_shot_impact::World>(own[i].impact))
                << "shot " << i << " " << where(own[i]);
            EXPECT_GE(own[i].end.y, c.near_face - 0.15) << "shot " << i << " ends in the box";
            EXPECT_LE(own[i].end.y, c.near_face + 2 * half.y + 0.15) << "shot " << i << " ends in the box";
        }
    }
    if (!c.reaches_the_trooper) {
        EXPECT_EQ(trooper.state.combat.counters[0], 60) << "the trooper is unhurt";
    }
}

// A wall is 3 m high; a low crate 1.3 m, above the chest and below the
// shoulder.
INSTANTIATE_TEST_SUITE_P(Cases, StationAssaultLineOfFire,
    testing::Values(InTheLineOfFire { "AWallStopsAimedFireBothWays", { 3, 0.25, 1.5 }, 5.25, true, false, false },
        InTheLineOfFire { "ALowCrateStopsFireFromTheHip", { 3, 0.75, 0.65 }, 5.25, false, false, false },
        InTheLineOfFire { "AimedFireClearsALowCrateCloseBeforeTheMuzzle", { 3, 0.75, 0.65 }, 5.25, true, true, false },
        InTheLineOfFire { "ALowCrateCloseBeforeTheTrooperCoversItNotThePilot", { 3, 0.75, 0.65 }, 7.9, true, false,
            true }),
    [](const testing::TestParamInfo<InTheLineOfFire>& info) { return std::string(info.param.name); });

// The on-foot view looks over the deck's left and front walls: a pilot at
// the boarding zone, at either cover and on the way between them, where the
// aliens' fire may find it, is in view from its knees up.
TEST(StationAssaultUniverse, ThePilotIsInTheOnFootViewAtEveryPlaceOfTheAssault)
{
    auto deck = cooked_relay_deck(assetfmt::default_asset_root(), true);
    ASSERT_TRUE(deck) << deck.error().one_line();
    auto world = deck->world.build_world();
    struct Place {
        const char* name;
        net::Vec3 at;
    };
    net::Vec3 const on_the_way = relay_deck_cover_on_the_way;
    Place const places[] { { "the boarding zone", relay_deck_boarding_zone },
        { "south of the cover on the way", { on_the_way.x, on_the_way.y - 2, 0 } },
        { "the cover on the way", on_the_way }, { "past the cover", relay_deck_past_the_cover },
        { "the cover at the relay", relay_deck_cover_at_the_relay } };
    for (Place const& place : places)
        for (double height : { 0.5, 1.1 }) {
            EXPECT_TRUE(client::seen_by_the_on_foot_view(world, { place.at.x, place.at.y, height }))
                << "a pilot at " << place.name << " (" << place.at.x << ", " << place.at.y << ") is hidden " << height
                << " m above the floor";
        }
}

TEST(StationAssaultUniverse, ThePilotCannotFireFromTheBoardingZoneNorWithTheWeaponHolstered)
{
    AssaultRun assault(assault_settings(trooper_and_commander()));
    assault.steps(20, assault_fire(std::numbers::pi / 2)); // holstered
    assault.ready_rifle();
    assault.steps(20, assault_fire(std::numbers::pi / 2)); // equipped, inside the zone
    for (auto const& shot : assault.shots)
        EXPECT_NE(shot.shooter, assault_pilot_id);
}

TEST(StationAssaultUniverse, AReloadThatRunsItsLengthRefillsTheMagazineFromTheReserveAndAHolsterCutsItShort)
{
    struct Case {
        const char* name;
        bool holster_midway;
        uint16_t magazine, reserve;
    };
    Case const cases[] {
        { "a full reload", false, 30, 60 - 30 },
        { "holstered midway", true, 0, 60 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = assault_settings(trooper_and_commander());
        settings.trooper_damage = 0;
        AssaultRun assault(std::move(settings));
        assault.steps(30, assault_walk(std::numbers::pi / 2)); // out of the boarding zone
        assault.ready_rifle();
        assault.steps(30 * 7 + 10, assault_fire(0));
        ASSERT_EQ(assault.pilot().state.combat.counters[1], 0) << "the magazine runs dry";
        character::CharacterInput reload;
        reload.reload_seq = 1;
        assault.steps(int(character::RELOAD_TICKS / 2), reload);
        if (c.holster_midway)
            ++assault.equip_seq;
        assault.steps(int(character::RELOAD_TICKS) + 5, reload);
        EXPECT_EQ(assault.pilot().state.combat.counters[1], c.magazine);
        EXPECT_EQ(assault.pilot().state.combat.counters[2], c.reserve);
    }
}

TEST(StationAssaultUniverse, TheRelayOverrideRunsOnceTheGuardsAreDownThenTheCommanderFightsUntilItFalls)
{
    auto settings = assault_settings({ assault_enemy(9, { -4, -8, 0 }, net::GroundEnemyRole::Commander) });
    settings.commander_damage = 1;
    AssaultRun assault(std::move(settings));
    net::WorldVisit const visit = assault.pilot().visit;
    assault.answer(ccr::ActivateRelay { { visit } });
    EXPECT_TRUE(assault.statuses.empty()) << "out of the relay's reach";

    assault.steps(50, assault_walk(0)); // east to the relay
    ASSERT_LE(std::hypot(assault.pilot().state.position.x - 6, assault.pilot().state.position.y), 2.4);
    assault.answer(ccr::ActivateRelay { { visit } });
    ASSERT_EQ(assault.statuses.size(), 1u);
    EXPECT_EQ(assault.statuses[0].activator, assault_pilot_id);
    EXPECT_EQ(assault.statuses[0].channel_end_tick, assault.tick + 90);
    assault.answer(ccr::ActivateRelay { { visit } });
    EXPECT_EQ(assault.statuses.size(), 1u) << "one override at a time";

    assault.steps(89);
    EXPECT_EQ(assault.statuses.size(), 1u);
    assault.step();
    ASSERT_EQ(assault.statuses.size(), 2u);
    EXPECT_EQ(assault.statuses[1].phase, Phase::CommanderActive);
    EXPECT_FALSE(assault.statuses[1].activator.has_value());

    assault.ready_rifle();
    auto const& commander = assault.alien(9);
    for (int i = 0; i < 900 && commander.state.combat.counters[0] > 0; ++i) {
        double const yaw = std::atan2(commander.state.position.y - assault.pilot().state.position.y,
            commander.state.position.x - assault.pilot().state.position.x);
        assault.step(assault_fire(yaw));
    }
    EXPECT_EQ(commander.state.combat.counters[0], 0);
    EXPECT_EQ(assault.statuses.back().phase, Phase::Cleared);
    bool commander_shot = false;
    for (auto const& shot : assault.shots) {
        EXPECT_TRUE(net::validate_ground_shot(shot).has_value());
        commander_shot = commander_shot || shot.shooter == commander.net_id;
    }
    EXPECT_TRUE(commander_shot) << "the commander left its bay and fought";
}

double assault_yaw_to(const AssaultRun& assault, const GroundAlien& alien)
{
    auto const& from = assault.pilot().state.position;
    return std::atan2(alien.state.position.y - from.y, alien.state.position.x - from.x);
}

size_t pilot_shot_count(const AssaultRun& assault)
{
    return size_t(std::ranges::count_if(assault.shots, [](const net::GroundShotEvent& shot) { return shot.shooter == assault_pilot_id; }));
}

TEST(StationAssaultUniverse, InputsArrivingInBurstsFireAtTheRiflesPace)
{
    auto settings = assault_settings(trooper_and_commander());
    settings.trooper_damage = 0;
    AssaultRun assault(std::move(settings));
    assault.steps(30, assault_walk(std::numbers::pi / 2));
    assault.ready_rifle();
    assault.shots.clear();
    // 2 s at 4 frames a second: 60 ticks in frames of 7 and 8.
    for (int frame = 0; frame < 8; ++frame)
        assault.burst(frame % 2 == 0 ? 7 : 8, assault_fire(0));
    EXPECT_EQ(pilot_shot_count(assault), 9u) << "60 ticks at one shot in 7";
}

// A newcomer's way through the relay deck, a client frame at a time: out of
// the boarding zone, the trooper, the relay, then the commander. The caller
// checks the ending.
void fight_through_the_relay_deck(AssaultRun& assault, const std::function<void(character::CharacterInput)>& frame,
    const std::function<void(const GroundAlien&)>& fire_at)
{
    net::WorldVisit const visit = assault.pilot().visit;
    assault.ready_rifle();
    auto const& trooper = assault.alien(1);
    auto const& commander = assault.alien(9);
    while (assault.pilot().state.position.y < 4) // out of the boarding zone, towards the trooper
        frame(assault_walk(std::numbers::pi / 2));
    for (int i = 0; i < 40 && trooper.state.combat.counters[0] > 0; ++i)
        fire_at(trooper);
    ASSERT_EQ(trooper.state.combat.counters[0], 0);
    for (int i = 0; i < 40 && std::hypot(assault.pilot().state.position.x - 6, assault.pilot().state.position.y) > 2; ++i) {
        auto const& at = assault.pilot().state.position;
        frame(assault_walk(std::atan2(0 - at.y, 6 - at.x)));
    }
    assault.answer(ccr::ActivateRelay { { visit } });
    for (int i = 0; i < 20 && assault.statuses.back().phase == Phase::RelayOnline; ++i)
        frame({});
    ASSERT_EQ(assault.statuses.back().phase, Phase::CommanderActive);
    for (int i = 0; i < 120 && commander.state.combat.counters[0] > 0 && assault.pilot_health() > 0; ++i)
        fire_at(commander);
}

TEST(StationAssaultUniverse, ANewcomerAtFourFramesASecondWinsTheAssaultAtTheRelayDecksDamage)
{
    auto settings = assault_settings(trooper_and_commander());
    settings.commander_damage = 5; // more than the relay deck the universe offers deals
    AssaultRun assault(std::move(settings));
    int n = 0;
    auto frame = [&](character::CharacterInput input) { assault.burst(n++ % 2 == 0 ? 7 : 8, input); };
    fight_through_the_relay_deck(assault, frame,
        [&](const GroundAlien& alien) { frame(assault_fire(assault_yaw_to(assault, alien))); });
    EXPECT_EQ(assault.statuses.back().phase, Phase::Cleared);
    EXPECT_GT(assault.pilot_health(), 0) << "the pilot stands at the end";
}

// How a newcomer's client feeds the universe: the ticks each frame carries
// and whether every other frame's aim trails the target and misses.
struct NewcomerPace {
    const char* name;
    std::vector<int> frame_ticks; // repeated
    bool every_other_frame_wide;
};

TEST(StationAssaultUniverse, ANewcomerWinsTheAssaultAtTheRelayDecksDamageByHoldingFireAndReloading)
{
    NewcomerPace const paces[] {
        { "four frames a second, every shot aimed", { 7, 8 }, false },
        { "one and a half frames a second, every other frame wide", { 20 }, true },
    };
    for (auto const& pace : paces) {
        SCOPED_TRACE(pace.name);
        auto settings = assault_settings(trooper_and_commander());
        settings.commander_damage = tervanix::test::relay_deck_commander_damage;
        AssaultRun assault(std::move(settings));
        uint8_t reload_seq = 0;
        bool reload_asked = false; // once for each empty magazine
        size_t n = 0;
        auto frame = [&](character::CharacterInput input) {
            bool const empty = assault.pilot().state.combat.counters[1] == 0;
            if (empty && !reload_asked)
                ++reload_seq;
            reload_asked = empty;
            input.reload_seq = reload_seq;
            assault.burst(pace.frame_ticks[n++ % pace.frame_ticks.size()], input);
        };
        auto fire_at = [&](const GroundAlien& alien) {
            double const wide = pace.every_other_frame_wide && n % 2 == 1 ? 0.6 : 0.0;
            frame(assault_fire(assault_yaw_to(assault, alien) + wide));
        };
        fight_through_the_relay_deck(assault, frame, fire_at);
        EXPECT_EQ(assault.statuses.back().phase, Phase::Cleared);
        EXPECT_GT(assault.pilot_health(), 0) << "the pilot stands at the end";
    }
}

TEST(StationAssaultUniverse, ADefeatedPilotReturnsToTheBoardingZoneFiveSecondsAfterItsDefeat)
{
    auto settings = assault_settings(trooper_and_commander());
    settings.trooper_damage = 50;
    AssaultRun assault(std::move(settings));
    net::WorldVisit const visit = assault.pilot().visit;
    assault.steps(30, assault_walk(std::numbers::pi / 2));
    for (int i = 0; i < 300 && assault.pilot_health() > 0; ++i)
        assault.step();
    ASSERT_EQ(assault.pilot_health(), 0);
    ASSERT_TRUE(assault.shots.back().killed);
    uint64_t const defeat = assault.pilot().state.combat.damage_tick;
    size_t const shots = assault.shots.size();
    assault.steps(60);
    EXPECT_EQ(assault.shots.size(), shots) << "nobody shoots the fallen";

    while (assault.tick < defeat + 149)
        assault.step();
    assault.answer(ccr::ReturnToBoarding { { visit } });
    EXPECT_EQ(assault.pilot_health(), 0) << "too early";
    assault.step();
    assault.answer(ccr::ReturnToBoarding { { visit } });
    EXPECT_EQ(assault.pilot_health(), 100);
    auto const& at = assault.pilot().state.position;
    EXPECT_DOUBLE_EQ(std::hypot(at.x, at.y), 0.0);
}

TEST(StationAssaultUniverse, ADoorOpensWhileThePilotStandsAtItsTriggerAndClosesAfter)
{
    AssaultRun assault(assault_settings({ assault_enemy(9, { -4, -8, 0 }, net::GroundEnemyRole::Commander) }));
    assault.steps(50, assault_walk(std::numbers::pi)); // west past the trigger
    assault.steps(60, assault_walk(0));
    ASSERT_GE(assault.doors.size(), 2u);
    EXPECT_EQ(assault.doors[0].id, 4u);
    EXPECT_EQ(assault.doors[0].phase, net::DoorPhase::Opening);
    EXPECT_EQ(assault.doors[1].phase, net::DoorPhase::Closing);
    EXPECT_GT(assault.doors[1].started_tick, assault.doors[0].started_tick);
}

// The net ids of the remote states in the output for `pilot`, each part
// checked to carry that pilot's visit.
std::vector<uint32_t> shown_to(const AssaultRun& assault, net::NetId pilot, const net::WorldVisit& visit)
{
    std::vector<uint32_t> ids;
    for (auto const& out : assault.last_outputs)
        if (out.pilot == pilot)
            for (auto const& snapshot : out.snapshots)
                if (auto const* remote = std::get_if<net::character_snapshot::Remote>(&snapshot)) {
                    EXPECT_EQ(remote->value.visit, visit);
                    for (auto const& state : remote->value.states)
                        ids.push_back(state.net_id.value);
                }
    std::ranges::sort(ids);
    return ids;
}

// What the output for `pilot` carried of the kind T, each under that pilot's visit.
template<typename T>
std::vector<T> heard_by(const AssaultRun& assault, net::NetId pilot, const net::WorldVisit& visit)
{
    std::vector<T> found;
    for (auto const& out : assault.last_outputs)
        if (out.pilot == pilot)
            for (auto const& message : out.messages)
                if (auto const* m = std::get_if<T>(&message)) {
                    EXPECT_EQ(m->visit, visit);
                    found.push_back(*m);
                }
    return found;
}

// A crewmate boards the running mission under a visit of its own: each pilot
// is shown the other beside the aliens, the trooper engages the crewmate who
// walks up to it and not the pilot left in the boarding zone, the pilot's kill
// and the guard count it changes are heard by both, and once the crewmate
// leaves the pilot is shown the aliens alone.
TEST(StationAssaultUniverse, CrewmatesFightOneMissionShownToEachOtherAndShareItsAliensAndObjective)
{
    auto settings = assault_settings(trooper_and_commander());
    settings.trooper_damage = 1; // nobody falls here
    AssaultRun assault(std::move(settings));
    net::NetId const mate_id { 8 };
    net::WorldVisit const mate_visit { net::character_world_key::Station { net::StationId { 3 } }, 2 };
    net::WorldVisit const visit = assault.pilot().visit;
    {
        GroundMissionPilot& mate = join_ground_mission(assault.mission, assault.settings, mate_visit, mate_id, assault.tick);
        ASSERT_TRUE(accept_world_ready(mate.walker, assault.settings.world,
            { mate_visit, assault.settings.world.info.content_hash }, assault.tick));
        EXPECT_TRUE(character::weapon_is_held(mate.walker.state)) << "the crewmate boards with its rifle in hand too";
    }
    uint64_t mate_tick = assault.tick;
    auto const mate_steps = [&](int count, character::CharacterInput input) {
        for (int i = 0; i < count; ++i) {
            queue_character_input(ground_mission_pilot(assault.mission, mate_id)->walker, { mate_visit, ++mate_tick, input });
            assault.step();
        }
    };
    assault.step();
    ASSERT_EQ(assault.last_outputs.size(), 2u) << "an output for each pilot";
    std::vector<uint32_t> const aliens { 20, 21 };
    EXPECT_EQ(shown_to(assault, assault_pilot_id, visit), (std::vector<uint32_t> { mate_id.value, 20, 21 }));
    EXPECT_EQ(shown_to(assault, mate_id, mate_visit), (std::vector<uint32_t> { assault_pilot_id.value, 20, 21 }));

    size_t const pilot_shots = assault.shots.size();
    std::vector<csr::GroundShot> mate_heard;
    for (int i = 0; i < 200; ++i) {
        mate_steps(1, i < 30 ? assault_walk(std::numbers::pi / 2) : character::CharacterInput {});
        for (auto const& shot : heard_by<csr::GroundShot>(assault, mate_id, mate_visit))
            mate_heard.push_back(shot);
    }
    ASSERT_GE(mate_heard.size(), 4u) << "the trooper fires at the crewmate who walked up to it";
    for (auto const& shot : mate_heard)
        EXPECT_NE(shot.shot.hit, assault_pilot_id) << "not at the pilot in the boarding zone";
    EXPECT_TRUE(std::ranges::any_of(mate_heard, [&](const csr::GroundShot& shot) { return shot.shot.hit == mate_id; }));
    EXPECT_EQ(assault.shots.size() - pilot_shots, mate_heard.size()) << "the pilot hears the same shots";

    assault.steps(30, assault_walk(std::numbers::pi / 2));
    auto const& trooper = assault.alien(1);
    std::vector<csr::GroundShot> kill_heard;
    std::vector<csr::GroundObjective> status_heard;
    for (int i = 0; i < 120 && trooper.state.combat.counters[0] > 0; ++i) {
        assault.step(assault_fire(assault_yaw_to(assault, trooper)));
        for (auto const& shot : heard_by<csr::GroundShot>(assault, mate_id, mate_visit))
            if (shot.shot.killed)
                kill_heard.push_back(shot);
        for (auto const& status : heard_by<csr::GroundObjective>(assault, mate_id, mate_visit))
            status_heard.push_back(status);
    }
    ASSERT_EQ(trooper.state.combat.counters[0], 0) << "the pilot shoots the trooper down";
    ASSERT_EQ(kill_heard.size(), 1u) << "the crewmate hears the killing shot";
    EXPECT_EQ(kill_heard[0].shot.shooter, assault_pilot_id);
    EXPECT_EQ(kill_heard[0].shot.hit, trooper.net_id);
    ASSERT_EQ(status_heard.size(), 1u);
    EXPECT_EQ(status_heard[0].status.guards_remaining, 0) << "the guard is down for the crewmate too";

    EXPECT_TRUE(leave_ground_mission(assault.mission, mate_id).empty()) << "nothing to tell: it channelled nothing";
    assault.step();
    ASSERT_EQ(assault.last_outputs.size(), 1u);
    EXPECT_EQ(shown_to(assault, assault_pilot_id, visit), aliens) << "the crewmate who left is shown no more";
}

} // namespace
} // namespace tervanix::test
