// The CPU time of render_frame (culling, sorting, packing, uploads and the
// recording and submission of the frame's commands) for a draw list of 2,000
// rigid instances over 50 meshes, on the machine's Vulkan driver. The GPU's
// own work is waited for outside the timed part.
// Last line: render_cpu_us_per_instance=<microseconds of CPU per instance>.

#include "bench/bench_gpu.h"
#include "bench/bench_report.h"
#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/gpu.h"
#include "engine/render.h"
#include "platform/ron/ron_writer.h"
#include "tests/engine/test_gpu.h"
#include "tests/support/asset_writers.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using namespace tervanix;

constexpr int k_meshes = 50;
constexpr int k_instances = 2000;

struct Scene : bench::GpuScene {
    using GpuScene::GpuScene;
    engine::Renderer renderer;
    gpu::Texture target;
    gpu::TextureView view;
    engine::DrawList draw;
};

Scene& scene()
{
    static std::unique_ptr<Scene> const made = [] {
        auto s = bench::make_gpu_scene<Scene>();

        std::vector<engine::AssetHandle> handles;
        for (int i = 0; i < k_meshes; ++i) {
            std::string id = "bench/m" + std::to_string(i);
            auto mesh = engine::upload_runtime_mesh(s->store, s->gpu, id, bench::box_mesh(0.5f + 0.01f * float(i)));
            assetfmt::MaterialDef material;
            material.base_color_factor = { 0.2f + 0.015f * float(i), 0.5f, 0.7f, 1.0f };
            material.roughness_factor = 0.6f;
            auto defined = engine::define_material(s->store, s->gpu, id + "/slot0", material);
            if (!mesh || !defined)
                throw std::runtime_error("registering the bench meshes");
            handles.push_back(engine::intern_mesh_material_set(s->store, *mesh, { *defined }));
        }

        uint32_t const width = 320, height = 180; // small: the GPU work is not what is measured
        s->renderer = engine::create_renderer(s->gpu, s->store, gpu::TextureFormat::Rgba8UnormSrgb, width, height);
        s->target = *s->gpu.device.create_texture({ .label = "bench target",
            .size = { width, height, 1 },
            .format = gpu::TextureFormat::Rgba8UnormSrgb,
            .usage = gpu::TextureUsage::RenderAttachment });
        s->view = s->target.create_view();

        auto camera = engine::camera_look_at({ 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, double(width) / height, 0.9, 0.5);
        s->draw.view_proj = engine::camera_view_proj(camera);
        s->draw.inv_view_proj = engine::camera_inv_view_proj(camera);
        s->draw.shadow = engine::DirectionalShadowSettings { { 0.3f, -0.4f, 1.0f }, 80, 240, 0.0015f };
        // A field of boxes ahead of the camera, the meshes interleaved so batching has to sort.
        for (int i = 0; i < k_instances; ++i) {
            glm::mat4 model(1.0f);
            model[3] = glm::vec4(float(i % 50) - 25.0f, 10.0f + float(i / 50) * 2.0f, float((i * 7) % 11) - 5.0f, 1.0f);
            s->draw.rigid.push_back({ model, handles[size_t(i * 13) % handles.size()] });
        }
        return s;
    }();
    return *made;
}

void render_frame_cpu(benchmark::State& state)
{
    auto& s = scene();
    for (auto _ : state) {
        engine::render_frame(s.renderer, s.gpu, s.store, s.draw, s.view);
        state.PauseTiming();
        (void)s.gpu.device.poll(gpu::PollMode::Wait);
        state.ResumeTiming();
    }
    state.counters["instances"] = double(s.renderer.stats.instances);
    state.counters["draw_calls"] = double(s.renderer.stats.draw_calls);
}

BENCHMARK(render_frame_cpu)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    scene(); // built once, before anything is timed
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    benchmark::Shutdown();
    double per_frame = seconds.begin()->second; // the one benchmark
    std::printf("render_cpu_us_per_instance=%.3f\n", per_frame * 1e6 / k_instances);
    return 0;
}
