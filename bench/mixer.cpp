// Mixing speed: 64 sounds and 32 spatial emitters through the game-bus layout
// the engine uses, against SDL's own mixing of the same number of buffers.
//
// Last line: mix_realtime_factor=X, seconds of audio mixed per second of CPU.

#include "bench/bench_report.h"
#include "platform/audio/mixer.h"
#include "platform/audio/static_sound.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

using namespace tervanix::audio;
using tervanix::bench::thread_cpu_seconds;

namespace {

constexpr uint32_t output_rate = 48000;
constexpr size_t device_buffer = 512; // frames per device callback
constexpr int plain_sounds = 64;
constexpr int emitters = 32;

std::shared_ptr<SampleBuffer const> noise(uint32_t sample_rate, size_t frames, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->sample_rate = sample_rate;
    buffer->frames.resize(frames);
    for (auto& frame : buffer->frames)
        frame = { value(random), value(random) };
    return buffer;
}

// The engine's layout: a game track holding one-shots and one spatial track
// per emitter, all looping so the load stays constant. Sounds come at 48 kHz
// and 44.1 kHz and at the pitch variations games give their cues.
struct Scene {
    std::unique_ptr<Mixer> mixer = Mixer::create_offline(output_rate, {});
    ListenerHandle listener;
    TrackHandle game;
    std::vector<TrackHandle> emitter_tracks;

    Scene()
    {
        listener = std::move(*mixer->add_listener(glm::vec3(0.0f), glm::quat(1, 0, 0, 0)));
        game = std::move(*mixer->add_sub_track(mixer->main_track(), {}));
        std::vector<std::shared_ptr<SampleBuffer const>> clips {
            noise(48000, 48000, 1), noise(44100, 44100, 2), noise(48000, 24000, 3), noise(22050, 22050, 4)
        };
        double const pitches[] = { 1.0, 1.0, 0.9, 1.1, 1.0, 0.8, 1.25, 1.0 };
        for (int i = 0; i < plain_sounds; ++i) {
            StaticSoundSettings settings { .playback_rate = pitches[i % 8], .looping = true };
            auto sound = std::make_unique<StaticSound>(clips[i % clips.size()], settings);
            (void)mixer->play(game.ref(), std::move(sound), { .volume_db = -24 });
        }
        for (int i = 0; i < emitters; ++i) {
            float const angle = static_cast<float>(i) * 0.7f;
            glm::vec3 const position(std::cos(angle) * (2.0f + i), 0.0f, std::sin(angle) * (2.0f + i));
            auto track = mixer->add_spatial_sub_track(game.ref(), listener,
                { .position = position, .min_distance = 1, .max_distance = 60 }, {});
            StaticSoundSettings settings { .playback_rate = pitches[(i + 3) % 8], .looping = true };
            auto sound = std::make_unique<StaticSound>(clips[(i + 1) % clips.size()], settings);
            (void)mixer->play(track->ref(), std::move(sound), { .volume_db = -18 });
            emitter_tracks.push_back(std::move(*track));
        }
        // Take the commands in before measuring.
        std::vector<Frame> warm(device_buffer);
        mixer->render(warm);
    }
};

void BM_MixerCallback(benchmark::State& state)
{
    Scene scene;
    std::vector<Frame> out(device_buffer);
    int turn = 0;
    for (auto _ : state) {
        // The listener turns now and then, as it does every game frame.
        if (++turn % 8 == 0)
            scene.listener.set_orientation(glm::angleAxis(turn * 0.01f, glm::vec3(0, 1, 0)), Tween { 0.010 });
        scene.mixer->render(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(device_buffer));
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * device_buffer / output_rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerCallback);

// The peer: SDL_MixAudioFormat summing the same number of ready-made float
// buffers, with no resampling, tracks, fades or spatial gains.
void BM_PeerSdlMix(benchmark::State& state)
{
    std::vector<std::vector<Frame>> sources;
    for (int i = 0; i < plain_sounds + emitters; ++i) {
        auto clip = noise(48000, device_buffer, 100 + i);
        sources.push_back(clip->frames);
    }
    std::vector<Frame> out(device_buffer);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), Frame {});
        for (auto const& source : sources)
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<Uint8 const*>(source.data()),
                AUDIO_F32SYS, static_cast<Uint32>(device_buffer * sizeof(Frame)), SDL_MIX_MAXVOLUME / 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * device_buffer / output_rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeerSdlMix);

// Seconds of audio mixed per second of this thread's CPU time: the best of
// five runs of 20 s of audio each, so that other work on the machine weighs
// as little as it can.
double measure_realtime_factor()
{
    Scene scene;
    std::vector<Frame> out(device_buffer);
    size_t const callbacks = 20 * output_rate / device_buffer;
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        double const start = thread_cpu_seconds();
        for (size_t i = 0; i < callbacks; ++i) {
            if (i % 8 == 0)
                scene.listener.set_orientation(glm::angleAxis(i * 0.01f, glm::vec3(0, 1, 0)), Tween { 0.010 });
            scene.mixer->render(out);
            benchmark::DoNotOptimize(out.data());
        }
        double const cpu = thread_cpu_seconds() - start;
        best = std::max(best, static_cast<double>(callbacks * device_buffer) / output_rate / cpu);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("mix_realtime_factor=%.1f\n", measure_realtime_factor());
    return 0;
}
