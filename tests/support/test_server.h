#pragma once
// The loopback test server: a real QUIC server on 127.0.0.1 (and [::1] where
// the machine has it) with a certificate made at start, running on its own
// thread and io_context, scripted by each test.
//
// Client code under test runs elsewhere (its own thread or io_context); the
// test drives the server with blocking calls that run on the server's thread
// and give up after a timeout:
//
//     auto server = TestServer::start().value();
//     ... start the client against server->address(), name "localhost" ...
//     auto connection = server->accept().value();
//     auto hello = connection->read_client_message().value();
//     connection->write_server_message(welcome);
//     connection->close(0, "done");
//
// A connection's reliable stream is the first bidirectional stream the client
// opens; the server sees it with the client's first bytes. Chat lanes are
// bidirectional streams the server opens; the client sees a lane with its
// first frame. A lane is read only when the test asks, so a lane left unread
// holds the client's writer back once its flow-control window is full (make
// it small with TestServerOptions::stream_receive_window).

#include "common/error.h"
#include "net/client_messages.h"
#include "net/gm_messages.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "platform/quic/quic.h"

#include <asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tervanix::test {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds DEFAULT_SERVER_WAIT = 5s;
// The payload limit of a chat lane, both ways.
inline constexpr size_t LANE_FRAME_LIMIT = 8192;

struct TestServerOptions {
    // The application protocol ids the server accepts.
    std::vector<std::string> alpns { "tervanix-game/1", "tervanix-gm/1" };
    // What the certificate names (change them to test a name mismatch).
    std::vector<std::string> certificate_names { "localhost" };
    std::vector<std::string> certificate_addresses { "127.0.0.1", "::1" };
    // Where to listen; port 0 picks a free port. The IPv6 loopback listens on
    // the same port when it is available.
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    bool listen_ipv6 = true;
    std::chrono::milliseconds idle_timeout = quic::DEFAULT_IDLE_TIMEOUT;
    uint64_t stream_receive_window = quic::DEFAULT_STREAM_RECEIVE_WINDOW;
};

class TestConnection;

// A bidirectional stream the server opened on a connection: a chat lane.
class TestLane {
public:
    ~TestLane();

    int64_t id() const;
    // One frame with this payload (the limit is not checked: tests send
    // oversize frames on purpose).
    Result<void> write_frame(std::span<const uint8_t> payload, std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    // Bytes as they are, for broken frames.
    Result<void> write_raw(std::span<const uint8_t> bytes, std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    // The client's next frame on the lane; none when the client finished the
    // lane cleanly. Frames over LANE_FRAME_LIMIT fail.
    Result<std::optional<std::vector<uint8_t>>> read_frame(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    Result<void> finish();
    void reset(uint64_t code);
    // Tells the client to stop sending on the lane.
    void stop(uint64_t code);

private:
    friend class TestConnection;
    struct State;
    explicit TestLane(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// One accepted connection.
class TestConnection {
public:
    ~TestConnection();

    std::string alpn() const;
    asio::ip::udp::endpoint remote_endpoint() const;
    quic::Connection& quic_connection();

    // Waits for the client's reliable stream (the other reliable calls wait
    // for it themselves).
    Result<void> accept_reliable(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);

    // The client's next reliable message, decoded with the real codec; none
    // when the client finished the stream cleanly between frames.
    Result<std::optional<net::ClientReliable>> read_client_message(
        std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    // The next raw frame payload from the client.
    Result<std::optional<std::vector<uint8_t>>> read_client_frame(
        std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);

    Result<void> write_server_message(const net::ServerReliable& message,
        std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    // The GM duty stream of a "tervanix-gm/1" connection: the console's next
    // message (the frame is wiped once read), and one message to it.
    Result<std::optional<net::GmClientMessage>> read_gm_client_message(
        std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    Result<void> write_gm_server_message(const net::GmServerMessage& message,
        std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    // One frame around this payload, whatever its length.
    Result<void> write_frame(std::span<const uint8_t> payload, std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    // Bytes as they are (a length that announces too much, half a frame...).
    Result<void> write_raw(std::span<const uint8_t> bytes, std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    Result<void> finish_reliable(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    Result<void> reset_reliable(uint64_t code, std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);

    Result<void> send_datagram(const net::ServerDatagram& datagram);
    Result<void> send_raw_datagram(std::span<const uint8_t> bytes);
    // The client's next datagram, decoded; a datagram that does not decode fails.
    Result<net::ClientDatagram> read_client_datagram(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    Result<std::vector<uint8_t>> read_raw_datagram(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);

    // Opens a chat lane. The client learns of it with the lane's first frame.
    Result<std::shared_ptr<TestLane>> open_lane(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);

    // Closes with an application code and reason.
    void close(uint64_t code, std::string_view reason);
    // How the connection ended, waiting for it: the client's close shows as
    // origin Peer with its code and reason.
    Result<quic::CloseInfo> wait_closed(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    // Stops answering without a close: the client hears nothing more.
    void vanish();

private:
    friend class TestServer;
    struct State;
    explicit TestConnection(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

class TestServer {
public:
    static Result<std::unique_ptr<TestServer>> start(TestServerOptions options = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // The IPv4 (or configured host's) address and its port.
    asio::ip::udp::endpoint address() const;
    // The IPv6 loopback address, when the server listens there.
    std::optional<asio::ip::udp::endpoint> address_v6() const;
    // SHA-256 of the certificate, "AB:CD:...".
    const std::string& certificate_fingerprint() const;
    // The certificate, PEM: a client that trusts it can check the server.
    const std::string& certificate_pem() const;

    // The next connection whose handshake completed.
    Result<std::shared_ptr<TestConnection>> accept(std::chrono::milliseconds wait = DEFAULT_SERVER_WAIT);
    // How many connections completed their handshake so far.
    size_t accepted_count() const;

    asio::io_context& io_context();

    struct State;

private:
    explicit TestServer(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

} // namespace tervanix::test
