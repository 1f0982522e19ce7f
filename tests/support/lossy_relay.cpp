/*
 * Forwards UDP datagrams between clients and one server over loopback, dropping a random share
 * each way. One thread carries the traffic: it polls the listening socket and an upstream socket
 * for each client, finds or makes the client's slot by sender address, draws for loss and sends
 * on. Replies go back through the listening socket to the client whose upstream socket they
 * reached. Slots and their index belong to that thread while it runs; callers work through atomic
 * shares and counters, a mutex-guarded list of sizes and the stop token. A separate log of arrival
 * times measures rates by the second.
 */
#include "tests/support/lossy_relay.h"

#include "common/number_text.h"

#include <fmt/format.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <ranges>
#include <vector>

namespace tervanix::test {

namespace {

// Copies the raw address the kernel filled in. Both the copy and the resize are capped at the
// endpoint's capacity, since asio's resize throws beyond it.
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

// One client address and its own socket toward the server.
struct LossyRelay::Client {
    asio::ip::udp::endpoint address;
    int upstream = -1;
    std::chrono::steady_clock::time_point last_datagram; // either way

    ~Client()
    {
        // Erasing a slot is therefore enough to close its socket.
        if (upstream >= 0)
            ::close(upstream);
    }
};

namespace {

// A UDP socket bound to 127.0.0.1:port (0: a free one), or -1 with errno set.
int bound_loopback_socket(uint16_t port)
{
    int const fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    asio::ip::udp::endpoint const loopback(asio::ip::address_v4::loopback(), port);
    if (::bind(fd, loopback.data(), static_cast<socklen_t>(loopback.size())) != 0) {
        // close() may overwrite errno, and callers build their message from the bind error.
        int const saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The room the listening socket asks for: every client sends to it, and
// while the relay's thread serves the other sockets a burst must wait there
// rather than be lost beyond the share the relay was told to lose. (The
// system grants what it allows, at most net.core.rmem_max.)
constexpr int listening_receive_buffer = 4 * 1024 * 1024;

// Datagrams taken from one socket before the others get their turn.
constexpr int datagrams_per_turn = 64;
// How often the slots are looked over for idle ones.
constexpr auto idle_sweep_period = std::chrono::seconds(1);

// One share of a typed line: a strict decimal from 0 to 1.
Result<double> share_of(std::string_view word)
{
    auto const value = parse_decimal_f64(word);
    // Written as a negated range check so that a NaN, which fails every comparison, is refused
    // too.
    if (!value || !(*value >= 0 && *value <= 1))
        return make_error(fmt::format("\"{}\" is not a share from 0 to 1", word));
    return *value;
}

} // namespace

Result<LossShares> parse_loss_shares(std::string_view line)
{
    std::vector<std::string_view> words;
    // Repeated spaces give empty pieces, which are skipped: "0  1" still counts as two words.
    for (auto const word : std::views::split(line, ' '))
        if (!word.empty())
            words.emplace_back(word.begin(), word.end());
    if (words.empty() || words.size() > 2)
        return make_error("type one share to lose from 0 to 1, or two: toward the server and toward the clients");
    double const to_server = TRY(share_of(words[0]));
    // "0.3" gives 0.3 both ways; "0 1" loses nothing toward the server and everything toward the
    // clients.
    double const to_client = words.size() == 2 ? TRY(share_of(words[1])) : to_server;
    return LossShares { to_server, to_client };
}

Result<std::unique_ptr<LossyRelay>> LossyRelay::open(asio::ip::udp::endpoint server, LossyRelayOptions options)
{
    // Binding before the object exists lets a taken port come back as an error; the private
    // constructor then takes over the descriptor.
    int const fd = bound_loopback_socket(options.port);
    if (fd < 0)
        return make_error(fmt::format("cannot listen on 127.0.0.1:{}: {}", options.port, std::strerror(errno)));
    return std::unique_ptr<LossyRelay>(new LossyRelay(server, options, fd));
}

LossyRelay::LossyRelay(asio::ip::udp::endpoint server, LossyRelayOptions options)
    : LossyRelay(server, options, bound_loopback_socket(options.port))
{
}

LossyRelay::LossyRelay(asio::ip::udp::endpoint server, LossyRelayOptions options, int fd)
    : m_server(server)
    , m_fd(fd)
    , m_seed(options.seed)
    , m_max_clients(options.max_clients)
    , m_idle_slot_limit(options.idle_slot_limit)
    , m_keep_sizes_to_client(options.keep_sizes_to_client)
    , m_loss_to_server(std::clamp(options.loss, 0.0, 1.0))
    , m_loss_to_client(std::clamp(options.loss, 0.0, 1.0))
{
    // Only the public constructor can arrive here with -1, because open() has already returned its
    // error.
    if (m_fd < 0)
        fail("bind");
    (void)::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &listening_receive_buffer, sizeof(listening_receive_buffer));
    sockaddr_storage bound {};
    socklen_t size = sizeof(bound);
    // With port 0 the system picks the port, so the real one must be read back from the socket.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        fail("getsockname");
    m_address = endpoint_of(bound, size);
    // Started last, as run() uses the socket, the seed and the limits from its first step.
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

LossyRelay::~LossyRelay()
{
    // The thread must have ended before the slots and the listening socket go, because it uses
    // both without a lock. Its poll times out after 20 ms, so an idle relay notices the stop soon.
    m_thread.request_stop();
    m_thread.join();
    m_clients.clear();
    ::close(m_fd);
}

asio::ip::udp::endpoint LossyRelay::address() const
{
    return m_address;
}

void LossyRelay::set_loss(double share)
{
    set_loss(share, share);
}

void LossyRelay::set_loss(double to_server, double to_client)
{
    // The relay's thread loads the share anew for each datagram, so a change applies from the next
    // draw on. The two stores are separate, not one atomic step.
    m_loss_to_server = std::clamp(to_server, 0.0, 1.0);
    m_loss_to_client = std::clamp(to_client, 0.0, 1.0);
}

RelayCounts LossyRelay::counts() const
{
    // The order must match the fields of RelayCounts. Each counter is loaded by itself, so while
    // traffic runs the values need not belong to the same instant.
    return { m_to_server.load(), m_to_client.load(), m_lost_to_server.load(), m_lost_to_client.load(),
        m_client_count.load(), m_freed.load(), m_turned_away.load(), m_no_socket.load() };
}

std::vector<size_t> LossyRelay::sizes_to_client(size_t from) const
{
    // The relay's thread appends to this list while tests read it.
    std::lock_guard lock(m_sizes_mutex);
    if (from >= m_sizes_to_client.size())
        return {};
    return { m_sizes_to_client.begin() + static_cast<std::ptrdiff_t>(from), m_sizes_to_client.end() };
}

// Returns the sender's slot, making one on first contact, or null when the datagram has to be
// dropped. The pointer stays valid while m_clients grows, since the slots are held by unique_ptr,
// and until free_idle_slots() next runs.
LossyRelay::Client* LossyRelay::client_for(const asio::ip::udp::endpoint& from, std::chrono::steady_clock::time_point now)
{
    if (auto const known = m_client_index.find(from); known != m_client_index.end())
        return m_clients[known->second].get();
    if (m_clients.size() >= m_max_clients) {
        ++m_turned_away;
        return nullptr;
    }
    int const upstream = bound_loopback_socket(0);
    if (upstream < 0) {
        ++m_no_socket;
        return nullptr;
    }
    auto client = std::make_unique<Client>();
    client->address = from;
    client->upstream = upstream;
    client->last_datagram = now;
    // The size before the push is the index the new client is about to get.
    m_client_index.emplace(from, m_clients.size());
    m_clients.push_back(std::move(client));
    ++m_client_count;
    return m_clients.back().get();
}

void LossyRelay::free_idle_slots(std::chrono::steady_clock::time_point now)
{
    size_t const before = m_clients.size();
    // Erasing shifts the later slots down: with A, B, C at 0, 1, 2 and B idle, C moves to 1. The
    // index map would then point at wrong slots, so it is rebuilt below whenever something was
    // erased.
    std::erase_if(m_clients, [&](const std::unique_ptr<Client>& client) { return now - client->last_datagram >= m_idle_slot_limit; });
    if (m_clients.size() == before)
        return;
    m_freed += before - m_clients.size();
    m_client_index.clear();
    for (size_t i = 0; i < m_clients.size(); ++i)
        m_client_index.emplace(m_clients[i]->address, i);
}

void LossyRelay::pass_on(int fd, const uint8_t* data, size_t size, const asio::ip::udp::endpoint& to)
{
    // Only an interrupted call is repeated; other send errors are ignored, as UDP promises no
    // delivery anyway.
    ssize_t sent;
    do {
        sent = ::sendto(fd, data, size, 0, to.data(), static_cast<socklen_t>(to.size()));
    } while (sent < 0 && errno == EINTR);
}

void LossyRelay::run(std::stop_token stop)
{
    // Both directions draw from this one sequence, so which datagram meets which draw also depends
    // on the order of arrival. Draws lie in [0, 1): a share of 0 loses none and a share of 1 loses
    // all.
    std::mt19937_64 random(m_seed);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    // Drawn for every datagram, so the pattern of losses follows the seed
    // whatever the shares are.
    auto const lost = [&](const std::atomic<double>& share) { return draw(random) < share.load(); };
    // Larger than any UDP payload, so no datagram is cut short on receipt.
    std::array<uint8_t, 65536> buffer;
    std::vector<pollfd> sockets;
    // A short idle limit is looked for as often as it runs out.
    std::chrono::steady_clock::duration const sweep_period = std::min<std::chrono::steady_clock::duration>(
        idle_sweep_period, m_idle_slot_limit);
    auto next_sweep = std::chrono::steady_clock::now() + sweep_period;
    while (!stop.stop_requested()) {
        // Slots are freed only here, before the poll list is built, so positions in the list and
        // in m_clients agree for the rest of the round.
        if (auto const now = std::chrono::steady_clock::now(); now >= next_sweep) {
            free_idle_slots(now);
            next_sweep = now + sweep_period;
        }
        // The listening socket first, then each client's socket toward the server.
        sockets.assign(1, pollfd { m_fd, POLLIN, 0 });
        for (auto const& client : m_clients)
            sockets.push_back(pollfd { client->upstream, POLLIN, 0 });
        // Wakes now and then to see whether the relay is being stopped.
        if (::poll(sockets.data(), sockets.size(), 20) <= 0)
            continue;
        auto const now = std::chrono::steady_clock::now();
        // Clients added while the listening socket is served have no entry in the poll list yet.
        // The second loop stops at this count, or sockets[i + 1] would run past the end; their
        // replies wait for the next round.
        size_t const known_clients = m_clients.size();
        for (int turn = 0; turn < datagrams_per_turn && (sockets[0].revents & POLLIN); ++turn) {
            sockaddr_storage from_storage {};
            socklen_t from_size = sizeof(from_storage);
            ssize_t const got = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                reinterpret_cast<sockaddr*>(&from_storage), &from_size);
            // Usually just an emptied socket, as MSG_DONTWAIT never blocks. An empty datagram
            // gives 0 and is relayed like the others.
            if (got < 0)
                break;
            Client* const client = client_for(endpoint_of(from_storage, from_size), now);
            if (!client)
                continue;
            // Set before the draw, so even a lost datagram keeps the slot from going idle.
            client->last_datagram = now;
            if (lost(m_loss_to_server)) {
                ++m_lost_to_server;
                continue;
            }
            pass_on(client->upstream, buffer.data(), static_cast<size_t>(got), m_server);
            ++m_to_server;
        }
        for (size_t i = 0; i < known_clients; ++i) {
            if (!(sockets[i + 1].revents & POLLIN))
                continue;
            Client& client = *m_clients[i];
            for (int turn = 0; turn < datagrams_per_turn; ++turn) {
                sockaddr_storage from_storage {};
                socklen_t from_size = sizeof(from_storage);
                ssize_t const got = ::recvfrom(client.upstream, buffer.data(), buffer.size(), MSG_DONTWAIT,
                    reinterpret_cast<sockaddr*>(&from_storage), &from_size);
                if (got < 0)
                    break;
                // Only the server's datagrams go back, as through a NAT.
                if (endpoint_of(from_storage, from_size) != m_server)
                    continue;
                // Datagrams from strangers were skipped above, so they neither keep the slot alive
                // nor use up a draw.
                client.last_datagram = now;
                if (m_keep_sizes_to_client) {
                    std::lock_guard lock(m_sizes_mutex);
                    m_sizes_to_client.push_back(static_cast<size_t>(got));
                }
                if (lost(m_loss_to_client)) {
                    ++m_lost_to_client;
                    continue;
                }
                // Sent from the listening socket, so the client sees the reply come from the
                // address it sent to.
                pass_on(m_fd, buffer.data(), static_cast<size_t>(got), client.address);
                ++m_to_client;
            }
        }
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
    // The window leaves out its start and includes its end, so windows one second apart never
    // count an arrival twice: at 10 s, an arrival at exactly 9 s belongs to the window before.
    return size_t(std::ranges::count_if(
        m_arrivals, [&](Clock::time_point t) { return t <= at && t > at - std::chrono::seconds(1); }));
}

bool ArrivalLog::holds_rate(size_t least, int seconds, Clock::time_point at) const
{
    // For 3 seconds up to 20 s this checks the windows ending at 20, 19 and 18 s. The lock is
    // taken inside each call, so it must not be held here: the mutex is not recursive.
    for (int second = 0; second < seconds; ++second)
        if (in_second_before(at - std::chrono::seconds(second)) < least)
            return false;
    return true;
}

std::string ArrivalLog::per_second_since(Clock::time_point from) const
{
    std::string out;
    // Only completed seconds are listed: 2.5 s after `from` there are two numbers, and before the
    // first second is over the text is empty.
    for (auto at = from + std::chrono::seconds(1); at <= Clock::now(); at += std::chrono::seconds(1))
        out += std::to_string(in_second_before(at)) + " ";
    return out;
}

} // namespace tervanix::test
