// The voice stream's sound driven directly, as the audio thread drives it.

#include "engine/audio.h"
#include "tests/support/alloc_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tervanix::engine::tests {
namespace {

// Seconds per output frame. The stream itself runs at 48 kHz, so dt * 48000 is the number of input
// samples used per output frame: 1 here, about 1.088 at 44.1 kHz.
constexpr double dt_48k = 1.0 / 48000;
constexpr double dt_44k = 1.0 / 44100;
constexpr size_t block = 128;

// Holds both ends of one stream: the sink pushes into a ring, the sound reads from it, and the
// control block they share carries gain, mute and stop requests. Tests change the control directly
// between blocks.
class VoiceStreamTest : public ::testing::Test {
protected:
    void SetUp() override { make(4096); }

    // May be called again inside a test to start over with an empty ring. Gain and mute are set
    // before the sound exists, so they hold from its first block.
    void make(size_t capacity, float gain = 1, bool muted = false)
    {
        auto ring = audio::make_spsc_ring<float>(capacity);
        control = std::make_shared<VoiceStreamControl>();
        control->gain = gain;
        control->muted = muted;
        sink = VoiceStreamSink(1, std::move(ring.producer), control, capacity);
        sound = std::make_unique<VoiceStreamSound>(std::move(ring.consumer), control);
    }

    // Pushes 0.001, 0.002, ...: each sample is told apart by its value.
    void push_ramp(size_t count)
    {
        std::vector<float> samples;
        for (size_t i = 1; i <= count; ++i)
            samples.push_back(static_cast<float>(i) / 1000.0f);
        // An ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(push_voice_samples(sink, samples), count);
    }

    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value.
    std::vector<float> render(size_t frames, double dt = dt_48k)
    {
        std::vector<audio::Frame> out(frames);
        sound->process(out, dt);
        std::vector<float> left;
        for (auto const& frame : out) {
            EXPECT_EQ(frame.left, frame.right) << "voice is mono on both channels";
            left.push_back(frame.left);
        }
        return left;
    }

    std::shared_ptr<VoiceStreamControl> control;
    VoiceStreamSink sink;
    std::unique_ptr<VoiceStreamSound> sound;
};

TEST_F(VoiceStreamTest, At48kHzTheOutputIsTheInput)
{
    push_ramp(300);
    auto out = render(300);
    for (size_t k = 0; k < 300; ++k)
        ASSERT_FLOAT_EQ(out[k], static_cast<float>(k + 1) / 1000.0f) << k;
}

TEST_F(VoiceStreamTest, At44100HzTheStreamIsResampled)
{
    push_ramp(1000);
    // 800 frames read about 870 samples of the 1000 pushed, so the stream never runs dry while it
    // is compared.
    auto out = render(800, dt_44k);
    double const step = 48000.0 / 44100.0;
    for (size_t k = 0; k < 800; ++k) {
        // The ramp is linear, so the interpolated value is the ramp at k * step.
        double const expected = (1.0 + static_cast<double>(k) * step) / 1000.0;
        ASSERT_NEAR(out[k], expected, 1e-5) << k;
    }
}

TEST_F(VoiceStreamTest, TheStepIsClamped)
{
    struct Case {
        double dt;
        double step;
    };
    // Unclamped, a dt of 1 s would step 48000 samples and 1e-9 s only 0.000048; the limits are 8
    // and 0.01. A dt that is not finite falls back to a step of 1.
    for (auto const& c : { Case { 1.0, 8.0 }, Case { 1e-9, 0.01 }, Case { NAN, 1.0 }, Case { INFINITY, 1.0 } }) {
        SCOPED_TRACE(c.dt);
        // A fresh stream per case, so the ramp starts again at its first sample and at position 0.
        make(4096);
        push_ramp(2000);
        auto out = render(100, c.dt);
        for (size_t k = 0; k < 100; ++k)
            ASSERT_NEAR(out[k], (1.0 + static_cast<double>(k) * c.step) / 1000.0, 1e-5) << k;
    }
}

TEST_F(VoiceStreamTest, GainAndMuteApplyFromTheNextBlock)
{
    make(4096, 0.5f);
    push_ramp(3 * block);
    auto out = render(block);
    // Frame 9 carries the tenth sample, 0.010, at half gain.
    EXPECT_FLOAT_EQ(out[9], 0.5f * 0.010f);
    control->muted = true;
    out = render(block);
    EXPECT_EQ(out[0], 0.0f);
    control->muted = false;
    control->gain = 2.0f;
    out = render(block);
    // Muting kept consuming samples: this block starts at sample 257.
    EXPECT_FLOAT_EQ(out[0], 2.0f * 0.257f);
}

TEST_F(VoiceStreamTest, StopFadesOverItsLengthThenFinishes)
{
    std::vector<float> const ones(4096, 1.0f);
    push_voice_samples(sink, ones);
    render(block);
    // The length is set before the request, so it is in place when the sound first sees the stop.
    control->fade_seconds = 0.020;
    control->stop_requested = true;
    // 0.020 s at 48 kHz is 960 frames; the block after them must be silent. 4096 samples were
    // pushed and 1216 are rendered, so that silence comes from the fade and not from an empty
    // ring.
    auto out = render(960 + block);
    // Linear: frame k of the fade is 1 - k / 960 (20 ms of 48 kHz output time).
    for (size_t k = 0; k < 960; ++k)
        ASSERT_NEAR(out[k], 1.0f - static_cast<float>(k) / 960.0f, 1e-4f) << k;
    EXPECT_EQ(out[961], 0.0f);
    EXPECT_TRUE(sound->finished());
    EXPECT_EQ(render(block)[0], 0.0f);
}

TEST_F(VoiceStreamTest, StopWithoutFadeSilencesTheNextBlock)
{
    push_ramp(1000);
    render(block);
    control->stop_requested = true;
    // 872 samples are still waiting, so the zero is the stop taking effect.
    auto out = render(block);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_TRUE(sound->finished());
}

TEST_F(VoiceStreamTest, AStarvingStreamWithItsSinkNeverEnds)
{
    // An empty ring gives silence but is no reason to end while the producer may still push.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(render(block)[0], 0.0f);
    EXPECT_FALSE(sound->finished());
}

TEST_F(VoiceStreamTest, EndsTwoSilentBlocksAfterTheProducerIsGone)
{
    // 138 samples fill one block and 10 frames of the second, so the third is the first block with
    // no sample in it.
    push_ramp(block + 10);
    // Assigning an empty sink destroys the old one, which marks the producer as gone.
    sink = VoiceStreamSink();
    EXPECT_FALSE(control->producer_alive);
    render(block); // samples left: not silent
    EXPECT_FALSE(sound->finished());
    render(block); // the last samples: still heard
    EXPECT_FALSE(sound->finished());
    render(block); // first silent block
    EXPECT_FALSE(sound->finished());
    render(block); // second
    EXPECT_TRUE(sound->finished());
}

TEST_F(VoiceStreamTest, PushedSamplesAreClampedAndCleaned)
{
    float const samples[] = { 7.0f, -9.0f, NAN, INFINITY, -INFINITY, 0.5f };
    // Replaced values still count as taken. The limit is 4 in either direction, and values that
    // are not finite become 0.
    EXPECT_EQ(push_voice_samples(sink, samples), 6u);
    auto out = render(6);
    std::vector<float> const expected { 4.0f, -4.0f, 0.0f, 0.0f, 0.0f, 0.5f };
    EXPECT_EQ(out, expected);
}

TEST_F(VoiceStreamTest, AFullRingTakesWhatFits)
{
    make(4);
    std::vector<float> const five(5, 0.1f);
    EXPECT_EQ(push_voice_samples(sink, five), 4u);
    EXPECT_EQ(sink.capacity(), 4u);
}

TEST_F(VoiceStreamTest, DroppingTheSoundKillsTheSink)
{
    EXPECT_TRUE(voice_stream_is_live(sink));
    // Destroying the sound drops the reading end, so later pushes take nothing.
    sound.reset();
    EXPECT_FALSE(voice_stream_is_live(sink));
    EXPECT_EQ(push_voice_samples(sink, std::vector<float>(3, 0.1f)), 0u);
}

TEST_F(VoiceStreamTest, RenderingNeverTouchesTheHeap)
{
    push_ramp(3000);
    // The buffer is allocated before the guard starts to count.
    std::vector<audio::Frame> out(block);
    control->fade_seconds = 0.01;
    tervanix::test::AllocationGuard guard;
    for (int i = 0; i < 10; ++i)
        sound->process(out, dt_44k);
    control->stop_requested = true;
    // The fade of 0.01 s is 480 frames, so these 1280 frames cover the fade, the end and the
    // blocks after it.
    for (int i = 0; i < 10; ++i)
        sound->process(out, dt_48k);
    sound->process_one(dt_48k);
    EXPECT_EQ(guard.count(), 0u);
    EXPECT_TRUE(sound->finished());
}

} // namespace
} // namespace tervanix::engine::tests
