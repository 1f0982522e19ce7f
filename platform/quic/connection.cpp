// Connection and stream handles: what application code calls.

#include "platform/quic/quic_state.h"

#include <fmt/format.h>

namespace tervanix::quic {

using detail::ConnectionState;
using detail::EndpointState;
using detail::Phase;
using detail::StreamState;

namespace {

// Prefers the recorded reason for the close and falls back to a general text when none was
// recorded.
std::unexpected<Error> ended_error(const ConnectionState& connection)
{
    return make_error(connection.close ? connection.close->description : std::string("connection closed"));
}

// Both halves share one StreamState, so each can be moved or dropped on its own while the other
// goes on working.
BiStream make_bi_stream(std::shared_ptr<StreamState> stream)
{
    return BiStream { SendStream(stream), RecvStream(stream) };
}

std::unexpected<Error> cancelled()
{
    return make_error("operation cancelled");
}

// Declared ahead because RecvStream's members call it before its definition further down.
void stop_receiving(StreamState& stream, uint64_t code);

// Copies buffered stream data into `out`; returns how much.
size_t take_received(StreamState& stream, std::span<uint8_t> out)
{
    size_t copied = 0;
    while (copied < out.size() && !stream.received.empty()) {
        auto& chunk = stream.received.front();
        // received_head is how far the front chunk has been read. With chunks of 5 and 4 bytes and
        // room for 7, the first pass copies 5 and pops that chunk; the second copies 2 and leaves
        // received_head at 2 and received_bytes at 2.
        size_t const n = std::min(out.size() - copied, chunk.size() - stream.received_head);
        std::memcpy(out.data() + copied, chunk.data() + stream.received_head, n);
        copied += n;
        stream.received_head += n;
        if (stream.received_head == chunk.size()) {
            stream.received.pop_front();
            stream.received_head = 0;
        }
    }
    stream.received_bytes -= copied;
    // Passes on the number of bytes really taken, which may be less than the room offered.
    detail::release_receive_credit(stream, copied);
    return copied;
}

// Why reading cannot go on, once nothing is buffered; nullopt: wait or end.
std::optional<std::unexpected<Error>> read_failure(const StreamState& stream)
{
    if (stream.reset_by_peer)
        return make_error(fmt::format("stream reset by peer (code {})", *stream.reset_by_peer));
    if (stream.stopped_locally)
        return make_error("stream stopped");
    // Tested before the connection's close, so a stream that had already ended cleanly still reads
    // as ended, not as failed, after the connection goes away.
    if (stream.fin_received)
        return std::nullopt;
    if (stream.connection->close)
        return ended_error(*stream.connection);
    if (stream.closed)
        return make_error("stream closed");
    return std::nullopt;
}

// Gives the reason why no more data can be accepted, or nullopt. The stream's own reasons come
// before the connection's, so a caller learns of a stop or reset even if the connection has closed
// since. A wanted end also counts, since nothing may follow it.
std::optional<std::unexpected<Error>> write_failure(const StreamState& stream)
{
    if (stream.stopped_by_peer) {
        if (stream.stop_code)
            return make_error(fmt::format("stream stopped by peer (code {})", *stream.stop_code));
        return make_error("stream stopped by peer");
    }
    if (stream.reset_locally)
        return make_error("stream reset");
    if (stream.fin_wanted)
        return make_error("stream already finished");
    if (stream.connection->close)
        return ended_error(*stream.connection);
    if (stream.closed)
        return make_error("stream closed");
    return std::nullopt;
}

// How many more bytes the peer's flow control lets this stream buffer.
uint64_t send_credit(StreamState& stream)
{
    ConnectionState& c = *stream.connection;
    // sent counts bytes given to ngtcp2 and total counts bytes accepted from the application. With
    // 1000 sent, 500 left and a total of 1200, the limit is offset 1500 and 300 more bytes fit.
    // The comparison below avoids an unsigned wrap when the total is already past the limit.
    uint64_t const max = stream.sent + ngtcp2_conn_get_max_stream_data_left(c.conn, stream.id);
    return max > stream.total ? max - stream.total : 0;
}

void append_send_data(StreamState& stream, std::span<const uint8_t> bytes)
{
    // The tail chunk may grow while ngtcp2 has none of it (it keeps pointers
    // into data it has taken until the peer acknowledges it).
    if (!stream.chunks.empty()) {
        auto& tail = stream.chunks.back();
        // Offset of the tail's first byte in the stream. With a total of 3000 and a tail of 1000
        // bytes it is 2000: at 2000 sent the tail is untouched and may grow, at 2001 it may not,
        // because growing could move memory that ngtcp2 points to.
        uint64_t const tail_start = stream.total - tail.size();
        if (stream.sent <= tail_start && tail.size() + bytes.size() <= detail::SEND_CHUNK) {
            tail.insert(tail.end(), bytes.begin(), bytes.end());
            stream.total += bytes.size();
            return;
        }
    }
    // chunks_base is the stream offset of the first chunk held, so it is set anew whenever the
    // list starts from empty.
    if (stream.chunks.empty())
        stream.chunks_base = stream.total;
    std::vector<uint8_t> chunk;
    // Reserving a full chunk lets small writes that follow be appended without reallocating.
    chunk.reserve(std::max(bytes.size(), detail::SEND_CHUNK));
    chunk.assign(bytes.begin(), bytes.end());
    stream.chunks.push_back(std::move(chunk));
    stream.total += bytes.size();
}

} // namespace

// ---------------------------------------------------------------------------
// SendStream

SendStream::SendStream(std::shared_ptr<StreamState> state)
    : m_state(std::move(state))
{
}

// The source is left without a state, so its destructor does nothing and the stream is released
// once.
SendStream::SendStream(SendStream&& other) noexcept
    : m_state(std::move(other.m_state))
{
}

SendStream& SendStream::operator=(SendStream&& other) noexcept
{
    if (this != &other) {
        // The stream held so far is ended properly before its state is replaced.
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

SendStream::~SendStream()
{
    release();
}

// Dropping the handle ends the stream as finish() would, unless it has already been finished,
// reset, stopped or closed.
void SendStream::release()
{
    if (!m_state)
        return;
    // Declared before the lock so that it is destroyed after it: this may be the last reference
    // keeping the connection, and with it the mutex, alive.
    auto stream = std::move(m_state);
    ConnectionState& c = *stream->connection;
    std::lock_guard lock(c.endpoint->mutex);
    if (!stream->fin_wanted && !stream->reset_locally && !stream->stopped_by_peer && !stream->closed && !c.close) {
        stream->fin_wanted = true;
        detail::schedule_flush(c);
    }
}

int64_t SendStream::id() const
{
    return m_state ? m_state->id : -1;
}

// Completes when the last byte is buffered, not when the peer has it. The memory behind bytes must
// stay valid until then, since the coroutine reads from it again after each wait.
asio::awaitable<Result<void>> SendStream::write_all(std::span<const uint8_t> bytes)
{
    if (!m_state)
        co_return make_error("no stream");
    // The state outlives this handle while the coroutine waits.
    auto const keep = m_state;
    StreamState& stream = *keep;
    ConnectionState& c = *stream.connection;
    EndpointState& endpoint = *c.endpoint;
    for (;;) {
        {
            // The lock's scope closes before co_await, so the mutex is not held while the
            // coroutine is suspended.
            std::lock_guard lock(endpoint.mutex);
            if (auto failure = write_failure(stream))
                co_return *failure;
            uint64_t const credit = send_credit(stream);
            // An empty write succeeds without waiting for credit. With 10 bytes and a credit of 4,
            // four are buffered and a flush is scheduled, then the loop waits before offering the
            // other six.
            if (credit > 0 || bytes.empty()) {
                size_t const n = static_cast<size_t>(std::min<uint64_t>(credit, bytes.size()));
                append_send_data(stream, bytes.first(n));
                bytes = bytes.subspan(n);
                if (n > 0)
                    detail::schedule_flush(c);
                if (bytes.empty())
                    co_return Result<void> {};
            }
        }
        // Failures wake the writer as well as credit does; the loop then checks both again under
        // the lock, as another writer may have used the credit.
        auto const error = co_await detail::wait_until(endpoint, stream.writers,
            [&] { return write_failure(stream).has_value() || send_credit(stream) > 0; });
        if (error)
            co_return cancelled();
    }
}

// Marks the end and returns without waiting for it to be sent. Later writes and a second finish()
// fail through write_failure.
Result<void> SendStream::finish()
{
    if (!m_state)
        return make_error("no stream");
    StreamState& stream = *m_state;
    ConnectionState& c = *stream.connection;
    std::lock_guard lock(c.endpoint->mutex);
    if (auto failure = write_failure(stream))
        return *failure;
    stream.fin_wanted = true;
    detail::schedule_flush(c);
    return {};
}

void SendStream::reset(uint64_t code)
{
    if (!m_state)
        return;
    StreamState& stream = *m_state;
    ConnectionState& c = *stream.connection;
    std::lock_guard lock(c.endpoint->mutex);
    // Nothing is left to abandon once the end has been sent or the stream or connection is closed.
    if (stream.reset_locally || stream.closed || c.close || stream.fin_sent)
        return;
    stream.reset_locally = true;
    ngtcp2_conn_shutdown_stream_write(c.conn, stream.id, code);
    // ngtcp2 lets go of every unacknowledged byte, so the chunks can go.
    stream.chunks.clear();
    // With the chunks gone, both offsets move up to the total, so the counters agree that nothing
    // is waiting to be sent.
    stream.chunks_base = stream.total;
    stream.sent = stream.total;
    // Writers waiting for credit wake up, find reset_locally set and return an error.
    stream.writers.wake_all();
    detail::schedule_flush(c);
}

// ---------------------------------------------------------------------------
// RecvStream

RecvStream::RecvStream(std::shared_ptr<StreamState> state)
    : m_state(std::move(state))
{
}

RecvStream::RecvStream(RecvStream&& other) noexcept
    : m_state(std::move(other.m_state))
{
}

RecvStream& RecvStream::operator=(RecvStream&& other) noexcept
{
    if (this != &other) {
        // The old stream is stopped first, which tells its peer to stop sending if it had not been
        // read to the end.
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

RecvStream::~RecvStream()
{
    release();
}

void RecvStream::release()
{
    if (!m_state)
        return;
    // Outlives the lock declared after it, as in SendStream::release, because the mutex is reached
    // through this state.
    auto stream = std::move(m_state);
    std::lock_guard lock(stream->connection->endpoint->mutex);
    // A stream read to its end needs no word; otherwise the peer is told to stop.
    if (!(stream->fin_received && stream->received_bytes == 0))
        stop_receiving(*stream, 0);
}

int64_t RecvStream::id() const
{
    return m_state ? m_state->id : -1;
}

// Waits until there is something to report and returns at most one buffer's worth. A result of 0
// means the end of the stream, except for an empty buffer, which gives 0 at once.
asio::awaitable<Result<size_t>> RecvStream::read_some(std::span<uint8_t> buffer)
{
    if (!m_state)
        co_return make_error("no stream");
    auto const keep = m_state;
    StreamState& stream = *keep;
    EndpointState& endpoint = *stream.connection->endpoint;
    for (;;) {
        {
            std::lock_guard lock(endpoint.mutex);
            if (buffer.empty())
                co_return size_t { 0 };
            // Buffered bytes are handed out before any failure or end is looked at, so data that
            // arrived ahead of them is not lost.
            if (stream.received_bytes > 0)
                co_return take_received(stream, buffer);
            if (auto failure = read_failure(stream))
                co_return *failure;
            if (stream.fin_received)
                co_return size_t { 0 };
        }
        auto const error = co_await detail::wait_until(endpoint, stream.readers, [&] {
            return stream.received_bytes > 0 || stream.fin_received || read_failure(stream).has_value();
        });
        if (error)
            co_return cancelled();
    }
}

// Returns fewer bytes than asked for when the stream ends early: an 8-byte buffer and a stream
// ending after 5 bytes give 5, so callers must compare the count. If a later read fails, the error
// is returned and the count read so far is not.
asio::awaitable<Result<size_t>> RecvStream::read_exact(std::span<uint8_t> buffer)
{
    size_t filled = 0;
    while (filled < buffer.size()) {
        auto got = co_await read_some(buffer.subspan(filled));
        if (!got)
            co_return std::unexpected(std::move(got).error());
        if (*got == 0)
            break;
        filled += *got;
    }
    co_return filled;
}

void RecvStream::stop(uint64_t code)
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->connection->endpoint->mutex);
    stop_receiving(*m_state, code);
}

namespace {

void stop_receiving(StreamState& stream, uint64_t code)
{
    ConnectionState& c = *stream.connection;
    // A stream is stopped once. RecvStream::release may come after an explicit stop(), and the
    // first code then stands.
    if (stream.stopped_locally)
        return;
    stream.stopped_locally = true;
    // Remembered before the counter is cleared, because the credit for these unread bytes is still
    // released below.
    size_t const dropped = stream.received_bytes;
    stream.received.clear();
    stream.received_head = 0;
    stream.received_bytes = 0;
    // The peer needs telling just while it could still send: not after its end or reset, nor on a
    // closed stream or connection.
    if (!stream.closed && !c.close && !stream.fin_received && !stream.reset_by_peer)
        ngtcp2_conn_shutdown_stream_read(c.conn, stream.id, code);
    detail::release_receive_credit(stream, dropped);
    // A reader that is waiting wakes up and gets the "stream stopped" error.
    stream.readers.wake_all();
    detail::schedule_flush(c);
}

} // namespace

// ---------------------------------------------------------------------------
// Connection

Connection::Connection(std::shared_ptr<ConnectionState> state)
    : m_state(std::move(state))
{
}

// Opens a stream at once if the peer's limit allows it and otherwise waits for the limit to rise.
// The loop tries again after each wake-up because another waiter may have taken the free place.
asio::awaitable<Result<BiStream>> Connection::open_bi()
{
    auto const keep = m_state;
    ConnectionState& c = *keep;
    EndpointState& endpoint = *c.endpoint;
    for (;;) {
        {
            std::lock_guard lock(endpoint.mutex);
            if (c.close)
                co_return ended_error(c);
            int64_t id = -1;
            int const rv = ngtcp2_conn_open_bidi_stream(c.conn, &id, nullptr);
            if (rv == 0) {
                auto stream = std::make_shared<StreamState>();
                stream->connection = keep;
                stream->id = id;
                // The stream is registered under the same lock that opened it, so its id is in the
                // map before other code holding the mutex can look for it.
                c.streams[id] = stream;
                co_return make_bi_stream(std::move(stream));
            }
            // Being blocked by the stream limit is the one failure worth waiting for; others are
            // returned.
            if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED)
                co_return make_error(fmt::format("cannot open a stream: {}", ngtcp2_strerror(rv)));
        }
        auto const error = co_await detail::wait_until(endpoint, c.open_waiters,
            [&] { return c.close.has_value() || ngtcp2_conn_get_streams_bidi_left(c.conn) > 0; });
        if (error)
            co_return cancelled();
    }
}

asio::awaitable<Result<BiStream>> Connection::accept_bi()
{
    auto const keep = m_state;
    ConnectionState& c = *keep;
    EndpointState& endpoint = *c.endpoint;
    for (;;) {
        {
            std::lock_guard lock(endpoint.mutex);
            // Streams already queued are handed out even after the connection has closed; the
            // close is reported once the queue is empty.
            if (!c.incoming.empty()) {
                auto stream = std::move(c.incoming.front());
                c.incoming.pop_front();
                co_return make_bi_stream(std::move(stream));
            }
            if (c.close)
                co_return ended_error(c);
        }
        auto const error = co_await detail::wait_until(endpoint, c.accept_waiters,
            [&] { return c.close.has_value() || !c.incoming.empty(); });
        if (error)
            co_return cancelled();
    }
}

// Success means the datagram was queued and a flush attempted, not that it arrived: datagrams are
// not retransmitted by QUIC.
Result<void> Connection::send_datagram(std::span<const uint8_t> datagram)
{
    ConnectionState& c = *m_state;
    std::lock_guard lock(c.endpoint->mutex);
    if (c.close)
        return ended_error(c);
    size_t const max = detail::max_datagram_size(c);
    // A limit of 0 is how missing support shows itself, so it gets its own message ahead of the
    // size check.
    if (max == 0)
        return make_error("datagrams not supported by peer");
    if (datagram.size() > max)
        return make_error(fmt::format("datagram too large: {} bytes, at most {}", datagram.size(), max));
    // A full buffer gives way to the newest: inputs and voice are worth their
    // freshness, so after a stall the oldest datagrams still waiting are
    // dropped, as lost, rather than the new ones refused.
    while (datagram.size() > detail::DATAGRAM_SEND_BUFFER - c.datagrams_out_bytes && !c.datagrams_out.empty())
        detail::drop_head_datagram(c);
    c.datagrams_out.emplace_back(datagram.begin(), datagram.end());
    c.datagrams_out_bytes += datagram.size();
    // Inputs and voice are sent at once, not on the next turn of the loop:
    // they are small, and their worth is their freshness.
    detail::flush(c);
    detail::update_timer(c);
    return {};
}

size_t Connection::datagram_send_buffer_space() const
{
    std::lock_guard lock(m_state->endpoint->mutex);
    return detail::DATAGRAM_SEND_BUFFER - m_state->datagrams_out_bytes;
}

size_t Connection::max_datagram_size() const
{
    std::lock_guard lock(m_state->endpoint->mutex);
    return detail::max_datagram_size(*m_state);
}

// Returns one whole datagram per call, oldest first. As in accept_bi, what is already queued is
// delivered before a close is reported.
asio::awaitable<Result<std::vector<uint8_t>>> Connection::read_datagram()
{
    auto const keep = m_state;
    ConnectionState& c = *keep;
    EndpointState& endpoint = *c.endpoint;
    for (;;) {
        {
            std::lock_guard lock(endpoint.mutex);
            if (!c.datagrams_in.empty()) {
                auto datagram = std::move(c.datagrams_in.front());
                c.datagrams_in.pop_front();
                // The byte count has to follow the queue, so it is lowered by the size of the
                // datagram that was moved out.
                c.datagrams_in_bytes -= datagram.size();
                co_return datagram;
            }
            if (c.close)
                co_return ended_error(c);
        }
        auto const error = co_await detail::wait_until(endpoint, c.datagram_waiters,
            [&] { return c.close.has_value() || !c.datagrams_in.empty(); });
        if (error)
            co_return cancelled();
    }
}

std::chrono::nanoseconds Connection::rtt() const
{
    std::lock_guard lock(m_state->endpoint->mutex);
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(m_state->conn, &stat);
    // UINT64_MAX stands for no first sample recorded. A nonzero latest_rtt is then used in place
    // of the smoothed value; both are already in nanoseconds.
    if (stat.first_rtt_sample_ts == UINT64_MAX && stat.latest_rtt > 0)
        return std::chrono::nanoseconds(stat.latest_rtt);
    return std::chrono::nanoseconds(stat.smoothed_rtt);
}

void Connection::close(uint64_t application_code, std::string_view reason)
{
    ConnectionState& c = *m_state;
    std::lock_guard lock(c.endpoint->mutex);
    // The first close stands, so calling this again changes neither the code nor the reason.
    if (c.close || c.phase == Phase::Gone)
        return;
    detail::close_locally(c, application_code, reason,
        fmt::format("connection closed: application code {} \"{}\"", application_code, reason));
}

// Returns at once when the connection is already closed. A cancelled wait also returns a
// CloseInfo, marked Local with the text "operation cancelled", although the connection may still
// be open.
asio::awaitable<CloseInfo> Connection::closed()
{
    auto const keep = m_state;
    ConnectionState& c = *keep;
    EndpointState& endpoint = *c.endpoint;
    for (;;) {
        {
            std::lock_guard lock(endpoint.mutex);
            if (c.close)
                co_return *c.close;
        }
        auto const error = co_await detail::wait_until(endpoint, c.close_waiters, [&] { return c.close.has_value(); });
        if (error)
            co_return CloseInfo { CloseOrigin::Local, false, 0, std::string(), "operation cancelled" };
    }
}

std::optional<CloseInfo> Connection::close_info() const
{
    std::lock_guard lock(m_state->endpoint->mutex);
    return m_state->close;
}

// Drops the connection without going through close_locally. A reason is recorded first, so handles
// still in use report why it ended, and an earlier reason is kept.
void Connection::abandon()
{
    ConnectionState& c = *m_state;
    std::lock_guard lock(c.endpoint->mutex);
    if (!c.close)
        c.close = CloseInfo { CloseOrigin::Local, false, 0, std::string(), "connection abandoned" };
    detail::remove_connection(c);
}

std::string Connection::alpn() const
{
    std::lock_guard lock(m_state->endpoint->mutex);
    return m_state->alpn;
}

asio::ip::udp::endpoint Connection::remote_endpoint() const
{
    return m_state->remote;
}

} // namespace tervanix::quic
