/*
 * Checks the ground combat audio configuration along its path from text to use: reading the
 * document, validating its rules, and loading a file with the silent configuration as fallback.
 * The rule table starts from a small valid configuration, applies an edit and compares the exact
 * message, so it fixes the order of the rules as well as their limits. Reading errors and rule
 * failures are told apart by the shape of their error chain. The built-in cue settings are
 * compared with a table of their own.
 */
#include "client/audio/ground_audio_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>

namespace tervanix::client {
namespace {

namespace fs = std::filesystem;
using net::CharacterActionKind;
using enum GroundAudioCue;

// The text mixes the accepted forms: a line comment, records with and without their names, fields
// in differing order, whole numbers for fractional fields, and trailing commas.
// FileFallsBackToSilence loads it as well, so it must also keep the validation rules; for example
// its max_instances of 4 has to stay within max_voices of 16.
constexpr std::string_view VALID = R"(
// A small configuration with every form the reader takes.
GroundCombatAudioConfig(
    max_voices: 16,
    stale_ticks: 8,
    cues: [
        GroundAudioCueConfig(
            cue: PlayerFire,
            variants: [GroundAudioVariant(asset: "audio/fire_a", gain: 1), (gain: 0.5, asset: "audio/fire_b",)],
            gain: 0.7,
            owner_gain: 1.0,
            pitch: (0.98, 1.02),
            min_distance: 1.5,
            max_distance: 40,
            priority: 90,
            max_instances: 4,
            actor_cooldown_ticks: 0,
        ),
    ],
    action_markers: [(action: Equip, cue: Equip, at_tick: 17), (at_tick: 0, cue: ReloadSequence, action: Reload)],
)
)";

TEST(GroundAudioConfig, ReadsEveryForm)
{
    auto config = parse_ground_audio_config(VALID);
    ASSERT_TRUE(config) << config.error().one_line();
    EXPECT_EQ(config->max_voices, 16);
    ASSERT_EQ(config->cues.size(), 1u);
    // This variant gives gain before asset and ends in a comma, so a reader that went by position
    // instead of by field name would fail here.
    EXPECT_EQ(config->cues[0].variants[1].asset, "audio/fire_b");
    EXPECT_EQ(config->cues[0].variants[0].gain, 1.0f);
    EXPECT_EQ(config->cues[0].pitch, (std::array<double, 2> { 0.98, 1.02 }));
    ASSERT_EQ(config->action_markers.size(), 2u);
    EXPECT_EQ(config->action_markers[1].action, CharacterActionKind::Reload);

    // Other order, no names, no trailing commas: the same configuration.
    auto reordered = parse_ground_audio_config(R"((action_markers: [(action: Equip, cue: Equip, at_tick: 17),
        (action: Reload, cue: ReloadSequence, at_tick: 0)], cues: [(cue: PlayerFire, variants: [(asset: "audio/fire_a",
        gain: 1.0), (asset: "audio/fire_b", gain: 0.5)], gain: 0.7, owner_gain: 1, pitch: (0.98, 1.02), min_distance: 1.5,
        max_distance: 40.0, priority: 90, max_instances: 4, actor_cooldown_ticks: 0, future: [1, (x: 2)])],
        stale_ticks: 8, max_voices: 16, unknown: "skipped"))");
    // The fields future and unknown belong to no record. The reader has to step over their values,
    // including the nested list and record, for the equality below to hold.
    ASSERT_TRUE(reordered) << reordered.error().one_line();
    EXPECT_EQ(*reordered, *config);
}

// Document form faults: each is a reading error under the parsing line.
TEST(GroundAudioConfig, DocumentFormFaults)
{
    // reader_part is searched for anywhere in the root cause, so a case names just the telling
    // piece of the reader's message and leaves out the position and the rest of the wording.
    struct Case {
        std::string_view name, text, reader_part;
    };
    // 256 and 65536 are the first values too large for 8 and 16 bits. The reader has to refuse
    // them itself: cut down to the field's width, 256 voices would become 0, and the failure would
    // come from the rules instead of from the reader. The pitch cases keep a whole cue around the
    // fault, so that nothing but the brackets or the count of numbers is wrong.
    Case const cases[] = {
        { "missing markers", "(max_voices: 1, stale_ticks: 1, cues: [])", "`action_markers`" },
        { "duplicate field", "(max_voices: 1, max_voices: 1, stale_ticks: 1, cues: [], action_markers: [])",
            "duplicate field named `max_voices`" },
        { "negative integer", "(max_voices: -1, stale_ticks: 1, cues: [], action_markers: [])", "" },
        { "256 in 8 bits", "(max_voices: 256, stale_ticks: 1, cues: [], action_markers: [])", "" },
        { "65536 in 16 bits", "(max_voices: 1, stale_ticks: 65536, cues: [], action_markers: [])", "" },
        { "unknown cue", "(max_voices: 1, stale_ticks: 1, cues: [], action_markers: [(action: Equip, cue: Bang,"
                         " at_tick: 0)])",
            "Bang" },
        { "quoted cue", "(max_voices: 1, stale_ticks: 1, cues: [], action_markers: [(action: Equip, cue: \"Equip\","
                        " at_tick: 0)])",
            "" },
        { "pitch in brackets", "(max_voices: 1, stale_ticks: 1, action_markers: [], cues: [(cue: DryFire, variants: [],"
                               " gain: 1, owner_gain: 1, pitch: [1.0, 1.0], min_distance: 1, max_distance: 2,"
                               " priority: 0, max_instances: 1, actor_cooldown_ticks: 0)])",
            "" },
        { "pitch of one", "(max_voices: 1, stale_ticks: 1, action_markers: [], cues: [(cue: DryFire, variants: [],"
                          " gain: 1, owner_gain: 1, pitch: (1.0), min_distance: 1, max_distance: 2,"
                          " priority: 0, max_instances: 1, actor_cooldown_ticks: 0)])",
            "an array of length 2" },
        { "pitch of three", "(max_voices: 1, stale_ticks: 1, action_markers: [], cues: [(cue: DryFire, variants: [],"
                            " gain: 1, owner_gain: 1, pitch: (1.0, 1.0, 1.0), min_distance: 1, max_distance: 2,"
                            " priority: 0, max_instances: 1, actor_cooldown_ticks: 0)])",
            "" },
        { "wrong record name", "Config(max_voices: 1, stale_ticks: 1, cues: [], action_markers: [])", "" },
        { "no parenthesis", "GroundCombatAudioConfig", "" },
        { "trailing text", "(max_voices: 1, stale_ticks: 1, cues: [], action_markers: []) ;", "" },
    };
    for (const Case& c : cases) {
        auto config = parse_ground_audio_config(c.text);
        ASSERT_FALSE(config) << c.name;
        // The chain has two links, the fixed parsing line on top and the reader's own error
        // beneath it. A broken rule gives a chain of one, as RuleFailureIsTheMessageAlone checks.
        ASSERT_EQ(config.error().chain().size(), 2u) << c.name;
        EXPECT_EQ(config.error().message(), "parsing ground combat audio config") << c.name;
        EXPECT_NE(config.error().root_cause().find(c.reader_part), std::string::npos)
            << c.name << ": " << config.error().root_cause();
        EXPECT_TRUE(config.error().root_cause().starts_with("1:")) << c.name;
    }
}

// A cue that passes every rule. The values follow the field order: gain and owner gain 1, a pitch
// interval of exactly 1, distances from 1 to 10, priority 0, one instance and no cooldown. The
// distance rows below depend on the 10: setting min_distance to 10 makes both ends equal.
GroundAudioCueConfig good_cue(GroundAudioCue cue = DryFire)
{
    return { cue, { { "audio/a", 1.0f } }, 1.0f, 1.0f, { 1.0, 1.0 }, 1.0f, 10.0f, 0, 1, 0 };
}

// The valid start of each rule case: 4 voices, a stale window of 8 ticks, one DryFire cue and one
// Equip marker at tick 0. The budget of 4 matters to the instance rows, where 4 instances pass and
// 5 fail. The marker's cue has no entry among the cues, which is allowed.
GroundCombatAudioConfig base()
{
    return { 4, 8, { good_cue() }, { { CharacterActionKind::Equip, Equip, 0 } } };
}

using Edit = std::function<void(GroundCombatAudioConfig&)>;

TEST(GroundAudioConfig, RuleOrderCaseTable)
{
    // NaN compares false with everything, so a check written as "below the minimum or above the
    // maximum" would let it through. The NaN rows hold the rules to a form that refuses it.
    float const nan = std::nanf("");
    float const inf = INFINITY;
    struct Case {
        std::string_view name;
        Edit edit;
        std::string_view expected; // "" passes
    };
    // Returns its argument unchanged; the call converts the lambda to an Edit and does nothing
    // more.
    auto cue = [](Edit edit) { return edit; };
    // Makes an edit that replaces the first cue's variants with the named assets, each at gain 1,
    // so that only the rules on asset names and on the number of variants can object. The inner
    // lambda holds its own copy of the list because it runs later, when the parameter is gone.
    auto variants = [](std::vector<std::string> assets) {
        return [assets](GroundCombatAudioConfig& c) {
            c.cues[0].variants.clear();
            for (const std::string& asset : assets)
                c.cues[0].variants.push_back({ asset, 1.0f });
        };
    };
    // Validation reports the first broken rule, so a row breaks one rule alone unless it tests the
    // order of two. Limits are mostly tried from both sides, such as a cooldown of 600 that passes
    // and 601 that fails. The last tick of a marker depends on its action: 60 for Reload, 71 for
    // Equip and 79 for Holster, while the Jump and Land rows fail even at tick 0.
    Case const cases[] = {
        { "base", [](auto&) { }, "" },
        { "empty lists", [](auto& c) { c.cues.clear(); c.action_markers.clear(); }, "" },
        { "voices 0", [](auto& c) { c.max_voices = 0; }, "ground audio voice budget must be 1..=32" },
        { "voices 33", [](auto& c) { c.max_voices = 33; }, "ground audio voice budget must be 1..=32" },
        { "voices 1", [](auto& c) { c.max_voices = 1; }, "" },
        { "voices 32", [](auto& c) { c.max_voices = 32; }, "" },
        // The voice budget comes before the stale window.
        { "voices and stale both bad", [](auto& c) { c.max_voices = 0; c.stale_ticks = 0; },
            "ground audio voice budget must be 1..=32" },
        { "stale 0", [](auto& c) { c.stale_ticks = 0; }, "ground audio stale window must be 1..=30 ticks" },
        { "stale 31", [](auto& c) { c.stale_ticks = 31; }, "ground audio stale window must be 1..=30 ticks" },
        { "stale 30", [](auto& c) { c.stale_ticks = 30; }, "" },
        // Sixteen entries are refused before any entry is looked at.
        { "16 cues", [](auto& c) { c.cues.assign(16, good_cue()); c.cues[0].gain = -1; },
            "too many ground audio cues" },
        { "duplicate cue", [](auto& c) { c.cues.push_back(good_cue()); }, "duplicate ground audio cue" },
        { "all 15 cues", [](auto& c) {
             c.cues.clear();
             // Casting 0 to 14 gives fifteen different cues, the longest list that passes: sixteen
             // entries are refused for their number alone, before duplicates are looked for.
             for (uint8_t i = 0; i < 15; ++i) c.cues.push_back(good_cue(static_cast<GroundAudioCue>(i)));
         }, "" },
        { "13 variants", [](auto& c) { c.cues[0].variants.resize(13, { "audio/x", 1.0f }); }, "too many cue variations" },
        { "12 variants", variants({ "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11" }), "" },
        { "no variants", variants({}), "" },
        { "gain 2.5", cue([](auto& c) { c.cues[0].gain = 2.5f; }), "invalid cue gain" },
        { "gain NaN", cue([=](auto& c) { c.cues[0].gain = nan; }), "invalid cue gain" },
        { "owner gain -0.1", cue([](auto& c) { c.cues[0].owner_gain = -0.1f; }), "invalid cue gain" },
        { "gain 2", cue([](auto& c) { c.cues[0].gain = 2.0f; }), "" },
        { "gain beats pitch", cue([](auto& c) { c.cues[0].gain = 3; c.cues[0].pitch = { 2, 2 }; }), "invalid cue gain" },
        { "pitch reversed", cue([](auto& c) { c.cues[0].pitch = { 1.1, 1.0 }; }), "invalid cue pitch interval" },
        { "pitch low", cue([](auto& c) { c.cues[0].pitch = { 0.79, 1.0 }; }), "invalid cue pitch interval" },
        { "pitch high", cue([](auto& c) { c.cues[0].pitch = { 1.0, 1.21 }; }), "invalid cue pitch interval" },
        { "pitch inf", cue([](auto& c) { c.cues[0].pitch = { 1.0, INFINITY }; }), "invalid cue pitch interval" },
        { "pitch 0.8 to 1.2", cue([](auto& c) { c.cues[0].pitch = { 0.8, 1.2 }; }), "" },
        { "min distance 0", cue([](auto& c) { c.cues[0].min_distance = 0; }), "invalid cue attenuation" },
        { "min equals max", cue([](auto& c) { c.cues[0].min_distance = 10; }), "invalid cue attenuation" },
        { "max 100.5", cue([](auto& c) { c.cues[0].max_distance = 100.5f; }), "invalid cue attenuation" },
        { "max inf", cue([=](auto& c) { c.cues[0].max_distance = inf; }), "invalid cue attenuation" },
        { "max 100", cue([](auto& c) { c.cues[0].max_distance = 100; }), "" },
        { "instances 0", cue([](auto& c) { c.cues[0].max_instances = 0; }), "invalid cue concurrency/cooldown" },
        { "instances over budget", cue([](auto& c) { c.cues[0].max_instances = 5; }), "invalid cue concurrency/cooldown" },
        { "instances at budget", cue([](auto& c) { c.cues[0].max_instances = 4; }), "" },
        { "cooldown 601", cue([](auto& c) { c.cues[0].actor_cooldown_ticks = 601; }), "invalid cue concurrency/cooldown" },
        { "cooldown 600", cue([](auto& c) { c.cues[0].actor_cooldown_ticks = 600; }), "" },
        { "empty asset", variants({ "" }), "invalid or repeated cue asset id" },
        { "blank asset", variants({ "   " }), "invalid or repeated cue asset id" },
        { "161-byte asset", variants({ std::string(161, 'a') }), "invalid or repeated cue asset id" },
        { "160-byte asset", variants({ std::string(160, 'a') }), "" },
        { "dot dot", variants({ "audio/../x" }), "invalid or repeated cue asset id" },
        { "single dots", variants({ "audio/./x.wav" }), "" },
        { "tab", variants({ "audio/\tx" }), "invalid or repeated cue asset id" },
        { "next line", variants({ "audio/\u0085x" }), "invalid or repeated cue asset id" },
        { "padded asset kept", variants({ " audio/x " }), "" },
        { "repeated asset", variants({ "audio/x", "audio/y", "audio/x" }), "invalid or repeated cue asset id" },
        { "same asset in two cues", [](auto& c) { c.cues.push_back(good_cue(AlienFire)); }, "" },
        { "variant gain 2.1", cue([](auto& c) { c.cues[0].variants[0].gain = 2.1f; }), "invalid variant gain" },
        { "variant gain NaN", cue([=](auto& c) { c.cues[0].variants[0].gain = nan; }), "invalid variant gain" },
        // A bad asset of a later variant comes after an earlier variant's gain.
        { "gain then asset", [](auto& c) { c.cues[0].variants = { { "a", 3.0f }, { "", 1.0f } }; }, "invalid variant gain" },
        // All checks of the first entry before those of the second.
        { "first entry wins", [](auto& c) {
             // The first entry breaks a late check, its variant gain, and the second an early one,
             // its cue gain. Checking one rule across all entries before the next rule would
             // report the cue gain instead.
             c.cues[0].variants[0].gain = 3;
             c.cues.push_back(good_cue(AlienFire));
             c.cues[1].gain = 3;
         }, "invalid variant gain" },
        // Markers come after every cue.
        { "cue before marker", [](auto& c) { c.cues[0].gain = 3; c.action_markers[0].at_tick = 99; }, "invalid cue gain" },
        { "17 markers", [](auto& c) { c.action_markers.assign(17, { CharacterActionKind::Equip, Equip, 0 }); },
            "too many action audio markers" },
        { "jump", [](auto& c) { c.action_markers[0].action = CharacterActionKind::Jump; }, "invalid action audio marker" },
        { "land", [](auto& c) { c.action_markers[0].action = CharacterActionKind::Land; }, "invalid action audio marker" },
        { "player fire cue", [](auto& c) { c.action_markers[0].cue = PlayerFire; }, "invalid action audio marker" },
        { "dry fire cue", [](auto& c) { c.action_markers[0].cue = DryFire; }, "invalid action audio marker" },
        { "reload 60", [](auto& c) { c.action_markers[0] = { CharacterActionKind::Reload, ReloadReady, 60 }; }, "" },
        { "reload 61", [](auto& c) { c.action_markers[0] = { CharacterActionKind::Reload, ReloadReady, 61 }; },
            "invalid action audio marker" },
        { "equip 71", [](auto& c) { c.action_markers[0].at_tick = 71; }, "" },
        { "equip 72", [](auto& c) { c.action_markers[0].at_tick = 72; }, "invalid action audio marker" },
        { "holster 79", [](auto& c) { c.action_markers[0] = { CharacterActionKind::Holster, Stow, 79 }; }, "" },
        { "holster 80", [](auto& c) { c.action_markers[0] = { CharacterActionKind::Holster, Stow, 80 }; },
            "invalid action audio marker" },
        { "same marker at two ticks", [](auto& c) { c.action_markers.push_back({ CharacterActionKind::Equip, Equip, 5 }); },
            "" },
        { "same marker twice", [](auto& c) { c.action_markers.push_back(c.action_markers[0]); },
            "duplicate action audio marker" },
        { "marker cue without an entry", [](auto& c) { c.cues.clear(); }, "" },
        { "priority 255", cue([](auto& c) { c.cues[0].priority = 255; }), "" },
    };
    for (const Case& c : cases) {
        // A fresh base for each case keeps one edit from reaching the next. The edit may leave the
        // configuration in a state the reader would never produce, such as NaN or a repeated cue,
        // because validation is called directly.
        GroundCombatAudioConfig config = base();
        c.edit(config);
        auto checked = validate_ground_audio_config(config);
        // Both outcomes become a string_view, a pass an empty one, so a single comparison covers a
        // wrong message, an unexpected failure and an unexpected pass.
        EXPECT_EQ(checked ? std::string_view {} : checked.error(), c.expected) << c.name;
    }
}

TEST(GroundAudioConfig, RuleFailureIsTheMessageAlone)
{
    // The document reads without fault, and max_voices of 0 then breaks a rule. Comparing the
    // whole chain shows that no parsing line is put on top of the rule's message.
    auto config = parse_ground_audio_config("(max_voices: 0, stale_ticks: 1, cues: [], action_markers: [])");
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().chain(), std::vector<std::string> { "ground audio voice budget must be 1..=32" });
}

TEST(GroundAudioConfig, SilentConfigurationPassesItsRules)
{
    GroundCombatAudioConfig const silent = silent_ground_audio_config();
    // The fallback has to keep the same rules as a loaded file, since load_ground_audio_config
    // hands it out in place of one.
    EXPECT_TRUE(validate_ground_audio_config(silent));
    EXPECT_EQ(silent.max_voices, 16);
    EXPECT_EQ(silent.stale_ticks, 8);
    ASSERT_EQ(silent.cues.size(), GROUND_AUDIO_CUE_COUNT);
    for (size_t i = 0; i < silent.cues.size(); ++i) {
        // Entry i holds the cue whose value is i, so the checks by index below always meet the
        // same cues.
        EXPECT_EQ(silent.cues[i].cue, static_cast<GroundAudioCue>(i));
        EXPECT_TRUE(silent.cues[i].variants.empty());
        EXPECT_EQ(silent.cues[i].pitch, (std::array<double, 2> { 0.98, 1.02 }));
    }
    // The table of the next test has the same values: priority 95 belongs to AlienDeath alone, a
    // cooldown of 90 to AlienAlert alone, and a reach of 28 to the four Alien cues at its end.
    EXPECT_EQ(silent.cues[13].priority, 95);
    EXPECT_EQ(silent.cues[14].actor_cooldown_ticks, 90);
    EXPECT_EQ(silent.cues[11].max_distance, 28.0f);
    ASSERT_EQ(silent.action_markers.size(), 4u);
    // Tick 60 is the last one a Reload marker may have, so moving this marker one tick later would
    // make the silent configuration break its own rules.
    EXPECT_EQ(silent.action_markers[3], (GroundActionAudioMarker { CharacterActionKind::Reload, ReloadReady, 60 }));
}

TEST(GroundAudioConfig, DefaultCueSettingsFollowTheirTable)
{
    // Holds just the settings that differ between cues. Owner gain, pitch interval and minimum
    // distance are the same for all of them and are compared with constants in the loop.
    struct Row {
        GroundAudioCue cue;
        float gain;
        float max_distance;
        uint8_t priority;
        uint8_t max_instances;
        uint16_t cooldown;
    };
    std::vector<Row> const rows {
        { PlayerFire, 0.7f, 40, 90, 4, 0 },
        { AlienFire, 0.6f, 40, 75, 4, 0 },
        { ImpactWorld, 0.5f, 40, 40, 4, 0 },
        { ImpactBody, 0.55f, 40, 65, 4, 2 },
        { Equip, 0.65f, 40, 60, 2, 0 },
        { Stow, 0.65f, 40, 60, 2, 0 },
        { ReloadOut, 0.65f, 40, 60, 2, 0 },
        { ReloadIn, 0.65f, 40, 60, 2, 0 },
        { ReloadReady, 0.65f, 40, 60, 2, 0 },
        { ReloadSequence, 0.65f, 40, 60, 2, 0 },
        { DryFire, 0.6f, 40, 70, 1, 8 },
        { AlienAttack, 0.4f, 28, 35, 2, 45 },
        { AlienPain, 0.45f, 28, 55, 3, 24 },
        { AlienDeath, 0.5f, 28, 95, 3, 60 },
        { AlienAlert, 0.4f, 28, 45, 2, 90 },
    };
    // Asked in reverse order, so the result's order is the caller's.
    std::vector<GroundAudioCue> asked;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        asked.push_back(row->cue);
    std::vector<GroundAudioCueConfig> const cues = default_ground_audio_cues(asked);
    // Checked before the loop, which indexes both lists by the number of rows.
    ASSERT_EQ(cues.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Undoes the reversal: with 15 rows, result 0 belongs to row 14 and result 14 to row 0.
        Row const& row = rows[rows.size() - 1 - i];
        GroundAudioCueConfig const& cue = cues[i];
        // Adds the index to each failure message of this turn; the comparisons alone would not say
        // which cue differs.
        SCOPED_TRACE(i);
        EXPECT_EQ(cue.cue, row.cue);
        EXPECT_TRUE(cue.variants.empty());
        EXPECT_FLOAT_EQ(cue.gain, row.gain);
        EXPECT_EQ(cue.owner_gain, 1.0f);
        EXPECT_EQ(cue.pitch, (std::array<double, 2> { 0.98, 1.02 }));
        EXPECT_EQ(cue.min_distance, 1.5f);
        EXPECT_EQ(cue.max_distance, row.max_distance);
        EXPECT_EQ(cue.priority, row.priority);
        EXPECT_EQ(cue.max_instances, row.max_instances);
        EXPECT_EQ(cue.actor_cooldown_ticks, row.cooldown);
    }
}

TEST(GroundAudioConfig, DefaultCuesOfNoneOrRepeatedCues)
{
    EXPECT_TRUE(default_ground_audio_cues({}).empty());
    // Each cue asked for gives one entry, repeats included. Refusing duplicates is left to
    // validation, so a list built this way from repeated cues would fail there.
    std::vector<GroundAudioCue> const twice { DryFire, DryFire };
    std::vector<GroundAudioCueConfig> const cues = default_ground_audio_cues(twice);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0], cues[1]);
    EXPECT_EQ(cues[0].actor_cooldown_ticks, 8);
}

TEST(GroundAudioConfig, FileFallsBackToSilence)
{
    std::random_device random;
    // The random number keeps test runs at the same time on one machine from sharing a directory.
    fs::path const assets = fs::temp_directory_path() / ("tervanix-ground-audio-" + std::to_string(random()));
    // An ofstream does not create directories, so data has to exist before the file is written.
    // The file itself is left out for now, because the first load needs it missing.
    fs::create_directories(assets / "data");
    fs::path const file = assets / GROUND_COMBAT_AUDIO_FILE;

    LoadedGroundAudioConfig missing = load_ground_audio_config(assets);
    EXPECT_EQ(missing.config, silent_ground_audio_config());
    ASSERT_TRUE(missing.issue);
    // The message carries the full path, so a player's log shows which file was looked for.
    EXPECT_EQ(missing.issue->message(), "reading ground audio config " + file.string());

    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the load. It has one of the required fields and fails in the reader, and the result
    // is the whole silent configuration, not one with max_voices of 1.
    std::ofstream(file) << "(max_voices: 1)";
    LoadedGroundAudioConfig bad = load_ground_audio_config(assets);
    EXPECT_EQ(bad.config, silent_ground_audio_config());
    ASSERT_TRUE(bad.issue);
    EXPECT_EQ(bad.issue->message(), "parsing ground combat audio config");

    // The same path now holds a valid document. One cue in the result, against the full set of the
    // silent configuration, shows that the file was used and not the fallback.
    std::ofstream(file, std::ios::trunc) << VALID;
    LoadedGroundAudioConfig good = load_ground_audio_config(assets);
    EXPECT_FALSE(good.issue);
    EXPECT_EQ(good.config.cues.size(), 1u);
    fs::remove_all(assets);
}

} // namespace
} // namespace tervanix::client
