/*
 * Synthesises the cooked set's audio as float samples, packs them into WAV files and adds them to
 * an AssetSet with the RON documents that refer to them. Fixed tables describe the sounds: effects
 * and ground cues go through a tone-and-noise generator, music tracks through a chord-loop
 * generator. The id of a sound also seeds its random values, so renaming one changes its noise or
 * its stereo placing. Documents and recordings are built from the same tables and id helper, which
 * keeps their references in step. The station catalogue comes after its tracks are rendered,
 * because it records their measured lengths.
 */
#include "tools/cook/sounds.h"

#include "net/station_music.h"
#include "net/value_checks.h"
#include "platform/ron/ron_writer.h"
#include "tools/cook/noise.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tervanix::cook {

namespace {

constexpr float two_pi = 6.2831853f;

// Low byte first, as WAV requires, whatever the byte order of the machine running the cook: 0x1234
// becomes 34 12.
void put_u16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    put_u16(out, uint16_t(v));
    put_u16(out, uint16_t(v >> 16));
}

// Writes the bare characters with no length or terminator, so a chunk tag must be exactly four
// characters long; "fmt " needs its trailing space.
void put_tag(std::vector<uint8_t>& out, std::string_view tag)
{
    for (char c : tag)
        out.push_back(uint8_t(c));
}

// A sine from a table, so the loops cost little and sound the same everywhere.
float table_sine(float phase_turns)
{
    // Filled once, on the first call, with one full turn in 4096 steps. Lookups take the entry at
    // or below the phase, without interpolation.
    static std::array<float, 4096> const table = [] {
        std::array<float, 4096> values {};
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = float(std::sin(double(i) * 6.283185307179586 / double(values.size())));
        return values;
    }();
    // Subtracting the floor keeps only the fraction of a turn, for negative phases too. A tiny
    // negative phase can round to exactly 1.0, which gives index 4096; the mask brings that back
    // to entry 0.
    float const wrapped = phase_turns - std::floor(phase_turns);
    return table[size_t(wrapped * 4096.0f) & 4095];
}

// Equal temperament: 0 gives 440 Hz, 12 gives 880 Hz and -12 gives 220 Hz.
float note_hz(int semitones_from_a4) { return 440.0f * std::exp2(float(semitones_from_a4) / 12.0f); }

// A music loop: a chord pad, a bass note and a plucked arpeggio over a
// progression of four chords, each `bar` seconds; stereo.
std::vector<float> music_loop(uint64_t seed, float bar, std::array<int, 4> roots, bool minor, float brightness)
{
    size_t const frames = size_t(bar * 4 * float(sound_rate));
    std::vector<float> samples(frames * 2, 0.0f);
    // Semitones above the root: root, minor or major third, and fifth.
    std::array<int, 3> const chord = { 0, minor ? 3 : 4, 7 };
    for (size_t i = 0; i < frames; ++i) {
        float const t = float(i) / float(sound_rate);
        // With 2 s bars, t = 5 falls in chord 2, one second into its bar. The modulo keeps the
        // index inside `roots` should rounding near the end of the loop bring t / bar up to 4.
        size_t const chord_index = size_t(t / bar) % 4;
        float const in_bar = t - float(chord_index) * bar;
        // The pad sits an octave below the track's root, the bass another octave lower, and the
        // arpeggio starts back at the root itself. A root of 0 gives 220, 110 and 440 Hz.
        int const root = roots[chord_index] - 12;
        // Pad: slow swell at each chord, detuned pairs.
        float const swell = std::min(1.0f, in_bar / 0.6f) * std::min(1.0f, (bar - in_bar) / 0.3f + 0.2f);
        float left = 0, right = 0;
        for (size_t n = 0; n < chord.size(); ++n) {
            float const f = note_hz(root + chord[n]);
            // The left ear runs slightly sharp and the right slightly flat: a 220 Hz note becomes
            // 220.44 and 219.56 Hz, a slow drift between the channels that widens the pad.
            left += table_sine(t * f * 1.002f) * 0.07f * swell;
            right += table_sine(t * f * 0.998f) * 0.07f * swell;
        }
        float const bass = table_sine(t * note_hz(root - 12)) * 0.12f * std::exp(-in_bar * 1.5f);
        // Arpeggio: eight notes a bar.
        float const step = bar / 8;
        // The steps walk the chord as 0, 1, 2, 0, 1, 2, 0, 1, with the second half of the bar an
        // octave higher. At 1.3 s into a 2 s bar the step is 5, which picks the fifth plus an
        // octave: 19 semitones above the root.
        int const step_index = int(in_bar / step);
        float const in_step = in_bar - float(step_index) * step;
        int const note = root + 12 + chord[size_t(step_index) % 3] + (step_index >= 4 ? 12 : 0);
        // Brightness lengthens the ring as well as adding the octave overtone below: the decay
        // rate is 6.8 at brightness 0.3 and 4.4 at 0.9.
        float const pluck = std::exp(-in_step * (8.0f - 4.0f * brightness));
        float const f = note_hz(note);
        float const arp = (table_sine(t * f) + 0.3f * brightness * table_sine(t * f * 2)) * 0.08f * pluck;
        // Keyed on the step and not on the frame, so a note holds its place while it sounds, and
        // the same eight places return in each bar.
        float const pan = unit_random(seed, uint64_t(step_index)) * 0.6f + 0.2f;
        // The layers leave headroom: the pad adds at most 0.21, the bass 0.12 and the arpeggio
        // about 0.1, so the mix stays below half of full scale and clear of the clamp in wav_file.
        samples[2 * i] = left + bass + arp * (1 - pan);
        samples[2 * i + 1] = right + bass + arp * pan;
    }
    return samples;
}

// The shapes the effects are made of.
struct Effect {
    // The effect tables fill these fields by position, so reordering them or inserting one shifts
    // the meaning of the table rows. Trailing fields left out of a row keep the defaults given
    // here.
    float seconds = 0.3f;
    float tone_hz = 0;       // 0: no tone
    float tone_slide = 1;    // the tone's frequency at the end, relative
    float noise = 0;         // share of noise
    float noise_colour = 0.5f; // 0: bright, 1: dull
    float attack = 0.002f;
    float decay = 8;         // exponential decay rate, 1/s
    float warble_hz = 0;     // frequency modulation
};

// The flight and door effects peak near 0.8 of full scale.
constexpr float effect_peak = 0.8f;

// `peak`: the loudest a sample of the sound may be, of full scale.
std::vector<float> effect_sound(Effect const& e, uint64_t seed, float peak = effect_peak)
{
    size_t const frames = size_t(e.seconds * float(sound_rate));
    std::vector<float> samples(frames);
    float phase = 0, filtered = 0;
    for (size_t i = 0; i < frames; ++i) {
        float const t = float(i) / float(sound_rate);
        float const progress = t / e.seconds;
        // Three factors: a linear rise over `attack`, the exponential decay, and a fade across the
        // last 20 ms (0.02 * 50 = 1). The fade brings the sound down to silence, where a slow
        // decay would otherwise be cut off with a click.
        float const envelope = std::min(1.0f, t / e.attack) * std::exp(-t * e.decay) * std::min(1.0f, (e.seconds - t) * 50);
        float value = 0;
        if (e.tone_hz > 0) {
            float const f = e.tone_hz * (1 + (e.tone_slide - 1) * progress)
                * (1 + (e.warble_hz > 0 ? 0.05f * table_sine(t * e.warble_hz) : 0));
            // The frequency changes from frame to frame, so the phase is summed step by step.
            // Multiplying t by the current frequency would bend the slide: a glide from 1400 to
            // 560 Hz would overshoot its end pitch.
            phase += f / float(sound_rate);
            value += table_sine(phase) * (1 - e.noise);
        }
        if (e.noise > 0) {
            float const white = unit_random(seed, i) * 2 - 1;
            // A one-pole low-pass filter. Colour 0 gives a factor of 1 and passes the white noise
            // unchanged; colour 1 gives 0.05, dull but still moving, where a factor of 0 would
            // leave the noise silent.
            filtered += (white - filtered) * (1 - e.noise_colour * 0.95f);
            value += filtered * e.noise;
        }
        // The tone and noise shares add up to at most 1 and the envelope does not exceed 1, so
        // `peak` is a true ceiling. The loudness limit of the ground cues rests on this.
        samples[i] = value * envelope * peak;
    }
    return samples;
}

struct NamedEffect {
    std::string_view id;
    Effect effect;
};

// The single list of these effects: cook_sounds renders it and effect_sound_ids reports it, so a
// new row reaches both. Laser pulse, as an example: 0.25 s, sliding from 1400 Hz to 0.4 of that,
// 560 Hz, with a tenth of noise.
std::vector<NamedEffect> const& flight_and_door_effects()
{
    static std::vector<NamedEffect> const effects = {
        { "sfx/flight/laser_pulse", { 0.25f, 1400, 0.4f, 0.1f, 0.3f, 0.002f, 14 } },
        { "sfx/flight/mining_beam", { 1.0f, 220, 1.0f, 0.3f, 0.6f, 0.05f, 0.5f, 7 } },
        { "sfx/flight/missile_launch", { 0.9f, 180, 2.5f, 0.7f, 0.5f, 0.01f, 3 } },
        { "sfx/flight/explosion", { 1.6f, 60, 0.5f, 0.85f, 0.85f, 0.003f, 2.5f } },
        { "sfx/flight/shield_hit", { 0.4f, 900, 1.5f, 0.3f, 0.2f, 0.002f, 9, 30 } },
        { "sfx/flight/hull_hit", { 0.35f, 110, 0.7f, 0.6f, 0.7f, 0.001f, 10 } },
        { "sfx/flight/boost", { 0.8f, 90, 1.8f, 0.6f, 0.8f, 0.05f, 2 } },
        { "sfx/flight/dock", { 0.7f, 300, 0.6f, 0.2f, 0.7f, 0.01f, 4 } },
        { "sfx/flight/gate_jump", { 2.0f, 120, 6.0f, 0.3f, 0.4f, 0.2f, 1.2f, 5 } },
        { "sfx/doors/open", { 0.6f, 160, 1.3f, 0.5f, 0.8f, 0.02f, 4 } },
        { "sfx/doors/close", { 0.6f, 200, 0.7f, 0.5f, 0.8f, 0.02f, 4 } },
    };
    return effects;
}

// The ground combat cues: each cue's name in the document, its variants'
// sounds, and its sound settings as the game's quiet defaults give them.
struct Cue {
    // Written into the document without quotes, as a RON identifier, while `file` becomes part of
    // the asset id.
    std::string_view name;
    std::string_view file;
    std::vector<Effect> variants;
    // This and the fields below go only into the document. The recording is not scaled by the
    // gain, so changing it here does not change the samples.
    float gain;
    float max_distance;
    int priority;
    int max_instances;
    int cooldown;
};

std::vector<Cue> const& ground_cues()
{
    // Shapes used by more than one cue, or kept apart for legibility. Cues sharing a shape, such
    // as Equip and ReloadIn, still get different noise, because the seed comes from the variant's
    // id.
    Effect const shot { 0.35f, 140, 0.5f, 0.75f, 0.45f, 0.001f, 14 };
    Effect const alien_shot { 0.4f, 700, 0.3f, 0.35f, 0.3f, 0.002f, 10, 40 };
    Effect const click { 0.08f, 2200, 0.8f, 0.6f, 0.1f, 0.0005f, 60 };
    Effect const clunk { 0.15f, 300, 0.8f, 0.5f, 0.5f, 0.001f, 30 };
    static std::vector<Cue> const cues = {
        { "PlayerFire", "player_fire", { shot, { 0.35f, 150, 0.45f, 0.75f, 0.5f, 0.001f, 13 } }, 0.7f, 40, 90, 4, 0 },
        { "AlienFire", "alien_fire", { alien_shot }, 0.6f, 40, 75, 4, 0 },
        { "ImpactWorld", "impact_world", { { 0.2f, 400, 0.5f, 0.8f, 0.3f, 0.001f, 20 } }, 0.5f, 40, 40, 4, 0 },
        { "ImpactBody", "impact_body", { { 0.2f, 120, 0.6f, 0.5f, 0.8f, 0.001f, 18 } }, 0.55f, 40, 65, 4, 2 },
        { "Equip", "equip", { clunk }, 0.65f, 40, 60, 2, 0 },
        { "Stow", "stow", { { 0.18f, 250, 0.7f, 0.5f, 0.6f, 0.001f, 25 } }, 0.65f, 40, 60, 2, 0 },
        { "ReloadOut", "reload_out", { click }, 0.65f, 40, 60, 2, 0 },
        { "ReloadIn", "reload_in", { clunk }, 0.65f, 40, 60, 2, 0 },
        { "ReloadReady", "reload_ready", { { 0.1f, 1600, 1.2f, 0.5f, 0.2f, 0.0005f, 40 } }, 0.65f, 40, 60, 2, 0 },
        { "ReloadSequence", "reload_sequence", { { 0.6f, 500, 0.6f, 0.6f, 0.4f, 0.001f, 5 } }, 0.65f, 40, 60, 2, 0 },
        { "DryFire", "dry_fire", { click }, 0.6f, 40, 70, 1, 8 },
        { "AlienAttack", "alien_attack", { { 0.5f, 320, 1.4f, 0.2f, 0.5f, 0.01f, 5, 12 } }, 0.4f, 28, 35, 2, 45 },
        { "AlienPain", "alien_pain", { { 0.35f, 520, 0.6f, 0.15f, 0.5f, 0.005f, 7, 18 } }, 0.45f, 28, 55, 3, 24 },
        { "AlienDeath", "alien_death", { { 0.9f, 420, 0.3f, 0.2f, 0.6f, 0.01f, 3, 9 } }, 0.5f, 28, 95, 3, 60 },
        { "AlienAlert", "alien_alert", { { 0.45f, 600, 1.6f, 0.1f, 0.5f, 0.01f, 5, 22 } }, 0.4f, 28, 45, 2, 90 },
    };
    return cues;
}

// Gives the second PlayerFire variant "sfx/ground/player_fire_b". The document and the cooked
// recordings both take their ids from here, so they match. One letter is enough for 26 variants,
// and reordering variants swaps their ids.
std::string cue_variant_id(Cue const& cue, size_t variant)
{
    return fmt::format("sfx/ground/{}_{}", cue.file, char('a' + variant));
}

// The ground combat audio configuration: the quiet defaults' voices and
// settings, with recordings for every cue. An event may lag the server's
// clock by the widest window the format allows, a second: at the few frames
// a second a software renderer gives, a frame takes in a third of a second
// of the fight at once, and a narrower window would drop most of its sounds.
std::string ground_audio_document()
{
    std::string text = "// Ground combat audio: how each cue sounds and when the weapon-handling\n"
                       "// cues sound inside the character's actions.\n"
                       "GroundCombatAudioConfig(\n    max_voices: 16,\n    stale_ticks: 30,\n    cues: [\n";
    for (Cue const& cue : ground_cues()) {
        text += fmt::format("        GroundAudioCueConfig(\n            cue: {},\n            variants: [\n", cue.name);
        for (size_t v = 0; v < cue.variants.size(); ++v)
            text += fmt::format("                GroundAudioVariant(asset: \"{}\", gain: 1.0),\n", cue_variant_id(cue, v));
        // Gains keep two decimals and distances one, so a finer value in the table would be
        // rounded on its way into the document.
        text += fmt::format("            ],\n            gain: {:.2f},\n            owner_gain: 1.0,\n"
                            "            pitch: (0.98, 1.02),\n            min_distance: 1.5,\n"
                            "            max_distance: {:.1f},\n            priority: {},\n            max_instances: {},\n"
                            "            actor_cooldown_ticks: {},\n        ),\n",
            cue.gain, cue.max_distance, cue.priority, cue.max_instances, cue.cooldown);
    }
    // The ready click sounds a little before the 60-tick reload ends: the
    // sample at its last tick already reads the action over, and a marker
    // is only heard while its action still runs.
    text += "    ],\n    action_markers: [\n"
            "        GroundActionAudioMarker(action: Equip, cue: Equip, at_tick: 17),\n"
            "        GroundActionAudioMarker(action: Holster, cue: Stow, at_tick: 39),\n"
            "        GroundActionAudioMarker(action: Reload, cue: ReloadOut, at_tick: 8),\n"
            "        GroundActionAudioMarker(action: Reload, cue: ReloadIn, at_tick: 36),\n"
            "        GroundActionAudioMarker(action: Reload, cue: ReloadReady, at_tick: 56),\n"
            "    ],\n)\n";
    return text;
}

// One loop's recipe: `bar` is the seconds per chord, so a loop lasts four times that, and `roots`
// are semitones from A4.
struct Track {
    std::string_view id;
    std::string_view title;
    float bar;
    std::array<int, 4> roots;
    bool minor;
    float brightness;
};

// The first entry becomes the catalogue's default track, so the order matters and the list must
// not be empty.
constexpr Track station_tracks[] = {
    { "music/station/harbour_lights", "Harbour Lights", 2.0f, { 0, -4, -7, -2 }, false, 0.6f },
    { "music/station/quiet_dock", "Quiet Dock", 2.5f, { -3, -8, -5, -10 }, true, 0.3f },
    { "music/station/night_market", "Night Market", 1.6f, { 2, -3, 0, -5 }, true, 0.9f },
};
constexpr Track space_track { "music/space/drift", "Drift", 3.0f, { -5, -1, -8, -3 }, true, 0.4f };

// Renders and adds one loop, then returns its length in milliseconds, taken from the samples made
// so that the catalogue agrees with the file.
Result<uint64_t> cook_track(AssetSet& set, Track const& track)
{
    std::vector<float> const samples = music_loop(seed_of(track.id), track.bar, track.roots, track.minor, track.brightness);
    TRY(set.add_audio(track.id, wav_file(samples, 2)));
    // Half the samples are frames, as the loop is stereo. Multiplying before dividing keeps the
    // milliseconds: a 2.5 s bar gives 480000 frames, hence 10000.
    return uint64_t(samples.size() / 2) * 1000 / sound_rate;
}

} // namespace

std::vector<uint8_t> wav_file(std::span<float const> samples, uint32_t channels)
{
    // Two bytes a sample. The header holds sizes in 32 bits, which bounds the length of a sound,
    // and the even size means the data chunk needs no padding byte.
    uint32_t const data_bytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + data_bytes);
    put_tag(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    put_u32(out, 36 + data_bytes);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1); // PCM
    put_u16(out, uint16_t(channels));
    put_u32(out, sound_rate);
    // Bytes per second, then bytes per frame, then bits per sample: 192000, 4 and 16 for stereo.
    // They must agree with each other and with the channel count.
    put_u32(out, sound_rate * channels * 2);
    put_u16(out, uint16_t(channels * 2));
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_bytes);
    // The clamp comes before the conversion, since a louder sample would not fit in 16 bits.
    // Scaling by 32767 makes both ends fit: 1 becomes 32767 and -1 becomes -32767.
    for (float sample : samples)
        put_u16(out, uint16_t(int16_t(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f))));
    return out;
}

std::vector<std::string> const& effect_sound_ids()
{
    // Copies the ids into owned strings once, in table order; callers share the list by reference.
    static std::vector<std::string> const ids = [] {
        std::vector<std::string> list;
        for (NamedEffect const& effect : flight_and_door_effects())
            list.emplace_back(effect.id);
        return list;
    }();
    return ids;
}

Result<void> cook_sounds(AssetSet& set)
{
    for (NamedEffect const& effect : flight_and_door_effects())
        TRY(set.add_audio(effect.id, wav_file(effect_sound(effect.effect, seed_of(effect.id)), 1)));
    for (Cue const& cue : ground_cues()) {
        for (size_t v = 0; v < cue.variants.size(); ++v) {
            std::string const id = cue_variant_id(cue, v);
            TRY(set.add_audio(id, wav_file(effect_sound(cue.variants[v], seed_of(id), ground_cue_peak), 1)));
        }
    }
    TRY(set.add_plain_file("data/ground_combat_audio.ron", ground_audio_document()));

    net::StationMusicCatalog catalog;
    for (Track const& track : station_tracks) {
        uint64_t const duration = TRY(cook_track(set, track));
        catalog.tracks.push_back({ std::string(track.id), std::string(track.title), duration });
    }
    // Set once the tracks are in and before validation, so the check sees the complete catalogue,
    // and its text is written only if it passes.
    catalog.default_track = catalog.tracks.front().id;
    if (!net::validate_station_music_catalog(catalog))
        return make_error("the cooked station music catalogue breaks the catalogue rules");
    std::string catalog_text = TRY(ron::write_text(catalog));
    TRY(set.add_plain_file("data/station_music.ron", catalog_text + "\n"));

    uint64_t const space_duration = TRY(cook_track(set, space_track));
    net::StationMusicTrack const space { std::string(space_track.id), std::string(space_track.title), space_duration };
    std::string const track_text = TRY(ron::write_text(space));
    // The space document holds one optional track.
    return set.add_plain_file("data/space_music.ron", "(\n    track: Some(" + track_text + "),\n)\n");
}

} // namespace tervanix::cook
