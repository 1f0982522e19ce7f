// Reading a large mesh file: load_mesh_file (read and validate) against a plain
// fread of the same file into memory, in the same run, from the page cache.
// Last line: mesh_read_vs_file_copy=X, the ratio of the mean times.

#include "assetfmt/mesh_file.h"
#include "tests/support/asset_writers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace tervanix;

// About 50 MB: 1,000,000 48-byte vertices and 600,000 indices.
MeshData large_mesh()
{
    MeshData mesh;
    constexpr uint32_t vertex_count = 1'000'000;
    mesh.vertices.reserve(vertex_count);
    for (uint32_t i = 0; i < vertex_count; ++i) {
        float const x = static_cast<float>(i % 1000);
        float const y = static_cast<float>(i / 1000);
        mesh.vertices.push_back({ { x, y, 0.5f * x - y }, { 0, 0, 1 }, { 1, 0, 0, 1 }, { x / 1000, y / 1000 } });
    }
    for (uint32_t i = 0; i < 600'000; ++i)
        mesh.indices.push_back((i * 7919u) % vertex_count);
    mesh.submeshes = { { 0, 300'000, 0 }, { 300'000, 300'000, 1 } };
    mesh.slot_names = { "hull", "trim" };
    mesh.compute_bounds();
    return mesh;
}

TempDir const& bench_dir()
{
    static TempDir const dir;
    return dir;
}

std::filesystem::path const& mesh_path()
{
    static std::filesystem::path const path = bench_dir().write("large.mesh", write_mesh(large_mesh()).bytes);
    return path;
}

void file_copy(benchmark::State& state)
{
    auto const& path = mesh_path();
    size_t const size = std::filesystem::file_size(path);
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
        FILE* file = std::fopen(path.c_str(), "rb");
        size_t const got = std::fread(buffer.get(), 1, size, file);
        std::fclose(file);
        if (got != size)
            state.SkipWithError("short fread");
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void mesh_read(benchmark::State& state)
{
    auto const& path = mesh_path();
    size_t const size = std::filesystem::file_size(path);
    for (auto _ : state) {
        auto mesh = load_mesh_file(path);
        if (!mesh)
            state.SkipWithError(mesh.error().one_line().c_str());
        benchmark::DoNotOptimize(mesh);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

BENCHMARK(file_copy)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(mesh_read)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's mean time a iteration while printing as usual.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Without colours, so no escape sequence runs into the figure's line.
    RecordingReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (auto const& run : runs) {
            if (!run.error_occurred)
                seconds[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    mesh_path(); // written once, before anything is timed
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!reporter.seconds.contains("file_copy") || !reporter.seconds.contains("mesh_read"))
        return 1;
    std::printf("mesh_read_vs_file_copy=%.2f\n", reporter.seconds["mesh_read"] / reporter.seconds["file_copy"]);
    return 0;
}
