/*
 * Queues sound events from shots, dry fires and character action samples, then plays them within a
 * voice budget. load_ground_audio_cues opens a visit and must come first, because the record
 * functions drop input from a visit that is not the active one. They queue through
 * enqueue_ground_audio_event, which removes duplicates and bounds the queue, and
 * update_ground_combat_audio later plays what is due and stops what has ended. All of them share
 * one GroundCombatAudio. Loading and resetting only raise a flag, so running voices fall silent at
 * the next update. A binding ties a handling sound to its action, so the sound is cut once that
 * action ends or is replaced.
 */
#include "client/audio/ground_combat_audio.h"

#include "client/ui/sort_orders.h"
#include "common/logging.h"
#include "net/character_checks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace tervanix::client {

namespace {

using net::CharacterActionKind;
using enum GroundAudioCue;

constexpr std::string_view LOG_TARGET = "client::ground_combat_audio";


bool is_handling_cue(GroundAudioCue cue)
{
    return cue == Equip || cue == Stow || cue == ReloadOut || cue == ReloadIn || cue == ReloadReady
        || cue == ReloadSequence;
}

// AlienDeath is left out on purpose: handle_deaths removes the stoppable cues of a dead actor from
// the queue, and with AlienDeath among them it would remove the death sound itself.
bool is_alien_voice_cue(GroundAudioCue cue)
{
    return cue == AlienAttack || cue == AlienPain || cue == AlienAlert;
}

// The cues stopped for a character that dies or ends its action.
bool is_stoppable_cue(GroundAudioCue cue)
{
    return is_handling_cue(cue) || is_alien_voice_cue(cue);
}

bool is_fire_cue(GroundAudioCue cue)
{
    return cue == PlayerFire || cue == AlienFire;
}

// The first entry for a cue wins, and null means the cue is not configured. The pointer leads into
// config.cues, so it holds only until that vector changes.
const GroundAudioCueConfig* find_cue(const GroundCombatAudioConfig& config, GroundAudioCue cue)
{
    for (const GroundAudioCueConfig& entry : config.cues)
        if (entry.cue == cue)
            return &entry;
    return nullptr;
}

bool is_finite(GroundPoint point)
{
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

GroundPoint to_point(const net::Vec3& v)
{
    return { v.x, v.y, v.z };
}

// The kind that is not a player's: aliens and their commanders.
bool is_alien(const net::GroundActorKind& kind)
{
    return !std::holds_alternative<net::ground_actor_kind::Pilot>(kind);
}

// Each id is listed once. When the list is full the oldest request is given up for the new one.
void add_to_stop_list(GroundCombatAudio& audio, uint32_t id)
{
    if (std::find(audio.stop_list.begin(), audio.stop_list.end(), id) != audio.stop_list.end())
        return;
    if (audio.stop_list.size() >= GROUND_STOP_LIST_LIMIT)
        audio.stop_list.pop_front();
    audio.stop_list.push_back(id);
}

// With no active visit nothing matches, so after reset_ground_audio the record functions ignore
// their input until the next load.
bool visit_matches(const GroundCombatAudio& audio, const GroundAudioVisit& visit)
{
    return audio.active_visit && *audio.active_visit == visit;
}

// Leaves audio.voices alone, since stopping a voice needs the output, which is not at hand here;
// both callers set stop_all so that the next update does it. Clip handles, the sets of warnings
// already given and the counters also outlive the visit.
void clear_visit_state(GroundCombatAudio& audio)
{
    audio.active_visit.reset();
    audio.tick_known = false;
    audio.pending.clear();
    audio.recent_keys.clear();
    audio.recent_key_set.clear();
    audio.bindings.clear();
    audio.binding_order.clear();
    audio.cooldowns.clear();
    audio.cooldown_order.clear();
    audio.death_records.clear();
    audio.stop_list.clear();
}

// Only tells the output to stop; the caller removes the voice from audio.voices. The kind must be
// the one the sound was started with, as it selects which stop call receives the handle.
void stop_voice(GroundAudioOutput& output, const GroundAudioVoice& voice)
{
    if (voice.kind == GroundVoiceKind::Flat)
        output.stop_flat(voice.sound);
    else
        output.stop_spatial(voice.sound);
}

// The pending event to give way: the lowest effective priority, the earliest
// among equals.
std::deque<GroundAudioEvent>::iterator lowest_priority_pending_event(GroundCombatAudio& audio)
{
    // The end iterator doubles as "none yet", so an empty queue returns end. The strict comparison
    // below keeps the earlier of two equal events.
    auto lowest = audio.pending.end();
    uint8_t lowest_priority = 0;
    for (auto it = audio.pending.begin(); it != audio.pending.end(); ++it) {
        uint8_t const priority = effective_ground_priority(audio.config, it->key.cue, it->owner);
        if (lowest == audio.pending.end() || priority < lowest_priority) {
            lowest = it;
            lowest_priority = priority;
        }
    }
    return lowest;
}

// The voice to steal: the lowest priority, then the earliest start, then the
// first in the list.
const GroundAudioVoice* pick_ground_audio_voice(const std::vector<const GroundAudioVoice*>& candidates)
{
    // Stays null when there are no candidates, which play_event takes as nothing to steal.
    const GroundAudioVoice* victim = nullptr;
    for (const GroundAudioVoice* voice : candidates) {
        if (victim == nullptr || voice->priority < victim->priority
            || (voice->priority == victim->priority && voice->started < victim->started))
            victim = voice;
    }
    return victim;
}

// The sequence and cue play no part here, so two events of one source at one tick share this
// value; ground_variant_index mixes in the sequence itself.
uint64_t key_hash_seed(const GroundAudioEventKey& key)
{
    return std::rotl(key.tick, 11) ^ uint64_t(key.source);
}

// Queues the markers passed between the previous sample and this one. Samples may skip ticks, so a
// marker is matched against the span and not against a single tick.
void fire_markers(GroundCombatAudio& audio, uint32_t character, const GroundActionSample& sample, bool owner,
    const GroundActionBinding& before, const GroundActionBinding& now)
{
    if (!now.kind)
        return;
    uint64_t const seen = before.sample_tick;
    uint64_t const latest = sample.tick;
    bool const same_action = before.kind == now.kind && before.sequence == now.sequence;
    for (const GroundActionAudioMarker& marker : audio.config.action_markers) {
        if (marker.action != *now.kind)
            continue;
        uint64_t at = 0;
        // A start tick near the top of the 64-bit range would wrap to a small tick and look long
        // past, so such a marker is skipped.
        if (__builtin_add_overflow(now.start_tick, uint64_t(marker.at_tick), &at))
            continue;
        // The span excludes the tick already seen and includes the latest. With seen 100 and
        // latest 104, a marker at 103 fires now and one at 100 does not. The exception is a new
        // action that begins on the seen tick: its marker at offset 0 also falls on 100, but has
        // not been played for this action.
        bool fires = seen < at && at <= latest;
        if (at <= seen) // already played, unless this is a fresh action at the same tick
            fires = at == seen && (!same_action || now.start_tick != before.start_tick);
        if (!fires)
            continue;
        // With the marker at tick 100, a sample at 102 still starts the sequence and one at 103
        // does not.
        if (marker.cue == ReloadSequence && latest - at > 2)
            continue; // too late to start a sequence that follows the reload
        GroundPoint position = sample.position;
        position.z += MARKER_SOUND_HEIGHT;
        // The key carries the marker's own tick, not the sample's, so a marker reached twice
        // yields the same key and is queued once. The binding names the action, which lets the
        // update drop or cut the sound when that action is over.
        enqueue_ground_audio_event(audio,
            { audio.clock(), { now.start_tick, now.sequence, now.kind }, { at, character, now.sequence, marker.cue },
                position, character, owner });
    }
}

struct PlayableVariant {
    // Differs from the position in the playable list when some recordings are not ready: with
    // variants 0 and 2 ready, the second playable entry has index 2.
    size_t index = 0; // in the cue's variant list
    uint32_t clip = 0;
    GroundDuration length {};
};

// Empty if the asset was never requested, has not loaded, or is longer than GROUND_MAX_RECORDING.
// An overlong recording therefore counts as unready for good.
std::optional<PlayableVariant> ready_variant(const GroundCombatAudio& audio, const GroundClipSource& clips,
    const GroundAudioVariant& variant, size_t index)
{
    auto handle = audio.clip_handles.find(variant.asset);
    if (handle == audio.clip_handles.end())
        return std::nullopt;
    std::optional<GroundDuration> const length = clips.loaded_length(handle->second);
    if (!length || *length > GROUND_MAX_RECORDING)
        return std::nullopt;
    return PlayableVariant { index, handle->second, *length };
}

// Counts the ready cues and variants, and reports a recording that has not
// arrived 5 s into the visit once.
void check_readiness(GroundCombatAudio& audio, const GroundClipSource& clips, GroundInstant now)
{
    audio.counters.ready_cues = 0;
    audio.counters.unready_variants = 0;
    // The delay gives recordings time to load. An asset enters warned_assets only once this is
    // true, so an early check does not use up its one warning.
    bool const warn = audio.visit_start && now - *audio.visit_start >= GROUND_UNREADY_WARNING_DELAY;
    for (const GroundAudioCueConfig& cue : audio.config.cues) {
        // A cue without variants is silent by configuration and counts neither as ready nor as
        // unready.
        if (cue.variants.empty())
            continue;
        bool all_ready = true;
        for (size_t i = 0; i < cue.variants.size(); ++i) {
            if (ready_variant(audio, clips, cue.variants[i], i))
                continue;
            all_ready = false;
            ++audio.counters.unready_variants;
            if (warn && audio.warned_assets.insert(cue.variants[i].asset).second)
                TLOG_WARN(LOG_TARGET,
                    "ground recording unavailable or exceeds ten seconds; events are dropped, never replayed after "
                    "loading cue={} asset={}",
                    enum_variant_name(cue.cue), cue.variants[i].asset);
        }
        if (all_ready)
            ++audio.counters.ready_cues;
    }
}

// Acts on deaths that are due but still queued, before anything is played, so that a dying alien's
// attack or pain sound does not start beside its death. The death event stays queued and is played
// later in the same update.
void handle_deaths(GroundCombatAudio& audio, GroundInstant now)
{
    std::vector<GroundAudioEvent> deaths;
    for (const GroundAudioEvent& event : audio.pending) {
        // Deaths at a future tick wait. Ruling them out first also keeps the unsigned subtraction
        // below from wrapping.
        if (event.key.cue != AlienDeath || event.key.tick > audio.current_tick)
            continue;
        if (ground_event_outlived(event, now) || audio.current_tick - event.key.tick > audio.config.stale_ticks)
            continue;
        // Collected as copies because the second loop erases from audio.pending, which would
        // invalidate iterators and references into it.
        deaths.push_back(event);
    }
    for (const GroundAudioEvent& death : deaths) {
        // An actor has one record at most. Removing the old one and appending moves the actor to
        // the back, so the record dropped at the limit is the one least recently set.
        std::erase_if(audio.death_records, [&](const auto& record) { return record.first == death.actor; });
        if (audio.death_records.size() >= GROUND_DEATH_LIMIT)
            audio.death_records.pop_front();
        audio.death_records.emplace_back(death.actor, death.key.tick);
        add_to_stop_list(audio, death.actor);
        std::erase_if(audio.pending,
            [&](const GroundAudioEvent& event) { return event.actor == death.actor && is_stoppable_cue(event.key.cue); });
    }
}

// Cuts only the stoppable cues of each listed actor. Its shots, impacts and death sound play out.
void drain_stop_list(GroundCombatAudio& audio, GroundAudioOutput& output)
{
    for (uint32_t actor : audio.stop_list) {
        std::erase_if(audio.voices, [&](const GroundAudioVoice& voice) {
            if (voice.actor != actor || !is_stoppable_cue(voice.cue))
                return false;
            stop_voice(output, voice);
            return true;
        });
    }
    audio.stop_list.clear();
}

// The map and the order list hold the same keys, one entry each. A refresh keeps the key's place,
// so eviction goes by first insertion, and an evicted pair forgets both its cooldown and its last
// variant.
void remember_cooldown(GroundCombatAudio& audio, std::pair<uint32_t, GroundAudioCue> key, uint64_t tick, size_t variant)
{
    if (!audio.cooldowns.contains(key)) {
        if (audio.cooldown_order.size() >= GROUND_COOLDOWN_LIMIT) {
            audio.cooldowns.erase(audio.cooldown_order.front());
            audio.cooldown_order.pop_front();
        }
        audio.cooldown_order.push_back(key);
    }
    audio.cooldowns[key] = { tick, variant };
}

// Plays one due event or drops it, counting why.
void play_event(GroundCombatAudio& audio, const GroundClipSource& clips, GroundAudioOutput& output,
    const GroundAudioEvent& event, GroundPoint listener, GroundInstant now, bool live)
{
    // Every path through this function raises exactly one counter, so the drop counts and the
    // played count add up to the events handed in.
    const GroundAudioCueConfig* cue = find_cue(audio.config, event.key.cue);
    if (cue == nullptr || cue->variants.empty()) {
        ++audio.counters.dropped_silent;
        return;
    }
    // The local player's own events skip the distance test, so they sound even when the listener
    // position is not finite.
    if (!event.owner) {
        double const dx = event.position.x - listener.x, dy = event.position.y - listener.y,
                     dz = event.position.z - listener.z;
        double const reach = double(cue->max_distance);
        // Compared as squares to avoid a root. With a reach of 40 m the limit is 1600: an offset
        // of (24, 32, 0) gives exactly 1600 and plays, while (30, 30, 0) gives 1800 and is
        // dropped.
        if (!is_finite(listener) || dx * dx + dy * dy + dz * dz > reach * reach) {
            ++audio.counters.dropped_out_of_range;
            return;
        }
    }
    std::pair const cooldown_key { event.actor, event.key.cue };
    auto const cooldown = audio.cooldowns.find(cooldown_key);
    if (cooldown != audio.cooldowns.end()) {
        uint64_t const last = cooldown->second.first;
        // An event older than the last one played is dropped even when the cooldown is 0. Testing
        // that first keeps the subtraction from wrapping. With a cooldown of 5 and a last play at
        // tick 100, tick 104 is dropped and 105 plays.
        if (event.key.tick < last || event.key.tick - last < cue->actor_cooldown_ticks) {
            ++audio.counters.dropped_cooldown;
            return;
        }
    }
    std::vector<PlayableVariant> playable;
    for (size_t i = 0; i < cue->variants.size(); ++i)
        if (auto variant = ready_variant(audio, clips, cue->variants[i], i))
            playable.push_back(*variant);
    if (playable.empty()) {
        ++audio.counters.dropped_unready;
        return;
    }
    if (!live) {
        ++audio.counters.dropped_no_output;
        return;
    }

    // Picked by the key and not at random, so the same event with the same recordings ready gives
    // the same choice.
    size_t index = ground_variant_index(event.key, playable.size());
    // The same source never hears one recording twice in a row.
    if (playable.size() > 1 && cooldown != audio.cooldowns.end() && playable[index].index == cooldown->second.second)
        index = (index + 1) % playable.size();
    const PlayableVariant& chosen = playable[index];

    uint8_t const priority = effective_ground_priority(audio.config, event.key.cue, event.owner);
    size_t const of_cue = size_t(std::count_if(audio.voices.begin(), audio.voices.end(),
        [&](const GroundAudioVoice& voice) { return voice.cue == event.key.cue; }));
    bool const cue_full = of_cue >= cue->max_instances;
    // A full cue may only replace one of its own voices; otherwise any voice is a candidate.
    // Replacing a voice of the same cue frees a place in both limits, so one steal is enough when
    // both are reached.
    if (cue_full || audio.voices.size() >= audio.config.max_voices) {
        std::vector<const GroundAudioVoice*> candidates;
        for (const GroundAudioVoice& voice : audio.voices)
            if (!cue_full || voice.cue == event.key.cue)
                candidates.push_back(&voice);
        const GroundAudioVoice* victim = pick_ground_audio_voice(candidates);
        bool steal = false;
        // A higher priority takes the voice at once. At equal priority only a fire cue may replace
        // the same cue, and only once the old shot has sounded for GROUND_FIRE_STEAL_AGE, so rapid
        // fire renews itself without cutting each shot at its start.
        if (victim != nullptr && priority > victim->priority)
            steal = true;
        else if (victim != nullptr && priority == victim->priority)
            steal = is_fire_cue(event.key.cue) && victim->cue == event.key.cue
                && now - victim->started >= GROUND_FIRE_STEAL_AGE;
        if (!steal) {
            ++audio.counters.dropped_budget;
            return;
        }
        // The victim points into audio.voices, so it must be stopped before the erase, which moves
        // other elements or ends the vector at that place.
        stop_voice(output, *victim);
        audio.voices.erase(audio.voices.begin() + (victim - audio.voices.data()));
    }

    double const pitch = ground_event_pitch(event.key, cue->pitch);
    float gain = cue->variants[chosen.index].gain * cue->gain;
    if (event.owner)
        gain *= cue->owner_gain;
    // Relies on the declaration order of GroundAudioCue: the cues before AlienAttack play without
    // a position for the local player. A cue added to the enum must go on the proper side of
    // AlienAttack.
    bool const flat = event.owner && event.key.cue < AlienAttack;
    Result<uint64_t> sound = flat
        ? output.play_flat(chosen.clip, pitch, gain)
        : output.play_spatial(chosen.clip, { event.position, pitch, gain, cue->min_distance, cue->max_distance });
    // Returns before the cooldown is remembered, so a failed play does not hold back the actor's
    // next event.
    if (!sound) {
        ++audio.counters.playback_failures;
        TLOG_WARN(LOG_TARGET, "ground audio playback failed cue={} error={}", enum_variant_name(event.key.cue),
            sound.error().one_line());
        return;
    }
    // Pitch changes the playing time: a 2 s recording at pitch 1.25 is over in 1.6 s.
    auto const length = std::chrono::duration_cast<GroundDuration>(
        std::chrono::duration<double, std::nano>(double(chosen.length.count()) / pitch));
    audio.voices.push_back({ flat ? GroundVoiceKind::Flat : GroundVoiceKind::Spatial, *sound, now,
        now + length + GROUND_VOICE_TAIL, event.binding, event.actor, event.key.cue, priority });
    // Stored even for cues with no cooldown, because the check against repeating a recording reads
    // the variant from here.
    remember_cooldown(audio, cooldown_key, event.key.tick, chosen.index);
    ++audio.counters.played;
}

} // namespace

// The seed changes only where keys land in the table, not which keys are equal. It must stay fixed
// for the life of a set, or stored keys could no longer be found.
size_t GroundAudioKeyHash::operator()(const GroundAudioEventKey& key) const
{
    uint64_t mixed = (key.tick ^ seed) * 0x9E3779B97F4A7C15ull;
    mixed ^= (uint64_t(key.source) << 24) ^ (uint64_t(key.sequence) << 8) ^ uint64_t(key.cue);
    return std::hash<uint64_t> {}(mixed);
}

uint8_t effective_ground_priority(const GroundCombatAudioConfig& config, GroundAudioCue cue, bool owner)
{
    return ground_audio_event_priority(cue, owner, config.cues);
}

// For tick 3, source 5 and sequence 1 the rotated tick is 6144, the seed 6149 and the mixed value
// 137221, which picks index 1 of 3. Zero playable variants return 0 to avoid a division by zero,
// so the caller must check for an empty list.
size_t ground_variant_index(const GroundAudioEventKey& key, size_t playable)
{
    if (playable == 0)
        return 0;
    return size_t(((uint64_t(key.sequence) << 17) ^ key_hash_seed(key)) % playable);
}

// Takes eight bits of the key's seed as a step from 0 to 255 between the low and high pitch, both
// ends included. For tick 3 and source 5 the seed is 6149 and the step 12, so a range of 0.95 to
// 1.05 gives about 0.955.
double ground_event_pitch(const GroundAudioEventKey& key, std::array<double, 2> pitch)
{
    double const fraction = double((key_hash_seed(key) >> 9) & 255) / 255.0;
    return pitch[0] + fraction * (pitch[1] - pitch[0]);
}

// Fails with the message of the broken rule and builds nothing. The config is moved into the state
// last, since the loop over the cues still reads it.
Result<GroundCombatAudio> build_ground_audio_state(GroundCombatAudioConfig config)
{
    if (auto checked = validate_ground_audio_config(config); !checked)
        return make_error(std::string(checked.error()));
    GroundCombatAudio audio;
    // Two draws fill the upper and lower half of the 64-bit seed.
    std::random_device entropy;
    audio.recent_key_set = decltype(audio.recent_key_set)(
        GROUND_RECENT_KEY_LIMIT, GroundAudioKeyHash { (uint64_t(entropy()) << 32) ^ entropy() });
    for (size_t i = 0; i < GROUND_AUDIO_CUE_COUNT; ++i) {
        auto const cue = GroundAudioCue(i);
        const GroundAudioCueConfig* entry = find_cue(config, cue);
        // A cue missing from the configuration is treated like one without variants.
        if (entry == nullptr || entry->variants.empty())
            audio.silent_cues.push_back(cue);
        else
            ++audio.counters.configured_cues;
    }
    audio.config = std::move(config);
    return audio;
}

// Does not fail towards the caller: a configuration that breaks a rule gives way to the silent
// one, and the process aborts if even that is rejected.
GroundCombatAudio set_up_ground_combat_audio(const std::filesystem::path& assets)
{
    LoadedGroundAudioConfig loaded = load_ground_audio_config(assets);
    if (auto built = build_ground_audio_state(std::move(loaded.config)))
        return std::move(*built);
    auto silent = build_ground_audio_state(silent_ground_audio_config());
    if (!silent) {
        std::fputs("valid silent ground audio defaults\n", stderr);
        std::abort();
    }
    return std::move(*silent);
}

// Clears first, because the reset also wipes the active visit set below. Handles are kept between
// visits, so an asset is requested once for the life of this state.
void load_ground_audio_cues(GroundCombatAudio& audio, GroundClipSource& clips, const GroundAudioVisit& visit)
{
    clear_visit_state(audio);
    audio.stop_all = true;
    audio.active_visit = visit;
    audio.visit_start = audio.clock();
    for (const GroundAudioCueConfig& cue : audio.config.cues)
        for (const GroundAudioVariant& variant : cue.variants)
            if (!audio.clip_handles.contains(variant.asset))
                audio.clip_handles.emplace(variant.asset, clips.request_audio(variant.asset));
    for (GroundAudioCue cue : audio.silent_cues)
        if (audio.warned_silent_cues.insert(cue).second)
            TLOG_WARN(LOG_TARGET, "ground audio has no production recordings; cue remains silent cue={}", enum_variant_name(cue));
}

void reset_ground_audio(GroundCombatAudio& audio)
{
    clear_visit_state(audio);
    audio.stop_all = true;
}

void enqueue_ground_audio_event(GroundCombatAudio& audio, GroundAudioEvent event)
{
    GroundPoint const p = event.position;
    // The finite test comes first because a NaN coordinate would pass the size comparison.
    if (!is_finite(p) || std::max({ std::abs(p.x), std::abs(p.y), std::abs(p.z) }) > GROUND_MAX_COORDINATE)
        return;
    if (audio.recent_key_set.contains(event.key))
        return;
    // A voice cue at or before the recorded death tick is refused, so a late pain event cannot
    // sound after the death. With a death at tick 200, tick 200 is refused and 201 is accepted.
    if (is_alien_voice_cue(event.key.cue)) {
        bool const dead = std::any_of(audio.death_records.begin(), audio.death_records.end(),
            [&](const auto& record) { return record.first == event.actor && record.second >= event.key.tick; });
        if (dead)
            return;
    }
    // The queue gives the age order and the set the fast lookup; both must gain and lose the same
    // key together. A key pushed out by newer ones can be queued again.
    if (audio.recent_keys.size() >= GROUND_RECENT_KEY_LIMIT) {
        audio.recent_key_set.erase(audio.recent_keys.front());
        audio.recent_keys.pop_front();
    }
    // Remembered before the queue limit is checked, so an event refused for lack of room is not
    // tried again when it is reported a second time.
    audio.recent_keys.push_back(event.key);
    audio.recent_key_set.insert(event.key);
    if (audio.pending.size() >= GROUND_PENDING_LIMIT) {
        auto lowest = lowest_priority_pending_event(audio);
        // Counted before the decision because one event is lost either way: the new one if the
        // lowest queued priority is equal or higher, otherwise that queued one.
        ++audio.counters.dropped_budget;
        if (effective_ground_priority(audio.config, lowest->key.cue, lowest->owner)
            >= effective_ground_priority(audio.config, event.key.cue, event.owner))
            return;
        audio.pending.erase(lowest);
    }
    audio.pending.push_back(std::move(event));
}

// Keeps the latest action per character and queues the markers crossed since the sample before.
// Samples must arrive in tick order to count; older ones are ignored.
void record_ground_action_audio(GroundCombatAudio& audio, const GroundAudioVisit& visit, uint32_t character,
    const GroundActionSample& sample, bool owner)
{
    if (!visit_matches(audio, visit) || !is_finite(sample.position))
        return;
    GroundActionBinding const next { sample.action_start_tick, sample.tick, sample.action_seq, sample.action,
        sample.action_running != 0 };
    auto found = audio.bindings.find(character);
    if (found == audio.bindings.end()) {
        if (audio.binding_order.size() >= GROUND_BINDING_LIMIT) {
            audio.bindings.erase(audio.binding_order.front());
            audio.binding_order.pop_front();
        }
        audio.binding_order.push_back(character);
        audio.bindings.emplace(character, next);
        // A character's first sample fires nothing: what it shows has begun
        // before the client saw it.
        if (!next.active)
            add_to_stop_list(audio, character);
        return;
    }
    GroundActionBinding const before = found->second;
    // An equal tick passes, since a new action may begin on the tick already sampled; fire_markers
    // handles that case.
    if (sample.tick < before.sample_tick)
        return; // out of order
    // The action has ended: its sounds are to stop, and markers it had not reached are not fired.
    if (before.active && !next.active) {
        found->second = next;
        add_to_stop_list(audio, character);
        return;
    }
    if (before.active && next.active) {
        // The difference is read as signed 16 bits so that the order survives wrap-around: from
        // 65535 to 1 it is 2, a newer action, while from 5 to 3 it is -2, an older one. An equal
        // sequence is the same action going on.
        if (int16_t(uint16_t(next.sequence - before.sequence)) < 0)
            return; // an older action
        found->second = next;
    } else {
        found->second = next;
        if (!next.active) {
            add_to_stop_list(audio, character);
            return;
        }
    }
    fire_markers(audio, character, sample, owner, before, next);
}

void record_ground_shot_audio(GroundCombatAudio& audio, const GroundAudioVisit& visit,
    const net::GroundShotEvent& shot, uint32_t local_character)
{
    if (!visit_matches(audio, visit) || !net::validate_ground_shot(shot))
        return;
    // Before the first update of a visit current_tick is left over from earlier, so tick_known
    // guards the comparison. The middle test keeps the subtraction from wrapping.
    if (audio.tick_known && audio.current_tick > shot.tick && audio.current_tick - shot.tick > audio.config.stale_ticks) {
        ++audio.counters.dropped_stale;
        return;
    }
    uint32_t const shooter = shot.shooter.value;
    bool const alien_shooter = is_alien(shot.shooter_kind);
    GroundAudioCue const fire = alien_shooter ? AlienFire : PlayerFire;
    // The fire cue is the first event queued for a shot, so its key shows that the whole shot was
    // handled and the rest need not be built.
    if (audio.recent_key_set.contains({ shot.tick, shooter, shot.seq, fire }))
        return;
    GroundInstant const now = audio.clock();
    // All sounds of one shot share its tick, shooter and sequence in the key and differ by cue.
    // The actor can differ from the shooter, since cooldowns and stops for an impact belong to the
    // one struck.
    auto event = [&](GroundAudioCue cue, const net::Vec3& at, uint32_t actor, bool owner) {
        enqueue_ground_audio_event(audio, { now, {}, { shot.tick, shooter, shot.seq, cue }, to_point(at), actor, owner });
    };
    event(fire, shot.origin, shooter, shooter == local_character);
    if (alien_shooter)
        event(AlienAttack, shot.origin, shooter, false);
    if (std::holds_alternative<net::ground_shot_impact::World>(shot.impact)) {
        event(ImpactWorld, shot.end, shooter, false);
    } else if (const auto* hit = std::get_if<net::ground_shot_impact::Actor>(&shot.impact)) {
        uint32_t const struck = shot.hit ? shot.hit->value : shooter;
        event(ImpactBody, shot.end, struck, struck == local_character);
        // A hit that does no damage to an alien gives only the body impact, with no pain or death
        // sound.
        if (is_alien(hit->kind) && hit->damage != 0)
            event(shot.killed ? AlienDeath : AlienPain, shot.end, struck, false);
    }
}

void record_ground_dry_fire_audio(GroundCombatAudio& audio, const GroundAudioVisit& visit, uint32_t character,
    uint16_t sequence, uint64_t tick, GroundPoint position)
{
    if (!visit_matches(audio, visit))
        return;
    enqueue_ground_audio_event(audio, { audio.clock(), {}, { tick, character, sequence, DryFire }, position, character, true });
}

// An event gets its first sight time only when it has to wait for its tick. One that is due at its
// first update has none and cannot expire here.
bool ground_event_outlived(const GroundAudioEvent& event, GroundInstant now)
{
    // The life runs from the first update that saw the event, not from its
    // recording: the character world records during the frame, after the
    // frame's audio step, so an event is first seen a whole frame later, and
    // at a few frames a second that frame alone outlasts the 250 ms. Counted
    // from the recording, every marker, dry fire and death of such a frame
    // would die unheard; counted from the first sight, each gets its chance,
    // and one that waits for its tick still waits no longer than the life.
    return event.offered && now - *event.offered > GROUND_EVENT_LIFETIME;
}

// Tells whether a sound may still play. Unbound events such as shots pass; a bound one needs the
// actor's current action to be active and to match in kind, sequence and start tick.
bool find_ground_cue_binding(const GroundCombatAudio& audio, uint32_t actor, GroundAudioCue cue,
    const GroundActionRef& binding, uint64_t current_tick)
{
    if (!binding.kind)
        return true;
    auto found = audio.bindings.find(actor);
    if (found == audio.bindings.end())
        return false;
    const GroundActionBinding& held = found->second;
    if (!held.active || held.kind != binding.kind || held.sequence != binding.sequence
        || held.start_tick != binding.start_tick)
        return false;
    // A reload sequence must also fit within the action's length: a reload lasts 60 ticks, so one
    // started at tick 1000 allows the sequence up to tick 1059, even if the binding is still
    // active.
    if (cue != ReloadSequence)
        return true;
    std::optional<uint16_t> const length = ground_action_length(*binding.kind);
    uint64_t end = 0;
    if (!length || __builtin_add_overflow(binding.start_tick, uint64_t(*length), &end))
        return false;
    return current_tick < end;
}

void update_ground_combat_audio(GroundCombatAudio& audio, const GroundClipSource& clips, GroundAudioOutput& output,
    uint64_t tick, GroundPoint listener)
{
    GroundInstant const now = audio.clock();
    audio.current_tick = tick;
    audio.tick_known = true;
    output.prune();

    // Finished voices go first without a stop call, so the loops below stop only sounds that may
    // still be running and the freed places count for new events.
    std::erase_if(audio.voices, [&](const GroundAudioVoice& voice) { return voice.ends <= now; });
    std::erase_if(audio.voices, [&](const GroundAudioVoice& voice) {
        if (find_ground_cue_binding(audio, voice.actor, voice.cue, voice.binding, tick))
            return false;
        stop_voice(output, voice);
        return true;
    });
    // Done before new events are played, so sounds queued since the visit began are not cut by its
    // own reset.
    if (audio.stop_all) {
        for (const GroundAudioVoice& voice : audio.voices)
            stop_voice(output, voice);
        audio.voices.clear();
        audio.stop_all = false;
    }

    // Deaths add to the stop list, so they must be handled before it is drained for the dead actor
    // to fall silent in this update.
    handle_deaths(audio, now);
    drain_stop_list(audio, output);

    bool const live = output.is_live();
    audio.counters.live_output = live;
    check_readiness(audio, clips, now);

    // The queue is emptied into a local list because events that must wait are pushed back onto
    // audio.pending inside the loop.
    std::vector<GroundAudioEvent> due(std::make_move_iterator(audio.pending.begin()),
        std::make_move_iterator(audio.pending.end()));
    audio.pending.clear();
    // The highest priority comes first and so gets the free voices; the stable sort keeps queue
    // order among equals.
    std::stable_sort(due.begin(), due.end(), [&](const GroundAudioEvent& a, const GroundAudioEvent& b) {
        return effective_ground_priority(audio.config, a.key.cue, a.owner)
            > effective_ground_priority(audio.config, b.key.cue, b.owner);
    });
    for (GroundAudioEvent& event : due) {
        if (!find_ground_cue_binding(audio, event.actor, event.key.cue, event.binding, tick)) {
            ++audio.counters.dropped_action_ended;
            continue;
        }
        bool const expired = ground_event_outlived(event, now);
        // With 8 stale ticks at tick 100, an event of tick 92 still plays and one of tick 91 is
        // dropped. Each comparison before a subtraction keeps the unsigned difference from
        // wrapping.
        bool const lagging = event.key.tick < tick && tick - event.key.tick > audio.config.stale_ticks;
        bool const leading = event.key.tick > tick && event.key.tick - tick >= GROUND_LEAD_LIMIT_TICKS;
        if (expired || lagging || leading) {
            ++audio.counters.dropped_stale;
            continue;
        }
        if (event.key.tick > tick) {
            // Set once, so waiting through further updates does not extend the event's life.
            if (!event.offered)
                event.offered = now;
            audio.pending.push_back(std::move(event));
            continue;
        }
        play_event(audio, clips, output, event, listener, now, live);
    }
    audio.counters.pending = uint32_t(audio.pending.size());
    audio.counters.voices = uint32_t(audio.voices.size());
}

} // namespace tervanix::client
