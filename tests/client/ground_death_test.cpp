// The ground death tracker: the side a body falls to, the clip time of a
// death seen late or never seen, the blend in from the last living pose, the
// contact lift from the curves, and the bounds of records and kill notes.

#include "client/ground/contact_curves.h"
#include "client/ground/ground_death.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix::client {
namespace {

SkeletonData skeleton_named(std::string id)
{
    SkeletonData skeleton;
    skeleton.id = std::move(id);
    skeleton.bones.push_back({ "root", std::nullopt, {}, identity_mat4 });
    // The pelvis has to stay at index 1, since death_clip() animates that bone and pelvis_height()
    // reads it. Its rest height is 1 m.
    skeleton.bones.push_back({ "pelvis", uint16_t(0), { { 0, 0, 1 }, { 0, 0, 0, 1 }, { 1, 1, 1 } }, identity_mat4 });
    return skeleton;
}

// A one-shot clip whose pelvis drops linearly from 1 m to 0 over its length,
// shaped like the built-in curve of that slot.
AnimationData death_clip(const GroundContactCurve& curve)
{
    // Skeleton, duration, rate and sample count are copied from the curve because a contact curve
    // applies only to a clip that fits it.
    AnimationData clip;
    clip.skeleton = curve.skeleton;
    clip.duration = curve.duration;
    clip.sample_rate = curve.sample_rate;
    clip.sample_count = static_cast<uint32_t>(curve.offsets.size());
    clip.looping = false;
    AnimationTrack track { 1, {} };
    for (uint32_t k = 0; k < clip.sample_count; ++k) {
        // With 123 samples the height at sample k is 1 - k/122, so a test can read the clip time
        // off the pelvis. The curve needs at least two offsets, as the divisor is the count less
        // one.
        float const z = 1.0f - static_cast<float>(k) / static_cast<float>(clip.sample_count - 1);
        track.samples.push_back({ { 0, 0, z }, { 0, 0, 0, 1 }, { 1, 1, 1 } });
    }
    clip.tracks.push_back(track);
    return clip;
}

net::CharacterState actor_state(net::GroundActorKind kind, uint16_t health, uint64_t tick)
{
    net::CharacterState state;
    state.actor_kind = kind;
    // The tracker takes health from counter 0, and zero there means that the actor is dead.
    state.combat.counters[0] = health;
    state.tick = tick;
    return state;
}

net::GroundShotEvent killing_shot(uint32_t victim, uint64_t tick, net::Vec3 origin)
{
    net::GroundShotEvent shot;
    shot.shooter = net::NetId { 99 };
    shot.shooter_kind = net::ground_actor_kind::Pilot {};
    shot.origin = origin;
    shot.end = { 0, 0, 1 };
    shot.hit = net::NetId { victim };
    shot.tick = tick;
    shot.killed = true;
    shot.impact = net::ground_shot_impact::Actor { net::ground_actor_kind::GreyAlien { 0 }, 20 };
    return shot;
}

// The skeleton ids have to equal those named by the curves, since a clip made for another skeleton
// is refused. The alien has a clip for each side, the pilot just the one for falling back.
struct Clips {
    SkeletonData alien = skeleton_named("characters/grey_alien");
    SkeletonData pilot = skeleton_named("characters/quillfern");
    AnimationData front = death_clip(default_contact_curves()[ALIEN_DEATH_FRONT_SLOT]);
    AnimationData back = death_clip(default_contact_curves()[ALIEN_DEATH_BACK_SLOT]);
    AnimationData pilot_back = death_clip(default_contact_curves()[RIFLE_DEATH_BACK_SLOT]);
};

float pelvis_height(const engine::Pose& pose) { return pose[1].translation[2]; }

TEST(GroundDeath, SideFollowsTheKillingShotForAliensAndIsAlwaysBackForPilots)
{
    Clips const clips;
    struct Case {
        std::string what;
        net::GroundActorKind kind;
        uint32_t actor;
        std::optional<net::Vec3> shooter; // none: no kill note
        uint8_t side;
    };
    // Each actor stands at the origin facing +x (yaw 0).
    Case const cases[] = {
        { "alien shot from the front falls back", net::ground_actor_kind::GreyAlien { 0 }, 5, net::Vec3 { 10, 0, 1 }, 1 },
        { "alien shot from behind falls forwards", net::ground_actor_kind::GreyAlien { 0 }, 5, net::Vec3 { -10, 0, 1 }, 0 },
        { "shot from exactly beside counts as front", net::ground_actor_kind::GreyCommander { 1 }, 5, net::Vec3 { 0, 10, 1 }, 1 },
        { "pilot shot from behind still falls back", net::ground_actor_kind::Pilot {}, 5, net::Vec3 { -10, 0, 1 }, 1 },
        { "no note, even id", net::ground_actor_kind::GreyAlien { 0 }, 6, std::nullopt, 1 },
        { "no note, odd id", net::ground_actor_kind::GreyAlien { 0 }, 7, std::nullopt, 0 },
        { "no note, odd pilot", net::ground_actor_kind::Pilot {}, 7, std::nullopt, 1 },
    };
    // Side 1 falls back and side 0 forwards, which is also the index into the clip pair. The sign
    // of the shooter's offset along the facing decides: +10 gives 1, -10 gives 0, and 0 counts as
    // the front. Without a note an alien's id decides, 6 giving 1 and 7 giving 0.
    for (const Case& c : cases) {
        GroundDeathTracker tracker;
        bool const pilot = std::holds_alternative<net::ground_actor_kind::Pilot>(c.kind);
        const SkeletonData& skeleton = pilot ? clips.pilot : clips.alien;
        engine::Pose pose = engine::rest_pose(skeleton);
        // The actor is first seen alive so that the next update sees it die. A living actor needs
        // no clips, so the pair is empty.
        update_ground_death_tracker(tracker, c.actor, actor_state(c.kind, 50, 100), pose, skeleton, {}, 0.016f);
        if (c.shooter)
            note_ground_actor_event(tracker, killing_shot(c.actor, 101, *c.shooter));
        std::array<const AnimationData*, 2> pair = pilot ? std::array<const AnimationData*, 2> { &clips.pilot_back, &clips.pilot_back }
                                                         : std::array<const AnimationData*, 2> { &clips.front, &clips.back };
        EXPECT_TRUE(update_ground_death_tracker(tracker, c.actor, actor_state(c.kind, 0, 102), pose, skeleton, pair, 0.016f)) << c.what;
        EXPECT_EQ(tracker.records.at(c.actor).side, c.side) << c.what;
        // The death uses up its note, so the note cannot be applied to a later one.
        EXPECT_FALSE(tracker.kills.contains(c.actor)) << c.what;
    }
}

TEST(GroundDeath, ClipTimeOfDeathsSeenLateAndNeverSeen)
{
    Clips const clips;
    std::array<const AnimationData*, 2> const pair { &clips.front, &clips.back };
    net::GroundActorKind const alien = net::ground_actor_kind::GreyAlien { 0 };

    // First seen already dead, no note: the final frame at once.
    GroundDeathTracker unseen;
    engine::Pose pose = engine::rest_pose(clips.alien);
    net::CharacterState dead = actor_state(alien, 0, 500);
    // Damage 10 ticks earlier does not stand in for a time of death; without a note the death
    // stays unknown and the clip goes to its end.
    dead.combat.damage_tick = 490;
    ASSERT_TRUE(update_ground_death_tracker(unseen, 9, dead, pose, clips.alien, pair, 0.016f));
    EXPECT_FALSE(unseen.records.at(9).death_known);
    EXPECT_NEAR(pelvis_height(pose), 0.0f, 1e-6);
    // Id 9 is odd and has no note, so the body falls forwards and the front curve applies.
    EXPECT_NEAR(unseen.records.at(9).contact, default_contact_curves()[ALIEN_DEATH_FRONT_SLOT].offsets.back(), 1e-6);

    // Seen alive, then dead with a note 30 ticks (1 s) old: the clip stands at 1 s.
    GroundDeathTracker late;
    pose = engine::rest_pose(clips.alien);
    update_ground_death_tracker(late, 4, actor_state(alien, 10, 100), pose, clips.alien, pair, 0.016f);
    note_ground_actor_event(late, killing_shot(4, 100, { 10, 0, 1 }));
    ASSERT_TRUE(update_ground_death_tracker(late, 4, actor_state(alien, 0, 130), pose, clips.alien, pair, 0.016f));
    // 30 ticks make 1 s, and at 30 samples a second that is sample 30 of the 122 steps.
    float const at_one_second = 1.0f - 30.0f / 122.0f;
    EXPECT_NEAR(pelvis_height(pose), at_one_second, 1e-5);

    // A long frame counts at most 0.1 s, but the known death tick keeps the true age.
    ASSERT_TRUE(update_ground_death_tracker(late, 4, actor_state(alien, 0, 145), pose, clips.alien, pair, 0.5f));
    // elapsed starts at the note's age of 1.0 s and gains 0.1 s, the most a frame of 0.5 s may
    // add. The pose goes by the ticks instead: 145 - 100 = 45 ticks is 1.5 s, or sample 45.
    EXPECT_NEAR(late.records.at(4).elapsed, 1.1f, 1e-5);
    EXPECT_NEAR(pelvis_height(pose), 1.0f - 45.0f / 122.0f, 1e-5);
}

TEST(GroundDeath, FirstMomentsBlendInFromTheLastLivingPose)
{
    Clips const clips;
    std::array<const AnimationData*, 2> const pair { &clips.front, &clips.back };
    net::GroundActorKind const alien = net::ground_actor_kind::GreyAlien { 0 };
    GroundDeathTracker tracker;
    engine::Pose pose = engine::rest_pose(clips.alien);
    pose[1].translation[2] = 2.0f; // the living pose stands tall
    update_ground_death_tracker(tracker, 8, actor_state(alien, 10, 100), pose, clips.alien, pair, 0.016f);
    // The kill may be older than the last living state, here 99 against 100. At tick 102 it is 3
    // ticks old, which is 0.1 s.
    note_ground_actor_event(tracker, killing_shot(8, 99, { 10, 0, 1 }));
    // 0.1 s into the death: s = 2/3, w = s^2 (3 - 2s).
    ASSERT_TRUE(update_ground_death_tracker(tracker, 8, actor_state(alien, 0, 102), pose, clips.alien, pair, 0.016f));
    float const s = 0.1f / 0.15f;
    // w comes to 20/27, about 0.74. The clip stands at about 0.975 m, so the pelvis is at 2 -
    // 1.025 * 0.74, about 1.24 m.
    float const w = s * s * (3 - 2 * s);
    float const clip_height = 1.0f - 3.0f / 122.0f;
    EXPECT_NEAR(pelvis_height(pose), 2.0f + (clip_height - 2.0f) * w, 1e-4);
    const GroundContactCurve& curve = default_contact_curves()[ALIEN_DEATH_BACK_SLOT];
    float const lift = curve.offsets[3];
    // The lift grows with the same weight as the pose, so the body does not jump when the death
    // begins.
    EXPECT_NEAR(tracker.records.at(8).contact, lift * w, 1e-6);
}

TEST(GroundDeath, FallbacksWithoutAFittingClipAndRevival)
{
    Clips const clips;
    net::GroundActorKind const alien = net::ground_actor_kind::GreyAlien { 0 };
    AnimationData looping = clips.back;
    looping.looping = true;
    AnimationData foreign = clips.back;
    foreign.skeleton = "characters/quillfern";
    // The element type is spelled out because a list mixing nullptr and pointers has no type to
    // deduce. In each case the update reports that it posed nothing, yet the record exists and its
    // lift is zero.
    for (const AnimationData* clip : std::initializer_list<const AnimationData*> { nullptr, &looping, &foreign }) {
        GroundDeathTracker tracker;
        engine::Pose pose = engine::rest_pose(clips.alien);
        EXPECT_FALSE(update_ground_death_tracker(tracker, 6, actor_state(alien, 0, 10), pose, clips.alien, { clip, clip }, 0.016f));
        EXPECT_EQ(tracker.records.at(6).contact, 0.0f);
    }
    // A clip that does not fit the curve gives no lift.
    AnimationData shorter = clips.back;
    // A difference of 0.01 s in duration is enough for the curve to be refused.
    shorter.duration -= 0.01f;
    EXPECT_EQ(death_contact_offset(true, 1, shorter, 1.0f), 0.0f);
    EXPECT_GT(death_contact_offset(true, 1, clips.back, 2.5f), 0.0f);
    // A time past the end holds the last offset, as a body at rest keeps its lift.
    EXPECT_EQ(death_contact_offset(true, 1, clips.back, 99.0f), default_contact_curves()[ALIEN_DEATH_BACK_SLOT].offsets.back());

    // Revived: the note goes and the death is no longer known.
    GroundDeathTracker tracker;
    engine::Pose pose = engine::rest_pose(clips.alien);
    update_ground_death_tracker(tracker, 6, actor_state(alien, 10, 10), pose, clips.alien, { &clips.front, &clips.back }, 0.016f);
    note_ground_actor_event(tracker, killing_shot(6, 11, { 10, 0, 1 }));
    update_ground_death_tracker(tracker, 6, actor_state(alien, 0, 12), pose, clips.alien, { &clips.front, &clips.back }, 0.016f);
    EXPECT_TRUE(tracker.records.at(6).death_known);
    // This note arrives while the actor is already dead, so no death takes it. The revival has to
    // discard it, or the next death would start from the old tick.
    note_ground_actor_event(tracker, killing_shot(6, 13, { 10, 0, 1 }));
    EXPECT_FALSE(update_ground_death_tracker(tracker, 6, actor_state(alien, 30, 20), pose, clips.alien, { &clips.front, &clips.back }, 0.016f));
    EXPECT_FALSE(tracker.records.at(6).dead);
    EXPECT_FALSE(tracker.records.at(6).death_known);
    EXPECT_FALSE(tracker.kills.contains(6));
}

TEST(GroundDeath, RecordsAndNotesAreBoundedAt256)
{
    Clips const clips;
    net::GroundActorKind const alien = net::ground_actor_kind::GreyAlien { 0 };
    GroundDeathTracker tracker;
    engine::Pose pose = engine::rest_pose(clips.alien);
    for (uint32_t actor = 1; actor <= 256; ++actor)
        update_ground_death_tracker(tracker, actor, actor_state(alien, 10, 1), pose, clips.alien, {}, 0.016f);
    // Actor 1 drawn again: actor 2 is now the least recently drawn.
    update_ground_death_tracker(tracker, 1, actor_state(alien, 10, 2), pose, clips.alien, {}, 0.016f);
    // The limit is reached, so a new actor pushes out the one that has gone longest without an
    // update, which is not the lowest id or the first entry.
    update_ground_death_tracker(tracker, 257, actor_state(alien, 10, 2), pose, clips.alien, {}, 0.016f);
    EXPECT_EQ(tracker.records.size(), 256u);
    EXPECT_TRUE(tracker.records.contains(1));
    EXPECT_FALSE(tracker.records.contains(2));
    EXPECT_TRUE(tracker.records.contains(257));

    for (uint32_t victim = 1; victim <= 256; ++victim)
        note_ground_actor_event(tracker, killing_shot(victim, 1000 + victim, { 10, 0, 1 }));
    // The notes carry ticks 1001 to 1256, so victim 1 has the oldest kill. Victim 999 has no
    // record, and its note is kept all the same.
    note_ground_actor_event(tracker, killing_shot(999, 5000, { 10, 0, 1 }));
    EXPECT_EQ(tracker.kills.size(), 256u);
    EXPECT_FALSE(tracker.kills.contains(1)); // the oldest kill gave way
    EXPECT_TRUE(tracker.kills.contains(999));
    // A shot that kills nobody, or names no victim, leaves no note.
    net::GroundShotEvent miss = killing_shot(5, 10, { 10, 0, 1 });
    miss.killed = false;
    // The shot still strikes an actor and names a victim, so the cleared killed flag alone must
    // keep the note out.
    miss.impact = net::ground_shot_impact::Actor { net::ground_actor_kind::GreyAlien { 0 }, 20 };
    GroundDeathTracker quiet;
    note_ground_actor_event(quiet, miss);
    EXPECT_TRUE(quiet.kills.empty());
}

} // namespace
} // namespace tervanix::client
