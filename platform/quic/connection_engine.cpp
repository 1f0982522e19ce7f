// The ngtcp2 side of a connection: creation, packets in and out, timers, the
// TLS handshake and the connection's end. Every function here runs with the
// endpoint's mutex held.

#include "platform/quic/quic_state.h"

#include "common/logging.h"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <sys/socket.h>

#include <fmt/format.h>

namespace tervanix::quic::detail {

namespace {

ConnectionState& state_of(void* user_data)
{
    return *static_cast<ConnectionState*>(user_data);
}

ngtcp2_conn* conn_of_ref(ngtcp2_crypto_conn_ref* ref)
{
    return static_cast<ConnectionState*>(ref->user_data)->conn;
}

std::string quoted(std::string_view bytes)
{
    std::string out = "\"";
    for (unsigned char const c : bytes) {
        if (c == '"' || c == '\\')
            out += fmt::format("\\{}", static_cast<char>(c));
        else if (c >= 0x20 && c < 0x7f)
            out += static_cast<char>(c);
        else
            out += fmt::format("\\x{:02x}", c);
    }
    out += '"';
    return out;
}

std::string transport_error_name(uint64_t code)
{
    static constexpr std::string_view names[] = { "no error", "internal error", "connection refused",
        "flow control error", "stream limit error", "stream state error", "final size error", "frame encoding error",
        "transport parameter error", "connection id limit error", "protocol violation", "invalid token",
        "application error", "crypto buffer exceeded", "key update error", "AEAD limit reached", "no viable path" };
    if (code < std::size(names))
        return std::string(names[code]);
    if (code >= NGTCP2_CRYPTO_ERROR && code <= NGTCP2_CRYPTO_ERROR + 0xff) {
        char const* alert = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(code & 0xff));
        return fmt::format("TLS alert {}", alert ? alert : std::to_string(code & 0xff));
    }
    return fmt::format("transport error 0x{:x}", code);
}

void random_bytes(uint8_t* out, size_t size)
{
    gnutls_rnd(GNUTLS_RND_RANDOM, out, size);
}

void rand_callback(uint8_t* dest, size_t size, const ngtcp2_rand_ctx*)
{
    gnutls_rnd(GNUTLS_RND_RANDOM, dest, size);
}

std::string cid_key(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

void register_cid(ConnectionState& c, std::string key)
{
    c.endpoint->by_cid[key] = c.shared_from_this();
    c.cids.push_back(std::move(key));
}

// Readers of data are resumed first (resumptions run in the order they are
// posted): a task reading datagrams or a stream can then pass on how the
// connection ended before a task waiting to accept or open a stream ends
// without a word.
void wake_everything(ConnectionState& c)
{
    c.handshake_waiters.wake_all();
    c.datagram_waiters.wake_all();
    for (auto& [id, stream] : c.streams) {
        stream->readers.wake_all();
        stream->writers.wake_all();
    }
    c.accept_waiters.wake_all();
    c.open_waiters.wake_all();
    c.close_waiters.wake_all();
}

// Records how the connection ended (the first end wins) and wakes every waiter.
void set_closed(ConnectionState& c, CloseInfo info)
{
    if (c.close)
        return;
    TLOG_DEBUG("platform::quic", "connection to {} ended: {}", c.remote.address().to_string(), info.description);
    c.close = std::move(info);
    wake_everything(c);
}

// ---------------------------------------------------------------------------
// TLS

void record_tls_failure(ConnectionState& c, int code)
{
    if (!c.tls_failure.empty())
        return;
    if (code == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR) {
        gnutls_datum_t text { nullptr, 0 };
        unsigned const status = gnutls_session_get_verify_cert_status(c.tls);
        if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == GNUTLS_E_SUCCESS) {
            std::string_view status_text(reinterpret_cast<const char*>(text.data), text.size);
            while (!status_text.empty() && status_text.back() == ' ')
                status_text.remove_suffix(1);
            c.tls_failure = fmt::format("certificate verification failed: {}", status_text);
            gnutls_free(text.data);
            return;
        }
    }
    c.tls_failure = gnutls_strerror(code);
}

// Like the crypto helper library's callback, but keeps the TLS library's
// reason so a failed handshake can say why.
int on_recv_crypto_data(ngtcp2_conn* conn, ngtcp2_crypto_level level, uint64_t, const uint8_t* data, size_t size,
    void* user_data)
{
    ConnectionState& c = state_of(user_data);
    if (size > 0) {
        int const rv = gnutls_handshake_write(c.tls, ngtcp2_crypto_gnutls_from_ngtcp2_level(level), data, size);
        if (rv != GNUTLS_E_SUCCESS) {
            record_tls_failure(c, rv);
            return NGTCP2_ERR_CRYPTO;
        }
    }
    if (!ngtcp2_conn_get_handshake_completed(conn)) {
        int const rv = gnutls_handshake(c.tls);
        if (rv < 0) {
            if (!gnutls_error_is_fatal(rv))
                return 0;
            record_tls_failure(c, rv);
            gnutls_alert_send_appropriate(c.tls, rv);
            return NGTCP2_ERR_CRYPTO;
        }
        ngtcp2_conn_handshake_completed(conn);
    }
    return 0;
}

int on_handshake_completed(ngtcp2_conn*, void* user_data)
{
    ConnectionState& c = state_of(user_data);
    gnutls_datum_t alpn { nullptr, 0 };
    if (gnutls_alpn_get_selected_protocol(c.tls, &alpn) == GNUTLS_E_SUCCESS)
        c.alpn.assign(reinterpret_cast<const char*>(alpn.data), alpn.size);
    c.phase = Phase::Open;
    c.handshake_waiters.wake_all();
    if (c.is_server) {
        EndpointState& endpoint = *c.endpoint;
        endpoint.accepted.push_back(c.shared_from_this());
        endpoint.accept_waiters.wake_all();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Streams

std::shared_ptr<StreamState> find_stream(ConnectionState& c, int64_t id)
{
    auto const it = c.streams.find(id);
    return it == c.streams.end() ? nullptr : it->second;
}

int on_stream_open(ngtcp2_conn*, int64_t id, void* user_data)
{
    ConnectionState& c = state_of(user_data);
    if (!ngtcp2_is_bidi_stream(id))
        return 0;
    auto stream = std::make_shared<StreamState>();
    stream->connection = c.shared_from_this();
    stream->id = id;
    c.streams[id] = stream;
    c.incoming.push_back(std::move(stream));
    c.accept_waiters.wake_all();
    return 0;
}

int on_recv_stream_data(ngtcp2_conn* conn, uint32_t flags, int64_t id, uint64_t, const uint8_t* data, size_t size,
    void* user_data, void*)
{
    ConnectionState& c = state_of(user_data);
    auto stream = find_stream(c, id);
    if (!stream || stream->stopped_locally || stream->reset_by_peer) {
        // Nobody will read it: hand the credit back at once.
        ngtcp2_conn_extend_max_stream_offset(conn, id, size);
        ngtcp2_conn_extend_max_offset(conn, size);
        return 0;
    }
    if (size > 0) {
        stream->received.emplace_back(data, data + size);
        stream->received_bytes += size;
    }
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN)
        stream->fin_received = true;
    stream->readers.wake_all();
    return 0;
}

int on_acked_stream_data_offset(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t size, void* user_data, void*)
{
    ConnectionState& c = state_of(user_data);
    auto stream = find_stream(c, id);
    if (!stream)
        return 0;
    uint64_t const acked = offset + size;
    while (!stream->chunks.empty() && stream->chunks_base + stream->chunks.front().size() <= acked
        && stream->chunks_base + stream->chunks.front().size() <= stream->sent) {
        stream->chunks_base += stream->chunks.front().size();
        stream->chunks.pop_front();
    }
    return 0;
}

int on_stream_close(ngtcp2_conn* conn, uint32_t flags, int64_t id, uint64_t code, void* user_data, void*)
{
    ConnectionState& c = state_of(user_data);
    auto stream = find_stream(c, id);
    if (!stream)
        return 0;
    stream->closed = true;
    if (stream->stopped_by_peer && !stream->stop_code && (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET))
        stream->stop_code = code;
    stream->chunks.clear();
    stream->readers.wake_all();
    stream->writers.wake_all();
    c.streams.erase(id);
    if (!ngtcp2_conn_is_local_stream(conn, id) && ngtcp2_is_bidi_stream(id))
        ngtcp2_conn_extend_max_streams_bidi(conn, 1);
    return 0;
}

int on_stream_reset(ngtcp2_conn* conn, int64_t id, uint64_t, uint64_t code, void* user_data, void*)
{
    ConnectionState& c = state_of(user_data);
    auto stream = find_stream(c, id);
    if (!stream)
        return 0;
    stream->reset_by_peer = code;
    // What was received but not read is dropped; its credit goes back.
    ngtcp2_conn_extend_max_offset(conn, stream->received_bytes);
    stream->received.clear();
    stream->received_head = 0;
    stream->received_bytes = 0;
    stream->readers.wake_all();
    return 0;
}

int on_extend_max_stream_data(ngtcp2_conn*, int64_t id, uint64_t, void* user_data, void*)
{
    ConnectionState& c = state_of(user_data);
    if (auto stream = find_stream(c, id))
        stream->writers.wake_all();
    return 0;
}

int on_extend_max_local_streams_bidi(ngtcp2_conn*, uint64_t, void* user_data)
{
    state_of(user_data).open_waiters.wake_all();
    return 0;
}

// ---------------------------------------------------------------------------
// Datagrams, connection ids, resets

int on_recv_datagram(ngtcp2_conn*, uint32_t, const uint8_t* data, size_t size, void* user_data)
{
    ConnectionState& c = state_of(user_data);
    c.datagrams_in.emplace_back(data, data + size);
    c.datagrams_in_bytes += size;
    // A reader that falls behind loses the oldest datagrams, as the network might.
    while (c.datagrams_in_bytes > DATAGRAM_RECEIVE_BUFFER && c.datagrams_in.size() > 1) {
        c.datagrams_in_bytes -= c.datagrams_in.front().size();
        c.datagrams_in.pop_front();
    }
    c.datagram_waiters.wake_all();
    return 0;
}

int on_get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t size, void* user_data)
{
    ConnectionState& c = state_of(user_data);
    random_bytes(cid->data, size);
    cid->datalen = size;
    if (ngtcp2_crypto_generate_stateless_reset_token(token, c.endpoint->reset_secret.data(),
            c.endpoint->reset_secret.size(), cid)
        != 0)
        return NGTCP2_ERR_CALLBACK_FAILURE;
    register_cid(c, cid_key(cid->data, cid->datalen));
    return 0;
}

int on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data)
{
    ConnectionState& c = state_of(user_data);
    std::string const key = cid_key(cid->data, cid->datalen);
    c.endpoint->by_cid.erase(key);
    std::erase(c.cids, key);
    return 0;
}

int on_recv_stateless_reset(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* user_data)
{
    state_of(user_data).stateless_reset = true;
    return 0;
}

ngtcp2_callbacks make_callbacks(bool server)
{
    ngtcp2_callbacks callbacks {};
    if (server)
        callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    else
        callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_crypto_data = on_recv_crypto_data;
    callbacks.handshake_completed = on_handshake_completed;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_stream_data = on_recv_stream_data;
    callbacks.acked_stream_data_offset = on_acked_stream_data_offset;
    callbacks.stream_open = on_stream_open;
    callbacks.stream_close = on_stream_close;
    callbacks.recv_stateless_reset = on_recv_stateless_reset;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.extend_max_local_streams_bidi = on_extend_max_local_streams_bidi;
    callbacks.rand = rand_callback;
    callbacks.get_new_connection_id = on_get_new_connection_id;
    callbacks.remove_connection_id = on_remove_connection_id;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.stream_reset = on_stream_reset;
    callbacks.extend_max_stream_data = on_extend_max_stream_data;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.recv_datagram = on_recv_datagram;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    return callbacks;
}

ngtcp2_duration to_duration(std::chrono::milliseconds ms)
{
    return static_cast<ngtcp2_duration>(ms.count()) * NGTCP2_MILLISECONDS;
}

void fill_transport_params(ngtcp2_transport_params& params, std::chrono::milliseconds idle_timeout,
    uint64_t stream_window)
{
    ngtcp2_transport_params_default(&params);
    params.initial_max_stream_data_bidi_local = stream_window;
    params.initial_max_stream_data_bidi_remote = stream_window;
    params.initial_max_stream_data_uni = 0;
    params.initial_max_data = CONNECTION_RECEIVE_WINDOW;
    params.initial_max_streams_bidi = MAX_BIDI_STREAMS;
    params.initial_max_streams_uni = 0;
    params.max_idle_timeout = to_duration(idle_timeout);
    params.max_datagram_frame_size = MAX_DATAGRAM_FRAME_SIZE;
}

void fill_settings(ngtcp2_settings& settings, std::chrono::milliseconds idle_timeout)
{
    ngtcp2_settings_default(&settings);
    settings.initial_ts = now_timestamp();
    settings.cc_algo = NGTCP2_CC_ALGO_CUBIC;
    // A server that never answers fails the attempt after the idle timeout.
    settings.handshake_timeout = to_duration(idle_timeout);
}

ngtcp2_path local_path(EndpointState& endpoint, const asio::ip::udp::endpoint& remote)
{
    ngtcp2_path path {};
    path.local.addr = const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(endpoint.local.data()));
    path.local.addrlen = static_cast<ngtcp2_socklen>(endpoint.local.size());
    path.remote.addr = const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(remote.data()));
    path.remote.addrlen = static_cast<ngtcp2_socklen>(remote.size());
    return path;
}

bool is_ip_literal(const std::string& name)
{
    std::error_code error;
    (void)asio::ip::make_address(name, error);
    return !error;
}

// Writes the close packet for `ccerr` (when the state allows one) and enters
// the closing period, during which the packet answers whatever still arrives.
void enter_closing(ConnectionState& c, const ngtcp2_connection_close_error& ccerr, CloseInfo info)
{
    if (c.phase == Phase::Closing || c.phase == Phase::Draining || c.phase == Phase::Gone)
        return;
    EndpointState& endpoint = *c.endpoint;
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info_out {};
    ngtcp2_ssize const written = ngtcp2_conn_write_connection_close(c.conn, &storage.path, &info_out,
        endpoint.packet.get(), NGTCP2_MAX_UDP_PAYLOAD_SIZE, &ccerr, now_timestamp());
    if (written > 0) {
        c.close_packet.assign(endpoint.packet.get(), endpoint.packet.get() + written);
        send_packet(endpoint, storage.path.remote, c.close_packet.data(), c.close_packet.size());
    }
    c.phase = Phase::Closing;
    c.close_deadline = now_timestamp() + 3 * ngtcp2_conn_get_pto(c.conn);
    set_closed(c, std::move(info));
    update_timer(c);
}

void close_on_error(ConnectionState& c, int liberr)
{
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    if (liberr == NGTCP2_ERR_CRYPTO)
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(c.conn),
            nullptr, 0);
    else
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
    std::string const cause = !c.tls_failure.empty() ? c.tls_failure : std::string(ngtcp2_strerror(liberr));
    std::string const description = c.phase == Phase::Handshake ? "handshake failed: " + cause
                                                                  : "connection failed: " + cause;
    enter_closing(c, ccerr,
        CloseInfo { CloseOrigin::Transport, false, ccerr.error_code, std::string(), description });
}

// The peer closed (or reset) the connection: nothing more may be sent.
void enter_draining(ConnectionState& c)
{
    ngtcp2_connection_close_error ccerr;
    ngtcp2_conn_get_connection_close_error(c.conn, &ccerr);
    CloseInfo info;
    info.origin = CloseOrigin::Peer;
    info.application = ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION;
    info.code = ccerr.error_code;
    info.reason.assign(reinterpret_cast<const char*>(ccerr.reason), ccerr.reasonlen);
    if (c.stateless_reset) {
        info.description = "connection lost: reset by peer";
    } else if (info.application) {
        info.description = fmt::format("connection closed by peer: application code {} {}", info.code,
            quoted(info.reason));
    } else {
        info.description = fmt::format("connection closed by peer: {}", transport_error_name(info.code));
        if (!info.reason.empty())
            info.description += " " + quoted(info.reason);
    }
    if (c.phase == Phase::Handshake)
        info.description = "handshake failed: " + info.description;
    c.phase = Phase::Draining;
    c.close_deadline = now_timestamp() + 3 * ngtcp2_conn_get_pto(c.conn);
    set_closed(c, std::move(info));
    update_timer(c);
}

void end_by_timeout(ConnectionState& c)
{
    set_closed(c, CloseInfo { CloseOrigin::Transport, false, 0, std::string(), "connection lost: timed out" });
    remove_connection(c);
}

void on_timer(const std::weak_ptr<ConnectionState>& weak, uint64_t generation)
{
    auto c = weak.lock();
    if (!c)
        return;
    std::lock_guard lock(c->endpoint->mutex);
    if (generation != c->timer_generation)
        return;
    c->armed = UINT64_MAX;
    ngtcp2_tstamp const now = now_timestamp();
    switch (c->phase) {
    case Phase::Gone:
        return;
    case Phase::Closing:
    case Phase::Draining:
        if (now >= c->close_deadline)
            remove_connection(*c);
        else
            update_timer(*c);
        return;
    case Phase::Handshake:
    case Phase::Open:
        break;
    }
    int const rv = ngtcp2_conn_handle_expiry(c->conn, now);
    if (rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        end_by_timeout(*c);
        return;
    }
    if (rv != 0) {
        close_on_error(*c, rv);
        return;
    }
    flush(*c);
    update_timer(*c);
}

// Unsent stream data from `stream.sent` on, as ngtcp2 vectors.
size_t unsent_vectors(StreamState& stream, ngtcp2_vec* out, size_t capacity)
{
    size_t count = 0;
    uint64_t offset = stream.chunks_base;
    for (auto& chunk : stream.chunks) {
        uint64_t const end = offset + chunk.size();
        if (end > stream.sent) {
            size_t const skip = stream.sent > offset ? static_cast<size_t>(stream.sent - offset) : 0;
            out[count++] = ngtcp2_vec { chunk.data() + skip, chunk.size() - skip };
            if (count == capacity)
                break;
        }
        offset = end;
    }
    return count;
}

// The sending half was shut by ngtcp2 while this side neither reset nor
// finished it: the peer sent STOP_SENDING.
void note_sending_shut(StreamState& stream)
{
    if (stream.reset_locally || stream.fin_sent || stream.stopped_by_peer)
        return;
    stream.stopped_by_peer = true;
    stream.chunks.clear();
    stream.chunks_base = stream.total;
    stream.sent = stream.total;
    stream.writers.wake_all();
}

// A writer waiting for flow control has nothing queued, so no write would
// reveal a STOP_SENDING from the peer (which withholds the credit for good).
// An empty write does: it fails at once on a shut stream, and otherwise
// writes at most a packet of whatever else is due.
void probe_waiting_writers(ConnectionState& c, ngtcp2_tstamp now, size_t payload)
{
    EndpointState& endpoint = *c.endpoint;
    // Copied first: a write may run callbacks that change the stream table.
    std::vector<std::shared_ptr<StreamState>> waiting;
    for (auto& [id, stream] : c.streams) {
        if (!stream->writers.empty() && !stream->has_pending_send() && !stream->closed && !stream->reset_locally
            && !stream->stopped_by_peer)
            waiting.push_back(stream);
    }
    for (auto& stream : waiting) {
        int64_t const id = stream->id;
        ngtcp2_path_storage storage;
        ngtcp2_path_storage_zero(&storage);
        ngtcp2_pkt_info info {};
        ngtcp2_ssize accepted = -1;
        ngtcp2_ssize const written = ngtcp2_conn_writev_stream(c.conn, &storage.path, &info, endpoint.packet.get(),
            payload, &accepted, NGTCP2_WRITE_STREAM_FLAG_NONE, id, nullptr, 0, now);
        if (written == NGTCP2_ERR_STREAM_SHUT_WR)
            note_sending_shut(*stream);
        else if (written > 0)
            send_packet(endpoint, storage.path.remote, endpoint.packet.get(), static_cast<size_t>(written));
    }
}

// Debian 12's ngtcp2 (0.12) arms its loss timer (the probe timeout) only for
// packets with a frame it would send again, never for packets of DATAGRAM
// frames alone, though those count against the congestion window; and a
// probe written with nothing of its own to send takes that standing from the
// packets in flight whose frames need no resending. Either way, once the last
// packets in flight are lost datagrams, nothing newer is ever acknowledged:
// they fill the window for good, and both ends send nothing but
// acknowledgements while the connection lives on. So a datagram shares its
// packet with an empty STREAM frame, which the timer covers, and while the
// window is full whatever else is due (a probe among it) is written with
// such a frame too. ngtcp2 0.14.0 counts DATAGRAM frames for the probe timer
// (its issue 697); with such a library the mend is left out.
constexpr uint32_t probes_datagram_packets_since = 0x000e00; // 0.14.0

bool datagram_packets_need_a_frame()
{
    static bool const needed = static_cast<uint32_t>(ngtcp2_version(0)->version_num) < probes_datagram_packets_since;
    return needed;
}

// The most an empty STREAM frame takes in a packet: its type, a stream id
// and an offset of up to 8 bytes each, and a length of 0.
constexpr size_t empty_stream_frame_room = 1 + 8 + 8 + 1;

bool congestion_limited(ConnectionState& c)
{
    ngtcp2_conn_stat stat;
    ngtcp2_conn_get_conn_stat(c.conn, &stat);
    return stat.bytes_in_flight >= stat.cwnd;
}

// A stream whose empty STREAM frame tells the peer nothing new: one it opened,
// or one this side has sent on, with its sending half still open.
bool may_carry_empty_frame(ConnectionState& c, int64_t id, const StreamState& stream)
{
    bool const known_to_peer = stream.sent > 0 || !ngtcp2_conn_is_local_stream(c.conn, id);
    return known_to_peer && !stream.closed && !stream.fin_sent && !stream.reset_locally && !stream.stopped_by_peer;
}

// Writes an empty STREAM frame with `flags`, as ngtcp2_conn_writev_stream
// does (NGTCP2_ERR_WRITE_MORE: the packet goes on; 0: nothing may be sent
// now; > 0: a packet), on the first stream that can carry one: a stream
// blocked by its flow control or shut is passed over for the next.
// NGTCP2_ERR_STREAM_NOT_FOUND: no stream can carry one.
ngtcp2_ssize write_empty_stream_frame(ConnectionState& c, ngtcp2_path* path, ngtcp2_pkt_info* info, size_t payload,
    uint32_t flags, ngtcp2_tstamp now)
{
    // Shared, not borrowed: a write may run callbacks that change the stream table.
    std::vector<std::shared_ptr<StreamState>> candidates;
    for (auto& [id, stream] : c.streams) {
        if (may_carry_empty_frame(c, id, *stream))
            candidates.push_back(stream);
    }
    for (auto const& stream : candidates) {
        ngtcp2_ssize accepted = -1;
        ngtcp2_ssize const written = ngtcp2_conn_writev_stream(c.conn, path, info, c.endpoint->packet.get(), payload,
            &accepted, flags, stream->id, nullptr, 0, now);
        if (written == NGTCP2_ERR_STREAM_SHUT_WR)
            note_sending_shut(*stream);
        if (written != NGTCP2_ERR_STREAM_DATA_BLOCKED && written != NGTCP2_ERR_STREAM_SHUT_WR)
            return written;
    }
    return NGTCP2_ERR_STREAM_NOT_FOUND;
}

} // namespace

ngtcp2_tstamp now_timestamp()
{
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

ConnectionState::ConnectionState(std::shared_ptr<EndpointState> endpoint_, bool is_server_)
    : endpoint(std::move(endpoint_))
    , is_server(is_server_)
    , timer(endpoint->strand)
{
    conn_ref.get_conn = conn_of_ref;
    conn_ref.user_data = this;
}

ConnectionState::~ConnectionState()
{
    if (conn)
        ngtcp2_conn_del(conn);
    if (tls)
        gnutls_deinit(tls);
}

void send_packet(EndpointState& endpoint, const ngtcp2_addr& remote, const uint8_t* data, size_t size)
{
    if (endpoint.fd < 0)
        return;
    // A full socket buffer drops the packet; loss recovery sends it again.
    ssize_t rv;
    do {
        rv = ::sendto(endpoint.fd, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(remote.addr),
            remote.addrlen);
    } while (rv < 0 && errno == EINTR);
}

std::shared_ptr<ConnectionState> create_client_connection(EndpointState& endpoint,
    std::shared_ptr<const ClientConfigState> config, const asio::ip::udp::endpoint& server,
    const std::string& server_name, std::string& failure)
{
    auto c = std::make_shared<ConnectionState>(endpoint.shared_from_this(), false);
    c->client_config = config;
    c->remote = server;
    ClientSettings const& settings = config->settings;

    int rv = start_tls_session(c->tls, GNUTLS_CLIENT | GNUTLS_NO_TICKETS, *config);
    if (rv == GNUTLS_E_SUCCESS) {
        gnutls_datum_t alpn { const_cast<unsigned char*>(settings.alpn.data()),
            static_cast<unsigned>(settings.alpn.size()) };
        rv = gnutls_alpn_set_protocols(c->tls, &alpn, 1, GNUTLS_ALPN_MANDATORY);
    }
    // Server name indication carries DNS names only, never IP literals.
    if (rv == GNUTLS_E_SUCCESS && !is_ip_literal(server_name))
        rv = gnutls_server_name_set(c->tls, GNUTLS_NAME_DNS, server_name.data(), server_name.size());
    if (rv != GNUTLS_E_SUCCESS) {
        failure = fmt::format("TLS session: {}", gnutls_strerror(rv));
        return nullptr;
    }
    if (!settings.insecure)
        gnutls_session_set_verify_cert(c->tls, server_name.c_str(), 0);
    gnutls_session_set_ptr(c->tls, &c->conn_ref);
    if (ngtcp2_crypto_gnutls_configure_client_session(c->tls) != 0) {
        failure = "TLS session: cannot prepare it for QUIC";
        return nullptr;
    }

    ngtcp2_cid dcid;
    ngtcp2_cid scid;
    dcid.datalen = CID_LEN;
    random_bytes(dcid.data, dcid.datalen);
    scid.datalen = CID_LEN;
    random_bytes(scid.data, scid.datalen);
    ngtcp2_settings ngsettings;
    fill_settings(ngsettings, settings.idle_timeout);
    ngtcp2_transport_params params;
    fill_transport_params(params, settings.idle_timeout, DEFAULT_STREAM_RECEIVE_WINDOW);
    ngtcp2_path const path = local_path(endpoint, server);
    ngtcp2_callbacks const callbacks = make_callbacks(false);
    rv = ngtcp2_conn_client_new(&c->conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &callbacks, &ngsettings, &params,
        nullptr, c.get());
    if (rv != 0) {
        failure = fmt::format("QUIC connection: {}", ngtcp2_strerror(rv));
        return nullptr;
    }
    ngtcp2_conn_set_tls_native_handle(c->conn, c->tls);
    if (settings.keep_alive.count() > 0)
        ngtcp2_conn_set_keep_alive_timeout(c->conn, to_duration(settings.keep_alive));

    register_cid(*c, cid_key(scid.data, scid.datalen));
    endpoint.connections.push_back(c);
    return c;
}

std::shared_ptr<ConnectionState> accept_client_initial(EndpointState& endpoint, const uint8_t* data, size_t size,
    const asio::ip::udp::endpoint& from)
{
    auto const& config = endpoint.server;
    ngtcp2_pkt_hd header;
    if (!config || ngtcp2_accept(&header, data, size) != 0)
        return nullptr;
    auto c = std::make_shared<ConnectionState>(endpoint.shared_from_this(), true);
    c->server_config = config;
    c->remote = from;

    int rv = start_tls_session(c->tls, GNUTLS_SERVER | GNUTLS_NO_TICKETS, *config);
    if (rv == GNUTLS_E_SUCCESS) {
        std::vector<gnutls_datum_t> alpns;
        for (auto const& alpn : config->alpns)
            alpns.push_back(gnutls_datum_t { const_cast<unsigned char*>(alpn.data()), static_cast<unsigned>(alpn.size()) });
        rv = gnutls_alpn_set_protocols(c->tls, alpns.data(), static_cast<unsigned>(alpns.size()),
            GNUTLS_ALPN_MANDATORY | GNUTLS_ALPN_SERVER_PRECEDENCE);
    }
    if (rv != GNUTLS_E_SUCCESS)
        return nullptr;
    gnutls_session_set_ptr(c->tls, &c->conn_ref);
    if (ngtcp2_crypto_gnutls_configure_server_session(c->tls) != 0)
        return nullptr;

    ngtcp2_cid scid;
    scid.datalen = CID_LEN;
    random_bytes(scid.data, scid.datalen);
    ngtcp2_settings settings;
    fill_settings(settings, config->idle_timeout);
    ngtcp2_transport_params params;
    fill_transport_params(params, config->idle_timeout, config->stream_receive_window);
    params.original_dcid = header.dcid;
    params.stateless_reset_token_present = 1;
    if (ngtcp2_crypto_generate_stateless_reset_token(params.stateless_reset_token, endpoint.reset_secret.data(),
            endpoint.reset_secret.size(), &scid)
        != 0)
        return nullptr;
    ngtcp2_path const path = local_path(endpoint, from);
    ngtcp2_callbacks const callbacks = make_callbacks(true);
    rv = ngtcp2_conn_server_new(&c->conn, &header.scid, &scid, &path, header.version, &callbacks, &settings, &params,
        nullptr, c.get());
    if (rv != 0)
        return nullptr;
    ngtcp2_conn_set_tls_native_handle(c->conn, c->tls);
    if (config->keep_alive.count() > 0)
        ngtcp2_conn_set_keep_alive_timeout(c->conn, to_duration(config->keep_alive));

    register_cid(*c, cid_key(header.dcid.data, header.dcid.datalen));
    register_cid(*c, cid_key(scid.data, scid.datalen));
    endpoint.connections.push_back(c);
    return c;
}

void read_packet(ConnectionState& c, const uint8_t* data, size_t size, const asio::ip::udp::endpoint& from)
{
    switch (c.phase) {
    case Phase::Closing:
        // Whatever still arrives gets the close again, a few times at most.
        if (!c.close_packet.empty() && c.close_resends < 8) {
            ++c.close_resends;
            ngtcp2_addr remote { const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(from.data())),
                static_cast<ngtcp2_socklen>(from.size()) };
            send_packet(*c.endpoint, remote, c.close_packet.data(), c.close_packet.size());
        }
        return;
    case Phase::Draining:
    case Phase::Gone:
        return;
    case Phase::Handshake:
    case Phase::Open:
        break;
    }
    ngtcp2_path const path = local_path(*c.endpoint, from);
    ngtcp2_pkt_info info {};
    int const rv = ngtcp2_conn_read_pkt(c.conn, &path, &info, data, size, now_timestamp());
    switch (rv) {
    case 0:
        return;
    case NGTCP2_ERR_DRAINING:
        enter_draining(c);
        return;
    case NGTCP2_ERR_DROP_CONN:
    case NGTCP2_ERR_RETRY:
        set_closed(c, CloseInfo { CloseOrigin::Transport, false, 0, std::string(), "connection dropped" });
        remove_connection(c);
        return;
    case NGTCP2_ERR_DISCARD_PKT:
        return;
    default:
        close_on_error(c, rv);
        return;
    }
}

void flush(ConnectionState& c)
{
    if (c.phase != Phase::Handshake && c.phase != Phase::Open)
        return;
    EndpointState& endpoint = *c.endpoint;
    ngtcp2_tstamp const now = now_timestamp();
    size_t const payload = ngtcp2_conn_get_max_tx_udp_payload_size(c.conn);
    size_t const quantum = ngtcp2_conn_get_send_quantum(c.conn);
    size_t const max_packets = std::max<size_t>(1, std::min<size_t>(64, quantum / payload));

    // Shared, not borrowed: a write may run callbacks that change the stream table.
    std::vector<std::shared_ptr<StreamState>> writable;
    if (c.phase == Phase::Open) {
        probe_waiting_writers(c, now, payload);
        for (auto& [id, stream] : c.streams) {
            if (stream->has_pending_send() && !stream->closed)
                writable.push_back(stream);
        }
    }
    // Per writable stream: 0 may write, 1 skipped until the next packet (this
    // one is full), 2 blocked for this flush (flow control, shut).
    std::vector<uint8_t> skip(writable.size(), 0);
    size_t round_robin = 0;
    auto pick_stream = [&]() -> std::optional<size_t> {
        for (size_t i = 0; i < writable.size(); ++i) {
            size_t const k = (round_robin + i) % writable.size();
            if (skip[k] == 0 && writable[k]->has_pending_send())
                return k;
        }
        return std::nullopt;
    };
    int datagram_refusals = 0;
    // The packet under construction: whether it has its empty STREAM frame
    // and how many datagrams it holds. A datagram too large to share a packet
    // with the frame goes alone; without a stream no packet has one. A
    // datagram refused beside the frame once may have met what else the
    // packet was begun with (an ACK written ahead of the frame): it is tried
    // with a frame again in the next packet, and goes alone only when
    // refused beside a frame twice, so a datagram of max_datagram_size stays
    // covered.
    bool packet_framed = false;
    size_t packet_datagrams = 0;
    bool datagram_alone = false;
    int refused_beside_frame = 0;
    bool no_frame_stream = !datagram_packets_need_a_frame();
    ngtcp2_path_storage storage;
    ngtcp2_path_storage_zero(&storage);
    ngtcp2_pkt_info info {};

    for (size_t packets = 0; packets < max_packets;) {
        ngtcp2_ssize written = 0;
        std::optional<size_t> stream_index;
        bool const datagram_due = c.phase == Phase::Open && !c.datagrams_out.empty() && datagram_refusals < 2;
        if (datagram_due && !packet_framed && !datagram_alone && !no_frame_stream) {
            written = write_empty_stream_frame(c, &storage.path, &info, payload, NGTCP2_WRITE_STREAM_FLAG_MORE, now);
            if (written == NGTCP2_ERR_WRITE_MORE) {
                packet_framed = true;
                continue;
            }
            if (written == NGTCP2_ERR_STREAM_NOT_FOUND) {
                no_frame_stream = true;
                continue;
            }
        } else if (datagram_due) {
            bool const beside_frame_only = packet_framed && packet_datagrams == 0;
            auto& datagram = c.datagrams_out.front();
            ngtcp2_vec vector { datagram.data(), datagram.size() };
            int accepted = 0;
            written = ngtcp2_conn_writev_datagram(c.conn, &storage.path, &info, endpoint.packet.get(), payload,
                &accepted, NGTCP2_WRITE_DATAGRAM_FLAG_MORE, 0, &vector, 1, now);
            if (accepted) {
                drop_head_datagram(c);
                ++packet_datagrams;
                datagram_alone = false;
                refused_beside_frame = 0;
            } else if (beside_frame_only && written > 0) {
                datagram_alone = ++refused_beside_frame >= 2;
            }
            if (written == NGTCP2_ERR_WRITE_MORE)
                continue;
            if (written == NGTCP2_ERR_INVALID_ARGUMENT || written == NGTCP2_ERR_INVALID_STATE) {
                // The peer cannot take it (any longer): it is dropped, as lost.
                if (!accepted && !c.datagrams_out.empty()) {
                    drop_head_datagram(c);
                    refused_beside_frame = 0;
                }
                continue;
            }
            if (written == 0 && !accepted && !c.datagrams_out.empty()) {
                // Too big for the path as it is now: dropped; otherwise it waits for congestion room.
                if (c.datagrams_out.front().size() > max_datagram_size(c)) {
                    drop_head_datagram(c);
                    refused_beside_frame = 0;
                    continue;
                }
                ++datagram_refusals;
            }
        } else if ((stream_index = pick_stream())) {
            StreamState& stream = *writable[*stream_index];
            std::array<ngtcp2_vec, 16> vectors;
            size_t const count = unsent_vectors(stream, vectors.data(), vectors.size());
            size_t offered = 0;
            for (size_t i = 0; i < count; ++i)
                offered += vectors[i].len;
            bool const last = stream.sent + offered == stream.total;
            uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
            if (stream.fin_wanted && last)
                flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
            ngtcp2_ssize accepted = -1;
            written = ngtcp2_conn_writev_stream(c.conn, &storage.path, &info, endpoint.packet.get(), payload,
                &accepted, flags, stream.id, vectors.data(), count, now);
            if (accepted >= 0) {
                stream.sent += static_cast<uint64_t>(accepted);
                if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && static_cast<size_t>(accepted) == offered)
                    stream.fin_sent = true;
            }
            if (written == NGTCP2_ERR_WRITE_MORE) {
                if (accepted == 0 && offered > 0)
                    skip[*stream_index] = 1;
                continue;
            }
            if (written == NGTCP2_ERR_STREAM_SHUT_WR)
                note_sending_shut(stream);
            if (written == NGTCP2_ERR_STREAM_DATA_BLOCKED || written == NGTCP2_ERR_STREAM_SHUT_WR
                || written == NGTCP2_ERR_STREAM_NOT_FOUND) {
                skip[*stream_index] = 2;
                continue;
            }
            round_robin = *stream_index + 1;
        } else if (c.phase == Phase::Open && !no_frame_stream && congestion_limited(c)) {
            written = write_empty_stream_frame(c, &storage.path, &info, payload, NGTCP2_WRITE_STREAM_FLAG_NONE, now);
            if (written == NGTCP2_ERR_STREAM_NOT_FOUND) {
                no_frame_stream = true;
                continue;
            }
        } else {
            written = ngtcp2_conn_write_pkt(c.conn, &storage.path, &info, endpoint.packet.get(), payload, now);
        }
        if (written < 0) {
            close_on_error(c, static_cast<int>(written));
            return;
        }
        if (written == 0)
            break;
        send_packet(endpoint, storage.path.remote, endpoint.packet.get(), static_cast<size_t>(written));
        ++packets;
        packet_framed = false;
        packet_datagrams = 0;
        for (auto& mark : skip) {
            if (mark == 1)
                mark = 0;
        }
    }
    // Pacing starts with the handshake done: before it, the rate comes from
    // the 333 ms initial RTT guess and would hold the client's Finished back
    // for tens of milliseconds.
    if (c.phase == Phase::Open)
        ngtcp2_conn_update_pkt_tx_time(c.conn, now);
}

void schedule_flush(ConnectionState& c)
{
    if (c.flush_scheduled || c.phase == Phase::Gone)
        return;
    c.flush_scheduled = true;
    asio::post(c.endpoint->strand, [weak = c.weak_from_this()] {
        auto c = weak.lock();
        if (!c)
            return;
        std::lock_guard lock(c->endpoint->mutex);
        c->flush_scheduled = false;
        flush(*c);
        update_timer(*c);
    });
}

void update_timer(ConnectionState& c)
{
    ngtcp2_tstamp expiry = UINT64_MAX;
    switch (c.phase) {
    case Phase::Gone:
        return;
    case Phase::Closing:
    case Phase::Draining:
        expiry = c.close_deadline;
        break;
    case Phase::Handshake:
    case Phase::Open:
        expiry = ngtcp2_conn_get_expiry(c.conn);
        break;
    }
    if (expiry == UINT64_MAX)
        return;
    // An earlier wake-up already pending looks again when it fires.
    if (c.armed != UINT64_MAX && c.armed <= expiry)
        return;
    c.armed = expiry;
    uint64_t const generation = ++c.timer_generation;
    c.timer.expires_at(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(expiry)));
    c.timer.async_wait([weak = c.weak_from_this(), generation](std::error_code error) {
        if (error == asio::error::operation_aborted)
            return;
        on_timer(weak, generation);
    });
}

void close_locally(ConnectionState& c, uint64_t code, std::string_view reason, std::string description)
{
    if (c.close)
        return;
    if (c.phase == Phase::Open)
        flush(c);
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_application_error(&ccerr, code,
        reinterpret_cast<const uint8_t*>(reason.data()), reason.size());
    enter_closing(c, ccerr, CloseInfo { CloseOrigin::Local, true, code, std::string(reason), std::move(description) });
}

void remove_connection(ConnectionState& c)
{
    if (c.phase == Phase::Gone)
        return;
    auto keep = c.shared_from_this();
    c.phase = Phase::Gone;
    EndpointState& endpoint = *c.endpoint;
    for (auto const& key : c.cids) {
        auto const it = endpoint.by_cid.find(key);
        if (it != endpoint.by_cid.end() && it->second.get() == &c)
            endpoint.by_cid.erase(it);
    }
    c.cids.clear();
    std::erase_if(endpoint.connections, [&](auto const& other) { return other.get() == &c; });
    std::erase_if(endpoint.accepted, [&](auto const& other) { return other.get() == &c; });
    ++c.timer_generation;
    c.timer.cancel();
    if (!c.close)
        set_closed(c, CloseInfo { CloseOrigin::Local, false, 0, std::string(), "connection dropped" });
    wake_everything(c);
    // Streams hold their connection; the table holding them would keep both alive.
    c.streams.clear();
    c.incoming.clear();
}

size_t max_datagram_size(ConnectionState& c)
{
    if (c.phase != Phase::Open)
        return 0;
    ngtcp2_transport_params const* remote = ngtcp2_conn_get_remote_transport_params(c.conn);
    if (!remote || remote->max_datagram_frame_size == 0)
        return 0;
    // A DATAGRAM frame is its type and a length of up to 2 bytes before the data;
    // a short header packet is a flags byte, the peer's connection id, a packet
    // number of up to 4 bytes and the 16-byte AEAD tag around it. Where each
    // datagram shares its packet with an empty STREAM frame (see flush), the
    // frame's room is kept too, so that a datagram of this size is covered.
    constexpr size_t FRAME_OVERHEAD = 3;
    size_t const frame_room = datagram_packets_need_a_frame() ? empty_stream_frame_room : 0;
    size_t const packet_overhead = 1 + ngtcp2_conn_get_dcid(c.conn)->datalen + 4 + 16 + frame_room;
    size_t const path = ngtcp2_conn_get_path_max_tx_udp_payload_size(c.conn);
    size_t const by_path = path > packet_overhead + FRAME_OVERHEAD ? path - packet_overhead - FRAME_OVERHEAD : 0;
    size_t const by_peer = remote->max_datagram_frame_size > FRAME_OVERHEAD
        ? static_cast<size_t>(remote->max_datagram_frame_size) - FRAME_OVERHEAD
        : 0;
    return std::min(by_path, by_peer);
}

void release_receive_credit(StreamState& stream, size_t bytes)
{
    ConnectionState& c = *stream.connection;
    if (bytes == 0 || c.phase != Phase::Open)
        return;
    if (!stream.closed)
        ngtcp2_conn_extend_max_stream_offset(c.conn, stream.id, bytes);
    ngtcp2_conn_extend_max_offset(c.conn, bytes);
    schedule_flush(c);
}

void drop_head_datagram(ConnectionState& c)
{
    c.datagrams_out_bytes -= c.datagrams_out.front().size();
    c.datagrams_out.pop_front();
}

} // namespace tervanix::quic::detail
