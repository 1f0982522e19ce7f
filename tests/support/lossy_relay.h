#pragma once
// A UDP relay on loopback that stands between a client and a server and
// loses datagrams as a bad network would: a seeded share of them in each
// direction, all of them, or none. Tests point the client at address() and
// switch the loss while the connection runs.
//
//     LossyRelay relay(server.address(), { .seed = 7 });
//     relay.set_loss(0.3);          // 30 % of the datagrams each way are lost
//     ...                           // later
//     relay.set_loss(0.0);          // everything passes again
//
// The relay knows one client: the last address that sent it a datagram which
// did not come from the server. It runs on a thread of its own.

#include <asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tervanix::test {

struct LossyRelayOptions {
    // The pseudo-random sequence that picks the lost datagrams.
    uint64_t seed = 1;
    // The share lost at the start (0 passes all, 1 is a black hole).
    double loss = 0.0;
    // The loopback port the client sends to; 0: a free one.
    uint16_t port = 0;
};

struct RelayCounts {
    uint64_t to_server = 0;      // passed on from the client
    uint64_t to_client = 0;      // passed on from the server
    uint64_t lost_to_server = 0; // dropped on the way to the server
    uint64_t lost_to_client = 0; // dropped on the way to the client
};

class LossyRelay {
public:
    // Binds 127.0.0.1 on the options' port; aborts the test process when it cannot.
    LossyRelay(asio::ip::udp::endpoint server, LossyRelayOptions options);
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    // Where the client sends.
    asio::ip::udp::endpoint address() const;
    // The share of datagrams lost from now on, in both directions (clamped to 0..1).
    void set_loss(double share);
    RelayCounts counts() const;

private:
    void run(std::stop_token stop);

    asio::ip::udp::endpoint m_server;
    asio::ip::udp::endpoint m_address;
    int m_fd = -1;
    uint64_t m_seed;
    std::atomic<double> m_loss;
    std::atomic<uint64_t> m_to_server { 0 };
    std::atomic<uint64_t> m_to_client { 0 };
    std::atomic<uint64_t> m_lost_to_server { 0 };
    std::atomic<uint64_t> m_lost_to_client { 0 };
    std::jthread m_thread;
};

// When things arrived, for rates over a lossy link; safe to note from one
// thread and read from another.
class ArrivalLog {
public:
    using Clock = std::chrono::steady_clock;

    void note(Clock::time_point at = Clock::now());
    // How many arrived in the second up to `at`.
    size_t in_second_before(Clock::time_point at) const;
    // Arrivals per whole second from `from` until now, for a failure message: "15 14 2 0 0 ".
    std::string per_second_since(Clock::time_point from) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_arrivals;
};

} // namespace tervanix::test
