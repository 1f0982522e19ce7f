// The GPU time of baking one planet at the largest face size (2048 x 2048
// texels a cube face): its six faces of surface and auxiliary maps and both
// mip chains, recorded in one command buffer and waited for. A Terran body
// with the seed of the appearance worked values (16): the most noise octaves
// of any class.
//
// Beside it, how soon a running renderer meeting a planet draws it lit and
// banded: a ringed gas giant as the flight view lists a zone's main body
// (1024 texels a face) comes into a 1600 x 900 view; each frame is read back
// until the picture shows the disc lit with bands over every lit part. The
// frames are counted from the first one whose draw list holds the planet,
// that one included; the renderer bakes one face a frame and draws a planet
// from the frame after its sixth, so 7. The median time of the frames that
// bake a face (rendered and read back) is printed too, and that of a frame
// of the running view that bakes nothing.
// Last line: planet_drawn_lit_frames=<frames> planet_bake_ms=<milliseconds per planet>
// planet_face_frame_ms=<milliseconds>.

#include "bench/bench_gpu.h"
#include "bench/bench_report.h"
#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/gpu.h"
#include "engine/render.h"
#include "engine/offscreen.h"
#include "engine/render_shaders.h"
#include "platform/ron/ron_writer.h"
#include "tests/engine/planet_bands.h"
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
#include <string>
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
        auto made = engine::create_baked_planet(pipelines, s.gpu, s.planet, face_size);
        if (!made) {
            state.SkipWithError(made.error().one_line().c_str());
            break;
        }
        auto& baked = *made;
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

constexpr uint32_t k_view_width = 1600;
constexpr uint32_t k_view_height = 900;

// A 1600 x 900 view ahead of the eye, with the star above and to the left.
engine::DrawList running_view()
{
    engine::Camera const camera = engine::camera_look_at({ 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 },
        double(k_view_width) / double(k_view_height), 0.8, 0.5);
    engine::DrawList draw;
    draw.view_proj = engine::camera_view_proj(camera);
    draw.inv_view_proj = engine::camera_inv_view_proj(camera);
    draw.star_dir = glm::normalize(glm::vec3(-0.3f, -0.5f, 0.8f));
    draw.star_color = glm::vec3(4.0f);
    return draw;
}

// The ringed gas giant, filling a good part of the view.
engine::PlanetInstance gas_giant()
{
    auto p = engine::test::planet_of(sim::PlanetClass::GasGiant, 77001234);
    p.atmosphere = 1.0f;
    p.rings = engine::PlanetRings { 1.5f, 2.2f };
    p.map_size = 1024;
    p.cache_key = 403;
    p.radius = 1000.0f;
    p.center = { 0.0f, 3200.0f, 0.0f };
    p.spin_axis = glm::normalize(glm::vec3(0.2f, 0.0f, 1.0f));
    return p;
}

// The disc's pixels well inside the body, above the rings' band across it.
bool inside_body(engine::DrawList const& draw, engine::PlanetInstance const& planet, int x, int y)
{
    glm::vec4 const clip = draw.view_proj * glm::vec4(planet.center, 1.0f);
    glm::vec2 const centre { (clip.x / clip.w * 0.5f + 0.5f) * k_view_width, (0.5f - clip.y / clip.w * 0.5f) * k_view_height };
    glm::vec4 const edge_clip = draw.view_proj * glm::vec4(planet.center + glm::vec3(planet.radius, 0, 0), 1.0f);
    float const radius = (edge_clip.x / edge_clip.w - clip.x / clip.w) * 0.5f * k_view_width;
    glm::vec2 const d = glm::vec2(float(x), float(y)) - centre;
    return glm::length(d) < 0.85f * radius && d.y < -0.3f * radius;
}

struct FirstLit {
    int frames = 0; // 0: never within the frames tried
    std::vector<double> face_frame_ms;
    double quiet_frame_ms = std::nan("");
};

// Frames until the gas giant shows lit and banded all over, from the first
// frame that lists it; each frame rendered and read back.
FirstLit frames_until_drawn_lit(Scene& s)
{
    auto target = engine::create_offscreen(s.gpu, s.store, k_view_width, k_view_height);
    engine::DrawList draw = running_view();
    for (int frame = 0; frame < 3; ++frame) // the view runs before the planet comes
        (void)engine::wait_offscreen_capture(target, s.gpu, s.store, draw, std::chrono::seconds(600));
    auto const planet = gas_giant();
    draw.planets = { planet };
    FirstLit out;
    for (int frame = 1; frame <= 30; ++frame) {
        auto const started = std::chrono::steady_clock::now();
        auto image = engine::wait_offscreen_capture(target, s.gpu, s.store, draw, std::chrono::seconds(600));
        double const ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (!image) {
            std::printf("frame %d: %s\n", frame, image.error().one_line().c_str());
            return out;
        }
        auto const& stats = target.renderer.stats;
        if (stats.planet_faces_baked > 0)
            out.face_frame_ms.push_back(ms);
        auto const tiles = engine::test::disc_tiles(image->pixels.data(), image->width, image->height,
            [&](int x, int y) { return inside_body(draw, planet, x, y); });
        std::printf("frame %d: %.0f ms, faces baked %u, planets drawn %u; disc: %zu lit tiles, %zu flat, %zu banded "
                    "(detail %.2f to %.2f)\n",
            frame, ms, stats.planet_faces_baked, stats.planets_drawn, tiles.lit, tiles.flat, tiles.banded,
            tiles.least_detail, tiles.most_detail);
        if (engine::test::banded_all_over(tiles)) {
            out.frames = frame;
            break;
        }
    }
    auto const started = std::chrono::steady_clock::now();
    if (engine::wait_offscreen_capture(target, s.gpu, s.store, draw, std::chrono::seconds(600)))
        out.quiet_frame_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return out;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    scene(); // the pipelines are made (and their shaders compiled) before anything is timed
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    benchmark::Shutdown();
    FirstLit const lit = frames_until_drawn_lit(scene());
    double const bake_ms = seconds.empty() ? std::nan("") : seconds.begin()->second * 1e3;
    std::printf("a frame of the view baking nothing: %.0f ms\n", lit.quiet_frame_ms);
    // "nan" when the planet never showed lit and banded within the frames tried.
    std::string const frames = lit.frames > 0 ? std::to_string(lit.frames) : "nan";
    std::printf("planet_drawn_lit_frames=%s planet_bake_ms=%.1f planet_face_frame_ms=%.0f\n", frames.c_str(), bake_ms,
        median(lit.face_frame_ms));
    return lit.frames > 0 ? 0 : 1;
}
