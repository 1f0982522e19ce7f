// Frames a second that the graphical client actually presents in flight on
// the machine's Vulkan driver (llvmpipe here), in its 1600 x 900 window on an
// Xvfb server of the bench's own: the own ship resting beside the start
// zone's station with a planet below, the HUD up. The test universe's start
// zone is read from a copy of the game data in which the ringed planet
// "Glint" lies under the station, so one view holds both.
//
//   frame_software [--warmup S] [--frames N]   20 s and 300 frames unless told
//
// The warm-up lets the prefabs in view load and the planet bake. Last line:
// fps_llvmpipe=X, one over the median time between two presents.

#include "bench/flight_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

using namespace tervanix;

namespace {

double option(int argc, char** argv, std::string_view name, double fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i])
            return std::strtod(argv[i + 1], nullptr);
    return fallback;
}

// A copy of the game data with the planet Glint moved under Drift Harbor.
Result<std::filesystem::path> data_with_planet_by_the_station(std::filesystem::path const& folder)
{
    std::error_code error;
    std::filesystem::copy(test::source_data_dir(), folder, std::filesystem::copy_options::recursive, error);
    if (error)
        return make_error("copying the game data: " + error.message());
    auto const zone = folder / "zones" / "kharon_drift.ron";
    std::ifstream in(zone);
    std::stringstream text;
    text << in.rdbuf();
    std::string ron = text.str();
    std::string_view const glint = "pos: (12000.0, -6000.0)";
    auto const at = ron.find(glint);
    if (at == std::string::npos)
        return make_error("the planet Glint is not where the bench expects it in " + zone.string());
    ron.replace(at, glint.size(), "pos: (-2600.0, -1200.0)");
    std::ofstream(zone, std::ios::trunc) << ron;
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace std::chrono;
    auto const warmup = duration_cast<bench::FlightClock::duration>(duration<double>(option(argc, argv, "--warmup", 20)));
    size_t const wanted = size_t(std::max(2.0, option(argc, argv, "--frames", 300)));

    char folder[] = "/tmp/tervanix-frame-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::printf("fps_llvmpipe=nan\n");
        return 1;
    }
    auto data = data_with_planet_by_the_station(std::filesystem::path(folder) / "data");
    if (!data) {
        std::fprintf(stderr, "frame bench: %s\n", data.error().one_line().c_str());
        std::printf("fps_llvmpipe=nan\n");
        return 1;
    }

    std::optional<bench::FlightClock::time_point> flying_since;
    std::optional<bench::FlightClock::time_point> previous;
    std::vector<double> intervals; // seconds between presents
    bench::FlightWindowRun run;
    run.autopilot = false; // the ship rests where it spawned, beside the station
    run.universe = [&](test::UniverseServerOptions& options) { options.universe.data_dir = *data; };
    run.presented = [&](bench::FlightFrame const& frame) {
        if (!frame.in_flight)
            return true;
        if (!flying_since) {
            flying_since = frame.at;
            std::printf("in flight; warming up for %.0f s\n", duration<double>(warmup).count());
            std::fflush(stdout);
        }
        if (frame.at < *flying_since + warmup)
            return true;
        if (previous)
            intervals.push_back(duration<double>(frame.at - *previous).count());
        previous = frame.at;
        return intervals.size() < wanted;
    };
    auto ran = bench::run_flight_window(std::move(run));
    std::filesystem::remove_all(folder);
    if (!ran || intervals.empty()) {
        std::fprintf(stderr, "frame bench: %s\n", ran ? "no frame measured" : ran.error().one_line().c_str());
        std::printf("fps_llvmpipe=nan\n");
        return 1;
    }
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (double s : intervals)
        mean += s;
    mean /= double(intervals.size());
    std::printf("%zu frames: median %.1f ms, mean %.1f ms, slowest %.1f ms\n", intervals.size(),
        sorted[sorted.size() / 2] * 1e3, mean * 1e3, sorted.back() * 1e3);
    std::printf("fps_llvmpipe=%.2f\n", 1.0 / sorted[sorted.size() / 2]);
    return 0;
}
