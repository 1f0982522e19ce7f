#pragma once
// "Keep me signed in": the account gateway's refresh token kept in the
// desktop's credential store, one entry per server. The entry's service name
// is "vorlane/" and the target the store was made with (the TLS server name,
// ":" and the port); its user name is "account-refresh".
//
// The shell holds one RememberedLoginStore for its server and calls it only
// from apply_shell_effects and new_shell_state. Tests use MemoryLoginStore.

#include "common/error.h"
#include "common/secret.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client {

inline constexpr std::string_view remembered_login_user = "account-refresh";
inline constexpr std::string_view remembered_login_service_prefix = "vorlane/";

class RememberedLoginStore {
public:
    virtual ~RememberedLoginStore() = default;
    // The stored token, or none when nothing is stored.
    virtual Result<std::optional<SecretString>> load() = 0;
    virtual Result<void> save(const SecretString& token) = 0;
    // A missing entry counts as success.
    virtual Result<void> clear() = 0;
};

// "example.net:7777": the text a server's store is made with.
std::string remembered_login_target(std::string_view tls_server_name, uint16_t port);

// The store over the desktop's credential store; cannot fail here, each
// operation reaches the store anew.
std::unique_ptr<RememberedLoginStore> remembered_login_store_new(std::string_view target);

// An in-memory credential store: entries by service name, shared by every
// MemoryLoginStore made over it, and failures on demand.
struct MemoryCredentials {
    std::map<std::string, SecretString> entries;
    std::optional<std::string> open_failure; // the store's own text for a failed open
    std::optional<std::string> read_failure;
    std::optional<std::string> write_failure;
    std::optional<std::string> delete_failure;
};

class MemoryLoginStore final : public RememberedLoginStore {
public:
    MemoryLoginStore(std::shared_ptr<MemoryCredentials> credentials, std::string_view target);
    Result<std::optional<SecretString>> load() override;
    Result<void> save(const SecretString& token) override;
    Result<void> clear() override;

private:
    std::shared_ptr<MemoryCredentials> m_credentials;
    std::string m_service;
};

} // namespace tervanix::client
