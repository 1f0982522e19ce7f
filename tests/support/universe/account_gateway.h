#pragma once
// The test universe's account gateway: accounts, sign-in with a password or a
// refresh token, recovery keys, password reset, account and pilot deletion
// and its cancellation, the pilot directory and selection, and resuming a
// pilot session with its reconnect lease.
//
// Everything lives in memory for the run. Passwords are kept only as salted
// slow hashes (libsodium's crypto_pwhash_str); recovery keys, refresh tokens
// and reconnect leases are random and kept only as hashes. The gateway does
// not know the world: it says when a connection's pilot enters or leaves it,
// and the universe acts on that.

#include "net/auth_messages.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::test {

using GatewayClientId = uint64_t;

// The longest pilot handle, in characters: what the gateway accepts when a
// pilot is created, and where the universe cuts a name a hello brings.
inline constexpr size_t PILOT_HANDLE_MAX_CHARS = 24;

// What the universe must do with the connection's pilot.
struct GatewayEnterWorld {
    net::PilotId pilot_id;
    std::string handle;
};
struct GatewayLeaveWorld { };

struct GatewayReply {
    std::vector<net::AuthServerMessage> messages;
    std::optional<GatewayEnterWorld> enter_world; // after the messages
    bool leave_world = false;                     // before the messages
    // Another connection signed in to the same pilot session: end that one.
    std::optional<GatewayClientId> supersedes;
};

struct GatewaySettings {
    uint16_t pilot_slots = 3;
    uint64_t reconnect_window_ms = 60'000;
};

class AccountGateway {
public:
    explicit AccountGateway(GatewaySettings settings = {});
    AccountGateway(AccountGateway&&) noexcept;
    AccountGateway& operator=(AccountGateway&&) noexcept;
    ~AccountGateway();

    // A connection greeted the gateway, with the remembered login's token or none.
    GatewayReply hello(GatewayClientId client, const std::optional<SecretString>& token);
    GatewayReply request(GatewayClientId client, const net::AuthRequest& request);
    // The connection is gone; its reconnect lease stays valid for the window.
    void disconnect(GatewayClientId client);

    size_t account_count() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tervanix::test
