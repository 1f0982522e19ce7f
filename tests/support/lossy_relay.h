#pragma once
// A UDP relay on loopback that stands between clients and a server and loses
// datagrams as a bad network would: a seeded share of them in each direction,
// all of them, or none, set for each direction apart. Tests point the client
// at address() and switch the loss while the connection runs.
//
//     LossyRelay relay(server.address(), { .seed = 7 });
//     relay.set_loss(0.3);          // 30 % of the datagrams each way are lost
//     relay.set_loss(0.0, 1.0);     // nothing reaches the client, all reaches the server
//     relay.set_loss(0.0);          // everything passes again
//
// Like a NAT, the relay gives each client address a socket of its own toward
// the server, so the server tells the clients apart and each reply goes back
// to the client whose socket it came to; a slot that carried nothing either
// way for a while is freed for new clients. It runs on a thread of its own.

#include "common/error.h"

#include <asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tervanix::test {

// The clients one relay carries at most by default: each holds an open socket.
inline constexpr size_t max_relay_clients = 4096;

struct LossyRelayOptions {
    // The pseudo-random sequence that picks the lost datagrams.
    uint64_t seed = 1;
    // The share lost each way at the start (0 passes all, 1 is a black hole).
    double loss = 0.0;
    // The loopback port the clients send to; 0: a free one.
    uint16_t port = 0;
    // The clients carried at once; a new one past them is turned away.
    size_t max_clients = max_relay_clients;
    // A client whose slot carried no datagram either way this long loses it;
    // its next datagram, if any, makes it a new client.
    std::chrono::milliseconds idle_slot_limit = std::chrono::minutes(1);
    // Whether the size of every datagram toward the clients is kept for
    // sizes_to_client(): a test's short run wants them, a relay left running
    // for hours would grow without end.
    bool keep_sizes_to_client = true;
};

struct RelayCounts {
    uint64_t to_server = 0;      // passed on from a client
    uint64_t to_client = 0;      // passed on from the server
    uint64_t lost_to_server = 0; // dropped on the way to the server
    uint64_t lost_to_client = 0; // dropped on the way to a client
    uint64_t clients = 0;        // client addresses given a socket toward the server
    uint64_t freed = 0;          // of those, slots freed after lying idle
    uint64_t turned_away = 0;    // datagrams of new clients with every slot taken
    uint64_t no_socket = 0;      // datagrams of new clients for whom no socket could be opened
};

// The shares of loss typed as one line: "0.3" for both ways, or "0 1" for
// the way to the server and the way to the clients. Numbers are read
// strictly ("0,5" and "0.2 x" are refused), each from 0 to 1.
struct LossShares {
    double to_server = 0;
    double to_client = 0;
    bool operator==(const LossShares&) const = default;
};
Result<LossShares> parse_loss_shares(std::string_view line);

class LossyRelay {
public:
    // Binds 127.0.0.1 on the options' port; fails when it cannot (the port
    // is taken), with the reason.
    static Result<std::unique_ptr<LossyRelay>> open(asio::ip::udp::endpoint server, LossyRelayOptions options);
    // As open(), for tests: aborts the test process when it cannot.
    LossyRelay(asio::ip::udp::endpoint server, LossyRelayOptions options);
    ~LossyRelay();
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    // Where the clients send.
    asio::ip::udp::endpoint address() const;
    // The share of datagrams lost from now on, in both directions (clamped to 0..1).
    void set_loss(double share);
    // The shares lost from now on toward the server and toward the clients.
    void set_loss(double to_server, double to_client);
    RelayCounts counts() const;
    // The size in bytes of each datagram from the server toward the clients,
    // passed on or lost, in the order they came, from the `from`th on.
    std::vector<size_t> sizes_to_client(size_t from = 0) const;

private:
    struct Client;
    LossyRelay(asio::ip::udp::endpoint server, LossyRelayOptions options, int fd);
    void run(std::stop_token stop);
    Client* client_for(const asio::ip::udp::endpoint& from, std::chrono::steady_clock::time_point now);
    void free_idle_slots(std::chrono::steady_clock::time_point now);
    void pass_on(int fd, const uint8_t* data, size_t size, const asio::ip::udp::endpoint& to);

    asio::ip::udp::endpoint m_server;
    asio::ip::udp::endpoint m_address;
    int m_fd = -1;
    uint64_t m_seed;
    size_t m_max_clients;
    std::chrono::milliseconds m_idle_slot_limit;
    bool m_keep_sizes_to_client;
    // Only the relay's thread touches these.
    std::vector<std::unique_ptr<Client>> m_clients;
    std::map<asio::ip::udp::endpoint, size_t> m_client_index;
    std::atomic<double> m_loss_to_server;
    std::atomic<double> m_loss_to_client;
    std::atomic<uint64_t> m_to_server { 0 };
    std::atomic<uint64_t> m_to_client { 0 };
    std::atomic<uint64_t> m_lost_to_server { 0 };
    std::atomic<uint64_t> m_lost_to_client { 0 };
    std::atomic<uint64_t> m_client_count { 0 };
    std::atomic<uint64_t> m_freed { 0 };
    std::atomic<uint64_t> m_turned_away { 0 };
    std::atomic<uint64_t> m_no_socket { 0 };
    mutable std::mutex m_sizes_mutex;
    std::vector<size_t> m_sizes_to_client;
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
    // Whether each of the `seconds` whole seconds up to `at` had at least
    // `least` arrivals: a rate that holds, not one burst.
    bool holds_rate(size_t least, int seconds, Clock::time_point at) const;
    // Arrivals per whole second from `from` until now, for a failure message: "15 14 2 0 0 ".
    std::string per_second_since(Clock::time_point from) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_arrivals;
};

} // namespace tervanix::test
