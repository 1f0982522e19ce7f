// Decoding speed of a snapshot datagram of 64 moving ships, as the datagram
// reader decodes it, against memcpy of the same bytes in the same run.
// Last line: snapshot_decode_vs_memcpy=X, decode time over memcpy time.
#include "bench/bench_report.h"
#include "net/server_datagrams.h"
#include "tests/support/server_samples.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>

namespace tervanix::net::bench {

constexpr size_t ENTITIES = 64;

std::vector<uint8_t> const g_bytes
    = encode_message(ServerDatagram { server_datagram::Snapshot { samples::snapshot(ENTITIES) } });

void decode(benchmark::State& state)
{
    for (auto _ : state) {
        auto datagram = decode_server_datagram(g_bytes);
        if (!datagram)
            state.SkipWithError(datagram.error().display().c_str());
        benchmark::DoNotOptimize(datagram);
    }
}


} // namespace tervanix::net::bench

int main(int argc, char** argv)
{
    using namespace tervanix::net::bench;
    benchmark::RegisterBenchmark("snapshot_decode", decode);
    benchmark::RegisterBenchmark("memcpy", tervanix::bench::copy_bytes, std::cref(g_bytes));
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    std::printf("datagram bytes: %zu, entities: %zu\n", g_bytes.size(), ENTITIES);
    if (seconds.contains("snapshot_decode"))
        std::printf("decode ns per entity: %.1f\n", seconds.at("snapshot_decode") * 1e9 / ENTITIES);
    return tervanix::bench::print_ratio(seconds, "snapshot_decode", "memcpy", "snapshot_decode_vs_memcpy");
}
