// The universe map's work when a catalogue arrives: checking and indexing the
// largest catalogue the server may send (8,192 systems, 65,536 gate records)
// and finding 1,000 routes across it. The peer in the same run is the check
// alone. The figure is the fastest repetition of graph and routes together,
// in milliseconds; it must stay well under a frame.

#include "bench/bench_report.h"
#include "client/hud/maps/navigation_graph.h"
#include "net/value_checks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace {

using namespace tervanix;

constexpr uint32_t system_count = 8192;
constexpr size_t gate_record_count = 65536; // 32,768 links, each listed in both directions
constexpr size_t route_count = 1000;

// Systems on a 128 x 64 grid joined to their right and lower neighbours, and
// random long links until the gate records are used up.
net::UniverseCatalogInfo largest_catalogue()
{
    net::UniverseCatalogInfo catalog;
    catalog.generation = 1;
    for (uint32_t i = 0; i < system_count; ++i)
        catalog.systems.push_back({ net::ZoneId { i + 1 }, "System " + std::to_string(i + 1), "Region " + std::to_string(i / 512),
            { double(i % 128) * 10.0, double(i / 128) * 10.0 }, net::SecurityLevel(i % 3) });
    uint64_t next_gate = 1;
    auto link = [&](uint32_t a, uint32_t b) {
        uint64_t const there = next_gate++, back = next_gate++;
        catalog.gates.push_back({ net::ZoneId { a }, net::GateId { there }, net::ZoneId { b }, net::GateId { back } });
        catalog.gates.push_back({ net::ZoneId { b }, net::GateId { back }, net::ZoneId { a }, net::GateId { there } });
    };
    for (uint32_t i = 0; i < system_count && catalog.gates.size() < gate_record_count; ++i) {
        if (i % 128 != 127)
            link(i + 1, i + 2);
        if (i + 128 < system_count)
            link(i + 1, i + 129);
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> pick(1, system_count);
    while (catalog.gates.size() < gate_record_count) {
        uint32_t const a = pick(random), b = pick(random);
        if (a != b)
            link(a, b);
    }
    return catalog;
}

const net::UniverseCatalogInfo& catalogue()
{
    static const net::UniverseCatalogInfo catalog = largest_catalogue();
    return catalog;
}

void check_only(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(net::validate_universe_catalog(catalogue()));
}

void graph_and_routes(benchmark::State& state)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> pick(1, system_count);
    for (auto _ : state) {
        auto built = client::hud::build_navigation_graph(catalogue());
        auto const& graph = std::get<client::hud::NavigationGraph>(built);
        size_t hops = 0;
        for (size_t i = 0; i < route_count; ++i)
            if (auto route = client::hud::find_gate_route(graph, net::ZoneId { pick(random) }, net::ZoneId { pick(random) }))
                hops += route->size();
        benchmark::DoNotOptimize(hops);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("universe_check_only", check_only)->Unit(benchmark::kMillisecond)->Repetitions(3);
    benchmark::RegisterBenchmark("universe_graph_and_1000_routes", graph_and_routes)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3);
    benchmark::Initialize(&argc, argv);
    tervanix::bench::Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    double best = 0;
    for (auto const& [name, seconds] : recorder.seconds)
        if (name.starts_with("universe_graph_and_1000_routes") && name.find("_mean") == std::string::npos
            && name.find("_median") == std::string::npos && name.find("_stddev") == std::string::npos
            && name.find("_cv") == std::string::npos && (best == 0 || seconds < best))
            best = seconds;
    std::printf("universe_graph_ms=%.1f\n", best * 1000.0);
    return 0;
}
