// Party voice between two pilots over QUIC against the loopback test
// universe: a tone from one pilot's fake microphone comes out of the other
// pilot's audio output.

#include "tests/client/voice_pilots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tervanix::client::voice {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double tone_hz = 1000;
constexpr uint32_t output_rate = test::voice_output_rate;
using Pilot = test::VoicePilot;

// The frequency in 5 Hz steps from 100 to 4000 Hz with the most energy.
double spectrum_peak(std::span<const float> samples)
{
    double best = 0;
    double best_hz = 0;
    for (double hz = 100; hz <= 4000; hz += 5) {
        double re = 0;
        double im = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            // A Hann window keeps the side lobes of the edges low.
            double const window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(samples.size()));
            double const phase = 2 * std::numbers::pi * hz * double(i) / output_rate;
            re += window * samples[i] * std::cos(phase);
            im -= window * samples[i] * std::sin(phase);
        }
        if (re * re + im * im > best) {
            best = re * re + im * im;
            best_hz = hz;
        }
    }
    return best_hz;
}

using VoiceEndToEnd = test::TwoPilotsInOneParty;

TEST_F(VoiceEndToEnd, AToneFromOnePilotPlaysAtTheOtherWithTheJitterDelay)
{
    Pilot& alice = *this->alice;
    Pilot& bob = *this->bob;
    // Both sessions follow the party and bob has alice's stream attached.
    ASSERT_TRUE(alice.own_pilot && bob.session.attached.contains(*alice.own_pilot));
    ASSERT_TRUE(alice.host->last_stream);
    EXPECT_EQ(alice.host->last_stream->config.rate, 48000u);

    // Alice holds push-to-talk; her microphone delivers 10 ms buffers of the
    // tone in real time while bob's output is rendered in real time.
    alice.frame(true);
    std::vector<float> heard;
    size_t fed = 0;
    Clock::time_point const start = Clock::now();
    audio::Mixer* mixer = engine::audio_mixer(*bob.audio);
    ASSERT_NE(mixer, nullptr);
    while (Clock::now() - start < 1500ms) {
        double const elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        size_t const due = static_cast<size_t>(elapsed * output_rate);
        while (fed + 480 <= due) {
            std::vector<float> chunk(480);
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = 0.5f * float(std::sin(2 * std::numbers::pi * tone_hz * double(fed + i) / output_rate));
            alice.host->last_stream->feed(chunk);
            fed += chunk.size();
        }
        alice.frame(true);
        bob.frame(false);
        std::vector<audio::Frame> frames(due - heard.size());
        mixer->render(frames);
        for (const audio::Frame& frame : frames)
            heard.push_back(frame.left);
        std::this_thread::sleep_for(2ms);
    }
    alice.frame(false);

    auto const first = std::find_if(heard.begin(), heard.end(), [](float s) { return std::fabs(s) > 0.05f; });
    ASSERT_NE(first, heard.end()) << "bob heard nothing; "
                                  << voice_status(*bob.session.media).samples_played << " samples played";
    double const delay_ms = double(first - heard.begin()) * 1000.0 / output_rate;
    // One 20 ms frame to fill, three packets (60 ms) of jitter buffer, a
    // playout tick and the rendering: about 80 to 120 ms on loopback.
    EXPECT_GE(delay_ms, 55) << "delay " << delay_ms << " ms";
    EXPECT_LE(delay_ms, 300) << "delay " << delay_ms << " ms";

    size_t const steady = size_t(first - heard.begin()) + output_rate / 5;
    ASSERT_GT(heard.size(), steady + 8192);
    double const peak = spectrum_peak(std::span(heard).subspan(steady, 8192));
    EXPECT_NEAR(peak, tone_hz, 20) << "delay " << delay_ms << " ms";
    RecordProperty("delay_ms", int(delay_ms));
    RecordProperty("peak_hz", int(peak));
    EXPECT_TRUE(std::find(bob.session.speaking.begin(), bob.session.speaking.end(), *alice.own_pilot)
            != bob.session.speaking.end()
        || voice_status(*bob.session.media).samples_played > 0);
}

} // namespace
} // namespace tervanix::client::voice
