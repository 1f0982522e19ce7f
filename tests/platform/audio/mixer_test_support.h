/*
 * Builds sample buffers whose values follow a simple rule, wraps them as sounds and renders a
 * mixer into a new vector, so a test can compare each output frame with a formula.
 */
#pragma once
// Helpers shared by the mixer tests: test sounds and rendering.

#include "platform/audio/mixer.h"
#include "platform/audio/static_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tervanix::audio::tests {

inline constexpr uint32_t rate = 48000;
// 10 ms at 48 kHz.
inline constexpr size_t tween_frames = 480;

// The inverse of db_to_amplitude above its silence level: 0.5 gives about -6.02 dB. An amplitude
// of 0 gives minus infinity.
inline float amplitude_db(float amplitude) { return 20.0f * std::log10(amplitude); }

// The buffer is shared, so a test can keep it to compare with while a sound plays it.
inline std::shared_ptr<SampleBuffer const> constant_samples(float left, float right, size_t frames,
    uint32_t sample_rate = rate)
{
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->sample_rate = sample_rate;
    buffer->frames.assign(frames, Frame { left, right });
    return buffer;
}

// Frame k holds (k / 1000, -k / 1000): every frame is told apart by its value.
inline std::shared_ptr<SampleBuffer const> ramp_samples(size_t frames, uint32_t sample_rate = rate)
{
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->sample_rate = sample_rate;
    for (size_t k = 0; k < frames; ++k)
        buffer->frames.push_back({ static_cast<float>(k) / 1000.0f, -static_cast<float>(k) / 1000.0f });
    return buffer;
}

inline std::unique_ptr<Sound> static_sound(std::shared_ptr<SampleBuffer const> samples,
    StaticSoundSettings const& settings = {})
{
    return std::make_unique<StaticSound>(std::move(samples), settings);
}

// Allocates the output on each call, so tests that count allocations call mixer.render on a buffer
// of their own.
inline std::vector<Frame> render(Mixer& mixer, size_t frames)
{
    std::vector<Frame> out(frames);
    mixer.render(out);
    return out;
}

} // namespace tervanix::audio::tests
