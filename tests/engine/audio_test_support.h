#pragma once
// Shared by the engine audio tests: sounds made in memory and a clock the
// test moves by hand.

#include "engine/audio.h"
#include "tests/support/wav_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tervanix::engine::tests {

using namespace std::chrono_literals;

inline constexpr uint32_t rate = 48000;

// `frames` frames of one value at `sample_rate`.
inline SoundData constant_sound(float value, size_t frames, uint32_t sample_rate = rate)
{
    auto samples = std::make_shared<audio::SampleBuffer>();
    samples->sample_rate = sample_rate;
    samples->frames.assign(frames, audio::Frame { value, value });
    SoundData sound;
    sound.samples = std::move(samples);
    return sound;
}

// A mono WAV file of `frames` frames of one value.
inline std::filesystem::path constant_wav_file(std::string const& name, float value, size_t frames,
    uint32_t sample_rate = rate)
{
    std::vector<float> samples(frames, value);
    return tervanix::test::write_wav_file(name, sample_rate, 1, samples);
}

// A clock that only moves when the test says so.
struct ManualClock {
    Instant now = Instant() + 1000s;
    void attach(AudioSystem& audio)
    {
        audio.now = [this] { return now; };
    }
};

inline std::string error_of(Result<void> const& result) { return result ? "" : result.error().one_line(); }
template<typename T>
std::string error_of(Result<T> const& result)
{
    return result ? "" : result.error().one_line();
}

} // namespace tervanix::engine::tests
