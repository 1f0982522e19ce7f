/*
 * Reads and checks the ground-combat sound settings and supplies built-in ones when that fails.
 * Loading goes from file bytes through a UTF-8 check and the RON reader to validation, and the
 * first failure is logged and returned beside a configuration whose cues have no recordings, so
 * the caller has a configuration either way. Validation settles the overall limits first, because
 * each cue's instance limit is measured against the voice budget, and then goes through cues and
 * action markers.
 */
#include "client/audio/ground_audio_config.h"

#include "common/logging.h"
#include "common/utf8.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

#include <cmath>

namespace tervanix::client {

namespace {

using net::CharacterActionKind;

// Far above any real configuration (15 cues of 12 variants).
constexpr size_t MAX_CONFIG_FILE_BYTES = 1 << 20;

// The error texts in validate_ground_audio_config spell out this limit and the next, so a change
// here must be made there too.
constexpr uint8_t MAX_VOICE_BUDGET = 32;
constexpr uint16_t MAX_STALE_TICKS = 30;
// Matches the 15 cues that default_ground_audio_cue lists; with one more cue, a configuration
// naming them all would be refused until this is raised.
constexpr size_t MAX_CUES = 15;
constexpr size_t MAX_VARIANTS = 12;
constexpr size_t MAX_MARKERS = 16;
constexpr uint16_t MAX_ACTOR_COOLDOWN_TICKS = 600;
constexpr size_t MAX_ASSET_ID_BYTES = 160;
constexpr float MAX_GAIN = 2.0f;
constexpr double MIN_PITCH = 0.8;
constexpr double MAX_PITCH = 1.2;
constexpr float MAX_DISTANCE = 100.0f;

bool is_gain(float gain)
{
    return std::isfinite(gain) && gain >= 0.0f && gain <= MAX_GAIN;
}

// Equal ends are allowed and give a fixed pitch: 1.0 to 1.0 passes, while 1.1 to 0.9 is refused as
// reversed.
bool is_pitch_interval(const std::array<double, 2>& pitch)
{
    auto const [low, high] = pitch;
    return std::isfinite(low) && std::isfinite(high) && low >= MIN_PITCH && low <= MAX_PITCH && high >= low
        && high <= MAX_PITCH;
}

// The far distance must be strictly greater, so 1.5 to 40 passes and 5 to 5 does not.
bool is_attenuation(float near, float far)
{
    return std::isfinite(near) && std::isfinite(far) && near > 0.0f && far > near && far <= MAX_DISTANCE;
}

bool is_asset_id(std::string_view asset)
{
    // The reader only yields UTF-8 text; a configuration built in code is
    // checked the same way.
    if (!is_valid_utf8(asset) || trim_unicode_whitespace(asset).empty())
        return false;
    // The length counts bytes, not characters, so 80 two-byte letters already fill it. Two dots in
    // a row are refused anywhere, which keeps an id from stepping up a directory.
    return asset.size() <= MAX_ASSET_ID_BYTES && asset.find("..") == std::string_view::npos
        && !contains_control_character(asset);
}

// Relies on the numeric order of the enum: a cue inserted between Equip and ReloadSequence is
// accepted for markers, and one placed outside them is not.
bool is_weapon_handling_cue(GroundAudioCue cue)
{
    auto const index = static_cast<uint8_t>(cue);
    return index >= static_cast<uint8_t>(GroundAudioCue::Equip)
        && index <= static_cast<uint8_t>(GroundAudioCue::ReloadSequence);
}

// An empty variant list passes, which is how a cue is left silent. Gains may be zero, too.
std::expected<void, std::string_view> validate_cue(const GroundAudioCueConfig& cue, uint8_t max_voices)
{
    if (cue.variants.size() > MAX_VARIANTS)
        return std::unexpected("too many cue variations");
    if (!is_gain(cue.gain) || !is_gain(cue.owner_gain))
        return std::unexpected("invalid cue gain");
    if (!is_pitch_interval(cue.pitch))
        return std::unexpected("invalid cue pitch interval");
    if (!is_attenuation(cue.min_distance, cue.max_distance))
        return std::unexpected("invalid cue attenuation");
    // The upper bound depends on the configuration: with a budget of 16 voices, a cue asking for
    // 17 instances is refused.
    if (cue.max_instances < 1 || cue.max_instances > max_voices || cue.actor_cooldown_ticks > MAX_ACTOR_COOLDOWN_TICKS)
        return std::unexpected("invalid cue concurrency/cooldown");
    for (size_t i = 0; i < cue.variants.size(); ++i) {
        const GroundAudioVariant& variant = cue.variants[i];
        bool repeated = false;
        // Compares with the earlier variants only, so each pair is checked once; 12 variants need
        // at most 66 comparisons.
        for (size_t j = 0; j < i; ++j)
            repeated = repeated || cue.variants[j].asset == variant.asset;
        if (!is_asset_id(variant.asset) || repeated)
            return std::unexpected("invalid or repeated cue asset id");
        if (!is_gain(variant.gain))
            return std::unexpected("invalid variant gain");
    }
    return {};
}

std::expected<void, std::string_view> validate_marker(const GroundActionAudioMarker& marker)
{
    std::optional<uint16_t> const last = ground_action_length(marker.action);
    // Jump and Land have no length, so they cannot carry markers. The last tick is included: for
    // Reload, tick 60 passes and 61 fails.
    if (!is_weapon_handling_cue(marker.cue) || !last || marker.at_tick > *last)
        return std::unexpected("invalid action audio marker");
    return {};
}

// Fills in what the defaults share and leaves the recordings empty. The near distance is fixed at
// 1.5, so a max_distance at or below that would not pass is_attenuation.
GroundAudioCueConfig silent_cue(GroundAudioCue cue, float gain, float max_distance, uint8_t priority,
    uint8_t max_instances, uint16_t cooldown)
{
    return { cue, {}, gain, 1.0f, { 0.98, 1.02 }, 1.5f, max_distance, priority, max_instances, cooldown };
}

} // namespace

std::optional<uint16_t> ground_action_length(CharacterActionKind action)
{
    // There is no default label, so compilers that warn about unhandled enumerators can point here
    // when an action is added.
    switch (action) {
    case CharacterActionKind::Equip: return 71;
    case CharacterActionKind::Holster: return 79;
    case CharacterActionKind::Reload: return 60;
    case CharacterActionKind::Jump:
    case CharacterActionKind::Land: break;
    }
    return std::nullopt;
}

// Only parses; limits are not checked, so text that reads well here can still be refused by
// validate_ground_audio_config.
ron::ReadResult<GroundCombatAudioConfig> read_ground_combat_audio_config(std::string_view text)
{
    return ron::read_text<GroundCombatAudioConfig>(text);
}

std::expected<void, std::string_view> validate_ground_audio_config(const GroundCombatAudioConfig& config)
{
    if (config.max_voices < 1 || config.max_voices > MAX_VOICE_BUDGET)
        return std::unexpected("ground audio voice budget must be 1..=32");
    if (config.stale_ticks < 1 || config.stale_ticks > MAX_STALE_TICKS)
        return std::unexpected("ground audio stale window must be 1..=30 ticks");
    if (config.cues.size() > MAX_CUES)
        return std::unexpected("too many ground audio cues");
    std::array<bool, GROUND_AUDIO_CUE_COUNT> configured {};
    for (const GroundAudioCueConfig& cue : config.cues) {
        auto const index = static_cast<size_t>(cue.cue);
        // The range test must come first, since it keeps configured[index] inside the array; a cue
        // value past the end shares the duplicate error.
        if (index >= configured.size() || configured[index])
            return std::unexpected("duplicate ground audio cue");
        configured[index] = true;
        if (auto checked = validate_cue(cue, config.max_voices); !checked)
            return checked;
    }
    if (config.action_markers.size() > MAX_MARKERS)
        return std::unexpected("too many action audio markers");
    for (size_t i = 0; i < config.action_markers.size(); ++i) {
        const GroundActionAudioMarker& marker = config.action_markers[i];
        if (auto checked = validate_marker(marker); !checked)
            return checked;
        // Whole markers are compared, so one action may have several: the built-in configuration
        // gives Reload one at tick 0 and another at tick 60.
        for (size_t j = 0; j < i; ++j) {
            if (config.action_markers[j] == marker)
                return std::unexpected("duplicate action audio marker");
        }
    }
    return {};
}

Result<GroundCombatAudioConfig> parse_ground_audio_config(std::string_view text)
{
    auto config = read_ground_combat_audio_config(text);
    if (!config)
        return std::unexpected(ron::to_error(config.error()).context("parsing ground combat audio config"));
    if (auto checked = validate_ground_audio_config(*config); !checked)
        return make_error(std::string(checked.error()));
    return std::move(*config);
}

GroundAudioCueConfig default_ground_audio_cue(GroundAudioCue cue)
{
    using enum GroundAudioCue;
    // The numbers are gain, far distance, priority, instance limit and cooldown, so AlienDeath
    // reaches 28, has priority 95, allows 3 instances and waits 60 ticks.
    switch (cue) {
    case PlayerFire: return silent_cue(cue, 0.70f, 40.0f, 90, 4, 0);
    case AlienFire: return silent_cue(cue, 0.60f, 40.0f, 75, 4, 0);
    case ImpactWorld: return silent_cue(cue, 0.50f, 40.0f, 40, 4, 0);
    case ImpactBody: return silent_cue(cue, 0.55f, 40.0f, 65, 4, 2);
    case Equip:
    case Stow:
    case ReloadOut:
    case ReloadIn:
    case ReloadReady:
    case ReloadSequence: return silent_cue(cue, 0.65f, 40.0f, 60, 2, 0);
    case DryFire: return silent_cue(cue, 0.60f, 40.0f, 70, 1, 8);
    case AlienAttack: return silent_cue(cue, 0.40f, 28.0f, 35, 2, 45);
    case AlienPain: return silent_cue(cue, 0.45f, 28.0f, 55, 3, 24);
    case AlienDeath: return silent_cue(cue, 0.50f, 28.0f, 95, 3, 60);
    case AlienAlert: return silent_cue(cue, 0.40f, 28.0f, 45, 2, 90);
    }
    // Reached only by a value without a case above; its numbers still lie within the limits of
    // validate_cue.
    return silent_cue(cue, 1.0f, 40.0f, 0, 1, 0);
}

// Keeps the order given and does not merge repeats, so a cue passed twice yields a list that
// validation refuses.
std::vector<GroundAudioCueConfig> default_ground_audio_cues(std::span<const GroundAudioCue> cues)
{
    std::vector<GroundAudioCueConfig> configs;
    configs.reserve(cues.size());
    for (GroundAudioCue const cue : cues)
        configs.push_back(default_ground_audio_cue(cue));
    return configs;
}

GroundCombatAudioConfig silent_ground_audio_config()
{
    using enum GroundAudioCue;
    std::array<GroundAudioCue, GROUND_AUDIO_CUE_COUNT> every_cue {};
    // Assumes the cues are numbered from 0 to GROUND_AUDIO_CUE_COUNT - 1 without gaps.
    for (size_t i = 0; i < every_cue.size(); ++i)
        every_cue[i] = static_cast<GroundAudioCue>(i);
    GroundCombatAudioConfig config;
    // This configuration is returned without being validated, so edits must keep to the limits by
    // hand. The default cues ask for at most 4 instances, well under 16 voices, and the marker at
    // tick 60 sits exactly on Reload's last tick.
    config.max_voices = 16;
    config.stale_ticks = 8;
    config.cues = default_ground_audio_cues(every_cue);
    config.action_markers = {
        { CharacterActionKind::Equip, Equip, 17 },
        { CharacterActionKind::Holster, Stow, 39 },
        { CharacterActionKind::Reload, ReloadSequence, 0 },
        { CharacterActionKind::Reload, ReloadReady, 60 },
    };
    return config;
}

LoadedGroundAudioConfig load_ground_audio_config(const std::filesystem::path& assets)
{
    std::filesystem::path const path = assets / GROUND_COMBAT_AUDIO_FILE;
    // Running the steps in a lambda brings their failures to one place, where the fallback is
    // chosen.
    auto loaded = [&]() -> Result<GroundCombatAudioConfig> {
        auto bytes = os::read_file_bytes(path, MAX_CONFIG_FILE_BYTES);
        std::string const context = "reading ground audio config " + path.string();
        if (!bytes)
            return std::unexpected(Error::msg(os::os_error_text(bytes.error())).context(context));
        // Checked before parsing, so that a file with broken text is reported with its path.
        if (!is_valid_utf8(*bytes))
            return std::unexpected(Error::msg("stream did not contain valid UTF-8").context(context));
        return parse_ground_audio_config(*bytes);
    }();
    if (loaded)
        return { std::move(*loaded), std::nullopt };
    TLOG_WARN("client::character_play", "ground combat audio configuration unavailable; cues disabled error={}",
        loaded.error().one_line());
    // The error is moved out only after the warning above has read it. Its presence tells the
    // caller that the fallback is in use.
    return { silent_ground_audio_config(), std::move(loaded).error() };
}

} // namespace tervanix::client
