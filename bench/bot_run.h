#pragma once
// What the headless bot benchmarks share: the test server as a process of its
// own (so that this process measures the bots alone), and one headless run
// of the bots on a multi-thread runtime, exactly as `client --headless` runs
// them.

#include "client/bots/bot.h"
#include "client/bots/headless.h"
#include "tests/support/process.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tervanix::bench {

// This process's CPU time so far (user and system), in seconds.
inline double process_cpu_seconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// "--name N" from the command line, else the fallback.
inline uint64_t option(int argc, char** argv, const std::string& name, uint64_t fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name)
            return std::strtoull(argv[i + 1], nullptr, 10);
    return fallback;
}

// tervanix-test-server on a free loopback port, with its output in `folder`.
struct TestServerProcess {
    std::unique_ptr<test::BackgroundProcess> process;
    std::string address; // "127.0.0.1:PORT"
};

// Empty `address` when the server did not start.
inline TestServerProcess start_test_server(const test::TempFolder& folder, std::vector<std::string> extra_arguments = {})
{
    std::vector<std::string> arguments { TERVANIX_TEST_SERVER_EXE, "--listen", "127.0.0.1:0" };
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    TestServerProcess server;
    server.process = std::make_unique<test::BackgroundProcess>(TERVANIX_TEST_SERVER_EXE, arguments,
        folder.path() / "server.log");
    std::string const prefix = "listening on ";
    // "listening on 127.0.0.1:PORT and [::1]:PORT"
    if (auto const listening = server.process->wait_for_line(prefix, std::chrono::seconds(30)))
        server.address = listening->substr(prefix.size(), listening->find(' ', prefix.size()) - prefix.size());
    return server;
}

struct BotRun {
    Result<void> result;
    std::string out; // the summary
    std::string err; // failure and kick lines
    double wall_seconds = 0;
    double cpu_seconds = 0; // this process's, while the bots ran
};

// Runs the bots of `args` against `address` on `workers` threads.
inline BotRun run_bots(const client::Args& args, const std::string& address, unsigned workers,
    client::HeadlessControls controls = {})
{
    asio::io_context runtime;
    auto work = asio::make_work_guard(runtime);
    std::ostringstream out;
    std::ostringstream err;
    BotRun run;
    double const cpu_before = process_cpu_seconds();
    auto const started = std::chrono::steady_clock::now();
    auto finished = asio::co_spawn(runtime,
        client::run_headless_bots(args, address, client::run_bot, client::HeadlessOutput { out, err },
            std::move(controls)),
        asio::use_future);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back([&runtime] { runtime.run(); });
    run.result = finished.get();
    run.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.cpu_seconds = process_cpu_seconds() - cpu_before;
    work.reset();
    runtime.stop();
    for (auto& thread : threads)
        thread.join();
    run.out = out.str();
    run.err = err.str();
    return run;
}

} // namespace tervanix::bench
