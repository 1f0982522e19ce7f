#pragma once
// On-foot combat sound: the character world reports weapon action samples,
// ground shots and dry fire; each report becomes zero or more events in a
// small pending queue, and once a frame update_ground_combat_audio plays them
// within a voice budget, with priorities, per-source cooldowns, a staleness
// window, voice stealing, death handling and a choice of recording variant
// and pitch that depends only on the event's identity. Main thread only.
//
//     GroundCombatAudio audio = *build_ground_audio_state(config);      // per play session
//     load_ground_audio_cues(audio, clips, visit);                       // per world visit
//     record_ground_shot_audio(audio, visit, shot, local_id);            // as shots arrive
//     update_ground_combat_audio(audio, clips, output, tick, listener);  // every frame

#include "client/audio/ground_audio_config.h"
#include "net/ground_combat.h"
#include "net/world_visit.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tervanix::client {

using GroundInstant = std::chrono::steady_clock::time_point;
using GroundDuration = std::chrono::nanoseconds;

// Metres in the character world's frame, z up.
struct GroundPoint {
    double x = 0;
    double y = 0;
    double z = 0;
    bool operator==(const GroundPoint&) const = default;
};

// The recordings as the cues need them: the asset store in the game.
class GroundClipSource {
public:
    virtual ~GroundClipSource() = default;
    // The same handle for the same id; the recording loads in the background.
    virtual uint32_t request_audio(std::string_view asset) = 0;
    // The recording's length once it is loaded; none before.
    virtual std::optional<GroundDuration> loaded_length(uint32_t handle) const = 0;
};

struct GroundEmitter {
    GroundPoint position;
    double pitch = 1;
    float gain = 1;
    float min_distance = 0;
    float max_distance = 1;
};

// The audio engine as the cues use it: flat one-shots and spatial emitters of
// loaded recordings, by clip handle.
class GroundAudioOutput {
public:
    virtual ~GroundAudioOutput() = default;
    // False for the silent stand-in kept when no output device could open.
    virtual bool is_live() const = 0;
    // Drops the engine's finished sounds.
    virtual void prune() = 0;
    virtual Result<uint64_t> play_flat(uint32_t clip, double pitch, float gain) = 0;
    virtual Result<uint64_t> play_spatial(uint32_t clip, const GroundEmitter& emitter) = 0;
    // Both stop at once.
    virtual void stop_flat(uint64_t id) = 0;
    virtual void stop_spatial(uint64_t id) = 0;
};

// The world visit the reports belong to; `instance` is the extra number one
// kind of world carries, none for the others.
struct GroundAudioVisit {
    net::WorldVisit visit;
    std::optional<uint64_t> instance;
    bool operator==(const GroundAudioVisit&) const = default;
};

// The identity of an event: against duplicates, and the seed of its variant
// and pitch.
struct GroundAudioEventKey {
    uint64_t tick = 0;
    uint32_t source = 0; // the character or shooter that caused it
    uint16_t sequence = 0;
    GroundAudioCue cue = GroundAudioCue::PlayerFire;
    bool operator==(const GroundAudioEventKey&) const = default;
};

// The weapon action a sound belongs to; no kind for sounds of no action.
struct GroundActionRef {
    uint64_t start_tick = 0;
    uint16_t sequence = 0;
    std::optional<net::CharacterActionKind> kind;
    bool operator==(const GroundActionRef&) const = default;
};

struct GroundAudioEvent {
    GroundInstant recorded;
    GroundActionRef binding;
    GroundAudioEventKey key;
    GroundPoint position;
    uint32_t actor = 0; // cooldowns, deaths and stopping go by it
    bool owner = false; // concerns the local character
    // When an update first saw it (it waits for its tick); its life is
    // counted from then on. See ground_event_outlived.
    std::optional<GroundInstant> offered;
};

// One character's weapon action as last seen.
struct GroundActionBinding {
    uint64_t start_tick = 0;
    uint64_t sample_tick = 0;
    uint16_t sequence = 0;
    std::optional<net::CharacterActionKind> kind;
    bool active = false;
};

// A character's current sample as the on-foot frame sees it.
struct GroundActionSample {
    GroundPoint position;
    std::optional<net::CharacterActionKind> action;
    uint64_t action_start_tick = 0;
    uint16_t action_seq = 0;     // wrapping
    uint16_t action_running = 0; // non-zero while the action runs
    uint64_t tick = 0;
};

enum class GroundVoiceKind : uint8_t { Spatial, Flat };

struct GroundAudioVoice {
    GroundVoiceKind kind = GroundVoiceKind::Spatial;
    uint64_t sound = 0;
    GroundInstant started;
    GroundInstant ends;
    GroundActionRef binding;
    uint32_t actor = 0;
    GroundAudioCue cue = GroundAudioCue::PlayerFire;
    uint8_t priority = 0;
};

struct GroundAudioCounters {
    // Per frame.
    uint32_t configured_cues = 0; // with at least one variant
    uint32_t ready_cues = 0;
    uint32_t unready_variants = 0;
    uint32_t pending = 0;
    uint32_t voices = 0;
    bool live_output = false;
    // Since the state was built.
    uint64_t played = 0;
    uint64_t dropped_silent = 0; // no entry or no variant
    uint64_t dropped_unready = 0;
    uint64_t dropped_stale = 0;
    uint64_t dropped_budget = 0; // voice budget or queue overflow
    uint64_t dropped_cooldown = 0;
    uint64_t dropped_out_of_range = 0;
    uint64_t dropped_no_output = 0;
    uint64_t dropped_action_ended = 0;
    uint64_t playback_failures = 0;
};

// Seeded per state, so that keys chosen by a peer cannot pile into one bucket.
struct GroundAudioKeyHash {
    uint64_t seed = 0;
    size_t operator()(const GroundAudioEventKey& key) const;
};

struct GroundCombatAudio {
    bool tick_known = false;
    uint64_t current_tick = 0;
    std::optional<GroundAudioVisit> active_visit;
    GroundCombatAudioConfig config;
    std::deque<GroundAudioEvent> pending;
    std::deque<GroundAudioEventKey> recent_keys;
    std::unordered_set<GroundAudioEventKey, GroundAudioKeyHash> recent_key_set;
    std::deque<uint32_t> binding_order;
    std::deque<std::pair<uint32_t, GroundAudioCue>> cooldown_order;
    std::deque<std::pair<uint32_t, uint64_t>> death_records; // (actor, death tick)
    std::deque<uint32_t> stop_list;
    std::vector<GroundAudioVoice> voices;
    std::vector<GroundAudioCue> silent_cues;
    GroundAudioCounters counters;
    std::optional<GroundInstant> visit_start;
    std::unordered_map<std::string, uint32_t> clip_handles;
    std::unordered_map<uint32_t, GroundActionBinding> bindings;
    std::map<std::pair<uint32_t, GroundAudioCue>, std::pair<uint64_t, size_t>> cooldowns; // (tick, variant index)
    std::set<GroundAudioCue> warned_silent_cues;
    std::unordered_set<std::string> warned_assets;
    bool stop_all = false;
    // The monotonic clock; tests put their own here.
    std::function<GroundInstant()> clock = [] { return std::chrono::steady_clock::now(); };
};

inline constexpr size_t GROUND_PENDING_LIMIT = 64;
inline constexpr size_t GROUND_RECENT_KEY_LIMIT = 512;
inline constexpr size_t GROUND_BINDING_LIMIT = 128;
inline constexpr size_t GROUND_COOLDOWN_LIMIT = 256;
inline constexpr size_t GROUND_DEATH_LIMIT = 128;
inline constexpr size_t GROUND_STOP_LIST_LIMIT = 128;
inline constexpr GroundDuration GROUND_EVENT_LIFETIME = std::chrono::milliseconds(250);
inline constexpr GroundDuration GROUND_FIRE_STEAL_AGE = std::chrono::milliseconds(80);
inline constexpr GroundDuration GROUND_VOICE_TAIL = std::chrono::milliseconds(20);
inline constexpr GroundDuration GROUND_MAX_RECORDING = std::chrono::seconds(10);
inline constexpr GroundDuration GROUND_UNREADY_WARNING_DELAY = std::chrono::seconds(5);
inline constexpr uint64_t GROUND_LEAD_LIMIT_TICKS = 5; // an event this far ahead is dropped
inline constexpr double GROUND_MAX_COORDINATE = 100000.0;
inline constexpr double LISTENER_EAR_HEIGHT = 1.55; // metres above the local character's position
inline constexpr double MARKER_SOUND_HEIGHT = 1.0;  // metres above the character for handling sounds

// Validates the configuration again and builds the state around it.
Result<GroundCombatAudio> build_ground_audio_state(GroundCombatAudioConfig config);
// The state for a play session: "data/ground_combat_audio.ron" under
// `assets`, or the built-in silent configuration (with one warning) when the
// file cannot be used.
GroundCombatAudio set_up_ground_combat_audio(const std::filesystem::path& assets);

// Begins a world visit: clears the per-visit state, stops every voice at the
// next update, requests each variant's recording once for the state's
// lifetime, and reports each silent cue once.
void load_ground_audio_cues(GroundCombatAudio& audio, GroundClipSource& clips, const GroundAudioVisit& visit);
// On leaving the character world: no visit, and every voice stops.
void reset_ground_audio(GroundCombatAudio& audio);

// Every frame for every character (the local one as owner): fires the action
// markers that fall between its previous sample and this one.
void record_ground_action_audio(GroundCombatAudio& audio, const GroundAudioVisit& visit, uint32_t character,
    const GroundActionSample& sample, bool owner);
// Every ground shot the server reports: the fire, alien, impact and hurt cues.
void record_ground_shot_audio(GroundCombatAudio& audio, const GroundAudioVisit& visit,
    const net::GroundShotEvent& shot, uint32_t local_character);
void record_ground_dry_fire_audio(GroundCombatAudio& audio, const GroundAudioVisit& visit, uint32_t character,
    uint16_t sequence, uint64_t tick, GroundPoint position);
// The common door of the three above.
void enqueue_ground_audio_event(GroundCombatAudio& audio, GroundAudioEvent event);

// Once a frame: retires and stops voices, handles deaths, checks the
// recordings and plays what is due. `listener` is where the local
// character's ears are (LISTENER_EAR_HEIGHT above it; the origin without one).
void update_ground_combat_audio(GroundCombatAudio& audio, const GroundClipSource& clips, GroundAudioOutput& output,
    uint64_t tick, GroundPoint listener);

// Whether a pending event has outlived GROUND_EVENT_LIFETIME at `now`: the
// deaths and the playing of events judge its age alike.
bool ground_event_outlived(const GroundAudioEvent& event, GroundInstant now);

// Whether a sound of `cue` tied to `binding` may still play for `actor`.
bool find_ground_cue_binding(const GroundCombatAudio& audio, uint32_t actor, GroundAudioCue cue,
    const GroundActionRef& binding, uint64_t current_tick);

// The cue entry's priority, 20 more for the local character's own, at most 255.
uint8_t effective_ground_priority(const GroundCombatAudioConfig& config, GroundAudioCue cue, bool owner);

// The index into the playable variants an event key picks (before the
// no-repeat rule), and its pitch within [low, high].
size_t ground_variant_index(const GroundAudioEventKey& key, size_t playable);
double ground_event_pitch(const GroundAudioEventKey& key, std::array<double, 2> pitch);

} // namespace tervanix::client
