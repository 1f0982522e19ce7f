// Headless bot runs against the loopback test server's scripted universe, over
// real QUIC: the runner and the bots in this process on a multi-thread
// runtime, the server on its own thread.

#include "client/bots/bot.h"
#include "client/bots/headless.h"
#include "tests/client/game_fixture.h"
#include "tests/support/build_flavour.h"
#include "tests/support/hostile_server.h"
#include "tests/support/test_server.h"
#include "tests/support/universe/universe_server.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;

struct RunOutput {
    Result<void> result;
    std::string out;
    std::string err;
};

// Runs the runs side by side on one multi-thread runtime, as the client's
// headless mode does, and returns each one's result and printed lines.
std::vector<RunOutput> run_headless(const std::vector<Args>& runs, const std::string& server_text)
{
    asio::io_context runtime;
    auto work = asio::make_work_guard(runtime);
    std::vector<std::ostringstream> outs(runs.size());
    std::vector<std::ostringstream> errs(runs.size());
    std::vector<std::future<Result<void>>> results;
    for (size_t i = 0; i < runs.size(); ++i)
        results.push_back(asio::co_spawn(runtime,
            run_headless_bots(runs[i], server_text, run_bot, HeadlessOutput { outs[i], errs[i] }), asio::use_future));
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        threads.emplace_back([&runtime] { runtime.run(); });

    std::vector<RunOutput> done;
    for (size_t i = 0; i < runs.size(); ++i) {
        Result<void> result = results[i].get();
        done.push_back(RunOutput { std::move(result), outs[i].str(), errs[i].str() });
    }
    work.reset();
    runtime.stop();
    for (auto& thread : threads)
        thread.join();
    return done;
}

Args bots(std::string name, uint64_t count, double seconds)
{
    Args args;
    args.headless = true;
    args.name = std::move(name);
    args.count = count;
    args.seconds = seconds;
    args.cruise_seconds = 1;
    args.dev_auth = true;
    args.insecure = true;
    return args;
}

// One total of the summary line, by the text before it ("warps: ").
double total(const std::string& out, const std::string& label)
{
    std::smatch match;
    if (!std::regex_search(out, match, std::regex(label + "(-?[0-9.]+)")))
        return -1;
    return std::stod(match[1].str());
}

class BotsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = test::UniverseServer::start({});
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        address = test::endpoint_text(server->address());
    }

    std::unique_ptr<test::UniverseServer> server;
    std::string address;
};

TEST_F(BotsEndToEnd, TwentyBotsOfEachBehaviourFlyTheirTimeAndAllReport)
{
    // A sanitizer build runs the server and the bots several times slower.
    double const seconds = test::sanitized_build ? 30 : 10;
    uint64_t const snapshots_a_second = test::sanitized_build ? 1 : 10;
    Args wanderers = bots("wanderer", 20, seconds);
    Args hostiles = bots("hostile", 20, seconds);
    hostiles.hostile = true;
    Args miners = bots("miner", 20, seconds);
    miners.miner = true;
    Args jumpers = bots("jumper", 20, seconds);
    jumpers.jumper = true;

    auto const runs = run_headless({ wanderers, hostiles, miners, jumpers }, address);
    char const* const names[] = { "wanderers", "hostiles", "miners", "jumpers" };
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_TRUE(runs[i].result) << names[i] << ": " << runs[i].result.error().one_line();
        EXPECT_TRUE(runs[i].out.starts_with("bots ok: 20/20  ")) << names[i] << ": " << runs[i].out << runs[i].err;
        EXPECT_EQ(runs[i].err, "") << names[i];
        // About 15 snapshots a second for every bot.
        EXPECT_GT(total(runs[i].out, "  snapshots: "), 20 * uint64_t(seconds) * snapshots_a_second)
            << names[i] << ": " << runs[i].out;
    }
    // The miners warp to the belt and fill their holds; the jumpers warp to the gate.
    EXPECT_GT(total(runs[2].out, "  mined: "), 0) << runs[2].out;
    EXPECT_GT(total(runs[2].out, "  warps: "), 0) << runs[2].out;
    EXPECT_GT(total(runs[3].out, "  warps: "), 0) << runs[3].out;
    EXPECT_TRUE(server->wait_for_no_pilots(10s)) << "every bot said goodbye";
}

TEST_F(BotsEndToEnd, AKickedBotPrintsItsReportAndTheKick)
{
    std::thread kicker([&] {
        if (server->wait_for_pilot("ace", 5s))
            server->kick("ace", "server maintenance");
    });
    auto const runs = run_headless({ bots("ace", 1, 20) }, address);
    kicker.join();
    ASSERT_TRUE(runs[0].result) << runs[0].result.error().one_line();
    EXPECT_EQ(runs[0].err, "kicked: server maintenance\n");
    EXPECT_TRUE(runs[0].out.starts_with("BotReport {\n")) << runs[0].out;
    EXPECT_NE(runs[0].out.find("    kicked: Some(\n        \"server maintenance\",\n    ),\n"), std::string::npos)
        << runs[0].out;
    EXPECT_NE(runs[0].out.find("    closed: None,\n"), std::string::npos) << runs[0].out;
    EXPECT_NE(runs[0].out.find("\nbots ok: 1/1  "), std::string::npos) << runs[0].out;
}

TEST_F(BotsEndToEnd, ABotWhoseServerVanishesFailsWithTheLostConnectionAndTheRunEnds)
{
    // The universe goes once the bot has flown a second in the world, so its
    // report has snapshots to show: a fixed half second after sign-in was not
    // always enough for a loaded machine to welcome it.
    std::thread vanisher([&] {
        if (!server->wait_for_pilot("ace", 5s))
            return;
        std::optional<uint64_t> first_input;
        for (auto const until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            auto const ace = server->pilot("ace");
            uint64_t const tick = ace ? ace->last_input_tick : 0;
            if (tick > 0 && !first_input)
                first_input = tick;
            if (first_input && tick >= *first_input + 30)
                break;
        }
        server->vanish();
    });
    auto const started = std::chrono::steady_clock::now();
    // Flies far longer than the transport waits for a silent peer.
    auto const runs = run_headless({ bots("ace", 1, 60) }, address);
    vanisher.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // The bot did not fly its time: it failed, and so did the run.
    ASSERT_FALSE(runs[0].result);
    EXPECT_EQ(runs[0].result.error().one_line(), "0 of 1 bots finished their run");
    EXPECT_EQ(runs[0].err, "bot failed: connection lost: timed out\n");
    // Its report still shows what it saw before.
    EXPECT_NE(runs[0].out.find("    closed: Some(\n        \"connection lost: timed out\",\n    ),\n"), std::string::npos)
        << runs[0].out;
    EXPECT_NE(runs[0].out.find("\nbots ok: 0/1  "), std::string::npos) << runs[0].out;
    EXPECT_NE(runs[0].out.find("    snapshots: "), std::string::npos) << runs[0].out;
    EXPECT_EQ(runs[0].out.find("    snapshots: 0,"), std::string::npos) << runs[0].out;
}

TEST_F(BotsEndToEnd, ABotTheUniverseNeverWelcomesFailsWithALineSayingSo)
{
    // An empty name is the graphical client's hello: the universe answers
    // with its account gateway and never welcomes a pilot into the world.
    auto const runs = run_headless({ bots("", 1, 2) }, address);
    ASSERT_FALSE(runs[0].result);
    EXPECT_EQ(runs[0].result.error().one_line(), "0 of 1 bots finished their run");
    EXPECT_EQ(runs[0].err, "bot failed: not welcomed before the run ended\n");
    EXPECT_TRUE(runs[0].out.starts_with("bots ok: 0/1  snapshots: 0  ")) << runs[0].out;
}

// A server that completes the handshake, reads the hello and then either says
// nothing at all or welcomes the pilot and shows it nothing of the world.
class SilentServerBots : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = test::TestServer::start();
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        address = test::endpoint_text(server->address());
    }

    void serve(std::optional<net::ServerReliable> only_message)
    {
        peer = std::thread([this, only_message = std::move(only_message)] {
            auto connection = server->accept(10s);
            if (!connection)
                return;
            if (!(*connection)->read_client_message())
                return;
            if (only_message)
                (void)(*connection)->write_server_message(*only_message);
            // Answers the transport (keep-alives) until the bot goes away.
            (void)(*connection)->wait_closed(30s);
        });
    }

    void TearDown() override
    {
        if (peer.joinable())
            peer.join();
    }

    std::unique_ptr<test::TestServer> server;
    std::string address;
    std::thread peer;
};

TEST_F(SilentServerBots, NoWelcomeWithinTheConnectionsTimeLimitFailsTheBot)
{
    serve(std::nullopt);
    auto const started = std::chrono::steady_clock::now();
    // Flies far longer than a welcome may take.
    auto const runs = run_headless({ bots("ace", 1, 60) }, address);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    ASSERT_FALSE(runs[0].result);
    EXPECT_EQ(runs[0].result.error().one_line(), "0 of 1 bots finished their run");
    EXPECT_EQ(runs[0].err, "bot failed: not welcomed within 10 s\n");
}

TEST_F(SilentServerBots, AWelcomedBotThatSeesNoSnapshotFails)
{
    serve(net::ServerReliable { fixture::welcome_in_space() });
    auto const runs = run_headless({ bots("ace", 1, 2) }, address);
    ASSERT_FALSE(runs[0].result);
    EXPECT_EQ(runs[0].result.error().one_line(), "0 of 1 bots finished their run");
    EXPECT_EQ(runs[0].err, "bot failed: no snapshot during the run\n");
    // What it saw is still shown.
    EXPECT_TRUE(runs[0].out.starts_with("BotReport {\n    snapshots: 0,\n")) << runs[0].out;
    EXPECT_NE(runs[0].out.find("\nbots ok: 0/1  "), std::string::npos) << runs[0].out;
}

TEST(HostileServerBots, EachBreachOfTheProtocolFailsTheBotWithAClearLine)
{
    struct Case {
        test::HostileMode mode;
        std::string line; // the start of the failure line
    };
    Case const cases[] = {
        { test::HostileMode::malformed, "bot failed: decode failed: " },
        { test::HostileMode::truncated, "bot failed: stream ended inside a frame: 2 of 9 payload bytes\n" },
        // Refused by its announced length, before any of it is held.
        { test::HostileMode::oversized, "bot failed: incoming frame too large: 4294967295\n" },
        // The world's messages before a welcome that never comes.
        { test::HostileMode::out_of_order, "bot failed: not welcomed within 10 s\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(test::hostile_mode_name(c.mode)));
        auto server = test::HostileServer::start(c.mode);
        ASSERT_TRUE(server) << server.error().one_line();
        auto const runs = run_headless({ bots("ace", 1, 30) }, test::endpoint_text((*server)->address()));
        EXPECT_EQ((*server)->served_count(), 1u);
        ASSERT_FALSE(runs[0].result);
        EXPECT_EQ(runs[0].result.error().one_line(), "0 of 1 bots finished their run");
        EXPECT_TRUE(runs[0].err.starts_with(c.line)) << runs[0].err;
        EXPECT_EQ(std::count(runs[0].err.begin(), runs[0].err.end(), '\n'), 1) << runs[0].err;
        EXPECT_NE(runs[0].out.find("bots ok: 0/1  snapshots: 0  "), std::string::npos)
            << runs[0].out;
    }
}

} // namespace
} // namespace tervanix::client
