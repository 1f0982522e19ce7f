#include "tests/support/hostile_server.h"

#include "net/codec.h"
#include "net/framing.h"
#include "tests/support/server_samples.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tervanix::test {

namespace {

constexpr std::array hostile_modes {
    std::pair { HostileMode::silent, std::string_view("silent") },
    std::pair { HostileMode::malformed, std::string_view("malformed") },
    std::pair { HostileMode::truncated, std::string_view("truncated") },
    std::pair { HostileMode::oversized, std::string_view("oversized") },
    std::pair { HostileMode::out_of_order, std::string_view("out-of-order") },
};

using Bytes = std::vector<uint8_t>;

// A little-endian frame length, as the framing writes it.
Bytes hostile_length_prefix(uint32_t length)
{
    return { uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24) };
}

// Waits until the client is gone (or the server stops), answering the
// transport all the while.
void hostile_wait_for_end(TestConnection& connection, const std::atomic<bool>& stopping)
{
    while (!stopping.load() && !connection.wait_closed(200ms))
        ;
}

void serve_malformed(TestConnection& connection)
{
    // Datagrams first: a client drops those and goes on.
    (void)connection.send_raw_datagram(Bytes { 0xFF, 0xFF, 0xFF, 0xFF });
    (void)connection.send_raw_datagram(Bytes { 0x00 });
    // Then a frame whose message has a variant index no message has.
    (void)connection.write_frame(Bytes { 0xFA, 0x01, 0x02 });
}

void serve_truncated(TestConnection& connection)
{
    // Nine payload bytes announced, two sent, and the stream ends.
    Bytes const cut { 9, 0, 0, 0, 1, 2 };
    (void)connection.write_raw(cut);
    (void)connection.finish_reliable();
}

void serve_oversized(TestConnection& connection, const std::atomic<bool>& stopping)
{
    (void)connection.write_raw(hostile_length_prefix(0xFFFF'FFFF));
    // Megabytes of the announced payload: a client that took the length at
    // its word would keep reading (and holding) them.
    Bytes const chunk(64 * 1024, 0xAB);
    for (int sent = 0; sent < 64 && !stopping.load(); ++sent) {
        if (!connection.write_raw(chunk, 1s))
            return;
    }
}

void serve_out_of_order(TestConnection& connection)
{
    // The world before the welcome: snapshots, then every space message but
    // the welcome and the kick, last first.
    for (const net::ServerDatagram& datagram : net::samples::server_datagrams())
        (void)connection.send_datagram(datagram);
    std::vector<net::ServerReliable> messages = net::samples::server_reliables();
    std::reverse(messages.begin(), messages.end());
    for (const net::ServerReliable& message : messages) {
        if (std::holds_alternative<net::server_reliable::Welcome>(message)
            || std::holds_alternative<net::server_reliable::Kick>(message))
            continue;
        if (!connection.write_server_message(message))
            return;
    }
}

} // namespace

std::string_view hostile_mode_name(HostileMode mode)
{
    for (const auto& [each, name] : hostile_modes)
        if (each == mode)
            return name;
    return "?";
}

std::optional<HostileMode> parse_hostile_mode(std::string_view text)
{
    for (const auto& [mode, name] : hostile_modes)
        if (name == text)
            return mode;
    return std::nullopt;
}

std::string hostile_mode_names()
{
    std::string names;
    for (const auto& [mode, name] : hostile_modes) {
        if (!names.empty())
            names += ", ";
        names += name;
    }
    return names;
}

struct HostileServer::State {
    HostileMode mode = HostileMode::silent;
    std::atomic<bool> stopping = false;
    std::atomic<size_t> served = 0;
    std::mutex lock;
    std::vector<std::thread> peers; // one a connection
    std::thread acceptor;

    void serve(std::shared_ptr<TestConnection> connection)
    {
        auto hello = connection->read_client_message();
        if (!hello || !*hello)
            return;
        // Counted before the answer: a client fails on the answer's first
        // bytes and its caller may look at the count while the rest (the
        // megabytes of an oversized frame) is still being written.
        ++served;
        switch (mode) {
        case HostileMode::silent:
            break;
        case HostileMode::malformed:
            serve_malformed(*connection);
            break;
        case HostileMode::truncated:
            serve_truncated(*connection);
            break;
        case HostileMode::oversized:
            serve_oversized(*connection, stopping);
            break;
        case HostileMode::out_of_order:
            serve_out_of_order(*connection);
            break;
        }
        hostile_wait_for_end(*connection, stopping);
    }
};

Result<std::unique_ptr<HostileServer>> HostileServer::start(HostileMode mode, TestServerOptions options)
{
    auto server = TestServer::start(std::move(options));
    if (!server)
        return std::unexpected(std::move(server).error());
    auto state = std::make_shared<State>();
    state->mode = mode;
    TestServer* const accepting = server->get();
    state->acceptor = std::thread([state = state.get(), accepting] {
        while (!state->stopping.load()) {
            auto connection = accepting->accept(200ms);
            if (!connection)
                continue;
            std::lock_guard guard(state->lock);
            state->peers.emplace_back([state, connection = std::move(*connection)] { state->serve(connection); });
        }
    });
    return std::unique_ptr<HostileServer>(new HostileServer(std::move(*server), std::move(state)));
}

HostileServer::HostileServer(std::unique_ptr<TestServer> server, std::shared_ptr<State> state)
    : m_server(std::move(server))
    , m_state(std::move(state))
{
}

HostileServer::~HostileServer()
{
    m_state->stopping = true;
    m_state->acceptor.join();
    for (std::thread& peer : m_state->peers)
        peer.join();
}

asio::ip::udp::endpoint HostileServer::address() const
{
    return m_server->address();
}

std::optional<asio::ip::udp::endpoint> HostileServer::address_v6() const
{
    return m_server->address_v6();
}

const std::string& HostileServer::certificate_fingerprint() const
{
    return m_server->certificate_fingerprint();
}

size_t HostileServer::served_count() const
{
    return m_state->served.load();
}

} // namespace tervanix::test
