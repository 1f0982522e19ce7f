#pragma once
// The state behind the QUIC handles, shared by this folder's .cpp files only:
// ngtcp2 and GnuTLS stay out of the public header.
//
// Locking: every endpoint has one mutex that guards its own fields and those
// of its connections and streams, including the ngtcp2 and GnuTLS objects.
// Socket reads, timers and deferred flushes run on the endpoint's strand and
// take the mutex too; callers on other threads take it directly. A waiting
// operation never holds the mutex: it registers a WaitSlot and is resumed by a
// post to its own executor.

#include "platform/quic/quic.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <string_view>
#include <unordered_map>

namespace tervanix::quic::detail {

// Every connection id this side issues has this length, so short headers can
// be routed without state.
inline constexpr size_t CID_LEN = 16;
inline constexpr uint64_t CONNECTION_RECEIVE_WINDOW = 16 * 1024 * 1024;
inline constexpr uint64_t MAX_BIDI_STREAMS = 100;
inline constexpr uint64_t MAX_DATAGRAM_FRAME_SIZE = 65'535;
inline constexpr size_t DATAGRAM_SEND_BUFFER = 1024 * 1024;
inline constexpr size_t DATAGRAM_RECEIVE_BUFFER = 1'250'000;
// Small writes are gathered into chunks of this size while none of the chunk
// has been handed to ngtcp2 (it keeps pointers into sent data until acked).
inline constexpr size_t SEND_CHUNK = 16 * 1024;

ngtcp2_tstamp now_timestamp();

// ---------------------------------------------------------------------------
// Waiting

// One suspended operation. `resume` is empty once it has been resumed.
struct WaitSlot {
    std::move_only_function<void(std::error_code)> resume;
};

class WaitList {
public:
    void add(std::shared_ptr<WaitSlot> slot);
    // Resumes every waiter (they re-check their condition themselves).
    void wake_all();
    bool empty() const { return m_slots.empty(); }

private:
    std::vector<std::shared_ptr<WaitSlot>> m_slots;
};

// Turns a completion handler into a resumer that posts it to its own executor
// and keeps that executor's work alive while the operation is pending.
template<typename Handler>
std::move_only_function<void(std::error_code)> make_resumer(Handler&& handler)
{
    auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    return [handler = std::move(handler), work = std::move(work)](std::error_code error) mutable {
        auto executor = asio::get_associated_executor(handler);
        asio::post(executor, [handler = std::move(handler), work = std::move(work), error]() mutable {
            asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)(error);
        });
    };
}

struct EndpointState;

// Cancellation of a wait: resumes it with operation_aborted unless it already was.
struct CancelWait {
    std::weak_ptr<WaitSlot> slot;
    std::weak_ptr<EndpointState> endpoint;
    void operator()(asio::cancellation_type type);
};

// ---------------------------------------------------------------------------
// Configurations

// What both sides' configurations hold for GnuTLS.
struct TlsState {
    gnutls_certificate_credentials_t credentials = nullptr;
    gnutls_priority_t priority = nullptr;
    TlsState() = default;
    TlsState(const TlsState&) = delete;
    TlsState& operator=(const TlsState&) = delete;
    ~TlsState();
};

struct ClientConfigState : TlsState {
    ClientSettings settings;
};

struct ServerConfigState : TlsState {
    std::vector<std::vector<uint8_t>> alpns;
    std::chrono::milliseconds idle_timeout {};
    std::chrono::milliseconds keep_alive {};
    uint64_t stream_receive_window = DEFAULT_STREAM_RECEIVE_WINDOW;
};

// A new TLS session with the configuration's priorities and credentials.
int start_tls_session(gnutls_session_t& session, unsigned flags, const TlsState& config);

// ---------------------------------------------------------------------------
// Streams, connections, endpoints

struct ConnectionState;

struct StreamState {
    std::shared_ptr<ConnectionState> connection;
    int64_t id = -1;

    // Receiving: data in arrival order, not yet read.
    std::deque<std::vector<uint8_t>> received;
    size_t received_head = 0; // bytes of received.front() already read
    size_t received_bytes = 0;
    bool fin_received = false;
    std::optional<uint64_t> reset_by_peer;
    bool stopped_locally = false;
    WaitList readers;

    // Sending: chunks from the first unacknowledged byte on; bytes below
    // `sent` have been handed to ngtcp2 and must stay where they are.
    std::deque<std::vector<uint8_t>> chunks;
    uint64_t chunks_base = 0; // stream offset of chunks.front()
    uint64_t sent = 0;
    uint64_t total = 0;
    bool fin_wanted = false;
    bool fin_sent = false;
    // The peer asked this side to stop sending. ngtcp2 tells only that the
    // sending half was shut; the code is known once the stream closes.
    bool stopped_by_peer = false;
    std::optional<uint64_t> stop_code;
    bool reset_locally = false;
    WaitList writers;

    // ngtcp2 has closed the stream (both directions are done).
    bool closed = false;

    bool has_pending_send() const { return !reset_locally && !stopped_by_peer && (sent < total || (fin_wanted && !fin_sent)); }
};

enum class Phase : uint8_t { Handshake, Open, Closing, Draining, Gone };

struct ConnectionState : std::enable_shared_from_this<ConnectionState> {
    ConnectionState(std::shared_ptr<EndpointState> endpoint, bool is_server);
    ~ConnectionState();

    std::shared_ptr<EndpointState> endpoint;
    bool is_server = false;
    ngtcp2_conn* conn = nullptr;
    gnutls_session_t tls = nullptr;
    ngtcp2_crypto_conn_ref conn_ref {};
    std::shared_ptr<const ClientConfigState> client_config;
    std::shared_ptr<const ServerConfigState> server_config;

    asio::ip::udp::endpoint remote;
    std::vector<std::string> cids; // keys of this connection in the endpoint's table

    Phase phase = Phase::Handshake;
    std::optional<CloseInfo> close;
    std::string tls_failure; // what the TLS library said when this side failed the handshake
    bool stateless_reset = false;
    std::string alpn;

    std::map<int64_t, std::shared_ptr<StreamState>> streams;
    std::deque<std::shared_ptr<StreamState>> incoming;
    std::deque<std::vector<uint8_t>> datagrams_in;
    size_t datagrams_in_bytes = 0;
    std::deque<std::vector<uint8_t>> datagrams_out;
    size_t datagrams_out_bytes = 0;

    WaitList handshake_waiters;
    WaitList accept_waiters;
    WaitList open_waiters;
    WaitList datagram_waiters;
    WaitList close_waiters;

    asio::steady_timer timer;
    uint64_t timer_generation = 0;
    ngtcp2_tstamp armed = UINT64_MAX;
    ngtcp2_tstamp close_deadline = UINT64_MAX;
    std::vector<uint8_t> close_packet;
    int close_resends = 0;
    bool flush_scheduled = false;

    bool ended() const { return close.has_value(); }
};

// Looks connection ids up by their bytes without making a string per packet.
struct CidHash {
    using is_transparent = void;
    size_t operator()(std::string_view bytes) const { return std::hash<std::string_view> {}(bytes); }
};

struct EndpointState : std::enable_shared_from_this<EndpointState> {
    explicit EndpointState(asio::any_io_executor executor);

    asio::any_io_executor executor;
    asio::strand<asio::any_io_executor> strand;
    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint local;
    int fd = -1; // the socket's descriptor while it is open; sends go straight to it

    std::mutex mutex;
    bool closed = false;
    std::shared_ptr<const ServerConfigState> server;
    std::unordered_map<std::string, std::shared_ptr<ConnectionState>, CidHash, std::equal_to<>> by_cid;
    std::vector<std::shared_ptr<ConnectionState>> connections;
    std::deque<std::shared_ptr<ConnectionState>> accepted;
    WaitList accept_waiters;
    std::array<uint8_t, 32> reset_secret {};
    // Where outgoing packets are written. Left uninitialised: only the bytes
    // of the packets written are ever touched (a few kilobytes), so an
    // endpoint per connection (every headless bot has one) costs no more.
    std::unique_ptr<uint8_t[]> packet { new uint8_t[65536] };
};

// Suspends until `ready()` (checked under the endpoint's mutex) holds, or the
// awaiting coroutine is cancelled (operation_aborted). Callers check their
// condition again after waking.
template<typename Ready>
asio::awaitable<std::error_code> wait_until(EndpointState& endpoint, WaitList& list, Ready ready)
{
    auto token = asio::experimental::as_tuple(asio::use_awaitable);
    auto [error] = co_await asio::async_initiate<decltype(token), void(std::error_code)>(
        [&](auto handler) {
            std::lock_guard lock(endpoint.mutex);
            auto cancellation = asio::get_associated_cancellation_slot(handler);
            auto slot = std::make_shared<WaitSlot>();
            slot->resume = make_resumer(std::move(handler));
            if (ready()) {
                auto resume = std::move(slot->resume);
                resume({});
                return;
            }
            if (cancellation.is_connected())
                cancellation.template emplace<CancelWait>(CancelWait { slot, endpoint.weak_from_this() });
            list.add(std::move(slot));
        },
        token);
    co_return error;
}

// Connection machinery (connection.cpp), all called with the endpoint's mutex held.
std::shared_ptr<ConnectionState> create_client_connection(EndpointState& endpoint,
    std::shared_ptr<const ClientConfigState> config, const asio::ip::udp::endpoint& server,
    const std::string& server_name, std::string& failure);
std::shared_ptr<ConnectionState> accept_client_initial(EndpointState& endpoint, const uint8_t* data, size_t size,
    const asio::ip::udp::endpoint& from);
void read_packet(ConnectionState& connection, const uint8_t* data, size_t size, const asio::ip::udp::endpoint& from);
void flush(ConnectionState& connection);
void schedule_flush(ConnectionState& connection);
void update_timer(ConnectionState& connection);
void close_locally(ConnectionState& connection, uint64_t code, std::string_view reason, std::string description);
void remove_connection(ConnectionState& connection);
void send_packet(EndpointState& endpoint, const ngtcp2_addr& remote, const uint8_t* data, size_t size);
size_t max_datagram_size(ConnectionState& connection);
// Drops the oldest datagram not yet on the wire, as lost.
void drop_head_datagram(ConnectionState& connection);
// Returns connection-level flow credit for bytes the application consumed or dropped.
void release_receive_credit(StreamState& stream, size_t bytes);

} // namespace tervanix::quic::detail
