// The asset store from request to installed (loader thread, decoding, checks
// and GPU upload on the machine's Vulkan driver) against a plain read of the
// same files, on a generated set of prefabs, an environment and sounds.
// Last line: asset_load_vs_read=<installed time / read time>.

#include "assetfmt/manifest.h"
#include "bench/bench_report.h"
#include "common/text_file.h"
#include "engine/assets.h"
#include "engine/gpu.h"
#include "platform/ron/ron_writer.h"
#include "tests/engine/test_gpu.h"
#include "tests/support/asset_writers.h"
#include "tests/support/wav_file.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <chrono>

namespace {

using namespace tervanix;
using assetfmt::AssetKind;

// The fixture and the benchmarks both loop to these counts, so each requested id has been written.
// A prefab brings seven files (two meshes, two textures, two materials and its own record); with
// three cubemaps, one Lut and eight sounds that makes 24 x 7 + 12 = 180 manifest entries.
constexpr int k_prefabs = 24;
constexpr int k_sounds = 8;

// A grid of (n + 1)^2 vertices and 2 n^2 triangles.
MeshData grid_mesh(uint32_t n)
{
    // n must be at least 1, as the texture coordinates divide by it. n = 64 gives 65 x 65 = 4225
    // vertices and 8192 triangles.
    MeshData mesh;
    for (uint32_t y = 0; y <= n; ++y) {
        for (uint32_t x = 0; x <= n; ++x) {
            Vertex v;
            v.pos = { float(x), float(y), std::sin(float(x + y) * 0.1f) };
            v.normal = { 0, 0, 1 };
            v.tangent = { 1, 0, 0, 1 };
            v.uv = { float(x) / float(n), float(y) / float(n) };
            mesh.vertices.push_back(v);
        }
    }
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t const i = y * (n + 1) + x;
            // With n = 64, cell 0 gives the triangles 0, 1, 65 and 1, 66, 65, which share the edge
            // from 1 to 65 and wind the same way.
            for (uint32_t index : { i, i + 1, i + n + 1, i + 1, i + n + 2, i + n + 1 })
                mesh.indices.push_back(index);
        }
    }
    mesh.submeshes = { { 0, uint32_t(mesh.indices.size()), 0 } };
    mesh.slot_names = { "hull" };
    mesh.compute_bounds();
    return mesh;
}

// The constructor writes the assets and their manifest, and afterwards the set is only read. The
// directory belongs to the object, so root() is for use only while the object lives.
class FixtureSet {
public:
    FixtureSet()
    {
        MeshData const hull = grid_mesh(64);
        MeshData const fin = grid_mesh(16);
        for (int i = 0; i < k_prefabs; ++i) {
            std::string const ship = "ships/s" + std::to_string(i);
            add(AssetKind::Mesh, ship + "/hull", write_mesh(hull).bytes);
            add(AssetKind::Mesh, ship + "/fin", write_mesh(fin).bytes);
            // Eight mips of 512x512 end at 4x4, a single block; the levels hold 349520 bytes in
            // all.
            add(AssetKind::Texture, ship + "/paint",
                write_texture(make_texture(TextureKind::TwoD, TextureFormat::Bc7RgbaUnormSrgb, 512, 512, 8)).bytes);
            add(AssetKind::Texture, ship + "/normal",
                write_texture(make_texture(TextureKind::TwoD, TextureFormat::Bc7RgbaUnorm, 512, 512, 8)).bytes);
            assetfmt::MaterialDef paint;
            paint.base_color = ship + "/paint";
            paint.normal = ship + "/normal";
            add_text(AssetKind::Material, ship + "/hull", paint);
            add_text(AssetKind::Material, ship + "/fin", assetfmt::MaterialDef {});
            assetfmt::PrefabDef prefab;
            prefab.id = ship;
            prefab.radius = 64;
            assetfmt::PrefabPart part;
            part.mesh = ship + "/hull";
            part.materials = { ship + "/hull" };
            // push_back copies the part, so the same variable is refilled for the fin; a field not
            // set again keeps the hull's value.
            prefab.parts.push_back(part);
            part.mesh = ship + "/fin";
            part.materials = { ship + "/fin" };
            part.role = assetfmt::PartRole::Static;
            prefab.parts.push_back(part);
            add_text(AssetKind::Prefab, ship, prefab);
        }
        // 128 down to 4 is six mips, which over six faces makes 36 blobs. The three ids below get
        // separate files of equal content.
        auto const cube = write_texture(make_texture(TextureKind::Cube, TextureFormat::Bc6hRgbUfloat, 128, 128, 6)).bytes;
        for (std::string id : { "skybox/a", "skybox/a/irradiance", "skybox/a/specular" })
            add(AssetKind::Cubemap, id, cube);
        add(AssetKind::Lut, "brdf_lut", write_texture(make_texture(TextureKind::TwoD, TextureFormat::Rg16Float, 64, 64, 1)).bytes);
        std::vector<float> samples(48000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(float(i) * 0.05f) * 0.5f;
        for (int i = 0; i < k_sounds; ++i)
            add(AssetKind::Audio, "sfx/s" + std::to_string(i), tervanix::test::wav_bytes(48000, 1, samples));
        // Written last, once each add has put its entry into m_manifest. The manifest is not an
        // entry itself, so plain_read does not read it.
        auto text = ron::write_text(m_manifest);
        m_dir.write("manifest.ron", std::span(reinterpret_cast<uint8_t const*>(text->data()), text->size()));
    }

    std::filesystem::path const& root() const { return m_dir.path(); }
    assetfmt::Manifest const& manifest() const { return m_manifest; }

private:
    // Files are named f0, f1 and so on by a running count, so ids with slashes need no
    // subdirectories, and a mesh and a material of the same id get separate files.
    void add(AssetKind kind, std::string const& id, std::vector<uint8_t> const& bytes)
    {
        std::string const name = "f" + std::to_string(m_count++);
        m_dir.write(name, bytes);
        m_manifest.insert(kind, id, name, std::string(64, '0'));
    }

    template<typename Record>
    void add_text(AssetKind kind, std::string const& id, Record const& record)
    {
        auto text = ron::write_text(record);
        add(kind, id, std::vector<uint8_t>(text->begin(), text->end()));
    }

    TempDir m_dir;
    assetfmt::Manifest m_manifest;
    int m_count = 0;
};

FixtureSet const& fixture()
{
    static FixtureSet const set;
    return set;
}

engine::GpuContext const& gpu()
{
    // Created on first use, which request_to_installed makes before its timed loop. If creation
    // throws, the static stays unset and a later call tries again.
    static std::unique_ptr<engine::GpuContext> const context = [] {
        auto created = engine::test::create_test_gpu();
        if (!created)
            throw std::runtime_error(created.error().one_line());
        return std::make_unique<engine::GpuContext>(std::move(*created));
    }();
    return *context;
}

void plain_read(benchmark::State& state)
{
    auto const& set = fixture();
    uint64_t bytes = 0;
    for (auto _ : state) {
        // Reset on each pass, so after the loop it holds the bytes of one pass, which are then
        // multiplied by the iterations.
        bytes = 0;
        for (auto const& [key, entry] : set.manifest().entries) {
            auto read = read_file(set.root() / entry.path);
            bytes += read->size();
            benchmark::DoNotOptimize(read->data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

// What the engine's frame does after the update: one submission (which runs
// the queued uploads) and a poll that retires finished work.
void end_frame(engine::GpuContext const& context)
{
    context.queue.submit(context.device.create_command_encoder("frame").finish());
    (void)context.device.poll(gpu::PollMode::Poll);
}

void request_to_installed(benchmark::State& state)
{
    auto const& set = fixture();
    auto const& context = gpu();
    double update_seconds = 0;
    double wait_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration opens a new store, so it cannot reuse what an earlier one installed; the
        // opening is left out of the time.
        auto store = engine::open_asset_store(context, set.root());
        if (!store) {
            state.SkipWithError(store.error().one_line().c_str());
            return;
        }
        (void)context.device.poll(gpu::PollMode::Wait);
        state.ResumeTiming();

        for (int i = 0; i < k_prefabs; ++i)
            engine::request_prefab(*store, "ships/s" + std::to_string(i));
        engine::request_environment(*store, "skybox/a");
        for (int i = 0; i < k_sounds; ++i)
            engine::request_audio(*store, "sfx/s" + std::to_string(i));
        while (store->in_flight > 0) {
            auto const t0 = std::chrono::steady_clock::now();
            uint64_t const before = store->in_flight;
            engine::update_asset_store(*store, context);
            update_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (store->in_flight != before)
                end_frame(context); // a frame that installed something submits its uploads
            else
                engine::wait_for_asset_results(*store, std::chrono::milliseconds(100)); // asleep until a result comes
        }
        // Installed: every entry is usable by the renderer. The copies the
        // driver still runs are waited for outside the timed part.
        state.PauseTiming();
        auto const w0 = std::chrono::steady_clock::now();
        (void)context.device.poll(gpu::PollMode::Wait);
        wait_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        // The loop above ends once nothing is in flight, which alone does not tell success from
        // failure.
        if (store->failed != 0)
            state.SkipWithError("an asset failed to load");
        // Assigning an empty store drops the old contents while timing is paused; left to the end
        // of the loop body, their destruction would come after ResumeTiming and be timed.
        store = Result<engine::AssetStore>(engine::AssetStore {});
        state.ResumeTiming();
    }
    // Averages over the iterations. update_ms covers only the calls to update_asset_store, a part
    // of the timed work; wait_ms is measured while timing is paused and does not enter the ratio.
    state.counters["update_ms"] = 1000 * update_seconds / double(state.iterations());
    state.counters["wait_ms"] = 1000 * wait_seconds / double(state.iterations());
}

// The loader's jobs alone, on this thread: decoding and checks without the
// store, the channels or the GPU.
void loader_jobs(benchmark::State& state)
{
    auto const& set = fixture();
    auto run = [&](engine::LoadKind kind, std::string id) {
        // The outcome is destroyed inside the lambda, so freeing the decoded data counts in the
        // time.
        auto outcome = engine::run_load_job(set.root(), set.manifest(), { kind, std::move(id), {} });
        benchmark::DoNotOptimize(outcome);
    };
    for (auto _ : state) {
        for (int i = 0; i < k_prefabs; ++i)
            run(engine::LoadKind::Prefab, "ships/s" + std::to_string(i));
        run(engine::LoadKind::Environment, "skybox/a");
        for (int i = 0; i < k_sounds; ++i)
            run(engine::LoadKind::Audio, "sfx/s" + std::to_string(i));
    }
}

BENCHMARK(loader_jobs)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_read)->Unit(benchmark::kMillisecond);
// print_ratio finds the results by these function names. Adding an argument or MinTime would
// change the reported name, and the figure would become nan.
BENCHMARK(request_to_installed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    fixture(); // written once, before anything is timed
    // These are wall times, so the sleep while waiting for the loader counts, but the paused parts
    // do not.
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    benchmark::Shutdown();
    // 30 ms against 10 ms prints 3.00. If a filter leaves either benchmark out, the program prints
    // nan and exits with 1; loader_jobs has no part in the ratio.
    return tervanix::bench::print_ratio(seconds, "request_to_installed", "plain_read", "asset_load_vs_read");
}
