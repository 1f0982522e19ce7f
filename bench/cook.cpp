// The whole asset cook into a fresh folder, on one thread: the time every
// build pays when the cook or the game data change. The figure is the
// median seconds of one cook over three runs.

#include "bench/bench_report.h"
#include "tests/support/asset_writers.h"
#include "tools/cook/cook.h"

#include <cstdio>

namespace {

void whole_cook(benchmark::State& state)
{
    for (auto _ : state) {
        tervanix::TempDir folder;
        auto const report = tervanix::cook::cook_asset_set(TERVANIX_DATA_DIR, folder.path());
        if (!report) {
            state.SkipWithError(report.error().one_line().c_str());
            return;
        }
        state.counters["assets"] = double(report->assets);
        state.counters["MB"] = double(report->bytes) / 1e6;
    }
}
BENCHMARK(whole_cook)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv)
{
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    for (auto const& [name, value] : seconds) {
        if (name.starts_with("whole_cook") && name.ends_with("_median") && value > 0) {
            std::printf("cook_seconds=%.2f\n", value);
            return 0;
        }
    }
    std::printf("cook_seconds=nan\n");
    return 1;
}
