#pragma once
// A peak limiter for the end of a mix: no frame leaves it louder than its
// ceiling, however many sounds start together. A frame that would pass the
// ceiling turns the gain down at once to hold it there, and the gain then
// recovers towards unity over the release time, so a loud moment is lowered
// whole instead of being clipped sample by sample.
//
//     PeakLimiter limiter({ .ceiling_db = 0, .release_s = 0.1 }, 48000);
//     limiter.process(block); // on the audio thread, block after block

#include "platform/audio/mixer.h"

#include <cstdint>
#include <span>

namespace tervanix::audio {

class PeakLimiter {
public:
    PeakLimiter(LimiterSettings const& settings, uint32_t sample_rate);

    // Scales the frames in place. Never allocates, locks or blocks.
    void process(std::span<Frame> frames);
    // The gain applied to the last frame (1 when nothing was held down).
    float gain() const { return m_gain; }
    float ceiling() const { return m_ceiling; }

private:
    float m_ceiling;
    // The share of the way back to unity the gain recovers each frame.
    float m_recovery;
    float m_gain = 1;
};

} // namespace tervanix::audio
