// Headless runs of the built client against the test server running as a
// program of its own: a server that dies or was never there, and a run ended
// by an interrupt.

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <csignal>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;

// Both paths come from macros set outside the sources, so the tests start the binaries they were
// configured with instead of searching PATH.
const std::filesystem::path client_exe = TERVANIX_CLIENT_EXE;
const std::filesystem::path server_exe = TERVANIX_TEST_SERVER_EXE;

// Counts matches that do not overlap, because each search resumes behind the previous match: "aa"
// is found twice in "aaaa". `piece` must not be empty, or the search would stay at the same
// position and never end.
size_t count_of(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// The test server on a free loopback port.
struct ServerProgram {
    // Declared before `process` and so destroyed after it: the folder that holds the log outlives
    // the program writing to it.
    test::TempFolder folder;
    std::unique_ptr<test::BackgroundProcess> process;
    std::string address;

    explicit ServerProgram(std::vector<std::string> extra = {})
    {
        // The first argument is the program's own name, as argv[0]. Port 0 lets the system choose,
        // so servers running at the same time do not compete for one port.
        std::vector<std::string> arguments { server_exe.string(), "--listen", "127.0.0.1:0" };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        process = std::make_unique<test::BackgroundProcess>(server_exe, arguments, folder.path() / "server.log");
        std::string const prefix = "listening on ";
        // The port is known only once the server has printed it, so construction blocks here. A
        // test that holds a `ServerProgram` can use `address` at once.
        auto const line = process->wait_for_line(prefix, 30s);
        if (!line)
            throw std::runtime_error("the test server did not start:\n" + process->output());
        address = line->substr(prefix.size(), line->find(' ', prefix.size()) - prefix.size());
    }

    // A stopped server must go on to hear its SIGTERM.
    ~ServerProgram() { process->send_signal(SIGCONT); }

    // Waits until `count` clients have connected.
    bool wait_for_connections(size_t count, std::chrono::milliseconds wait) const
    {
        auto const until = std::chrono::steady_clock::now() + wait;
        // Counts connections ever logged, not those still open, so a bot that has already left
        // still counts. The log is looked at before the clock, so even a zero `wait` gets one
        // look.
        while (count_of(process->output(), "connection from ") < count) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
};

// The client running headless bots, its output in a file.
struct ClientProgram {
    // Outlives `process` for the same reason as in `ServerProgram`: members are destroyed in
    // reverse order.
    test::TempFolder folder;
    std::unique_ptr<test::BackgroundProcess> process;

    explicit ClientProgram(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), client_exe.string());
        process = std::make_unique<test::BackgroundProcess>(client_exe, arguments, folder.path() / "client.log");
    }
};

// Insecure headless runs are refused without `--dev-auth` and a loopback server, so the two flags
// go together and `address` must be a loopback one. Callers may append further flags to the list.
std::vector<std::string> insecure_bots(const std::string& address, int count, int seconds)
{
    return { "--headless", "--count", std::to_string(count), "--seconds", std::to_string(seconds), "--insecure", "true",
        "--dev-auth", "--server", address };
}

TEST(HeadlessProcess, AServerKilledMidRunFailsEveryBot)
{
    ServerProgram server;
    // Forty seconds of flight keep the bots busy well past the kill and the transport's timeout,
    // so they cannot finish normally first.
    ClientProgram client(insecure_bots(server.address, 6, 40));
    ASSERT_TRUE(server.wait_for_connections(6, 20s)) << server.process->output();
    // Gives the bots time to get past connecting. A bot still connecting would fail with
    // "connecting: " instead of the lost connection expected below.
    std::this_thread::sleep_for(500ms);
    // SIGKILL cannot be caught, so the server gets no chance to say goodbye and the clients are
    // left with silence.
    server.process->send_signal(SIGKILL);
    server.process->wait();

    // The transport gives up on a silent peer after 10 s, long before the bots' time is up.
    auto const summary = client.process->wait_for_line("bots ok: ", 30s);
    ASSERT_TRUE(summary) << client.process->output();
    // The two spaces after the total are part of the match: they keep "0/6" from also matching a
    // longer number such as "0/60".
    EXPECT_TRUE(summary->starts_with("bots ok: 0/6  ")) << *summary;
    EXPECT_EQ(client.process->wait(), 1);
    std::string const output = client.process->output();
    // One line for each bot, but a single closing error for the whole run. The text stops before
    // the reason's end, so whatever detail follows is accepted.
    EXPECT_EQ(count_of(output, "bot failed: connection lost"), 6u) << output;
    EXPECT_EQ(count_of(output, "Error: 0 of 6 bots finished their run\n"), 1u) << output;
}

TEST(HeadlessProcess, ABotTheServerNeverWelcomesFailsTheRun)
{
    ServerProgram server;
    // An empty name is the graphical client's hello: the universe never
    // welcomes it into the world.
    std::vector<std::string> arguments = insecure_bots(server.address, 1, 2);
    arguments.insert(arguments.end(), { "--name", "" });
    ClientProgram client(arguments);
    auto const summary = client.process->wait_for_line("bots ok: ", 30s);
    ASSERT_TRUE(summary) << client.process->output();
    EXPECT_TRUE(summary->starts_with("bots ok: 0/1  snapshots: 0  ")) << *summary;
    EXPECT_EQ(client.process->wait(), 1);
    std::string const output = client.process->output();
    // The bot fails when its two seconds are up, not through a refused connection, and the newline
    // pins the complete reason.
    EXPECT_EQ(count_of(output, "bot failed: not welcomed before the run ended\n"), 1u) << output;
    EXPECT_EQ(count_of(output, "Error: 0 of 1 bots finished their run\n"), 1u) << output;
}

TEST(HeadlessProcess, AnEmptyServerNameChangesNothing)
{
    ServerProgram server;
    std::vector<std::string> arguments = insecure_bots(server.address, 1, 2);
    // A headless bot takes its TLS name from the host in `--server`, so the empty value must
    // neither reach the handshake nor fail the run.
    arguments.insert(arguments.end(), { "--server-name", "" });
    ClientProgram client(arguments);
    auto const summary = client.process->wait_for_line("bots ok: ", 30s);
    ASSERT_TRUE(summary) << client.process->output();
    EXPECT_TRUE(summary->starts_with("bots ok: 1/1  ")) << *summary;
    EXPECT_EQ(client.process->wait(), 0) << client.process->output();
}

TEST(HeadlessProcess, AHostileServerFailsEveryBotWithAClearLine)
{
    ServerProgram server({ "--hostile", "oversized" });
    // The bots have 30 s to fly, so it is the bad frame and not the end of their time that fails
    // them.
    ClientProgram client(insecure_bots(server.address, 3, 30));
    auto const summary = client.process->wait_for_line("bots ok: ", 30s);
    ASSERT_TRUE(summary) << client.process->output();
    EXPECT_TRUE(summary->starts_with("bots ok: 0/3  ")) << *summary;
    EXPECT_EQ(client.process->wait(), 1);
    std::string const output = client.process->output();
    EXPECT_EQ(count_of(output, "bot failed: incoming frame too large: 4294967295\n"), 3u) << output;
    EXPECT_EQ(count_of(output, "Error: 0 of 3 bots finished their run\n"), 1u) << output;
}

TEST(HeadlessProcess, TheHostileModeMustBeOneItKnows)
{
    auto const run = test::run_process(server_exe, { server_exe.string(), "--hostile", "polite" });
    // An unknown mode ends with status 2, while a listen address the server refuses ends with 1.
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.err, "Error: --hostile takes one of silent, malformed, truncated, oversized, out-of-order\n");
}

TEST(HeadlessProcess, NothingListeningFailsTheRun)
{
    // A port that was free a moment ago.
    asio::io_context io;
    // Binding to port 0 makes the system pick a free port. The number has to be read while the
    // socket is open; closing it afterwards leaves nobody listening there.
    asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::string const address = "127.0.0.1:" + std::to_string(socket.local_endpoint().port());
    socket.close();

    ClientProgram client(insecure_bots(address, 3, 5));
    auto const summary = client.process->wait_for_line("bots ok: ", 30s);
    ASSERT_TRUE(summary) << client.process->output();
    EXPECT_TRUE(summary->starts_with("bots ok: 0/3  ")) << *summary;
    EXPECT_EQ(client.process->wait(), 1);
    // A bot that never got through reports "connecting: ", which sets this case apart from the
    // "connection lost" of a server that dies later.
    EXPECT_EQ(count_of(client.process->output(), "bot failed: connecting: "), 3u) << client.process->output();
}

TEST(HeadlessProcess, AnInterruptEndsEveryBotsRunWithItsGoodbye)
{
    ServerProgram server;
    ClientProgram client(insecure_bots(server.address, 4, 60));
    ASSERT_TRUE(server.wait_for_connections(4, 20s)) << server.process->output();
    // Lets each bot be welcomed and see the world: a bot without a snapshot counts as failed, and
    // 4/4 would not be reached.
    std::this_thread::sleep_for(1s);
    // Read before the signal is sent, so the 5 s bound below covers the whole shutdown. With most
    // of the 60 s left, ending that soon can only be the interrupt's doing.
    auto const interrupted = std::chrono::steady_clock::now();
    client.process->send_signal(SIGINT);

    auto const summary = client.process->wait_for_line("bots ok: ", 10s);
    ASSERT_TRUE(summary) << client.process->output();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 5s);
    EXPECT_TRUE(summary->starts_with("bots ok: 4/4  ")) << *summary;
    // Being interrupted is not a failure when every bot had started and flown: the run ends with
    // status 0.
    EXPECT_EQ(client.process->wait(), 0);
    EXPECT_EQ(count_of(client.process->output(), "bot failed: "), 0u) << client.process->output();
    // The server heard every bot's goodbye.
    auto const said = [&] { return count_of(server.process->output(), ": goodbye\n"); };
    // The server may log the last goodbye after the client has exited, so the log is polled for up
    // to 5 s. The loop only waits; the expectation after it decides.
    for (auto const until = std::chrono::steady_clock::now() + 5s; said() < 4 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(said(), 4u) << server.process->output();
}

TEST(HeadlessProcess, ASecondInterruptEndsTheProcessAtOnce)
{
    ServerProgram server;
    // A server that never answers holds the bots in their handshakes, which
    // the first interrupt does not cut short.
    server.process->send_signal(SIGSTOP);
    // Started after the server is stopped, so no handshake can complete before the first
    // interrupt.
    ClientProgram client(insecure_bots(server.address, 2, 60));
    // Before the client has its handler in place, the first SIGINT would end it outright and the
    // test would prove nothing.
    ASSERT_TRUE(client.process->wait_until_catching(SIGINT, 10s)) << client.process->output();
    std::this_thread::sleep_for(500ms);
    client.process->send_signal(SIGINT);
    // The second interrupt waits until the first was handled, because two pending SIGINTs merge
    // into one.
    ASSERT_TRUE(client.process->wait_for_line("interrupted: ", 5s)) << client.process->output();
    client.process->send_signal(SIGINT);
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.process->wait(), -1); // ended by the signal itself
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(HeadlessProcess, TheTestServerListensOnLoopbackOnly)
{
    // Both wildcards, an outside address and loopback written as an IPv4-mapped IPv6 address: the
    // last is refused as well.
    for (std::string const address : { "0.0.0.0:0", "[::]:0", "192.0.2.1:0", "[::ffff:127.0.0.1]:0" }) {
        auto const run = test::run_process(server_exe, { server_exe.string(), "--listen", address });
        EXPECT_EQ(run.exit_status, 1) << address;
        std::string const host = address.substr(address.front() == '[' ? 1 : 0,
            address.rfind(':') - (address.front() == '[' ? 2 : 0));
        EXPECT_EQ(run.err,
            "Error: test server: listens on loopback addresses only (127.0.0.0/8 or ::1), not " + host
                + ": it signs pilots in by name without a password\n")
            << address;
    }
}

} // namespace
} // namespace tervanix::client
