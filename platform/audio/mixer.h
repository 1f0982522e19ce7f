#pragma once
// A small real-time mixer over the audio output.
//
// The mixer has a main track; tracks hold sounds and sub-tracks, each with its
// own volume. A spatial track sits at a position and is attenuated and panned
// relative to a listener. Sounds are static (decoded frames in memory),
// streamed (decoded from a file on a thread of their own) or custom: any
// object that implements `Sound` and renders frames on the audio thread.
//
// Threads: everything here is called on one control thread (the main thread)
// except `Sound`'s rendering, which runs on the audio thread. Changes reach the
// audio thread through lock-free queues and cells and are applied at the start
// of the next internal block; the audio thread never locks, allocates, frees or
// blocks. What it has finished with (ended sounds, removed tracks) comes back
// through a queue and is freed by `collect()` on the control thread.
//
// The mixer renders either into the output device (`open_device`) or into
// caller-supplied buffers (`create_offline` + `render`), which is how tests and
// benchmarks drive it.

#include "common/error.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace tervanix::audio {

struct Frame {
    float left = 0;
    float right = 0;
};

// The frame a share `t` of the way from `a` to `b`, as resampling reads
// between two source frames.
inline Frame lerp(Frame a, Frame b, float t)
{
    return { a.left + (b.left - a.left) * t, a.right + (b.right - a.right) * t };
}

// The mixer's silence: volumes at or below it play nothing.
inline constexpr float silence_db = -60.0f;

// Linear amplitude of a volume in decibels; 0 at silence_db and below.
float db_to_amplitude(float db);

// A change that moves linearly from the current value to the new one over
// `duration_s` seconds, starting at once. Zero applies the value at once.
struct Tween {
    double duration_s = 0;
};

enum class PlaybackState : uint8_t {
    playing,
    stopping, // fading out after stop()
    stopped,  // ended; the mixer drops it
};

// The custom-sound interface. Everything but the constructor and destructor
// runs on the audio thread, so implementations must not lock, allocate or block.
class Sound {
public:
    virtual ~Sound() = default;
    // Once per internal block, before the block is rendered.
    virtual void on_start_processing() { }
    // Fills `out` with the next frames; dt is the duration of one output frame.
    virtual void process(std::span<Frame> out, double dt) = 0;
    // An optional fast path: renders the next frames scaled by `gain` straight
    // into `out`, added to what is there when `accumulate`, else written.
    // False when the sound has none; the mixer then renders with process().
    virtual bool process_mixed(std::span<Frame> /*out*/, double /*dt*/, float /*gain*/, bool /*accumulate*/)
    {
        return false;
    }
    // Renders a single frame.
    virtual Frame process_one(double dt)
    {
        Frame frame;
        process(std::span<Frame>(&frame, 1), dt);
        return frame;
    }
    // True once the sound has nothing more to play; the mixer then drops it.
    virtual bool finished() const = 0;
    // Sounds with a timeline (static and streamed) move to `seconds`.
    virtual void seek(double /*seconds*/) { }
    // Where the sound is on its timeline, in seconds.
    virtual double position() const { return 0; }
    // A failure while playing (a streamed sound's decoder error); stays set.
    virtual char const* error() const { return nullptr; }
};

// Settings that apply to any sound the mixer plays.
struct PlaySettings {
    float volume_db = 0;
    // Fades in from silence over this length (none when zero).
    double fade_in_s = 0;
};

// Settings of a track; a spatial track adds SpatialTrackSettings.
struct TrackSettings {
    uint32_t sound_capacity = 128;
    uint32_t sub_track_capacity = 128;
    float volume_db = 0;
};

enum class Attenuation : uint8_t {
    none,
    linear, // full volume up to min_distance, silence from max_distance on
};

struct SpatialTrackSettings {
    glm::vec3 position { 0.0f };
    float min_distance = 1;
    float max_distance = 100;
    Attenuation attenuation = Attenuation::linear;
    // 0: no panning by direction; 1: hard left/right for a sound at the side.
    float spatialization_strength = 0.75f;
};

// The limiter at the end of the main track (see limiter.h).
struct LimiterSettings {
    float ceiling_db = 0; // dBFS, at most 0
    // Seconds for a lowered gain to recover about two thirds of the way to unity.
    double release_s = 0.1;
};

struct MixerSettings {
    uint32_t main_track_sound_capacity = 128;
    uint32_t sub_track_capacity = 128;
    uint32_t listener_capacity = 8;
    // Frames per internal block: changes apply at block boundaries.
    uint32_t internal_buffer_frames = 128;
    uint32_t command_capacity = 1024;
    // None: the mix leaves as it sums, which tests of exact sums rely on.
    std::optional<LimiterSettings> limiter;
};

namespace detail {
struct SoundControl;
struct TrackControl;
struct ListenerControl;
struct Track;
struct Listener;
struct CommandQueue;
struct Engine;
} // namespace detail

// The control side of a playing sound. Copies share one sound; dropping every
// copy leaves the sound playing.
class SoundHandle {
public:
    SoundHandle() = default;
    explicit SoundHandle(std::shared_ptr<detail::SoundControl> control);

    PlaybackState state() const;
    void set_volume(float db, Tween tween);
    // Fades to silence over `fade`, then the sound ends.
    void stop(Tween fade);
    void seek(double seconds);
    // As of the last rendered block.
    double position() const;
    // The sound's failure, once it has reported one.
    std::optional<std::string> error() const;

private:
    std::shared_ptr<detail::SoundControl> m_control;
};

// Names a track without owning it: the main track, or a track whose
// TrackHandle is still alive.
struct TrackRef {
    detail::Track* track = nullptr;
    detail::TrackControl* control = nullptr;
};

namespace detail {

// Sends the removal of a track or listener to the audio thread.
void send_removal(CommandQueue& commands, Track* track);
void send_removal(CommandQueue& commands, Listener* listener);

// A move-only owner of a mixer node (a track or a listener): dropping it
// removes the node on the audio thread.
template<typename Node, typename Control>
class NodeOwner {
public:
    NodeOwner() = default;
    NodeOwner(std::shared_ptr<CommandQueue> commands, Node* node, std::shared_ptr<Control> control)
        : m_commands(std::move(commands))
        , m_node(node)
        , m_control(std::move(control))
    {
    }
    NodeOwner(NodeOwner&& other) noexcept
        : m_commands(std::move(other.m_commands))
        , m_node(std::exchange(other.m_node, nullptr))
        , m_control(std::move(other.m_control))
    {
    }
    NodeOwner& operator=(NodeOwner&& other) noexcept
    {
        if (this != &other) {
            release();
            m_commands = std::move(other.m_commands);
            m_node = std::exchange(other.m_node, nullptr);
            m_control = std::move(other.m_control);
        }
        return *this;
    }
    ~NodeOwner() { release(); }

protected:
    void release()
    {
        if (m_node && m_commands)
            send_removal(*m_commands, m_node);
        m_node = nullptr;
        m_commands.reset();
        m_control.reset();
    }

    std::shared_ptr<CommandQueue> m_commands;
    Node* m_node = nullptr;
    std::shared_ptr<Control> m_control;
};

} // namespace detail

// Owns a sub-track: dropping it removes the track and everything on it.
class TrackHandle : public detail::NodeOwner<detail::Track, detail::TrackControl> {
public:
    using NodeOwner::NodeOwner;

    TrackRef ref() const { return { m_node, m_control.get() }; }
    void set_volume(float db, Tween tween);
    // Spatial tracks only; ignored by others.
    void set_position(glm::vec3 position, Tween tween);
    // Sounds on the track that the audio thread has not yet dropped.
    uint32_t sound_count() const;
    uint32_t sound_capacity() const;
};

// Owns a listener: dropping it removes the listener; spatial tracks that used
// it then play unattenuated and centred.
class ListenerHandle : public detail::NodeOwner<detail::Listener, detail::ListenerControl> {
public:
    using NodeOwner::NodeOwner;

    void set_position(glm::vec3 position, Tween tween);
    // The listener looks along its local -Z axis with +Y up and +X to its right.
    void set_orientation(glm::quat orientation, Tween tween);
    detail::Listener* get() const { return m_node; }
};

class OutputStream;

class Mixer {
public:
    // Opens the named output device (the system default when none) and starts
    // rendering into it.
    static Result<std::unique_ptr<Mixer>> open_device(std::optional<std::string> const& device,
        MixerSettings const& settings);
    // A mixer without a device: the caller renders with render().
    static std::unique_ptr<Mixer> create_offline(uint32_t sample_rate, MixerSettings const& settings);

    ~Mixer();
    Mixer(Mixer const&) = delete;
    Mixer& operator=(Mixer const&) = delete;

    uint32_t sample_rate() const;
    bool has_device() const;

    TrackRef main_track();
    void set_main_volume(float db, Tween tween);
    Result<TrackHandle> add_sub_track(TrackRef parent, TrackSettings const& settings);
    Result<TrackHandle> add_spatial_sub_track(TrackRef parent, ListenerHandle const& listener,
        SpatialTrackSettings const& spatial, TrackSettings const& settings);
    Result<ListenerHandle> add_listener(glm::vec3 position, glm::quat orientation);
    Result<SoundHandle> play(TrackRef track, std::unique_ptr<Sound> sound, PlaySettings const& settings);

    // Frees what the audio thread is done with and sends changes that were
    // held back while the command queue was full. Call once per frame.
    void collect();

    // Renders the next frames (offline mixers only: a device mixer renders on
    // its own thread). This call plays the role of the audio thread.
    void render(std::span<Frame> out);

private:
    Mixer() = default;

    std::unique_ptr<detail::Engine> m_engine;
    std::shared_ptr<detail::CommandQueue> m_commands;
    std::unique_ptr<OutputStream> m_output;
};

} // namespace tervanix::audio
