#pragma once
// The client side of every QUIC connection to a server: TLS 1.3 only, one
// application protocol id telling the kind of connection, the server's
// certificate judged by the system trust store (or, in the guarded insecure
// development mode, not judged, though the handshake signature still is), a
// 10 s idle timeout and a keep-alive every 2 s. Nothing is cached: each call
// builds a fresh configuration, which many connections may share.

#include "common/error.h"
#include "platform/quic/quic.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

namespace tervanix::net {

// The game connection: account gateway and game on one connection.
inline constexpr std::string_view GAME_ALPN = "tervanix-game/1";
// The GM duty console's connection.
inline constexpr std::string_view GM_ALPN = "tervanix-gm/1";

inline constexpr std::chrono::milliseconds CLIENT_IDLE_TIMEOUT { 10'000 };
inline constexpr std::chrono::milliseconds CLIENT_KEEP_ALIVE { 2'000 };

// The settings of both kinds: offer exactly `alpn`.
quic::ClientSettings client_settings(bool insecure, std::span<const uint8_t> alpn);
quic::ClientSettings game_client_settings(bool insecure);

// The shared body of both kinds: offers exactly `alpn`.
Result<quic::ClientConfig> build_quic_client_config(bool insecure, std::span<const uint8_t> alpn);

Result<quic::ClientConfig> game_client_config(bool insecure);
Result<quic::ClientConfig> gm_client_config(bool insecure);

} // namespace tervanix::net
