#pragma once
// The report that every benchmark program ends with: the benchmarks run as
// usual, each one's time per iteration kept, and the last line of output the
// program's figure as key=value.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tervanix::bench {

// Keeps each benchmark's time per iteration while printing as usual.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Without colours, so no escape sequence runs into the figure's line.
    Recorder()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// The reference of the decoding benchmarks: memcpy of the same bytes into a
// buffer of their size.
inline void copy_bytes(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> target(bytes.size());
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Runs the registered benchmarks; the seconds per iteration of each, by name.
inline std::map<std::string, double> run_benchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    return recorder.seconds;
}

// Prints "key=X", X the time of `measured` over the time of `reference`; "nan"
// and a failure status when either did not run.
inline int print_ratio(const std::map<std::string, double>& seconds, const std::string& measured,
    const std::string& reference, const char* key)
{
    auto const a = seconds.find(measured);
    auto const b = seconds.find(reference);
    if (a == seconds.end() || b == seconds.end() || a->second <= 0 || b->second <= 0) {
        std::printf("%s=nan\n", key);
        return 1;
    }
    std::printf("%s=%.2f\n", key, a->second / b->second);
    return 0;
}

// CPU seconds the calling thread has used: work measured this way is not
// inflated by other programs on the machine.
inline double thread_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// This process's resident memory from /proc, in MiB.
inline double resident_megabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return double(std::strtoull(line.c_str() + 6, nullptr, 10)) / 1024.0;
    return 0;
}

} // namespace tervanix::bench
