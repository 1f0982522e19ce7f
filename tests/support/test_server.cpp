/*
 * Runs a QUIC server on a thread of its own and gives tests plain blocking calls to drive it. Most
 * calls hand a coroutine to that thread through run_blocking and wait for its result under a
 * deadline; a few act on the connection or stream directly from the caller's thread. Accept loops
 * put new connections in a queue, accept() takes them out as TestConnection objects, and
 * open_lane() makes further streams from those. The client opens the reliable stream, which is
 * picked up at the first call that needs it. Connections and lanes share the server's state, so
 * its io_context outlives them.
 */
#include "tests/support/test_server.h"

#include "net/framing.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>

namespace tervanix::test {

using namespace asio::experimental::awaitable_operators;

namespace {

using ConnectionChannel = asio::experimental::channel<void(asio::error_code, quic::Connection)>;

std::vector<uint8_t> to_bytes(std::string_view text)
{
    return { text.begin(), text.end() };
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration)
{
    // as_tuple makes a cancelled wait complete with an error value instead of an exception, so
    // losing the race in run_blocking ends this quietly.
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

// Runs `task` on the server's thread and waits for it, giving up after `wait`.
template<typename T>
Result<T> run_blocking(asio::io_context& io, std::chrono::milliseconds wait,
    std::function<asio::awaitable<Result<T>>()> task)
{
    // Never call this from the server's thread: it blocks that thread, so the task could not run.
    // The lambda holds `task` by value because a coroutine lambda reads its captures from the
    // lambda object, which has to live until the coroutine ends.
    auto future = asio::co_spawn(
        io,
        [task = std::move(task), wait]() -> asio::awaitable<Result<T>> {
            // Whichever side finishes first cancels the other; index 0 is the task and index 1 the
            // timer. With a wait of 200 ms the timeout error comes after about 200 ms, and the
            // outer guard would step in only at 5.2 s.
            auto outcome = co_await (task() || sleep_for(wait));
            if (outcome.index() == 1)
                co_return make_error(fmt::format("test server: nothing within {} ms", wait.count()));
            co_return std::get<0>(std::move(outcome));
        },
        asio::use_future);
    // The task gives up by itself; this only guards against a stopped server thread.
    if (future.wait_for(wait + 5s) != std::future_status::ready)
        return make_error("test server thread is not running");
    return future.get();
}

// Borrowed byte-stream views of a QUIC stream's halves, for the framing.
class RecvView final : public net::ByteStreamReader {
public:
    explicit RecvView(quic::RecvStream& stream)
        : m_stream(stream)
    {
    }
    asio::awaitable<Result<size_t>> read_exact(std::span<uint8_t> buffer) override
    {
        co_return co_await m_stream.read_exact(buffer);
    }
    asio::awaitable<Result<size_t>> read_some(std::span<uint8_t> buffer) override
    {
        co_return co_await m_stream.read_some(buffer);
    }

private:
    // Borrowed, so the stream must outlive the view. The views are made inside the coroutine that
    // awaits the read and live in its frame until the read is done.
    quic::RecvStream& m_stream;
};

// Writes a four-byte length and then the payload, and leaves the payload out if the header fails.
// The length is not held against a frame limit here. `payload` must stay valid until the coroutine
// ends, which is why callers pass a copy that their task owns.
asio::awaitable<Result<void>> write_raw_frame(quic::SendStream& stream, std::span<const uint8_t> payload)
{
    auto const length = static_cast<uint32_t>(payload.size());
    std::array<uint8_t, 4> header;
    // Copies the length in the machine's byte order: on a little-endian machine, 300 bytes give
    // the header 2C 01 00 00.
    std::memcpy(header.data(), &length, header.size());
    auto written = co_await stream.write_all(header);
    if (!written)
        co_return written;
    co_return co_await stream.write_all(payload);
}

} // namespace

// ---------------------------------------------------------------------------
// State

struct TestServer::State {
    // Declared first so that it is destroyed last, after the guard, the endpoints and the queue
    // that use it.
    asio::io_context io;
    // Keeps io.run() from returning while nothing is pending; the server's destructor lets it go.
    asio::executor_work_guard<asio::io_context::executor_type> work { io.get_executor() };
    // The main endpoint, bound to the host from the options. That may be ::1, so it can be an IPv6
    // endpoint in spite of the name.
    std::shared_ptr<quic::Endpoint> v4;
    // Null when IPv6 was not asked for, when the main host is not IPv4, or when binding failed.
    std::shared_ptr<quic::Endpoint> v6;
    std::string fingerprint;
    std::string certificate_pem;
    // Only touched on the server's thread.
    ConnectionChannel accepted { io, std::numeric_limits<size_t>::max() };
    // Raised on the server's thread and read from test threads, hence atomic. It counts
    // connections from both endpoints and does not go down when accept() hands one out.
    std::atomic<size_t> accepted_count = 0;
    // Must be joined before the State is destroyed, since destroying a joinable std::thread ends
    // the program.
    std::thread thread;
};

struct TestConnection::State {
    // Keeps the io_context alive if the connection outlives the TestServer. The thread has stopped
    // by then, so a blocking call ends with the "not running" error.
    std::shared_ptr<TestServer::State> server;
    quic::Connection connection;
    std::optional<quic::BiStream> reliable; // server thread only

    template<typename T>
    Result<T> run(std::chrono::milliseconds wait, std::function<asio::awaitable<Result<T>>()> task)
    {
        return run_blocking<T>(server->io, wait, std::move(task));
    }

    // Takes the client's first bidirectional stream once and returns at once afterwards. It has no
    // deadline of its own and relies on the one in run(). Until the stream is there, make one call
    // at a time: two tasks waiting in accept_bi would each take a stream.
    asio::awaitable<Result<void>> ensure_reliable()
    {
        if (reliable)
            co_return Result<void> {};
        auto stream = co_await connection.accept_bi();
        if (!stream)
            co_return std::unexpected(std::move(stream).error());
        // Set only on success, so after a failure or a timeout the next call tries again.
        reliable = std::move(*stream);
        co_return Result<void> {};
    }
};

struct TestLane::State {
    std::shared_ptr<TestServer::State> server;
    quic::BiStream stream;
};

namespace {

// Takes a plain pointer because the State owns the io_context that holds this coroutine; a shared
// pointer here would keep the State alive through itself. The loop ends when accept() yields no
// connection.
asio::awaitable<void> accept_loop(std::shared_ptr<quic::Endpoint> endpoint, TestServer::State* state)
{
    for (;;) {
        auto connection = co_await endpoint->accept();
        if (!connection)
            co_return;
        // Counted before queueing, so a connection that a test has received is already in the
        // count.
        ++state->accepted_count;
        // The queue's capacity is the largest size_t, so a send is not refused for lack of room.
        // Once the queue is closed the send fails and the connection is dropped.
        state->accepted.try_send(asio::error_code {}, std::move(*connection));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TestLane

TestLane::TestLane(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

TestLane::~TestLane()
{
    // The streams' own destructors are safe from any thread.
}

int64_t TestLane::id() const
{
    return m_state->stream.send.id();
}

Result<void> TestLane::write_frame(std::span<const uint8_t> payload, std::chrono::milliseconds wait)
{
    // The task owns this copy, so it does not depend on the caller's buffer.
    std::vector<uint8_t> copy(payload.begin(), payload.end());
    return run_blocking<void>(m_state->server->io, wait, [this, copy = std::move(copy)]() -> asio::awaitable<Result<void>> {
        co_return co_await write_raw_frame(m_state->stream.send, copy);
    });
}

// Sends the bytes without a length header, so a test can split a frame over several calls or write
// a header that does not match its payload.
Result<void> TestLane::write_raw(std::span<const uint8_t> bytes, std::chrono::milliseconds wait)
{
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    return run_blocking<void>(m_state->server->io, wait, [this, copy = std::move(copy)]() -> asio::awaitable<Result<void>> {
        co_return co_await m_state->stream.send.write_all(copy);
    });
}

// An error and an empty optional are different results: the optional comes unchanged from
// net::read_frame, while a timeout is an error.
Result<std::optional<std::vector<uint8_t>>> TestLane::read_frame(std::chrono::milliseconds wait)
{
    return run_blocking<std::optional<std::vector<uint8_t>>>(m_state->server->io, wait,
        [this]() -> asio::awaitable<Result<std::optional<std::vector<uint8_t>>>> {
            RecvView view(m_state->stream.recv);
            co_return co_await net::read_frame(view, LANE_FRAME_LIMIT);
        });
}

Result<void> TestLane::finish()
{
    return m_state->stream.send.finish();
}

// Acts on the sending half alone; stop() is the counterpart for the receiving half. Both run on
// the caller's thread and report nothing back.
void TestLane::reset(uint64_t code)
{
    m_state->stream.send.reset(code);
}

void TestLane::stop(uint64_t code)
{
    m_state->stream.recv.stop(code);
}

// ---------------------------------------------------------------------------
// TestConnection

TestConnection::TestConnection(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

TestConnection::~TestConnection() = default;

std::string TestConnection::alpn() const
{
    return m_state->connection.alpn();
}

asio::ip::udp::endpoint TestConnection::remote_endpoint() const
{
    return m_state->connection.remote_endpoint();
}

// The reference points into this object's state, so do not keep it longer than the TestConnection.
quic::Connection& TestConnection::quic_connection()
{
    return m_state->connection;
}

// Waits for the client's stream without reading from it. Calling it first is optional, because the
// reliable reads and writes below do the same step themselves.
Result<void> TestConnection::accept_reliable(std::chrono::milliseconds wait)
{
    return m_state->run<void>(wait, [this]() { return m_state->ensure_reliable(); });
}

Result<std::optional<std::vector<uint8_t>>> TestConnection::read_client_frame(std::chrono::milliseconds wait)
{
    // `wait` covers both steps: if the stream takes 300 ms of a 500 ms wait to appear, 200 ms are
    // left for the frame.
    return m_state->run<std::optional<std::vector<uint8_t>>>(wait,
        [this]() -> asio::awaitable<Result<std::optional<std::vector<uint8_t>>>> {
            auto ready = co_await m_state->ensure_reliable();
            if (!ready)
                co_return std::unexpected(std::move(ready).error());
            RecvView view(m_state->reliable->recv);
            co_return co_await net::read_frame(view, net::MAX_FRAME_LEN);
        });
}

// Has three outcomes: an error, an empty optional when there was no frame, or the message.
// Decoding happens on the caller's thread after the read, so a frame that fails to decode is
// already used up and the next call reads on behind it.
Result<std::optional<net::ClientReliable>> TestConnection::read_client_message(std::chrono::milliseconds wait)
{
    auto frame = read_client_frame(wait);
    if (!frame)
        return std::unexpected(std::move(frame).error());
    if (!*frame)
        return std::optional<net::ClientReliable> {};
    auto message = net::decode_client_message(**frame);
    if (!message)
        return make_error(message.error().text);
    return std::optional(std::move(*message));
}

// The first write on a connection may block until the client has opened the stream, and it fails
// if that does not happen within `wait`.
Result<void> TestConnection::write_frame(std::span<const uint8_t> payload, std::chrono::milliseconds wait)
{
    std::vector<uint8_t> copy(payload.begin(), payload.end());
    return m_state->run<void>(wait, [this, copy = std::move(copy)]() -> asio::awaitable<Result<void>> {
        auto ready = co_await m_state->ensure_reliable();
        if (!ready)
            co_return ready;
        co_return co_await write_raw_frame(m_state->reliable->send, copy);
    });
}

Result<void> TestConnection::write_server_message(const net::ServerReliable& message, std::chrono::milliseconds wait)
{
    return write_frame(net::encode_message(message), wait);
}

// Reads from the same stream as read_client_message and differs only in the decoder. A frame taken
// by one is gone for the other, so the test has to know which kind comes next.
Result<std::optional<net::GmClientMessage>> TestConnection::read_gm_client_message(std::chrono::milliseconds wait)
{
    auto frame = read_client_frame(wait);
    if (!frame)
        return std::unexpected(std::move(frame).error());
    if (!*frame)
        return std::optional<net::GmClientMessage> {};
    auto message = net::decode_gm_client_message(**frame);
    if (!message)
        return make_error(message.error().text);
    return std::optional(std::move(*message));
}

Result<void> TestConnection::write_gm_server_message(const net::GmServerMessage& message,
    std::chrono::milliseconds wait)
{
    SecretBytes const payload = net::encode_gm_server_message(message);
    return write_frame(payload.bytes(), wait);
}

Result<void> TestConnection::write_raw(std::span<const uint8_t> bytes, std::chrono::milliseconds wait)
{
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    return m_state->run<void>(wait, [this, copy = std::move(copy)]() -> asio::awaitable<Result<void>> {
        auto ready = co_await m_state->ensure_reliable();
        if (!ready)
            co_return ready;
        co_return co_await m_state->reliable->send.write_all(copy);
    });
}

// Ends only the server's sending half, so client frames can still be read. If the client has not
// opened the stream yet, this waits for it first.
Result<void> TestConnection::finish_reliable(std::chrono::milliseconds wait)
{
    return m_state->run<void>(wait, [this]() -> asio::awaitable<Result<void>> {
        auto ready = co_await m_state->ensure_reliable();
        if (!ready)
            co_return ready;
        co_return m_state->reliable->send.finish();
    });
}

Result<void> TestConnection::reset_reliable(uint64_t code, std::chrono::milliseconds wait)
{
    // Unlike TestLane::reset this goes through the server's thread, because `reliable` may be
    // touched only there and may still have to be accepted.
    return m_state->run<void>(wait, [this, code]() -> asio::awaitable<Result<void>> {
        auto ready = co_await m_state->ensure_reliable();
        if (!ready)
            co_return ready;
        m_state->reliable->send.reset(code);
        co_return Result<void> {};
    });
}

// Returns without waiting for the server's thread. Success does not mean arrival, as QUIC
// datagrams are not resent.
Result<void> TestConnection::send_datagram(const net::ServerDatagram& datagram)
{
    return m_state->connection.send_datagram(net::encode_message(datagram));
}

Result<void> TestConnection::send_raw_datagram(std::span<const uint8_t> bytes)
{
    return m_state->connection.send_datagram(bytes);
}

Result<std::vector<uint8_t>> TestConnection::read_raw_datagram(std::chrono::milliseconds wait)
{
    return m_state->run<std::vector<uint8_t>>(wait, [this]() -> asio::awaitable<Result<std::vector<uint8_t>>> {
        co_return co_await m_state->connection.read_datagram();
    });
}

// Bytes that do not decode come back as an error, and that datagram is used up.
Result<net::ClientDatagram> TestConnection::read_client_datagram(std::chrono::milliseconds wait)
{
    auto bytes = read_raw_datagram(wait);
    if (!bytes)
        return std::unexpected(std::move(bytes).error());
    auto datagram = net::decode_client_datagram(*bytes);
    if (!datagram)
        return make_error(datagram.error().text);
    return std::move(*datagram);
}

// Here the server opens the stream, the reverse of the reliable one. In QUIC the client learns of
// a stream when something is sent on it, so a lane with no writes may go unnoticed.
Result<std::shared_ptr<TestLane>> TestConnection::open_lane(std::chrono::milliseconds wait)
{
    auto stream = m_state->run<quic::BiStream>(wait, [this]() -> asio::awaitable<Result<quic::BiStream>> {
        co_return co_await m_state->connection.open_bi();
    });
    if (!stream)
        return std::unexpected(std::move(stream).error());
    // The lane shares the server's state and not this connection's, so it does not keep the
    // TestConnection's state alive.
    auto lane = std::make_shared<TestLane::State>(TestLane::State { m_state->server, std::move(*stream) });
    return std::shared_ptr<TestLane>(new TestLane(std::move(lane)));
}

void TestConnection::close(uint64_t code, std::string_view reason)
{
    m_state->connection.close(code, reason);
}

Result<quic::CloseInfo> TestConnection::wait_closed(std::chrono::milliseconds wait)
{
    return m_state->run<quic::CloseInfo>(wait, [this]() -> asio::awaitable<Result<quic::CloseInfo>> {
        co_return co_await m_state->connection.closed();
    });
}

void TestConnection::vanish()
{
    m_state->connection.abandon();
}

// ---------------------------------------------------------------------------
// TestServer

TestServer::TestServer(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

// Sets everything up before the thread starts, so the State needs no lock while it is filled in. A
// failure on the way returns before there is a thread to stop.
Result<std::unique_ptr<TestServer>> TestServer::start(TestServerOptions options)
{
    auto certificate = quic::make_self_signed_certificate(options.certificate_names, options.certificate_addresses);
    if (!certificate)
        return std::unexpected(std::move(certificate).error().context("making the test server's certificate"));
    quic::ServerSettings settings;
    settings.certificate_pem = certificate->certificate_pem;
    settings.private_key_pem = certificate->private_key_pem;
    for (auto const& alpn : options.alpns)
        settings.alpns.push_back(to_bytes(alpn));
    settings.idle_timeout = options.idle_timeout;
    settings.stream_receive_window = options.stream_receive_window;
    auto config = quic::make_server_config(std::move(settings));
    if (!config)
        return std::unexpected(std::move(config).error().context("configuring the test server"));

    auto state = std::make_shared<State>();
    state->fingerprint = certificate->sha256_fingerprint;
    state->certificate_pem = certificate->certificate_pem;
    std::error_code error;
    // Parses a literal address and does no name lookup, so "localhost" is refused.
    auto const host = asio::ip::make_address(options.host, error);
    if (error)
        return make_error("test server: not an IP address: " + options.host);
    // Pilots sign in here by name alone, with no password: only this machine
    // may reach the server.
    if (!host.is_loopback())
        return make_error("test server: listens on loopback addresses only (127.0.0.0/8 or ::1), not " + options.host
            + ": it signs pilots in by name without a password");
    auto v4 = quic::Endpoint::bind(state->io.get_executor(), { host, options.port });
    if (!v4)
        return std::unexpected(v4.error());
    state->v4 = *v4;
    state->v4->listen(*config);
    if (options.listen_ipv6 && host.is_loopback() && host.is_v4()) {
        // Same port on [::1] when the machine has an IPv6 loopback; without one
        // the server is IPv4 only.
        auto v6 = quic::Endpoint::bind(state->io.get_executor(),
            { asio::ip::make_address("::1"), state->v4->local_endpoint().port() });
        // A failed bind is passed over whatever its cause, a port already taken on ::1 included;
        // address_v6() then returns nothing. The port is read from the first endpoint because the
        // options may have left the choice to the system with port 0.
        if (v6) {
            state->v6 = *v6;
            state->v6->listen(*config);
        }
    }
    // The loops are only queued here and start to run once the thread below enters io.run().
    asio::co_spawn(state->io, accept_loop(state->v4, state.get()), asio::detached);
    if (state->v6)
        asio::co_spawn(state->io, accept_loop(state->v6, state.get()), asio::detached);
    state->thread = std::thread([raw = state.get()] { raw->io.run(); });
    return std::unique_ptr<TestServer>(new TestServer(std::move(state)));
}

TestServer::~TestServer()
{
    // Endpoints close on the server's thread; then the thread is let go.
    auto state = m_state;
    // The wait is limited to 5 s so that a stuck server thread cannot block here for good. The
    // task holds the State by value and stays valid even if the wait gives up.
    asio::co_spawn(state->io, [state]() -> asio::awaitable<void> {
        state->v4->close();
        if (state->v6)
            state->v6->close();
        state->accepted.close();
        co_return;
    }, asio::use_future).wait_for(5s);
    state->work.reset();
    // Makes run() return even with timers or reads still pending; releasing the guard alone would
    // wait for them. The join below means the server must not be destroyed from its own thread.
    state->io.stop();
    if (state->thread.joinable())
        state->thread.join();
    // The State can live on in connections and lanes, so its hold on the endpoints is dropped now,
    // after the join, when the server's thread can no longer use them.
    state->v4.reset();
    state->v6.reset();
}

asio::ip::udp::endpoint TestServer::address() const
{
    // Gives the port actually bound, which matters when the options asked for port 0.
    return m_state->v4->local_endpoint();
}

std::optional<asio::ip::udp::endpoint> TestServer::address_v6() const
{
    if (!m_state->v6)
        return std::nullopt;
    return m_state->v6->local_endpoint();
}

const std::string& TestServer::certificate_fingerprint() const
{
    return m_state->fingerprint;
}

const std::string& TestServer::certificate_pem() const
{
    return m_state->certificate_pem;
}

size_t TestServer::accepted_count() const
{
    return m_state->accepted_count;
}

// One thread runs this context, so a handler that blocks on it stalls every connection and all the
// blocking calls here.
asio::io_context& TestServer::io_context()
{
    return m_state->io;
}

Result<std::shared_ptr<TestConnection>> TestServer::accept(std::chrono::milliseconds wait)
{
    // Polls the queue rather than racing a receive against a timer: a receive
    // that loses the race after taking its connection would drop it.
    auto connection = run_blocking<quic::Connection>(m_state->io, wait + 1s, [this, wait]() -> asio::awaitable<Result<quic::Connection>> {
        // The inner deadline comes a second before the outer one, so it is the one that normally
        // ends an empty wait. For a wait of 100 ms the loop gives up just after 100 ms, and the
        // outer timer would fire at 1100 ms.
        auto const until = std::chrono::steady_clock::now() + wait;
        asio::steady_timer poll(m_state->io);
        for (;;) {
            std::optional<Result<quic::Connection>> taken;
            // The handler runs inside try_receive or not at all, so `taken` is settled on return
            // and capturing it by reference is sound. The queue is tried before the deadline is
            // checked, so a wait of 0 still picks up a connection that is already there.
            m_state->accepted.try_receive([&](asio::error_code error, quic::Connection connection) {
                if (error)
                    taken = make_error("test server stopped");
                else
                    taken = std::move(connection);
            });
            if (taken)
                co_return std::move(*taken);
            if (!m_state->accepted.is_open())
                co_return make_error("test server stopped");
            if (std::chrono::steady_clock::now() >= until)
                co_return make_error(fmt::format("test server: nothing within {} ms", wait.count()));
            // The pause gives the thread back, so the accept loops can run and fill the queue
            // between two looks.
            poll.expires_after(2ms);
            co_await poll.async_wait(asio::use_awaitable);
        }
    });
    if (!connection)
        return std::unexpected(std::move(connection).error());
    auto state = std::make_shared<TestConnection::State>();
    state->server = m_state;
    state->connection = std::move(*connection);
    return std::shared_ptr<TestConnection>(new TestConnection(std::move(state)));
}

} // namespace tervanix::test
