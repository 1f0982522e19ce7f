#include "tests/support/lossy_relay.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

namespace tervanix::test {

namespace {

asio::ip::udp::endpoint endpoint_of(const sockaddr_storage& address, socklen_t size)
{
    asio::ip::udp::endpoint out;
    std::memcpy(out.data(), &address, std::min<size_t>(size, out.capacity()));
    out.resize(std::min<size_t>(size, out.capacity()));
    return out;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "lossy relay: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

} // namespace

LossyRelay::LossyRelay(asio::ip::udp::endpoint server, LossyRelayOptions options)
    : m_server(server)
    , m_seed(options.seed)
    , m_loss(std::clamp(options.loss, 0.0, 1.0))
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0)
        fail("socket");
    asio::ip::udp::endpoint const loopback(asio::ip::address_v4::loopback(), options.port);
    if (::bind(m_fd, loopback.data(), static_cast<socklen_t>(loopback.size())) != 0)
        fail("bind");
    sockaddr_storage bound {};
    socklen_t size = sizeof(bound);
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        fail("getsockname");
    m_address = endpoint_of(bound, size);
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

LossyRelay::~LossyRelay()
{
    m_thread.request_stop();
    m_thread.join();
    ::close(m_fd);
}

asio::ip::udp::endpoint LossyRelay::address() const
{
    return m_address;
}

void LossyRelay::set_loss(double share)
{
    m_loss = std::clamp(share, 0.0, 1.0);
}

RelayCounts LossyRelay::counts() const
{
    return { m_to_server.load(), m_to_client.load(), m_lost_to_server.load(), m_lost_to_client.load() };
}

void LossyRelay::run(std::stop_token stop)
{
    std::mt19937_64 random(m_seed);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    std::optional<asio::ip::udp::endpoint> client;
    std::array<uint8_t, 65536> buffer;
    while (!stop.stop_requested()) {
        pollfd readable { m_fd, POLLIN, 0 };
        // Wakes now and then to see whether the relay is being stopped.
        if (::poll(&readable, 1, 20) <= 0)
            continue;
        sockaddr_storage from_storage {};
        socklen_t from_size = sizeof(from_storage);
        ssize_t const got = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
            reinterpret_cast<sockaddr*>(&from_storage), &from_size);
        if (got < 0)
            continue;
        asio::ip::udp::endpoint const from = endpoint_of(from_storage, from_size);
        bool const from_server = from == m_server;
        if (!from_server)
            client = from;
        if (from_server && !client)
            continue;
        // Drawn for every datagram, so the pattern of losses follows the seed
        // whatever the share is.
        bool const lost = draw(random) < m_loss.load();
        if (lost) {
            ++(from_server ? m_lost_to_client : m_lost_to_server);
            continue;
        }
        asio::ip::udp::endpoint const to = from_server ? *client : m_server;
        ssize_t sent;
        do {
            sent = ::sendto(m_fd, buffer.data(), static_cast<size_t>(got), 0, to.data(),
                static_cast<socklen_t>(to.size()));
        } while (sent < 0 && errno == EINTR);
        ++(from_server ? m_to_client : m_to_server);
    }
}

void ArrivalLog::note(Clock::time_point at)
{
    std::lock_guard lock(m_mutex);
    m_arrivals.push_back(at);
}

size_t ArrivalLog::in_second_before(Clock::time_point at) const
{
    std::lock_guard lock(m_mutex);
    return size_t(std::ranges::count_if(
        m_arrivals, [&](Clock::time_point t) { return t <= at && t > at - std::chrono::seconds(1); }));
}

std::string ArrivalLog::per_second_since(Clock::time_point from) const
{
    std::string out;
    for (auto at = from + std::chrono::seconds(1); at <= Clock::now(); at += std::chrono::seconds(1))
        out += std::to_string(in_second_before(at)) + " ";
    return out;
}

} // namespace tervanix::test
