#pragma once
// The ground combat audio configuration, "data/ground_combat_audio.ron" under
// the assets folder: the voice budget, the stale window for ground audio
// events, how each cue sounds and which cue sounds at which tick of an equip,
// holster or reload. Read once per play session; a file that cannot be used
// gives way to the built-in silent configuration for the whole session.
//
//     LoadedGroundAudioConfig loaded = load_ground_audio_config(assets);
//     // loaded.config is always usable; loaded.issue says why it is silent.

#include "common/error.h"
#include "common/record.h"
#include "net/character_snapshots.h"
#include "platform/ron/ron_reader.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client {

// Stored as its declaration index in one byte.
TERVANIX_ENUM(GroundAudioCue, uint8_t, PlayerFire, AlienFire, ImpactWorld, ImpactBody, Equip, Stow, ReloadOut,
    ReloadIn, ReloadReady, ReloadSequence, DryFire, AlienAttack, AlienPain, AlienDeath, AlienAlert);

inline constexpr size_t GROUND_AUDIO_CUE_COUNT = 15;

struct GroundAudioVariant {
    std::string asset; // audio asset id in the asset store
    float gain = 1.0f; // linear, times the cue's gain
    bool operator==(const GroundAudioVariant&) const = default;
};
TERVANIX_RECORD(GroundAudioVariant,
    field("asset", &GroundAudioVariant::asset),
    field("gain", &GroundAudioVariant::gain));

struct GroundAudioCueConfig {
    GroundAudioCue cue = GroundAudioCue::PlayerFire;
    std::vector<GroundAudioVariant> variants; // empty: the cue is silent
    float gain = 1.0f;                        // linear
    float owner_gain = 1.0f;                  // extra gain for the local player's own plays
    std::array<double, 2> pitch { 1.0, 1.0 }; // low and high playback pitch factors
    float min_distance = 1.0f;                // metres
    float max_distance = 40.0f;               // metres
    uint8_t priority = 0;
    uint8_t max_instances = 1;
    uint16_t actor_cooldown_ticks = 0; // 0: no cooldown
    bool operator==(const GroundAudioCueConfig&) const = default;
};
TERVANIX_RECORD(GroundAudioCueConfig,
    field("cue", &GroundAudioCueConfig::cue),
    field("variants", &GroundAudioCueConfig::variants),
    field("gain", &GroundAudioCueConfig::gain),
    field("owner_gain", &GroundAudioCueConfig::owner_gain),
    field("pitch", &GroundAudioCueConfig::pitch),
    field("min_distance", &GroundAudioCueConfig::min_distance),
    field("max_distance", &GroundAudioCueConfig::max_distance),
    field("priority", &GroundAudioCueConfig::priority),
    field("max_instances", &GroundAudioCueConfig::max_instances),
    field("actor_cooldown_ticks", &GroundAudioCueConfig::actor_cooldown_ticks));

// A cue that sounds at a fixed tick of a character action.
struct GroundActionAudioMarker {
    net::CharacterActionKind action = net::CharacterActionKind::Equip;
    GroundAudioCue cue = GroundAudioCue::Equip;
    uint16_t at_tick = 0; // ticks after the action's first tick
    bool operator==(const GroundActionAudioMarker&) const = default;
};
TERVANIX_RECORD(GroundActionAudioMarker,
    field("action", &GroundActionAudioMarker::action),
    field("cue", &GroundActionAudioMarker::cue),
    field("at_tick", &GroundActionAudioMarker::at_tick));

struct GroundCombatAudioConfig {
    uint8_t max_voices = 16;  // cue voices sounding at once
    uint16_t stale_ticks = 8; // an event older than this many ticks is dropped
    std::vector<GroundAudioCueConfig> cues;
    std::vector<GroundActionAudioMarker> action_markers;
    bool operator==(const GroundCombatAudioConfig&) const = default;
};
TERVANIX_RECORD(GroundCombatAudioConfig,
    field("max_voices", &GroundCombatAudioConfig::max_voices),
    field("stale_ticks", &GroundCombatAudioConfig::stale_ticks),
    field("cues", &GroundCombatAudioConfig::cues),
    field("action_markers", &GroundCombatAudioConfig::action_markers));

// How long an equip, holster or reload lasts in ticks (71, 79, 60), which is
// also the last tick a marker may stand at; none for jump and land.
std::optional<uint16_t> ground_action_length(net::CharacterActionKind action);

inline constexpr std::string_view GROUND_COMBAT_AUDIO_FILE = "data/ground_combat_audio.ron";

// The document's form only; the value rules are validate_ground_audio_config.
ron::ReadResult<GroundCombatAudioConfig> read_ground_combat_audio_config(std::string_view text);

// Nothing, or the message of the first rule broken, checked in file order.
std::expected<void, std::string_view> validate_ground_audio_config(const GroundCombatAudioConfig& config);

// Reads and checks a document text. Errors: "parsing ground combat audio
// config" over the reading error, or a rule's message alone.
Result<GroundCombatAudioConfig> parse_ground_audio_config(std::string_view text);

// The built-in settings of one cue each, in the order given; no cue has a
// recording, so each is silent.
std::vector<GroundAudioCueConfig> default_ground_audio_cues(std::span<const GroundAudioCue> cues);

// Every cue configured, none with a recording: play goes on without sound.
GroundCombatAudioConfig silent_ground_audio_config();

struct LoadedGroundAudioConfig {
    GroundCombatAudioConfig config;
    std::optional<Error> issue; // why the silent configuration stands in
};

// Reads "data/ground_combat_audio.ron" under `assets`. A file that cannot be
// read fails with "reading ground audio config <path>"; any failure gives
// the silent configuration and the error.
LoadedGroundAudioConfig load_ground_audio_config(const std::filesystem::path& assets);

} // namespace tervanix::client
