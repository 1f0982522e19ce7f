/*
 * Mixes a tree of tracks and sounds into stereo blocks, split between a control thread and the
 * audio thread. The control side builds objects, sends their pointers through a command ring and
 * from then on changes them through shared control blocks. Engine::render cuts the output into
 * blocks; each one applies the commands, moves the listeners, renders the tree from the leaves up
 * and limits the result. What the audio side drops returns through a second ring, to be freed by
 * collect() or the mixer's destructor. Adding and collecting belong to one thread, since each ring
 * has a single producer and a single consumer.
 */
#include "platform/audio/mixer.h"

#include "platform/audio/device.h"
#include "platform/audio/limiter.h"
#include "platform/audio/ring.h"
#include "platform/audio/shared_value.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace tervanix::audio {

// Turns decibels into a linear factor. Above silence_db, 0 dB gives exactly 1, which the unity
// shortcuts in the mixing code test for, and -20 dB gives 0.1.
float db_to_amplitude(float db)
{
    // The negated test also catches NaN, which becomes silence.
    if (!(db > silence_db))
        return 0;
    return std::pow(10.0f, db / 20.0f);
}

namespace detail {

struct VolumeChange {
    float db = 0;
    double duration_s = 0;
};

struct PositionChange {
    glm::vec3 position { 0.0f };
    double duration_s = 0;
};

struct OrientationChange {
    glm::quat orientation { 1, 0, 0, 0 };
    double duration_s = 0;
};

// Shared by a sound's handles and the audio thread, and kept alive by whichever holds it longest.
// The handle writes volume, stop and seek; the audio thread writes state, failed and error, and
// also position once play() has set its first value.
struct SoundControl {
    std::atomic<PlaybackState> state { PlaybackState::playing };
    SharedValue<VolumeChange> volume;
    SharedValue<double> stop; // fade length in seconds
    SharedValue<double> seek; // seconds
    std::atomic<double> position { 0 };
    // Raised with release after the text is in place and read with acquire, so a reader that sees
    // true also sees the whole text.
    std::atomic<bool> failed { false };
    // Starts zeroed and takes at most 255 characters, so the last byte stays a terminator.
    char error[256] {};
};

// The capacities are set before the audio thread gets the track and do not change afterwards, so
// they need no atomics.
struct TrackControl {
    uint32_t sound_capacity = 0;
    uint32_t sub_track_capacity = 0;
    // Raised by the control thread when it adds, lowered by the audio thread
    // when it drops, so the audio side never holds more than the capacity.
    std::atomic<uint32_t> sound_count { 0 };
    std::atomic<uint32_t> sub_track_count { 0 };
    SharedValue<VolumeChange> volume;
    SharedValue<PositionChange> position;
};

struct ListenerControl {
    SharedValue<PositionChange> position;
    SharedValue<OrientationChange> orientation;
};

// A value that moves linearly towards a target over a number of frames. The
// value of frame k after a change is start + (target - start) * k / total, so
// frame `total` is the first to carry the target.
template<typename T>
class Ramp {
public:
    explicit Ramp(T value = T {})
        : m_value(value)
        , m_start(value)
        , m_target(value)
    {
    }

    // Starts from the current value, so a change in the middle of an earlier move goes on without
    // a jump. With zero frames the target is taken at once, and moving() is false because both
    // counters are 0.
    void retarget(T target, uint32_t frames)
    {
        m_start = m_value;
        m_target = target;
        m_total = frames;
        m_elapsed = 0;
        if (frames == 0)
            m_value = target;
    }
    bool moving() const { return m_elapsed < m_total; }
    T value() const { return m_value; }

    // The value for the next frame; moves on by one frame.
    T step()
    {
        // The value is read before moving on: from 0 to 1 over 4 frames, successive calls give 0,
        // 0.25, 0.5, 0.75 and then 1.
        T const current = m_value;
        advance(1);
        return current;
    }
    void advance(uint32_t frames)
    {
        if (!moving())
            return;
        // Comparing with what is left, instead of adding first, keeps a large frame count from
        // wrapping around. With a total of 100 and 90 elapsed, advancing by 20 lands on 100.
        m_elapsed = frames >= m_total - m_elapsed ? m_total : m_elapsed + frames;
        // The end takes the target itself and not the formula's rounded result, so a test such as
        // gain == 1.0f holds after a move.
        m_value = moving() ? mix(m_start, m_target, static_cast<float>(m_elapsed) / static_cast<float>(m_total))
                           : m_target;
    }

private:
    static float mix(float a, float b, float t) { return a + (b - a) * t; }
    static glm::vec3 mix(glm::vec3 a, glm::vec3 b, float t) { return a + (b - a) * t; }
    // Normalised linear interpolation along the shorter arc.
    static glm::quat mix(glm::quat a, glm::quat b, float t)
    {
        // A quaternion and its negative are the same rotation, so flipping one changes only the
        // path taken between them.
        if (glm::dot(a, b) < 0)
            b = -b;
        return glm::normalize(glm::quat(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
            a.z + (b.z - a.z) * t));
    }

    T m_value;
    T m_start;
    T m_target;
    uint32_t m_total = 0;
    uint32_t m_elapsed = 0;
};

// A sound as the audio thread holds it. play() builds it and sends it off; after that the audio
// thread alone uses it until it comes back through the retired ring. Its gain is volume times
// fade: volume follows the handle, while fade carries the fade-in and the stop.
struct PlayingSound {
    std::unique_ptr<Sound> sound;
    std::shared_ptr<SoundControl> control;
    Ramp<float> volume { 1.0f };
    Ramp<float> fade { 1.0f };
    bool stopping = false;
    // Stays set while an ended sound waits in its track for room in the retired ring; render_sound
    // then skips it and reports the end again.
    bool done = false;
    // The seen counters let read_newer tell a change already taken up from a new one. Without them
    // a ramp would restart in every block.
    uint32_t seen_volume = 0;
    uint32_t seen_stop = 0;
    uint32_t seen_seek = 0;
};

struct Listener {
    std::shared_ptr<ListenerControl> control;
    Ramp<glm::vec3> position;
    Ramp<glm::quat> orientation;
    // The orientation's inverse, once per block: turns world offsets into the listener's frame.
    glm::quat to_local { 1, 0, 0, 0 };
    // The pose changed in this block: spatial tracks recompute their gains.
    bool moved = true;
    bool first_block = true;
    uint32_t seen_position = 0;
    uint32_t seen_orientation = 0;
};

struct Spatial {
    Listener* listener = nullptr;
    Ramp<glm::vec3> position;
    float min_distance = 0;
    float max_distance = 0;
    Attenuation attenuation = Attenuation::linear;
    float strength = 0;
    // Left and right gains at the end of the last block.
    Frame gains;
    // False before the first block and after the listener is removed. The next block then takes
    // its gains at once instead of gliding from old ones.
    bool has_gains = false;
};

// A node of the mixing tree. It owns its sounds and sub-tracks through plain pointers, so deleting
// a track frees the whole branch below it. The buffer holds one block of the branch's sum, before
// the track's own gains are applied.
struct Track {
    std::shared_ptr<TrackControl> control;
    Track* parent = nullptr;
    // Both vectors are reserved to capacity when the track is made, and places are counted before
    // an add is sent, so push_back on the audio thread does not allocate.
    std::vector<PlayingSound*> sounds;
    std::vector<Track*> sub_tracks;
    std::unique_ptr<Frame[]> buffer;
    Ramp<float> volume { 1.0f };
    std::optional<Spatial> spatial;
    uint32_t seen_volume = 0;
    uint32_t seen_position = 0;

    ~Track()
    {
        for (auto* sound : sounds)
            delete sound;
        for (auto* track : sub_tracks)
            delete track;
    }
};

enum class CommandKind : uint8_t { add_sound, add_track, remove_track, add_listener, remove_listener };

// For add_track, track is the parent and sub_track the new node; for remove_track, track is the
// node to remove. An add owns its new object until the audio thread applies it, so adds still
// waiting when the mixer ends must have their objects freed.
struct Command {
    CommandKind kind = CommandKind::add_sound;
    Track* track = nullptr;
    PlayingSound* sound = nullptr;
    Track* sub_track = nullptr;
    Listener* listener = nullptr;
};

// What the audio thread hands back to be freed on the control thread.
struct Retired {
    PlayingSound* sound = nullptr;
    Track* track = nullptr;
    Listener* listener = nullptr;
};

// The control thread's end of the command queue. When the ring is full,
// commands wait in the backlog (on the control thread) and go out in order.
struct CommandQueue {
    RingProducer<Command> ring;
    std::deque<Command> backlog;
    // Set when the mixer is gone: commands from late handles are dropped.
    bool closed = false;

    void send(Command const& command)
    {
        if (closed)
            return;
        flush();
        // While older commands wait, a new one joins them even if the ring has room again.
        // Otherwise a sound could overtake the add of the track it plays on.
        if (!backlog.empty() || !ring.push(command))
            backlog.push_back(command);
    }
    void flush()
    {
        while (!backlog.empty() && ring.push(backlog.front()))
            backlog.pop_front();
    }
};

// Rounds a duration to whole frames: 0.01 s at 48000 Hz gives 480. Negative and NaN durations
// become 0, which means at once. Anything too large for 32 bits, infinity included, is held at the
// largest count, because casting it would be undefined.
uint32_t frames_for(double seconds, uint32_t sample_rate)
{
    double const frames = std::round(seconds * sample_rate);
    if (!(frames > 0))
        return 0;
    if (frames >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(frames);
}

// Covers the whole branch, because the sounds of a removed track are not rendered again and so
// cannot report their own end.
void mark_stopped(Track& track)
{
    for (auto* sound : track.sounds)
        sound->control->state.store(PlaybackState::stopped, std::memory_order_release);
    for (auto* sub : track.sub_tracks)
        mark_stopped(*sub);
}

// destination = source * gain, or destination += source * gain once the
// destination already holds something.
void mix_constant(Frame* destination, Frame const* source, uint32_t count, Frame gain, bool accumulate)
{
    if (accumulate) {
        for (uint32_t k = 0; k < count; ++k) {
            destination[k].left += source[k].left * gain.left;
            destination[k].right += source[k].right * gain.right;
        }
    } else if (gain.left == 1.0f && gain.right == 1.0f) {
        std::copy_n(source, count, destination);
    } else {
        for (uint32_t k = 0; k < count; ++k) {
            destination[k].left = source[k].left * gain.left;
            destination[k].right = source[k].right * gain.right;
        }
    }
}

// The same with a left and right gain for every frame.
void mix_varying(Frame* destination, Frame const* source, uint32_t count, Frame const* gains, bool accumulate)
{
    if (accumulate) {
        for (uint32_t k = 0; k < count; ++k) {
            destination[k].left += source[k].left * gains[k].left;
            destination[k].right += source[k].right * gains[k].right;
        }
    } else {
        for (uint32_t k = 0; k < count; ++k) {
            destination[k].left = source[k].left * gains[k].left;
            destination[k].right = source[k].right * gains[k].right;
        }
    }
}

// Left and right gains of a spatial track for the listener's current pose.
Frame spatial_gains(Spatial const& spatial)
{
    // A track that has lost its listener is heard without distance or direction.
    if (!spatial.listener)
        return { 1, 1 };
    Listener const& listener = *spatial.listener;
    glm::vec3 const offset = spatial.position.value() - listener.position.value();
    float const distance = glm::length(offset);
    float attenuation = 1;
    if (spatial.attenuation == Attenuation::linear) {
        // With limits of 1 and 11, a distance of 6 gives 0.5. The division is reached only when
        // the distance lies strictly between the limits, so equal or swapped limits cannot divide
        // by zero.
        if (!(distance > spatial.min_distance))
            attenuation = 1;
        else if (!(distance < spatial.max_distance))
            attenuation = 0;
        else
            attenuation = 1 - (distance - spatial.min_distance) / (spatial.max_distance - spatial.min_distance);
    }
    float pan = 0;
    // At the listener's own position there is no direction to pan towards, and the division by
    // distance would have nothing to work with.
    if (distance > 1e-6f) {
        // The listener's right is its local +X.
        glm::vec3 const local = listener.to_local * (offset / distance);
        // The x part runs from -1, fully left, to 1, fully right, and strength scales its effect.
        // With x = 1 and strength 0.5, pan is 0.5: left drops to 0.5 and right stays at 1, both
        // before attenuation.
        pan = std::clamp(local.x, -1.0f, 1.0f) * spatial.strength;
    }
    // Balance panning: the far channel is lowered, the near one kept.
    return { attenuation * std::min(1.0f, 1 - pan), attenuation * std::min(1.0f, 1 + pan) };
}

// The tree, the buffers and the audio thread's ends of the rings. render() and what it calls run
// on the audio thread, while make_track() and free_retired() are for the control thread.
struct Engine {
    Engine(uint32_t rate, MixerSettings const& settings, RingConsumer<Command> command_consumer)
        : sample_rate(rate)
        , dt(1.0 / rate)
        , block_frames(std::max<uint32_t>(settings.internal_buffer_frames, 1))
        , listener_capacity(settings.listener_capacity)
        , commands(std::move(command_consumer))
        , scratch(std::make_unique<Frame[]>(block_frames))
        , gain_scratch(std::make_unique<Frame[]>(block_frames))
    {
        if (settings.limiter)
            limiter.emplace(*settings.limiter, rate);
        auto retired_ring = make_spsc_ring<Retired>(4096);
        retired = std::move(retired_ring.producer);
        retired_reader = std::move(retired_ring.consumer);
        main.control = std::make_shared<TrackControl>();
        main.control->sound_capacity = settings.main_track_sound_capacity;
        main.control->sub_track_capacity = settings.sub_track_capacity;
        main.buffer = std::make_unique<Frame[]>(block_frames);
        main.sounds.reserve(settings.main_track_sound_capacity);
        main.sub_tracks.reserve(settings.sub_track_capacity);
        listeners.reserve(settings.listener_capacity);
    }

    // The main track frees its branch through its own destructor, but the listeners are plain
    // pointers owned here.
    ~Engine()
    {
        for (auto* listener : listeners)
            delete listener;
    }

    uint32_t const sample_rate;
    double const dt;
    // Must stay declared before scratch and gain_scratch, which are sized from it, as members are
    // initialised in declaration order. It is at least 1, since with 0 the loop in render() would
    // not advance.
    uint32_t const block_frames;
    uint32_t const listener_capacity;
    std::atomic<uint32_t> listener_count { 0 };

    Track main;
    std::vector<Listener*> listeners;
    RingConsumer<Command> commands;
    RingProducer<Retired> retired;
    RingConsumer<Retired> retired_reader; // the control thread's end
    // A sound renders here before it is mixed; gains per frame are built here.
    std::unique_ptr<Frame[]> scratch;
    // One table serves the whole tree: a track fills it only after its sub-tracks and sounds are
    // finished, so nothing in it has to survive the recursion.
    std::unique_ptr<Frame[]> gain_scratch;
    std::optional<PeakLimiter> limiter;

    void render(std::span<Frame> out)
    {
        size_t done = 0;
        while (done < out.size()) {
            // With blocks of 128, a request for 300 frames is rendered as 128, 128 and 44. No
            // block is longer than the track and scratch buffers.
            uint32_t const count = static_cast<uint32_t>(std::min<size_t>(out.size() - done, block_frames));
            render_block(out.data() + done, count);
            done += count;
        }
    }

    void render_block(Frame* out, uint32_t count)
    {
        // Commands come first so that new sounds start in this block, then the listeners because
        // spatial tracks read their pose, and the limiter last because it needs the finished mix.
        apply_commands();
        for (auto* listener : listeners)
            update_listener(*listener, count);
        // Buffers are not cleared beforehand. The first writer overwrites and sets the flag, later
        // ones add, and only a block that nobody wrote to is zeroed here.
        bool filled = false;
        render_track(main, out, count, filled);
        if (!filled)
            std::fill_n(out, count, Frame {});
        if (limiter)
            limiter->process(std::span<Frame>(out, count));
    }

    void apply_commands()
    {
        // A command is discarded only once it is carried out. When the retired ring is full, the
        // removal stays at the head and is tried again in the next block, and the commands behind
        // it keep their order.
        while (Command const* command = commands.peek()) {
            switch (command->kind) {
            case CommandKind::add_sound:
                command->track->sounds.push_back(command->sound);
                break;
            case CommandKind::add_track:
                command->sub_track->parent = command->track;
                command->track->sub_tracks.push_back(command->sub_track);
                break;
            case CommandKind::remove_track:
                // Wait for room to hand the track back before touching it.
                if (!retired.has_space())
                    return;
                remove_track(command->track);
                break;
            case CommandKind::add_listener:
                listeners.push_back(command->listener);
                break;
            case CommandKind::remove_listener:
                if (!retired.has_space())
                    return;
                remove_listener(command->listener);
                break;
            }
            commands.discard_one();
        }
    }

    void remove_track(Track* track)
    {
        if (Track* parent = track->parent) {
            auto& siblings = parent->sub_tracks;
            // Sibling order does not matter to a sum, so the last entry fills the gap and nothing
            // is shifted.
            auto found = std::find(siblings.begin(), siblings.end(), track);
            if (found != siblings.end()) {
                *found = siblings.back();
                siblings.pop_back();
            }
            // Lowered only after the slot is free. The release pairs with the acquire in
            // reserve_sub_track, so the parent's vector is not pushed past its reserved size.
            parent->control->sub_track_count.fetch_sub(1, std::memory_order_release);
        }
        mark_stopped(*track);
        // This comes last: once the track is pushed, the control thread may delete it at any
        // moment. The caller has already checked for room.
        retired.push({ nullptr, track, nullptr });
    }

    // Spatial tracks hold a plain pointer to their listener. It is cleared through the whole tree
    // before the listener is handed back, or a later block would read freed memory.
    void forget_listener(Track& track, Listener const* listener)
    {
        if (track.spatial && track.spatial->listener == listener) {
            track.spatial->listener = nullptr;
            track.spatial->has_gains = false;
        }
        for (auto* sub : track.sub_tracks)
            forget_listener(*sub, listener);
    }

    void remove_listener(Listener* listener)
    {
        auto found = std::find(listeners.begin(), listeners.end(), listener);
        if (found != listeners.end()) {
            *found = listeners.back();
            listeners.pop_back();
        }
        forget_listener(main, listener);
        listener_count.fetch_sub(1, std::memory_order_release);
        retired.push({ nullptr, nullptr, listener });
    }

    void update_listener(Listener& listener, uint32_t count)
    {
        // Asked before advance(), because a ramp that ends inside this block no longer counts as
        // moving afterwards and its last stretch would be missed.
        bool moved = listener.position.moving() || listener.orientation.moving();
        PositionChange position;
        if (listener.control->position.read_newer(listener.seen_position, position)) {
            listener.position.retarget(position.position, frames_for(position.duration_s, sample_rate));
            moved = true;
        }
        OrientationChange orientation;
        if (listener.control->orientation.read_newer(listener.seen_orientation, orientation)) {
            listener.orientation.retarget(orientation.orientation, frames_for(orientation.duration_s, sample_rate));
            moved = true;
        }
        // A listener added in this block counts as moved until its first block ends.
        listener.moved = moved || listener.first_block;
        listener.first_block = false;
        // The pose is moved to the end of the block, the point for which spatial_gains works out
        // the gains.
        listener.position.advance(count);
        listener.orientation.advance(count);
        listener.to_local = glm::conjugate(listener.orientation.value()); // unit quaternion
    }

    // Renders a track with its sub-tracks and sounds into `destination`;
    // `filled` says whether the destination holds anything yet, and is set
    // once this track has written to it.
    void render_track(Track& track, Frame* destination, uint32_t count, bool& filled)
    {
        TrackControl& control = *track.control;
        VolumeChange volume;
        if (control.volume.read_newer(track.seen_volume, volume))
            track.volume.retarget(db_to_amplitude(volume.db), frames_for(volume.duration_s, sample_rate));

        // Left and right gains at the start and the end of this block.
        Frame gains_before { 1, 1 };
        Frame gains_after { 1, 1 };
        if (track.spatial) {
            Spatial& spatial = *track.spatial;
            PositionChange position;
            bool moved = false;
            if (control.position.read_newer(track.seen_position, position)) {
                spatial.position.retarget(position.position, frames_for(position.duration_s, sample_rate));
                moved = true;
            }
            // A track at rest with a resting listener reuses the last block's gains. The ramp is
            // again asked before it advances, so the block in which it ends is still recomputed.
            moved = moved || spatial.position.moving() || !spatial.has_gains
                || (spatial.listener && spatial.listener->moved);
            spatial.position.advance(count);
            gains_after = moved ? spatial_gains(spatial) : spatial.gains;
            // Without earlier gains both ends are equal, so the track starts at its place instead
            // of gliding in.
            gains_before = spatial.has_gains ? spatial.gains : gains_after;
            spatial.gains = gains_after;
            spatial.has_gains = true;
        }

        Frame* buffer = track.buffer.get();
        // Does for this track's buffer what filled does for the destination: sub-tracks and sounds
        // share it, and the first to write overwrites old contents.
        bool heard = false;
        for (auto* sub : track.sub_tracks)
            render_track(*sub, buffer, count, heard);
        for (size_t i = 0; i < track.sounds.size();) {
            PlayingSound* sound = track.sounds[i];
            // Retiring moves the last sound into index i, so i stays put or that sound would miss
            // this block. If there is no room to retire, the ended sound remains and the loop
            // moves on.
            if (render_sound(*sound, buffer, count, heard) && retire_sound(track, i))
                continue;
            ++i;
        }
        if (!heard) {
            // Nothing to hear, but time passes for the track's own changes.
            track.volume.advance(count);
            return;
        }

        if (!track.volume.moving() && gains_before.left == gains_after.left
            && gains_before.right == gains_after.right) {
            float const gain = track.volume.value();
            Frame const stereo { gains_after.left * gain, gains_after.right * gain };
            // A fully silent track leaves the destination alone and filled as it was, so the next
            // writer may still overwrite instead of adding.
            if (stereo.left != 0.0f || stereo.right != 0.0f) {
                mix_constant(destination, buffer, count, stereo, filled);
                filled = true;
            }
            return;
        }
        Frame* gains = gain_scratch.get();
        if (track.spatial) {
            // Spatial gains move linearly across the block so that moves do not click.
            float const step_left = (gains_after.left - gains_before.left) / static_cast<float>(count);
            float const step_right = (gains_after.right - gains_before.right) / static_cast<float>(count);
            for (uint32_t k = 0; k < count; ++k) {
                // Counting starts at 1 because the previous block already ended on gains_before.
                // From 0 to 1 over 4 frames this gives 0.25, 0.5, 0.75 and 1.
                float const t = static_cast<float>(k + 1);
                gains[k] = { gains_before.left + step_left * t, gains_before.right + step_right * t };
            }
        } else {
            std::fill_n(gains, count, Frame { 1, 1 });
        }
        if (track.volume.moving()) {
            for (uint32_t k = 0; k < count; ++k) {
                // Besides giving the gain, step() moves the ramp on, so after the loop it has
                // advanced by exactly this block.
                float const gain = track.volume.step();
                gains[k].left *= gain;
                gains[k].right *= gain;
            }
        } else if (float const gain = track.volume.value(); gain != 1.0f) {
            for (uint32_t k = 0; k < count; ++k) {
                gains[k].left *= gain;
                gains[k].right *= gain;
            }
        }
        mix_varying(destination, buffer, count, gains, filled);
        filled = true;
    }

    // Drops sounds[index] from the track when the retired queue has room.
    bool retire_sound(Track& track, size_t index)
    {
        // Refusing keeps the pointer in the track; a sound dropped without being handed back would
        // not be freed. The next block tries again.
        if (!retired.has_space())
            return false;
        PlayingSound* sound = track.sounds[index];
        track.sounds[index] = track.sounds.back();
        track.sounds.pop_back();
        track.control->sound_count.fetch_sub(1, std::memory_order_release);
        retired.push({ sound, nullptr, nullptr });
        return true;
    }

    // Renders one sound into the track buffer (see render_track for
    // `filled`); true once the sound has ended.
    bool render_sound(PlayingSound& playing, Frame* buffer, uint32_t count, bool& filled)
    {
        if (playing.done)
            return true;
        SoundControl& control = *playing.control;
        VolumeChange volume;
        if (control.volume.read_newer(playing.seen_volume, volume))
            playing.volume.retarget(db_to_amplitude(volume.db), frames_for(volume.duration_s, sample_rate));
        double fade = 0;
        // The fade starts from whatever level a fade-in has reached. With a zero length the ramp
        // is not moving, so the check below ends the sound without rendering another frame.
        if (control.stop.read_newer(playing.seen_stop, fade)) {
            playing.stopping = true;
            playing.fade.retarget(0, frames_for(fade, sample_rate));
            control.state.store(PlaybackState::stopping, std::memory_order_release);
        }
        double seek = 0;
        if (control.seek.read_newer(playing.seen_seek, seek))
            playing.sound->seek(seek);

        bool ended = playing.stopping && !playing.fade.moving();
        if (!ended) {
            Sound& sound = *playing.sound;
            sound.on_start_processing();
            render_with_gain(playing, buffer, count, filled);
            control.position.store(sound.position(), std::memory_order_relaxed);
            // The text is copied only once. After failed is raised, a handle may be reading it on
            // another thread, so it must not be written again.
            if (char const* error = sound.error(); error && !control.failed.load(std::memory_order_relaxed)) {
                std::strncpy(control.error, error, sizeof(control.error) - 1);
                control.failed.store(true, std::memory_order_release);
            }
            // Checked again after rendering, so a fade that ran out in this block or a source with
            // no more frames ends now, with its last frames already mixed.
            ended = (playing.stopping && !playing.fade.moving()) || sound.finished();
        }
        if (ended) {
            playing.done = true;
            control.state.store(PlaybackState::stopped, std::memory_order_release);
        }
        return ended;
    }

    // Brings a sound into the buffer in one of four ways: directly at unity into an unfilled
    // buffer, through the sound's own process_mixed, through scratch with one gain, or through
    // scratch with a gain per frame while a ramp is moving.
    void render_with_gain(PlayingSound& playing, Frame* buffer, uint32_t count, bool& filled)
    {
        Sound& sound = *playing.sound;
        if (!playing.volume.moving() && !playing.fade.moving()) {
            float const gain = playing.volume.value() * playing.fade.value();
            if (gain == 1.0f && !filled) {
                // The first sound at unity renders in place.
                sound.process(std::span<Frame>(buffer, count), dt);
                filled = true;
                return;
            }
            // A false return must leave the sound where it was, because process() then renders
            // these same frames.
            if (sound.process_mixed(std::span<Frame>(buffer, count), dt, gain, filled)) {
                filled = true;
                return;
            }
            Frame* rendered = scratch.get();
            // Runs even at zero gain, so a muted sound keeps its place in time and can still
            // finish.
            sound.process(std::span<Frame>(rendered, count), dt);
            if (gain != 0.0f) {
                mix_constant(buffer, rendered, count, { gain, gain }, filled);
                filled = true;
            }
            return;
        }
        Frame* rendered = scratch.get();
        sound.process(std::span<Frame>(rendered, count), dt);
        Frame* gains = gain_scratch.get();
        for (uint32_t k = 0; k < count; ++k) {
            // A resting ramp just returns its value from step(), so the product holds when only
            // one of the two is moving.
            float const gain = playing.volume.step() * playing.fade.step();
            gains[k] = { gain, gain };
        }
        mix_varying(buffer, rendered, count, gains, filled);
        filled = true;
    }

    // Control thread: frees what the audio thread handed back.
    void free_retired()
    {
        // Each item carries one object and two nulls, and deleting null does nothing. Deleting a
        // track takes its sounds and sub-tracks with it.
        while (auto retired_item = retired_reader.pop()) {
            delete retired_item->sound;
            delete retired_item->track;
            delete retired_item->listener;
        }
    }

    // Builds the whole node on the control thread, buffer and reserved vectors included, so the
    // audio thread only has to link it into the tree. The volume starts at its setting without a
    // ramp.
    Track* make_track(TrackSettings const& settings)
    {
        auto* track = new Track();
        track->control = std::make_shared<TrackControl>();
        track->control->sound_capacity = settings.sound_capacity;
        track->control->sub_track_capacity = settings.sub_track_capacity;
        track->buffer = std::make_unique<Frame[]>(block_frames);
        track->sounds.reserve(settings.sound_capacity);
        track->sub_tracks.reserve(settings.sub_track_capacity);
        track->volume = Ramp<float>(db_to_amplitude(settings.volume_db));
        return track;
    }
};

} // namespace detail

using detail::Command;
using detail::CommandKind;

// ---- handles ---------------------------------------------------------------

SoundHandle::SoundHandle(std::shared_ptr<detail::SoundControl> control)
    : m_control(std::move(control))
{
}

// An empty handle answers as if its sound had ended.
PlaybackState SoundHandle::state() const
{
    return m_control ? m_control->state.load(std::memory_order_acquire) : PlaybackState::stopped;
}

void SoundHandle::set_volume(float db, Tween tween)
{
    if (m_control)
        m_control->volume.write({ db, tween.duration_s });
}

// This only asks for the stop. The audio thread takes it up in a later block, sets the state to
// stopping and, once the fade is over, to stopped.
void SoundHandle::stop(Tween fade)
{
    if (m_control)
        m_control->stop.write(fade.duration_s);
}

void SoundHandle::seek(double seconds)
{
    if (m_control)
        m_control->seek.write(seconds);
}

// The audio thread stores this once per block, so it advances in block-sized steps.
double SoundHandle::position() const
{
    return m_control ? m_control->position.load(std::memory_order_relaxed) : 0;
}

std::optional<std::string> SoundHandle::error() const
{
    if (!m_control || !m_control->failed.load(std::memory_order_acquire))
        return std::nullopt;
    return std::string(m_control->error);
}

void detail::send_removal(CommandQueue& commands, Track* track)
{
    commands.send({ .kind = CommandKind::remove_track, .track = track });
}

void detail::send_removal(CommandQueue& commands, Listener* listener)
{
    commands.send({ .kind = CommandKind::remove_listener, .listener = listener });
}

void TrackHandle::set_volume(float db, Tween tween)
{
    if (m_control)
        m_control->volume.write({ db, tween.duration_s });
}

// Only the spatial branch of render_track reads this value, so on a plain track the call changes
// nothing that is heard.
void TrackHandle::set_position(glm::vec3 position, Tween tween)
{
    if (m_control)
        m_control->position.write({ position, tween.duration_s });
}

uint32_t TrackHandle::sound_count() const
{
    return m_control ? m_control->sound_count.load(std::memory_order_acquire) : 0;
}

uint32_t TrackHandle::sound_capacity() const { return m_control ? m_control->sound_capacity : 0; }

void ListenerHandle::set_position(glm::vec3 position, Tween tween)
{
    if (m_control)
        m_control->position.write({ position, tween.duration_s });
}

void ListenerHandle::set_orientation(glm::quat orientation, Tween tween)
{
    if (m_control)
        m_control->orientation.write({ orientation, tween.duration_s });
}

// ---- mixer -----------------------------------------------------------------

std::unique_ptr<Mixer> Mixer::create_offline(uint32_t sample_rate, MixerSettings const& settings)
{
    std::unique_ptr<Mixer> mixer(new Mixer());
    auto ring = make_spsc_ring<Command>(std::max<uint32_t>(settings.command_capacity, 1));
    // Shared, because handles hold the queue too and may outlive the mixer.
    mixer->m_commands = std::make_shared<detail::CommandQueue>();
    mixer->m_commands->ring = std::move(ring.producer);
    // The engine divides by the rate, so 0 is replaced before it gets there.
    mixer->m_engine = std::make_unique<detail::Engine>(sample_rate == 0 ? 48000 : sample_rate, settings,
        std::move(ring.consumer));
    return mixer;
}

Result<std::unique_ptr<Mixer>> Mixer::open_device(std::optional<std::string> const& device,
    MixerSettings const& settings)
{
    // The engine is made once the device's rate is known; the stream stays
    // paused until then, and the render function reads the engine through the
    // mixer that owns both.
    auto output = TRY(OutputStream::open(
        device, [](void* mixer, std::span<Frame> out) { static_cast<Mixer*>(mixer)->render(out); }, nullptr));
    auto mixer = create_offline(output->sample_rate(), settings);
    // The stream was opened with a null user pointer, through which the render function would
    // call, so this has to happen before start().
    output->set_user(mixer.get());
    mixer->m_output = std::move(output);
    mixer->m_output->start();
    return mixer;
}

Mixer::~Mixer()
{
    // Stop the audio thread first: from here on this thread owns everything.
    if (m_output)
        m_output->close();
    // Objects already handed back are no longer in the tree, so the engine's destructor would not
    // reach them.
    m_engine->free_retired();
    auto free_command = [](Command const& command) {
        switch (command.kind) {
        case CommandKind::add_sound:
            delete command.sound;
            break;
        case CommandKind::add_track:
            delete command.sub_track;
            break;
        case CommandKind::add_listener:
            delete command.listener;
            break;
        // A removal only names an object that is still in the tree or was freed with its waiting
        // add, so deleting it here would free it twice.
        case CommandKind::remove_track:
        case CommandKind::remove_listener:
            break;
        }
    };
    while (auto command = m_engine->commands.pop())
        free_command(*command);
    for (auto const& command : m_commands->backlog)
        free_command(command);
    m_commands->backlog.clear();
    // Handles that live on can still send; on a closed queue those commands vanish instead of
    // piling up with pointers to freed objects.
    m_commands->closed = true;
}

uint32_t Mixer::sample_rate() const { return m_engine->sample_rate; }

bool Mixer::has_device() const { return m_output != nullptr; }

// Both are plain pointers into the engine, so the result may be used only while the mixer lives.
TrackRef Mixer::main_track() { return { &m_engine->main, m_engine->main.control.get() }; }

void Mixer::set_main_volume(float db, Tween tween) { m_engine->main.control->volume.write({ db, tween.duration_s }); }

// Takes a place under the parent before anything is built, so a refusal leaves nothing to undo.
// Check and raise are separate steps, which works because only the control thread raises the
// count. If the audio thread lowers it in between, there is merely more room than was seen.
static Result<void> reserve_sub_track(detail::TrackControl& parent)
{
    if (parent.sub_track_count.load(std::memory_order_acquire) >= parent.sub_track_capacity)
        return make_error("the track already holds its " + std::to_string(parent.sub_track_capacity) + " sub-tracks");
    parent.sub_track_count.fetch_add(1, std::memory_order_relaxed);
    return {};
}

Result<TrackHandle> Mixer::add_sub_track(TrackRef parent, TrackSettings const& settings)
{
    TRY(reserve_sub_track(*parent.control));
    detail::Track* track = m_engine->make_track(settings);
    // Taken before send(), after which the track belongs to the audio thread.
    auto control = track->control;
    m_commands->send({ .kind = CommandKind::add_track, .track = parent.track, .sub_track = track });
    return TrackHandle(m_commands, track, std::move(control));
}

Result<TrackHandle> Mixer::add_spatial_sub_track(TrackRef parent, ListenerHandle const& listener,
    SpatialTrackSettings const& spatial, TrackSettings const& settings)
{
    TRY(reserve_sub_track(*parent.control));
    detail::Track* track = m_engine->make_track(settings);
    detail::Spatial& placed = track->spatial.emplace();
    // A plain pointer that does not keep the listener alive; remove_listener clears it on the
    // audio thread.
    placed.listener = listener.get();
    placed.position = detail::Ramp<glm::vec3>(spatial.position);
    placed.min_distance = spatial.min_distance;
    placed.max_distance = spatial.max_distance;
    placed.attenuation = spatial.attenuation;
    // Holding strength to 0..1 keeps pan within -1..1, so neither channel's gain can turn negative
    // and flip the signal.
    placed.strength = std::clamp(spatial.spatialization_strength, 0.0f, 1.0f);
    auto control = track->control;
    m_commands->send({ .kind = CommandKind::add_track, .track = parent.track, .sub_track = track });
    return TrackHandle(m_commands, track, std::move(control));
}

Result<ListenerHandle> Mixer::add_listener(glm::vec3 position, glm::quat orientation)
{
    auto& engine = *m_engine;
    if (engine.listener_count.load(std::memory_order_acquire) >= engine.listener_capacity)
        return make_error("the mixer already holds its " + std::to_string(engine.listener_capacity) + " listeners");
    engine.listener_count.fetch_add(1, std::memory_order_relaxed);
    auto* listener = new detail::Listener();
    listener->control = std::make_shared<detail::ListenerControl>();
    listener->position = detail::Ramp<glm::vec3>(position);
    // The conjugate in update_listener equals the inverse only for unit length, so the starting
    // orientation is normalised.
    listener->orientation = detail::Ramp<glm::quat>(glm::normalize(orientation));
    auto control = listener->control;
    m_commands->send({ .kind = CommandKind::add_listener, .listener = listener });
    return ListenerHandle(m_commands, listener, std::move(control));
}

// Takes a place on the track, builds the sound in full and sends it off. The sound is passed by
// value, so when the track is full it is destroyed as the error returns.
Result<SoundHandle> Mixer::play(TrackRef track, std::unique_ptr<Sound> sound, PlaySettings const& settings)
{
    auto& control = *track.control;
    if (control.sound_count.load(std::memory_order_acquire) >= control.sound_capacity)
        return make_error("the track already holds its " + std::to_string(control.sound_capacity) + " sounds");
    control.sound_count.fetch_add(1, std::memory_order_relaxed);
    auto* playing = new detail::PlayingSound();
    playing->sound = std::move(sound);
    playing->control = std::make_shared<detail::SoundControl>();
    playing->volume = detail::Ramp<float>(db_to_amplitude(settings.volume_db));
    if (uint32_t const fade = detail::frames_for(settings.fade_in_s, m_engine->sample_rate); fade > 0) {
        // A fade-in of 0.01 s at 48000 Hz is 480 frames: the first frame has gain 0, frame 240 has
        // 0.5 and frame 480 is the first at full volume. The volume setting multiplies on top.
        playing->fade = detail::Ramp<float>(0.0f);
        playing->fade.retarget(1.0f, fade);
    }
    // Until the audio thread renders it, the sound is where it starts.
    playing->control->position.store(playing->sound->position(), std::memory_order_relaxed);
    SoundHandle handle(playing->control);
    m_commands->send({ .kind = CommandKind::add_sound, .track = track.track, .sound = playing });
    return handle;
}

// Should be called regularly from the control thread. Freeing makes room in the retired ring,
// without which removals stall and ended sounds stay in their tracks; flushing sends waiting
// commands that would otherwise sit until the next send().
void Mixer::collect()
{
    m_engine->free_retired();
    m_commands->flush();
}

void Mixer::render(std::span<Frame> out) { m_engine->render(out); }

} // namespace tervanix::audio
