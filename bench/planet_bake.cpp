// The GPU time of baking one planet at the largest face size (2048 x 2048
// texels a cube face): its six faces of surface and auxiliary maps and both
// mip chains, recorded in one command buffer and waited for. A Terran body
// with the seed of the appearance worked values (16): the most noise octaves
// of any class.
// Last line: planet_bake_ms=<milliseconds per planet>.

#include "bench/bench_gpu.h"
#include "bench/bench_report.h"
#include "engine/assets.h"
#include "engine/gpu.h"
#include "engine/render.h"
#include "platform/ron/ron_writer.h"
#include "tests/engine/test_gpu.h"
#include "tests/engine/test_planets.h"
#include "tests/support/asset_writers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using namespace tervanix;

struct Scene : bench::GpuScene {
    using GpuScene::GpuScene;
    engine::Renderer renderer;
    engine::PlanetInstance planet;
};

engine::PlanetInstance terran_planet()
{
    auto p = engine::test::planet_of(sim::PlanetClass::Terran, 16);
    p.atmosphere = 0.8f;
    p.sea_level = 0.5f;
    p.map_size = engine::k_planet_max_face;
    return p;
}

Scene& scene()
{
    static std::unique_ptr<Scene> const made = [] {
        auto s = bench::make_gpu_scene<Scene>();
        s->renderer = engine::create_renderer(s->gpu, s->store, gpu::TextureFormat::Rgba8UnormSrgb, 64, 64);
        s->planet = terran_planet();
        return s;
    }();
    return *made;
}

void bake_largest_planet(benchmark::State& state)
{
    auto& s = scene();
    auto const& pipelines = s.renderer.effects.planets.pipelines;
    uint32_t const face_size = engine::planet_face_size(s.planet.map_size);
    for (auto _ : state) {
        auto baked = engine::create_baked_planet(pipelines, s.gpu, s.planet, face_size);
        auto encoder = s.gpu.device.create_command_encoder("planet bake");
        while (baked.faces_baked < 6)
            engine::record_planet_face(pipelines, encoder, baked);
        engine::record_planet_mips(pipelines, s.gpu, encoder, baked);
        s.gpu.queue.submit(encoder.finish());
        if (!s.gpu.device.poll(gpu::PollMode::Wait))
            state.SkipWithError("the device was lost");
    }
    state.counters["face_size"] = double(face_size);
}

BENCHMARK(bake_largest_planet)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    scene(); // the pipelines are made (and their shaders compiled) before anything is timed
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    benchmark::Shutdown();
    std::printf("planet_bake_ms=%.1f\n", seconds.begin()->second * 1e3);
    return 0;
}
