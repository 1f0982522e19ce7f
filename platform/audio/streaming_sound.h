#pragma once
// A sound decoded from a file while it plays.
//
// A decoder thread owned by the sound reads the file ahead into a ring of
// frames; the audio thread takes frames from the ring. Seeking tells the
// decoder where to go on, and frames decoded before the seek are skipped.

#include "common/error.h"
#include "platform/audio/mixer.h"
#include "platform/audio/ring.h"
#include "platform/audio/sound_file.h"

#include <atomic>
#include <memory>
#include <thread>

namespace tervanix::audio {

struct StreamingSoundSettings {
    double start_position_s = 0;
    // Loops over the whole file.
    bool looping = false;
    double playback_rate = 1;
    // Frames decoded ahead of playback.
    size_t buffer_frames = 16384;
};

namespace detail {

// A decoded frame with the seek generation it belongs to (high 16 bits) and
// its frame index in the file (low 48 bits).
struct TaggedFrame {
    uint64_t tag = 0;
    Frame frame;
};

struct StreamShared;

} // namespace detail

// Tells a third thread whether the decoder has caught up with playback; tests
// use it to render without underruns.
class StreamProbe {
public:
    StreamProbe() = default;
    explicit StreamProbe(std::shared_ptr<detail::StreamShared> shared)
        : m_shared(std::move(shared))
    {
    }
    // True when the latest seek has been served and at least `frames` frames
    // are waiting, or the decoder has reached the end of a file it does not
    // loop, or has failed.
    bool ready(size_t frames) const;

private:
    std::shared_ptr<detail::StreamShared> m_shared;
};

class StreamingSound final : public Sound {
public:
    static Result<std::unique_ptr<StreamingSound>> create(std::unique_ptr<SoundFileReader> reader,
        StreamingSoundSettings const& settings);
    ~StreamingSound() override;

    StreamProbe probe() const { return StreamProbe(m_shared); }

    void process(std::span<Frame> out, double dt) override;
    bool finished() const override { return m_finished; }
    void seek(double seconds) override;
    double position() const override;
    char const* error() const override;

private:
    StreamingSound() = default;
    // The next frame of the current generation, skipping older ones.
    bool pull(Frame& frame, uint64_t& index);
    bool end_reached();
    // Frame index in the file for a position in seconds, inside the file.
    uint64_t frame_at(double seconds) const;

    std::shared_ptr<detail::StreamShared> m_shared;
    RingConsumer<detail::TaggedFrame> m_frames;
    std::thread m_decoder;

    uint64_t m_length = 0;
    uint32_t m_sample_rate = 0;
    double m_rate = 1;
    bool m_looping = false;

    uint32_t m_generation = 0;
    Frame m_previous;
    Frame m_next;
    uint64_t m_previous_index = 0;
    uint64_t m_next_index = 0;
    // Where playback starts (or restarts after a seek) until two frames arrived.
    uint64_t m_start_index = 0;
    int m_have = 0; // frames of the pair that are filled
    double m_fraction = 0;
    bool m_padded = false;
    bool m_finished = false;
};

} // namespace tervanix::audio
