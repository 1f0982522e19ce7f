// The lossy relay and its program: the typed shares read strictly, a slot
// freed once idle so that a client turned away for want of one gets in, a
// taken port refused with its reason, and the program saying so (and
// showing its defaults in its help) as a person running it sees it.

#include "tests/support/lossy_relay.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace tervanix;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// A UDP socket on 127.0.0.1, a port of its own.
class LoopbackSocket {
public:
    LoopbackSocket()
        : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        // Port 0 lets the kernel pick a free port, so tests running side by side don't collide.
        // The port it picked is read back below with getsockname.
        asio::ip::udp::endpoint const any(asio::ip::address_v4::loopback(), 0);
        if (m_fd < 0 || ::bind(m_fd, any.data(), static_cast<socklen_t>(any.size())) != 0)
            ADD_FAILURE() << "cannot bind a loopback socket";
        sockaddr_storage bound {};
        socklen_t size = sizeof(bound);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &size);
        m_port = ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
    }
    ~LoopbackSocket() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    uint16_t port() const { return m_port; }
    asio::ip::udp::endpoint address() const { return { asio::ip::address_v4::loopback(), m_port }; }

    // UDP promises no arrival, so a test that needs the text to get through calls reaches, which
    // repeats it.
    void send(const asio::ip::udp::endpoint& to, const std::string& text) const
    {
        ::sendto(m_fd, text.data(), text.size(), 0, to.data(), static_cast<socklen_t>(to.size()));
    }

    // The next datagram within `wait`, none when nothing came.
    std::optional<std::string> receive(std::chrono::milliseconds wait) const
    {
        pollfd ready { m_fd, POLLIN, 0 };
        // Zero means the wait ran out and a negative value an error; both count as nothing
        // received.
        if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0)
            return std::nullopt;
        char buffer[2048];
        ssize_t const got = ::recv(m_fd, buffer, sizeof(buffer), 0);
        // An empty datagram gives an empty string, not none. One longer than the buffer is cut to
        // 2048 bytes.
        return got < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, size_t(got)));
    }

    // Sends `text` every 50 ms until the server side takes it; whether it did within `wait`.
    bool reaches(const asio::ip::udp::endpoint& relay, const LoopbackSocket& server, const std::string& text,
        std::chrono::milliseconds wait) const
    {
        auto const until = Clock::now() + wait;
        while (Clock::now() < until) {
            send(relay, text);
            // The 50 ms wait for an answer is also what paces the resends. A datagram with other
            // text is taken off the server's queue and dropped.
            if (auto const got = server.receive(50ms); got && *got == text)
                return true;
        }
        return false;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

TEST(LossyRelayShares, TypedLinesAreReadStrictly)
{
    // No shares means that the line has to be refused.
    struct Case {
        const char* line;
        std::optional<test::LossShares> shares;
    };
    // A single number sets both ways, so "0.3" gives 0.3 and 0.3; of two, the first is the share
    // lost toward the server and the second toward the client. Lines such as "0,5" and "0.2x"
    // begin with a valid number, and catch a parser that stops there and ignores the rest.
    Case const cases[] = {
        { "0.3", test::LossShares { 0.3, 0.3 } },
        { "0 1", test::LossShares { 0, 1 } },
        { "  .5   0.25 ", test::LossShares { 0.5, 0.25 } },
        { "1", test::LossShares { 1, 1 } },
        { "0,5", std::nullopt },
        { "0.2 x", std::nullopt },
        { "0.2x", std::nullopt },
        { "1.5", std::nullopt },
        { "-0.1", std::nullopt },
        { "nan", std::nullopt },
        { "0 1 0", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
    };
    for (auto const& c : cases) {
        auto const shares = test::parse_loss_shares(c.line);
        if (c.shares)
            EXPECT_EQ(shares, *c.shares) << '"' << c.line << '"' << (shares ? "" : ": " + shares.error().one_line());
        else
            EXPECT_FALSE(shares) << '"' << c.line << "\" was taken as " << shares->to_server << " " << shares->to_client;
    }
    // The message quotes the word at fault, not the whole line: for "0.2 x" it names just "x".
    EXPECT_EQ(test::parse_loss_shares("0,5").error().one_line(), "\"0,5\" is not a share from 0 to 1");
    EXPECT_EQ(test::parse_loss_shares("0.2 x").error().one_line(), "\"x\" is not a share from 0 to 1");
}

TEST(LossyRelaySlots, AClientTurnedAwayGetsTheSlotAnIdleClientLeaves)
{
    LoopbackSocket server;
    // With a single slot, the second client can get in only after the first one's slot is freed.
    test::LossyRelay relay(server.address(), { .max_clients = 1, .idle_slot_limit = 400ms });
    LoopbackSocket first;
    LoopbackSocket second;
    ASSERT_TRUE(first.reaches(relay.address(), server, "first", 5s));

    // The one slot is the first client's while it keeps talking.
    second.send(relay.address(), "second");
    // The 600 ms of talking outlast the 400 ms idle limit, while the gaps between datagrams are
    // about 50 ms. A relay that measured a slot's age instead of its silence would free it here
    // and fail the check on freed below.
    auto const talking_until = Clock::now() + 600ms;
    while (Clock::now() < talking_until) {
        first.send(relay.address(), "first");
        std::this_thread::sleep_for(50ms);
    }
    // This empties the server's queue until 100 ms pass without a datagram, so everything the
    // relay let through so far is looked at.
    while (auto const got = server.receive(100ms))
        EXPECT_NE(*got, "second") << "a client past the last slot got through";
    EXPECT_GE(relay.counts().turned_away, 1u);
    EXPECT_EQ(relay.counts().freed, 0u) << "a slot in use was freed";

    // Once the first is quiet the slot is freed, and the second gets it.
    EXPECT_TRUE(second.reaches(relay.address(), server, "second", 10s))
        << "the idle slot was never freed; freed " << relay.counts().freed;
    EXPECT_EQ(relay.counts().freed, 1u);
    // Both clients are counted although they held the one slot in turn, and the second one's
    // refused attempts add nothing.
    EXPECT_EQ(relay.counts().clients, 2u);
}

TEST(LossyRelayPort, ATakenPortIsRefusedWithItsReason)
{
    // This socket stays bound until the test ends, so the relay's own bind to the same port has to
    // fail.
    LoopbackSocket taken;
    auto const relay = test::LossyRelay::open(taken.address(), { .port = taken.port() });
    ASSERT_FALSE(relay) << "the relay listened on a taken port";
    EXPECT_EQ(relay.error().one_line(),
        "cannot listen on 127.0.0.1:" + std::to_string(taken.port()) + ": Address already in use");
}

constexpr const char* relay_program = TERVANIX_LOSSY_RELAY_EXE;

TEST(LossyRelayProgram, HelpShowsTheDefaults)
{
    // The program's path is given twice: once as the file to run and once as the first entry of
    // its argument list.
    auto const help = test::run_process(relay_program, { relay_program, "--help" });
    ASSERT_EQ(help.exit_status, 0) << help.err;
    for (const char* shown : { "127.0.0.1:7777", "0.3", "4096" })
        EXPECT_NE(help.out.find(shown), std::string::npos) << "no default " << shown << " in:\n" << help.out;
}

TEST(LossyRelayProgram, ATakenPortEndsItWithAMessage)
{
    LoopbackSocket taken;
    auto const run = test::run_process(relay_program, { relay_program, "--listen", std::to_string(taken.port()) });
    // The signal goes into the failure text so that a crash can be told from a wrong exit code.
    EXPECT_EQ(run.exit_status, 1) << "signal " << run.signal << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find("Error: cannot listen on 127.0.0.1:" + std::to_string(taken.port())
                  + ": Address already in use"),
        std::string::npos)
        << run.err;
}

TEST(LossyRelayProgram, ABadTypedLineIsRefusedAndAGoodOneTaken)
{
    auto const folder = std::filesystem::path(TERVANIX_BUILD_DIR);
    std::string const own = std::to_string(::getpid()); // runs side by side keep apart
    auto const typed = folder / ("lossy_relay_typed_" + own + ".txt");
    // The stream closes at the end of this statement, so the three lines are in the file before
    // the shell opens it. Two bad lines come before the good one, which shows that a refusal
    // doesn't stop the reading.
    std::ofstream(typed) << "0,5\n0.2 x\n0 1\n";
    // The relay reads the lines as if typed, then the end of its input.
    std::string const script = std::string("exec ") + relay_program + " --listen 0 --loss 0.3 < " + typed.string();
    // The exec in the script replaces the shell, so the process started here is the relay itself
    // and not a shell with the relay as its child.
    test::BackgroundProcess relay("/bin/sh", { "/bin/sh", "-c", script }, folder / ("lossy_relay_typed_" + own + ".log"));
    // This line comes after all the input has been read. Waiting for it gives the checks below
    // that some text is absent their meaning.
    ASSERT_TRUE(relay.wait_for_line("standard input ended: relaying until stopped", 10s)) << relay.output();
    std::string const out = relay.output();
    EXPECT_NE(out.find("refused: \"0,5\" is not a share from 0 to 1"), std::string::npos) << out;
    EXPECT_NE(out.find("refused: \"x\" is not a share from 0 to 1"), std::string::npos) << out;
    // The relay starts with a loss of 0.3, so 0.00/0.00 could come only from reading "0,5" as 0,
    // and 0.20/0.20 below only from "0.2 x" read as 0.2.
    EXPECT_EQ(out.find("loss 0.00/0.00"), std::string::npos) << "\"0,5\" was taken as 0:\n" << out;
    EXPECT_EQ(out.find("loss 0.20/0.20"), std::string::npos) << "\"0.2 x\" was taken as 0.2:\n" << out;
    EXPECT_NE(out.find("loss 0.00/1.00"), std::string::npos) << out;
}

TEST(LossyRelayProgram, SaysWhenAClientIsTurnedAway)
{
    LoopbackSocket server;
    auto const log = std::filesystem::path(TERVANIX_BUILD_DIR)
        / ("lossy_relay_turned_away_" + std::to_string(::getpid()) + ".log");
    test::BackgroundProcess relay(relay_program,
        { relay_program, "--server", "127.0.0.1:" + std::to_string(server.port()), "--max-clients", "1" }, log);
    auto const started = relay.wait_for_line("relaying 127.0.0.1:", 10s);
    ASSERT_TRUE(started) << relay.output();
    // The prefix is cut off and stoi reads the digits after it, stopping at the first character
    // that isn't one, so the rest of the line doesn't matter.
    uint16_t const port = uint16_t(std::stoi(started->substr(std::string("relaying 127.0.0.1:").size())));
    asio::ip::udp::endpoint const address(asio::ip::address_v4::loopback(), port);
    LoopbackSocket first;
    LoopbackSocket second;
    // The first client must hold the slot before the second sends, or the second could take it.
    ASSERT_TRUE(first.reaches(address, server, "first", 5s)) << relay.output();
    // Sent just once, because the message checked below gives an exact count of 1 datagram; the
    // resends of reaches could raise it.
    second.send(address, "second");
    auto const said = relay.wait_for_line("turned away", 10s);
    ASSERT_TRUE(said) << "nothing said of the client turned away:\n" << relay.output();
    EXPECT_EQ(*said, "turned away 1 datagram of new clients: all 1 slots are taken (a slot idle for a minute is freed)");
}

} // namespace
