/*
 * Drives the sounds of ground combat from recorded happenings to plays on a fake output, with fake
 * clips and a clock moved by hand. Shots, dry fires and action samples become events in a pending
 * queue; a frame update then plays them, holds them or drops them and counts the reason. Time has
 * two measures here: t moves the clock, while the number given to the update is the simulation
 * tick. Table rows rebuild the state so that remembered events, cooldowns and voices do not carry
 * over.
 */
#include "client/audio/ground_combat_audio.h"
#include "tests/client/ground_audio_fakes.h"
#include "common/logging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
using enum GroundAudioCue;
using net::CharacterActionKind;

std::string asset_of(GroundAudioCue cue, char variant = 'a')
{
    return "sfx/" + std::string(enum_variant_name(cue)) + "_" + variant;
}

// The built-in cue settings with `variants` recordings for every cue.
GroundCombatAudioConfig voiced(size_t variants = 1)
{
    GroundCombatAudioConfig config = silent_ground_audio_config();
    for (GroundAudioCueConfig& cue : config.cues)
        for (size_t i = 0; i < variants; ++i)
            cue.variants.push_back({ asset_of(cue.cue, char('a' + i)), 1.0f });
    return config;
}

GroundAudioCueConfig& cue_of(GroundCombatAudioConfig& config, GroundAudioCue cue)
{
    return *std::find_if(config.cues.begin(), config.cues.end(), [&](const auto& c) { return c.cue == cue; });
}

const net::GroundActorKind PILOT = net::ground_actor_kind::Pilot {};
const net::GroundActorKind ALIEN = net::ground_actor_kind::GreyAlien { 0 };

// The impact is a miss, so one shot yields a single fire cue and tests can count plays directly.
// Tests that want an impact cue overwrite e.impact or call hit_shot().
net::GroundShotEvent shot(uint32_t shooter, uint64_t tick, uint16_t seq)
{
    net::GroundShotEvent e;
    e.shooter = { shooter };
    e.shooter_kind = PILOT;
    e.origin = { 0, 0, 1 };
    e.end = { 10, 0, 1 };
    e.tick = tick;
    e.seq = seq;
    e.impact = net::ground_shot_impact::Miss {};
    return e;
}

net::GroundShotEvent hit_shot(uint32_t shooter, uint64_t tick, uint16_t seq, uint32_t struck,
    const net::GroundActorKind& kind, bool killed = false)
{
    net::GroundShotEvent e = shot(shooter, tick, seq);
    e.hit = net::NetId { struck };
    e.impact = net::ground_shot_impact::Actor { kind, 20 };
    e.killed = killed;
    return e;
}

struct GroundAudioFixture : ::testing::Test {
    GroundInstant t = GroundInstant {} + 100s;
    FakeGroundClips clips;
    FakeGroundOutput out;
    GroundAudioVisit visit { { net::character_world_key::Station { net::StationId { 7 } }, 1 }, std::nullopt };
    GroundCombatAudio audio;
    static constexpr uint32_t LOCAL = 9;

    // Replaces the whole audio state but keeps t, clips and out, so a test that loops over cases
    // has to clear out itself. A voice meant to be still sounding needs a length greater than the
    // time the test lets pass.
    void build(GroundCombatAudioConfig config, GroundDuration length = 500ms)
    {
        auto built = build_ground_audio_state(std::move(config));
        ASSERT_TRUE(built) << built.error().one_line();
        audio = std::move(*built);
        // The clock is set before the cues are loaded because the time of a visit counts from the
        // load. The lambda reads t through the fixture, so a change to t is seen at once.
        audio.clock = [this] { return t; };
        load_ground_audio_cues(audio, clips, visit);
        clips.load_all(length);
    }
    void tick(uint64_t n, GroundPoint listener = {}) { update_ground_combat_audio(audio, clips, out, n, listener); }
    void fire(const net::GroundShotEvent& e) { record_ground_shot_audio(audio, visit, e, LOCAL); }

    std::vector<FakeGroundOutput::Play> plays_of(GroundAudioCue cue, char variant = 'a') const
    {
        std::vector<FakeGroundOutput::Play> found;
        for (const auto& p : out.plays)
            if (p.clip == clips.handle(asset_of(cue, variant)))
                found.push_back(p);
        return found;
    }
    bool pending_has(GroundAudioCue cue) const
    {
        return std::any_of(audio.pending.begin(), audio.pending.end(), [&](const auto& e) { return e.key.cue == cue; });
    }
};

TEST_F(GroundAudioFixture, ShotReportedTwicePlaysOnce)
{
    build(voiced());
    tick(100);
    net::GroundShotEvent e = shot(1, 100, 4);
    e.impact = net::ground_shot_impact::World { { 0, 0, 1 } };
    fire(e);
    // Tick, shooter, sequence number and cue form the key of an event, and both reports share it.
    // The key outlives the queue entry, so a copy that arrives after playback is refused too.
    fire(e);
    EXPECT_EQ(audio.pending.size(), 2u) << "the fire cue and the impact, once";
    tick(100);
    EXPECT_EQ(plays_of(PlayerFire).size(), 1u);
    EXPECT_EQ(plays_of(ImpactWorld).size(), 1u);
    fire(e);
    EXPECT_TRUE(audio.pending.empty()) << "remembered after it played";
}

TEST_F(GroundAudioFixture, FullQueueGivesWayOnlyToHigherPriority)
{
    build(voiced());
    auto event = [&](GroundAudioCue cue, uint32_t source) {
        // Only the source differs between the events of one cue, which keeps their keys distinct;
        // equal keys would be taken for duplicates and the queue would not fill.
        return GroundAudioEvent { t, {}, { 100, source, 0, cue }, { 1, 1, 1 }, source, false };
    };
    for (uint32_t i = 0; i < GROUND_PENDING_LIMIT; ++i)
        enqueue_ground_audio_event(audio, event(ImpactWorld, i)); // priority 40
    // The queue now holds sources 0 to 63 at priority 40. A newcomer has to outrank the lowest
    // entry, and 40 does not outrank 40, so source 500 is turned away.
    enqueue_ground_audio_event(audio, event(ImpactWorld, 500));
    EXPECT_EQ(audio.pending.size(), 64u);
    EXPECT_EQ(audio.pending.back().key.source, 63u) << "an equal priority is dropped";
    EXPECT_EQ(audio.counters.dropped_budget, 1u);

    // 90 beats 40, so source 0, the first in among the lowest, is removed and 600 goes to the
    // back. The evicted event counts as a budget drop as well, hence 2.
    enqueue_ground_audio_event(audio, event(PlayerFire, 600)); // priority 90
    EXPECT_EQ(audio.pending.size(), 64u);
    EXPECT_EQ(audio.pending.front().key.source, 1u) << "the earliest of the lowest made room";
    EXPECT_EQ(audio.pending.back().key.source, 600u);
    EXPECT_EQ(audio.counters.dropped_budget, 2u);
}

TEST_F(GroundAudioFixture, LocalFireStealsTheOldestFireOfOthers)
{
    build(voiced()); // PlayerFire: 4 instances, priority 90
    tick(100);
    for (uint32_t shooter = 1; shooter <= 4; ++shooter) {
        fire(shot(shooter, 100, 1));
        // A frame for each shot and a 1 ms step give the four voices distinct start times, so
        // shooter 1 is the oldest. With 500 ms clips all four still sound at the fifth shot.
        tick(100);
        t += 1ms;
    }
    ASSERT_EQ(out.plays.size(), 4u);
    // All four instances are taken. At 110 against 90 this shot may steal at once, although the
    // oldest voice is just 4 ms old and an equal priority would have to wait for 80 ms.
    fire(shot(LOCAL, 100, 1)); // 90 + 20
    tick(100);
    ASSERT_EQ(out.plays.size(), 5u);
    EXPECT_EQ(out.stops, std::vector<uint64_t> { out.plays[0].id });
    EXPECT_TRUE(out.plays[4].flat) << "the local character's own shot plays without position";
}

TEST_F(GroundAudioFixture, EqualFireStealsOnlyAfterEightyMilliseconds)
{
    struct Case {
        GroundDuration gap;
        bool steals;
    };
    // With one instance and both shots at priority 90, the second takes over once the first has
    // sounded for 80 ms; 79 ms is still refused. The 500 ms clip rules out that the first voice
    // had simply ended.
    for (Case c : { Case { 30ms, false }, Case { 79ms, false }, Case { 80ms, true } }) {
        out = {};
        GroundCombatAudioConfig config = voiced();
        cue_of(config, PlayerFire).max_instances = 1;
        build(config);
        tick(100);
        fire(shot(1, 100, 1));
        tick(100);
        t += c.gap;
        fire(shot(2, 100, 1));
        tick(100);
        EXPECT_EQ(out.plays.size(), c.steals ? 2u : 1u) << c.gap.count();
        EXPECT_EQ(out.stops.size(), c.steals ? 1u : 0u) << c.gap.count();
    }
}

TEST_F(GroundAudioFixture, AlienPainAfterItsDeath)
{
    build(voiced());
    tick(100);
    fire(hit_shot(1, 100, 1, 50, ALIEN, true));
    tick(100);
    ASSERT_EQ(plays_of(AlienDeath).size(), 1u);

    // A death at tick 100 mutes pain up to and including that tick, whoever fired the shot, and
    // the event is refused while being recorded.
    fire(hit_shot(2, 100, 1, 50, ALIEN)); // the same tick as the death
    EXPECT_FALSE(pending_has(AlienPain));
    fire(hit_shot(2, 101, 2, 50, ALIEN)); // a later tick
    EXPECT_TRUE(pending_has(AlienPain));
}

// Also when the frame that recorded the death lasted longer than an event's
// life: at a few frames a second the death is first seen that much later.
TEST_F(GroundAudioFixture, DeathSilencesTheAlienInTheSameFrame)
{
    for (GroundDuration frame : { 0ms, 400ms }) {
        SCOPED_TRACE(frame.count());
        out = {};
        // The pain clip lasts 2 s, so it still sounds after the 400 ms frame and a stop can come
        // only from the death.
        build(voiced(), 2s);
        tick(99);
        fire(hit_shot(1, 99, 1, 50, ALIEN));
        tick(99);
        ASSERT_EQ(plays_of(AlienPain).size(), 1u);
        uint64_t const pain = plays_of(AlienPain)[0].id;

        // This shot queues two cues for actor 50, AlienAttack and AlienFire. The death is recorded
        // before the next frame, which has to discard the queued attack and stop the playing pain
        // but keep AlienFire.
        net::GroundShotEvent attack = shot(50, 100, 7);
        attack.shooter_kind = ALIEN;
        fire(attack);
        ASSERT_TRUE(pending_has(AlienAttack));
        fire(hit_shot(1, 100, 2, 50, ALIEN, true));
        t += frame;
        tick(100);
        EXPECT_EQ(out.stops, std::vector<uint64_t> { pain });
        EXPECT_EQ(plays_of(AlienAttack).size(), 0u);
        EXPECT_EQ(plays_of(AlienDeath).size(), 1u);
        EXPECT_EQ(plays_of(AlienFire).size(), 1u) << "the shot itself is not an alien voice";
    }
}

// The running flag becomes 1 or 0 in the fifth field; 0 with an unchanged action, start and
// sequence number means the action was cut short. The start tick and the sample's own tick are
// separate, and their difference is the progress.
GroundActionSample reload_sample(uint64_t tick, uint64_t start, uint16_t seq = 3, bool running = true)
{
    return { { 2, 0, 0 }, CharacterActionKind::Reload, start, seq, uint16_t(running ? 1 : 0), tick };
}

TEST_F(GroundAudioFixture, MarkersFireBetweenSamplesNotOnTheFirst)
{
    GroundCombatAudioConfig config = voiced();
    config.action_markers.push_back({ CharacterActionKind::Reload, ReloadOut, 25 });
    build(config);
    // A marker fires when its tick lies after the previous sample and no later than the new one.
    // The first sample merely sets the starting point at 100, so the tick-0 marker at 80 stays
    // quiet. The next sample spans 101 to 106 and catches 80 + 25 = 105.
    record_ground_action_audio(audio, visit, 8, reload_sample(100, 80), false);
    EXPECT_TRUE(audio.pending.empty()) << "a reload begun before the first sample fires nothing";
    record_ground_action_audio(audio, visit, 8, reload_sample(106, 80), false);
    ASSERT_EQ(audio.pending.size(), 1u);
    EXPECT_EQ(audio.pending[0].key, (GroundAudioEventKey { 105, 8, 3, ReloadOut }));
    EXPECT_EQ(audio.pending[0].position, (GroundPoint { 2, 0, 1 })) << "a metre above the character";
    record_ground_action_audio(audio, visit, 8, reload_sample(107, 80), false);
    EXPECT_EQ(audio.pending.size(), 1u) << "a marker fires once";
    record_ground_action_audio(audio, visit, 8, reload_sample(104, 80), false);
    EXPECT_EQ(audio.pending.size(), 1u) << "an older sample is ignored";

    // Seen idle, then reloading from its first tick: the tick-0 marker fires.
    record_ground_action_audio(audio, visit, 11, { { 0, 0, 0 }, std::nullopt, 0, 0, 0, 79 }, false);
    record_ground_action_audio(audio, visit, 11, reload_sample(80, 80), false);
    EXPECT_TRUE(std::any_of(audio.pending.begin(), audio.pending.end(),
        [](const auto& e) { return e.key == GroundAudioEventKey { 80, 11, 3, ReloadSequence }; }));

    // A reload that replaces an equip within one tick still fires its tick-0
    // marker, though that tick was already seen.
    record_ground_action_audio(audio, visit, 12, { { 0, 0, 0 }, std::nullopt, 0, 0, 0, 89 }, false);
    record_ground_action_audio(audio, visit, 12, { { 0, 0, 0 }, CharacterActionKind::Equip, 90, 6, 1, 90 }, false);
    // Both samples are of tick 90, so no new tick lies between them. The sequence number going
    // from 6 to 7 is what shows a fresh action whose markers start over.
    record_ground_action_audio(audio, visit, 12, reload_sample(90, 90, 7), false);
    EXPECT_TRUE(std::any_of(audio.pending.begin(), audio.pending.end(),
        [](const auto& e) { return e.key == GroundAudioEventKey { 90, 12, 7, ReloadSequence }; }));
}

TEST_F(GroundAudioFixture, ReloadSequenceLastsAsLongAsItsReload)
{
    struct Case {
        const char* name;
        std::optional<GroundActionSample> next; // the character's sample after the start
        uint64_t tick;
        bool stopped;
    };
    // The reload takes 60 ticks from 80, so 139 is its last tick and 140 ends the sound even
    // though the sample still reports the action as running.
    const Case cases[] = {
        { "still reloading at tick 139", reload_sample(139, 80), 139, false },
        { "60 ticks after the start", reload_sample(140, 80), 140, true },
        { "interrupted", reload_sample(90, 80, 3, false), 90, true },
        { "a new action", GroundActionSample { { 2, 0, 0 }, CharacterActionKind::Equip, 90, 4, 1, 90 }, 90, true },
    };
    for (const Case& c : cases) {
        out = {};
        // The clock stands still in this test and the clips last 5 s, so a stop cannot come from
        // the recording running out.
        build(voiced(), 5s);
        record_ground_action_audio(audio, visit, 8, { { 2, 0, 0 }, std::nullopt, 0, 0, 0, 79 }, false);
        record_ground_action_audio(audio, visit, 8, reload_sample(80, 80), false);
        tick(80);
        ASSERT_EQ(plays_of(ReloadSequence).size(), 1u) << c.name;
        record_ground_action_audio(audio, visit, 8, *c.next, false);
        tick(c.tick);
        EXPECT_EQ(out.stops.size(), c.stopped ? 1u : 0u) << c.name;
    }
}

TEST_F(GroundAudioFixture, StalenessWindowCaseTable)
{
    struct Case {
        const char* name;
        uint64_t event_tick;
        GroundDuration wait; // before the frame of the event's tick
        bool plays;
        GroundDuration slow_frame = 0ms; // from the recording to the first frame after it
    };
    const Case cases[] = {
        { "5 ticks ahead is dropped", 105, 100ms, false },
        { "4 ticks ahead waits for its tick", 104, 130ms, true },
        { "4 ticks ahead, but its tick comes too late", 104, 260ms, false },
        { "8 ticks behind still plays", 92, 0ms, true },
        { "9 ticks behind is stale", 91, 0ms, false },
        { "recorded 400 ms before a slow frame's update, it plays there", 100, 0ms, true, 400ms },
        { "first seen 200 ms after its recording, its life starts there", 104, 200ms, true, 200ms },
        { "first seen late, it still waits no longer than its life", 104, 260ms, false, 200ms },
    };
    for (const Case& c : cases) {
        out = {};
        build(voiced());
        // The state has seen no frame yet, so the tick cannot be judged on recording. The update
        // at 100 does it, where 105 is too far ahead and 91 too old.
        record_ground_dry_fire_audio(audio, visit, LOCAL, 1, c.event_tick, { 0, 0, 0 });
        // An event's life is counted from the first frame that sees it. With slow_frame and wait
        // both 200 ms it is 400 ms old when its tick comes but has waited just 200 ms, so it
        // plays; a wait of 260 ms is too long.
        t += c.slow_frame;
        tick(100);
        t += c.wait;
        tick(std::max<uint64_t>(c.event_tick, 100));
        EXPECT_EQ(out.plays.size(), c.plays ? 1u : 0u) << c.name;
    }
}

TEST_F(GroundAudioFixture, ShotOlderThanTheWindowIsDroppedOnArrival)
{
    build(voiced());
    // The current tick is known before this shot arrives, so 100 - 91 = 9 exceeds the limit of 8
    // and no frame is needed to refuse it.
    tick(100);
    fire(shot(1, 91, 1));
    EXPECT_TRUE(audio.pending.empty());
    EXPECT_EQ(audio.counters.dropped_stale, 1u);
}

TEST_F(GroundAudioFixture, OwnerHitIsFlatOtherHitsAreSpatialWithinRange)
{
    struct Case {
        const char* name;
        uint32_t struck;
        GroundPoint listener;
        bool plays;
        bool flat;
    };
    const Case cases[] = {
        { "the local character hit, far from the listener", LOCAL, { 500, 0, 0 }, true, true },
        { "another character within 40 m", 8, { 10, 30, 1 }, true, false },
        { "another character beyond 40 m", 8, { 10, 41, 1 }, false, false },
    };
    for (const Case& c : cases) {
        out = {};
        build(voiced());
        tick(100, c.listener);
        // Distance is measured to the end of the shot at { 10, 0, 1 }, which makes 30 m and 41 m
        // for the last two rows. The shot also has a fire cue, so the test looks at ImpactBody
        // alone.
        fire(hit_shot(1, 100, 1, c.struck, PILOT));
        tick(100, c.listener);
        auto const hits = plays_of(ImpactBody);
        ASSERT_EQ(hits.size(), c.plays ? 1u : 0u) << c.name;
        if (!c.plays)
            continue;
        EXPECT_EQ(hits[0].flat, c.flat) << c.name;
        if (!c.flat) {
            EXPECT_EQ(hits[0].position, (GroundPoint { 10, 0, 1 })) << c.name;
        }
        // The gain is the same when flat and at 30 m, so the value handed to the output contains
        // no falloff with distance.
        EXPECT_FLOAT_EQ(hits[0].gain, 0.55f) << c.name;
    }
}

TEST_F(GroundAudioFixture, SilentDefaultsPlayNothing)
{
    build(silent_ground_audio_config());
    tick(100);
    fire(hit_shot(1, 100, 1, 8, PILOT));
    record_ground_dry_fire_audio(audio, visit, LOCAL, 1, 100, { 0, 0, 0 });
    tick(100);
    EXPECT_TRUE(out.plays.empty());
    // The shot asks for a fire cue and a body impact and the dry fire for one more: 2 + 1 = 3.
    EXPECT_EQ(audio.counters.dropped_silent, 3u);
    EXPECT_EQ(audio.counters.configured_cues, 0u);
    EXPECT_EQ(audio.silent_cues.size(), 15u);
    EXPECT_TRUE(clips.requests.empty());
}

TEST_F(GroundAudioFixture, VariantAlternation)
{
    for (size_t variants : { size_t(1), size_t(2) }) {
        out = {};
        build(voiced(variants));
        std::vector<uint32_t> heard;
        // Tick and sequence number both move on, so no shot is a duplicate, and the 1 s step
        // outlasts the 500 ms clip. Two recordings without a repeat amount to strict alternation.
        for (uint16_t i = 0; i < 12; ++i) {
            uint64_t const tick_number = 100 + i;
            size_t const before = out.plays.size();
            fire(shot(1, tick_number, i));
            tick(tick_number);
            t += 1s; // the voice has ended
            ASSERT_EQ(out.plays.size(), before + 1);
            heard.push_back(out.plays.back().clip);
        }
        ASSERT_EQ(heard.size(), 12u);
        for (size_t i = 1; i < heard.size(); ++i) {
            if (variants == 1)
                EXPECT_EQ(heard[i], heard[0]);
            else
                EXPECT_NE(heard[i], heard[i - 1]) << "play " << i;
        }
    }
}

TEST_F(GroundAudioFixture, ShotOfAnotherVisitIsIgnored)
{
    build(voiced());
    GroundAudioVisit other = visit;
    other.instance = 4;
    record_ground_shot_audio(audio, other, shot(1, 100, 1), LOCAL);
    EXPECT_TRUE(audio.pending.empty());
    reset_ground_audio(audio);
    fire(shot(1, 100, 1));
    EXPECT_TRUE(audio.pending.empty()) << "no visit after leaving";
}

TEST_F(GroundAudioFixture, UnloadedRecordingsAreNeverReplayed)
{
    // build() is avoided because it also loads the clips, and here the requests have to stay
    // unanswered at first.
    auto built = build_ground_audio_state(voiced());
    audio = std::move(*built);
    audio.clock = [this] { return t; };
    load_ground_audio_cues(audio, clips, visit);
    tick(100);
    record_ground_dry_fire_audio(audio, visit, LOCAL, 1, 100, { 0, 0, 0 });
    tick(100);
    EXPECT_EQ(audio.counters.dropped_unready, 1u);
    EXPECT_EQ(audio.counters.unready_variants, 15u);
    clips.load_all(500ms);
    // The clips are ready now, but the event was dropped rather than held back, so a late load
    // brings up no old sound.
    tick(100);
    EXPECT_TRUE(out.plays.empty());
    EXPECT_EQ(audio.counters.ready_cues, 15u);

    clips.loaded[clips.handle(asset_of(DryFire))] = 10s + 1ms;
    record_ground_dry_fire_audio(audio, visit, LOCAL, 2, 101, { 0, 0, 0 });
    tick(101);
    EXPECT_TRUE(out.plays.empty()) << "a recording over ten seconds never plays";
}

TEST_F(GroundAudioFixture, DropReasonsCaseTable)
{
    struct Case {
        const char* name;
        bool live;
        bool fail;
        uint64_t GroundAudioCounters::*counter;
    };
    const Case cases[] = {
        { "no real output", false, false, &GroundAudioCounters::dropped_no_output },
        { "the engine refuses", true, true, &GroundAudioCounters::playback_failures },
    };
    for (const Case& c : cases) {
        out = {};
        out.live = c.live;
        out.fail = c.fail;
        build(voiced());
        record_ground_dry_fire_audio(audio, visit, LOCAL, 1, 100, { 0, 0, 0 });
        tick(100);
        EXPECT_EQ(audio.counters.*c.counter, 1u) << c.name;
        // A play that did not start must leave no voice behind, or it would take up an instance
        // with nothing sounding.
        EXPECT_TRUE(audio.voices.empty()) << c.name;
    }
}

TEST_F(GroundAudioFixture, CooldownPerSourceAndCue)
{
    build(voiced()); // ImpactBody: 2 ticks
    tick(100);
    fire(hit_shot(1, 100, 1, 8, PILOT));
    tick(100);
    // One tick after the hit at 100 is within the cooldown of 2, so this impact is dropped, while
    // actor 12 has a cooldown of its own. The shooters differ, so their fire cues add nothing to
    // the count.
    fire(hit_shot(2, 101, 1, 8, PILOT)); // the same actor struck a tick later
    tick(101);
    fire(hit_shot(3, 101, 1, 12, PILOT)); // another actor
    tick(101);
    EXPECT_EQ(plays_of(ImpactBody).size(), 2u);
    EXPECT_EQ(audio.counters.dropped_cooldown, 1u);
}

TEST_F(GroundAudioFixture, SharedRecordingIsRequestedOnce)
{
    GroundCombatAudioConfig config = silent_ground_audio_config();
    cue_of(config, PlayerFire).variants.push_back({ "sfx/shot", 1.0f });
    cue_of(config, AlienFire).variants.push_back({ "sfx/shot", 0.5f });
    build(config);
    // This is a second load for the same visit, after the one in build(). Neither it nor the
    // second cue that shares the recording may request the clip again.
    load_ground_audio_cues(audio, clips, visit);
    EXPECT_EQ(clips.requests, std::vector<std::string> { "sfx/shot" });
    EXPECT_EQ(audio.counters.configured_cues, 2u);
}

// The warnings of the log target, written to a temporary file while alive.
struct WarningLog {
    std::FILE* file = std::tmpfile();
    WarningLog()
    {
        EXPECT_TRUE(log::redirect_logging(file, { *log::parse_log_filter("client::ground_combat_audio=warn"), false }));
    }
    // Logging leaves the file before it is closed; otherwise the logger would still hold a closed
    // stream.
    ~WarningLog()
    {
        (void)log::redirect_logging(stdout, { log::LogFilter::at_level(log::Level::off), false });
        std::fclose(file);
    }
    size_t count(std::string_view text)
    {
        // Buffered messages have to reach the file before it is read from the start. Reading runs
        // to the end and leaves the position there, so later messages are appended and a further
        // count() includes the earlier ones.
        std::fflush(file);
        std::rewind(file);
        std::string all;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            all.append(buffer, n);
        size_t found = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++found;
        return found;
    }
};

TEST_F(GroundAudioFixture, EachSilentCueAndMissingRecordingIsReportedOnce)
{
    WarningLog log;
    build(silent_ground_audio_config());
    load_ground_audio_cues(audio, clips, visit); // a later visit
    EXPECT_EQ(log.count("ground audio has no production recordings; cue remains silent"), 15u);

    audio = std::move(*build_ground_audio_state(voiced()));
    audio.clock = [this] { return t; };
    // No clip is loaded, so all 15 recordings stay unready. Counted from the load below, 4999 ms
    // gives no warning, 5000 ms gives one for each, and the following frame adds none.
    clips.loaded.clear();
    load_ground_audio_cues(audio, clips, visit);
    t += 4999ms;
    tick(100);
    char const* unready = "ground recording unavailable or exceeds ten seconds";
    EXPECT_EQ(log.count(unready), 0u) << "not before five seconds of the visit";
    t += 1ms;
    tick(101);
    tick(102);
    EXPECT_EQ(log.count(unready), 15u) << "once for each recording";
}

TEST(GroundAudioState, SetUpFromTheAssetsFolder)
{
    // The assets folder of the build has to hold the cooked configuration. A folder that does not
    // exist leads to the silent configuration instead of an error.
    GroundCombatAudio const cooked = set_up_ground_combat_audio(std::filesystem::path(TERVANIX_BUILD_DIR) / "assets");
    EXPECT_GT(cooked.counters.configured_cues, 0u) << "the cooked configuration is used";
    GroundCombatAudio const missing = set_up_ground_combat_audio("/nonexistent/assets");
    EXPECT_EQ(missing.config, silent_ground_audio_config());
    EXPECT_EQ(missing.silent_cues.size(), 15u);
}

TEST(GroundAudioState, RefusesAnInvalidConfiguration)
{
    GroundCombatAudioConfig config = silent_ground_audio_config();
    config.max_voices = 0;
    auto built = build_ground_audio_state(config);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().one_line(), "ground audio voice budget must be 1..=32");
}

TEST(GroundAudioState, PitchStaysInItsInterval)
{
    for (uint64_t tick = 0; tick < 200; ++tick) {
        // Both ends of the interval are allowed results, and an interval of zero width has to
        // return its one value exactly.
        double const pitch = ground_event_pitch({ tick, uint32_t(tick * 7), uint16_t(tick), PlayerFire }, { 0.9, 1.1 });
        EXPECT_GE(pitch, 0.9);
        EXPECT_LE(pitch, 1.1);
    }
    EXPECT_EQ(ground_event_pitch({ 5, 5, 5, PlayerFire }, { 1.0, 1.0 }), 1.0);
}

} // namespace
} // namespace tervanix::client
