#pragma once
// The desktop's credential store (the Secret Service, through libsecret): one
// secret per entry, an entry named by a service name and a user name, which
// are kept as the item's "target" and "user" attributes.
//
//     auto entry = TRY(open_credential_entry("vorlane/example.net:7777", "account-refresh"));
//     auto secret = TRY(read_credential(entry)); // none when nothing is stored

#include "common/error.h"
#include "common/secret.h"

#include <optional>
#include <string>
#include <string_view>

namespace tervanix::os {

struct CredentialEntry {
    std::string service;
    std::string user;
};

// Reaches the credential store; fails when no store answers (no session bus,
// no Secret Service).
Result<CredentialEntry> open_credential_entry(std::string_view service, std::string_view user);

// The stored secret, or none when the entry holds nothing.
Result<std::optional<SecretString>> read_credential(const CredentialEntry& entry);
Result<void> write_credential(const CredentialEntry& entry, const SecretString& secret);
// A missing entry counts as deleted.
Result<void> delete_credential(const CredentialEntry& entry);

} // namespace tervanix::os
