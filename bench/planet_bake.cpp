// The GPU time of baking one planet at the largest face size (2048 x 2048
// texels a cube face): its six faces of surface and auxiliary maps and both
// mip chains, recorded in one command buffer and waited for. A Terran body
// with the seed of the appearance worked values (16): the most noise octaves
// of any class.
//
// Beside it, how soon a running renderer meeting that planet draws it lit:
// the time of the first frame whose draw list holds it (the textures made,
// the first slice of its bake, the plain lit sphere drawn in its place),
// rendered into a 1600 x 900 target and waited for; the median of 5 planets
// new to a renderer that has drawn frames without them. The time of such a
// frame without a new planet is printed beside it.
// Last line: planet_bake_ms=<milliseconds per planet> planet_first_lit_ms=<milliseconds>.

#include "bench/bench_gpu.h"
#include "bench/bench_report.h"
#include "engine/assets.h"
#include "engine/gpu.h"
#include "engine/render.h"
#include "engine/render_shaders.h"
#include "platform/ron/ron_writer.h"
#include "tests/engine/test_gpu.h"
#include "tests/engine/test_planets.h"
#include "tests/support/asset_writers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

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

// A 1600 x 900 renderer that has been drawing frames without planets; a
// new planet comes into view, ahead of the eye.
struct RunningView {
    engine::Renderer renderer;
    gpu::Texture target;
    gpu::TextureView view;
    engine::DrawList draw;
};

RunningView running_view(Scene& s)
{
    constexpr uint32_t width = 1600;
    constexpr uint32_t height = 900;
    RunningView v;
    v.renderer = engine::create_renderer(s.gpu, s.store, gpu::TextureFormat::Rgba8UnormSrgb, width, height);
    v.target = engine::render_object(s.gpu.device.create_texture({ .label = "first lit target",
                                         .size = { width, height, 1 },
                                         .format = gpu::TextureFormat::Rgba8UnormSrgb,
                                         .usage = gpu::TextureUsage::RenderAttachment }),
        "first lit target");
    v.view = v.target.create_view();
    engine::Camera camera;
    camera.eye = { 0, 0, 0 };
    camera.forward = { 0, 1, 0 };
    camera.up = { 0, 0, 1 };
    camera.aspect = double(width) / double(height);
    v.draw.view_proj = engine::camera_view_proj(camera);
    v.draw.inv_view_proj = engine::camera_inv_view_proj(camera);
    v.draw.star_dir = { -0.3f, -0.5f, 0.8f };
    return v;
}

// Milliseconds of one frame, waited for.
double timed_frame_ms(Scene& s, RunningView& v)
{
    (void)s.gpu.device.poll(gpu::PollMode::Wait);
    auto const started = std::chrono::steady_clock::now();
    engine::render_frame(v.renderer, s.gpu, s.store, v.draw, v.view);
    if (!s.gpu.device.poll(gpu::PollMode::Wait))
        return std::nan("");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// The frame in which a planet not seen before enters the view; NaN when it
// was not drawn in it. Keys fall, so the newest planet is the first to bake.
double first_lit_frame_ms(Scene& s, RunningView& v, uint64_t key)
{
    engine::PlanetInstance planet = s.planet;
    planet.cache_key = key;
    planet.radius = 1000.0f;
    planet.center = { 0.0f, 3000.0f, 0.0f };
    planet.spin_axis = { 0.0f, 0.0f, 1.0f };
    v.draw.planets = { planet };
    double const ms = timed_frame_ms(s, v);
    bool const drawn = v.renderer.stats.planets_drawn == 1;
    v.draw.planets.clear();
    return drawn ? ms : std::nan("");
}

} // namespace

int main(int argc, char** argv)
{
    scene(); // the pipelines are made (and their shaders compiled) before anything is timed
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    benchmark::Shutdown();
    RunningView view = running_view(scene());
    std::vector<double> plain;
    for (int frame = 0; frame < 5; ++frame)
        plain.push_back(timed_frame_ms(scene(), view));
    std::printf("a frame without a new planet: %.1f ms\n", plain.back());
    std::vector<double> first_lit;
    for (uint64_t key = 100; key > 95; --key) {
        first_lit.push_back(first_lit_frame_ms(scene(), view, key));
        std::printf("first frame with a new planet: %.1f ms\n", first_lit.back());
    }
    std::sort(first_lit.begin(), first_lit.end());
    double const bake_ms = seconds.empty() ? std::nan("") : seconds.begin()->second * 1e3;
    std::printf("planet_bake_ms=%.1f planet_first_lit_ms=%.1f\n", bake_ms, first_lit[first_lit.size() / 2]);
    return 0;
}
