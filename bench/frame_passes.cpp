// What each stage of a 1600 x 900 frame costs on the machine's Vulkan driver,
// offscreen: the CPU time of the whole process (a software rasteriser's
// worker threads included) and the wall time per frame, each stage recorded
// on its own and waited for. CPU time is what a software rasteriser spends;
// unlike wall time it does not stretch when other programs share the cores.
//
//   frame_passes [--frames N]   20 frames a case unless told
//
// Cases: "main clear" (the multisampled pass cleared and resolved, nothing
// drawn), "sky frame" (a whole frame of an empty draw list: sky, resolve,
// bloom, tonemap), "bloom" and "tonemap" alone, and whole frames that add a
// large ringed planet, 3,000 backdrop stars, or 40 lit shadowed boxes to the
// sky frame. Last line: frame_sky_cpu_ms=X, the CPU time of the sky frame.

#include "bench/bench_gpu.h"
#include "engine/camera.h"
#include "engine/render.h"
#include "engine/render_bloom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string_view>

using namespace tervanix;

namespace {

constexpr uint32_t k_width = 1600;
constexpr uint32_t k_height = 900;

// The clock adds up all threads of the process, so the result can exceed wall time: four threads
// busy for 10 ms count as 40 ms.
double process_cpu_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Monotonic, so setting the system clock during a run cannot bend a difference between two
// readings.
double wall_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Adds to the shared GPU scene what the cases draw with: the renderer, an offscreen target with
// its view in place of a window surface, and the box handles that add_boxes hands out.
struct PassScene : bench::GpuScene {
    using GpuScene::GpuScene;
    engine::Renderer renderer;
    gpu::Texture target;
    gpu::TextureView view;
    std::vector<engine::AssetHandle> boxes;
};

// The base scene comes first, since the renderer and the meshes need its device and store. The
// target repeats the renderer's format and size, because each whole frame ends in its view.
std::unique_ptr<PassScene> make_pass_scene()
{
    auto s = bench::make_gpu_scene<PassScene>();
    s->renderer = engine::create_renderer(s->gpu, s->store, gpu::TextureFormat::Rgba8UnormSrgb, k_width, k_height);
    s->target = *s->gpu.device.create_texture({ .label = "passes target",
        .size = { k_width, k_height, 1 },
        .format = gpu::TextureFormat::Rgba8UnormSrgb,
        .usage = gpu::TextureUsage::RenderAttachment });
    s->view = s->target.create_view();
    // Four separate meshes, each with a material of its own, so the box case switches between
    // them; red rises from 0.3 to 0.75.
    for (int i = 0; i < 4; ++i) {
        std::string id = "passes/box" + std::to_string(i);
        auto mesh = engine::upload_runtime_mesh(s->store, s->gpu, id, bench::box_mesh(1.0f));
        assetfmt::MaterialDef material;
        material.base_color_factor = { 0.3f + 0.15f * float(i), 0.5f, 0.6f, 1.0f };
        material.roughness_factor = 0.5f;
        material.metallic_factor = 0.3f;
        auto defined = engine::define_material(s->store, s->gpu, id + "/slot0", material);
        // A failed upload or material throws, so no box case is timed with boxes missing.
        if (!mesh || !defined)
            throw std::runtime_error("registering the bench meshes");
        s->boxes.push_back(engine::intern_mesh_material_set(s->store, *mesh, { *defined }));
    }
    return s;
}

// The base of every whole-frame case: a camera at the origin looking along +y with z up, a star,
// and nothing to draw. Both matrices come from the same camera and must stay a matching pair.
engine::DrawList sky_draw_list()
{
    engine::DrawList draw;
    auto camera = engine::camera_look_at({ 0, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, double(k_width) / k_height, 0.9, 0.5);
    draw.view_proj = engine::camera_view_proj(camera);
    draw.inv_view_proj = engine::camera_inv_view_proj(camera);
    draw.star_dir = glm::normalize(glm::vec3(-0.4f, 0.8f, -0.3f));
    draw.star_color = { 2.5f, 2.4f, 2.2f };
    return draw;
}

void add_planet(engine::DrawList& draw)
{
    engine::PlanetInstance planet;
    planet.rings = engine::PlanetRings { 1.4f, 2.2f };
    planet.seed = 7;
    planet.liquid_color = { 0.05f, 0.15f, 0.35f };
    planet.land_colors[0] = { 0.3f, 0.35f, 0.2f };
    planet.land_colors[1] = { 0.45f, 0.4f, 0.3f };
    planet.land_colors[2] = { 0.6f, 0.55f, 0.5f };
    planet.land_colors[3] = { 0.9f, 0.9f, 0.95f };
    planet.cloud_color = { 0.9f, 0.9f, 0.9f };
    planet.atmosphere_color = { 0.4f, 0.6f, 1.0f };
    planet.ring_color = { 0.7f, 0.6f, 0.5f };
    planet.feature_scale = 1.0f;
    planet.atmosphere = 0.6f;
    planet.sea_level = 0.45f;
    planet.map_size = 512;
    planet.planet_class = 0;
    planet.cache_key = 1;
    // Ahead of the camera and somewhat below its axis: about 3,060 units away with a radius of
    // 900, so the disc spans some 34 degrees.
    planet.center = { 0.0f, 3000.0f, -600.0f };
    planet.radius = 900.0f;
    draw.planets.push_back(planet);
}

void add_backdrop(engine::DrawList& draw)
{
    // Spreads the stars evenly over a sphere: z falls in equal steps while the angle turns by the
    // golden angle. The half step keeps z inside -1 to 1, from 0.99967 down to -0.99967, so the
    // root never sees a negative number. Many stars therefore lie behind the camera.
    for (int i = 0; i < 3000; ++i) {
        float const a = float(i) * 2.39996f;
        float const z = 1.0f - 2.0f * (float(i) + 0.5f) / 3000.0f;
        // Radius of the circle at height z, which gives each direction unit length before it is
        // scaled up.
        float const r = std::sqrt(1.0f - z * z);
        engine::BackdropInstance star;
        star.position = glm::vec3(std::cos(a) * r, std::sin(a) * r, z) * 5.0e5f;
        star.size = 1.5f + float(i % 5);
        star.color = { 1.0f, 0.95f, 0.9f };
        star.intensity = 2.0f;
        star.seed = float(i);
        draw.backdrop.push_back(star);
    }
}

void add_boxes(engine::DrawList& draw, std::vector<engine::AssetHandle> const& boxes)
{
    // A block of eight columns by five rows, with the height cycling through -6, 0 and 6. Box 13
    // sits at x 12, y 46, z 0.
    for (int i = 0; i < 40; ++i) {
        glm::mat4 model = glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
        // Overwrites only the translation column, so the position is not multiplied by the scale
        // of 3.
        model[3] = glm::vec4(float(i % 8) * 8.0f - 28.0f, 40.0f + float(i / 8) * 6.0f, float(i % 3) * 6.0f - 6.0f, 1.0f);
        // Cycles through the handles, ten boxes to each of the four; an empty list would make the
        // modulus a division by zero.
        draw.rigid.push_back({ model, boxes[size_t(i) % boxes.size()] });
    }
    // Shadows follow the star's direction, so star_dir must be set before this call, as
    // sky_draw_list does. Only this case asks for shadows, so its cost holds both boxes and shadow
    // work.
    draw.shadow = engine::DirectionalShadowSettings { draw.star_dir, 80, 240, 0.0015f };
}

struct Cost {
    double cpu_ms = 0;
    double wall_ms = 0;
};

// Median CPU and wall time of one recorded, submitted and waited-for frame.
Cost measure(PassScene& s, int frames, std::function<void()> const& frame)
{
    // Each warm-up frame is waited for as well, so no leftover work spills into the first timed
    // one.
    for (int i = 0; i < 3; ++i) { // warm: pipelines compiled, planet baked
        frame();
        (void)s.gpu.device.poll(gpu::PollMode::Wait);
    }
    std::vector<double> cpu, wall;
    for (int i = 0; i < frames; ++i) {
        // The wait falls between the two readings, so the time covers carrying out the frame and
        // not just recording and submitting it.
        double const c0 = process_cpu_seconds(), w0 = wall_seconds();
        frame();
        (void)s.gpu.device.poll(gpu::PollMode::Wait);
        cpu.push_back((process_cpu_seconds() - c0) * 1e3);
        wall.push_back((wall_seconds() - w0) * 1e3);
    }
    // Sorted apart, so the two medians may come from different frames.
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    // With an even count this is the upper of the two middle values: the eleventh smallest of 20.
    // It needs at least one frame, which main ensures.
    return { cpu[cpu.size() / 2], wall[wall.size() / 2] };
}

void report(std::string_view name, Cost cost)
{
    // A string_view need not end in a null, so its length is passed as the precision.
    std::printf("%-22.*s cpu %8.2f ms   wall %8.2f ms\n", int(name.size()), name.data(), cost.cpu_ms, cost.wall_ms);
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 20;
    // The bound makes sure a value follows, so a trailing --frames is ignored. Text that is not a
    // number reads as 0 and is raised to one frame.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--frames")
            frames = std::max(1, std::atoi(argv[i + 1]));

    auto s = make_pass_scene();
    auto& r = s->renderer;
    auto const& gpu = s->gpu;

    // Turns a pass body into a frame function for measure. Every call makes a new encoder, since a
    // finished one cannot be used again. The body is copied because the returned function outlives
    // the parameter.
    auto record = [&](auto&& body) {
        return [&, body] {
            auto encoder = gpu.device.create_command_encoder("passes");
            body(encoder);
            gpu.queue.submit(encoder.finish());
        };
    };
    // Ending the pass with no draws still clears and resolves. The multisampled colour is
    // discarded, as only the resolved image is kept.
    Cost const clear = measure(*s, frames, record([&](gpu::CommandEncoder const& encoder) {
        auto pass = encoder.begin_render_pass({
            .label = "main",
            .color_attachments = { { .view = &r.targets.hdr_msaa_view, .resolve_target = &r.targets.hdr_view,
                .load_op = gpu::LoadOp::Clear, .store_op = gpu::StoreOp::Discard, .clear_value = { 0, 0, 0, 1 } } },
            .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment { .view = &r.targets.depth_view,
                .depth_clear_value = 0.0f },
        });
        pass.end();
    }));
    Cost const bloom = measure(*s, frames, record([&](gpu::CommandEncoder const& encoder) { engine::run_bloom(r.bloom, encoder); }));
    Cost const tonemap = measure(*s, frames,
        record([&](gpu::CommandEncoder const& encoder) { engine::run_tonemap(r.tonemap, gpu, encoder, s->view, 1.0f, 0.06f); }));

    // Unlike the single passes, render_frame gets no encoder from here, so record is not used
    // around it.
    auto whole = [&](engine::DrawList const& draw) {
        return measure(*s, frames, [&] { engine::render_frame(r, gpu, s->store, draw, s->view); });
    };
    engine::DrawList const sky = sky_draw_list();
    Cost const sky_frame = whole(sky);
    // Each case starts from a copy of the sky list and adds one thing, so subtracting the sky
    // frame leaves the cost of that addition.
    engine::DrawList with_planet = sky;
    add_planet(with_planet);
    // These twelve frames and the three warm-up frames in measure come before the first timed one,
    // so baking does not count as drawing.
    for (int i = 0; i < 12; ++i) // the bake runs over frames
        engine::render_frame(r, gpu, s->store, with_planet, s->view);
    Cost const planet = whole(with_planet);
    engine::DrawList with_backdrop = sky;
    add_backdrop(with_backdrop);
    Cost const backdrop = whole(with_backdrop);
    engine::DrawList with_boxes = sky;
    add_boxes(with_boxes, s->boxes);
    Cost const boxes = whole(with_boxes);

    report("main clear+resolve", clear);
    report("bloom chain", bloom);
    report("tonemap", tonemap);
    report("sky frame", sky_frame);
    report("sky frame + planet", planet);
    report("sky frame + backdrop", backdrop);
    report("sky frame + 40 boxes", boxes);
    // Printed after the table, so the figure stays the last line.
    std::printf("frame_sky_cpu_ms=%.2f\n", sky_frame.cpu_ms);
    return 0;
}
