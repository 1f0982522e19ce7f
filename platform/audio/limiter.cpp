/*
 * Turns the settings into a linear ceiling and a recovery share, then carries one gain from frame
 * to frame and across blocks.
 */
#include "platform/audio/limiter.h"

#include <algorithm>
#include <cmath>

namespace tervanix::audio {

// A release of 0.1 s at 48 kHz recovers about 0.00021 of the gap per frame; a zero release
// recovers it all at once.
PeakLimiter::PeakLimiter(LimiterSettings const& settings, uint32_t sample_rate)
    : m_ceiling(std::pow(10.0f, std::min(settings.ceiling_db, 0.0f) / 20.0f))
    , m_recovery(settings.release_s > 0 && sample_rate > 0
              ? static_cast<float>(1.0 - std::exp(-1.0 / (settings.release_s * sample_rate)))
              : 1.0f)
{
}

void PeakLimiter::process(std::span<Frame> frames)
{
    for (Frame& frame : frames) {
        // Recovery comes before the peak test, so the raised gain is the one that gets checked.
        m_gain += (1.0f - m_gain) * m_recovery;
        float const peak = std::max(std::abs(frame.left), std::abs(frame.right));
        if (peak * m_gain > m_ceiling)
            m_gain = m_ceiling / peak;
        // Rounding in the gain's division may leave a frame an ulp above.
        frame.left = std::clamp(frame.left * m_gain, -m_ceiling, m_ceiling);
        frame.right = std::clamp(frame.right * m_gain, -m_ceiling, m_ceiling);
    }
}

} // namespace tervanix::audio
