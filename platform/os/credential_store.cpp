/*
 * Stores, reads and removes one secret per service and user pair through libsecret's blocking
 * calls. An entry holds nothing but the two names, so each operation looks the item up afresh by
 * its attributes under the shared schema. A GError set by libsecret becomes the returned Error and
 * is freed on the way.
 */
#include "platform/os/credential_store.h"

#include <libsecret/secret.h>

#include <cstring>

namespace tervanix::os {

namespace {

const SecretSchema* credential_schema()
{
    // Static because libsecret receives a pointer to it on each call. The attribute names must
    // match those passed to the calls below, and the null name ends the list.
    static const SecretSchema schema = {
        "net.vorlane.Credential",
        SECRET_SCHEMA_NONE,
        {
            { "target", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "user", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Takes the GLib error's message and frees it.
std::unexpected<Error> take_error(GError* error, std::string_view fallback)
{
    // The text is copied before the GError that owns it is freed. A call that failed without
    // setting an error yields the fallback.
    std::string message = error && error->message ? error->message : std::string(fallback);
    if (error)
        g_error_free(error);
    return make_error(std::move(message));
}

} // namespace

Result<CredentialEntry> open_credential_entry(std::string_view service, std::string_view user)
{
    GError* error = nullptr;
    SecretService* store = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!store)
        return take_error(error, "the Secret Service is not available");
    // The connection was needed just to prove that the service answers, so this reference is
    // dropped and the entry keeps the two names.
    g_object_unref(store);
    return CredentialEntry { std::string(service), std::string(user) };
}

Result<std::optional<SecretString>> read_credential(const CredentialEntry& entry)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_nonpageable_sync(credential_schema(), nullptr, &error, "target",
        entry.service.c_str(), "user", entry.user.c_str(), nullptr);
    // A null secret can mean a failure or a missing item, so the error is tested first; null
    // without an error is the empty optional.
    if (error)
        return take_error(error, "the secret could not be read");
    if (!secret)
        return std::optional<SecretString> {};
    SecretString value(std::string_view(secret, std::strlen(secret)));
    secret_password_free(secret); // wipes the non-pageable copy
    return std::optional<SecretString>(std::move(value));
}

Result<void> write_credential(const CredentialEntry& entry, const SecretString& secret)
{
    // libsecret takes a NUL-terminated text; the copy is wiped below.
    std::string text(secret.reveal());
    GError* error = nullptr;
    std::string const label = entry.service + " (" + entry.user + ")";
    gboolean const stored = secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
        text.c_str(), nullptr, &error, "target", entry.service.c_str(), "user", entry.user.c_str(), nullptr);
    wipe_bytes(text.data(), text.size());
    if (!stored || error)
        return take_error(error, "the secret could not be stored");
    return {};
}

Result<void> delete_credential(const CredentialEntry& entry)
{
    GError* error = nullptr;
    secret_password_clear_sync(credential_schema(), nullptr, &error, "target", entry.service.c_str(), "user",
        entry.user.c_str(), nullptr);
    // The call's boolean result is also false when nothing matched, so the error alone decides
    // whether the removal failed.
    if (error)
        return take_error(error, "the secret could not be removed");
    return {};
}

} // namespace tervanix::os
