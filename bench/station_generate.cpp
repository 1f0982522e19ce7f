// generate over 100 stations (seeds 0 to 99, the profiles in turn), each
// station timed on its own. Last line: station_generate_ms=X, the median time
// of one station over every station grown.

#include "bench/bench_report.h"
#include "station_exterior/generation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace tervanix::station_exterior;

constexpr uint64_t station_count = 100;

std::vector<double> station_ms; // every station grown, in milliseconds

void generate_100(benchmark::State& state)
{
    for (auto _ : state) {
        for (uint64_t seed = 0; seed < station_count; ++seed) {
            Recipe const recipe { seed, all_profiles[seed % all_profiles.size()] };
            auto const start = std::chrono::steady_clock::now();
            auto station = generate(recipe);
            auto const end = std::chrono::steady_clock::now();
            if (!station)
                std::abort();
            benchmark::DoNotOptimize(station);
            station_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
}
BENCHMARK(generate_100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    tervanix::bench::run_benchmarks(argc, argv);
    if (station_ms.empty()) {
        std::printf("station_generate_ms=nan\n");
        return 1;
    }
    auto const middle = station_ms.begin() + static_cast<std::ptrdiff_t>(station_ms.size() / 2);
    std::nth_element(station_ms.begin(), middle, station_ms.end());
    std::printf("stations grown: %zu\n", station_ms.size());
    std::printf("station_generate_ms=%.2f\n", *middle);
    return 0;
}
