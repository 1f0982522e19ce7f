// Party voice's codec cost: 60 s of a speech-like signal encoded into 20 ms
// Opus packets and decoded again, as one talking and one listening member
// would. The figure is the CPU time over the signal's duration.

#include "bench/bench_report.h"
#include "client/voice/codec.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <random>
#include <vector>

namespace {

using namespace tervanix::client::voice;
using tervanix::bench::thread_cpu_seconds;

constexpr double seconds = 60;

// Voiced syllables about four a second: a gliding pitch with its harmonics
// under a syllable envelope, hiss between them, and short pauses.
std::vector<float> speech_like_signal()
{
    std::vector<float> out(size_t(seconds * VOICE_RATE));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 1);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double const t = double(i) / VOICE_RATE;
        double const pitch = 120 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += 2 * std::numbers::pi * pitch / VOICE_RATE;
        double voiced = 0;
        for (int h = 1; h <= 12; ++h)
            voiced += std::sin(h * phase) / h;
        double const syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 4 * t));
        bool const pause = std::fmod(t, 5.0) > 4.2;
        double const sample = pause ? 0.0 : 0.25 * syllable * voiced + 0.02 * (1 - syllable) * noise(random);
        out[i] = float(sample);
    }
    return out;
}

// Encodes the signal as one talk spurt and decodes every packet; returns the
// packets made.
size_t encode_and_decode(const std::vector<float>& signal)
{
    auto encoder = VoiceEncoder::create(VOICE_RATE, 24000);
    auto decoder = VoiceDecoder::create();
    VoiceQueue<EncodedVoicePacket> queue(8);
    VoiceMediaShared shared;
    std::array<float, VOICE_FRAME_SAMPLES> frame {};
    size_t packets = 0;
    for (float sample : signal) {
        encoder->push_sample({ 1, sample }, queue, shared);
        while (auto packet = queue.pop()) {
            benchmark::DoNotOptimize(decoder->decode(std::span(packet->payload.data(), packet->payload.size()), frame));
            ++packets;
        }
    }
    return packets;
}

void BM_EncodeDecodeMinute(benchmark::State& state)
{
    std::vector<float> const signal = speech_like_signal();
    for (auto _ : state)
        benchmark::DoNotOptimize(encode_and_decode(signal));
    state.SetLabel("60 s of 48 kHz mono");
}
BENCHMARK(BM_EncodeDecodeMinute)->Unit(benchmark::kMillisecond)->Iterations(1);

// The best of three runs, so that other work on the machine weighs least.
double cpu_vs_realtime()
{
    std::vector<float> const signal = speech_like_signal();
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        double const start = thread_cpu_seconds();
        benchmark::DoNotOptimize(encode_and_decode(signal));
        best = std::min(best, (thread_cpu_seconds() - start) / seconds);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("voice_cpu_vs_realtime=%.4f\n", cpu_vs_realtime());
    return 0;
}
