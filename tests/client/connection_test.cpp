// One game connection against the loopback test server over real QUIC, used
// directly as the headless bots use it: the hello, the reliable stream and
// its reader, the datagrams both ways, the chat lanes and the close.
#include "client/connection.h"
#include "common/logging.h"
#include "common/text_file.h"
#include "tests/client/loopback_client.h"
#include "tests/support/character_samples.h"
#include "tests/support/station_samples.h"
#include "tests/support/server_samples.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace tervanix::client {
namespace {

using namespace test;
using tervanix::test::IoThread;
using tervanix::test::run_on;

using Bytes = std::vector<uint8_t>;

// Fixture holding both ends of one connection. The test body drives the server's end, `peer()`,
// directly from its own thread, while calls on the client's end go through `run_on` to the thread
// of `m_io`. A typical test sends on one end and then reads the other, so the two sides take turns
// without further locking.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // Makes a fresh server and connection. SetUp calls it once, and tests that loop over cases
    // call it again from the second case on, because a case may leave its connection ended. The
    // assertions are fatal: a failure here during SetUp keeps gtest from running the test body,
    // which is why the accessors below dereference without a check.
    void start(TestServerOptions options = {})
    {
        m_server = start_server(std::move(options));
        ASSERT_TRUE(m_server);
        ConnectTarget const target = target_of(*m_server);
        Result<GameConnection> opened = run_on(m_io, [&]() -> asio::awaitable<Result<GameConnection>> {
            Result<GameConnection> connection = co_await open_game_connection(target);
            co_return connection;
        });
        // The text after `<<` is evaluated only when the assertion fails, so `error()` is not
        // asked of a successful result. The same holds for the messages further down that
        // dereference an optional.
        ASSERT_TRUE(opened) << opened.error().one_line();
        m_connection.emplace(std::move(*opened));
        // Accepted after the client's open has completed, so this is the server's end of the
        // connection just made.
        auto peer = m_server->accept();
        ASSERT_TRUE(peer) << peer.error().one_line();
        m_peer = std::move(*peer);
    }

    void TearDown() override
    {
        // The connection lives on the client's thread: it goes there too, and
        // its tasks get a moment to see the end before the thread stops.
        run_on(m_io, [&]() -> asio::awaitable<void> {
            // gtest runs TearDown even when SetUp failed part way; resetting an optional that was
            // not filled does nothing.
            m_connection.reset();
            co_await sleep_for(50ms);
        });
    }

    // Usable from the end of a successful `start()` until TearDown; `close()` leaves the object in
    // place.
    GameConnection& connection() { return *m_connection; }
    TestConnection& peer() { return *m_peer; }

    // Takes the next event off the connection, or gives none when `limit` passes first. The long
    // default suits events that must come. Tests that expect silence pass a short limit, since
    // they wait it out in full when they succeed.
    std::optional<ConnectionEvent> next_event(std::chrono::milliseconds limit = 5s)
    {
        return run_on(m_io, [&]() -> asio::awaitable<std::optional<ConnectionEvent>> {
            std::optional<ConnectionEvent> event = co_await next_event_within(connection(), limit);
            co_return event;
        });
    }

    // The reason of the Ended that should come next.
    std::string next_end()
    {
        std::optional<ConnectionEvent> event = next_event();
        // The two results in parentheses cannot equal an expected reason, so a missing event or
        // one of another kind fails the caller's comparison and shows in its message what came
        // instead.
        if (!event)
            return "(nothing)";
        if (auto* ended = std::get_if<connection_event::Ended>(&*event))
            return ended->reason;
        return "(" + describe(*event) + ")";
    }

    // Returns once the send has completed on the client's side. That says nothing of the server
    // having read it; tests that care read the frame from `peer()`.
    Result<void> hello(HelloForm form)
    {
        return run_on(m_io, [&]() -> asio::awaitable<Result<void>> {
            Result<void> sent = co_await send_hello(connection(), std::move(form));
            co_return sent;
        });
    }

    // Success means the request was queued on the current lane, not that it was written. What goes
    // wrong later in the writing shows up as a ChatLaneClosed event, as the test with an oversized
    // request relies on.
    Result<void> chat_request(net::ChatRequest request)
    {
        return run_on(m_io, [&]() -> asio::awaitable<Result<void>> {
            co_return send_chat_lane_request(connection(), std::move(request));
        });
    }

    // Closes the connection but keeps the object, so a test can still look at the server's end
    // afterwards and TearDown destroys it as usual.
    void close()
    {
        run_on(m_io, [&]() -> asio::awaitable<void> { co_await close_connection(connection()); });
    }

    // Opens a chat lane with a first message, which the client needs to see
    // the lane, and takes the lane's opened event.
    std::shared_ptr<tervanix::test::TestLane> open_lane_with_first_message();

    // The reasons of the ChatLaneClosed events until none has come for `quiet`.
    // Waits generously for the first event, since a loaded machine may be slow to
    // deliver it, then gathers until the connection has been quiet for `quiet`.
    std::vector<std::string> lane_closed_reasons(std::chrono::milliseconds quiet = 500ms)
    {
        std::vector<std::string> reasons;
        // Events of other kinds, such as the Chat of a lane's first message, are passed over, yet
        // they also restart the quiet time. With no event at all the result is empty after the
        // first five seconds.
        for (auto event = next_event(5s); event; event = next_event(quiet)) {
            if (auto* closed = std::get_if<connection_event::ChatLaneClosed>(&*event))
                reasons.push_back(closed->reason);
        }
        return reasons;
    }

    std::unique_ptr<TestServer> m_server;
    // Declared before the connection and therefore destroyed after it, since members go in reverse
    // order.
    IoThread m_io;
    // Optional because it is made only once the handshake has succeeded, and so that TearDown can
    // destroy it on the client's thread ahead of the fixture.
    std::optional<GameConnection> m_connection;
    std::shared_ptr<TestConnection> m_peer;
};

// ---- hello and the reliable stream ----

TEST(LocalBindAddress, FollowsTheServersFamily)
{
    // The local address is the wildcard of the server's own address family, because a socket of
    // one family cannot simply send to the other. Port 0 lets the system pick a free port, so
    // several clients can run on one machine.
    EXPECT_EQ(local_bind_address({ asio::ip::make_address("192.0.2.1"), 7777 }),
        asio::ip::udp::endpoint(asio::ip::make_address("0.0.0.0"), 0));
    EXPECT_EQ(local_bind_address({ asio::ip::make_address("2001:db8::1"), 7777 }),
        asio::ip::udp::endpoint(asio::ip::make_address("::"), 0));
}

TEST_F(ConnectionTest, HelloBytesOfBothForms)
{
    struct Case {
        const char* what;
        HelloForm form;
        Bytes expected;
    };
    // The rows share their first and last byte, and the form decides what stands between them. A
    // string is its length followed by its letters: "tok" is 3, t, o, k and "Ace" is 3, A, c, e. A
    // change to any of these bytes changes what a server has to read.
    std::vector<Case> const cases = {
        { "no remembered login", HelloWithToken {}, { 1, 0, 0, 39 } },
        { "a remembered login's token", HelloWithToken { SecretString("tok") }, { 1, 0, 1, 3, 't', 'o', 'k', 39 } },
        { "a bot's pilot name", HelloWithName { "Ace" }, { 1, 3, 'A', 'c', 'e', 0, 39 } },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // SetUp has already opened the connection for the first case; later ones need their own,
        // so that the hello is again the first frame on the stream.
        if (i > 0)
            start();
        ASSERT_TRUE(hello(cases[i].form)) << cases[i].what;
        auto frame = peer().read_client_frame();
        // Two checks in one: the outer result fails when the read fails, and the inner one is
        // empty when the stream has ended without another frame.
        ASSERT_TRUE(frame && *frame) << cases[i].what;
        EXPECT_EQ(**frame, cases[i].expected) << cases[i].what;
    }
}

TEST_F(ConnectionTest, ServerMessagesArriveInOrderBeforeTheStreamsEnd)
{
    ASSERT_TRUE(hello(HelloWithToken {}));
    std::vector<net::ServerReliable> const messages = net::samples::server_reliables();
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(peer().write_server_message(messages[i]));
    // The stream is finished before the test takes a single event, so the messages and the end may
    // all be waiting at once. The end must still come last and must not swallow messages that were
    // sent before it.
    ASSERT_TRUE(peer().finish_reliable());
    for (size_t i = 0; i < 3; ++i) {
        std::optional<ConnectionEvent> event = next_event();
        ASSERT_TRUE(event);
        auto* reliable = std::get_if<connection_event::Reliable>(&*event);
        ASSERT_TRUE(reliable) << describe(*event);
        EXPECT_EQ(reliable->message, messages[i]);
    }
    EXPECT_EQ(next_end(), "server closed the reliable stream");
}

TEST_F(ConnectionTest, ABrokenReliableStreamEndsTheConnection)
{
    struct Case {
        const char* what;
        std::function<void(TestConnection&)> server;
        std::string reason;
    };
    // A valid message with one byte too many: it decodes in full, and the leftover byte alone must
    // be what ends the connection.
    Bytes trailing = net::encode_message(net::samples::server_reliables()[0]);
    trailing.push_back(0);
    // Lengths are four bytes, lowest first. 01 00 10 00 is 0x00100001, or 1048577, one over
    // 1048576; no payload follows it, so the length alone must be refused. The frame cut short
    // announces 9 bytes and brings 2 before the stream finishes, hence "2 of 9". An empty frame
    // passes the length check and fails in the decoder, which wants at least one byte.
    std::vector<Case> const cases = {
        { "a frame with a byte after its message",
            [&](TestConnection& peer) { ASSERT_TRUE(peer.write_frame(trailing)); },
            "decode failed: 1 trailing bytes" },
        { "an announced length one over the limit",
            [](TestConnection& peer) { ASSERT_TRUE(peer.write_raw(Bytes { 0x01, 0x00, 0x10, 0x00 })); },
            "incoming frame too large: 1048577" },
        { "an empty frame", [](TestConnection& peer) { ASSERT_TRUE(peer.write_frame(Bytes {})); },
            "decode failed: UnexpectedEnd { additional: 1 }" },
        { "an end inside a frame", [](TestConnection& peer) {
              ASSERT_TRUE(peer.write_raw(Bytes { 9, 0, 0, 0, 1, 2 }));
              ASSERT_TRUE(peer.finish_reliable());
          },
            "stream ended inside a frame: 2 of 9 payload bytes" },
        { "a reset", [](TestConnection& peer) { ASSERT_TRUE(peer.reset_reliable(7)); }, "stream reset by peer (code 7)" },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        if (i > 0)
            start();
        ASSERT_TRUE(hello(HelloWithToken {}));
        // An assertion that fails inside the lambda returns from the lambda alone; the comparison
        // below still runs and names the case.
        cases[i].server(peer());
        EXPECT_EQ(next_end(), cases[i].reason) << cases[i].what;
    }
}

TEST_F(ConnectionTest, TheServersCloseEndsTheConnection)
{
    ASSERT_TRUE(hello(HelloWithToken {}));
    peer().close(3, "maintenance");
    std::string const reason = next_end();
    // Only the server's own words are looked for, so the wording the client puts around them may
    // change without breaking the test.
    EXPECT_NE(reason.find("maintenance"), std::string::npos) << reason;
}

TEST_F(ConnectionTest, CloseFinishesTheStreamAndSaysBye)
{
    ASSERT_TRUE(hello(HelloWithToken {}));
    // Takes the hello off the stream first, so that the next read shows what the close itself did
    // to it.
    ASSERT_TRUE(peer().read_client_message());
    close();
    auto end = peer().read_client_message();
    ASSERT_TRUE(end);
    // An empty frame inside a successful read is a finished stream.
    EXPECT_FALSE(*end) << "the reliable stream was finished, with nothing after the hello";
    auto closed = peer().wait_closed();
    ASSERT_TRUE(closed);
    // Seen from the server, the peer is the client: the close came from the other end and was not
    // a timeout or the server's own doing.
    EXPECT_EQ(closed->origin, quic::CloseOrigin::Peer);
    EXPECT_TRUE(closed->application);
    EXPECT_EQ(closed->code, 0u);
    EXPECT_EQ(closed->reason, "bye");
}

// ---- datagrams ----

class LogCapture {
public:
    // Sends the process's log to a temporary file while the object lives. The process id in the
    // name keeps test programs running side by side apart, but two captures in one process would
    // share the file. `filter` must parse, as the result is dereferenced unchecked.
    explicit LogCapture(std::string_view filter)
        : m_path(std::filesystem::temp_directory_path() / ("connection-test-" + std::to_string(::getpid()) + ".log"))
        , m_file(std::fopen(m_path.c_str(), "w"))
    {
        EXPECT_TRUE(log::redirect_logging(m_file, { *log::parse_log_filter(filter), false }));
    }
    // The log is pointed away from the file before the file is closed; the other way round, a line
    // logged in between would go to a closed stream. Logging stays off afterwards instead of
    // returning to its earlier setting.
    ~LogCapture()
    {
        (void)log::redirect_logging(stdout, { log::LogFilter::at_level(log::Level::off), false });
        std::fclose(m_file);
        std::filesystem::remove(m_path);
    }
    std::string text()
    {
        // Lines may still sit in the stdio buffer, and reading through the path would miss them
        // without the flush.
        std::fflush(m_file);
        return read_text_file(m_path).value_or("(unreadable)");
    }

private:
    // Must stay ahead of `m_file`: members are initialised in the order they are declared, and
    // opening the file uses the path.
    std::filesystem::path m_path;
    std::FILE* m_file;
};

TEST_F(ConnectionTest, AnUndecodableDatagramIsLoggedAndSkipped)
{
    LogCapture log("client::connection=debug");
    // The first byte picks the kind of datagram, and the valid indices are 0, 1 and 2, so 3 is the
    // lowest one that does not decode.
    ASSERT_TRUE(peer().send_raw_datagram(Bytes { 3 }));
    net::Snapshot const snapshot = net::samples::snapshot(2);
    // The good datagram serves as a marker: it arrives as the first event, which shows that the
    // bad one produced no event and did not end the connection, and that the log can be checked
    // without a further wait.
    ASSERT_TRUE(peer().send_datagram(net::server_datagram::Snapshot { snapshot }));
    std::optional<ConnectionEvent> event = next_event();
    ASSERT_TRUE(event);
    auto* delivered = std::get_if<connection_event::Snapshot>(&*event);
    ASSERT_TRUE(delivered) << describe(*event);
    EXPECT_EQ(delivered->snapshot, snapshot);
    EXPECT_NE(log.text().find("DEBUG client::connection: bad datagram: decode failed: OtherString(\"invalid value: "
                              "integer `3`, expected variant index 0 <= i < 3\")"),
        std::string::npos)
        << log.text();
}

TEST_F(ConnectionTest, TheNinthWaitingVoicePacketIsDropped)
{
    // The voice queue holds eight packets and nobody reads it here. The sequence numbers tell
    // which one is lost when it is full: the expected 0 to 7 mean the newcomer, 8, is dropped and
    // the waiting ones are kept.
    for (uint32_t sequence = 0; sequence < 9; ++sequence) {
        net::VoiceServerPacket packet = net::samples::voice_packet();
        packet.sequence = sequence;
        ASSERT_TRUE(peer().send_datagram(net::server_datagram::Voice { packet }));
    }
    // Sent after the voice and read after it: once it is here, so is the voice.
    ASSERT_TRUE(peer().send_datagram(net::server_datagram::Snapshot { net::samples::snapshot(1) }));
    std::vector<uint32_t> sequences = run_on(m_io, [&]() -> asio::awaitable<std::vector<uint32_t>> {
        // Voice has a queue apart from `inbound`, so the snapshot is the first thing here although
        // nine packets were sent ahead of it.
        std::optional<ConnectionEvent> snapshot = co_await connection().inbound.receive();
        EXPECT_TRUE(snapshot && std::holds_alternative<connection_event::Snapshot>(*snapshot));
        std::vector<uint32_t> out;
        // `try_receive` does not wait: the loop takes what is queued and stops at the first empty
        // answer.
        while (auto packet = connection().voice.try_receive())
            out.push_back(packet->sequence);
        co_return out;
    });
    EXPECT_EQ(sequences, (std::vector<uint32_t> { 0, 1, 2, 3, 4, 5, 6, 7 }));
}

TEST_F(ConnectionTest, TheClientsDatagrams)
{
    net::FlightInput input;
    input.throttle = 0.5f;
    input.target = net::NetId { 9 };
    net::OutgoingVoicePacket voice { 4, 5, {} };
    // A payload of the full permitted size, to show that the largest voice packet still fits a
    // datagram. The bytes count upwards so that a shifted or cut payload would not compare equal.
    for (size_t i = 0; i < net::VOICE_PAYLOAD_MAX_BYTES; ++i)
        voice.payload.push_back(static_cast<uint8_t>(i));
    net::client_datagram::CharacterInput character;
    character.tick = 12;

    auto sent = run_on(m_io, [&]() -> asio::awaitable<Result<VoiceSend>> {
        EXPECT_TRUE(send_ship_input(connection(), 300, input));
        EXPECT_TRUE(send_character_input(connection(), character));
        co_return send_voice_datagram(connection(), voice);
    });
    ASSERT_TRUE(sent) << sent.error().one_line();
    // A successful result alone is not enough, since it carries an outcome of its own; this one
    // says that the packet went out.
    EXPECT_EQ(*sent, VoiceSend::sent);

    // Read raw, because the exact bytes matter here as well as the decoded value. The tick follows
    // the index as 251 and then two bytes, lowest first: 0x2C is 44 and 0x01 counts 256, together
    // 300.
    auto ship = peer().read_raw_datagram();
    ASSERT_TRUE(ship);
    EXPECT_EQ(Bytes(ship->begin(), ship->begin() + 4), (Bytes { 0, 251, 0x2C, 0x01 })) << "index 0, then tick 300";
    EXPECT_EQ(net::decode_client_datagram(*ship), net::ClientDatagram(net::client_datagram::ShipInput { 300, input }));
    auto on_foot = peer().read_client_datagram();
    ASSERT_TRUE(on_foot);
    EXPECT_EQ(*on_foot, net::ClientDatagram(character));
    auto spoken = peer().read_client_datagram();
    ASSERT_TRUE(spoken);
    EXPECT_EQ(*spoken, net::ClientDatagram(net::client_datagram::Voice { 4, 5, voice.payload }));
}

// ---- the on-foot families ----

TEST_F(ConnectionTest, TheOnFootFamiliesTravelBothWays)
{
    ASSERT_TRUE(hello(HelloWithToken {}));
    // Clears the hello off the stream, so that the reads further down find the requests.
    ASSERT_TRUE(peer().read_client_message());
    std::vector<net::CharacterServerReliable> const messages = net::samples::character_server_messages();
    // All are written before the first is read, so the loop below also checks that order is kept
    // while messages wait.
    for (const net::CharacterServerReliable& message : messages)
        ASSERT_TRUE(peer().write_server_message(net::server_reliable::Character { message }));
    for (const net::CharacterServerReliable& message : messages) {
        std::optional<ConnectionEvent> event = next_event();
        ASSERT_TRUE(event);
        auto* reliable = std::get_if<connection_event::Reliable>(&*event);
        ASSERT_TRUE(reliable) << describe(*event);
        EXPECT_EQ(reliable->message, net::ServerReliable(net::server_reliable::Character { message }));
    }

    // The character datagrams are delivered, not dropped as bad datagrams.
    for (const net::CharacterSnapshot& snapshot : net::samples::character_snapshots()) {
        // Sent and awaited one at a time, unlike the reliable messages above: QUIC promises
        // neither delivery nor order for datagrams, and a burst could make the comparison fail for
        // no fault of the client.
        ASSERT_TRUE(peer().send_datagram(net::server_datagram::Character { snapshot }));
        std::optional<ConnectionEvent> event = next_event();
        ASSERT_TRUE(event);
        auto* delivered = std::get_if<connection_event::CharacterSnapshot>(&*event);
        ASSERT_TRUE(delivered) << describe(*event);
        EXPECT_EQ(delivered->message, snapshot);
    }

    for (const net::CharacterClientReliable& request : net::samples::character_client_messages()) {
        net::ClientReliable const message = net::client_reliable::Character { request };
        auto sent = run_on(m_io, [&]() -> asio::awaitable<Result<void>> {
            Result<void> result = co_await send_reliable_message(connection(), message);
            co_return result;
        });
        ASSERT_TRUE(sent) << sent.error().one_line();
        auto read = peer().read_client_message();
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(**read, message);
    }
    net::client_datagram::CharacterInput const input = net::samples::character_input();
    auto sent = run_on(m_io, [&]() -> asio::awaitable<Result<void>> { co_return send_character_input(connection(), input); });
    ASSERT_TRUE(sent) << sent.error().one_line();
    auto on_foot = peer().read_client_datagram();
    ASSERT_TRUE(on_foot);
    EXPECT_EQ(*on_foot, net::ClientDatagram(input));
}

// ---- the player-station and ground inventory families ----

TEST_F(ConnectionTest, TheStationAndGroundInventoryFamiliesTravelBothWays)
{
    ASSERT_TRUE(hello(HelloWithToken {}));
    ASSERT_TRUE(peer().read_client_message());
    // The messages are kept in a vector because the same objects are needed twice, once to write
    // and once to compare with what arrived.
    std::vector<net::ServerReliable> sent_messages;
    // The samples are taken by non-const reference so that they can be moved into the pointer the
    // message type holds.
    for (net::PlayerStationServerMessage& message : net::samples::player_station_messages())
        sent_messages.emplace_back(net::server_reliable::PlayerStation {
            std::make_unique<net::PlayerStationServerMessage>(std::move(message)) });
    for (net::GroundInventoryMessage& message : net::samples::ground_inventory_messages())
        sent_messages.emplace_back(
            net::server_reliable::GroundInventory { std::make_unique<net::GroundInventoryMessage>(std::move(message)) });
    for (const net::ServerReliable& message : sent_messages)
        ASSERT_TRUE(peer().write_server_message(message));
    for (const net::ServerReliable& message : sent_messages) {
        std::optional<ConnectionEvent> event = next_event();
        ASSERT_TRUE(event);
        auto* reliable = std::get_if<connection_event::Reliable>(&*event);
        ASSERT_TRUE(reliable) << describe(*event);
        EXPECT_EQ(reliable->message, message);
    }

    // The client's half of the same exchange: the requests are boxed up first, then sent and read
    // back one by one.
    std::vector<net::ClientReliable> requests;
    for (net::StationRequest& request : net::samples::station_requests())
        requests.emplace_back(net::client_reliable::PlayerStation { net::Box<net::StationRequest>(std::move(request)) });
    for (net::GroundInventoryRequest& request : net::samples::ground_inventory_requests())
        requests.emplace_back(
            net::client_reliable::GroundInventory { net::Box<net::GroundInventoryRequest>(std::move(request)) });
    for (const net::ClientReliable& message : requests) {
        auto sent = run_on(m_io, [&]() -> asio::awaitable<Result<void>> {
            Result<void> result = co_await send_reliable_message(connection(), message);
            co_return result;
        });
        ASSERT_TRUE(sent) << sent.error().one_line();
        auto read = peer().read_client_message();
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(**read, message);
    }
}

// ---- chat lanes ----

net::ChatServerMessage chat_message(uint64_t id)
{
    // Carries nothing but its id, which is enough to tell one message from another in the tests
    // below.
    return net::chat_server_message::MessageRedacted { id };
}

net::ChatRequest chat_request_with(std::string body)
{
    net::chat_client_message::Send send;
    send.target = net::chat_send_target::Global {};
    send.body = std::move(body);
    return send;
}

// A request of about a hundred bytes, told apart by its number.
net::ChatRequest numbered_request(size_t number)
{
    // The number stands at the front and a hundred dots follow, so request 12 has a body of 102
    // bytes. The padding makes a small receive window fill after few requests.
    return chat_request_with(std::to_string(number) + std::string(100, '.'));
}

Bytes chat_frame(uint64_t id)
{
    return net::encode_chat_server_message(chat_message(id));
}

// The next chat request the server reads on a lane.
std::optional<net::ChatRequest> read_request(tervanix::test::TestLane& lane)
{
    // A failed read, a finished stream and a frame that does not decode all come back as none;
    // callers compare with the request they expect, so any of the three fails them.
    auto frame = lane.read_frame();
    if (!frame || !*frame)
        return std::nullopt;
    auto request = net::decode_chat_request(**frame);
    if (!request)
        return std::nullopt;
    return *request;
}

std::shared_ptr<tervanix::test::TestLane> ConnectionTest::open_lane_with_first_message()
{
    auto lane = peer().open_lane();
    // Failures are reported with ADD_FAILURE and a null return because gtest's fatal assertions
    // work only in functions returning void. Callers check the pointer.
    if (!lane || !(*lane)->write_frame(chat_frame(1))) {
        ADD_FAILURE() << "the server could not open a lane";
        return nullptr;
    }
    // Takes the opened event only. The first message is still waiting as Chat(1), and the caller
    // has to take it or pass over it.
    std::optional<ConnectionEvent> opened = next_event();
    if (!opened || !std::holds_alternative<connection_event::ChatLaneOpened>(*opened)) {
        ADD_FAILURE() << "no ChatLaneOpened: " << (opened ? describe(*opened) : "nothing");
        return nullptr;
    }
    return *lane;
}

TEST_F(ConnectionTest, ChatLanesCountGenerationsAndTheNewestIsCurrent)
{
    // No lane has been opened yet, so the request is refused at once and is not kept for a later
    // lane.
    EXPECT_EQ(chat_request(chat_request_with("early")).error().message(), "chat lane is not available");

    auto first = peer().open_lane();
    ASSERT_TRUE(first);
    ASSERT_TRUE((*first)->write_frame(chat_frame(1)));
    auto event = next_event();
    ASSERT_TRUE(event);
    // Generations count from 1, and the number in the later Chat and ChatLaneClosed events says
    // which lane they belong to.
    EXPECT_EQ(describe(*event), "ChatLaneOpened(1)");
    event = next_event();
    ASSERT_TRUE(event);
    ASSERT_EQ(describe(*event), "Chat(1)");
    EXPECT_EQ(std::get<connection_event::Chat>(*event).message, chat_message(1));

    ASSERT_TRUE(chat_request(chat_request_with("to one")));
    EXPECT_EQ(read_request(**first), chat_request_with("to one"));

    auto second = peer().open_lane();
    ASSERT_TRUE(second);
    ASSERT_TRUE((*second)->write_frame(chat_frame(2)));
    event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(describe(*event), "ChatLaneOpened(2)");
    event = next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(describe(*event), "Chat(2)");

    // Requests go to the newest lane; the replaced one has ended quietly.
    ASSERT_TRUE(chat_request(chat_request_with("to two")));
    EXPECT_EQ(read_request(**second), chat_request_with("to two"));
    // The server's end of the old lane sees a clean finish, not a reset: replacing a lane ends its
    // writer in order.
    auto ended = (*first)->read_frame();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(*ended) << "the replaced lane's writer finished its stream";
    // The old lane can still be written from the server's side. Neither this message nor the
    // finish after it may surface, or a late word from a replaced lane would look like news about
    // the current one.
    ASSERT_TRUE((*first)->write_frame(chat_frame(3)));
    ASSERT_TRUE((*first)->finish());
    event = next_event(300ms);
    EXPECT_FALSE(event) << "a replaced lane reports nothing: " << describe(*event);
}

TEST_F(ConnectionTest, TheServersEndOfTheLaneRetiresItOnce)
{
    auto lane = peer().open_lane();
    ASSERT_TRUE(lane);
    ASSERT_TRUE((*lane)->write_frame(chat_frame(1)));
    ASSERT_TRUE((*lane)->finish());
    std::vector<std::string> events;
    // Exactly the three events expected: the opening, the message that was sent before the finish,
    // and the close with its reason.
    for (int i = 0; i < 3; ++i) {
        auto event = next_event();
        ASSERT_TRUE(event);
        events.push_back(describe(*event));
    }
    EXPECT_EQ(events, (std::vector<std::string> { "ChatLaneOpened(1)", "Chat(1)",
                          "ChatLaneClosed(1, server closed the chat stream)" }));
    // The end of the server's direction retires the whole lane, so the client's sending direction
    // is refused as well.
    EXPECT_EQ(chat_request(chat_request_with("after")).error().message(), "chat lane is not available");
    auto event = next_event(300ms);
    EXPECT_FALSE(event) << describe(*event);
}

TEST_F(ConnectionTest, ABrokenLaneReportsOnceWhicheverTaskFailsFirst)
{
    struct Case {
        const char* what;
        Bytes server_bytes; // written raw on the lane after its first frame
        bool reset = false;
        // Compared as a beginning only, since the rest of the text can differ; for the last case
        // it depends on which task fails first.
        std::string reason_start;
    };
    // Lowest byte first: 0x01 plus 0x20 times 256 is 1 + 8192, one over the limit for chat frames,
    // which is far smaller than that of the reliable stream.
    Bytes oversize { 0x01, 0x20, 0x00, 0x00 }; // 8193
    std::vector<Case> const cases = {
        { "an announced length over 8192", oversize, false, "incoming frame too large: 8193" },
        { "a frame that does not decode", { 1, 0, 0, 0, 16 }, false, "decode failed: OtherString" },
        { "reset and stopped together", {}, true, "stream " },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        if (i > 0)
            start();
        auto lane = open_lane_with_first_message();
        ASSERT_TRUE(lane);
        // Takes the first message, so that whatever comes next stems from the break.
        ASSERT_EQ(describe(*next_event()), "Chat(1)");
        if (cases[i].reset) {
            // Both of the lane's tasks fail: the reader at the reset, the
            // writer at its next request, unless the reader has already
            // retired the lane and the request finds none.
            lane->reset(5);
            lane->stop(6);
            (void)chat_request(chat_request_with("x"));
        } else {
            ASSERT_TRUE(lane->write_raw(cases[i].server_bytes));
        }
        // Gathers until the connection has been quiet for a while instead of stopping at the first
        // report, as a second report from the lane's other task is just what must not come.
        std::vector<std::string> const closed = lane_closed_reasons();
        ASSERT_EQ(closed.size(), 1u) << cases[i].what;
        // `rfind` from position 0 can match only at the very start, so a result of 0 means the
        // reason begins with the expected text.
        EXPECT_EQ(closed[0].rfind(cases[i].reason_start, 0), 0u) << cases[i].what << ": " << closed[0];
    }
}

TEST_F(ConnectionTest, ARequestTooLargeForAFrameRetiresTheLane)
{
    auto lane = open_lane_with_first_message();
    ASSERT_TRUE(lane);
    net::ChatRequest const large = chat_request_with(std::string(8200, 'x'));
    // The encoded request is longer than its body of 8200 characters, so the size is worked out by
    // encoding it and not written down as a number.
    size_t const size = net::encode_chat_request(large).size();
    // The request is accepted here: its size is found out when the lane's writer makes a frame of
    // it, and so the failure arrives as the lane's close.
    ASSERT_TRUE(chat_request(large));
    EXPECT_EQ(lane_closed_reasons(), (std::vector<std::string> { "frame too large: " + std::to_string(size) }));
}

TEST(ChatLaneQueue, RefusesThe65thWaitingRequestAndKeepsTheOthers)
{
    // A lane the server does not read, with a small window: the writer is
    // soon held up and the requests wait in the lane's queue.
    TestServerOptions options;
    // With bodies of a little over a hundred bytes, about 40 requests fill this window; after that
    // the writer waits and the queue grows.
    options.stream_receive_window = 4096;
    auto server = start_server(options);
    ASSERT_TRUE(server);
    IoThread io;
    ConnectTarget const target = target_of(*server);
    auto opened = run_on(io, [&]() -> asio::awaitable<Result<GameConnection>> {
        Result<GameConnection> connection = co_await open_game_connection(target);
        co_return connection;
    });
    ASSERT_TRUE(opened) << opened.error().one_line();
    // Held in an optional for the same reason as in the fixture: it has to be destroyed on the
    // client's thread at the end.
    std::optional<GameConnection> connection(std::move(*opened));
    auto peer = server->accept();
    ASSERT_TRUE(peer);
    auto lane = (*peer)->open_lane();
    ASSERT_TRUE(lane);
    ASSERT_TRUE((*lane)->write_frame(chat_frame(1)));

    size_t accepted = 0;
    std::string refusal = run_on(io, [&]() -> asio::awaitable<std::string> {
        std::optional<ConnectionEvent> event = co_await next_event_within(*connection, 5s);
        EXPECT_TRUE(event && std::holds_alternative<connection_event::ChatLaneOpened>(*event));
        for (;;) {
            // The count of accepted requests doubles as the number of the next one, so the
            // accepted requests are numbered from 0 without gaps and the refused one is the first
            // number missing.
            Result<void> sent = send_chat_lane_request(*connection, numbered_request(accepted));
            if (!sent)
                co_return sent.error().message();
            ++accepted;
            // Let the writer take what it can before the next offer.
            co_await sleep_for(1ms);
            // Ends the loop if the queue should take requests without bound, so the test fails
            // with a readable text instead of hanging.
            if (accepted > 2000)
                co_return std::string("never refused");
        }
    });
    EXPECT_EQ(refusal, "chat lane queue: no available capacity");
    // Only a lower bound, because the requests the writer took before it was held up come on top
    // of those waiting in the queue, and their number varies with timing.
    EXPECT_GE(accepted, CHAT_LANE_QUEUE);

    // Once the server reads again, every accepted request arrives, in order.
    for (size_t i = 0; i < accepted; ++i) {
        // Reading opens the window again and lets the writer go on, so the queue drains while the
        // loop runs. A request lost or overtaken at the refusal would show as a wrong number here.
        auto request = read_request(**lane);
        ASSERT_TRUE(request) << i;
        EXPECT_EQ(*request, numbered_request(i));
    }
    // Does by hand what the fixture's TearDown does, as this test has its own server and thread.
    run_on(io, [&]() -> asio::awaitable<void> {
        connection.reset();
        co_await sleep_for(50ms);
    });
}

TEST_F(ConnectionTest, CloseCutsTheLaneBeforeItsQueueIsWritten)
{
    auto lane = open_lane_with_first_message();
    ASSERT_TRUE(lane);
    Result<void> after = run_on(m_io, [&]() -> asio::awaitable<Result<void>> {
        // Queued, then cut in the same turn: the writer never runs before the close.
        EXPECT_TRUE(send_chat_lane_request(connection(), chat_request_with("late")));
        // Both calls stand in one coroutine on the client's thread, with no wait between them that
        // would give the writer a turn.
        co_await close_connection(connection());
        co_return send_chat_lane_request(connection(), chat_request_with("after"));
    });
    EXPECT_EQ(after.error().message(), "chat lane is not available");
    auto closed = peer().wait_closed();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->reason, "bye");
    // A failed read, a timeout and an ended stream all pass; only a frame that really arrived
    // fails the test.
    auto frame = lane->read_frame(500ms);
    EXPECT_FALSE(frame && *frame) << "the queued request was not delivered";
}

} // namespace
} // namespace tervanix::client
