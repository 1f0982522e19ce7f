#pragma once
// The engine's audio: one AudioSystem value that the game plays through.
//
// Four buses sit under the mixer's main track: the master (the main track
// itself), game (one-shots and spatial emitters), voice (party voice streams)
// and music (streamed music with crossfades). When no output device can be
// opened the same value runs a silent backend that checks every argument,
// hands out the same ids and keeps the same clocks, so the game behaves alike
// with and without sound.
//
// AudioSystem is used on the main thread only. The one exception is a voice
// stream's sink, which its owner moves to the thread that produces samples.

#include "common/error.h"
#include "engine/camera.h"
#include "platform/audio/mixer.h"
#include "platform/audio/ring.h"
#include "platform/audio/static_sound.h"
#include "platform/audio/streaming_sound.h"

#include <glm/vec3.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tervanix::engine {

// Names one one-shot, emitter or voice stream; 0 is never handed out.
using SoundId = uint64_t;
using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::steady_clock::time_point;

// A decoded sound in memory, shared read-only by the asset store and every
// sound that plays it.
using SoundData = audio::StaticSoundData;

// Linear gains, each within 0..=4 (1 is unity).
struct BusVolumes {
    float master = 1;
    float game = 1;
    float voice = 1;
    float music = 1;
};

struct AudioOutputDevice {
    // Accepted back by open_audio_output and select_output_device.
    std::string id;
    std::string name;
    bool is_default = false;
};

// ---- voice streams --------------------------------------------------------

// Shared by a voice stream's sink, its sound and the backend's voice table.
// Each field stands alone; none orders another.
struct VoiceStreamControl {
    std::atomic<double> fade_seconds { 0 };
    std::atomic<float> gain { 1 };
    std::atomic<bool> muted { false };
    std::atomic<bool> producer_alive { true };
    std::atomic<bool> stop_requested { false };
    std::atomic<bool> finished { false };
};

// The producer side of a voice stream: 48 kHz mono float samples go in here,
// on any one thread. Dropping it tells the stream that no more will come.
class VoiceStreamSink {
public:
    VoiceStreamSink() = default;
    VoiceStreamSink(SoundId id, audio::RingProducer<float> producer, std::shared_ptr<VoiceStreamControl> control,
        size_t capacity);
    VoiceStreamSink(VoiceStreamSink&&) noexcept = default;
    VoiceStreamSink& operator=(VoiceStreamSink&& other) noexcept;
    ~VoiceStreamSink();

    SoundId id() const { return m_id; }
    size_t capacity() const { return m_capacity; }
    audio::RingProducer<float>& producer() { return m_producer; }
    audio::RingProducer<float> const& producer() const { return m_producer; }

private:
    void release();

    SoundId m_id = 0;
    audio::RingProducer<float> m_producer;
    std::shared_ptr<VoiceStreamControl> m_control;
    size_t m_capacity = 0;
};

// The consumer side of a live voice stream: a custom sound rendered on the
// audio thread. It resamples the 48 kHz stream to the output rate, applies
// the gain, fades out on stop and ends once its producer is gone and the ring
// has run dry.
class VoiceStreamSound final : public audio::Sound {
public:
    VoiceStreamSound(audio::RingConsumer<float> consumer, std::shared_ptr<VoiceStreamControl> control);

    void process(std::span<audio::Frame> out, double dt) override;
    bool finished() const override;

private:
    float next_sample();

    audio::RingConsumer<float> m_consumer;
    std::shared_ptr<VoiceStreamControl> m_control;
    double m_position = 0;
    double m_fade_total = 0;
    double m_fade_remaining = 0;
    float m_previous = 0;
    float m_current = 0;
    uint8_t m_silent_blocks = 0;
    bool m_primed = false;
    bool m_fading = false;
};

// ---- emitters and the listener --------------------------------------------

struct SpatialEmitterSpec {
    glm::dvec3 position { 0.0 };
    double pitch = 1;
    float gain = 1;
    float min_distance = 0;
    float max_distance = 1;
    bool looping = false;
};

struct ListenerPose {
    glm::dvec3 position { 0.0 };
    glm::dvec3 forward { 0.0, 1.0, 0.0 };
    glm::dvec3 up { 0.0, 0.0, 1.0 };
};

// ---- backends -------------------------------------------------------------

struct EmitterRecord {
    audio::TrackHandle track;
    audio::SoundHandle sound;
    glm::dvec3 position { 0.0 };
};

struct MusicSlot {
    audio::SoundHandle sound;
    Duration length {};
    // How far the decoder is ahead of playback.
    audio::StreamProbe decoder;
};

struct AudioOutput {
    // First, so that it is released last: dropping the handles below sends
    // their removals to it.
    std::unique_ptr<audio::Mixer> manager;
    audio::ListenerHandle listener;
    audio::TrackHandle game_track;
    audio::TrackHandle voice_track;
    audio::TrackHandle music_track;
    std::unordered_map<SoundId, audio::SoundHandle> one_shots;
    std::unordered_map<SoundId, EmitterRecord> emitters;
    std::unordered_map<SoundId, std::shared_ptr<VoiceStreamControl>> voice_streams;
    std::optional<MusicSlot> music;
};

struct SilentMusicClock {
    Duration length {};
    Duration position_at_start {};
    Instant started {};
};

struct SilentVoiceStream {
    audio::RingConsumer<float> consumer;
    std::shared_ptr<VoiceStreamControl> control;
};

struct SilentAudio {
    std::unordered_map<SoundId, Instant> one_shots;         // when each would have ended
    std::unordered_map<SoundId, std::optional<Instant>> emitters; // none while looping
    std::unordered_map<SoundId, SilentVoiceStream> voice_streams;
    std::optional<SilentMusicClock> music;
};

struct AudioSystem {
    // The device the live output was opened with by select_output_device;
    // none is the system default.
    std::optional<std::string> output_device;
    std::variant<std::unique_ptr<AudioOutput>, SilentAudio> backend;
    glm::dvec3 listener_position { 0.0 };
    SoundId next_sound_id = 1;
    BusVolumes volumes;
    // The monotonic clock of the silent backend; tests put their own here.
    std::function<Instant()> now = [] { return std::chrono::steady_clock::now(); };
};

// ---- the system -----------------------------------------------------------

// Opens the default output, or runs silently (with one warning) without one.
AudioSystem init_audio();
// The silent system init_audio falls back to.
AudioSystem silent_audio_system();
// A live system over an output made elsewhere (open_offline_audio_output in tests).
AudioSystem live_audio_system(std::unique_ptr<AudioOutput> output);
bool audio_is_live(AudioSystem const& audio);

Result<std::unique_ptr<AudioOutput>> open_audio_output(std::optional<std::string> const& device_id);
// An output whose mixer has no device: the caller renders it (tests, capture).
Result<std::unique_ptr<AudioOutput>> open_offline_audio_output(uint32_t sample_rate);
// The live backend's mixer, or null when silent.
audio::Mixer* audio_mixer(AudioSystem& audio);

// None when nothing changed; otherwise the number of voice streams that the
// replaced backend carried (their sinks are dead now).
Result<std::optional<size_t>> select_output_device(AudioSystem& audio, std::optional<std::string> const& device_id);
Result<std::vector<AudioOutputDevice>> list_output_devices();

Result<void> set_bus_volumes(AudioSystem& audio, BusVolumes const& volumes);
Result<void> check_gain(std::string_view label, float gain);
// -60 dB (the mixer's silence) at 0.001 and below, else 20 log10(gain).
float gain_to_db(float gain);

Result<SoundId> play_one_shot(AudioSystem& audio, SoundData const& sound, double pitch, float gain);
bool stop_one_shot(AudioSystem& audio, SoundId id, Duration fade);
// Drops what has finished; once per frame, and before anything new plays.
void update_audio(AudioSystem& audio);

Result<SoundData> decode_wav(std::span<uint8_t const> bytes);
Result<std::vector<uint8_t>> read_audio_file(Result<std::vector<uint8_t>> read, std::filesystem::path const& path);
Duration sound_duration(SoundData const& sound);

// ---- music ----------------------------------------------------------------

Result<void> play_music_track(AudioSystem& audio, std::filesystem::path const& path, Duration start_position,
    float gain, Duration fade);
bool stop_music(AudioSystem& audio, Duration fade);
bool seek_music(AudioSystem& audio, Duration position);
std::optional<Duration> music_position(AudioSystem& audio);
// The remainder of a by b, computed on seconds; 0 when b is 0.
Duration duration_rem(Duration a, Duration b);

// ---- emitters and the listener --------------------------------------------

Result<SoundId> play_spatial(AudioSystem& audio, SoundData const& sound, SpatialEmitterSpec const& spec);
// None while the sound at `handle` is still loading (no id is taken then).
// A handle outside the table is a broken invariant and ends the program.
std::optional<Result<SoundId>> play_spatial_cue(AudioSystem& audio, std::span<std::optional<SoundData> const> audio_table,
    uint32_t handle, SpatialEmitterSpec const& spec);
bool stop_emitter(AudioSystem& audio, SoundId id, Duration fade);
void update_listener(AudioSystem& audio, ListenerPose const& pose);
// The mixer orientation (local -Z forward, +Y up) of a forward and up direction.
glm::quat listener_orientation(glm::dvec3 forward, glm::dvec3 up);

// A level listener at `position` facing the camera's horizontal direction.
ListenerPose listener_pose_facing(glm::dvec3 position, glm::dvec3 camera_forward);
inline ListenerPose listener_pose_from_camera(glm::dvec3 position, Camera const& camera)
{
    return listener_pose_facing(position, camera.forward);
}

// ---- voice streams --------------------------------------------------------

Result<VoiceStreamSink> attach_voice_stream(AudioSystem& audio, size_t capacity, float gain, bool muted);
size_t push_voice_samples(VoiceStreamSink& sink, std::span<float const> samples);
bool voice_stream_is_live(VoiceStreamSink const& sink);
Result<bool> set_voice_stream_gain(AudioSystem& audio, SoundId id, float gain, bool muted);
bool detach_voice_stream(AudioSystem& audio, SoundId id, Duration fade);

} // namespace tervanix::engine
