#include "platform/audio/static_sound.h"

#include <algorithm>
#include <cmath>

namespace tervanix::audio {

static Frame lerp(Frame a, Frame b, float t)
{
    return { a.left + (b.left - a.left) * t, a.right + (b.right - a.right) * t };
}

StaticSound::StaticSound(std::shared_ptr<SampleBuffer const> samples, StaticSoundSettings const& settings)
    : m_samples(std::move(samples))
    , m_rate(std::isfinite(settings.playback_rate) && settings.playback_rate > 0 ? settings.playback_rate : 1)
    , m_looping(settings.looping)
{
    m_finished = !m_samples || m_samples->frames.empty() || m_samples->sample_rate == 0;
    if (!m_finished)
        seek(settings.start_position_s);
}

void StaticSound::seek(double seconds)
{
    if (!m_samples || m_samples->frames.empty())
        return;
    double const length = static_cast<double>(m_samples->frames.size());
    double frame = seconds * m_samples->sample_rate;
    if (!std::isfinite(frame) || frame < 0)
        frame = 0;
    if (m_looping) {
        frame = std::fmod(frame, length);
    } else if (frame >= length) {
        m_position = length;
        m_finished = true;
        return;
    }
    m_position = frame;
    m_finished = false;
}

double StaticSound::position() const
{
    if (!m_samples || m_samples->sample_rate == 0)
        return 0;
    return m_position / m_samples->sample_rate;
}

void StaticSound::process(std::span<Frame> out, double dt)
{
    double const step = m_finished ? 0 : m_rate * m_samples->sample_rate * dt;
    size_t done = 0;
    while (done < out.size()) {
        if (m_finished) {
            std::fill(out.begin() + static_cast<ptrdiff_t>(done), out.end(), Frame {});
            return;
        }
        done += render_inside(out.subspan(done), step);
        if (done < out.size())
            out[done++] = render_edge(step);
    }
}

size_t StaticSound::render_inside(std::span<Frame> out, double step)
{
    auto const& frames = m_samples->frames;
    size_t const length = frames.size();
    double const room = static_cast<double>(length - 1) - m_position;
    if (!(room > 0) || length < 2)
        return 0;
    // Frames k with start + k * step < length - 1 (all of them when step is 0).
    double const inside = std::ceil(room / step);
    size_t const count = inside >= static_cast<double>(out.size()) ? out.size() : static_cast<size_t>(inside);
    double const start = m_position;
    Frame const* source = frames.data();
    size_t const first = static_cast<size_t>(start);
    if (step == 1.0 && start == static_cast<double>(first)) {
        // Same rate, on a frame: a copy.
        std::copy_n(source + first, count, out.data());
    } else {
        size_t const last_pair = length - 2;
        for (size_t k = 0; k < count; ++k) {
            double const position = start + static_cast<double>(k) * step;
            // Rounding can land a hair past the last pair; stay inside.
            size_t const index = std::min(static_cast<size_t>(position), last_pair);
            float const t = static_cast<float>(position - static_cast<double>(index));
            out[k] = lerp(source[index], source[index + 1], t);
        }
    }
    m_position = start + static_cast<double>(count) * step;
    return count;
}

Frame StaticSound::render_edge(double step)
{
    auto const& frames = m_samples->frames;
    size_t const length = frames.size();
    size_t const index = std::min(static_cast<size_t>(m_position), length - 1);
    Frame const next = index + 1 < length ? frames[index + 1] : (m_looping ? frames[0] : Frame {});
    Frame const out = lerp(frames[index], next, static_cast<float>(m_position - static_cast<double>(index)));
    m_position += step;
    double const end = static_cast<double>(length);
    if (m_position >= end) {
        if (m_looping) {
            m_position = std::fmod(m_position, end);
        } else {
            m_position = end;
            m_finished = true;
        }
    }
    return out;
}

} // namespace tervanix::audio
