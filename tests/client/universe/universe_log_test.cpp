// The test universe's log as a person or a script reads it: pilots say hello
// with names that try to forge lines, steer the terminal or flood every line
// that names them.

#include "client/connection.h"
#include "tests/client/loopback_client.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
using tervanix::test::IoThread;
using tervanix::test::run_on;

// Collects a test server's log lines in a vector while two pilots with hostile names connect and
// say hello, then checks what was written about them. The log callback and the test share the
// vector, so each access goes through the mutex. Both connections stay open until the lane lines
// have been compared; they are closed before the last loop, which goes over everything logged by
// then.
TEST(UniverseLog, PilotNamesAreCutToTheLongestHandleAndCannotForgeLines)
{
    // The log callback refers to the mutex and the vector, so both are declared before the server
    // and outlive it.
    std::mutex lock;
    std::vector<std::string> lines;
    test::UniverseServerOptions options;
    options.log = [&](std::string_view line) {
        std::lock_guard guard(lock);
        lines.emplace_back(line);
    };
    auto started = test::UniverseServer::start(std::move(options));
    ASSERT_TRUE(started) << started.error().one_line();
    test::UniverseServer& server = **started;

    std::string const forger = "ace\nconnection from 6.6.6.6\x1b[2J";
    std::string const huge(120'000, 'x');
    IoThread io;
    std::vector<GameConnection> connections;
    for (std::string const& name : { forger, huge }) {
        ConnectTarget const target { "localhost", server.address(), true };
        Result<GameConnection> opened = run_on(io, [&]() -> asio::awaitable<Result<GameConnection>> {
            Result<GameConnection> connection = co_await open_game_connection(target);
            if (connection) {
                // Named first: g++ 12 may destroy a co_await's temporaries twice.
                HelloForm form = HelloWithName { name };
                if (auto hello = co_await send_hello(*connection, std::move(form)); !hello)
                    co_return std::unexpected(std::move(hello).error());
            }
            co_return connection;
        });
        ASSERT_TRUE(opened) << opened.error().one_line();
        connections.push_back(std::move(*opened));
    }
    // The universe knows the names cut to 24 characters.
    std::string const cut_forger = "ace\nconnection from 6.6.";
    ASSERT_TRUE(server.wait_for_pilot(std::string(24, 'x'), 10s));
    ASSERT_TRUE(server.wait_for_pilot(cut_forger, 10s));
    auto const lane_lines = [&] {
        std::lock_guard guard(lock);
        std::vector<std::string> found;
        for (std::string const& line : lines)
            if (auto at = line.find("chat lane opened for "); at != std::string::npos)
                found.push_back(line.substr(at));
        // The two lanes may open in either order; sorting puts the "ace" line ahead of the "xxx"
        // line.
        std::sort(found.begin(), found.end());
        return found;
    };
    // A pilot the server knows may not have its lane line yet, so this polls for up to 10 seconds.
    // After a timeout the comparison below fails and prints what was found.
    for (auto const until = std::chrono::steady_clock::now() + 10s;
         lane_lines().size() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    // The newline was the fourth of the 24 characters; the log drops it, which leaves 23 on one
    // line.
    EXPECT_EQ(lane_lines(), (std::vector<std::string> { "chat lane opened for aceconnection from 6.6.",
                                "chat lane opened for " + std::string(24, 'x') }));

    run_on(io, [&]() -> asio::awaitable<void> {
        for (GameConnection& connection : connections)
            co_await close_connection(connection);
        connections.clear();
        co_await sleep_for(50ms);
    });
    // Taken after the last call of lane_lines, which locks the same non-recursive mutex.
    std::lock_guard guard(lock);
    for (std::string const& line : lines) {
        EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
        // The full name would add 120,000 characters to a line, so a failure prints just the first
        // 200.
        EXPECT_LT(line.size(), 200u) << line.substr(0, 200);
    }
}

} // namespace
} // namespace tervanix::client
