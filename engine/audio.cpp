#include "engine/audio.h"

#include "platform/audio/device.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include "common/logging.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tervanix::engine {

namespace {

// Every change made here reaches the mixer over this ramp.
constexpr audio::Tween change_tween { 0.010 };
// Upper limit of check_gain, about +12 dB. One-shot and emitter gains go through
// check_one_shot_gain, which has no upper limit.
constexpr float max_bus_gain = 4;
// Kept above zero because the silent backend divides a sound's duration by the pitch to find its
// end.
constexpr double min_pitch = 0.01;
constexpr double max_pitch = 4.0;
// Voice samples arrive at this rate whatever the output's.
constexpr double voice_sample_rate = 48000;
// push_voice_samples clamps each sample to plus or minus this value before it enters the ring.
constexpr float max_voice_sample = 4;
constexpr uint32_t music_track_sounds = 2; // the current track and one fading out
constexpr uint32_t voice_track_sounds = 16;
constexpr float emitter_spatialization = 0.75f;

void log_warning(std::string_view message, Error const& error)
{
    TLOG_WARN("engine::audio", "{} error=\"{}\"", message, error.one_line());
}

// Null when the backend is live. Callers test this first and only then dereference live_backend.
SilentAudio* silent_backend(AudioSystem& audio) { return std::get_if<SilentAudio>(&audio.backend); }

// Null while the backend is silent, so a caller that has not ruled that out must check the result.
AudioOutput* live_backend(AudioSystem& audio)
{
    auto* live = std::get_if<std::unique_ptr<AudioOutput>>(&audio.backend);
    return live ? live->get() : nullptr;
}

// One counter serves one-shots, emitters and voice streams. After the largest id it restarts at 1
// and not 0. An id is used up even if the play that took it then fails.
SoundId take_sound_id(AudioSystem& audio)
{
    SoundId const id = audio.next_sound_id;
    audio.next_sound_id = id == std::numeric_limits<SoundId>::max() ? 1 : id + 1;
    return id;
}

// The divisor relies on Duration counting nanoseconds, as does the factor in
// duration_from_seconds.
double seconds_of(Duration duration) { return static_cast<double>(duration.count()) / 1e9; }

// None when `seconds` is negative, not finite or past what a Duration holds.
std::optional<Duration> duration_from_seconds(double seconds)
{
    double const nanoseconds = std::round(seconds * 1e9);
    // The negated comparison also rejects NaN. Equality with the maximum is refused because a
    // 64-bit maximum rounds up to 2^63 as a double, and casting that back would overflow.
    if (!(nanoseconds >= 0) || nanoseconds >= static_cast<double>(std::numeric_limits<Duration::rep>::max()))
        return std::nullopt;
    return Duration(static_cast<Duration::rep>(nanoseconds));
}

// A negative fade counts as no fade.
audio::Tween fade_tween(Duration fade) { return { std::max(seconds_of(fade), 0.0) }; }

// now + seconds, or now when that instant cannot be represented.
Instant instant_after(Instant now, double seconds)
{
    auto const duration = duration_from_seconds(seconds);
    // Compares against the room left before Instant::max() because computing now + duration first
    // could overflow.
    if (!duration || *duration > Instant::max() - now)
        return now;
    return now + *duration;
}

// The f32 form of a position relative to the listener, when every component fits.
std::optional<glm::vec3> narrow_to_f32(glm::dvec3 value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    // The isfinite test is needed besides the range test: NaN compares false with everything and
    // would slip past the latter.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(value[i]) || std::abs(value[i]) > largest)
            return std::nullopt;
    return glm::vec3(value);
}

Result<void> check_one_shot_gain(float gain)
{
    if (!std::isfinite(gain) || gain < 0)
        return make_error("audio gain must be finite and nonnegative");
    return {};
}

Result<void> check_pitch(double pitch)
{
    if (!std::isfinite(pitch) || pitch < min_pitch || pitch > max_pitch)
        return make_error("audio pitch must be within 0.01..=4.0");
    return {};
}

std::unique_ptr<audio::Sound> static_sound(SoundData const& sound, double pitch, bool looping)
{
    // Each play works on its own copy of the settings, so pitch and looping never alter the
    // SoundData, while the decoded frames are passed on by shared pointer.
    audio::StaticSoundSettings settings = sound.settings;
    settings.playback_rate = pitch;
    settings.looping = looping;
    return std::make_unique<audio::StaticSound>(sound.samples, settings);
}

audio::PlaySettings play_settings(SoundData const& sound, float gain)
{
    audio::PlaySettings settings = sound.play;
    // The gain replaces the volume stored with the sound; the two are not combined.
    settings.volume_db = gain_to_db(gain);
    return settings;
}

// Serves both a volume change on the running output and the set-up of a newly opened one, which
// knows nothing yet of the stored volumes.
void apply_bus_volumes(AudioOutput& output, BusVolumes const& volumes)
{
    output.manager->set_main_volume(gain_to_db(volumes.master), change_tween);
    output.game_track.set_volume(gain_to_db(volumes.game), change_tween);
    output.voice_track.set_volume(gain_to_db(volumes.voice), change_tween);
    output.music_track.set_volume(gain_to_db(volumes.music), change_tween);
}

Result<std::unique_ptr<AudioOutput>> build_output(std::unique_ptr<audio::Mixer> mixer)
{
    auto output = std::make_unique<AudioOutput>();
    output->manager = std::move(mixer);
    auto& manager = *output->manager;
    // The listener sits at the origin for good. The world moves around it instead: emitter
    // positions are handed to the mixer relative to the listener.
    output->listener = TRY(with_context(manager.add_listener(glm::vec3(0.0f), glm::quat(1, 0, 0, 0)),
        "creating the audio listener"));
    auto main = manager.main_track();
    output->game_track = TRY(with_context(manager.add_sub_track(main, {}), "creating game audio mixer track"));
    // The capacities bound how many sounds a track takes at once; the game track keeps the mixer's
    // default.
    output->voice_track = TRY(with_context(manager.add_sub_track(main, { .sound_capacity = voice_track_sounds }),
        "creating voice audio mixer track"));
    output->music_track = TRY(with_context(manager.add_sub_track(main, { .sound_capacity = music_track_sounds }),
        "creating music audio mixer track"));
    return output;
}

// The master bus ends in a limiter: several cues that start in one frame
// sum past full scale, and the output would clip them.
audio::MixerSettings mixer_settings()
{
    audio::MixerSettings settings;
    settings.limiter = audio::LimiterSettings {};
    return settings;
}

// Folds only A to Z; other bytes compare by unsigned value. "Beta" sorts after "alpha", and "USB"
// and "usb" are equal, neither being less than the other.
bool ascii_less_lowered(std::string const& a, std::string const& b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [&](char x, char y) { return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y)); });
}

Result<std::string> parse_device_id(std::string const& text)
{
    if (text.empty())
        return make_error("the device id is empty");
    if (text.find('\0') != std::string::npos)
        return make_error("the device id holds a NUL character");
    return text;
}

// Stops an entry of a one-shot or emitter table: the silent backend forgets it
// at once; the live one fades it out, and forgets it at once without a fade
// (otherwise the upkeep does when the fade has ended).
template<typename SilentTable, typename LiveTable, typename SoundOf>
bool stop_entry(AudioSystem& audio, SilentTable SilentAudio::*silent_table, LiveTable AudioOutput::*live_table,
    SoundId id, Duration fade, SoundOf sound_of)
{
    if (auto* silent = silent_backend(audio))
        return (silent->*silent_table).erase(id) > 0;
    // The silent case has returned above, so the live backend is present here.
    auto& table = live_backend(audio)->*live_table;
    auto found = table.find(id);
    if (found == table.end())
        return false;
    // sound_of hides the difference between the tables: a one-shot entry is the handle itself, an
    // emitter entry is a record that contains it.
    sound_of(found->second).stop(fade_tween(fade));
    if (fade <= Duration::zero())
        table.erase(found);
    return true;
}

// The live upkeep: drops the music, one-shots, emitters and voice streams
// that have ended.
void update_audio_output(AudioOutput& output)
{
    output.manager->collect();
    if (output.music) {
        auto& sound = output.music->sound;
        // The error is tested before the state so that a failed stream is logged rather than
        // dropped as if it had ended. Clearing the slot keeps the warning to one per failure.
        if (auto error = sound.error()) {
            log_warning("streamed music playback failed", Error::msg(*error));
            sound.stop({});
            output.music.reset();
        } else if (sound.state() == audio::PlaybackState::stopped) {
            output.music.reset();
        }
    }
    std::erase_if(output.one_shots,
        [](auto const& entry) { return entry.second.state() == audio::PlaybackState::stopped; });
    std::erase_if(output.emitters,
        [](auto const& entry) { return entry.second.sound.state() == audio::PlaybackState::stopped; });
    // Voice streams are judged by the flag that VoiceStreamSound::process sets on a finished fade
    // or a drained ring; the acquire load pairs with its release store.
    std::erase_if(output.voice_streams,
        [](auto const& entry) { return entry.second->finished.load(std::memory_order_acquire); });
}

void update_silent_audio(SilentAudio& silent, Instant now)
{
    std::erase_if(silent.one_shots, [&](auto const& entry) { return entry.second <= now; });
    // An emitter without an end time loops, and stays until stop_emitter removes it.
    std::erase_if(silent.emitters, [&](auto const& entry) { return entry.second && *entry.second <= now; });
    for (auto entry = silent.voice_streams.begin(); entry != silent.voice_streams.end();) {
        auto& stream = entry->second;
        // Nothing plays the samples, so drop them: the producer never finds the ring full.
        stream.consumer.clear();
        // The ring is tested again although it was just cleared: a producer may have pushed in
        // between and then gone, in which case the entry waits for the next update.
        bool const ended = stream.control->stop_requested.load(std::memory_order_acquire)
            || (!stream.control->producer_alive.load(std::memory_order_acquire) && stream.consumer.empty());
        entry = ended ? silent.voice_streams.erase(entry) : std::next(entry);
    }
}

} // namespace

// ---- the system -----------------------------------------------------------

AudioSystem silent_audio_system()
{
    AudioSystem audio;
    audio.backend = SilentAudio {};
    return audio;
}

AudioSystem live_audio_system(std::unique_ptr<AudioOutput> output)
{
    AudioSystem audio;
    audio.backend = std::move(output);
    return audio;
}

bool audio_is_live(AudioSystem const& audio)
{
    return std::holds_alternative<std::unique_ptr<AudioOutput>>(audio.backend);
}

// Null while the system is silent.
audio::Mixer* audio_mixer(AudioSystem& audio)
{
    auto* output = live_backend(audio);
    return output ? output->manager.get() : nullptr;
}

// A missing or failing device is not an error to the caller: it is logged and the game runs on the
// silent backend. select_output_device can bring up a live output later.
AudioSystem init_audio()
{
    auto output = open_audio_output(std::nullopt);
    if (!output) {
        log_warning("audio output unavailable; continuing silently", output.error());
        return silent_audio_system();
    }
    TLOG_INFO("engine::audio", "audio output initialized");
    return live_audio_system(std::move(*output));
}

// Without an id the default device is opened. A given id is first looked up among the listed
// device names, so an unplugged device is reported by name instead of as a failure to open.
Result<std::unique_ptr<AudioOutput>> open_audio_output(std::optional<std::string> const& device_id)
{
    if (device_id) {
        auto const id = TRY(with_context(parse_device_id(*device_id), "parsing audio output device id"));
        auto devices = audio::list_output_devices();
        std::string const missing = "audio output device " + *device_id + " is not available";
        if (!devices)
            return std::unexpected(std::move(devices).error().context(missing));
        bool const present = std::any_of(devices->begin(), devices->end(),
            [&](audio::OutputDeviceInfo const& device) { return device.name == id; });
        if (!present)
            return make_error(missing);
    }
    auto mixer = TRY(with_context(audio::Mixer::open_device(device_id, mixer_settings()),
        "starting the default audio output backend"));
    return build_output(std::move(mixer));
}

Result<std::unique_ptr<AudioOutput>> open_offline_audio_output(uint32_t sample_rate)
{
    // Gets the same tracks, listener and limiter as a device output, but opens no device.
    return build_output(audio::Mixer::create_offline(sample_rate, mixer_settings()));
}

Result<std::optional<size_t>> select_output_device(AudioSystem& audio, std::optional<std::string> const& device_id)
{
    // Returning none means nothing changed. A silent system never takes this exit, so asking again
    // for the same device retries opening it.
    if (audio_is_live(audio) && device_id == audio.output_device)
        return std::optional<size_t>();
    // The new output is opened and given the stored volumes before the old backend is touched; if
    // opening fails, whatever was playing carries on.
    auto output = TRY(open_audio_output(device_id));
    apply_bus_volumes(*output, audio.volumes);
    // Must be counted before the assignment below destroys the old backend. The number tells the
    // caller how many voice streams were lost in the switch; they are not carried over.
    size_t const previous_streams = std::visit(
        [](auto const& backend) -> size_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(backend)>, SilentAudio>)
                return backend.voice_streams.size();
            else
                return backend->voice_streams.size();
        },
        audio.backend);
    audio.backend = std::move(output); // releases the old backend and all that played on it
    audio.output_device = device_id;
    return std::optional<size_t>(previous_streams);
}

Result<std::vector<AudioOutputDevice>> list_output_devices()
{
    auto devices = TRY(with_context(audio::list_output_devices(), "enumerating audio output devices"));
    std::vector<AudioOutputDevice> out;
    out.reserve(devices.size());
    // The device name doubles as its id, which is what open_audio_output matches against.
    for (auto& device : devices)
        out.push_back({ device.name, device.name, device.is_default });
    // Sorts by name without regard to ASCII case, then by id so that names differing only in case
    // keep a fixed order: "USB" comes before "usb".
    std::sort(out.begin(), out.end(), [](AudioOutputDevice const& a, AudioOutputDevice const& b) {
        if (ascii_less_lowered(a.name, b.name))
            return true;
        if (ascii_less_lowered(b.name, a.name))
            return false;
        return a.id < b.id;
    });
    return out;
}

Result<void> check_gain(std::string_view label, float gain)
{
    if (!std::isfinite(gain) || gain < 0 || gain > max_bus_gain)
        return make_error(std::string(label) + " audio gain must be within 0..=4");
    return {};
}

float gain_to_db(float gain)
{
    // The negated test sends NaN to silence along with gains up to 0.001, which would be -60 dB.
    // Above that, 1 gives 0 dB, 0.5 about -6 dB and 2 about +6 dB.
    if (!(gain > 0.001f))
        return audio::silence_db;
    return 20.0f * std::log10(gain);
}

Result<void> set_bus_volumes(AudioSystem& audio, BusVolumes const& volumes)
{
    // All four gains are checked before any is stored, so one bad value leaves both the stored
    // volumes and the mixer as they were.
    TRY(check_gain("master", volumes.master));
    TRY(check_gain("game", volumes.game));
    TRY(check_gain("voice", volumes.voice));
    TRY(check_gain("music", volumes.music));
    // Stored on the silent backend too, since select_output_device applies these values to the
    // output it opens.
    audio.volumes = volumes;
    if (auto* output = live_backend(audio))
        apply_bus_volumes(*output, volumes);
    return {};
}

Result<SoundId> play_one_shot(AudioSystem& audio, SoundData const& sound, double pitch, float gain)
{
    TRY(check_one_shot_gain(gain));
    TRY(check_pitch(pitch));
    // Clears out ended sounds first, so the tables do not grow with every cue even if nobody calls
    // update_audio in between.
    update_audio(audio);
    SoundId const id = take_sound_id(audio);
    if (auto* silent = silent_backend(audio)) {
        // Nothing plays, so only the end time is kept: a 3 s sound at pitch 2 ends 1.5 s from now.
        silent->one_shots[id] = instant_after(audio.now(), seconds_of(sound_duration(sound)) / pitch);
        return id;
    }
    auto& output = *live_backend(audio);
    auto handle = output.manager->play(output.game_track.ref(), static_sound(sound, pitch, sound.settings.looping),
        play_settings(sound, gain));
    if (!handle)
        return make_error("playing one-shot audio: " + handle.error().one_line());
    output.one_shots[id] = *handle;
    return id;
}

// False when the id is unknown, including a sound that ended and was already dropped by the
// upkeep.
bool stop_one_shot(AudioSystem& audio, SoundId id, Duration fade)
{
    return stop_entry(audio, &SilentAudio::one_shots, &AudioOutput::one_shots, id, fade,
        [](audio::SoundHandle& sound) -> audio::SoundHandle& { return sound; });
}

void update_audio(AudioSystem& audio)
{
    if (auto* silent = silent_backend(audio))
        update_silent_audio(*silent, audio.now());
    else
        update_audio_output(*live_backend(audio));
}

Result<SoundData> decode_wav(std::span<uint8_t const> bytes)
{
    auto samples = TRY(with_context(audio::decode_sound_memory(bytes), "decoding WAV audio"));
    // Duration is computed as frames over rate, so a zero rate is refused here at the source.
    if (samples.sample_rate == 0)
        return make_error("decoded audio has no sample rate");
    if (samples.frames.empty())
        return make_error("decoded audio has no frames");
    SoundData sound;
    // The frames become immutable and shared, so copies of this SoundData and the sounds played
    // from it can use one buffer.
    sound.samples = std::make_shared<audio::SampleBuffer const>(std::move(samples));
    return sound;
}

// Takes the outcome of a read already made and adds the path to its error; it opens no file
// itself.
Result<std::vector<uint8_t>> read_audio_file(Result<std::vector<uint8_t>> read, std::filesystem::path const& path)
{
    if (!read)
        return std::unexpected(std::move(read).error().context("reading " + path.string()));
    return std::move(*read);
}

// Length at pitch 1: 96000 frames at 48000 Hz give 2 s. Missing samples or a zero rate count as
// zero, and a length too long to represent as the maximum Duration.
Duration sound_duration(SoundData const& sound)
{
    if (!sound.samples || sound.samples->sample_rate == 0)
        return Duration::zero();
    double const seconds = static_cast<double>(sound.samples->frames.size()) / sound.samples->sample_rate;
    return duration_from_seconds(seconds).value_or(Duration::max());
}

// ---- music ----------------------------------------------------------------

Duration duration_rem(Duration a, Duration b)
{
    // Wraps a into the length b: 130 s in a 60 s track gives 10 s. A zero or negative b gives
    // zero, and so does a negative a, because fmod keeps its sign and duration_from_seconds
    // rejects negative values.
    if (b <= Duration::zero())
        return Duration::zero();
    return duration_from_seconds(std::fmod(seconds_of(a), seconds_of(b))).value_or(Duration::zero());
}

Result<void> play_music_track(AudioSystem& audio, std::filesystem::path const& path, Duration start_position,
    float gain, Duration fade)
{
    TRY(check_gain("music track", gain));
    auto reader = TRY(with_context(audio::SoundFileReader::open(path), "opening music file " + path.string()));
    if (reader->frame_count() == 0)
        return make_error("music file has no frames");
    if (reader->sample_rate() == 0)
        return make_error("music file has no sample rate");
    auto const length = duration_from_seconds(static_cast<double>(reader->frame_count()) / reader->sample_rate());
    // Seeking and position queries wrap by this length later, so it must be positive.
    if (!length || *length == Duration::zero())
        return make_error("music file has no duration");
    Duration const start = duration_rem(start_position, *length);

    if (auto* silent = silent_backend(audio)) {
        // The silent backend keeps music as a clock: a position and the instant it was valid.
        // music_position works out the rest.
        silent->music = SilentMusicClock { *length, start, audio.now() };
        return {};
    }
    auto& output = *live_backend(audio);
    // Two sounds fit the track, the current one and one fading out. A third start during a
    // crossfade is refused here, before a stream is made for it.
    if (output.music_track.sound_count() >= music_track_sounds)
        return make_error("previous music transition is still finishing");
    auto sound = audio::StreamingSound::create(std::move(reader),
        { .start_position_s = seconds_of(start), .looping = true, .playback_rate = 1 });
    if (!sound)
        return make_error("starting streamed music: " + sound.error().one_line());
    // Taken now because the sound moves into the mixer on the next statement and is out of reach
    // afterwards.
    auto decoder = (*sound)->probe();
    auto handle = output.manager->play(output.music_track.ref(), std::move(*sound),
        { .volume_db = gain_to_db(gain), .fade_in_s = std::max(seconds_of(fade), 0.0) });
    if (!handle)
        return make_error("starting streamed music: " + handle.error().one_line());
    // The old track is stopped only after the new one is playing, so a failed start leaves the
    // music unchanged. Both use the same fade length, which makes a crossfade.
    auto previous = std::exchange(output.music, MusicSlot { *handle, *length, std::move(decoder) });
    if (previous)
        previous->sound.stop(fade_tween(fade));
    return {};
}

bool stop_music(AudioSystem& audio, Duration fade)
{
    if (auto* silent = silent_backend(audio))
        return std::exchange(silent->music, std::nullopt).has_value();
    // The slot empties at once even though the sound may still fade, so music_position and
    // seek_music report no music from here on.
    auto previous = std::exchange(live_backend(audio)->music, std::nullopt);
    if (!previous)
        return false;
    previous->sound.stop(fade_tween(fade));
    return true;
}

bool seek_music(AudioSystem& audio, Duration position)
{
    if (auto* silent = silent_backend(audio)) {
        if (!silent->music)
            return false;
        // Position and start instant are reset together; changing one alone would make
        // music_position jump by the time already elapsed.
        silent->music->position_at_start = duration_rem(position, silent->music->length);
        silent->music->started = audio.now();
        return true;
    }
    auto& music = live_backend(audio)->music;
    // A track that has stopped but is not yet collected by the upkeep counts as no music.
    if (!music || music->sound.state() == audio::PlaybackState::stopped)
        return false;
    music->sound.seek(seconds_of(duration_rem(position, music->length)));
    return true;
}

std::optional<Duration> music_position(AudioSystem& audio)
{
    if (auto* silent = silent_backend(audio)) {
        if (!silent->music)
            return std::nullopt;
        auto const& clock = *silent->music;
        // Starting position plus elapsed time, wrapped because music loops: begun at 50 s in a 60
        // s track, it stands at 15 s after 25 s.
        return duration_rem(clock.position_at_start + (audio.now() - clock.started), clock.length);
    }
    auto const& music = live_backend(audio)->music;
    if (!music || music->sound.state() == audio::PlaybackState::stopped)
        return std::nullopt;
    auto const position = duration_from_seconds(music->sound.position());
    if (!position)
        return std::nullopt;
    return duration_rem(*position, music->length);
}

// ---- emitters and the listener --------------------------------------------

static Result<void> check_emitter_spec(SpatialEmitterSpec const& spec)
{
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(spec.position[i]))
            return make_error("audio emitter position is not finite");
    TRY(check_one_shot_gain(spec.gain));
    TRY(check_pitch(spec.pitch));
    // The range must have a width: equal distances are refused too. Writing the comparison negated
    // also catches a NaN maximum, and the last test an infinite one.
    if (!std::isfinite(spec.min_distance) || spec.min_distance < 0 || !(spec.min_distance < spec.max_distance)
        || !std::isfinite(spec.max_distance))
        return make_error("audio emitter distance range is invalid");
    return {};
}

Result<SoundId> play_spatial(AudioSystem& audio, SoundData const& sound, SpatialEmitterSpec const& spec)
{
    TRY(check_emitter_spec(spec));
    update_audio(audio);
    SoundId const id = take_sound_id(audio);
    if (auto* silent = silent_backend(audio)) {
        std::optional<Instant> end;
        // A looping emitter gets no end, which the silent upkeep reads as "keep until stopped".
        if (!spec.looping)
            end = instant_after(audio.now(), seconds_of(sound_duration(sound)) / spec.pitch);
        silent->emitters[id] = end;
        return id;
    }
    auto& output = *live_backend(audio);
    // Subtracts in double and only then narrows. Near 1e9 a float steps by 64, so an emitter 3
    // units from a listener out there would lose its offset if each position were narrowed first.
    auto const relative = narrow_to_f32(spec.position - audio.listener_position);
    if (!relative)
        return make_error("audio emitter is outside the f32 listener frame");
    auto track = output.manager->add_spatial_sub_track(output.game_track.ref(), output.listener,
        { .position = *relative,
            .min_distance = spec.min_distance,
            .max_distance = spec.max_distance,
            .attenuation = audio::Attenuation::linear,
            .spatialization_strength = emitter_spatialization },
        {});
    if (!track)
        return make_error("creating spatial emitter: " + track.error().one_line());
    auto handle = output.manager->play(track->ref(), static_sound(sound, spec.pitch, spec.looping),
        play_settings(sound, spec.gain));
    if (!handle)
        return make_error("playing spatial emitter: " + handle.error().one_line());
    // The record owns the emitter's own track along with the sound, and keeps the absolute
    // position so that update_listener can recompute the offset when the listener moves.
    output.emitters[id] = EmitterRecord { std::move(*track), *handle, spec.position };
    return id;
}

// Three outcomes: none while the table entry is still empty, an error when the play fails, or the
// id. A handle past the end of the table is a programming error and aborts.
std::optional<Result<SoundId>> play_spatial_cue(AudioSystem& audio, std::span<std::optional<SoundData> const> audio_table,
    uint32_t handle, SpatialEmitterSpec const& spec)
{
    if (handle >= audio_table.size()) {
        std::fprintf(stderr, "audio handle %u is outside the audio table of %zu entries\n", handle, audio_table.size());
        std::abort();
    }
    auto const& entry = audio_table[handle];
    if (!entry)
        return std::nullopt;
    return play_spatial(audio, *entry, spec);
}

bool stop_emitter(AudioSystem& audio, SoundId id, Duration fade)
{
    // Forgetting an emitter drops its spatial track with its sound.
    return stop_entry(audio, &SilentAudio::emitters, &AudioOutput::emitters, id, fade,
        [](EmitterRecord& emitter) -> audio::SoundHandle& { return emitter.sound; });
}

glm::quat listener_orientation(glm::dvec3 forward, glm::dvec3 up)
{
    // Up need not be perpendicular to forward: two cross products rebuild it. Forward (0,1,0) with
    // up (0,0,1) gives right (1,0,0) and up (0,0,1). Parallel or zero inputs produce NaN, which
    // update_listener filters out.
    glm::vec3 const f = glm::normalize(glm::vec3(glm::normalize(forward)));
    glm::vec3 const r = glm::normalize(glm::cross(f, glm::vec3(glm::normalize(up))));
    glm::vec3 const u = glm::normalize(glm::cross(r, f));
    // Columns: where local +X, +Y and +Z go. The listener looks along local -Z.
    glm::mat3 const rotation(r, u, -f);
    return glm::normalize(glm::quat_cast(rotation));
}

void update_listener(AudioSystem& audio, ListenerPose const& pose)
{
    // Recorded on the silent backend as well, so emitters started after a switch to a live output
    // are placed correctly.
    audio.listener_position = pose.position;
    auto* output = live_backend(audio);
    if (!output)
        return;
    output->listener.set_position(glm::vec3(0.0f), change_tween);
    glm::quat const orientation = listener_orientation(pose.forward, pose.up);
    // A degenerate pose (zero or parallel directions) would fill the mix with NaN.
    if (std::isfinite(orientation.w) && std::isfinite(orientation.x) && std::isfinite(orientation.y)
        && std::isfinite(orientation.z))
        output->listener.set_orientation(orientation, change_tween);
    for (auto& [id, emitter] : output->emitters) {
        // An emitter too far away for float keeps the last offset it was given.
        if (auto const relative = narrow_to_f32(emitter.position - pose.position))
            emitter.track.set_position(*relative, change_tween);
    }
    update_audio_output(*output);
}

ListenerPose listener_pose_facing(glm::dvec3 position, glm::dvec3 camera_forward)
{
    // Only the horizontal part of the view counts: (3,4,12) becomes (0.6,0.8,0). That keeps
    // forward perpendicular to the fixed +Z up, so the orientation is well defined.
    glm::dvec2 const horizontal(camera_forward.x, camera_forward.y);
    double const length = glm::length(horizontal);
    // Used when the camera looks straight up or down, or its direction is not finite.
    glm::dvec3 forward(0.0, 1.0, 0.0);
    if (std::isfinite(length) && length > 0)
        forward = glm::dvec3(horizontal / length, 0.0);
    return { position, forward, glm::dvec3(0.0, 0.0, 1.0) };
}

// ---- voice streams --------------------------------------------------------

VoiceStreamSink::VoiceStreamSink(SoundId id, audio::RingProducer<float> producer,
    std::shared_ptr<VoiceStreamControl> control, size_t capacity)
    : m_id(id)
    , m_producer(std::move(producer))
    , m_control(std::move(control))
    , m_capacity(capacity)
{
}

VoiceStreamSink& VoiceStreamSink::operator=(VoiceStreamSink&& other) noexcept
{
    if (this != &other) {
        // The stream this sink fed must hear that its producer is gone before the members are
        // replaced, or it would wait for samples forever. The moved-from sink has no control left,
        // so its destructor signals nothing.
        release();
        m_id = other.m_id;
        m_producer = std::move(other.m_producer);
        m_control = std::move(other.m_control);
        m_capacity = other.m_capacity;
    }
    return *this;
}

VoiceStreamSink::~VoiceStreamSink() { release(); }

void VoiceStreamSink::release()
{
    // The stream learns that no more samples come before the ring goes.
    if (m_control)
        m_control->producer_alive.store(false, std::memory_order_release);
    // Both members end up empty, so a second release does nothing.
    m_producer = audio::RingProducer<float>();
    m_control.reset();
}

VoiceStreamSound::VoiceStreamSound(audio::RingConsumer<float> consumer, std::shared_ptr<VoiceStreamControl> control)
    : m_consumer(std::move(consumer))
    , m_control(std::move(control))
{
}

bool VoiceStreamSound::finished() const { return m_control->finished.load(std::memory_order_acquire); }

// A dry ring yields silence instead of waiting, so a late producer causes a gap and never holds up
// the mixer.
float VoiceStreamSound::next_sample() { return m_consumer.pop().value_or(0.0f); }

void VoiceStreamSound::process(std::span<audio::Frame> out, double dt)
{
    auto& control = *m_control;
    // The stop is taken up once. The acquire load pairs with the release store in
    // detach_voice_stream, which makes the fade length written before it visible here.
    if (!m_fading && control.stop_requested.load(std::memory_order_acquire)) {
        double const fade = std::max(control.fade_seconds.load(std::memory_order_relaxed), 0.0);
        m_fade_total = m_fade_remaining = fade;
        m_fading = true;
        if (fade == 0)
            control.finished.store(true, std::memory_order_release);
    }
    if (control.finished.load(std::memory_order_relaxed)) {
        std::fill(out.begin(), out.end(), audio::Frame {});
        return;
    }
    // Interpolation needs two samples, the one behind the read position and the one ahead of it.
    if (!m_primed) {
        m_previous = next_sample();
        m_current = next_sample();
        m_primed = true;
    }
    float const gain = control.muted.load(std::memory_order_relaxed) ? 0.0f : control.gain.load(std::memory_order_relaxed);
    // Input samples consumed per output frame, dt being the seconds a frame lasts: about 1.09 at
    // 44100 Hz, 0.5 at 96000 Hz. The clamp bounds how many samples one frame can pull from the
    // ring.
    double step = std::isfinite(dt) ? std::clamp(voice_sample_rate * dt, 0.01, 8.0) : 1.0;

    bool heard = false;
    for (auto& frame : out) {
        // Steps over whole input samples until the position is a fraction again. A loop is needed
        // because a step above 1 can cross several.
        while (m_position >= 1) {
            m_previous = m_current;
            m_current = next_sample();
            m_position -= 1;
        }
        // Linear interpolation: a quarter of the way from 0.2 to 0.6 gives 0.3.
        float sample = m_previous + (m_current - m_previous) * static_cast<float>(m_position);
        m_position += step;
        if (m_fading) {
            // The fade is linear in time: with 0.5 s left of 2 s the factor is 0.25. Once nothing
            // is left, the remaining frames of the block come out silent.
            double const factor = m_fade_total > 0 ? std::clamp(m_fade_remaining / m_fade_total, 0.0, 1.0) : 0.0;
            sample *= static_cast<float>(factor);
            m_fade_remaining = std::max(m_fade_remaining - dt, 0.0);
            if (m_fade_remaining == 0)
                control.finished.store(true, std::memory_order_release);
        }
        sample *= gain;
        frame = { sample, sample };
        heard = heard || sample != 0.0f; // NaN counts as heard
    }

    // The end of a stream whose producer is gone: two silent blocks on a dry ring.
    bool const producer_gone = !control.producer_alive.load(std::memory_order_acquire);
    // The producer flag is read before the ring, so samples pushed before the sink was released
    // are seen and played. Heard matters as well, because the interpolator can still hold samples
    // after the ring runs dry.
    if (producer_gone && m_consumer.empty() && !heard) {
        if (m_silent_blocks < 255)
            ++m_silent_blocks;
        if (m_silent_blocks >= 2)
            control.finished.store(true, std::memory_order_release);
    } else {
        // A live producer, waiting samples or audible output each restart the count, so the silent
        // blocks must be consecutive.
        m_silent_blocks = 0;
    }
}

Result<VoiceStreamSink> attach_voice_stream(AudioSystem& audio, size_t capacity, float gain, bool muted)
{
    if (capacity < 2)
        return make_error("voice PCM capacity must be at least two frames");
    TRY(check_gain("voice stream", gain));
    update_audio(audio);
    SoundId const id = take_sound_id(audio);
    auto ring = audio::make_spsc_ring<float>(capacity);
    auto control = std::make_shared<VoiceStreamControl>();
    control->gain.store(gain);
    control->muted.store(muted);
    if (auto* silent = silent_backend(audio)) {
        // Here the table entry holds the reading end itself; on the live backend that end moves
        // into the VoiceStreamSound.
        silent->voice_streams[id] = SilentVoiceStream { std::move(ring.consumer), control };
    } else {
        auto& output = *live_backend(audio);
        auto handle = output.manager->play(output.voice_track.ref(),
            std::make_unique<VoiceStreamSound>(std::move(ring.consumer), control), {});
        if (!handle) {
            // No sink will be returned to do this, so the control is marked here as having no
            // producer.
            control->producer_alive.store(false, std::memory_order_release);
            return make_error("attaching voice PCM stream: " + handle.error().one_line());
        }
        // Only the control is kept: it is enough to change the gain, request a stop and see the
        // end.
        output.voice_streams[id] = control;
    }
    // The sink is the only writing end. Destroying it lets the stream play out what is in the ring
    // and then finish.
    return VoiceStreamSink(id, std::move(ring.producer), std::move(control), capacity);
}

size_t push_voice_samples(VoiceStreamSink& sink, std::span<float const> samples)
{
    auto& producer = sink.producer();
    // Nothing is accepted once the sink has been released or the reading end is gone.
    if (!producer.valid() || !producer.consumer_alive())
        return 0;
    size_t written = 0;
    for (float sample : samples) {
        // Infinities become silence like NaN instead of being clamped to full strength. One NaN
        // let through would spread into the interpolated output.
        float const clean = std::isfinite(sample) ? std::clamp(sample, -max_voice_sample, max_voice_sample) : 0.0f;
        // A full ring ends the push; the returned count tells the caller which samples were left
        // over.
        if (!producer.push(clean))
            break;
        ++written;
    }
    return written;
}

// Turns false when the reading end of the ring is destroyed, for example by a device switch or a
// detach on the silent backend.
bool voice_stream_is_live(VoiceStreamSink const& sink) { return sink.producer().consumer_alive(); }

// Null for an unknown id and for a stream the upkeep has already dropped.
static std::shared_ptr<VoiceStreamControl> find_voice_stream(AudioSystem& audio, SoundId id)
{
    if (auto* silent = silent_backend(audio)) {
        auto found = silent->voice_streams.find(id);
        return found == silent->voice_streams.end() ? nullptr : found->second.control;
    }
    auto& streams = live_backend(audio)->voice_streams;
    auto found = streams.find(id);
    return found == streams.end() ? nullptr : found->second;
}

Result<bool> set_voice_stream_gain(AudioSystem& audio, SoundId id, float gain, bool muted)
{
    TRY(check_gain("voice stream", gain));
    auto control = find_voice_stream(audio, id);
    // False means there is no such stream; an error means the gain was out of range.
    if (!control)
        return false;
    // Relaxed stores suffice because each value stands alone. The sound reads them once per block,
    // so a change is heard from the next block on.
    control->gain.store(gain, std::memory_order_relaxed);
    control->muted.store(muted, std::memory_order_relaxed);
    return true;
}

bool detach_voice_stream(AudioSystem& audio, SoundId id, Duration fade)
{
    auto control = find_voice_stream(audio, id);
    if (!control)
        return false;
    // The fade length must be written before the stop flag: the release store publishes it to the
    // thread that sees the flag.
    control->fade_seconds.store(seconds_of(fade), std::memory_order_relaxed);
    control->stop_requested.store(true, std::memory_order_release);
    // Without a fade the entry goes now; the playing sound shares the control and still sees the
    // stop. With a fade the upkeep removes it later, on the silent backend at its next update.
    if (fade <= Duration::zero()) {
        if (auto* silent = silent_backend(audio))
            silent->voice_streams.erase(id);
        else
            live_backend(audio)->voice_streams.erase(id);
    }
    return true;
}

} // namespace tervanix::engine
