/*
 * Opens a QUIC channel to the GM server, proves the right to duty with a pairing code or a duty
 * token, and then carries framed messages both ways. connect_gm_channel comes first, then one of
 * the two bootstrap functions; both end in run_gm_bootstrap, which sends one request, reads one
 * reply and records the outcome in session_state. The receive stream can afterwards be moved into
 * run_gm_receive_task, after which no further bootstrap can read from the channel. A frame is a
 * four-byte little-endian length and its payload, held to GM_FRAME_LIMIT in both directions.
 */
#include "client/gm/gm_connection.h"

#include "common/utf8.h"
#include "net/framing.h"
#include "net/quic_config.h"
#include "net/quic_stream.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

#include <array>
#include <cstring>

namespace tervanix::client {

using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view refused_close_reason = "GM bootstrap refused";

bool is_pairing_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '-';
}

// Expects upper case, which the parser folds to first. Ten digits and 22 letters make 32 symbols.
bool is_pairing_character(char c)
{
    if (c >= '0' && c <= '9')
        return true;
    return c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U';
}

uint32_t frame_length(const std::array<uint8_t, 4>& bytes)
{
    // Low byte first: 44, 1, 0, 0 is 300. Each byte is widened before its shift, as a top byte of
    // 128 or more would not fit a signed int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

asio::awaitable<void> sleep_until(std::chrono::steady_clock::time_point deadline)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    // as_tuple hands a cancelled wait back as a value instead of throwing, so losing the race in
    // send_end_duty_message ends quietly.
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

} // namespace

GmChannel::~GmChannel()
{
    if (duty_token)
        duty_token->clear();
    // A channel that was never given a connection has nothing to close.
    if (connection)
        connection.close(0, "");
}

std::string_view gm_session_state_name(const GmSessionState& state)
{
    // Indexed by the variant's alternative, so the names must keep the order of GmSessionState; a
    // new alternative needs its name at the same place.
    static constexpr std::array<std::string_view, 7> names { "Ended", "Connecting", "Pairing", "Reconnecting",
        "OnDuty", "Refused", "Revoked" };
    return names[state.index()];
}

asio::awaitable<Result<GmChannel>> connect_gm_channel(const GmConnectSettings& settings)
{
    // The local socket must be of the server's address family; port 0 lets the system pick a free
    // one.
    asio::ip::udp::endpoint const local = settings.server.address().is_v4()
        ? asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0)
        : asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0);
    auto endpoint = quic::Endpoint::bind(co_await asio::this_coro::executor, local);
    if (!endpoint)
        co_return std::unexpected(std::move(endpoint).error());
    auto config = net::gm_client_config(settings.insecure);
    if (!config)
        co_return std::unexpected(std::move(config).error());
    auto connection = co_await (*endpoint)->connect(*config, settings.server, settings.server_name);
    if (!connection)
        co_return std::unexpected(std::move(connection).error().context("connecting GM channel"));
    auto stream = co_await connection->open_bi();
    if (!stream) {
        // No GmChannel owns the connection yet, so its destructor cannot close it on this path.
        connection->close(0, "");
        co_return std::unexpected(std::move(stream).error());
    }
    GmChannel channel;
    channel.endpoint = std::move(*endpoint);
    channel.connection = std::move(*connection);
    channel.send = std::move(stream->send);
    channel.receive = std::move(stream->recv);
    co_return channel;
}

// Takes 20 code characters in either case with separators anywhere, and returns them in upper case
// in groups of five: "ab-cde12345 fghjk67890" becomes "ABCDE-12345-FGHJK-67890". Too few, too many
// or foreign characters give none.
std::optional<SecretString> parse_gm_pairing_code(std::string_view typed)
{
    // Both buffers hold the code, so both are wiped on every way out.
    std::array<char, 20> kept {};
    size_t count = 0;
    bool valid = true;
    for (char c : typed) {
        if (is_pairing_separator(c))
            continue;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        // The count is tested before the write below, so a 21st character never reaches the
        // buffer. The loop breaks rather than returns so that the wipe at the end still runs.
        if (count == kept.size() || !is_pairing_character(c)) {
            valid = false;
            break;
        }
        kept[count++] = c;
    }
    valid = valid && count == kept.size();
    std::optional<SecretString> canonical;
    if (valid) {
        // 20 characters and three dashes, which go in before the characters at index 5, 10 and 15.
        std::array<char, 23> text {};
        for (size_t i = 0, out = 0; i < kept.size(); ++i) {
            if (i > 0 && i % 5 == 0)
                text[out++] = '-';
            text[out++] = kept[i];
        }
        canonical.emplace(std::string_view(text.data(), text.size()));
        wipe_bytes(text.data(), text.size());
    }
    wipe_bytes(kept.data(), kept.size());
    return canonical;
}

void replace_secret_text(SecretString& buffer, std::string_view text)
{
    // The old text goes first, so `text` must not be a view into `buffer`.
    buffer.clear();
    size_t end = 0;
    // Counts characters, not bytes, so the cut never splits a complete UTF-8 sequence. A sequence
    // broken off at the end of the text can carry `end` past it, hence the min below.
    for (size_t chars = 0; chars < GM_SECRET_TEXT_MAX_CHARS && end < text.size(); ++chars)
        end += utf8_sequence_length(static_cast<uint8_t>(text[end]));
    buffer = SecretString(text.substr(0, std::min(end, text.size())));
}

asio::awaitable<Result<void>> bootstrap_with_pairing_code(GmChannel& channel, std::string_view code)
{
    // A malformed code returns before anything is sent and leaves session_state as it was.
    std::optional<SecretString> canonical = parse_gm_pairing_code(code);
    if (!canonical)
        co_return make_error("malformed pairing code");
    channel.session_state = gm_session::Pairing {};
    // Named, not a temporary of the co_await expression (g++ 12 may destroy those twice).
    net::GmClientMessage request = net::gm_pairing_bootstrap(std::move(*canonical));
    co_return co_await run_gm_bootstrap(channel, std::move(request));
}

asio::awaitable<Result<void>> bootstrap_with_duty_token(GmChannel& channel, const SecretString& token)
{
    auto request = net::gm_token_bootstrap(token);
    if (!request)
        co_return std::unexpected(std::move(request).error());
    channel.session_state = gm_session::Reconnecting {};
    co_return co_await run_gm_bootstrap(channel, std::move(*request));
}

// A refusal is also a successful result, so callers must look at session_state to learn whether
// duty began. On an error the state stays Pairing or Reconnecting. The channel is used across the
// waits and has to outlive the coroutine.
asio::awaitable<Result<void>> run_gm_bootstrap(GmChannel& channel, net::GmClientMessage request)
{
    if (auto sent = co_await write_gm_message_frame(channel, request); !sent)
        co_return sent;
    if (!channel.receive)
        co_return make_error("GM receive stream is owned by the duty worker");

    std::array<uint8_t, 4> length_bytes {};
    auto got = co_await channel.receive->read_exact(length_bytes);
    if (!got)
        co_return std::unexpected(std::move(got).error());
    // A short count means the stream ended before a whole length arrived.
    if (*got < length_bytes.size())
        co_return make_error("GM server closed");
    uint32_t const length = frame_length(length_bytes);
    // Checked before the allocation, since the length comes from the wire and could ask for almost
    // 4 GiB.
    if (length > GM_FRAME_LIMIT)
        co_return make_error("incoming frame too large: " + std::to_string(length));
    std::vector<uint8_t> payload(length, 0);
    auto read = co_await channel.receive->read_exact(payload);
    if (!read || *read < payload.size()) {
        // The decoder that would wipe the payload is not reached on this path, and the part
        // received may hold a token.
        wipe_bytes(payload);
        if (!read)
            co_return std::unexpected(std::move(read).error());
        co_return make_error("GM server ended the stream inside a frame");
    }
    auto message = net::decode_gm_message(payload); // wipes the payload
    if (!message)
        co_return make_error(message.error().text);

    if (auto* accepted = std::get_if<net::gm_server::Accepted>(&*message)) {
        // A token in the reply replaces the held one. Without one, the token that opened this
        // session is moved back out of the request, ready for the next reconnect; after a pairing
        // code there is none to move, and duty_token stays as it is.
        if (std::optional<SecretString> token = net::take_accepted_duty_token(*accepted))
            channel.duty_token = std::move(*token);
        else if (auto* by_token = std::get_if<net::gm_client::TokenBootstrap>(&request))
            channel.duty_token = std::move(by_token->duty_token);
        channel.session_state = gm_session::OnDuty { std::move(accepted->presence) };
        co_return Result<void> {};
    }
    if (auto* refused = std::get_if<net::gm_server::Refused>(&*message)) {
        channel.session_state = gm_session::Refused { refused->code, std::move(refused->message) };
        channel.connection.close(0, refused_close_reason);
        co_return Result<void> {};
    }
    co_return make_error("unexpected GM bootstrap response: " + net::wire_text(*message));
}

asio::awaitable<Result<void>> write_gm_message_frame(GmChannel& channel, const net::GmClientMessage& message)
{
    SecretBytes const payload = net::encode_protocol_message(message);
    if (payload.size() > GM_FRAME_LIMIT)
        co_return make_error("frame too large: " + std::to_string(payload.size()));
    uint32_t const length = static_cast<uint32_t>(payload.size());
    // The mirror of frame_length, low byte first.
    std::array<uint8_t, 4> const length_bytes { uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
        uint8_t(length >> 24) };
    // Length and payload are two separate writes, so a channel can have only one frame being
    // written at a time or the two would interleave.
    if (auto written = co_await channel.send.write_all(length_bytes); !written)
        co_return written;
    co_return co_await channel.send.write_all(payload.bytes());
}

asio::awaitable<void> send_end_duty_message(GmChannel& channel, std::chrono::steady_clock::time_point deadline)
{
    net::GmClientMessage const end_duty = net::gm_client::EndDuty {};
    // Whichever finishes first cancels the other, and the outcome is not reported. A deadline may
    // cut the frame short, so no other frame can follow on this stream.
    co_await (write_gm_message_frame(channel, end_duty) || sleep_until(deadline));
}

// Each item carries the generation given at the start, which tells items of one task from those of
// another.
asio::awaitable<void> run_gm_receive_task(quic::RecvStream stream, Sender<GmInbound> inbound, uint64_t generation)
{
    std::unique_ptr<net::ByteStreamReader> reader = net::byte_stream_reader(std::move(stream));
    for (;;) {
        auto frame = co_await net::read_frame(*reader, GM_FRAME_LIMIT);
        // A read error and the end of the stream both leave the loop, as does a frame that does
        // not decode; the consumer sees the same Closed for all three.
        if (!frame || !*frame)
            break;
        auto message = net::decode_gm_message(**frame); // wipes the frame
        if (!message)
            break;
        GmInbound item = gm_inbound::Message { std::move(*message), generation };
        auto queued = co_await inbound.send(std::move(item));
        // The queue takes no more items, so a Closed could not be delivered either.
        if (!queued)
            co_return;
    }
    GmInbound closed = gm_inbound::Closed { generation };
    (void)co_await inbound.send(std::move(closed));
}

} // namespace tervanix::client
