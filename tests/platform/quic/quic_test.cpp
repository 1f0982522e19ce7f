// The QUIC layer over real loopback sockets: a server endpoint on one thread,
// client code on another.

#include "platform/quic/quic.h"
#include "tests/support/io_thread.h"

#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <set>
#include <thread>

using namespace tervanix;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

namespace {

using test::IoThread;

// Hands back the coroutine's own result, so the calling test thread waits until it has finished on
// the loop. That is why lambdas passed here can capture the caller's locals by reference.
template<typename F>
auto run(IoThread& loop, F&& function)
{
    return test::run_on(loop, std::forward<F>(function));
}

// Returns a future instead of waiting, so one side can be started here while the other is driven
// by run(). Whatever the coroutine captures by reference has to stay alive until it has finished,
// which the tests mostly ensure by calling get() before they return.
template<typename F>
auto spawn(IoThread& loop, F&& function)
{
    return test::spawn_on(loop, std::forward<F>(function));
}

std::vector<uint8_t> bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

std::string text(std::span<const uint8_t> data)
{
    return { data.begin(), data.end() };
}

// Suspends only the awaiting coroutine. The loop's thread stays free to run the endpoint's work,
// unlike std::this_thread::sleep_for, which the tests use on their own thread.
asio::awaitable<void> sleep(std::chrono::milliseconds duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

const std::vector<uint8_t> GAME = bytes("tervanix-game/1");
const std::vector<uint8_t> GM = bytes("tervanix-gm/1");

// Port 0 lets the system pick a free port, so tests don't collide. The real port is read back from
// the bound socket's local_endpoint().
asio::ip::udp::endpoint loopback(uint16_t port = 0)
{
    return { asio::ip::make_address("127.0.0.1"), port };
}

// An aggregate, so a test names just the members it changes and keeps the other defaults, as in {
// .foreign_key = true }.
struct ServerOptions {
    std::vector<std::vector<uint8_t>> alpns { GAME, GM };
    std::vector<std::string> names { "localhost" };
    // Pairs the certificate with the private key of a different one.
    bool foreign_key = false;
    // How many bytes a client may have in flight on a stream before the server reads; a small
    // value makes a writer stall early.
    uint64_t stream_window = quic::DEFAULT_STREAM_RECEIVE_WINDOW;
    asio::ip::udp::endpoint address = loopback();
};

class QuicTest : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros need it. They leave this function only, not the test
    // that called it. On success, server is bound and listening, which server_address() and
    // connect() depend on.
    void start_server(ServerOptions options = {})
    {
        auto certificate = quic::make_self_signed_certificate(options.names, { "127.0.0.1", "::1" });
        ASSERT_TRUE(certificate) << certificate.error().one_line();
        quic::ServerSettings settings;
        settings.certificate_pem = certificate->certificate_pem;
        settings.private_key_pem = certificate->private_key_pem;
        // The second certificate carries the same names, but only its key is used. The server then
        // presents the first certificate with a key that does not belong to it, and
        // make_server_config() is still expected to succeed, leaving the mismatch to show up in
        // the handshake.
        if (options.foreign_key) {
            auto other = quic::make_self_signed_certificate(options.names, {});
            ASSERT_TRUE(other);
            settings.private_key_pem = other->private_key_pem;
        }
        settings.alpns = options.alpns;
        settings.stream_receive_window = options.stream_window;
        auto config = quic::make_server_config(std::move(settings));
        ASSERT_TRUE(config) << config.error().one_line();
        auto endpoint = quic::Endpoint::bind(server_loop.executor(), options.address);
        ASSERT_TRUE(endpoint) << endpoint.error().one_line();
        // Stored before listen(), which needs the config; from here server_address() can report
        // the port the system chose.
        server = *endpoint;
        server->listen(*config);
    }

    asio::ip::udp::endpoint server_address() const { return server->local_endpoint(); }

    // Insecure by default, because every server here uses a freshly made self-signed certificate
    // that a verifying client has no reason to trust.
    quic::ClientSettings settings(std::vector<uint8_t> alpn = GAME, bool insecure = true)
    {
        quic::ClientSettings out;
        out.alpn = std::move(alpn);
        out.insecure = insecure;
        return out;
    }

    // Needs start_server() first, since the server's address decides both the socket family and
    // the target. The client endpoint is made on the first call and shared by later ones, so
    // several connections can leave from one socket. Errors from the config or the handshake are
    // returned, not reported, because some tests expect them.
    Result<quic::Connection> connect(quic::ClientSettings client_settings, std::string name = "localhost")
    {
        if (!client) {
            // The wildcard address has to match the server's family: a socket bound to the IPv4
            // wildcard cannot send to ::1.
            auto endpoint = quic::Endpoint::bind(client_loop.executor(),
                { server_address().address().is_v6() ? asio::ip::address(asio::ip::address_v6::any())
                                                     : asio::ip::address(asio::ip::address_v4::any()),
                    0 });
            EXPECT_TRUE(endpoint);
            client = *endpoint;
        }
        auto config = quic::make_client_config(std::move(client_settings));
        if (!config)
            return std::unexpected(config.error());
        return run(client_loop, [&]() -> asio::awaitable<Result<quic::Connection>> {
            co_return co_await client->connect(*config, server_address(), name);
        });
    }

    // For tests that need a config without connect(), which would dereference a server that was
    // never started. A failure is recorded, and an empty config lets the test carry on to its own
    // checks.
    quic::ClientConfig client_config(quic::ClientSettings client_settings)
    {
        auto config = quic::make_client_config(std::move(client_settings));
        EXPECT_TRUE(config) << config.error().one_line();
        return config.value_or(quic::ClientConfig {});
    }

    // Connects to a bound socket nobody reads: the handshake gets no answer.
    asio::awaitable<Result<quic::Connection>> connect_unanswered(quic::ClientConfig config)
    {
        // Runs on the client loop, so client stays null until this coroutine has started. The
        // config parameter is a copy held in the coroutine frame, so the caller's variable need
        // not outlive the attempt.
        if (!client)
            client = quic::Endpoint::bind(client_loop.executor(), loopback()).value();
        // The port is bound, so the system queues the packets without complaint. An unbound port
        // could draw an ICMP error, which would be an answer of a sort.
        co_return co_await client->connect(config, silent.local_endpoint(), "localhost");
    }

    // Waits until a connection is available. On failure it records the error and returns a default
    // connection, so callers need no check of their own.
    quic::Connection accept()
    {
        auto accepted = run(server_loop, [&]() -> asio::awaitable<Result<quic::Connection>> {
            co_return co_await server->accept();
        });
        EXPECT_TRUE(accepted) << accepted.error().one_line();
        return accepted ? *accepted : quic::Connection();
    }

    // A connected pair: client side and server side of one connection.
    std::pair<quic::Connection, quic::Connection> pair()
    {
        // Connecting finishes before accept() is called, so the server has to hold an established
        // connection until someone asks for it.
        start_server();
        auto connection = connect(settings());
        EXPECT_TRUE(connection) << connection.error().one_line();
        // Braced initialisers are evaluated left to right, so first is the client side and second
        // the server side.
        return { connection ? *connection : quic::Connection(), accept() };
    }

    // Declared first: they outlive the endpoints.
    IoThread server_loop;
    IoThread client_loop;
    // Built on server_loop's context, so it must be declared after that loop. Nothing ever
    // receives from it.
    asio::ip::udp::socket silent { server_loop.io(), loopback() };
    std::shared_ptr<quic::Endpoint> server;
    // Empty until connect() or connect_unanswered() first needs it.
    std::shared_ptr<quic::Endpoint> client;
};

TEST_F(QuicTest, EachKindOffersItsOneProtocol)
{
    start_server();
    // Each round accepts its own connection before the next one is made, so the protocol read on
    // the server side belongs to the client just connected. Both rounds share one client endpoint.
    for (auto const& alpn : { GAME, GM }) {
        auto connection = connect(settings(alpn));
        ASSERT_TRUE(connection) << connection.error().one_line();
        EXPECT_EQ(connection->alpn(), text(alpn));
        EXPECT_EQ(accept().alpn(), text(alpn));
    }
}

TEST_F(QuicTest, ServerAcceptingNeitherProtocolFailsTheHandshake)
{
    // The lists have no protocol in common: the server knows a third name only, while the client
    // offers GAME. Negotiation has nothing to pick, and the connection must fail rather than go on
    // without a protocol.
    start_server({ .alpns = { bytes("tervanix-other/1") } });
    auto connection = connect(settings(GAME));
    ASSERT_FALSE(connection);
    EXPECT_TRUE(connection.error().message().starts_with("handshake failed: ")) << connection.error().message();
}

TEST_F(QuicTest, InsecureModeAcceptsASelfSignedCertificateForAnotherName)
{
    start_server({ .names = { "elsewhere.example" } });
    // Two things would fail verification here: the certificate signs itself, and it names a host
    // other than the one asked for. Insecure mode has to overlook both.
    auto connection = connect(settings(GAME, true), "localhost");
    ASSERT_TRUE(connection) << connection.error().one_line();
}

TEST_F(QuicTest, SecureModeRefusesTheSameServer)
{
    start_server({ .names = { "elsewhere.example" } });
    auto connection = connect(settings(GAME, false), "localhost");
    ASSERT_FALSE(connection);
    // The longer prefix ties the refusal to the certificate check, so a handshake failing for some
    // unrelated reason would not pass this test.
    EXPECT_TRUE(connection.error().message().starts_with("handshake failed: certificate verification failed"))
        << connection.error().message();
}

TEST_F(QuicTest, SecureModeRefusesAnUntrustedCertificateForTheRightName)
{
    // The default names include localhost, so the name matches and the missing trust is the only
    // ground for refusal.
    start_server();
    auto connection = connect(settings(GAME, false), "localhost");
    ASSERT_FALSE(connection);
    EXPECT_TRUE(connection.error().message().starts_with("handshake failed: ")) << connection.error().message();
}

TEST_F(QuicTest, InsecureModeStillRefusesAKeyThatIsNotTheCertificates)
{
    start_server({ .foreign_key = true });
    // Insecure mode drops the checks on who signed the certificate and whom it names. The TLS
    // handshake still has the server sign with its private key, and that signature does not verify
    // against the certificate's public key.
    auto connection = connect(settings(GAME, true));
    ASSERT_FALSE(connection);
    EXPECT_TRUE(connection.error().message().starts_with("handshake failed: ")) << connection.error().message();
}

TEST_F(QuicTest, ServerNamesTheClientCannotPresentAreRefusedBeforeSending)
{
    start_server();
    // Covers an empty name, a space, an empty label between two dots, and a label with a leading
    // hyphen and a forbidden character. Comparing the whole message shows that the name check
    // itself refused, not a later handshake.
    for (std::string name : { "", "bad name", "a..b", "-x!" }) {
        auto connection = connect(settings(), name);
        ASSERT_FALSE(connection) << name;
        EXPECT_EQ(connection.error().message(), "invalid server name: " + name);
    }
    EXPECT_TRUE(quic::check_server_name("game.example.org"));
    // Address literals of both families count as names too, although "::1" would not pass as a
    // host name.
    EXPECT_TRUE(quic::check_server_name("127.0.0.1"));
    EXPECT_TRUE(quic::check_server_name("::1"));
}

TEST_F(QuicTest, StreamsEchoBothWaysWhoeverOpensThem)
{
    // The two halves mirror each other so that both open_bi() and accept_bi() are tried on each
    // side. Every coroutine returns its error text in place of the expected word, so a failed
    // comparison shows what went wrong.
    auto [client_side, server_side] = pair();
    // Client-opened stream, echoed by the server.
    auto echo = spawn(server_loop, [&]() -> asio::awaitable<std::string> {
        auto stream = co_await server_side.accept_bi();
        if (!stream)
            co_return stream.error().one_line();
        // Exactly the length of "hello". read_exact() completes once the buffer is full, so
        // neither side has to finish its stream.
        std::vector<uint8_t> buffer(5);
        auto got = co_await stream->recv.read_exact(buffer);
        if (!got)
            co_return got.error().one_line();
        auto wrote = co_await stream->send.write_all(buffer);
        co_return wrote ? "ok" : wrote.error().one_line();
    });
    auto answer = run(client_loop, [&]() -> asio::awaitable<std::string> {
        auto stream = co_await client_side.open_bi();
        if (!stream)
            co_return stream.error().one_line();
        auto wrote = co_await stream->send.write_all(bytes("hello"));
        if (!wrote)
            co_return wrote.error().one_line();
        std::vector<uint8_t> buffer(5);
        auto got = co_await stream->recv.read_exact(buffer);
        co_return got ? text(buffer) : got.error().one_line();
    });
    EXPECT_EQ(answer, "hello");
    // Besides checking the result, this waits for the server coroutine, which uses server_side by
    // reference.
    EXPECT_EQ(echo.get(), "ok");

    // Server-opened stream: the client sees it with its first data.
    auto opened = spawn(server_loop, [&]() -> asio::awaitable<std::string> {
        auto stream = co_await server_side.open_bi();
        if (!stream)
            co_return stream.error().one_line();
        // Writing has to come before reading: the client learns of the stream from its first data,
        // so waiting for the reply first would leave both sides waiting.
        auto wrote = co_await stream->send.write_all(bytes("lane"));
        if (!wrote)
            co_return wrote.error().one_line();
        std::vector<uint8_t> buffer(5);
        auto got = co_await stream->recv.read_exact(buffer);
        co_return got ? text(buffer) : got.error().one_line();
    });
    auto lane = run(client_loop, [&]() -> asio::awaitable<std::string> {
        auto stream = co_await client_side.accept_bi();
        if (!stream)
            co_return stream.error().one_line();
        std::vector<uint8_t> buffer(4);
        auto got = co_await stream->recv.read_exact(buffer);
        if (!got)
            co_return got.error().one_line();
        auto wrote = co_await stream->send.write_all(bytes("reply"));
        co_return wrote ? text(buffer) : wrote.error().one_line();
    });
    EXPECT_EQ(lane, "lane");
    EXPECT_EQ(opened.get(), "reply");
}

// A stream that ends early is not an error for read_exact(): it returns the shorter count, and a
// full count means the buffer was filled. After the end, further reads give 0.
TEST_F(QuicTest, ReadExactTellsAnEarlyEndApart)
{
    auto [client_side, server_side] = pair();
    spawn(server_loop, [&]() -> asio::awaitable<void> {
        auto stream = co_await server_side.accept_bi();
        if (!stream)
            co_return;
        co_await stream->send.write_all(bytes("abc"));
        (void)stream->send.finish();
        // Takes the client's "x", the byte that made the stream visible to accept_bi().
        std::vector<uint8_t> sink(1);
        co_await stream->recv.read_exact(sink);
    });
    auto reads = run(client_loop, [&]() -> asio::awaitable<std::vector<size_t>> {
        auto stream = co_await client_side.open_bi();
        co_await stream->send.write_all(bytes("x"));
        // Larger than the three bytes sent, so the first read can complete only through the end of
        // the stream.
        std::vector<uint8_t> buffer(10);
        auto first = co_await stream->recv.read_exact(buffer);
        auto second = co_await stream->recv.read_exact(buffer);
        auto third = co_await stream->recv.read_some(buffer);
        // An error turns into 99, which no read into a 10-byte buffer can return, so it cannot be
        // mistaken for a count. The expected 3, 0, 0 is the short read of "abc", then the end seen
        // by read_exact() and again by read_some().
        co_return std::vector<size_t> { first.value_or(99), second.value_or(99), third.value_or(99) };
    });
    EXPECT_EQ(reads, (std::vector<size_t> { 3, 0, 0 }));
}

// The two abrupt endings differ in direction: a reset gives up what one side sends and surfaces in
// the peer's read, while a stop refuses what the peer sends and surfaces in the peer's write. Each
// uses a stream of its own.
TEST_F(QuicTest, ResetAndStopReachThePeer)
{
    auto [client_side, server_side] = pair();
    auto server_result = spawn(server_loop, [&]() -> asio::awaitable<std::string> {
        auto stream = co_await server_side.accept_bi();
        if (!stream)
            co_return stream.error().one_line();
        stream->send.reset(7);
        co_return "reset";
    });
    auto client_result = run(client_loop, [&]() -> asio::awaitable<std::string> {
        auto stream = co_await client_side.open_bi();
        co_await stream->send.write_all(bytes("x"));
        std::vector<uint8_t> buffer(4);
        auto got = co_await stream->recv.read_exact(buffer);
        co_return got ? "read" : got.error().one_line();
    });
    EXPECT_EQ(client_result, "stream reset by peer (code 7)");
    EXPECT_EQ(server_result.get(), "reset");

    auto stopped = spawn(server_loop, [&]() -> asio::awaitable<std::string> {
        auto stream = co_await server_side.accept_bi();
        if (!stream)
            co_return stream.error().one_line();
        stream->recv.stop(9);
        // Keeps the stream object alive for a while after the stop instead of dropping it at once.
        co_await sleep(50ms);
        co_return "stopped";
    });
    auto write_error = run(client_loop, [&]() -> asio::awaitable<std::string> {
        auto stream = co_await client_side.open_bi();
        std::vector<uint8_t> chunk(1000, 1);
        // The stop needs time to travel, so the first writes may well succeed. The loop keeps
        // writing with short pauses until one fails; the bound of 10,000 rounds turns a stop that
        // never arrives into "never stopped" rather than an endless test.
        for (int i = 0; i < 10'000; ++i) {
            auto wrote = co_await stream->send.write_all(chunk);
            if (!wrote)
                co_return wrote.error().one_line();
            co_await sleep(1ms);
        }
        co_return "never stopped";
    });
    EXPECT_TRUE(write_error.starts_with("stream stopped by peer")) << write_error;
    EXPECT_EQ(stopped.get(), "stopped");
}

TEST_F(QuicTest, LargeTransfersSurviveFlowControlBothWays)
{
    auto [client_side, server_side] = pair();
    std::vector<uint8_t> payload(5 * 1024 * 1024);
    // The first term alone repeats every 256 bytes, so shifted or swapped blocks would look alike.
    // The second raises the pattern by one every 4093 bytes: byte 0 is 0, while byte 4096 is 0 +
    // 4096 / 4093 = 1. Blocks of 4 KiB put in the wrong place therefore show.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 31 + i / 4093);
    auto echo = spawn(server_loop, [&]() -> asio::awaitable<bool> {
        auto stream = co_await server_side.accept_bi();
        if (!stream)
            co_return false;
        std::vector<uint8_t> buffer(64 * 1024);
        for (;;) {
            auto got = co_await stream->recv.read_some(buffer);
            if (!got)
                co_return false;
            // Zero bytes means the client has finished its side. Everything read so far has been
            // written back by then, so the echo can finish as well.
            if (*got == 0)
                break;
            if (!co_await stream->send.write_all(std::span(buffer).first(*got)))
                co_return false;
        }
        co_return stream->send.finish().has_value();
    });
    auto received = run(client_loop, [&]() -> asio::awaitable<std::vector<uint8_t>> {
        auto stream = co_await client_side.open_bi();
        // One byte more than expected. The read then ends through the finish of the echo, and a
        // surplus byte would make the size 5,242,881 instead of passing unnoticed.
        std::vector<uint8_t> out(payload.size() + 1);
        auto reader = [&]() -> asio::awaitable<size_t> {
            auto got = co_await stream->recv.read_exact(out);
            co_return got.value_or(0);
        };
        auto writer = [&]() -> asio::awaitable<void> {
            co_await stream->send.write_all(payload);
            (void)stream->send.finish();
        };
        // Reading and writing must overlap. The server stops reading while its own writes are
        // blocked, so a client that sent the whole payload before reading could end up waiting for
        // a server that waits for it. The writer yields nothing, so the combined result is just
        // the reader's size.
        size_t const size = co_await (reader() && writer());
        out.resize(size);
        co_return out;
    });
    EXPECT_TRUE(echo.get());
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
}

TEST_F(QuicTest, DatagramsTravelBothWaysUpToTheirLimit)
{
    auto [client_side, server_side] = pair();
    // Read once and kept, because the limit may rise later; a datagram of this size still fits
    // under a higher one.
    size_t const max = client_side.max_datagram_size();
    EXPECT_GE(max, 1000u);
    // Nothing has been sent yet, so the free space equals the whole buffer, 1 MiB.
    EXPECT_EQ(client_side.datagram_send_buffer_space(), 1024u * 1024u);

    std::vector<uint8_t> largest(max, 0x5a);
    ASSERT_TRUE(client_side.send_datagram(bytes("ping")));
    ASSERT_TRUE(client_side.send_datagram(largest));
    // Path MTU discovery may raise the limit at any moment, so the refused
    // datagram is larger than any UDP payload could be.
    auto too_large = client_side.send_datagram(std::vector<uint8_t>(65536));
    ASSERT_FALSE(too_large);
    EXPECT_TRUE(too_large.error().message().starts_with("datagram too large: ")) << too_large.error().message();

    // Both datagrams may arrive before anyone reads, so they have to be queued, in order and with
    // their boundaries kept: 4 bytes for "ping", then the largest. A failed read is recorded as
    // size 0, which matches neither.
    auto received = run(server_loop, [&]() -> asio::awaitable<std::vector<size_t>> {
        std::vector<size_t> sizes;
        for (int i = 0; i < 2; ++i) {
            auto datagram = co_await server_side.read_datagram();
            sizes.push_back(datagram ? datagram->size() : 0);
        }
        co_return sizes;
    });
    EXPECT_EQ(received, (std::vector<size_t> { 4, max }));

    ASSERT_TRUE(server_side.send_datagram(bytes("pong")));
    auto answer = run(client_loop, [&]() -> asio::awaitable<std::string> {
        auto datagram = co_await client_side.read_datagram();
        co_return datagram ? text(*datagram) : datagram.error().one_line();
    });
    EXPECT_EQ(answer, "pong");
}

// While nothing comes back (the peer's loop is held) the congestion window
// fills at once and then the outgoing buffer. A full buffer gives way to the
// newest datagrams: every send goes on succeeding, the oldest unsent ones are
// dropped, and once the peer answers again the newest reach it.
TEST_F(QuicTest, AFullDatagramBufferDropsItsOldestForTheNewest)
{
    auto [client_side, server_side] = pair();
    std::promise<void> release;
    // Occupies the server loop's thread, so the server endpoint can neither read nor acknowledge
    // anything. A shared future keeps the handler copyable. If an ASSERT leaves the test early,
    // destroying the promise also ends the wait, so the loop is not held for good.
    asio::post(server_loop.executor(), [held = release.get_future().share()] { held.wait(); });

    constexpr uint32_t count = 1500; // half as much again as the buffer holds
    constexpr size_t size = 1000;
    // In all 1500 × 1000 = 1,500,000 bytes go in, against 1,048,576 of buffer, so at most 1048
    // datagrams can wait at once. Each starts with its index so the receiver can tell which ones
    // survived.
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> datagram(size, 0);
        std::memcpy(datagram.data(), &i, sizeof i);
        auto sent = client_side.send_datagram(datagram);
        ASSERT_TRUE(sent) << "datagram " << i << ": " << sent.error().one_line();
        // Dropping old datagrams gives space back. If more were credited than was taken, the free
        // space would climb past the size of the buffer.
        ASSERT_LE(client_side.datagram_send_buffer_space(), 1024u * 1024u);
    }
    // Less free space than one more datagram needs. It must be read before the server loop is
    // released, since acknowledgements would drain the buffer.
    EXPECT_LT(client_side.datagram_send_buffer_space(), size) << "the buffer is full";
    release.set_value();

    auto received = run(server_loop, [&]() -> asio::awaitable<std::set<uint32_t>> {
        std::set<uint32_t> seen;
        auto read = [&]() -> asio::awaitable<void> {
            // Stops at the last index, 1499, whichever others came before it. A failed read or an
            // odd size ends the loop too, and the checks below then judge what was seen.
            while (!seen.contains(count - 1)) {
                auto datagram = co_await server_side.read_datagram();
                if (!datagram || datagram->size() != size)
                    co_return;
                uint32_t index = 0;
                std::memcpy(&index, datagram->data(), sizeof index);
                seen.insert(index);
            }
        };
        // A lost last datagram would leave the read waiting forever, so the timer ends it after 20
        // seconds. The set lives outside the reader and keeps what arrived until then.
        co_await (read() || sleep(20s));
        co_return seen;
    });
    EXPECT_TRUE(received.contains(count - 1)) << "the newest arrives; " << received.size() << " arrived";
    // With at most 1048 datagrams held, the oldest one left at the end has index 452 or above.
    // Index 200 could have arrived only by leaving at once, with the first 200,000 bytes, which is
    // more than the congestion window lets out unanswered.
    EXPECT_FALSE(received.contains(200)) << "an old one waiting in the full buffer was dropped";
}

TEST_F(QuicTest, RoundTripEstimateIsPositiveAfterTraffic)
{
    auto [client_side, server_side] = pair();
    ASSERT_TRUE(client_side.send_datagram(bytes("ping")));
    // Receiving the datagram shows that traffic has passed before the estimate is read. The bounds
    // are wide on purpose: more than zero, and less than a second over loopback.
    run(server_loop, [&]() -> asio::awaitable<void> { co_await server_side.read_datagram(); });
    EXPECT_GT(client_side.rtt().count(), 0);
    EXPECT_LT(client_side.rtt(), 1s);
}

TEST_F(QuicTest, PeerSeesTheCloseCodeAndReason)
{
    auto [client_side, server_side] = pair();
    // A read left waiting on the client, to show that operations already under way fail with the
    // same text that closed() reports.
    auto pending_read = spawn(client_loop, [&]() -> asio::awaitable<std::string> {
        auto datagram = co_await client_side.read_datagram();
        co_return datagram ? "datagram" : datagram.error().message();
    });
    // Called straight from the test thread, not from a coroutine on the server loop.
    server_side.close(7, "kicked");
    auto info = run(client_loop, [&]() -> asio::awaitable<quic::CloseInfo> { co_return co_await client_side.closed(); });
    EXPECT_EQ(info.origin, quic::CloseOrigin::Peer);
    EXPECT_TRUE(info.application);
    EXPECT_EQ(info.code, 7u);
    EXPECT_EQ(info.reason, "kicked");
    EXPECT_EQ(info.description, "connection closed by peer: application code 7 \"kicked\"");
    EXPECT_EQ(pending_read.get(), info.description);

    // The closing side knows its own close without waiting for the peer. Its origin is Local, and
    // the description lacks "by peer", which tells the two ends apart in messages.
    auto own = server_side.close_info();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->origin, quic::CloseOrigin::Local);
    EXPECT_EQ(own->description, "connection closed: application code 7 \"kicked\"");
    // An operation begun after the close fails with the close's description too, rather than
    // waiting for a stream.
    auto opened = run(server_loop, [&]() -> asio::awaitable<std::string> {
        auto stream = co_await server_side.open_bi();
        co_return stream ? "opened" : stream.error().message();
    });
    EXPECT_EQ(opened, own->description);
}

TEST_F(QuicTest, AVanishedPeerIsDetectedWithinTheIdleTimeout)
{
    start_server();
    auto client_settings = settings();
    client_settings.idle_timeout = 600ms;
    // Pings go out several times per timeout, but with nobody answering they must not hold the
    // connection open by themselves.
    client_settings.keep_alive = 200ms;
    auto connection = connect(client_settings);
    ASSERT_TRUE(connection) << connection.error().one_line();
    // The server side goes without a close reaching the client, so silence is the client's only
    // clue. The result below is therefore a Transport timeout and not a Peer close.
    accept().abandon();
    auto const started = std::chrono::steady_clock::now();
    auto info = run(client_loop, [&]() -> asio::awaitable<quic::CloseInfo> { co_return co_await connection->closed(); });
    EXPECT_EQ(info.description, "connection lost: timed out");
    EXPECT_EQ(info.origin, quic::CloseOrigin::Transport);
    // Far above the 600 ms timeout, to leave room for a loaded machine while still catching a loss
    // that goes unnoticed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(QuicTest, KeepAliveHoldsAnIdleConnectionOpen)
{
    start_server();
    auto client_settings = settings();
    client_settings.idle_timeout = 600ms;
    // Four pings fit into each idle timeout, 4 × 150 = 600 ms, so a single delayed one does not
    // end the connection.
    client_settings.keep_alive = 150ms;
    auto connection = connect(client_settings);
    ASSERT_TRUE(connection) << connection.error().one_line();
    // Kept in a variable so that the server's handle lives through the whole wait.
    auto server_side = accept();
    // Two and a half idle timeouts, 2.5 × 600 ms. Only the test thread sleeps; both loops go on
    // running, and neither end may have closed afterwards.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(connection->close_info());
    EXPECT_FALSE(server_side.close_info());
}

TEST_F(QuicTest, AServerThatNeverAnswersTimesTheAttemptOut)
{
    auto client_settings = settings();
    // The idle timeout also bounds the handshake, since no packet ever comes back to restart it.
    client_settings.idle_timeout = 300ms;
    auto const config = client_config(client_settings);
    auto result = run(client_loop, [&] { return connect_unanswered(config); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "connection lost: timed out");
}

TEST_F(QuicTest, ClosingTheEndpointCancelsAConnectAtOnce)
{
    auto const config = client_config(settings());
    auto attempt = spawn(client_loop, [&] { return connect_unanswered(config); });
    // Gives the coroutine time to bind the client endpoint and send its first packets. The close
    // below uses that endpoint, which does not exist before.
    std::this_thread::sleep_for(100ms);
    auto const started = std::chrono::steady_clock::now();
    client->close();
    // A bounded wait, so a connect that ignored the close would fail the test here instead of
    // blocking in get().
    ASSERT_EQ(attempt.wait_for(2s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    auto result = attempt.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "endpoint closed");
}

TEST_F(QuicTest, CancellingTheAwaitingCoroutineAbandonsTheConnect)
{
    auto const config = client_config(settings());
    auto const started = std::chrono::steady_clock::now();
    auto outcome = run(client_loop, [&]() -> asio::awaitable<std::string> {
        // The operator cancels the loser and then waits for it to end, so the time measured below
        // includes the connect's own winding up. Index 1 is the second operand, the timer. A
        // connect that ignored cancellation would hold this up until its own timeout.
        auto raced = co_await (connect_unanswered(config) || sleep(100ms));
        co_return raced.index() == 1 ? "timer" : "connect";
    });
    EXPECT_EQ(outcome, "timer");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(QuicTest, ClosingTheEndpointFailsPendingOperationsAndTellsThePeer)
{
    auto [client_side, server_side] = pair();
    auto pending = spawn(client_loop, [&]() -> asio::awaitable<std::string> {
        auto datagram = co_await client_side.read_datagram();
        co_return datagram ? "datagram" : datagram.error().message();
    });
    // Lets the read reach its waiting state, so that the close has a pending operation to fail.
    std::this_thread::sleep_for(20ms);
    client->close();
    ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(pending.get(), "endpoint closed");
    // The two ends see different things: the client's operations report "endpoint closed", while
    // the server gets an ordinary close from its peer with code 0.
    auto info = run(server_loop, [&]() -> asio::awaitable<quic::CloseInfo> { co_return co_await server_side.closed(); });
    EXPECT_EQ(info.origin, quic::CloseOrigin::Peer);
    EXPECT_EQ(info.code, 0u);
    // The connection handle outlives its endpoint, and using it then yields an error.
    EXPECT_FALSE(client_side.send_datagram(bytes("late")));
}

TEST_F(QuicTest, WaitIdleReturnsOnceClosesAreOutAndGivesUpAfterItsTime)
{
    auto [client_side, server_side] = pair();
    auto const started = std::chrono::steady_clock::now();
    // The connection is still open, so the endpoint is not idle and the call has to use up its
    // whole 100 ms before giving up.
    run(client_loop, [&]() -> asio::awaitable<void> { co_await client->wait_idle(100ms); });
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);

    // A closed connection lingers a few probe timeouts, which grow with the
    // round trips measured; on a loaded machine that is seconds. The limit is
    // far beyond that, so returning well before it shows the close went out.
    client_side.close(0, "bye");
    auto const closing = std::chrono::steady_clock::now();
    run(client_loop, [&]() -> asio::awaitable<void> { co_await client->wait_idle(20s); });
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 10s);
    // The reason reaching the server confirms that the close was really sent, not just forgotten
    // locally.
    auto info = run(server_loop, [&]() -> asio::awaitable<quic::CloseInfo> { co_return co_await server_side.closed(); });
    EXPECT_EQ(info.reason, "bye");
}

// QUIC limits how many streams a peer may open and raises the limit as earlier ones end. Both
// sides finish each stream before the next is opened, so the 250 can all pass only if finished
// streams are given back; otherwise open_bi() would wait for good.
TEST_F(QuicTest, ManyStreamsOneAfterAnotherPassThePeersStreamLimit)
{
    auto [client_side, server_side] = pair();
    auto server_count = spawn(server_loop, [&]() -> asio::awaitable<int> {
        int count = 0;
        for (int i = 0; i < 250; ++i) {
            auto stream = co_await server_side.accept_bi();
            if (!stream)
                break;
            // Larger than the single byte sent, so a count of 1 means that the byte and the end of
            // the stream have both arrived.
            std::vector<uint8_t> buffer(8);
            auto got = co_await stream->recv.read_exact(buffer);
            if (!got || *got != 1)
                break;
            co_await stream->send.write_all(std::span(buffer).first(1));
            (void)stream->send.finish();
            ++count;
        }
        co_return count;
    });
    auto client_count = run(client_loop, [&]() -> asio::awaitable<int> {
        int count = 0;
        for (int i = 0; i < 250; ++i) {
            auto stream = co_await client_side.open_bi();
            if (!stream)
                break;
            // The index runs to 249 and fits in a byte, so each stream carries its own value and
            // an echo from another stream would be noticed.
            uint8_t const one = static_cast<uint8_t>(i);
            co_await stream->send.write_all(std::span(&one, 1));
            (void)stream->send.finish();
            std::vector<uint8_t> buffer(8);
            auto got = co_await stream->recv.read_exact(buffer);
            if (!got || *got != 1 || buffer[0] != one)
                break;
            ++count;
        }
        co_return count;
    });
    EXPECT_EQ(client_count, 250);
    EXPECT_EQ(server_count.get(), 250);
}

// The payload is eight times the stream window: 64 KiB against 8 KiB. The write must stay pending
// while the server holds the stream unread, and complete once it reads.
TEST_F(QuicTest, AWriterWaitsForTheReadersFlowControl)
{
    start_server({ .stream_window = 8 * 1024 });
    auto connection = connect(settings());
    ASSERT_TRUE(connection);
    auto server_side = accept();
    std::vector<uint8_t> payload(64 * 1024, 3);
    // Atomic because the client loop's thread sets it while the test thread reads it.
    std::atomic<bool> written = false;
    auto writer = spawn(client_loop, [&]() -> asio::awaitable<bool> {
        auto stream = co_await connection->open_bi();
        if (!stream)
            co_return false;
        auto wrote = co_await stream->send.write_all(payload);
        written = true;
        (void)stream->send.finish();
        // Waits for the server to finish its side, which it does after reading everything, so the
        // stream is not let go while data is still on its way.
        std::vector<uint8_t> sink(1);
        co_await stream->recv.read_exact(sink);
        co_return wrote.has_value();
    });
    // Accepting is kept apart from reading: the stream sits in the test, unread, while the check
    // on written is made.
    auto stream = run(server_loop, [&]() -> asio::awaitable<Result<quic::BiStream>> { co_return co_await server_side.accept_bi(); });
    ASSERT_TRUE(stream);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(written);
    auto total = run(server_loop, [&]() -> asio::awaitable<size_t> {
        // The spare byte makes the read last until the client's finish, so total counts all that
        // was sent.
        std::vector<uint8_t> buffer(payload.size() + 1);
        auto got = co_await stream->recv.read_exact(buffer);
        (void)stream->send.finish();
        co_return got.value_or(0);
    });
    EXPECT_EQ(total, payload.size());
    EXPECT_TRUE(writer.get());
    EXPECT_TRUE(written);
}

TEST_F(QuicTest, IPv6LoopbackWorksWhereAvailable)
{
    // Tries the address itself, because a system can support IPv6 sockets and still have no ::1 to
    // bind. The error_code overloads turn a refusal into a skip instead of an exception.
    asio::ip::udp::socket probe(server_loop.io());
    std::error_code error;
    probe.open(asio::ip::udp::v6(), error);
    if (!error)
        probe.bind({ asio::ip::make_address("::1"), 0 }, error);
    if (error)
        GTEST_SKIP() << "no IPv6 loopback: " << error.message();
    probe.close();
    start_server({ .address = { asio::ip::make_address("::1"), 0 } });
    auto connection = connect(settings(), "localhost");
    ASSERT_TRUE(connection) << connection.error().one_line();
    // connect() chose an IPv6 client socket from the server's address, and the server sees the
    // peer under that family.
    EXPECT_TRUE(accept().remote_endpoint().address().is_v6());
}

// Headless bots share one io_context run by several threads: every
// operation may run on any of them, and each endpoint keeps its own order.
TEST(QuicThreads, ManyConnectionsOnMultiThreadedContexts)
{
    constexpr int THREADS = 4;
    constexpr int CLIENTS = 8;
    constexpr int MESSAGES = 200;
    asio::io_context server_io;
    asio::io_context client_io;
    // The threads start before there is anything to do. Without the guards, run() would find no
    // work and return at once, leaving the contexts with no threads.
    auto server_work = asio::make_work_guard(server_io);
    auto client_work = asio::make_work_guard(client_io);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // Each context gets four threads of its own, eight in total, so server and client work run
        // in parallel as well as among themselves.
        threads.emplace_back([&] { server_io.run(); });
        threads.emplace_back([&] { client_io.run(); });
    }

    auto certificate = quic::make_self_signed_certificate({ "localhost" }, {});
    ASSERT_TRUE(certificate);
    quic::ServerSettings server_settings;
    server_settings.certificate_pem = certificate->certificate_pem;
    server_settings.private_key_pem = certificate->private_key_pem;
    server_settings.alpns = { GAME };
    auto server_config = quic::make_server_config(std::move(server_settings));
    ASSERT_TRUE(server_config);
    auto server = quic::Endpoint::bind(server_io.get_executor(), loopback());
    ASSERT_TRUE(server);
    (*server)->listen(*server_config);
    auto const address = (*server)->local_endpoint();

    // The server echoes every stream and every datagram of every connection.
    auto echo_stream = [](quic::BiStream stream) -> asio::awaitable<void> {
        std::vector<uint8_t> buffer(4096);
        for (;;) {
            auto got = co_await stream.recv.read_some(buffer);
            if (!got || *got == 0)
                break;
            if (!co_await stream.send.write_all(std::span(buffer).first(*got)))
                co_return;
        }
        (void)stream.send.finish();
    };
    auto serve = [&](quic::Connection connection) -> asio::awaitable<void> {
        // Datagrams need a loop of their own, since the one below is taken up with waiting for
        // streams. The lambda is handed over uncalled, so co_spawn keeps it, and the connection
        // handle it captured, alive while the coroutine runs. Closing the connection makes
        // read_datagram() fail, which ends the loop.
        asio::co_spawn(server_io, [connection]() mutable -> asio::awaitable<void> {
            for (;;) {
                auto datagram = co_await connection.read_datagram();
                if (!datagram)
                    co_return;
                (void)connection.send_datagram(*datagram);
            }
        }, asio::detached);
        for (;;) {
            auto stream = co_await connection.accept_bi();
            if (!stream)
                co_return;
            // One coroutine per stream, so a slow echo does not delay accepting the next.
            asio::co_spawn(server_io, echo_stream(std::move(*stream)), asio::detached);
        }
    };
    // Reaches server, serve and echo_stream by reference, so these locals have to outlast the
    // threads that run it. The loop ends when accept() fails, as it does once the endpoint is
    // closed.
    asio::co_spawn(server_io, [&]() -> asio::awaitable<void> {
        for (;;) {
            auto connection = co_await (*server)->accept();
            if (!connection)
                co_return;
            asio::co_spawn(server_io, serve(*connection), asio::detached);
        }
    }, asio::detached);

    auto client = quic::Endpoint::bind(client_io.get_executor(), loopback());
    ASSERT_TRUE(client);
    quic::ClientSettings client_settings;
    client_settings.alpn = GAME;
    client_settings.insecure = true;
    auto config = quic::make_client_config(client_settings);
    ASSERT_TRUE(config);
    // Messages go in lockstep: the next is sent only after the echo of the last. The echo has the
    // length of the message, 19 bytes for "client 3 message 17", so read_exact() can stop there
    // without a finish. Datagrams are added load: neither their send results nor their echoes are
    // checked.
    auto one_client = [&](int index) -> asio::awaitable<std::string> {
        auto connection = co_await (*client)->connect(*config, address, "localhost");
        if (!connection)
            co_return connection.error().one_line();
        auto stream = co_await connection->open_bi();
        if (!stream)
            co_return stream.error().one_line();
        for (int i = 0; i < MESSAGES; ++i) {
            std::string const message = "client " + std::to_string(index) + " message " + std::to_string(i);
            if (!co_await stream->send.write_all(bytes(message)))
                co_return "write failed";
            std::vector<uint8_t> back(message.size());
            auto got = co_await stream->recv.read_exact(back);
            if (!got || text(back) != message)
                co_return "echo differs";
            (void)connection->send_datagram(bytes(message));
        }
        (void)stream->send.finish();
        connection->close(0, "done");
        co_return "ok";
    };
    std::vector<std::future<std::string>> results;
    // All eight connections share one client endpoint and run at the same time, so its state is
    // reached from several threads at once.
    for (int i = 0; i < CLIENTS; ++i)
        results.push_back(asio::co_spawn(client_io, one_client(i), asio::use_future));
    for (auto& result : results) {
        // The wait is bounded, so a stalled client shows up as a failed assertion instead of a
        // hung test.
        ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(result.get(), "ok");
    }
    (*client)->close();
    (*server)->close();
    // Dropping the guards alone would leave run() going while detached coroutines still wait, so
    // both contexts are stopped as well. Joining comes last and is required: destroying a joinable
    // std::thread ends the program, and the threads use locals of this test.
    server_work.reset();
    client_work.reset();
    server_io.stop();
    client_io.stop();
    for (auto& thread : threads)
        thread.join();
}

} // namespace
