// Frames a second that the graphical client actually presents in flight on
// the machine's Vulkan driver (llvmpipe here), in its 1600 x 900 window on an
// Xvfb server of the bench's own: the own ship resting beside the start
// zone's station with a planet below, the HUD up. The test universe's start
// zone is read from a copy of the game data in which the ringed planet
// "Glint" lies under the station, so one view holds both.
//
//   frame_software [--warmup S] [--frames N] [--picture PNG]
//
// 20 s and 300 frames unless told; --picture saves the last measured frame.
// The warm-up lets the prefabs in view load and the planet bake. Besides the
// frame times it prints the median CPU time of the whole process per frame
// (a software rasteriser's threads included; the loopback server's share is
// small), which other programs on the machine distort less than the wall
// clock. Last line: fps_llvmpipe=X, one over the median time between two
// presents.

#include "bench/flight_window.h"
#include "engine/gpu.h"
#include "tests/engine/png_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <ctime>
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

std::string_view text_option(int argc, char** argv, std::string_view name)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i])
            return argv[i + 1];
    return {};
}

double process_cpu_seconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The surface as tightly packed RGBA rows, whichever byte order it has.
void save_surface_picture(engine::GpuContext const& gpu, gpu::Texture const& surface, std::string const& path)
{
    auto read = gpu::read_back_texture(gpu.device, surface);
    if (!read) {
        std::fprintf(stderr, "frame bench: reading the picture back: %s\n", read.error().one_line().c_str());
        return;
    }
    bool const bgra = read->format == gpu::TextureFormat::Bgra8Unorm || read->format == gpu::TextureFormat::Bgra8UnormSrgb;
    auto const* bytes = reinterpret_cast<uint8_t const*>(read->bytes.data());
    std::vector<uint8_t> rgba(size_t(read->width) * read->height * 4);
    for (size_t p = 0; p + 3 < rgba.size(); p += 4) {
        rgba[p + 0] = bytes[p + (bgra ? 2 : 0)];
        rgba[p + 1] = bytes[p + 1];
        rgba[p + 2] = bytes[p + (bgra ? 0 : 2)];
        rgba[p + 3] = 255;
    }
    if (!engine::test::write_rgba_png(path, rgba.data(), read->width, read->height))
        std::fprintf(stderr, "frame bench: writing %s failed\n", path.c_str());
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
    std::string const picture(text_option(argc, argv, "--picture"));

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
    std::vector<double> cpu_per_frame; // process CPU seconds between presents
    double previous_cpu = 0;
    bench::FlightWindowRun run;
    run.autopilot = false; // the ship rests where it spawned, beside the station
    run.universe = [&](test::UniverseServerOptions& options) { options.universe.data_dir = *data; };
    if (!picture.empty())
        run.surface = [&](engine::GpuContext const& gpu, gpu::Texture const& surface) {
            if (intervals.size() + 1 == wanted)
                save_surface_picture(gpu, surface, picture);
        };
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
        double const cpu = process_cpu_seconds();
        if (previous) {
            intervals.push_back(duration<double>(frame.at - *previous).count());
            cpu_per_frame.push_back(cpu - previous_cpu);
        }
        previous = frame.at;
        previous_cpu = cpu;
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
    std::sort(cpu_per_frame.begin(), cpu_per_frame.end());
    std::printf("cpu per frame: median %.1f ms\n", cpu_per_frame[cpu_per_frame.size() / 2] * 1e3);
    std::printf("fps_llvmpipe=%.2f\n", 1.0 / sorted[sorted.size() / 2]);
    return 0;
}
