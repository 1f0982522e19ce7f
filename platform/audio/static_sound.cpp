#include "platform/audio/static_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tervanix::audio {

namespace {

// The weight of the next frame: the fraction's top 24 bits, exact in a float.
float fraction_of(uint64_t position)
{
    return static_cast<float>(static_cast<uint32_t>(position) >> 8) * (1.0f / 16777216.0f);
}

// Where rendered frames go: written as they are (process), or scaled by a
// gain and written or added (process_mixed). One rendering path serves both.
struct WriteFrames {
    void frame(Frame& destination, Frame value) const { destination = value; }
#if defined(__SSE2__)
    void two(Frame* destination, __m128 values) const { _mm_storeu_ps(&destination->left, values); }
#endif
    void copy(Frame* destination, Frame const* source, size_t count) const { std::copy_n(source, count, destination); }
    void silence(Frame* destination, size_t count) const { std::fill_n(destination, count, Frame {}); }
};

template<bool accumulate>
struct MixFrames {
    float gain;

    void frame(Frame& destination, Frame value) const
    {
        if constexpr (accumulate) {
            destination.left += value.left * gain;
            destination.right += value.right * gain;
        } else {
            destination = { value.left * gain, value.right * gain };
        }
    }
#if defined(__SSE2__)
    void two(Frame* destination, __m128 values) const
    {
        values = _mm_mul_ps(values, _mm_set1_ps(gain));
        if constexpr (accumulate)
            values = _mm_add_ps(values, _mm_loadu_ps(&destination->left));
        _mm_storeu_ps(&destination->left, values);
    }
#endif
    void copy(Frame* destination, Frame const* source, size_t count) const
    {
        for (size_t k = 0; k < count; ++k)
            frame(destination[k], source[k]);
    }
    void silence(Frame* destination, size_t count) const
    {
        if constexpr (!accumulate)
            std::fill_n(destination, count, Frame {});
    }
};

// Linear interpolation from `source` in 32.32 fixed point, never reading past
// source[last_pair + 1].
template<typename Out>
void interpolate(Frame const* source, size_t last_pair, uint64_t position, uint64_t increment, Frame* out,
    size_t count, Out const& sink)
{
    // Rounding can land a hair past the last pair; stay inside.
    auto index_of = [last_pair](uint64_t at) { return std::min(static_cast<size_t>(at >> 32), last_pair); };
    size_t k = 0;
#if defined(__SSE2__)
    // Four frames per step. Each load brings a frame and its successor, the
    // pair one output frame needs; the four weights come from the low 32 bits
    // of the four positions, which advance together by four increments.
    uint32_t const low = static_cast<uint32_t>(increment);
    __m128i fractions = _mm_setr_epi32(static_cast<int>(static_cast<uint32_t>(position)),
        static_cast<int>(static_cast<uint32_t>(position + increment)),
        static_cast<int>(static_cast<uint32_t>(position + 2 * increment)),
        static_cast<int>(static_cast<uint32_t>(position + 3 * increment)));
    __m128i const advance = _mm_set1_epi32(static_cast<int>(low * 4u));
    __m128 const scale = _mm_set1_ps(1.0f / 16777216.0f);
    for (; k + 4 <= count; k += 4) {
        uint64_t const p1 = position + increment;
        uint64_t const p2 = p1 + increment;
        uint64_t const p3 = p2 + increment;
        __m128 const pair0 = _mm_loadu_ps(&source[index_of(position)].left);
        __m128 const pair1 = _mm_loadu_ps(&source[index_of(p1)].left);
        __m128 const pair2 = _mm_loadu_ps(&source[index_of(p2)].left);
        __m128 const pair3 = _mm_loadu_ps(&source[index_of(p3)].left);
        __m128 const weights = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 8)), scale);
        __m128 const from01 = _mm_movelh_ps(pair0, pair1); // a0.l a0.r a1.l a1.r
        __m128 const to01 = _mm_movehl_ps(pair1, pair0);   // b0.l b0.r b1.l b1.r
        __m128 const from23 = _mm_movelh_ps(pair2, pair3);
        __m128 const to23 = _mm_movehl_ps(pair3, pair2);
        __m128 const weight01 = _mm_unpacklo_ps(weights, weights); // t0 t0 t1 t1
        __m128 const weight23 = _mm_unpackhi_ps(weights, weights); // t2 t2 t3 t3
        sink.two(out + k, _mm_add_ps(from01, _mm_mul_ps(_mm_sub_ps(to01, from01), weight01)));
        sink.two(out + k + 2, _mm_add_ps(from23, _mm_mul_ps(_mm_sub_ps(to23, from23), weight23)));
        position = p3 + increment;
        fractions = _mm_add_epi32(fractions, advance);
    }
#endif
    for (; k < count; ++k) {
        size_t const index = index_of(position);
        sink.frame(out[k], lerp(source[index], source[index + 1], fraction_of(position)));
        position += increment;
    }
}

} // namespace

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

void StaticSound::process(std::span<Frame> out, double dt) { render(out, dt, WriteFrames {}); }

bool StaticSound::process_mixed(std::span<Frame> out, double dt, float gain, bool accumulate)
{
    if (accumulate)
        render(out, dt, MixFrames<true> { gain });
    else
        render(out, dt, MixFrames<false> { gain });
    return true;
}

template<typename Out>
void StaticSound::render(std::span<Frame> out, double dt, Out const& sink)
{
    double const step = m_finished ? 0 : m_rate * m_samples->sample_rate * dt;
    size_t done = 0;
    while (done < out.size()) {
        if (m_finished) {
            sink.silence(out.data() + done, out.size() - done);
            return;
        }
        done += render_inside(out.subspan(done), step, sink);
        if (done < out.size())
            render_edge(out[done++], step, sink);
    }
}

template<typename Out>
size_t StaticSound::render_inside(std::span<Frame> out, double step, Out const& sink)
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
    size_t const first = static_cast<size_t>(start);
    Frame const* source = frames.data() + first;
    if (step == 1.0 && start == static_cast<double>(first)) {
        // Same rate, on a frame: a copy.
        sink.copy(out.data(), source, count);
    } else {
        // Walk in 32.32 fixed point from `first`: one integer add per frame.
        // Over one block the rounding of the step moves the read point by
        // less than 2^-24 of a frame; the double position stays exact.
        constexpr double one = 4294967296.0; // 2^32
        uint64_t const position = static_cast<uint64_t>((start - static_cast<double>(first)) * one);
        uint64_t const increment = static_cast<uint64_t>(step * one + 0.5);
        interpolate(source, length - 2 - first, position, increment, out.data(), count, sink);
    }
    m_position = start + static_cast<double>(count) * step;
    return count;
}

template<typename Out>
void StaticSound::render_edge(Frame& out, double step, Out const& sink)
{
    auto const& frames = m_samples->frames;
    size_t const length = frames.size();
    size_t const index = std::min(static_cast<size_t>(m_position), length - 1);
    Frame const next = index + 1 < length ? frames[index + 1] : (m_looping ? frames[0] : Frame {});
    sink.frame(out, lerp(frames[index], next, static_cast<float>(m_position - static_cast<double>(index))));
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
}

} // namespace tervanix::audio
