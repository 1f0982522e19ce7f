// Headless bots at scale: 200 scripted bots fly for 20 s against the test
// server's universe, run by this process exactly as `client --headless` runs
// them (a multi-thread runtime, one task per bot). The server runs in a
// process of its own, so the CPU time measured here is the bots' alone.
//
//   bots [--count N] [--seconds S] [--threads T]
//
// Last line: bot_cpu_ms_per_bot_second=X, this process's CPU time (user and
// system) over the bots' flying time, in milliseconds per bot and second.

#include "client/bot.h"
#include "client/headless.h"
#include "tests/support/process.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tervanix;

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bots bench: %s\n", what.c_str());
    std::printf("bot_cpu_ms_per_bot_second=nan\n");
    std::exit(1);
}

double cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

uint64_t option(int argc, char** argv, const std::string& name, uint64_t fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return std::strtoull(argv[i + 1], nullptr, 10);
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t const count = option(argc, argv, "--count", 200);
    uint64_t const seconds = option(argc, argv, "--seconds", 20);
    // As many workers as `client --headless` gives the same bots, unless told.
    unsigned const workers = static_cast<unsigned>(
        option(argc, argv, "--threads", client::headless_worker_count(count, std::thread::hardware_concurrency())));

    test::TempFolder folder;
    test::BackgroundProcess server(TERVANIX_TEST_SERVER_EXE,
        { TERVANIX_TEST_SERVER_EXE, "--listen", "127.0.0.1:0" }, folder.path() / "server.log");
    std::string const prefix = "listening on ";
    auto const listening = server.wait_for_line(prefix, std::chrono::seconds(30));
    if (!listening)
        fail("the test server did not start:\n" + server.output());
    // "listening on 127.0.0.1:PORT and [::1]:PORT"
    std::string const address = listening->substr(prefix.size(), listening->find(' ', prefix.size()) - prefix.size());

    client::Args args;
    args.headless = true;
    args.count = count;
    args.seconds = double(seconds);
    args.dev_auth = true;
    args.insecure = true;

    asio::io_context runtime;
    auto work = asio::make_work_guard(runtime);
    std::ostringstream out;
    std::ostringstream err;
    double const cpu_before = cpu_seconds();
    auto const started = std::chrono::steady_clock::now();
    auto finished = asio::co_spawn(runtime,
        client::run_headless_bots(args, address, client::run_bot, client::HeadlessOutput { out, err }),
        asio::use_future);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back([&runtime] { runtime.run(); });
    Result<void> const result = finished.get();
    double const wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    double const cpu = cpu_seconds() - cpu_before;
    work.reset();
    runtime.stop();
    for (auto& thread : threads)
        thread.join();
    server.stop();

    if (!result)
        fail(result.error().one_line());
    std::string const summary = out.str();
    std::printf("%s", summary.c_str());
    if (!err.str().empty())
        std::printf("%s", err.str().c_str());
    std::string const all_ok = "bots ok: " + std::to_string(count) + "/" + std::to_string(count) + " ";
    if (!summary.starts_with(all_ok))
        fail("not every bot finished its run");

    double const bot_seconds = double(count) * double(seconds);
    std::printf("%llu bots for %llu s: %.1f s of wall time, %.2f s of CPU time, %u worker thread(s)\n",
        static_cast<unsigned long long>(count), static_cast<unsigned long long>(seconds), wall, cpu,
        workers);
    std::printf("bot_cpu_ms_per_bot_second=%.3f\n", cpu * 1000.0 / bot_seconds);
    return 0;
}
