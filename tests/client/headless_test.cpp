/*
 * Runs the headless bot runner inside the test process, with scripted coroutines in place of real
 * bots, and checks what it prints, what it returns and what it hands to each bot. `run_runner`
 * spawns `run_headless_bots` on an `io_context`, runs that until no work is left and gives back
 * the result with the captured output and error text. The bots come from `FakeBots`, which records
 * a launch under its mutex and then acts out the script for that name; it must outlive the run,
 * because its function points back to it. Other tests call the helpers for limits, names, workers,
 * ticks and totals directly.
 */
#include "client/bots/headless.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;

// The least a bot that flew its time brings back: it saw the world once.
BotReport seen_once()
{
    // A report left at its defaults has no snapshot, and the runner would count that bot as
    // failed.
    BotReport report;
    report.snapshots = 1;
    return report;
}

// What one fake bot does: return a report, return an error, or throw; after a delay.
struct FakeBot {
    // The alternative held decides the ending: a report or an `Error` is returned, a string is
    // thrown as a `std::runtime_error`. A default `FakeBot` therefore flies successfully.
    std::variant<BotReport, Error, std::string> outcome = seen_once();
    std::chrono::milliseconds delay = 0ms;
};

// A returned error fails this one bot only; the runner prints it and goes on to the others.
FakeBot fails(std::string message, std::chrono::milliseconds delay = 0ms)
{
    return FakeBot { Error::msg(std::move(message)), delay };
}

// An exception, unlike a returned error, ends the whole run without a summary.
FakeBot throws(std::string what)
{
    return FakeBot { std::move(what), 0ms };
}

// Bots scripted by name; every launch is recorded with its start time.
class FakeBots {
public:
    // A name missing from the script is no mistake: that bot behaves like a default `FakeBot`.
    explicit FakeBots(std::map<std::string, FakeBot> script = {})
        : m_script(std::move(script))
    {
    }

    // The coroutine finds `this` through the closure, not in its own frame, so both the returned
    // function and this object must stay alive until the last bot has finished.
    BotFunction function()
    {
        return [this](BotLaunch launch) -> asio::awaitable<Result<BotReport>> {
            // A private copy of the script entry, so the rest of the coroutine needs no lock.
            FakeBot bot;
            {
                // The lock's scope ends before the first `co_await`. Held across a suspension, it
                // could be released on another thread and would block the other bots meanwhile.
                std::lock_guard lock(m_mutex);
                m_launches.push_back(launch);
                // Stored under the same lock as the launch, so index i in both lists belongs to
                // the same bot. The time is when the bot first ran, which can be slightly after
                // the runner started it.
                m_starts.push_back(std::chrono::steady_clock::now());
                if (auto found = m_script.find(launch.name); found != m_script.end())
                    bot = found->second;
            }
            // Without a delay the bot never suspends and finishes in its first step.
            if (bot.delay > 0ms) {
                asio::steady_timer timer(co_await asio::this_coro::executor, bot.delay);
                co_await timer.async_wait(asio::use_awaitable);
            }
            if (auto* what = std::get_if<std::string>(&bot.outcome))
                throw std::runtime_error(*what);
            if (auto* error = std::get_if<Error>(&bot.outcome))
                co_return std::unexpected(*error);
            // The two branches above have ruled out the other alternatives, so this `get` cannot
            // throw.
            co_return std::get<BotReport>(bot.outcome);
        };
    }

    // Returns a copy made under the lock, so a caller can keep reading it whatever the bots do
    // next.
    std::vector<BotLaunch> launches() const
    {
        std::lock_guard lock(m_mutex);
        return m_launches;
    }
    std::vector<std::chrono::steady_clock::time_point> starts() const
    {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }

private:
    std::map<std::string, FakeBot> m_script;
    mutable std::mutex m_mutex;
    std::vector<BotLaunch> m_launches;
    std::vector<std::chrono::steady_clock::time_point> m_starts;
};

struct RunnerRun {
    Result<void> result;
    std::string out;
    std::string err;
};

// Blocks until the run is over, which is why the streams, `result` and the runner's references to
// them can live on this stack. `threads` counts the calling thread too; more than one lets bots
// really run side by side.
RunnerRun run_runner(Args args, std::string server_text, BotFunction bots, unsigned threads = 1,
    HeadlessControls controls = {})
{
    // The hint equals the number of threads that call `run()` below.
    asio::io_context runtime(static_cast<int>(threads));
    std::ostringstream out;
    std::ostringstream err;
    std::optional<Result<void>> result;
    asio::co_spawn(runtime,
        run_headless_bots(std::move(args), std::move(server_text), std::move(bots), { out, err }, std::move(controls)),
        [&](std::exception_ptr failure, Result<void> r) {
            // Bot failures arrive as an error in `r`. Only an exception escaping the runner itself
            // comes here, and it leaves through `runtime.run()`.
            if (failure)
                std::rethrow_exception(failure);
            result = std::move(r);
        });
    std::vector<std::thread> extra;
    // Starts at 1 because the calling thread is the first worker: `threads` = 4 adds three.
    for (unsigned i = 1; i < threads; ++i)
        extra.emplace_back([&] { runtime.run(); });
    runtime.run();
    // All workers are joined before the result and the streams are read, so nothing can still be
    // writing to them.
    for (auto& thread : extra)
        thread.join();
    // The handler has run by now, since `run()` returns only when no work is left; that is what
    // makes the dereference valid.
    return { std::move(*result), out.str(), err.str() };
}

// Everything else keeps its default, and later tests count on those: the name "pilot", 30 seconds
// and 240 cruise ticks.
Args bot_args(uint64_t count)
{
    Args args;
    args.count = count;
    args.headless = true;
    return args;
}

// Only parsed and passed on. The fake bots open no connection, so nothing has to listen here.
constexpr std::string_view server = "127.0.0.1:7777";

// Fills in every printed field except `kicked`, so the pretty form shows real values almost
// throughout. As `closed` is set, the runner counts a bot with this report as failed;
// `flown_report` is the variant that succeeds.
BotReport full_report()
{
    BotReport report;
    report.snapshots = 812;
    report.spawns = 14;
    report.peak_visible = 9;
    report.max_error = 0.75;
    report.tiny_errors = 700;
    report.snaps = 1;
    report.reconciles = 805;
    report.inputs_sent = 900;
    report.speedups = 2;
    report.skips = 3;
    report.closed = "server closed";
    report.final_pos = DVec2 { 120.5, -40 };
    report.first_pos = DVec2 { 120.5, -40 };
    report.rtt_ms = 12.25;
    report.deaths = 1;
    report.respawns = 1;
    report.kills = 2;
    report.launches = 4;
    report.sales = 1;
    report.docks = 1;
    report.credits = -150;
    report.mined = 37.5;
    report.warps = 3;
    report.jumps = 2;
    return report;
}

// The exact layout: four spaces a level, a comma after each entry, an empty optional as None and a
// filled one as Some( ) over several lines. Whole floating-point values keep a decimal, so -40
// appears as -40.0. A field added to or moved in the printed report has to be changed here as
// well.
constexpr std::string_view full_report_pretty = "BotReport {\n"
                                                 "    snapshots: 812,\n"
                                                 "    spawns: 14,\n"
                                                 "    peak_visible: 9,\n"
                                                 "    max_error: 0.75,\n"
                                                 "    tiny_errors: 700,\n"
                                                 "    snaps: 1,\n"
                                                 "    reconciles: 805,\n"
                                                 "    inputs_sent: 900,\n"
                                                 "    speedups: 2,\n"
                                                 "    skips: 3,\n"
                                                 "    kicked: None,\n"
                                                 "    closed: Some(\n"
                                                 "        \"server closed\",\n"
                                                 "    ),\n"
                                                 "    final_pos: Some(\n"
                                                 "        DVec2(\n"
                                                 "            120.5,\n"
                                                 "            -40.0,\n"
                                                 "        ),\n"
                                                 "    ),\n"
                                                 "    first_pos: Some(\n"
                                                 "        DVec2(\n"
                                                 "            120.5,\n"
                                                 "            -40.0,\n"
                                                 "        ),\n"
                                                 "    ),\n"
                                                 "    rtt_ms: 12.25,\n"
                                                 "    deaths: 1,\n"
                                                 "    respawns: 1,\n"
                                                 "    kills: 2,\n"
                                                 "    launches: 4,\n"
                                                 "    sales: 1,\n"
                                                 "    docks: 1,\n"
                                                 "    credits: -150,\n"
                                                 "    mined: 37.5,\n"
                                                 "    warps: 3,\n"
                                                 "    jumps: 2,\n"
                                                 "}";

TEST(BotReportText, PrettyFormFollowsTheDeclaration)
{
    EXPECT_EQ(bot_report_pretty(full_report()), full_report_pretty);
}

TEST(HeadlessRunner, NoBots)
{
    FakeBots bots;
    auto const run = run_runner(bot_args(0), std::string(server), bots.function());
    // Zero of zero bots is a success, and the error figures of an empty list print as zero.
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.out,
        "bots ok: 0/0  snapshots: 0  worst prediction error: 0.000 m  median error: 0.000 m  99th percentile error: 0.000 m  deaths: 0  kills: 0  missiles launched: 0"
        "  warps: 0  jumps: 0  docks: 0  sales: 0  credits: 0  mined: 0\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(bots.launches().empty());
}

// A bot that flew its whole time: the full report without the early end.
BotReport flown_report()
{
    BotReport report = full_report();
    // `closed` is what marks a connection that ended early; without it the same numbers count as a
    // finished flight.
    report.closed.reset();
    return report;
}

std::string flown_report_pretty()
{
    std::string text(full_report_pretty);
    std::string_view const closed = "    closed: Some(\n        \"server closed\",\n    ),\n";
    // Derived from the full text so that the two cannot drift apart. If the block above stops
    // matching it, `find` returns npos and `replace` throws, so the mismatch cannot pass
    // unnoticed.
    text.replace(text.find(closed), closed.size(), "    closed: None,\n");
    return text;
}

TEST(HeadlessRunner, SingleBotPrintsItsReportThenTheSummary)
{
    FakeBots bots({ { "scout", FakeBot { flown_report() } } });
    Args args = bot_args(1);
    args.name = "scout";
    args.seconds = 12.5;
    // At 30 ticks a second, 0.02 s is 0.6 of a tick, which rounds to the single cruise tick
    // expected below.
    args.cruise_seconds = 0.02;
    args.hostile = true;
    args.jumper = true;
    args.server_name = "universe.example";
    auto const run = run_runner(args, std::string(server), bots.function());
    ASSERT_TRUE(run.result);
    // With one bot, its error of 0.75 is the worst, the median and the 99th percentile at once.
    // The mined amount is rounded to a whole number, 37.5 to 38.
    EXPECT_EQ(run.out,
        flown_report_pretty()
            + "\nbots ok: 1/1  snapshots: 812  worst prediction error: 0.750 m  median error: 0.750 m  99th percentile error: 0.750 m  deaths: 1  kills: 2"
              "  missiles launched: 4  warps: 3  jumps: 2  docks: 1  sales: 1  credits: -150  mined: 38\n");
    EXPECT_EQ(run.err, "");

    auto const launches = bots.launches();
    ASSERT_EQ(launches.size(), 1u);
    // A lone bot gets the plain name, without an index.
    EXPECT_EQ(launches[0].name, "scout");
    EXPECT_EQ(launches[0].server_addr, SocketAddress(asio::ip::make_address("127.0.0.1"), 7777));
    // --server-name changes nothing in headless mode.
    EXPECT_EQ(launches[0].tls_server_name, "127.0.0.1");
    EXPECT_EQ(launches[0].seconds, 12.5);
    EXPECT_EQ(launches[0].cruise_ticks, 1u);
    EXPECT_TRUE(launches[0].single);
    EXPECT_TRUE(launches[0].hostile);
    EXPECT_FALSE(launches[0].miner);
    EXPECT_TRUE(launches[0].jumper);
    EXPECT_FALSE(launches[0].insecure);
}

TEST(HeadlessRunner, KickedSingleBotPrintsItsReportAndTheKick)
{
    BotReport kicked;
    // The report has no snapshot, yet the bot counts as ok: a kick is taken as a proper end of the
    // run.
    kicked.kicked = "server restarting";
    FakeBots bots({ { "pilot", FakeBot { kicked } } });
    auto const run = run_runner(bot_args(1), std::string(server), bots.function());
    ASSERT_TRUE(run.result);
    EXPECT_TRUE(run.out.starts_with("BotReport {\n    snapshots: 0,\n")) << run.out;
    EXPECT_NE(run.out.find("\n    kicked: Some(\n        \"server restarting\",\n    ),\n"), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("}\nbots ok: 1/1  snapshots: 0  worst prediction error: 0.000 m  median error: 0.000 m  99th percentile error: 0.000 m  deaths: 0  kills: 0"
                                  "  missiles launched: 0  warps: 0  jumps: 0  docks: 0  sales: 0  credits: 0  mined: 0\n"))
        << run.out;
    // The kick goes to the error stream, while the report and the summary stay on standard output.
    EXPECT_EQ(run.err, "kicked: server restarting\n");
}

TEST(HeadlessRunner, ThreeBotsWithAFailureAKickAndANanWorstError)
{
    BotReport first;
    first.snapshots = 100;
    // Printed with three decimals, as 1.235.
    first.max_error = 1.23456;
    first.deaths = 2;
    first.credits = std::numeric_limits<int64_t>::max();
    first.mined = 10.25;
    BotReport third;
    third.snapshots = 50;
    // A NaN is left out of the worst error and of the list behind the quantiles, so all three
    // printed figures come from the first bot alone.
    third.max_error = std::nan("");
    third.kicked = "duplicate login";
    third.kills = 1;
    third.launches = 6;
    third.warps = 2;
    third.jumps = 1;
    third.docks = 3;
    third.sales = 2;
    third.credits = 5; // saturates at the largest i64 with the first
    third.mined = 1.5;
    FakeBots bots({
        { "pilot_0", FakeBot { first } },
        { "pilot_1", fails("connecting to 127.0.0.1:7777") },
        { "pilot_2", FakeBot { third } },
    });
    auto const run = run_runner(bot_args(3), std::string(server), bots.function());
    // After the summary, the run fails: not every bot flew.
    ASSERT_FALSE(run.result);
    // The kicked bot is one of the two that finished; only pilot_1, which returned an error, is
    // missing.
    EXPECT_EQ(run.result.error().one_line(), "2 of 3 bots finished their run");
    // No report is printed when several bots run.
    EXPECT_EQ(run.out,
        "bots ok: 2/3  snapshots: 150  worst prediction error: 1.235 m  median error: 1.235 m  99th percentile error: 1.235 m  deaths: 2  kills: 1  missiles launched: 6"
        "  warps: 2  jumps: 1  docks: 3  sales: 2  credits: 9223372036854775807  mined: 12\n");
    // Follows the bots' order, not their kind: pilot_1 failed and pilot_2 was kicked.
    EXPECT_EQ(run.err, "bot failed: connecting to 127.0.0.1:7777\nkicked: duplicate login\n");

    auto const launches = bots.launches();
    ASSERT_EQ(launches.size(), 3u);
    for (size_t i = 0; i < launches.size(); ++i) {
        EXPECT_EQ(launches[i].name, "pilot_" + std::to_string(i));
        EXPECT_EQ(launches[i].tls_server_name, "127.0.0.1"); // the host without --server-name
        EXPECT_FALSE(launches[i].single);
        EXPECT_EQ(launches[i].cruise_ticks, 240u);
        EXPECT_EQ(launches[i].seconds, 30.0);
    }
    // Started 10 ms apart (a little slack for when each task first runs).
    auto const starts = bots.starts();
    // Compares neighbours, so it starts at the second bot. Only the lower bound is checked,
    // because a busy machine may stretch the gaps.
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 8ms);
}

TEST(HeadlessRunner, AnEmptyServerNameDoesNotStopTheRun)
{
    FakeBots bots;
    Args args = bot_args(2);
    args.server_name = "";
    // The TLS name is the host as written, so "localhost" is expected back and not the address it
    // resolves to.
    auto const run = run_runner(args, "localhost:7777", bots.function());
    ASSERT_TRUE(run.result) << run.result.error().one_line();
    auto const launches = bots.launches();
    ASSERT_EQ(launches.size(), 2u);
    for (auto const& launch : launches)
        EXPECT_EQ(launch.tls_server_name, "localhost");
}

TEST(HeadlessRunner, ResultsAreTakenInStartOrder)
{
    // pilot_0 is still waiting out its 60 ms when the others, started about 10 and 20 ms after it,
    // have failed. Printing in order of completion would put its line last.
    FakeBots bots({
        { "pilot_0", fails("first, but slow", 60ms) },
        { "pilot_1", fails("second, and quick") },
        { "pilot_2", FakeBot { Error::msg("third, chained").context("bot pilot_2") } },
    });
    // Four threads let the bots finish in an order of their own, so the order of the lines has to
    // come from the runner.
    auto const run = run_runner(bot_args(3), std::string(server), bots.function(), 4);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().one_line(), "0 of 3 bots finished their run");
    // An error with context is joined into one line, outermost part first.
    EXPECT_EQ(run.err, "bot failed: first, but slow\nbot failed: second, and quick\nbot failed: bot pilot_2: third, chained\n");
    EXPECT_TRUE(run.out.starts_with("bots ok: 0/3  snapshots: 0  ")) << run.out;
}

TEST(HeadlessRunner, ABotWhoseConnectionEndedEarlyFailed)
{
    BotReport lost;
    lost.snapshots = 40;
    // A reason in `closed` fails the bot although it did see snapshots.
    lost.closed = "connection lost: timed out";
    BotReport flown;
    flown.snapshots = 7;
    FakeBots bots({ { "pilot_0", FakeBot { lost } }, { "pilot_1", FakeBot { flown } } });
    auto const run = run_runner(bot_args(2), std::string(server), bots.function());
    ASSERT_FALSE(run.result);
    // The total counts the bots asked for, and the lost one is missing only from the first number.
    EXPECT_EQ(run.result.error().one_line(), "1 of 2 bots finished their run");
    EXPECT_EQ(run.err, "bot failed: connection lost: timed out\n");
    // The failed bot's counts are not in the totals.
    EXPECT_TRUE(run.out.starts_with("bots ok: 1/2  snapshots: 7  ")) << run.out;

    // A single bot still shows what it saw before its connection ended.
    FakeBots single({ { "pilot", FakeBot { full_report() } } });
    auto const one = run_runner(bot_args(1), std::string(server), single.function());
    ASSERT_FALSE(one.result);
    EXPECT_EQ(one.result.error().one_line(), "0 of 1 bots finished their run");
    // The report goes out before the bot is judged, so its 812 snapshots are shown while the
    // summary still says 0.
    EXPECT_EQ(one.out, std::string(full_report_pretty) + "\nbots ok: 0/1  snapshots: 0  worst prediction error: 0.000 m"
        "  median error: 0.000 m  99th percentile error: 0.000 m  deaths: 0  kills: 0  missiles launched: 0  warps: 0  jumps: 0  docks: 0  sales: 0  credits: 0  mined: 0\n");
    EXPECT_EQ(one.err, "bot failed: server closed\n");
}

TEST(HeadlessRunner, ABotThatSawNoSnapshotFailedUnlessItWasKicked)
{
    BotReport kicked;
    kicked.kicked = "server full";
    // The report is spelled out as `BotReport {}`, since a default `FakeBot` already has one
    // snapshot and would pass.
    FakeBots bots({ { "pilot_0", FakeBot { BotReport {} } }, { "pilot_1", FakeBot { kicked } },
        { "pilot_2", FakeBot { seen_once() } } });
    auto const run = run_runner(bot_args(3), std::string(server), bots.function());
    ASSERT_FALSE(run.result);
    // The kicked bot counts as ok, as in the summary.
    EXPECT_EQ(run.result.error().one_line(), "2 of 3 bots finished their run");
    // pilot_1 has no snapshot either, but its kick takes precedence over that check.
    EXPECT_EQ(run.err, "bot failed: no snapshot during the run\nkicked: server full\n");
    EXPECT_TRUE(run.out.starts_with("bots ok: 2/3  snapshots: 1  ")) << run.out;
}

TEST(HeadlessRunner, FailureAndKickLinesCannotBeForged)
{
    BotReport kicked;
    // Printed raw, the newline would start a second line that reads like a summary.
    kicked.kicked = "bye\nbots ok: 9/9";
    FakeBots bots({ { "pilot_0", FakeBot { kicked } }, { "pilot_1", fails("no\rroute\x1b[2J") } });
    auto const run = run_runner(bot_args(2), std::string(server), bots.function());
    // Line breaks and the escape character come out as visible escapes, so each bot keeps to
    // exactly one line and cannot steer the terminal.
    EXPECT_EQ(run.err, "kicked: bye\\nbots ok: 9/9\nbot failed: no\\rroute\\u{1b}[2J\n");
}

TEST(HeadlessRunner, EveryBotSharesOneClientConfiguration)
{
    FakeBots bots;
    auto const run = run_runner(bot_args(3), std::string(server), bots.function());
    ASSERT_TRUE(run.result);
    auto const launches = bots.launches();
    ASSERT_EQ(launches.size(), 3u);
    // Empty states would all compare equal, so the first one must be filled for the comparison to
    // mean something.
    ASSERT_TRUE(launches[0].client_config.state);
    for (auto const& launch : launches)
        EXPECT_EQ(launch.client_config.state, launches[0].client_config.state);
}

TEST(HeadlessRunner, AStoppedRunStartsNoMoreBotsAndStillPrintsItsSummary)
{
    // Shared, because the runner passes it on in every launch and the wrapper below keeps it too.
    auto const stop = std::make_shared<std::atomic<bool>>(false);
    FakeBots bots;
    // The second bot's start stops the run, as an interrupt would.
    BotFunction stopping = [&bots, stop, inner = bots.function()](BotLaunch launch) {
        // The stop is set while pilot_1 is being launched. That bot still runs, since `inner` is
        // called regardless, and pilot_2 is the first one not to start.
        if (launch.name == "pilot_1")
            stop->store(true);
        return inner(std::move(launch));
    };
    auto const run = run_runner(bot_args(5), std::string(server), stopping, 1, HeadlessControls { .stop = stop });
    auto const launches = bots.launches();
    ASSERT_EQ(launches.size(), 2u);
    for (auto const& launch : launches)
        EXPECT_EQ(launch.stop, stop); // every bot sees the same stop
    // The total stays at the five bots asked for, not the two that started.
    EXPECT_TRUE(run.out.starts_with("bots ok: 2/5  ")) << run.out;
    ASSERT_FALSE(run.result);
    // A stop that leaves bots unstarted makes the run fail, although nothing went wrong for those
    // that flew.
    EXPECT_EQ(run.result.error().one_line(), "2 of 5 bots finished their run");
}

TEST(HeadlessRunner, ADeadTaskEndsTheRunWithoutASummary)
{
    BotReport kicked;
    kicked.kicked = "bye";
    // The middle bot throws, which puts one ordinary result before the failure and one bot after
    // it.
    FakeBots bots({
        { "pilot_0", FakeBot { kicked } },
        { "pilot_1", throws("bot state corrupted") },
        { "pilot_2", FakeBot {} },
    });
    auto const run = run_runner(bot_args(3), std::string(server), bots.function());
    ASSERT_FALSE(run.result);
    // The exception's text becomes the cause beneath the runner's own message.
    EXPECT_EQ(run.result.error().chain(), (std::vector<std::string> { "bot task failed", "bot state corrupted" }));
    // pilot_0 was dealt with before the dead task was reached, so its line is already out.
    EXPECT_EQ(run.err, "kicked: bye\n");
    EXPECT_EQ(run.out, "");
}

TEST(HeadlessRunner, UnusableServerStartsNoBot)
{
    FakeBots bots;
    auto const run = run_runner(bot_args(2), "no-port-here", bots.function());
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().one_line(), "server must be HOST:PORT");
    EXPECT_TRUE(bots.launches().empty());
    EXPECT_EQ(run.out, "");
}

TEST(HeadlessRunner, ARunThatCannotBeFlownIsRefusedBeforeAnyBotStarts)
{
    // One second holds 100 starts at 10 ms each.
    std::string const too_slow = "--count 100000 cannot be flown in --seconds 1: bots start 10 ms apart, so at most "
                                 "100 start within the run; ask for fewer bots or more seconds";
    struct Case {
        uint64_t count;
        double seconds;
        // Without a value the number of open files sets no limit.
        std::optional<uint64_t> file_limit;
        std::optional<std::string> refusal;
    };
    // The start limit is the seconds times 100, but at least one bot. In binary, 0.29 * 100 falls
    // just short of 29, and 29 bots must still be accepted. The file limit keeps 64 files back:
    // 1024 leaves room for 960 bots, and 10 leaves 0 instead of wrapping below zero. The last case
    // takes the largest count with a huge time, where the computed limit must not overflow.
    Case const cases[] = {
        { 0, 1, 1024, std::nullopt },
        { 1, 0, 1024, std::nullopt }, // one bot starts at once, whatever its seconds
        { 100, 1, std::nullopt, std::nullopt },
        { 29, 0.29, std::nullopt, std::nullopt },
        { 100'000, 1, 1'000'000, too_slow },
        { 101, 1, std::nullopt, "--count 101 cannot be flown in --seconds 1: bots start 10 ms apart, so at most 100 "
                                "start within the run; ask for fewer bots or more seconds" },
        { 2, 0, std::nullopt, "--count 2 cannot be flown in --seconds 0: bots start 10 ms apart, so at most 1 start "
                              "within the run; ask for fewer bots or more seconds" },
        { 960, 30, 1024, std::nullopt },
        { 961, 30, 1024, "--count 961 cannot be flown: each bot holds a connection open, and this process may open "
                         "1024 files (ulimit -n), enough for 960 bots" },
        { 2, 30, 10, "--count 2 cannot be flown: each bot holds a connection open, and this process may open 10 files "
                     "(ulimit -n), enough for 0 bots" },
        { std::numeric_limits<uint64_t>::max(), 1e300, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        auto const checked = check_bot_run(c.count, c.seconds, c.file_limit);
        // Turns a success into an empty optional, so accepted and refused cases go through one
        // comparison.
        EXPECT_EQ(checked ? std::nullopt : std::optional(checked.error().one_line()), c.refusal) << c.count;
    }

    // The runner refuses such a run before it looks the server up or starts a bot.
    FakeBots bots;
    Args args = bot_args(100'000);
    args.seconds = 1;
    // This server text would itself fail with "server must be HOST:PORT". Getting the other
    // message proves that the run is checked first.
    auto const run = run_runner(args, "no-port-here", bots.function());
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().one_line(), too_slow);
    EXPECT_TRUE(bots.launches().empty());
    EXPECT_EQ(run.out, "");
}

TEST(HeadlessRunner, InsecureModeNeedsDevAuthAndLoopback)
{
    struct Case {
        std::string_view server;
        bool dev_auth;
        bool allowed;
    };
    // Each condition is missing once: loopback without `--dev-auth`, then an outside address with
    // it. Loopback written as an IPv4-mapped address is refused too, while plain IPv4 and IPv6
    // loopback pass.
    Case const cases[] = {
        { "127.0.0.1:7777", false, false },
        { "192.0.2.1:7777", true, false },
        { "[::ffff:127.0.0.1]:7777", true, false },
        { "127.0.0.1:7777", true, true },
        { "[::1]:7777", true, true },
    };
    for (const auto& c : cases) {
        // Fresh bots for each case, so the launches counted below belong to this run alone.
        FakeBots bots;
        Args args = bot_args(1);
        args.insecure = true;
        args.dev_auth = c.dev_auth;
        auto const run = run_runner(args, std::string(c.server), bots.function());
        EXPECT_EQ(run.result.has_value(), c.allowed) << c.server;
        if (c.allowed) {
            ASSERT_EQ(bots.launches().size(), 1u);
            EXPECT_TRUE(bots.launches()[0].insecure);
        } else {
            // One message covers both causes, whichever condition was missing.
            EXPECT_EQ(run.result.error().one_line(), "headless --insecure requires --dev-auth and a loopback server");
            EXPECT_TRUE(bots.launches().empty()) << c.server;
        }
    }
}

TEST(HeadlessRunner, Names)
{
    // The index is added only when more than one bot runs, and then from 0 on, so even the first
    // of two is "ace_0".
    EXPECT_EQ(bot_name("pilot", 1, 0), "pilot");
    EXPECT_EQ(bot_name("pilot", 3, 2), "pilot_2");
    EXPECT_EQ(bot_name("ace", 2, 0), "ace_0");
}

TEST(HeadlessRunner, WorkersFollowTheBotCountUpToTheCores)
{
    struct Case {
        uint64_t count;
        unsigned cores;
        unsigned workers;
    };
    // One worker for every 256 bots, rounded up, at least one and at most one a core: 257 bots
    // need 2, 1000 need 4, and 100000 would need 391 but stop at 8. With the largest count,
    // rounding up by adding 255 first would wrap around and give a single worker.
    Case const cases[] = {
        { 0, 8, 1 }, { 1, 8, 1 }, { 256, 8, 1 }, { 257, 8, 2 }, { 1000, 8, 4 }, { 100000, 8, 8 },
        { UINT64_MAX, 8, 8 }, { 1000, 0, 1 }, // an unknown core count counts as one
    };
    for (const auto& c : cases)
        EXPECT_EQ(headless_worker_count(c.count, c.cores), c.workers) << c.count << " bots on " << c.cores;
}

TEST(HeadlessRunner, SecondsToTicks)
{
    struct Case {
        double seconds;
        uint64_t ticks;
    };
    // Thirty ticks a second, rounded to the nearest: 0.01 s is 0.3 and gives 0, 0.05 s is 1.5 and
    // gives 2. Negative values and NaN become 0, and anything beyond the range stops at the
    // largest value, since converting such a double directly would be undefined.
    Case const cases[] = {
        { 8, 240 }, { 0.01, 0 }, { 0.02, 1 }, { 0.05, 2 }, { -5, 0 }, { std::nan(""), 0 }, { -INFINITY, 0 },
        { INFINITY, UINT64_MAX }, { 1e30, UINT64_MAX }, { 0, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(seconds_to_ticks(c.seconds), c.ticks) << c.seconds;
}

TEST(HeadlessRunner, WorstErrorIgnoresNan)
{
    HeadlessTotals totals;
    BotReport report;
    report.max_error = std::nan("");
    // A NaN comes first, then again after 2.5: it must neither become the worst error nor displace
    // one already found.
    add_report(totals, report);
    EXPECT_EQ(totals.worst, 0.0);
    report.max_error = 2.5;
    add_report(totals, report);
    report.max_error = std::nan("");
    add_report(totals, report);
    report.max_error = 1.0;
    add_report(totals, report);
    EXPECT_EQ(totals.worst, 2.5);
    // All four reports count as ok, but only the two real errors are listed, in the order they
    // were added.
    EXPECT_EQ(totals.ok, 4u);
    EXPECT_EQ(totals.errors, (std::vector<double> { 2.5, 1.0 }));
}

TEST(HeadlessRunner, MedianAndNinetyNinthPercentileOfTheBotsWorstErrorsByNearestRank)
{
    std::vector<double> hundred;
    // Added from 100 down to 1, so the quantiles are right only if the values get sorted.
    for (int i = 100; i >= 1; --i)
        hundred.push_back(i);
    struct Case {
        std::vector<double> errors;
        double median;
        double p99;
    };
    // The rank is the quantile times the number of values, rounded up, counted from 1 in sorted
    // order. For 3 and 1, the median has rank 1 and is 1, and the 99th percentile has rank 1.98,
    // so 2, and is 3. No value is ever interpolated, and an empty list gives 0.
    std::vector<Case> const cases {
        { {}, 0, 0 },
        { { 0.75 }, 0.75, 0.75 },
        { { 3, 1 }, 1, 3 },
        { { 0.02, 40, 0.01 }, 0.02, 40 },
        { hundred, 50, 99 },
    };
    for (const auto& c : cases) {
        HeadlessTotals totals;
        for (double error : c.errors) {
            BotReport report;
            report.max_error = error;
            // Goes through `add_report`, so the list is filled the same way as in a real run.
            add_report(totals, report);
        }
        EXPECT_EQ(error_quantile(totals, 0.5), c.median) << c.errors.size() << " bots";
        EXPECT_EQ(error_quantile(totals, 0.99), c.p99) << c.errors.size() << " bots";
    }
}

} // namespace
} // namespace tervanix::client
