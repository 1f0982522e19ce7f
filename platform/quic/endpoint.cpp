// Endpoints: the UDP socket, routing of packets to connections, connecting,
// listening and accepting.

#include "platform/quic/quic_state.h"

#include <asio/co_spawn.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include <sys/socket.h>

#include <fmt/format.h>

namespace tervanix::quic {

namespace detail {

// The caller must hold the endpoint mutex, as close() does around wake_all(). Eight is a threshold
// for pruning, not a limit on waiters: with 8 slots of which 3 are spent, the list shrinks to 5
// and then grows to 6, while 8 live slots simply become 9.
void WaitList::add(std::shared_ptr<WaitSlot> slot)
{
    // Cancelled waits leave empty slots behind; drop them before they pile up.
    if (m_slots.size() >= 8)
        std::erase_if(m_slots, [](auto const& s) { return !s->resume; });
    m_slots.push_back(std::move(slot));
}

void WaitList::wake_all()
{
    // The list is detached before any handler runs, so a wait registered during the loop lands in
    // the fresh list and stays for the next wake-up.
    auto slots = std::move(m_slots);
    m_slots.clear();
    for (auto& slot : slots) {
        if (slot->resume) {
            auto resume = std::move(slot->resume);
            // A moved-from handler is not guaranteed to be empty. Clearing it marks the slot as
            // spent, which add() uses for pruning and CancelWait uses to avoid resuming the same
            // wait twice.
            slot->resume = nullptr;
            resume({});
        }
    }
}

// Cancellation races with wake_all(). Under the mutex, whichever side takes the handler first
// resumes the wait, with operation_aborted here or with no error there, and the other finds it
// empty.
void CancelWait::operator()(asio::cancellation_type)
{
    // Both references are weak, so a cancellation arriving after the endpoint or the wait has gone
    // does nothing.
    auto state = endpoint.lock();
    auto waiting = slot.lock();
    if (!state || !waiting)
        return;
    std::lock_guard lock(state->mutex);
    if (!waiting->resume)
        return;
    auto resume = std::move(waiting->resume);
    waiting->resume = nullptr;
    resume(asio::error::operation_aborted);
}

EndpointState::EndpointState(asio::any_io_executor executor_)
    : executor(executor_)
    , strand(asio::make_strand(executor_))
    , socket(strand)
{
}

namespace {

asio::ip::udp::endpoint endpoint_from(const sockaddr_storage& address, socklen_t size)
{
    asio::ip::udp::endpoint out;
    // The kernel's length is capped at what the endpoint can hold, because memcpy would overrun it
    // and resize() throws on a larger size.
    size_t const n = std::min<size_t>(size, out.capacity());
    std::memcpy(out.data(), &address, n);
    out.resize(n);
    return out;
}

// Called with the endpoint mutex held. The datagram is fed to its connection, but the answer is
// left to the caller, which flushes everything collected in touched.
void route_datagram(EndpointState& endpoint, const uint8_t* data, size_t size, const asio::ip::udp::endpoint& from,
    std::vector<std::shared_ptr<ConnectionState>>& touched)
{
    ngtcp2_version_cid ids;
    // Short-header packets do not carry the length of their connection ID, so the decoder is told
    // CID_LEN. Any nonzero result drops the datagram without a reply.
    if (ngtcp2_pkt_decode_version_cid(&ids, data, size, CID_LEN) != 0)
        return;
    std::shared_ptr<ConnectionState> connection;
    auto const it = endpoint.by_cid.find(std::string_view(reinterpret_cast<const char*>(ids.dcid), ids.dcidlen));
    // An unknown ID may be a client's first packet. If no connection comes of it, the pointer
    // stays null and the datagram is dropped.
    if (it != endpoint.by_cid.end())
        connection = it->second;
    else
        connection = accept_client_initial(endpoint, data, size, from);
    if (!connection)
        return;
    read_packet(*connection, data, size, from);
    // A burst of ten datagrams for one connection adds it once, so it is flushed once.
    if (std::find(touched.begin(), touched.end(), connection) == touched.end())
        touched.push_back(std::move(connection));
}

// Reads datagrams until the socket closes. After each wake-up it drains what
// else is queued without waiting, then lets each touched connection answer
// once, so acknowledgements of a burst go out together.
asio::awaitable<void> receive_loop(std::shared_ptr<EndpointState> endpoint)
{
    // The largest UDP payload, left uninitialised: a datagram touches only
    // the pages it fills.
    constexpr size_t buffer_size = 65536;
    std::unique_ptr<uint8_t[]> const buffer(new uint8_t[buffer_size]);
    std::vector<std::shared_ptr<ConnectionState>> touched;
    for (;;) {
        asio::ip::udp::endpoint from;
        auto [error, size] = co_await endpoint->socket.async_receive_from(asio::buffer(buffer.get(), buffer_size), from,
            asio::experimental::as_tuple(asio::use_awaitable));
        // The lock lasts for the rest of this iteration and is released before the next co_await,
        // so the mutex is never held while the coroutine is suspended.
        std::lock_guard lock(endpoint->mutex);
        // This test must precede the error test: closing the socket aborts the pending receive,
        // and looping on that error would never end.
        if (endpoint->closed)
            co_return;
        if (error)
            continue;
        route_datagram(*endpoint, buffer.get(), size, from, touched);
        // The cap bounds one pass to 65 datagrams, including the awaited one, so a steady flood
        // cannot hold the mutex and delay replies indefinitely.
        for (int more = 0; more < 64; ++more) {
            sockaddr_storage address {};
            // recvfrom overwrites this with the actual address length, so it has to start at full
            // size for each call.
            socklen_t address_size = sizeof(address);
            ssize_t const got = ::recvfrom(endpoint->fd, buffer.get(), buffer_size, MSG_DONTWAIT,
                reinterpret_cast<sockaddr*>(&address), &address_size);
            if (got < 0)
                break;
            route_datagram(*endpoint, buffer.get(), static_cast<size_t>(got), endpoint_from(address, address_size),
                touched);
        }
        for (auto& connection : touched) {
            flush(*connection);
            update_timer(*connection);
        }
        // Dropping the references here keeps the loop from prolonging a connection's life while it
        // waits for traffic.
        touched.clear();
    }
}

} // namespace

} // namespace detail

using detail::ConnectionState;
using detail::EndpointState;
using detail::Phase;

Result<std::shared_ptr<Endpoint>> Endpoint::bind(asio::any_io_executor executor, asio::ip::udp::endpoint local)
{
    auto state = std::make_shared<EndpointState>(executor);
    std::error_code error;
    state->socket.open(local.protocol(), error);
    // Each step runs only if the previous ones succeeded, so the message reports the first
    // failure. An IPv6 socket is kept to IPv6, which matches the protocol check in connect().
    if (!error && local.address().is_v6())
        state->socket.set_option(asio::ip::v6_only(true), error);
    if (!error)
        state->socket.bind(local, error);
    if (!error)
        state->socket.non_blocking(true, error);
    if (error)
        return make_error(fmt::format("cannot bind UDP socket to {}:{}: {}", local.address().to_string(), local.port(),
            error.message()));
    // Larger kernel buffers ride out bursts; the system may grant less.
    std::error_code ignored;
    state->socket.set_option(asio::socket_base::receive_buffer_size(4 * 1024 * 1024), ignored);
    state->socket.set_option(asio::socket_base::send_buffer_size(4 * 1024 * 1024), ignored);
    // The address is read back because binding to port 0 lets the system choose the port.
    state->local = state->socket.local_endpoint(error);
    if (error)
        return make_error(fmt::format("cannot read the UDP socket's address: {}", error.message()));
    state->fd = state->socket.native_handle();
    gnutls_rnd(GNUTLS_RND_KEY, state->reset_secret.data(), state->reset_secret.size());
    // The loop uses fd, so it starts only after that is set. Its coroutine shares ownership of the
    // state, which therefore outlives the Endpoint until the loop sees closed.
    asio::co_spawn(state->strand, detail::receive_loop(state), asio::detached);
    return std::make_shared<Endpoint>(std::move(state));
}

Endpoint::Endpoint(std::shared_ptr<EndpointState> state)
    : m_state(std::move(state))
{
}

Endpoint::~Endpoint()
{
    close();
}

asio::ip::udp::endpoint Endpoint::local_endpoint() const
{
    return m_state->local;
}

// config is held by reference and read only before the first wait, so the caller must keep it
// alive until the coroutine has started running.
asio::awaitable<Result<Connection>> Endpoint::connect(const ClientConfig& config, asio::ip::udp::endpoint server,
    std::string server_name)
{
    if (auto checked = check_server_name(server_name); !checked)
        co_return std::unexpected(checked.error());
    if (!config.state)
        co_return make_error("no client configuration");
    // The state outlives this object while the coroutine waits.
    auto const keep = m_state;
    EndpointState& endpoint = *keep;
    std::shared_ptr<ConnectionState> connection;
    {
        std::lock_guard lock(endpoint.mutex);
        if (endpoint.closed)
            co_return make_error("endpoint closed");
        if (server.protocol() != endpoint.local.protocol())
            co_return make_error(fmt::format("cannot reach {} from an endpoint bound to {}",
                server.address().to_string(), endpoint.local.address().to_string()));
        std::string failure;
        connection = detail::create_client_connection(endpoint, config.state, server, server_name, failure);
        if (!connection)
            co_return make_error(failure);
        detail::flush(*connection);
        detail::update_timer(*connection);
    }
    for (;;) {
        {
            std::lock_guard lock(endpoint.mutex);
            // A close is checked before the phase, so a connection that opened and then closed
            // before this coroutine ran again is reported as a failure.
            if (connection->close)
                co_return make_error(connection->close->description);
            if (connection->phase == Phase::Open)
                break;
        }
        auto const error = co_await detail::wait_until(endpoint, connection->handshake_waiters,
            [&] { return connection->close.has_value() || connection->phase == Phase::Open; });
        if (error) {
            std::lock_guard lock(endpoint.mutex);
            // No caller will ever receive this connection, so it is closed here, even if the
            // handshake finished just as the wait was cancelled.
            detail::close_locally(*connection, 0, "", "connect cancelled");
            co_return make_error("connect cancelled");
        }
    }
    co_return Connection(std::move(connection));
}

void Endpoint::listen(const ServerConfig& config)
{
    std::lock_guard lock(m_state->mutex);
    m_state->server = config.state;
}

asio::awaitable<Result<Connection>> Endpoint::accept()
{
    auto const keep = m_state;
    EndpointState& endpoint = *keep;
    for (;;) {
        {
            std::lock_guard lock(endpoint.mutex);
            // Connections are handed out in arrival order. If two accepts wake for one connection,
            // the first to lock takes it and the other loops back to wait.
            if (!endpoint.accepted.empty()) {
                auto connection = std::move(endpoint.accepted.front());
                endpoint.accepted.pop_front();
                co_return Connection(std::move(connection));
            }
            if (endpoint.closed)
                co_return make_error("endpoint closed");
        }
        auto const error = co_await detail::wait_until(endpoint, endpoint.accept_waiters,
            [&] { return endpoint.closed || !endpoint.accepted.empty(); });
        if (error)
            co_return make_error("accept cancelled");
    }
}

void Endpoint::close()
{
    auto state = m_state;
    std::lock_guard lock(state->mutex);
    // Repeated calls are harmless, so the destructor can follow an explicit close().
    if (state->closed)
        return;
    state->closed = true;
    // The loop walks a copy, so removing connections from the endpoint cannot disturb the
    // iteration.
    auto connections = state->connections;
    for (auto& connection : connections) {
        detail::close_locally(*connection, 0, "", "endpoint closed");
        detail::remove_connection(*connection);
    }
    state->server.reset();
    state->accepted.clear();
    // Waiting accepts find the queue empty and closed set, and return "endpoint closed".
    state->accept_waiters.wake_all();
    // The socket belongs to the strand that reads it.
    asio::post(state->strand, [state] {
        std::lock_guard lock(state->mutex);
        std::error_code ignored;
        state->socket.close(ignored);
        state->fd = -1;
    });
}

// Polls until no connections remain, the time runs out or the wait is cancelled, without telling
// the caller which. It closes nothing itself.
asio::awaitable<void> Endpoint::wait_idle(std::chrono::milliseconds max)
{
    auto const keep = m_state;
    auto const deadline = std::chrono::steady_clock::now() + max;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        {
            std::lock_guard lock(keep->mutex);
            if (keep->connections.empty())
                co_return;
        }
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline)
            co_return;
        // The last sleep is shortened to meet the deadline: a max of 12 ms gives sleeps of about
        // 5, 5 and 2 ms.
        timer.expires_after(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
        auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        if (error)
            co_return;
    }
}

} // namespace tervanix::quic
