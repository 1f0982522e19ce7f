// The whole path of a split space snapshot through the client: four snapshot
// datagrams of 64 moving ships each are decoded, joined into one snapshot of
// 256 entities and turned into float states, as the play state does for every
// snapshot the server sends.
// Last line: snapshot_pipeline_ns_per_entity=X, the time of the whole path
// over the number of entities.
#include "bench/bench_report.h"
#include "net/snapshot_assembly.h"
#include "tests/support/server_samples.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace tervanix::net::bench {

constexpr size_t PARTS = 4;
constexpr size_t ENTITIES_PER_PART = 64;
constexpr size_t ENTITIES = PARTS * ENTITIES_PER_PART;

// Part i holds the entities 64 i to 64 i + 63 of one tick.
std::vector<std::vector<uint8_t>> make_datagrams()
{
    Snapshot const whole = samples::snapshot(ENTITIES);
    std::vector<std::vector<uint8_t>> datagrams;
    for (size_t i = 0; i < PARTS; ++i) {
        Snapshot part = whole;
        part.part = static_cast<uint8_t>(i);
        part.parts = static_cast<uint8_t>(PARTS);
        part.entities.clear();
        for (size_t k = i * ENTITIES_PER_PART; k < (i + 1) * ENTITIES_PER_PART; ++k)
            part.entities.push_back(whole.entities[k]);
        datagrams.push_back(encode_message(ServerDatagram { server_datagram::Snapshot { std::move(part) } }));
    }
    return datagrams;
}

std::vector<std::vector<uint8_t>> const g_datagrams = make_datagrams();

void pipeline(benchmark::State& state)
{
    SnapshotAssembler assembler;
    std::vector<EntityState> states;
    states.reserve(ENTITIES);
    uint64_t tick = 0;
    for (auto _ : state) {
        // Each round is the next tick, as a stream of snapshots is.
        ++tick;
        for (const std::vector<uint8_t>& bytes : g_datagrams) {
            auto datagram = decode_server_datagram(bytes);
            if (!datagram) {
                state.SkipWithError(datagram.error().display().c_str());
                return;
            }
            Snapshot& part = std::get<server_datagram::Snapshot>(*datagram).value;
            part.tick = tick;
            auto whole = reassemble_snapshot(assembler, std::move(part));
            if (!whole)
                continue;
            states.clear();
            for (const QuantEntity& entity : whole->entities)
                states.push_back(dequantize_entity(entity, whole->origin));
            benchmark::DoNotOptimize(states.data());
            benchmark::ClobberMemory();
        }
    }
    if (states.size() != ENTITIES)
        state.SkipWithError("the snapshot was not delivered whole");
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ENTITIES));
}

} // namespace tervanix::net::bench

int main(int argc, char** argv)
{
    using namespace tervanix::net::bench;
    benchmark::RegisterBenchmark("snapshot_pipeline", pipeline);
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    std::printf("parts: %zu, entities: %zu\n", PARTS, ENTITIES);
    auto const run = seconds.find("snapshot_pipeline");
    if (run == seconds.end()) {
        std::printf("snapshot_pipeline_ns_per_entity=nan\n");
        return 1;
    }
    std::printf("snapshot_pipeline_ns_per_entity=%.1f\n", run->second * 1e9 / ENTITIES);
    return 0;
}
