/*
 * Builds QUIC client settings and configurations for the game and GM connections. Every function
 * goes through client_settings, so timeouts and protocol id are set in one place and the kinds
 * differ only in the id.
 */
#include "net/quic_config.h"

namespace tervanix::net {

namespace {

// The span borrows the text's storage and must not outlive it; the callers here pass constants.
std::span<const uint8_t> as_bytes(std::string_view text)
{
    return { reinterpret_cast<const uint8_t*>(text.data()), text.size() };
}

} // namespace

quic::ClientSettings client_settings(bool insecure, std::span<const uint8_t> alpn)
{
    quic::ClientSettings settings;
    // Copies the id, so the caller's span need only last for this call.
    settings.alpn.assign(alpn.begin(), alpn.end());
    settings.insecure = insecure;
    settings.idle_timeout = CLIENT_IDLE_TIMEOUT;
    settings.keep_alive = CLIENT_KEEP_ALIVE;
    return settings;
}

quic::ClientSettings game_client_settings(bool insecure)
{
    return client_settings(insecure, as_bytes(GAME_ALPN));
}

Result<quic::ClientConfig> build_quic_client_config(bool insecure, std::span<const uint8_t> alpn)
{
    return quic::make_client_config(client_settings(insecure, alpn));
}

Result<quic::ClientConfig> game_client_config(bool insecure)
{
    return build_quic_client_config(insecure, as_bytes(GAME_ALPN));
}

Result<quic::ClientConfig> gm_client_config(bool insecure)
{
    return build_quic_client_config(insecure, as_bytes(GM_ALPN));
}

} // namespace tervanix::net
