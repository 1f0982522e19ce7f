#include "platform/audio/limiter.h"
#include "platform/audio/mixer.h"
#include "tests/platform/audio/mixer_test_support.h"
#include "tests/support/alloc_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tervanix::audio::tests {
namespace {

float peak_of(std::span<Frame const> frames)
{
    float peak = 0;
    for (Frame const& frame : frames)
        peak = std::max({ peak, std::abs(frame.left), std::abs(frame.right) });
    return peak;
}

// Sounds that start in one block sum past full scale; the master limiter
// holds the mix at its ceiling, a mixer without one lets it through.
TEST(MasterLimiter, SoundsStartedTogetherNeverPassTheCeiling)
{
    struct Case {
        const char* name;
        std::optional<LimiterSettings> limiter;
        float most;
    };
    const Case cases[] = {
        { "no limiter", std::nullopt, 2.4f },
        { "full scale", LimiterSettings {}, 1.0f },
        { "six below", LimiterSettings { .ceiling_db = -6.0206f }, 0.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mixer = Mixer::create_offline(rate, { .limiter = c.limiter });
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(mixer->play(mixer->main_track(), static_sound(constant_samples(0.6f, -0.6f, rate / 10)), {}));
        auto const out = render(*mixer, rate / 10);
        EXPECT_NEAR(peak_of(out), c.most, 1e-5f);
        if (c.limiter) {
            EXPECT_LE(peak_of(out), c.most);
        }
    }
}

TEST(MasterLimiter, AMixBelowTheCeilingPassesUntouched)
{
    auto mixer = Mixer::create_offline(rate, { .limiter = LimiterSettings {} });
    auto samples = ramp_samples(900); // up to 0.899
    ASSERT_TRUE(mixer->play(mixer->main_track(), static_sound(samples), {}));
    auto const out = render(*mixer, 900);
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(out[k].left, samples->frames[k].left) << k;
}

// After a loud burst the gain comes back over the release time: a tone just
// after it is still held down, the same tone a second later is not.
TEST(MasterLimiter, TheGainRecoversOverTheReleaseTime)
{
    PeakLimiter limiter({ .ceiling_db = 0, .release_s = 0.1 }, rate);
    std::vector<Frame> burst(480, Frame { 2.0f, 2.0f });
    limiter.process(burst);
    EXPECT_NEAR(limiter.gain(), 0.5f, 1e-6f);
    EXPECT_LE(peak_of(burst), 1.0f);

    std::vector<Frame> tone(rate, Frame { 0.5f, -0.5f });
    limiter.process(tone);
    // One release time recovers about two thirds of the way back; ten, all of it.
    float const after_release = 0.5f * (1 - (1 - 0.5f) * std::exp(-1.0f));
    EXPECT_NEAR(tone[size_t(rate / 10) - 1].left, after_release, 1e-3f);
    EXPECT_LT(tone[0].left, 0.26f);
    EXPECT_NEAR(tone[rate - 1].left, 0.5f, 1e-4f);
    EXPECT_NEAR(tone[rate - 1].right, -0.5f, 1e-4f);
}

TEST(MasterLimiter, TheLimiterNeverTouchesTheHeap)
{
    auto mixer = Mixer::create_offline(rate, { .limiter = LimiterSettings {} });
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(mixer->play(mixer->main_track(), static_sound(constant_samples(0.9f, 0.9f, 4096)), {}));
    std::vector<Frame> out(4096);
    tervanix::test::AllocationGuard guard;
    mixer->render(out);
    EXPECT_EQ(guard.count(), 0u);
}

} // namespace
} // namespace tervanix::audio::tests
