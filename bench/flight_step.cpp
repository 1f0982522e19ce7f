// step_ship_flight and aim_turrets for 10,000 ships, as the prediction runs
// them every fixed step. Last line: flight_step_ns_per_ship=X.

#include "sim/flight_model.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace tervanix::sim;

// Also the divisor in the recorder, so the figure stays per ship when the count changes.
constexpr size_t ship_count = 10'000;
constexpr size_t turrets_per_ship = 4;
constexpr double dt = 1.0 / 30.0;

// One entry per ship in poses, motions and inputs, while hull, mounts and slew rates are shared by
// all. Yaws lie flat, four to a ship.
struct Fleet {
    std::vector<ShipPose> poses;
    std::vector<ShipMotion> motions;
    std::vector<ShipInput> inputs;
    std::vector<double> yaws;
    std::vector<HardpointMount> mounts;
    std::vector<double> slew_rates;
    HullStats stats { .max_speed = 120, .accel = 45, .drag = 1.2, .turn_rate = 2.2, .boost_mult = 1.6,
        .collision_radius = 12 };

    Fleet()
    {
        for (size_t i = 0; i < ship_count; ++i) {
            double const a = double(i) * 0.37;
            poses.push_back({ { std::cos(a) * 5000, std::sin(a) * 5000 }, std::fmod(a, 3.0) });
            motions.push_back({ { std::sin(a) * 30, std::cos(a) * 20 }, 0 });
            // The remainder is made an int before 2 is taken off, since an unsigned 0 - 2 would
            // wrap; turn thus runs from -1 to 1 in halves and throttle from 0 to 1 in sixths.
            inputs.push_back({ .throttle = float(i % 7) / 6.0f, .turn = float(int(i % 5) - 2) / 2.0f,
                .boost = i % 3 == 0, .aim_point = { std::cos(a * 3) * 800, std::sin(a * 2) * 800 } });
        }
        // Mounts and slew rates pair up by index, and their number has to equal turrets_per_ship.
        mounts = {
            { "spine", { 0, 0 }, 0, -pi, pi },
            { "port", { 4, 2 }, 0.3, -1.2, 1.5 },
            { "starboard", { 4, -2 }, -0.3, -1.5, 1.2 },
            { "tail", { -6, 0 }, pi, -0.8, 0.8 },
        };
        yaws.resize(ship_count * turrets_per_ship, 0.0);
        slew_rates = { 1.5, 2.0, 2.0, 1.0 };
    }
};

// Built before main, so setup is never timed. Steps change it in place, and later iterations go on
// from where earlier ones left the ships.
Fleet g_fleet;

void flight_step(benchmark::State& state)
{
    Fleet& f = g_fleet;
    for (auto _ : state) {
        for (size_t i = 0; i < ship_count; ++i) {
            step_ship_flight(f.poses[i], f.motions[i], f.inputs[i], f.stats, dt);
            // Ship 2 owns yaws 8 to 11. Aiming comes after the step, so it works from the pose
            // that step left.
            aim_turrets(std::span(f.yaws).subspan(i * turrets_per_ship, turrets_per_ship), f.mounts, f.slew_rates,
                f.poses[i], f.inputs[i].aim_point, dt);
        }
        // Together with the clobber, makes the compiler treat the results as used, so the loop is
        // not dropped.
        benchmark::DoNotOptimize(f.yaws.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(ship_count));
}

// Prints as usual and keeps the figure for main to print last.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Without colours, so no escape sequence runs into the figure's line.
    Recorder()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The fastest repetition: the least disturbed by other work on the machine.
        for (Run const& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            // One iteration steps the whole fleet: 2,000,000 ns come to 200 ns a ship.
            double const ns = run.GetAdjustedRealTime() / double(ship_count); // time unit: ns
            if (ns_per_ship == 0 || ns < ns_per_ship)
                ns_per_ship = ns;
        }
    }
    double ns_per_ship = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // The recorder takes its times as nanoseconds, so this unit must stay.
    benchmark::RegisterBenchmark("flight_step_10000_ships", flight_step)->Unit(benchmark::kNanosecond);
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    std::printf("flight_step_ns_per_ship=%.1f\n", recorder.ns_per_ship);
    return 0;
}
