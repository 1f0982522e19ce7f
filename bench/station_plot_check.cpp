// validate_document (of a Footprint) on a busy player station that fits its plot,
// beside build_anchored of the same document (the plot check's own
// first step). Last line: station_plot_check_ms=X, the plot check's time.

#include "bench/bench_report.h"
#include "station_exterior/construction.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace tervanix::station_exterior;

constexpr Footprint plot { 400, 160 };

// Grows a station greedily: every kind tried on every free socket in turn,
// kept when the whole document still passes the plot check.
Document busy_station()
{
    Document document = create_document(ModuleKind::Hub);
    std::array const kinds { ModuleKind::Habitat, ModuleKind::Cargo, ModuleKind::Reactor, ModuleKind::Connector,
        ModuleKind::Hub, ModuleKind::Dock, ModuleKind::Solar, ModuleKind::Radiator, ModuleKind::Relay };
    for (size_t round = 0; round < 3 && document.additions.size() < 24; ++round) {
        for (size_t parent = 0; parent <= document.additions.size() && document.additions.size() < 24; ++parent) {
            Assembly const assembly = *build(document);
            for (Socket const& socket : assembly.modules[parent].sockets) {
                for (ModuleKind const kind : kinds) {
                    auto const preview = preview_attach(document, parent, socket.name, kind, "in", 0);
                    if (preview && validate_document(plot, preview->document)) {
                        document = preview->document;
                        break;
                    }
                }
            }
        }
    }
    return document;
}

Document const station = busy_station();

void plot_check(benchmark::State& state)
{
    for (auto _ : state) {
        auto assembly = validate_document(plot, station);
        if (!assembly)
            std::abort();
        benchmark::DoNotOptimize(assembly);
    }
}
BENCHMARK(plot_check)->Unit(benchmark::kMillisecond);

void anchored_build(benchmark::State& state)
{
    for (auto _ : state) {
        auto assembly = build_anchored(station);
        benchmark::DoNotOptimize(assembly);
    }
}
BENCHMARK(anchored_build)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    auto const check = seconds.find("plot_check");
    auto const build = seconds.find("anchored_build");
    if (check == seconds.end() || build == seconds.end()) {
        std::printf("station_plot_check_ms=nan\n");
        return 1;
    }
    std::printf("station of %zu modules; its anchored build alone: %.2f ms\n", station.additions.size() + 1,
        build->second * 1000);
    std::printf("station_plot_check_ms=%.2f\n", check->second * 1000);
    return 0;
}
