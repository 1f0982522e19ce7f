// The client's QUIC configurations and the framing over real QUIC streams,
// against the loopback test server.

#include "net/framing.h"
#include "net/quic_config.h"
#include "net/quic_stream.h"
#include "platform/quic/quic_state.h"
#include "tests/support/io_thread.h"
#include "tests/support/server_samples.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using test::IoThread;
using test::TestServer;
using test::TestServerOptions;
using namespace std::chrono_literals;

Bytes bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

// Turns an event into one string, so that tests can compare a whole run of events, errors
// included. A message becomes its wire_text, an orderly end "closed", and a failure "failed: "
// plus its reason.
std::string event_text(const FrameEvent<ServerReliable>& event)
{
    if (auto const* message = std::get_if<FrameMessage<ServerReliable>>(&event))
        return wire_text(message->message);
    if (std::holds_alternative<FrameClosed>(event))
        return "closed";
    // With the other two kinds handled above, only FrameFailed is left; std::get would throw on
    // any other alternative.
    return "failed: " + std::get<FrameFailed>(event).reason;
}

class QuicTransport : public ::testing::Test {
protected:
    // Each test calls this before it connects, because connect() reads server->address() unless it
    // is given an address. The function is void since ASSERT_TRUE can only return from a void
    // function.
    void start(TestServerOptions options = {})
    {
        auto started = TestServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
    }

    // Takes the config as a Result, so a test can pass a factory's return value straight in; a
    // config error comes back unchanged, before a socket is bound. Without an explicit address the
    // target is the test server's.
    Result<quic::Connection> connect(Result<quic::ClientConfig> config, std::string name = "localhost",
        std::optional<asio::ip::udp::endpoint> address = std::nullopt)
    {
        if (!config)
            return std::unexpected(config.error());
        auto const target = address.value_or(server->address());
        // The local address is the wildcard of the target's own family, since an IPv4 socket
        // cannot reach an IPv6 target. Port 0 lets the system pick a free port, so several
        // endpoints can exist at once.
        auto endpoint = quic::Endpoint::bind(client.executor(),
            { target.address().is_v6() ? asio::ip::address(asio::ip::address_v6::any())
                                       : asio::ip::address(asio::ip::address_v4::any()),
                0 });
        if (!endpoint)
            return std::unexpected(endpoint.error());
        // The fixture keeps a share of every endpoint, so none goes away while a test still uses a
        // connection made through it.
        endpoints.push_back(*endpoint);
        // The lambda captures locals by reference. That holds because run_on hands back the
        // finished result, so the coroutine is done before connect() returns.
        return test::run_on(client, [&]() -> asio::awaitable<Result<quic::Connection>> {
            co_return co_await endpoints.back()->connect(*config, target, name);
        });
    }

    // A game connection with its reliable stream open, and the server's side
    // of it (the server sees the stream with the client's first frame).
    struct Client {
        quic::Connection connection;
        std::unique_ptr<ByteStreamWriter> writer;
        // read_events() moves this reader away, so a client's reliable stream can be read that way
        // only once.
        std::unique_ptr<ByteStreamReader> reader;
        // Stays null when the server did not accept the connection; tests check it before they use
        // it.
        std::shared_ptr<test::TestConnection> server_side;
    };

    // Connects, writes the bot's hello and has the server accept it (the hello
    // is left for the server to read).
    Client greeted_client()
    {
        // Insecure mode keeps certificate checks out of the tests that are about frames and
        // datagrams.
        auto connection = connect(game_client_config(true));
        EXPECT_TRUE(connection) << connection.error().one_line();
        auto stream = test::run_on(client, [&]() -> asio::awaitable<Result<quic::BiStream>> {
            co_return co_await connection->open_bi();
        });
        EXPECT_TRUE(stream);
        Client out { *connection, byte_stream_writer(std::move(stream->send)),
            byte_stream_reader(std::move(stream->recv)), nullptr };
        // The hello is the first frame on the stream. A test that wants a later client frame has
        // to read the hello on the server side first, as FramesCrossBothWaysWithTheirLimits does.
        EXPECT_TRUE(send(out, hello_for_bot("Tester")));
        auto accepted = server->accept();
        EXPECT_TRUE(accepted) << accepted.error().one_line();
        if (accepted)
            out.server_side = *accepted;
        return out;
    }

    Result<void> send(Client& to, const ClientReliable& message)
    {
        return test::run_on(client, [&]() -> asio::awaitable<Result<void>> {
            // The encoded message lives in the coroutine's frame, so the bytes handed to
            // write_frame stay valid until the awaited write has ended.
            SecretBytes const payload = encode_client_message(message);
            co_return co_await write_frame(*to.writer, payload.bytes(), MAX_FRAME_LEN);
        });
    }

    // Every event of a reliable frame reader on the client, up to its last.
    std::vector<std::string> read_events(Client& from)
    {
        return test::run_on(client, [&]() -> asio::awaitable<std::vector<std::string>> {
            // The frame reader takes over the client's stream reader and runs on the client
            // thread's executor; events come back through the receiver.
            auto receiver = spawn_frame_reader<ServerReliable>(co_await asio::this_coro::executor,
                std::move(from.reader), &decode_server_reliable);
            std::vector<std::string> events;
            for (;;) {
                auto const event = co_await receiver.receive();
                events.push_back(event_text(event));
                // Anything but a message ends the stream of events. The closing event is stored
                // before this check, so the result is never empty and its last entry tells how the
                // stream ended.
                if (!std::holds_alternative<FrameMessage<ServerReliable>>(event))
                    co_return events;
            }
        });
    }

    // Members are destroyed in reverse order: first the endpoints, then the server, and last the
    // I/O thread on whose executor the endpoints were bound. Keep the thread declared first.
    IoThread client;
    std::unique_ptr<TestServer> server;
    std::vector<std::shared_ptr<quic::Endpoint>> endpoints;
};

// Connects once with each factory's config to a server with default options, and checks the
// negotiated protocol on both ends.
TEST_F(QuicTransport, EachKindOffersExactlyItsProtocol)
{
    start();
    struct Case {
        Result<quic::ClientConfig> (*make)(bool);
        std::string_view alpn;
    };
    for (auto const& kind : { Case { &game_client_config, GAME_ALPN }, Case { &gm_client_config, GM_ALPN } }) {
        auto connection = connect(kind.make(true));
        ASSERT_TRUE(connection) << connection.error().one_line();
        EXPECT_EQ(connection->alpn(), kind.alpn);
        // Each round accepts its connection before the next round connects, so the accepted side
        // belongs to the kind under test.
        auto accepted = server->accept();
        ASSERT_TRUE(accepted) << accepted.error().one_line();
        EXPECT_EQ((*accepted)->alpn(), kind.alpn);
    }
}

// The timers every connection of the client keeps, whichever kind and mode:
// a server silent for 10 s ends the connection, and after 2 s without
// sending the client pings.
TEST(QuicClientConfig, EachKindKeepsTheClientsTimers)
{
    struct Case {
        Result<quic::ClientConfig> (*make)(bool);
        std::string_view alpn;
    };
    for (auto const& kind : { Case { &game_client_config, GAME_ALPN }, Case { &gm_client_config, GM_ALPN } }) {
        for (bool const insecure : { false, true }) {
            SCOPED_TRACE(std::string(kind.alpn) + (insecure ? " insecure" : " secure"));
            auto const config = kind.make(insecure);
            ASSERT_TRUE(config) << config.error().one_line();
            // Reads the settings straight from the config's state. No server or connection is
            // needed, which is why this is a plain TEST without the fixture.
            quic::ClientSettings const& settings = config->state->settings;
            EXPECT_EQ(settings.idle_timeout, 10s);
            EXPECT_EQ(settings.keep_alive, 2s);
            EXPECT_EQ(settings.insecure, insecure);
            // The setting holds the protocol name as raw bytes; the cast only views them as text
            // for the comparison.
            EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(settings.alpn.data()), settings.alpn.size()),
                kind.alpn);
            EXPECT_TRUE(settings.additional_trust_file.empty());
        }
    }
}

TEST_F(QuicTransport, AServerThatAcceptsNeitherKindFailsTheHandshake)
{
    // The server offers a single protocol that neither client kind asks for, so the ALPN
    // negotiation finds nothing in common.
    start({ .alpns = { "tervanix-other/1" } });
    for (auto make : { &game_client_config, &gm_client_config }) {
        auto connection = connect(make(true));
        ASSERT_FALSE(connection);
        EXPECT_TRUE(connection.error().message().starts_with("handshake failed: ")) << connection.error().message();
    }
    // Both attempts have failed by now, and neither may have counted as an accepted connection.
    EXPECT_EQ(server->accepted_count(), 0u);
}

TEST_F(QuicTransport, OnlyTheInsecureModeTakesACertificateForAnotherName)
{
    // The certificate names another host than the "localhost" both clients ask for. The two
    // connects differ only in the mode flag, so the flag decides between success and failure.
    start({ .certificate_names = { "elsewhere.example" } });
    auto insecure = connect(game_client_config(true), "localhost");
    EXPECT_TRUE(insecure) << insecure.error().one_line();
    auto secure = connect(game_client_config(false), "localhost");
    // Has to be fatal, because the next statement reads the error, which exists only if the
    // connect failed.
    ASSERT_FALSE(secure);
    EXPECT_TRUE(secure.error().message().starts_with("handshake failed: certificate verification failed"))
        << secure.error().message();
}

TEST_F(QuicTransport, FramesCrossBothWaysWithTheirLimits)
{
    start();
    Client game = greeted_client();
    ASSERT_TRUE(game.server_side);
    // This points to the shared_ptr, not to the connection, hence the (*connection)-> below.
    auto* connection = &game.server_side;
    auto hello = (*connection)->read_client_message();
    ASSERT_TRUE(hello) << hello.error().one_line();
    // The result has two layers: the outer one tells whether reading worked, the inner one whether
    // there was a message at all. Both are checked before the double dereference.
    ASSERT_TRUE(*hello);
    EXPECT_EQ(**hello, hello_for_bot("Tester"));

    // A payload of exactly the limit passes; one byte more is refused unsent.
    Bytes largest(MAX_FRAME_LEN, 0x42);
    auto sent = test::run_on(client, [&]() -> asio::awaitable<std::string> {
        auto written = co_await write_frame(*game.writer, largest, MAX_FRAME_LEN);
        if (!written)
            co_return written.error().message();
        Bytes too_large(MAX_FRAME_LEN + 1);
        auto refused = co_await write_frame(*game.writer, too_large, MAX_FRAME_LEN);
        co_return refused ? "sent" : refused.error().message();
    });
    // The number is the refused size, one more than the limit: 1048576 + 1.
    EXPECT_EQ(sent, "frame too large: 1048577");
    // The hello was taken above, so the next frame is the one of maximum size.
    auto frame = (*connection)->read_client_frame();
    ASSERT_TRUE(frame) << frame.error().one_line();
    ASSERT_TRUE(*frame);
    EXPECT_TRUE(**frame == largest);

    auto const messages = samples::server_reliables();
    for (auto const& message : messages)
        ASSERT_TRUE((*connection)->write_server_message(message));
    // Finishing the stream gives the reader its last event. read_events() loops until it sees one,
    // so without this it would go on waiting after the samples.
    ASSERT_TRUE((*connection)->finish_reliable());
    auto const events = read_events(game);
    // One event for each sample, plus the final "closed".
    ASSERT_EQ(events.size(), messages.size() + 1);
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(events[i], wire_text(messages[i]));
    EXPECT_EQ(events.back(), "closed");
}

TEST_F(QuicTransport, TheReliableReaderReportsWhatTheServerBreaks)
{
    start();
    struct Case {
        std::string name;
        std::function<void(test::TestConnection&)> act;
        // Compared as a prefix, so "failed: decode failed: " matches whatever detail the decoder
        // adds.
        std::string last_event;
    };
    // A frame starts with a four-byte little-endian length: 01 00 10 00 is 0x00100001, or 1048577,
    // one over the limit. An end after two length bytes still counts as "closed", while 05 00 00
    // 00 01 02 announces five payload bytes, delivers two and fails. The empty frame passes the
    // framing and fails only in the message decoder.
    std::vector<Case> const cases {
        { "announced length one over the limit",
            [](auto& c) { (void)c.write_raw(Bytes { 0x01, 0x00, 0x10, 0x00 }); },
            "failed: incoming frame too large: 1048577" },
        { "announced length FF FF FF FF",
            [](auto& c) { (void)c.write_raw(Bytes { 0xff, 0xff, 0xff, 0xff }); },
            "failed: incoming frame too large: 4294967295" },
        { "end inside a length",
            [](auto& c) {
                (void)c.write_raw(Bytes { 0x05, 0x00 });
                (void)c.finish_reliable();
            },
            "closed" },
        { "end inside a payload",
            [](auto& c) {
                (void)c.write_raw(Bytes { 0x05, 0x00, 0x00, 0x00, 0x01, 0x02 });
                (void)c.finish_reliable();
            },
            "failed: stream ended inside a frame: 2 of 5 payload bytes" },
        { "empty frame", [](auto& c) { (void)c.write_frame(Bytes {}); }, "failed: decode failed: " },
        { "stream reset", [](auto& c) { (void)c.reset_reliable(7); }, "failed: stream reset by peer (code 7)" },
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Each case ends or breaks its stream, so each gets a connection of its own.
        Client game = greeted_client();
        ASSERT_TRUE(game.server_side);
        ASSERT_TRUE(game.server_side->read_client_message());
        test_case.act(*game.server_side);
        auto const events = read_events(game);
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events.back().starts_with(test_case.last_event)) << events.back();
        game.connection.close(0, "bye");
    }
}

TEST_F(QuicTransport, DatagramsCarryOneEncodedMessageEach)
{
    start();
    Client game = greeted_client();
    ASSERT_TRUE(game.server_side);
    auto* connection = &game.server_side;

    // A datagram is one whole encoded message without a length in front, unlike the frames on a
    // stream.
    ClientDatagram const input = client_datagram::ShipInput { 42, FlightInput {} };
    ASSERT_TRUE(game.connection.send_datagram(encode_client_datagram(input)));
    auto received = (*connection)->read_client_datagram();
    ASSERT_TRUE(received) << received.error().one_line();
    EXPECT_EQ(*received, input);

    for (auto const& datagram : samples::server_datagrams()) {
        ASSERT_TRUE((*connection)->send_datagram(datagram));
        // Each datagram is read before the next is sent, so the test does not depend on the order
        // in which several would arrive.
        auto arrived = test::run_on(client, [&]() -> asio::awaitable<Result<Bytes>> {
            co_return co_await game.connection.read_datagram();
        });
        ASSERT_TRUE(arrived) << arrived.error().one_line();
        auto decoded = decode_server_datagram(*arrived);
        ASSERT_TRUE(decoded) << decoded.error().text;
        EXPECT_EQ(wire_text(*decoded), wire_text(datagram));
    }
}

TEST_F(QuicTransport, ALaneIsAStreamTheServerOpensWithItsOwnLimit)
{
    start();
    Client game = greeted_client();
    ASSERT_TRUE(game.server_side);
    auto* connection = &game.server_side;
    auto lane = (*connection)->open_lane();
    ASSERT_TRUE(lane) << lane.error().one_line();
    ASSERT_TRUE((*lane)->write_frame(bytes("news")));
    // The test server's lane writes this oversized frame without complaint, so the refusal has to
    // come from the client's read_frame.
    ASSERT_TRUE((*lane)->write_frame(Bytes(test::LANE_FRAME_LIMIT + 1)));

    auto seen = test::run_on(client, [&]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        auto stream = co_await game.connection.accept_bi();
        if (!stream)
            co_return std::vector<std::string> { stream.error().message() };
        auto writer = byte_stream_writer(std::move(stream->send));
        auto reader = byte_stream_reader(std::move(stream->recv));
        auto first = co_await read_frame(*reader, test::LANE_FRAME_LIMIT);
        // A read error and an ended stream both give "?", so either shows up as a mismatch with
        // "news".
        seen.push_back(first && *first ? std::string((*first)->begin(), (*first)->end()) : "?");
        auto second = co_await read_frame(*reader, test::LANE_FRAME_LIMIT);
        seen.push_back(second ? "frame" : second.error().message());
        // The two directions of a QUIC stream are independent: after the refused incoming frame
        // the client can still send its request.
        auto written = co_await write_frame(*writer, bytes("request"), test::LANE_FRAME_LIMIT);
        seen.push_back(written ? "written" : written.error().message());
        co_return seen;
    });
    // 8193 is the announced size, one over the lane limit of 8192.
    EXPECT_EQ(seen, (std::vector<std::string> { "news", "incoming frame too large: 8193", "written" }));
    auto request = (*lane)->read_frame();
    ASSERT_TRUE(request) << request.error().one_line();
    ASSERT_TRUE(*request);
    EXPECT_EQ(std::string((*request)->begin(), (*request)->end()), "request");
}

TEST_F(QuicTransport, TheServerSeesTheClientsCloseAndTheClientSeesAVanishedServer)
{
    start({ .idle_timeout = 500ms });
    Client game = greeted_client();
    ASSERT_TRUE(game.server_side);
    auto* connection = &game.server_side;
    // Code and reason travel to the server, which must report them as an application close that
    // came from its peer.
    game.connection.close(0, "bye");
    auto closed = (*connection)->wait_closed();
    ASSERT_TRUE(closed) << closed.error().one_line();
    EXPECT_EQ(closed->origin, quic::CloseOrigin::Peer);
    EXPECT_TRUE(closed->application);
    EXPECT_EQ(closed->code, 0u);
    EXPECT_EQ(closed->reason, "bye");

    // The idle timeout is the smaller of both sides': the server's 500 ms.
    Client other = greeted_client();
    ASSERT_TRUE(other.server_side);
    // The client gets no close from this server; it learns of the loss only when the idle timeout
    // runs out.
    other.server_side->vanish();
    auto info = test::run_on(client, [&]() -> asio::awaitable<quic::CloseInfo> {
        co_return co_await other.connection.closed();
    });
    EXPECT_EQ(info.description, "connection lost: timed out");
}

TEST_F(QuicTransport, TheTestServerAnswersOnTheIPv6LoopbackToo)
{
    start();
    if (!server->address_v6())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    // Only the address changes; the name stays "localhost". connect() sees the IPv6 target and
    // binds an IPv6 socket for it.
    auto connection = connect(game_client_config(true), "localhost", server->address_v6());
    ASSERT_TRUE(connection) << connection.error().one_line();
    auto accepted = server->accept();
    ASSERT_TRUE(accepted);
    EXPECT_TRUE((*accepted)->remote_endpoint().address().is_v6());
    // That is 95 characters: 32 groups of two, with 31 separators between them.
    EXPECT_EQ(server->certificate_fingerprint().size(), 32u * 3 - 1);
}

} // namespace
} // namespace tervanix::net
