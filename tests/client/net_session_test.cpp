// The network thread's session against the loopback test server over real
// QUIC, seen from the main thread: connect, hello, the round-trip reports,
// commands, chat, voice, and the two ways a session ends.
#include "client/net_thread.h"
#include "tests/client/loopback_client.h"
#include "tests/support/hostile_server.h"
#include "tests/support/server_samples.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tervanix::client {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

// Plays both ends of a session: the test acts as the server through TestServer and TestConnection,
// and as the main thread through the NetHandle. The fixture starts one server per test, and
// connect() brings the session past its hello and its Connected event, so a test that calls it
// starts on a settled connection. Tests that push commands before the hello, or connect elsewhere,
// spawn the thread themselves. Round-trip reports share the events channel with everything else
// there and can slip between other events, which is why many waits skip them. The later tests need
// no fixture, since they need servers with other options, hostile servers or no server at all.
class NetSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests use m_server
        // without checking it.
        m_server = start_server();
        ASSERT_TRUE(m_server);
    }

    // Spawns the thread, accepts its connection and reads its hello.
    void connect(std::optional<SecretString> token = std::nullopt)
    {
        // The spawn comes first because accept() waits for the connection that the new thread
        // makes.
        m_handle = spawn_net_thread(target_of(*m_server), std::move(token));
        auto peer = m_server->accept();
        ASSERT_TRUE(peer) << peer.error().one_line();
        m_peer = std::move(*peer);
        // The result has two layers: the outer one fails when the read fails, the inner one is
        // empty when the stream has ended. Both are checked before the bytes are taken.
        auto hello = m_peer->read_client_frame();
        ASSERT_TRUE(hello && *hello) << "the hello";
        m_hello = **hello;
        // Taking Connected off the channel here means that the next event a test polls is already
        // a round-trip report or the outcome of its own traffic.
        auto connected = poll(m_handle.events);
        ASSERT_TRUE(connected);
        ASSERT_EQ(describe(*connected), "Connected") << "the first event of a session";
    }

    // Members are destroyed in reverse order: the handle goes before the server, so a thread still
    // running is shut down while its server exists.
    std::unique_ptr<TestServer> m_server;
    NetHandle m_handle;
    std::shared_ptr<TestConnection> m_peer;
    std::vector<uint8_t> m_hello;
};

TEST_F(NetSessionTest, TheHelloCarriesAnEmptyNameTheTokenAndProtocol39)
{
    connect(SecretString("refresh"));
    // The raw bytes are compared, not a decoded message, so an encoder and decoder that change
    // together still fail here. The token shows as its length 7 and its seven letters, and the
    // protocol 39 is the last byte.
    EXPECT_EQ(m_hello, (std::vector<uint8_t> { 1, 0, 1, 7, 'r', 'e', 'f', 'r', 'e', 's', 'h', 39 }));
}

TEST_F(NetSessionTest, RoundTripReportsFollowAtOnceThenEvery500Ms)
{
    connect();
    auto first = poll(m_handle.events);
    ASSERT_TRUE(first);
    ASSERT_EQ(describe(*first), "RoundTripTime");
    // The clock starts when the test takes the first report, which can be later than the thread
    // sent it. The measured gap can therefore fall short of 500 ms; the 300 ms bound leaves room
    // for that and still rules out two reports in a row.
    auto const first_seen = Clock::now();
    EXPECT_GT(std::get<net_event::RoundTripTime>(*first).rtt, std::chrono::nanoseconds(0)) << "the handshake measured it";
    auto second = poll(m_handle.events, 2s);
    ASSERT_TRUE(second);
    ASSERT_EQ(describe(*second), "RoundTripTime");
    EXPECT_GE(Clock::now() - first_seen, 300ms);
}

TEST_F(NetSessionTest, CloseRunsEarlierCommandsThenSaysGoodbyeAndBye)
{
    // Pushed before the hello is written: carried out after it, in order.
    m_handle = spawn_net_thread(target_of(*m_server), std::nullopt);
    // connect() is not used here, because it would read the hello before these commands are
    // pushed. The hello is left for the loop below, as the first of its four messages.
    send_dock(m_handle);
    send_client_message(m_handle, net::client_reliable::CancelWarp {});
    net::FlightInput input;
    input.boost = true;
    (void)m_handle.commands.try_send(net_command::ShipInput { 42, input });

    auto peer = m_server->accept();
    ASSERT_TRUE(peer);
    auto connected = poll(m_handle.events);
    ASSERT_TRUE(connected);
    ASSERT_EQ(describe(*connected), "Connected");
    // The server reads while the main thread is held in the shutdown: the
    // goodbye arrives before the close.
    auto const closing = Clock::now();
    // shutdown_net_thread blocks until the network thread has ended, so it gets a thread of its
    // own and this one stays free to read as the server.
    std::thread main_thread([this] { shutdown_net_thread(m_handle); });
    std::vector<std::string> received;
    for (int i = 0; i < 4; ++i) {
        auto message = (*peer)->read_client_message();
        ASSERT_TRUE(message && *message) << i;
        // The wire text hides the payload, so this list proves the kinds of the messages and their
        // order, not their contents.
        received.push_back(net::wire_text(**message));
    }
    main_thread.join();
    // The time runs from before the shutdown to after the join, so it covers more than the pause.
    // Only a lower bound can be checked this way.
    EXPECT_GE(Clock::now() - closing, 150ms) << "the pause after the goodbye";
    EXPECT_EQ(received, (std::vector<std::string> { "ClientReliable::Hello([REDACTED])", "ClientReliable::Dock([REDACTED])",
                            "ClientReliable::CancelWarp([REDACTED])", "ClientReliable::Goodbye([REDACTED])" }));
    // ShipInput travels as a datagram and so has no place in the ordered list above. The number 42
    // and the input must arrive unchanged.
    auto datagram = (*peer)->read_client_datagram();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, net::ClientDatagram(net::client_datagram::ShipInput { 42, input }));
    auto closed = (*peer)->wait_closed();
    ASSERT_TRUE(closed);
    // The origin is seen from the server: Peer means that the client closed the connection.
    EXPECT_EQ(closed->origin, quic::CloseOrigin::Peer);
    EXPECT_EQ(closed->code, 0u);
    EXPECT_EQ(closed->reason, "bye");

    // A closed session sends no Disconnected: what is left are round trips.
    for (;;) {
        // An empty channel would end this loop too, but it would fail the check: once the shutdown
        // has returned, the channel must be closed, not just drained.
        auto event = try_recv_net_event(m_handle);
        if (!event) {
            EXPECT_EQ(event.error(), NothingTaken::closed);
            break;
        }
        EXPECT_EQ(describe(*event), "RoundTripTime");
    }
}

TEST_F(NetSessionTest, ACommandChannelWithoutSendersClosesAsACloseCommandDoes)
{
    connect();
    // This drops the handle's sender without a close command. The network thread has to take the
    // loss of its last sender as the order to close.
    m_handle.commands.reset();
    auto goodbye = m_peer->read_client_message();
    ASSERT_TRUE(goodbye && *goodbye);
    EXPECT_EQ(net::wire_text(**goodbye), "ClientReliable::Goodbye([REDACTED])");
    auto closed = m_peer->wait_closed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->reason, "bye");
    // A plain join, with no shutdown call, shows that the thread ends by itself.
    m_handle.thread.join();
}

TEST_F(NetSessionTest, TheServersEndOfTheReliableStreamDisconnectsWithoutAGoodbye)
{
    connect();
    std::vector<net::ServerReliable> const messages = net::samples::server_reliables();
    net::ServerReliable const& message = messages[2];
    ASSERT_TRUE(m_peer->write_server_message(message));
    // The stream ends right behind the message, so the polls below also check the order: what was
    // sent before the end is delivered first, and only then comes Disconnected.
    ASSERT_TRUE(m_peer->finish_reliable());

    auto reliable = poll_past_round_trips(m_handle);
    ASSERT_TRUE(reliable);
    ASSERT_EQ(describe(*reliable), "Reliable");
    EXPECT_EQ(std::get<net_event::Reliable>(*reliable).message, message);
    auto disconnected = poll_past_round_trips(m_handle);
    ASSERT_TRUE(disconnected);
    EXPECT_EQ(describe(*disconnected), "Disconnected(server closed the reliable stream)");
    auto after = poll(m_handle.events);
    EXPECT_EQ(after.error(), NothingTaken::closed) << "Disconnected is the last event";

    // The read itself must succeed and hold nothing, which is a clean end of the stream. A failed
    // read would be caught by the ASSERT instead.
    auto end = m_peer->read_client_message();
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end) << "no goodbye: the stream ends after the hello";
    auto closed = m_peer->wait_closed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->reason, "bye");
}

TEST_F(NetSessionTest, AReliableMessageThatCannotBeWrittenEndsTheSession)
{
    connect();
    net::client_reliable::Load load;
    // The string alone fills the frame limit, so the bytes that the encoding adds around it push
    // the frame over.
    load.kind = std::string(net::MAX_FRAME_LEN, 'x');
    // The push reports nothing here. The failure comes up when the network thread writes the
    // frame, and it reaches the main thread as an event.
    send_client_message(m_handle, load);
    auto disconnected = poll_past_round_trips(m_handle);
    ASSERT_TRUE(disconnected);
    // The expected size comes from the encoder, so the test does not depend on how many bytes the
    // message adds to the string.
    std::string const size = std::to_string(net::encode_client_message(load).bytes().size());
    EXPECT_EQ(describe(*disconnected), "Disconnected(send failed: frame too large: " + size + ")");
    EXPECT_EQ(poll(m_handle.events).error(), NothingTaken::closed);
}

TEST_F(NetSessionTest, SnapshotsAndVoiceReachTheirChannels)
{
    connect();
    net::Snapshot const snapshot = net::samples::snapshot(3);
    ASSERT_TRUE(m_peer->send_datagram(net::server_datagram::Snapshot { snapshot }));
    net::VoiceServerPacket const packet = net::samples::voice_packet();
    ASSERT_TRUE(m_peer->send_datagram(net::server_datagram::Voice { packet }));

    // Snapshots arrive on the events channel and voice on one of its own, so these polls hold
    // whichever of the two datagrams comes first. Round trips are skipped only here, as voice_in
    // does not carry them.
    auto event = poll_past_round_trips(m_handle);
    ASSERT_TRUE(event);
    ASSERT_EQ(describe(*event), "Snapshot");
    EXPECT_EQ(std::get<net_event::Snapshot>(*event).snapshot, snapshot);
    auto voice = poll(m_handle.voice_in);
    ASSERT_TRUE(voice);
    EXPECT_EQ(*voice, packet);

    net::OutgoingVoicePacket outgoing { 7, 8, { 1, 2, 3 } };
    ASSERT_TRUE(m_handle.voice_out.try_send(outgoing));
    auto sent = m_peer->read_client_datagram();
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, net::ClientDatagram(net::client_datagram::Voice { 7, 8, { 1, 2, 3 } }));
}

TEST_F(NetSessionTest, ChatTravelsBetweenTheLaneAndTheChatChannels)
{
    connect();
    net::ChatRequest const request = net::chat_client_message::MarkRead { 3, 4 };

    // No lane yet: the request comes back whole.
    ASSERT_TRUE(m_handle.chat_requests.try_send(request));
    auto failed = poll(m_handle.chat_events);
    ASSERT_TRUE(failed);
    ASSERT_EQ(describe(*failed), "RequestFailed(chat lane is not available)");
    EXPECT_EQ(std::get<chat_event::RequestFailed>(*failed).request, request);

    auto lane = m_peer->open_lane();
    ASSERT_TRUE(lane);
    net::ChatServerMessage const message = net::chat_server_message::NoticeCancelled { 12 };
    // In QUIC the other side learns of a new stream only when something is sent on it, so the
    // message is written before the test waits for LaneOpened.
    ASSERT_TRUE((*lane)->write_frame(net::encode_chat_server_message(message)));
    auto opened = poll(m_handle.chat_events);
    ASSERT_TRUE(opened);
    // The number is the lane's generation. The message and the close below must carry the same 1,
    // which ties them to this lane.
    EXPECT_EQ(describe(*opened), "LaneOpened(1)");
    auto chat = poll(m_handle.chat_events);
    ASSERT_TRUE(chat);
    ASSERT_EQ(describe(*chat), "Message(1)");
    EXPECT_EQ(std::get<chat_event::Message>(*chat).message, message);

    // The same request that failed above now reaches the server, so the lane was the only thing it
    // lacked.
    ASSERT_TRUE(m_handle.chat_requests.try_send(request));
    auto frame = (*lane)->read_frame();
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ(net::decode_chat_request(**frame), request);

    ASSERT_TRUE((*lane)->finish());
    auto closed = poll(m_handle.chat_events);
    ASSERT_TRUE(closed);
    EXPECT_EQ(describe(*closed), "LaneClosed(1, server closed the chat stream)");
}

TEST_F(NetSessionTest, OverIPv6)
{
    auto const address = m_server->address_v6();
    // A machine without an IPv6 loopback gives no address; the test is then skipped, not failed.
    if (!address)
        GTEST_SKIP() << "no IPv6 loopback here";
    m_handle = spawn_net_thread({ "localhost", *address, true }, std::nullopt);
    auto peer = m_server->accept();
    ASSERT_TRUE(peer);
    EXPECT_TRUE((*peer)->remote_endpoint().address().is_v6());
    auto connected = poll(m_handle.events);
    ASSERT_TRUE(connected);
    EXPECT_EQ(describe(*connected), "Connected");
}

// ---- connections that fail ----

// The one event of a session that could not connect.
std::string only_event(NetHandle& handle)
{
    // The wait is longer than the 12 s that the silent-server test allows, so a slow failure still
    // shows up as an event and not as "(nothing)".
    auto event = poll(handle.events, 15s);
    if (!event)
        return "(nothing)";
    std::string const text = describe(*event);
    auto after = poll(handle.events, 1s);
    // The channel must be closed, not just empty: an empty one would mean that the session is
    // still running and could report more.
    if (after || after.error() != NothingTaken::closed)
        return text + " and more";
    return text;
}

TEST(NetSessionConnect, TheServersCertificateAndProtocolDecide)
{
    struct Case {
        const char* what;
        TestServerOptions server;
        bool insecure;
        std::string expected_start;
    };
    // With the address list emptied as well, the certificate covers nothing but elsewhere.example.
    TestServerOptions elsewhere;
    elsewhere.certificate_names = { "elsewhere.example" };
    elsewhere.certificate_addresses = {};
    // Its case runs with insecure set, so the certificate cannot be what ends the attempt; the
    // protocol is.
    TestServerOptions other_protocol;
    other_protocol.alpns = { "other/1" };
    std::vector<Case> const cases = {
        { "insecure takes a self-signed certificate for another name", elsewhere, true, "Connected" },
        { "secure refuses it", elsewhere, false, "Disconnected(connect failed: connecting: " },
        { "a server that speaks another protocol", other_protocol, true, "Disconnected(connect failed: connecting: " },
    };
    for (const Case& c : cases) {
        auto server = start_server(c.server);
        ASSERT_TRUE(server);
        NetHandle handle = spawn_net_thread(target_of(*server, c.insecure), std::nullopt);
        auto event = poll(handle.events, 15s);
        ASSERT_TRUE(event) << c.what;
        std::string const text = describe(*event);
        // rfind from position 0 can match only at the start, so this is a prefix test. The text
        // behind the prefix is left open.
        EXPECT_EQ(text.rfind(c.expected_start, 0), 0u) << c.what << ": " << text;
    }
}

TEST(NetSessionConnect, AHostileServerIsLeftWithAClearReason)
{
    struct Case {
        tervanix::test::HostileMode mode;
        std::string disconnected; // the start of the Disconnected event
    };
    Case const cases[] = {
        { tervanix::test::HostileMode::malformed, "Disconnected(decode failed: " },
        { tervanix::test::HostileMode::truncated, "Disconnected(stream ended inside a frame: 2 of 9 payload bytes)" },
        // Refused by its announced length, before any of it is held.
        { tervanix::test::HostileMode::oversized, "Disconnected(incoming frame too large: 4294967295)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(tervanix::test::hostile_mode_name(c.mode)));
        auto server = tervanix::test::HostileServer::start(c.mode);
        ASSERT_TRUE(server) << server.error().one_line();
        NetHandle handle = spawn_net_thread({ "localhost", (*server)->address(), true }, std::nullopt);
        // Even a hostile server yields Connected first: the session reports the connection before
        // it fails on what the server sends.
        auto connected = poll(handle.events);
        ASSERT_TRUE(connected);
        ASSERT_EQ(describe(*connected), "Connected");
        auto ended = poll_past_round_trips(handle, 10s);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(describe(*ended).starts_with(c.disconnected)) << describe(*ended);
        EXPECT_EQ(poll(handle.events).error(), NothingTaken::closed) << "Disconnected is the last event";
    }
}

TEST(NetSessionConnect, MessagesOutOfOrderReachTheMainThreadAndTheSessionStillClosesCleanly)
{
    auto server = tervanix::test::HostileServer::start(tervanix::test::HostileMode::out_of_order);
    ASSERT_TRUE(server) << server.error().one_line();
    NetHandle handle = spawn_net_thread({ "localhost", (*server)->address(), true }, std::nullopt);
    auto connected = poll(handle.events);
    ASSERT_TRUE(connected);
    ASSERT_EQ(describe(*connected), "Connected");
    std::vector<net::ServerReliable> const samples = net::samples::server_reliables();
    // Welcome and Kick are left out of the count. The filter has to match what the out-of-order
    // server sends, because the loop below waits for exactly this many messages.
    auto const sent = size_t(std::count_if(samples.begin(), samples.end(), [](const net::ServerReliable& message) {
        return !std::holds_alternative<net::server_reliable::Welcome>(message)
            && !std::holds_alternative<net::server_reliable::Kick>(message);
    }));
    // Whatever the order, every message arrives as it was sent; judging it is
    // the game state's work. The session reports its round trips all along,
    // so the wait ends on the count, not on a quiet spell.
    size_t reliables = 0;
    for (auto const until = std::chrono::steady_clock::now() + 20s;
         reliables < sent && std::chrono::steady_clock::now() < until;) {
        auto event = poll_past_round_trips(handle, 1s);
        if (!event) {
            // An empty channel only means that nothing came within the second, so the loop goes
            // on. A closed one can bring no more messages and fails at once.
            ASSERT_NE(event.error(), NothingTaken::closed) << "the session ended after " << reliables << " messages";
            continue;
        }
        ASSERT_FALSE(describe(*event).starts_with("Disconnected")) << describe(*event);
        // The comparison adds 1 for a reliable message and 0 for other events, so snapshots do not
        // count towards the total.
        reliables += describe(*event) == "Reliable";
    }
    EXPECT_EQ(reliables, sent);

    // A session closed by the main thread sends no Disconnected: what is left
    // are round trips and snapshots.
    shutdown_net_thread(handle);
    for (;;) {
        auto event = try_recv_net_event(handle);
        if (!event) {
            EXPECT_EQ(event.error(), NothingTaken::closed);
            break;
        }
        EXPECT_FALSE(describe(*event).starts_with("Disconnected")) << describe(*event);
    }
}

TEST(NetSessionConnect, NoServerFailsWithinTheIdleTimeout)
{
    // A port that takes the packets and never answers.
    asio::io_context io;
    // Port 0 lets the system pick a free port. The socket is never read but must stay open:
    // packets to a closed port could be refused, which is another failure than silence.
    asio::ip::udp::socket silent(io, { asio::ip::make_address("127.0.0.1"), 0 });
    auto const started = Clock::now();
    NetHandle handle = spawn_net_thread({ "localhost", silent.local_endpoint(), true }, std::nullopt);
    std::string const event = only_event(handle);
    EXPECT_EQ(event.rfind("Disconnected(connect failed: connecting: ", 0), 0u) << event;
    EXPECT_NE(event.find("timed out"), std::string::npos) << event;
    // The time includes the wait in only_event for the channel to close, so both the timeout and
    // the end of the session must fit into 12 s.
    EXPECT_LT(Clock::now() - started, 12s);
}

} // namespace
} // namespace tervanix::client
