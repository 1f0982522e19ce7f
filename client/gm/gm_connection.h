#pragma once
// The GM channel: the duty console's own QUIC connection ("tervanix-gm/1") to
// the GM server, one bidirectional stream of GM frames (at most 4096 bytes of
// payload each way), turned into a duty session by a bootstrap with a pairing
// code or a duty token.
//
//     auto channel = co_await connect_gm_channel(settings);          // session Connecting
//     co_await bootstrap_with_pairing_code(*channel, typed_code);   // OnDuty or Refused
//     spawn run_gm_receive_task(take the receive stream, inbound, generation);
//     co_await write_gm_message_frame(*channel, heartbeat);
//
// Both secrets (the pairing code, the duty token) live in SecretString
// buffers, wiped before they are freed; no error, log line or text form here
// shows them.

#include "common/channel.h"
#include "common/error.h"
#include "common/secret.h"
#include "net/gm_messages.h"
#include "platform/quic/quic.h"

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::client {

// The GM frame payload limit, both ways.
inline constexpr size_t GM_FRAME_LIMIT = 4096;
// What the secret text buffer of a typed pairing code keeps, in characters.
inline constexpr size_t GM_SECRET_TEXT_MAX_CHARS = 64;

struct GmConnectSettings {
    asio::ip::udp::endpoint server;
    std::string server_name; // the TLS server name
    bool insecure = false;   // the development mode: the certificate chain is not judged
};

namespace gm_session {
struct Ended { bool operator==(const Ended&) const = default; };
struct Connecting { bool operator==(const Connecting&) const = default; };
struct Pairing { bool operator==(const Pairing&) const = default; };
struct Reconnecting { bool operator==(const Reconnecting&) const = default; };
struct OnDuty {
    net::GmPresenceProjection presence;
    bool operator==(const OnDuty&) const = default;
};
struct Refused {
    net::GmRefusalCode code = net::GmRefusalCode::ProtocolVersion;
    std::string message;
    bool operator==(const Refused&) const = default;
};
struct Revoked {
    net::GmRefusalCode code = net::GmRefusalCode::ProtocolVersion;
    bool operator==(const Revoked&) const = default;
};
} // namespace gm_session

using GmSessionState = std::variant<gm_session::Ended, gm_session::Connecting, gm_session::Pairing,
    gm_session::Reconnecting, gm_session::OnDuty, gm_session::Refused, gm_session::Revoked>;

// "Ended", "OnDuty"...: the variant's name, for logs and test messages.
std::string_view gm_session_state_name(const GmSessionState& state);

// One open GM connection, owned by one holder. Dropping it wipes the duty
// token and closes the connection (application code 0, no reason).
struct GmChannel {
    std::shared_ptr<quic::Endpoint> endpoint;
    quic::Connection connection;
    quic::SendStream send;
    std::optional<quic::RecvStream> receive; // until the receive task takes it
    std::optional<SecretString> duty_token;
    GmSessionState session_state = gm_session::Connecting {};

    GmChannel() = default;
    GmChannel(GmChannel&&) noexcept = default;
    GmChannel& operator=(GmChannel&&) noexcept = default;
    ~GmChannel();
};

// What the receive task hands the duty worker.
namespace gm_inbound {
struct Message {
    net::GmServerMessage message;
    uint64_t generation = 0;
};
// The receive task of that generation stopped (end, failure or undecodable frame).
struct Closed {
    uint64_t generation = 0;
};
} // namespace gm_inbound
using GmInbound = std::variant<gm_inbound::Message, gm_inbound::Closed>;

// Opens the endpoint (on the server's address family), connects and opens
// the stream. A failed handshake is "connecting GM channel" over the
// transport's error.
asio::awaitable<Result<GmChannel>> connect_gm_channel(const GmConnectSettings& settings);

// The canonical code ("ABCDE-FGHJK-MNPQR-STVWX") of a typed one: blanks, tabs,
// line breaks, form feeds and hyphens are dropped, letters upper-cased; then
// exactly 20 characters of 0-9 and A-Z without I, L, O, U. None otherwise.
std::optional<SecretString> parse_gm_pairing_code(std::string_view typed);

// Wipes the buffer, then keeps at most the first 64 characters of `text`
// (a character is a UTF-8 sequence; a stray byte counts as one).
void replace_secret_text(SecretString& buffer, std::string_view text);

// The bootstraps: "malformed pairing code" / "malformed GM duty token" before
// anything is sent; otherwise the exchange's outcome is the channel's
// session_state (OnDuty or Refused).
asio::awaitable<Result<void>> bootstrap_with_pairing_code(GmChannel& channel, std::string_view code);
asio::awaitable<Result<void>> bootstrap_with_duty_token(GmChannel& channel, const SecretString& token);
asio::awaitable<Result<void>> run_gm_bootstrap(GmChannel& channel, net::GmClientMessage request);

// One message as one GM frame; the encoding is wiped after the write.
asio::awaitable<Result<void>> write_gm_message_frame(GmChannel& channel, const net::GmClientMessage& message);

// Sends EndDuty and returns at the latest at the deadline; the outcome is not reported.
asio::awaitable<void> send_end_duty_message(GmChannel& channel, std::chrono::steady_clock::time_point deadline);

// Reads GM frames until the stream ends, fails or carries an undecodable
// frame; each message goes to `inbound` tagged with the generation, and the
// end as one Closed. Stops quietly once `inbound` is closed.
asio::awaitable<void> run_gm_receive_task(quic::RecvStream stream, Sender<GmInbound> inbound, uint64_t generation);

} // namespace tervanix::client
