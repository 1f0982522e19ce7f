/*
 * Keeps one login token per service name, either in the desktop's credential store or in a shared
 * in-memory map. Both stores build the name the same way, so equal targets reach the same entry.
 * An operation first opens the entry and then acts on it, and a failure carries the context line
 * of the step that failed, so the in-memory store reports errors in the desktop store's form.
 */
#include "client/shell/remembered_login.h"

#include "platform/os/credential_store.h"

namespace tervanix::client {

namespace {

// The context lines of the three operations and of the entry's opening.
constexpr std::string_view opening_context = "opening Windows Credential Manager entry";
constexpr std::string_view reading_context = "reading remembered login";
constexpr std::string_view saving_context = "saving remembered login";
constexpr std::string_view removing_context = "removing remembered login";

std::string service_name(std::string_view target)
{
    // "example.net:7777" becomes "vorlane/example.net:7777". Both views are copied into strings
    // before they are joined.
    return std::string(remembered_login_service_prefix) + std::string(target);
}

class DesktopLoginStore final : public RememberedLoginStore {
public:
    explicit DesktopLoginStore(std::string_view target)
        : m_service(service_name(target))
    {
    }

    Result<std::optional<SecretString>> load() override
    {
        // A failed open returns from here, so the error has the opening context and no read is
        // tried.
        auto const entry = TRY(open());
        return with_context(os::read_credential(entry), reading_context);
    }

    Result<void> save(const SecretString& token) override
    {
        auto const entry = TRY(open());
        return with_context(os::write_credential(entry, token), saving_context);
    }

    Result<void> clear() override
    {
        auto const entry = TRY(open());
        return with_context(os::delete_credential(entry), removing_context);
    }

private:
    Result<os::CredentialEntry> open() const
    {
        return with_context(os::open_credential_entry(m_service, remembered_login_user), opening_context);
    }

    std::string m_service;
};

// Turns a configured failure text into a result. No text is success, so the caller's TRY goes on;
// an empty text still fails, because the optional is tested and not the string.
Result<void> fail_with(const std::optional<std::string>& failure, std::string_view context)
{
    if (!failure)
        return {};
    return std::unexpected(Error::msg(*failure).context(std::string(context)));
}

} // namespace

std::string remembered_login_target(std::string_view tls_server_name, uint16_t port)
{
    return std::string(tls_server_name) + ":" + std::to_string(port);
}

std::unique_ptr<RememberedLoginStore> remembered_login_store_new(std::string_view target)
{
    return std::make_unique<DesktopLoginStore>(target);
}

MemoryLoginStore::MemoryLoginStore(std::shared_ptr<MemoryCredentials> credentials, std::string_view target)
    : m_credentials(std::move(credentials))
    , m_service(service_name(target))
{
}

Result<std::optional<SecretString>> MemoryLoginStore::load()
{
    // Checked in the desktop store's order: with both failures set, the opening one is returned.
    TRY(fail_with(m_credentials->open_failure, opening_context));
    TRY(fail_with(m_credentials->read_failure, reading_context));
    auto const found = m_credentials->entries.find(m_service);
    if (found == m_credentials->entries.end())
        return std::optional<SecretString> {};
    return std::optional<SecretString>(found->second);
}

Result<void> MemoryLoginStore::save(const SecretString& token)
{
    TRY(fail_with(m_credentials->open_failure, opening_context));
    TRY(fail_with(m_credentials->write_failure, saving_context));
    // Replaces a token already stored under this name, where a plain insert would keep the old
    // one.
    m_credentials->entries.insert_or_assign(m_service, token);
    return {};
}

Result<void> MemoryLoginStore::clear()
{
    TRY(fail_with(m_credentials->open_failure, opening_context));
    TRY(fail_with(m_credentials->delete_failure, removing_context));
    // Erasing an absent key does nothing, so clearing twice succeeds both times.
    m_credentials->entries.erase(m_service);
    return {};
}

} // namespace tervanix::client
