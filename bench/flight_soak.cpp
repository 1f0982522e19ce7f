// The graphical client in flight for minutes, in a window on an Xvfb server
// of the bench's own against the test universe, the autopilot flying: how
// fast its resident memory grows once warm. Memory is sampled every 5 s
// after the warm-up; the figure is the slope of the least-squares line
// through the samples, so one late allocation does not read as growth.
//
//   flight_soak [--warmup S] [--minutes M]   60 s and 5 minutes unless told
//
// Last line: rss_growth_mb_per_min=X.

#include "bench/bench_report.h"
#include "bench/flight_window.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

using namespace tervanix;

namespace {

struct Sample {
    double minutes = 0; // since the warm-up ended
    double rss_mb = 0;
};

// MiB a minute: the slope of the least-squares line through the samples.
double growth_per_minute(const std::vector<Sample>& samples)
{
    if (samples.size() < 2)
        return NAN;
    double mean_t = 0, mean_m = 0;
    for (Sample const& s : samples) {
        mean_t += s.minutes;
        mean_m += s.rss_mb;
    }
    mean_t /= double(samples.size());
    mean_m /= double(samples.size());
    double covariance = 0, variance = 0;
    for (Sample const& s : samples) {
        covariance += (s.minutes - mean_t) * (s.rss_mb - mean_m);
        variance += (s.minutes - mean_t) * (s.minutes - mean_t);
    }
    return variance > 0 ? covariance / variance : NAN;
}

double option(int argc, char** argv, std::string_view name, double fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i])
            return std::strtod(argv[i + 1], nullptr);
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace std::chrono;
    auto const warmup = duration_cast<bench::FlightClock::duration>(duration<double>(option(argc, argv, "--warmup", 60)));
    auto const measured = duration_cast<bench::FlightClock::duration>(duration<double>(60 * option(argc, argv, "--minutes", 5)));
    constexpr auto sample_every = seconds(5);

    std::optional<bench::FlightClock::time_point> flying_since;
    std::optional<bench::FlightClock::time_point> next_sample;
    std::vector<Sample> samples;
    uint64_t frames = 0;
    bench::FlightWindowRun run;
    run.time_limit = duration_cast<seconds>(warmup + measured) + seconds(300);
    run.presented = [&](bench::FlightFrame const& frame) {
        if (!flying_since) {
            if (!frame.in_flight)
                return true;
            flying_since = frame.at;
            next_sample = frame.at + warmup;
            std::printf("in flight; warming up for %.0f s\n", duration<double>(warmup).count());
            std::fflush(stdout);
        }
        ++frames;
        if (frame.at < *next_sample)
            return true;
        double const minutes = duration<double>(frame.at - (*flying_since + warmup)).count() / 60.0;
        samples.push_back({ minutes, bench::resident_megabytes() });
        std::printf("%6.2f min  %8.1f MiB resident  %llu frames\n", minutes, samples.back().rss_mb,
            static_cast<unsigned long long>(frames));
        std::fflush(stdout);
        *next_sample += sample_every;
        return frame.at < *flying_since + warmup + measured;
    };
    if (auto ran = bench::run_flight_window(std::move(run)); !ran) {
        std::fprintf(stderr, "flight soak: %s\n", ran.error().one_line().c_str());
        std::printf("rss_growth_mb_per_min=nan\n");
        return 1;
    }
    std::printf("rss_growth_mb_per_min=%.2f\n", growth_per_minute(samples));
    return 0;
}
