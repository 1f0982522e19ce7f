// Ground visuals: which shots are taken (world, staleness, the shooter's
// wrapping sequence, the bounded shooter memory), the sparks of world
// impacts, the asset requests of a prepared world, remote actor buffers
// (interpolation, capped extrapolation, the bound on remembered actors) and
// the alien tint.

#include "client/ground/character_prediction.h"
#include "client/ground/ground_visuals.h"

#include <gtest/gtest.h>

#include <numbers>

namespace tervanix::client {
namespace {

// Feeds shots and actor states into the ground visuals and checks what is kept, drawn or asked
// for. A visuals object must first be prepared for one visit; shots are then matched against that
// visit, the newest tick seen and each shooter's last sequence before they reach the shot list and
// the sparks. Preparing it again for another visit clears the shots and sparks but keeps the
// assets already requested. Remote actors go a separate way: states are stored in a history per
// actor, which is sampled at a fractional tick. Tint and model are worked out from a single state.
net::WorldVisit visit_of(uint64_t epoch) { return net::WorldVisit { net::character_world_key::Station { net::StationId { 3 } }, epoch }; }

// Makes a shot 5 units long that hits nothing. Tests change the end or the impact where they need
// another outcome.
net::GroundShotEvent visual_shot(uint32_t shooter, uint16_t seq, uint64_t tick)
{
    net::GroundShotEvent s;
    s.shooter = net::NetId { shooter };
    s.shooter_kind = net::ground_actor_kind::Pilot {};
    s.origin = { 0, 0, 1 };
    s.end = { 5, 0, 1 };
    s.tick = tick;
    s.seq = seq;
    s.impact = net::ground_shot_impact::Miss {};
    return s;
}

// Notes each asset request as kind and id, in the order of the calls. The handle returned is the
// count so far, so handles start at 1 and the request at index i has handle i + 1.
struct Recorded {
    std::vector<std::string> requests;
    VisualAssetRequests requests_of()
    {
        // The inner callbacks keep a pointer to this object, so it must stay alive and in place
        // while they are used. The kind is copied into each one.
        auto record = [this](std::string kind) {
            return [this, kind](std::string_view id) {
                requests.push_back(kind + ":" + std::string(id));
                return static_cast<uint32_t>(requests.size());
            };
        };
        return { record("skinned_mesh"), record("skeleton"), record("bone_mask"), record("prefab"), record("animation") };
    }
};

GroundVisuals prepared(net::WorldVisit visit)
{
    GroundVisuals visuals;
    Recorded recorded;
    // The last argument says whether the world has an encounter; false leaves out the alien
    // assets.
    reset_ground_visuals(visuals, recorded.requests_of(), visit, false);
    return visuals;
}

TEST(GroundVisuals, ShotsTakenByWorldStalenessAndWrappingSequence)
{
    // Visits made by the helper name the same station and differ only in epoch, so a shot from an
    // earlier or later visit to it is refused too.
    GroundVisuals visuals = prepared(visit_of(1));
    struct Step {
        std::string what;
        net::GroundShotEvent event;
        bool taken;
    };
    // The steps build on each other. Sequence 0 follows 65535 because the comparison wraps, which
    // also makes 65000 older than 0. A shot may be 12 ticks behind the newest but not 13: with 120
    // as the newest, 108 passes and 107 does not. Shooter 10 uses sequence 1 for both, so a shot
    // refused as stale must not be remembered as that shooter's last.
    std::vector<Step> const steps = {
        { "first", visual_shot(7, 65535, 100), true },
        { "wraps to 0", visual_shot(7, 0, 100), true },
        { "repeat of 0", visual_shot(7, 0, 100), false },
        { "older sequence", visual_shot(7, 65000, 100), false },
        { "other shooter 12 ticks older", visual_shot(8, 1, 88), true },
        { "other shooter 13 ticks older", visual_shot(9, 1, 87), false },
        { "newer tick raises the bar", visual_shot(8, 2, 120), true },
        { "now 13 behind", visual_shot(10, 1, 107), false },
        { "12 behind", visual_shot(10, 1, 108), true },
    };
    for (const Step& step : steps)
        EXPECT_EQ(apply_ground_shot(visuals, visit_of(1), step.event), step.taken) << step.what;
    // The later shot at tick 108 was taken without pulling the newest tick back from 120.
    EXPECT_EQ(visuals.newest_shot_tick, 120u);
    // Five of the nine steps were taken, and only those enter the list.
    EXPECT_EQ(visuals.shots.size(), 5u);
    EXPECT_FLOAT_EQ(visuals.shots.back().life, 0.32f);

    // Another world's shot and an invalid one are refused.
    EXPECT_FALSE(apply_ground_shot(visuals, visit_of(2), visual_shot(11, 1, 120)));
    net::GroundShotEvent too_long = visual_shot(11, 1, 120);
    // From x = 0 to x = 80 the shot is 80 units long, which is refused, although its visit, tick
    // and sequence would pass.
    too_long.end = { 80, 0, 1 };
    EXPECT_FALSE(apply_ground_shot(visuals, visit_of(1), too_long));
    // Never prepared, so it has no visit that a shot could match.
    GroundVisuals unprepared;
    EXPECT_FALSE(apply_ground_shot(unprepared, visit_of(1), visual_shot(11, 1, 120)));
}

TEST(GroundVisuals, ShooterMemoryAndShotRingAreBounded)
{
    GroundVisuals visuals = prepared(visit_of(1));
    // Fills the memory exactly, so the shot from shooter 257 below is the first to push one out.
    for (uint32_t shooter = 1; shooter <= 256; ++shooter)
        ASSERT_TRUE(apply_ground_shot(visuals, visit_of(1), visual_shot(shooter, 5, 100)));
    ASSERT_TRUE(apply_ground_shot(visuals, visit_of(1), visual_shot(257, 5, 100)));
    EXPECT_EQ(visuals.last_seq.size(), 256u);
    // The order list has to shrink together with the map, or evictions would go by shooters
    // already forgotten.
    EXPECT_EQ(visuals.shooter_order.size(), 256u);
    EXPECT_FALSE(visuals.last_seq.contains(1)); // the first remembered went
    EXPECT_TRUE(visuals.last_seq.contains(257));
    // Forgotten, shooter 1's old sequence counts as new again.
    EXPECT_TRUE(apply_ground_shot(visuals, visit_of(1), visual_shot(1, 5, 100)));
    // 258 shots were taken in all; the list keeps the latest 64, with the newest at the back.
    EXPECT_EQ(visuals.shots.size(), 64u);
    EXPECT_EQ(visuals.shots.back().event.shooter.value, 1u);
}

TEST(GroundVisuals, WorldImpactsThrowSparksUntilTheLiveLimit)
{
    GroundVisuals visuals = prepared(visit_of(1));
    net::GroundShotEvent hit_wall = visual_shot(3, 1, 10);
    hit_wall.impact = net::ground_shot_impact::World { { 0, 0, 1 } };
    ASSERT_TRUE(apply_ground_shot(visuals, visit_of(1), hit_wall));
    ASSERT_TRUE(visuals.sparks);
    EXPECT_EQ(visuals.sparks->particles.size(), 8u);
    // The wall faces up at z = 1, and the sparks start 0.015 out along its normal so they do not
    // begin inside the surface.
    EXPECT_NEAR(visuals.sparks->particles.front().position.z, 1.015, 1e-9);
    // With 761 alive, another burst of 8 would make 769, which is over the limit. The burst is
    // then left out whole rather than cut short.
    visuals.sparks->particles.resize(761, visuals.sparks->particles.front());
    // A fresh sequence, as a repeat of 1 would be refused before the sparks are reached.
    hit_wall.seq = 2;
    // The shot itself is still taken; only its sparks are left out.
    ASSERT_TRUE(apply_ground_shot(visuals, visit_of(1), hit_wall));
    EXPECT_EQ(visuals.sparks->particles.size(), 761u);
    // A new world drops the live sparks and the shots.
    Recorded recorded;
    reset_ground_visuals(visuals, recorded.requests_of(), visit_of(2), false);
    EXPECT_TRUE(visuals.sparks->particles.empty());
    EXPECT_TRUE(visuals.shots.empty());
    // Back to 0, so that ticks of the old world cannot make shots of the new one look stale.
    EXPECT_EQ(visuals.newest_shot_tick, 0u);
}

TEST(GroundVisuals, PreparedWorldsRequestThePilotDeathOnceAndTheAlienSetWithTheFirstEncounter)
{
    GroundVisuals visuals;
    Recorded recorded;
    VisualAssetRequests const requests = recorded.requests_of();
    reset_ground_visuals(visuals, requests, visit_of(1), false);
    EXPECT_EQ(recorded.requests, std::vector<std::string> { "animation:characters/quillfern/rifle_death_back" });
    reset_ground_visuals(visuals, requests, visit_of(2), true);
    // The death clip comes from the first call and is not repeated by the second. The alien
    // skeleton is listed twice, once with the bodies and once with the rifle set, and the order is
    // part of the check.
    std::vector<std::string> const expected = {
        "animation:characters/quillfern/rifle_death_back",
        "skinned_mesh:characters/grey_alien/grey",
        "skinned_mesh:characters/grey_alien/green",
        "skinned_mesh:characters/grey_alien/white",
        "skeleton:characters/grey_alien",
        "animation:characters/grey_alien/idle",
        "animation:characters/grey_alien/walk",
        "animation:characters/grey_alien/run",
        "animation:characters/grey_alien/death_front",
        "animation:characters/grey_alien/death_back",
        "skeleton:characters/grey_alien",
        "prefab:characters/weapons/modular_starter_rifle",
        "bone_mask:characters/grey_alien/upper_body",
        "animation:characters/grey_alien/rifle_ready_idle",
        "animation:characters/grey_alien/rifle_aim_idle",
        "animation:characters/grey_alien/rifle_aim_walk_f",
        "animation:characters/grey_alien/rifle_aim_walk_b",
        "animation:characters/grey_alien/rifle_aim_walk_l",
        "animation:characters/grey_alien/rifle_aim_walk_r",
        "animation:characters/grey_alien/rifle_fire",
        "animation:characters/grey_alien/rifle_reload",
    };
    EXPECT_EQ(recorded.requests, expected);
    ASSERT_TRUE(visuals.alien_set);
    EXPECT_TRUE(visuals.alien_set->weapon_visual);
    // Eight is the number of rifle clips at the end of the list; the five clips for idle, movement
    // and death are not among them.
    EXPECT_EQ(visuals.alien_set->clips.size(), 8u);
    reset_ground_visuals(visuals, requests, visit_of(3), true);
    EXPECT_EQ(recorded.requests.size(), expected.size()); // kept, not asked again
}

// Four single assets come first, then 57 clips. The indices checked are mostly the first of each
// group of names, so a clip added or removed shifts the checks after it and shows roughly where
// the list changed.
TEST(GroundVisuals, PilotRigRequestsItsSetInOrder)
{
    Recorded recorded;
    CharacterVisualAssets const rig = load_weapon_visuals(recorded.requests_of());
    ASSERT_EQ(recorded.requests.size(), 4u + 57u);
    EXPECT_EQ(recorded.requests[0], "skinned_mesh:characters/quillfern");
    EXPECT_EQ(recorded.requests[1], "skeleton:characters/quillfern");
    EXPECT_EQ(recorded.requests[2], "bone_mask:characters/ue4_mannequin/upper_body");
    EXPECT_EQ(recorded.requests[3], "prefab:characters/weapons/modular_starter_rifle");
    EXPECT_EQ(recorded.requests[4], "animation:characters/ue4_mannequin/unarmed_idle");
    EXPECT_EQ(recorded.requests[23], "animation:characters/ue4_mannequin/unarmed_land");
    EXPECT_EQ(recorded.requests[24], "animation:characters/ue4_mannequin/relaxed_idle");
    EXPECT_EQ(recorded.requests[36], "animation:characters/ue4_mannequin/crouch_idle");
    EXPECT_EQ(recorded.requests[41], "animation:characters/ue4_mannequin/rifle_aim_idle");
    EXPECT_EQ(recorded.requests[55], "animation:characters/ue4_mannequin/jump_start");
    EXPECT_EQ(recorded.requests[60], "animation:characters/ue4_mannequin/rifle_reload");
    EXPECT_EQ(rig.clips.size(), 57u);
    // The last request has index 60 and so handle 61, which ties the clip's name to its own
    // request.
    EXPECT_EQ(rig.clips.at("rifle_reload"), 61u);
    EXPECT_EQ(rig.skinned_mesh, 1u);
    EXPECT_EQ(rig.weapon_prefab, 4u);
}

// Makes a state on the x axis with the given angles. Health goes into the first combat counter,
// which the tests use as the field that must not be blended.
character::CharacterState remote(double x, double yaw, float look_yaw, float look_pitch, uint16_t health)
{
    character::CharacterState s;
    s.position = { x, 0, 0 };
    s.yaw = yaw;
    s.look_yaw = look_yaw;
    s.look_pitch = look_pitch;
    s.combat.counters[0] = health;
    return s;
}

TEST(RemoteActors, InterpolationTakesDiscreteFieldsFromTheNearerSample)
{
    double const pi = std::numbers::pi;
    character::CharacterState const a = remote(0, pi - 0.1, 3.0f, 0.2f, 50);
    character::CharacterState const b = remote(3, -pi + 0.1, -3.0f, 0.6f, 0);
    // A quarter of the way, x is 0.75 and the pitch 0.3, but health stays at the first sample's
    // 50. The tick is the time 10.25 rounded down.
    character::CharacterState const early = lerp_character_state(a, b, 0.25, 10.25);
    EXPECT_NEAR(early.position.x, 0.75, 1e-12);
    EXPECT_NEAR(early.look_pitch, 0.3f, 1e-6);
    EXPECT_EQ(early.combat.counters[0], 50);
    EXPECT_EQ(early.tick, 10u);
    // Yaw goes the short way across the half turn.
    EXPECT_NEAR(early.yaw, pi - 0.05, 1e-9);
    // Exactly halfway the later sample already wins, so health is 0.
    character::CharacterState const late = lerp_character_state(a, b, 0.5, 10.5);
    EXPECT_EQ(late.combat.counters[0], 0);
    // The two yaws lie 0.2 apart across the half turn and meet at pi. As pi and -pi are the same
    // heading, only the size is compared.
    EXPECT_NEAR(std::fabs(late.yaw), pi, 1e-9);
    EXPECT_NEAR(std::fabs(late.look_yaw), pi, 1e-5);
    // A negative time has no unsigned tick, so it becomes 0.
    EXPECT_EQ(lerp_character_state(a, b, 0.5, -3.0).tick, 0u);
}

// With one sample stored, later times follow its velocity. At 3 units a second a tick moves 0.1,
// so x is 0.2 after two ticks and stops at 0.3 after three, even 400 ticks later.
TEST(RemoteActors, ExtrapolationIsCappedAtThreeTicks)
{
    std::map<uint32_t, ActorHistory> histories;
    character::CharacterState moving = remote(0, 0, 0, 0, 50);
    moving.velocity = { 3, 0, -1.5 };
    ASSERT_TRUE(ground_actor_slot(histories, 1, 100, moving));
    for (auto [time, x] : { std::pair { 100.0, 0.0 }, { 102.0, 0.2 }, { 103.0, 0.3 }, { 105.0, 0.3 }, { 500.0, 0.3 } }) {
        auto sampled = sample_actor_history(histories.at(1), time);
        ASSERT_TRUE(sampled);
        EXPECT_NEAR(sampled->position.x, x, 1e-9) << time;
    }
    EXPECT_NEAR(sample_actor_history(histories.at(1), 105.0)->position.z, -0.15, 1e-9);
    // Only the movement is capped: the tick still follows the requested time, 105.7 rounded down.
    EXPECT_EQ(sample_actor_history(histories.at(1), 105.7)->tick, 105u);
}

// The victim is chosen by the tick last heard, not by id or order of arrival. Actor 1 moves from
// tick 1001 to 2000, which leaves actor 2 at 1002 as the oldest when actor 257 arrives.
TEST(RemoteActors, AFloodOfActorIdsEvictsTheQuietestAt257)
{
    std::map<uint32_t, ActorHistory> histories;
    for (uint32_t actor = 1; actor <= 256; ++actor)
        ASSERT_TRUE(ground_actor_slot(histories, actor, 1000 + actor, remote(0, 0, 0, 0, 50)));
    // Actor 1 heard from again: actor 2 is now the one heard from longest ago.
    ASSERT_TRUE(ground_actor_slot(histories, 1, 2000, remote(0, 0, 0, 0, 50)));
    ASSERT_TRUE(ground_actor_slot(histories, 257, 2001, remote(0, 0, 0, 0, 50)));
    EXPECT_EQ(histories.size(), 256u);
    EXPECT_TRUE(histories.contains(1));
    EXPECT_FALSE(histories.contains(2));
    EXPECT_TRUE(histories.contains(257));
}

TEST(GroundVisuals, AlienTintFlashesRedAndDarkensTheCommander)
{
    struct Case {
        std::string what;
        net::GroundActorKind kind;
        uint64_t damage_tick;
        uint16_t damage_value;
        glm::vec4 tint;
    };
    // The flash fades evenly over 6 ticks. After 3 ticks it is at half strength, so green is
    // midway between 1 and 0.3, at 0.65, and blue midway between 1 and 0.22, at 0.61. A damage
    // tick later than the state's own gives no flash instead of wrapping into a huge age.
    Case const cases[] = {
        { "never hit", net::ground_actor_kind::GreyAlien { 0 }, 0, 0, { 1, 1, 1, 1 } },
        { "hit this tick", net::ground_actor_kind::GreyAlien { 0 }, 100, 5, { 1, 0.3f, 0.22f, 1 } },
        { "hit 3 ticks ago", net::ground_actor_kind::GreyAlien { 1 }, 97, 5, { 1, 0.65f, 0.61f, 1 } },
        { "hit 6 ticks ago", net::ground_actor_kind::GreyAlien { 0 }, 94, 5, { 1, 1, 1, 1 } },
        { "damage stamped later", net::ground_actor_kind::GreyAlien { 0 }, 105, 5, { 1, 1, 1, 1 } },
        { "commander", net::ground_actor_kind::GreyCommander { 2 }, 0, 0, { 1, 0.63f, 0.5f, 1 } },
    };
    for (const Case& c : cases) {
        net::CharacterState state;
        state.actor_kind = c.kind;
        // The age of a hit is measured from this tick, so a damage tick of 97 is 3 ticks old.
        state.tick = 100;
        state.combat.counters[0] = 40;
        state.combat.damage_tick = c.damage_tick;
        state.combat.damage_value = c.damage_value;
        glm::vec4 const tint = alien_tint(state);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(tint[i], c.tint[i], 1e-6) << c.what;
    }
}

TEST(GroundVisuals, ActorModelStandsOnItsFeetOrLiesOnItsSide)
{
    net::CharacterState state;
    state.position = { 10, 20, 3 };
    state.yaw = 0;
    // The position less the eye is (0, 2, 3), and the lift of 0.05 raises z to 3.05. The empty
    // last argument means the actor stands.
    glm::mat4 const standing = ground_actor_model(state, { 10, 18, 0 }, 0.05f, std::nullopt);
    EXPECT_NEAR(standing[3].x, 0.0f, 1e-6);
    EXPECT_NEAR(standing[3].y, 2.0f, 1e-6);
    EXPECT_NEAR(standing[3].z, 3.05f, 1e-6);
    // The rig faces -y in its own space; yaw 0 faces +x.
    glm::vec4 const facing = standing * glm::vec4(0, -1, 0, 0);
    EXPECT_NEAR(facing.x, 1.0f, 1e-6);
    // A value in the last argument lays the body down and raises it by that much, from 3 to 3.15.
    glm::mat4 const lying = ground_actor_model(state, { 0, 0, 0 }, 0.0f, 0.15f);
    EXPECT_NEAR(lying[3].z, 3.15f, 1e-6);
    glm::vec4 const head = lying * glm::vec4(0, 0, 1, 0);
    // The body's up axis has become level, so its height component is 0.
    EXPECT_NEAR(head.z, 0.0f, 1e-6);
}

} // namespace
} // namespace tervanix::client
