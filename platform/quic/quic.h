#pragma once
// QUIC connections over UDP: TLS 1.3 handshakes, bidirectional streams and
// unreliable datagrams, for the game client and for the loopback test server.
//
// Every operation that waits is a coroutine on the caller's Asio executor and
// resumes there. Objects may be used from several threads at once (headless
// bots run many coroutines on one multi-threaded io_context): an Endpoint
// serialises its own work, and its connections and streams go through it.
//
// Failures are Result errors whose message is the transport's own description,
// for example:
//   "connection lost: timed out"
//   "connection closed by peer: application code 0 \"bye\""
//   "connection closed: application code 0 \"bye\""        (closed by this side)
//   "stream reset by peer (code 7)"
//   "stream stopped by peer" (with " (code 7)" once the code is known)
//   "handshake failed: <TLS library text>"
//   "endpoint closed"
// A stream that the peer finished is not a failure: reads return fewer bytes.

#include "common/error.h"
#include "common/secret.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::quic {

namespace detail {
struct ClientConfigState;
struct ServerConfigState;
struct EndpointState;
struct ConnectionState;
struct StreamState;
} // namespace detail

inline constexpr std::chrono::milliseconds DEFAULT_IDLE_TIMEOUT { 10'000 };
inline constexpr std::chrono::milliseconds DEFAULT_KEEP_ALIVE { 2'000 };
inline constexpr uint64_t DEFAULT_STREAM_RECEIVE_WINDOW = 1'250'000;

// ---------------------------------------------------------------------------
// Configuration

struct ClientSettings {
    // The one application protocol id the client offers.
    std::vector<uint8_t> alpn;
    // false: the server's certificate chain is judged by the system trust store
    // and must name the server. true: chain and name are not judged, but the
    // server must still prove with its handshake signature that it holds the
    // key of the certificate it sent.
    bool insecure = false;
    // Maximum idle timeout announced to the server; also bounds the handshake.
    std::chrono::milliseconds idle_timeout = DEFAULT_IDLE_TIMEOUT;
    // A PING is sent after this long without sending anything; zero sends none.
    std::chrono::milliseconds keep_alive = DEFAULT_KEEP_ALIVE;
    // Certificates (a PEM file) trusted beside the system store when the
    // chain is judged. Tests and benchmarks trust their own server through
    // it; the client's own configurations never set it.
    std::string additional_trust_file;
};

// A finished client configuration (TLS 1.3 only, no client certificate).
// Cheap to copy; copies share one read-only state.
struct ClientConfig {
    std::shared_ptr<const detail::ClientConfigState> state;
};

// Fails on an empty or over-long application protocol id, or when the TLS
// library cannot be set up. A system without a readable trust store trusts no
// certificate (a warning is logged).
Result<ClientConfig> make_client_config(ClientSettings settings);

struct ServerSettings {
    // The certificate chain, leaf first, and the leaf's private key, both PEM.
    std::string certificate_pem;
    SecretString private_key_pem;
    // The application protocol ids the server accepts, in its order of
    // preference. A client that offers none of them fails the handshake.
    std::vector<std::vector<uint8_t>> alpns;
    std::chrono::milliseconds idle_timeout = DEFAULT_IDLE_TIMEOUT;
    // Zero: the server sends no PINGs of its own.
    std::chrono::milliseconds keep_alive { 0 };
    // How many unread bytes one stream may hold before the client must wait
    // (a small window lets a test hold a client writer back quickly).
    uint64_t stream_receive_window = DEFAULT_STREAM_RECEIVE_WINDOW;
};

struct ServerConfig {
    std::shared_ptr<const detail::ServerConfigState> state;
};

// Fails on a certificate or key that does not parse. A key that does not
// belong to the certificate is accepted here: clients refuse the handshake.
Result<ServerConfig> make_server_config(ServerSettings settings);

struct SelfSignedCertificate {
    std::string certificate_pem;
    SecretString private_key_pem;
    // SHA-256 of the certificate's DER form: upper-case hex byte pairs joined
    // by ':' ("3A:0F:...").
    std::string sha256_fingerprint;
};

// A fresh key pair and a self-signed certificate valid from an hour ago for
// a year, for the given DNS names and IP address literals ("127.0.0.1",
// "::1"). Fails on an IP text that does not parse.
Result<SelfSignedCertificate> make_self_signed_certificate(std::vector<std::string> dns_names,
    std::vector<std::string> ip_addresses);

// A TLS server name the client can present: a DNS name (letters, digits, '-',
// '.', '_', no empty label, at most 253 bytes) or an IP address literal.
// Fails with "invalid server name: <name>". connect() checks it first and
// fails the same way before anything is sent.
Result<void> check_server_name(std::string_view server_name);

// ---------------------------------------------------------------------------
// Connection end

enum class CloseOrigin : uint8_t {
    // This side closed the connection (Connection::close, Endpoint::close).
    Local,
    // The peer sent a close, with its code and reason.
    Peer,
    // The transport ended it: idle timeout, failed handshake, protocol error.
    Transport,
};

struct CloseInfo {
    CloseOrigin origin = CloseOrigin::Transport;
    // true: `code` is an application error code; false: a QUIC transport error
    // code (0 = no error).
    bool application = false;
    uint64_t code = 0;
    // The reason bytes as sent (not necessarily UTF-8).
    std::string reason;
    // The text failed operations carry, e.g. "connection lost: timed out",
    // "connection closed by peer: application code 0 \"bye\"".
    std::string description;
};

// ---------------------------------------------------------------------------
// Streams

// The sending half of a stream. Move-only; one writer at a time. Dropping it
// without finish() or reset() finishes it after what was written.
class SendStream {
public:
    SendStream() = default;
    explicit SendStream(std::shared_ptr<detail::StreamState> state);
    SendStream(SendStream&&) noexcept;
    SendStream& operator=(SendStream&&) noexcept;
    SendStream(const SendStream&) = delete;
    SendStream& operator=(const SendStream&) = delete;
    ~SendStream();

    // Hands all bytes to the stream. Returns once the stream has taken them;
    // waits while the peer's flow control and the stream's send buffer are
    // full. Fails once the stream was reset, stopped by the peer, finished, or
    // the connection ended.
    asio::awaitable<Result<void>> write_all(std::span<const uint8_t> bytes);
    // Ends the stream cleanly after what was written; does not wait. Fails
    // when the stream was already finished, reset or stopped by the peer.
    Result<void> finish();
    // Abandons the stream: unsent data is dropped and the peer sees the code.
    void reset(uint64_t code);
    // The QUIC stream id.
    int64_t id() const;

private:
    void release();
    std::shared_ptr<detail::StreamState> m_state;
};

// The receiving half of a stream. Move-only; one reader at a time. Dropping
// it before the stream's end asks the peer to stop sending (code 0).
class RecvStream {
public:
    RecvStream() = default;
    explicit RecvStream(std::shared_ptr<detail::StreamState> state);
    RecvStream(RecvStream&&) noexcept;
    RecvStream& operator=(RecvStream&&) noexcept;
    RecvStream(const RecvStream&) = delete;
    RecvStream& operator=(const RecvStream&) = delete;
    ~RecvStream();

    // Fills the whole buffer unless the peer finished the stream first: then
    // returns how many bytes were placed (0 when it had already finished).
    // Fails when the peer reset the stream or the connection ended.
    asio::awaitable<Result<size_t>> read_exact(std::span<uint8_t> buffer);
    // Waits for at least one byte; returns how many were placed, 0 at the end.
    asio::awaitable<Result<size_t>> read_some(std::span<uint8_t> buffer);
    // Tells the peer to stop sending, with the code; later reads fail.
    void stop(uint64_t code);
    int64_t id() const;

private:
    void release();
    std::shared_ptr<detail::StreamState> m_state;
};

struct BiStream {
    SendStream send;
    RecvStream recv;
};

// ---------------------------------------------------------------------------
// Connections

// A handle to one connection. Cheap to copy; copies share the connection.
// The connection stays open while it is neither closed by either side nor
// timed out, whether or not handles remain (close it explicitly).
class Connection {
public:
    Connection() = default;
    explicit Connection(std::shared_ptr<detail::ConnectionState> state);

    // Opens a bidirectional stream. Waits while the peer's stream limit is
    // reached. The peer learns of the stream with its first data.
    asio::awaitable<Result<BiStream>> open_bi();
    // The next bidirectional stream the peer opened, in the order they were
    // opened. Fails once the connection has ended.
    asio::awaitable<Result<BiStream>> accept_bi();

    // Queues one unreliable datagram; never waits. When the outgoing buffer
    // has no room for it, the oldest datagrams not yet sent are dropped to
    // make room. Fails with "datagram too large: <n> bytes, at most <max>"
    // above max_datagram_size(), "datagrams not supported by peer", or the
    // connection's end.
    Result<void> send_datagram(std::span<const uint8_t> datagram);
    // Free room of the outgoing datagram buffer (bytes not yet on the wire).
    size_t datagram_send_buffer_space() const;
    // The largest datagram the peer and the path take now; 0 when the peer
    // takes none or the connection has ended.
    size_t max_datagram_size() const;
    // The next datagram from the peer, in arrival order. Fails once the
    // connection has ended (its description).
    asio::awaitable<Result<std::vector<uint8_t>>> read_datagram();

    // The smoothed round-trip estimate, else the latest sample.
    std::chrono::nanoseconds rtt() const;

    // Closes with an application error code and reason; does not wait. The
    // close is sent at once; pending operations fail with "connection closed:
    // application code <code> \"<reason>\"". Closing a closed connection does
    // nothing.
    void close(uint64_t application_code, std::string_view reason);
    // Waits for the connection's end, however it came.
    asio::awaitable<CloseInfo> closed();
    // The end, once there is one.
    std::optional<CloseInfo> close_info() const;

    // Forgets the connection without a word to the peer, which then hears
    // nothing more (tests use it to play a vanished server).
    void abandon();

    // The negotiated application protocol id.
    std::string alpn() const;
    asio::ip::udp::endpoint remote_endpoint() const;

    explicit operator bool() const { return m_state != nullptr; }

private:
    std::shared_ptr<detail::ConnectionState> m_state;
};

// ---------------------------------------------------------------------------
// Endpoints

// One UDP socket with the connections that use it, as client, server or both.
class Endpoint {
public:
    // Binds the socket ("0.0.0.0:0", "[::]:0", "127.0.0.1:7777"...). Fails
    // with the operating system's error.
    static Result<std::shared_ptr<Endpoint>> bind(asio::any_io_executor executor, asio::ip::udp::endpoint local);

    explicit Endpoint(std::shared_ptr<detail::EndpointState> state);
    // Closes the endpoint (see close()): its connections end with it, even
    // while handles to them remain.
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    asio::ip::udp::endpoint local_endpoint() const;

    // Starts a connection and waits for its handshake to complete. Fails with
    // "invalid server name: ..." (nothing sent), the handshake's failure, the
    // idle timeout when the server does not answer ("connection lost: timed
    // out"), or "endpoint closed". Cancelled at once by close() or by
    // cancelling the awaiting coroutine (the attempt is then abandoned).
    asio::awaitable<Result<Connection>> connect(const ClientConfig& config, asio::ip::udp::endpoint server,
        std::string server_name);

    // Starts accepting connections with this configuration.
    void listen(const ServerConfig& config);
    // The next connection whose handshake completed. Fails with "endpoint
    // closed" once the endpoint is closed.
    asio::awaitable<Result<Connection>> accept();

    // Closes every connection (application code 0, no reason, sent at once),
    // fails every pending operation with "endpoint closed" and closes the
    // socket. Idempotent.
    void close();
    // Waits until every connection of this endpoint has ended and its close
    // has gone out, or `max` has passed.
    asio::awaitable<void> wait_idle(std::chrono::milliseconds max);

private:
    std::shared_ptr<detail::EndpointState> m_state;
};

} // namespace tervanix::quic
