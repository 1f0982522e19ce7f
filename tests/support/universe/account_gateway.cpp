/*
 * Answers login, pilot and account requests for many clients from in-memory maps and hands back a
 * GatewayReply holding messages plus instructions to enter or leave the world. Each client has a
 * Session that names an account by its lower-case username and, while a pilot is in the world, the
 * hash of a reconnect lease. A hello with a refresh token, a SignIn or a CreateAccount ends in
 * authenticate, and SelectPilot and Reconnect end in select. Passwords are kept as slow hashes,
 * while refresh tokens, leases and recovery keys are kept as fast hashes whose plain text goes out
 * in the reply. When a client disconnects its session is erased, but its lease stays behind so
 * that Reconnect can pick the pilot up again.
 */
#include "tests/support/universe/account_gateway.h"

#include "tests/support/universe/unix_clock.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <stdexcept>

namespace tervanix::test {

namespace {

namespace as = net::auth_server;
namespace ar = net::auth_request;
using Code = net::AuthErrorCode;

// 30 days is 2,592,000,000 ms, more than a signed 32-bit int can hold, so the ULL suffix keeps the
// whole product in 64 bits.
constexpr uint64_t refresh_lifetime_ms = 30ULL * 24 * 3600 * 1000;
constexpr uint64_t access_lifetime_ms = 5ULL * 60 * 1000;
constexpr uint64_t pilot_deletion_delay_ms = 7ULL * 24 * 3600 * 1000;
constexpr uint64_t account_deletion_delay_ms = 30ULL * 24 * 3600 * 1000;
// Pilot ids of accounts start here, far from the ids of pilots signed in by name.
constexpr uint64_t first_account_pilot = 1'000'000;

// The static is initialised on the first call, and later calls reuse its result. sodium_init
// returns 1 when the library is already set up, so anything from 0 upwards counts as success.
// After a failure the stored false makes each later call throw as well, without another try.
void ensure_sodium()
{
    static bool const ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

// The result carries its own salt and cost settings, so hashing one password twice gives two
// different strings. Compare through slow_hash_matches, not with ==. The interactive limits still
// cost noticeable time and memory per call, and running out of memory surfaces as an exception.
std::string slow_hash(std::string_view password)
{
    std::array<char, crypto_pwhash_STRBYTES> out {};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return std::string(out.data());
}

// Reads the salt and cost out of the stored hash and repeats the work, so hashes made under other
// limits would still verify.
bool slow_hash_matches(const std::string& hash, std::string_view password)
{
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// For random secrets, whose entropy makes a fast hash enough.
std::string fast_hash(std::string_view secret)
{
    // No key and no salt go in, so equal secrets give equal text. That is what lets the hash serve
    // as a map key: a presented token is hashed and looked up directly.
    std::array<unsigned char, crypto_generichash_BYTES> digest {};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(secret.data()),
        secret.size(), nullptr, 0);
    // Two hex digits per byte plus the terminator that sodium_bin2hex writes: a 32-byte digest
    // needs 65 characters.
    std::array<char, crypto_generichash_BYTES * 2 + 1> hex {};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data());
}

// Returns twice as many characters as the bytes asked for: random_hex(32) makes a 65-character
// buffer, drops the terminator and returns 64. The raw bytes are wiped before the vector gives its
// memory back.
std::string random_hex(size_t bytes)
{
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    sodium_memzero(raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

// "3f9a-07c2-...": six groups of four, easy to copy down.
std::string new_recovery_key()
{
    // 12 bytes give 24 hex digits, so the loop cuts at 0, 4, 8, 12, 16 and 20 and the key is 29
    // characters with its five dashes. The callers hash this text with the dashes in it, so a
    // reset has to present it in the same form.
    std::string const hex = random_hex(12);
    std::string key;
    for (size_t i = 0; i < hex.size(); i += 4) {
        if (!key.empty())
            key += '-';
        key += hex.substr(i, 4);
    }
    return key;
}

// Plain range checks keep the answer independent of the locale, and bytes of non-ASCII characters
// fail all three.
bool ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Takes 3 to 32 characters, starting with a letter or digit. The length test comes first, so
// name[0] is not read on an empty name. Both cases pass here; CreateAccount stores the lowered
// form.
bool username_valid(std::string_view name)
{
    return name.size() >= 3 && name.size() <= 32 && ascii_alnum(name[0])
        && std::all_of(name.begin(), name.end(), [](char c) { return ascii_alnum(c) || c == '_' || c == '-'; });
}

// Changes A to Z and leaves other bytes alone. Account keys and handle comparisons both go through
// it, so a lookup that skipped it would miss names typed with capitals.
std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Counts UTF-8 characters rather than bytes by skipping continuation bytes, whose top two bits are
// 10. For "é", stored as C3 A9, C3 masks to C0 and is counted while A9 masks to 80 and is not.
// Eight of them are 16 bytes but count as 8, which is just long enough.
bool password_valid(std::string_view password)
{
    size_t characters = 0;
    for (char c : password) {
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80)
            ++characters;
    }
    return characters >= 8 && characters <= 128;
}

// Stricter than username_valid: the first character must be a letter and a dash is refused, so
// "a-1" is a valid username but not a valid handle.
bool handle_valid(std::string_view handle)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return handle.size() >= 3 && handle.size() <= PILOT_HANDLE_MAX_CHARS && letter(handle[0])
        && std::all_of(handle.begin(), handle.end(), [](char c) { return ascii_alnum(c) || c == '_'; });
}

net::AuthServerMessage error(Code code)
{
    return as::Error { { code, std::nullopt } };
}

// The username is the lowered name and equals the key in State::accounts, so it can be passed on
// to sessions, leases and refresh tokens as a lookup key.
struct Account {
    std::string username;
    std::string password_hash;
    std::optional<std::string> recovery_key_hash; // none once used or never made
    std::vector<net::PilotSummary> pilots;
    std::optional<net::PilotId> last_played;
    // While set, SignIn and hello refuse the account; CancelAccountDeletion clears it.
    std::optional<uint64_t> deletion_at_ms;
};

struct RefreshToken {
    std::string username;
    uint64_t expires_at_ms = 0;
};

// Lets a client resume one pilot after losing its connection. It is made by select and removed
// when the pilot session ends, when Reconnect uses it, or when Reconnect finds it lapsed.
struct Lease {
    std::string username;
    net::PilotId pilot_id;
    GatewayClientId holder = 0;
    std::optional<uint64_t> lost_at_ms; // when the holder's connection went away
};

// in_world and lease_hash are set together in select and cleared together, so a session has both
// or neither. A username without them means signed in but still choosing a pilot.
struct Session {
    std::optional<std::string> username; // signed in
    std::optional<net::PilotId> in_world;
    std::optional<std::string> lease_hash;
};

} // namespace

// Sessions, leases and tokens refer to accounts by name rather than by pointer. References into
// these std::maps survive inserts and the erasing of other entries, which the handlers depend on
// when they hold a Session& while changing other maps.
struct AccountGateway::State {
    GatewaySettings settings;
    std::map<std::string, Account> accounts; // by normalized username
    std::map<std::string, RefreshToken> refresh_tokens; // by hash
    std::map<std::string, Lease> leases; // by hash
    std::map<GatewayClientId, Session> sessions;
    uint64_t next_pilot = first_account_pilot;

    // Looks the account up afresh on each call; null means that nobody is signed in or that the
    // name has no account.
    Account* signed_in(Session& session)
    {
        if (!session.username)
            return nullptr;
        auto const found = accounts.find(*session.username);
        return found == accounts.end() ? nullptr : &found->second;
    }

    // Only the hash is stored, so the returned plain token is the one copy and has to reach the
    // client in this reply.
    std::optional<SecretString> issue_refresh_token(const std::string& username)
    {
        std::string token = random_hex(32);
        refresh_tokens.insert_or_assign(fast_hash(token), RefreshToken { username, unix_now_ms() + refresh_lifetime_ms });
        return SecretString::take(token);
    }

    // Walks the whole map, because it is keyed by token hash and not by user. Remembered logins of
    // this account on other devices end too.
    void revoke_refresh_tokens(const std::string& username)
    {
        std::erase_if(refresh_tokens, [&](const auto& entry) { return entry.second.username == username; });
    }

    // Works with no lease, and also when Reconnect has already erased the entry, since erasing an
    // absent key does nothing.
    void drop_lease(Session& session)
    {
        if (session.lease_hash)
            leases.erase(*session.lease_hash);
        session.lease_hash.reset();
    }

    // Leaves the world (if there) and forgets the pilot session.
    // A pilot counts as played when it leaves the world: the roster's time is
    // the end of its last session, not the start.
    void stamp_last_played(Session& session)
    {
        // Needs both in_world and username, so callers must run this before clearing or replacing
        // either one; otherwise the time is silently not recorded.
        Account* account = session.in_world ? signed_in(session) : nullptr;
        if (net::PilotSummary* pilot = account ? own_pilot(*account, *session.in_world) : nullptr)
            pilot->last_played_at_unix_ms = unix_now_ms();
    }

    // leave_world is set only if a pilot was really in the world, so the call also fits sessions
    // that never selected one. The username is kept; callers that sign the client out clear it
    // afterwards.
    void end_pilot_session(Session& session, GatewayReply& reply)
    {
        stamp_last_played(session);
        if (session.in_world)
            reply.leave_world = true;
        session.in_world.reset();
        drop_lease(session);
    }

    // Callers must have checked the credentials and any pending deletion. The earlier pilot
    // session is ended before the username changes, because stamp_last_played finds the pilot
    // through the old name.
    void authenticate(Session& session, GatewayReply& reply, Account& account, bool remember,
        std::optional<SecretString> recovery_key)
    {
        end_pilot_session(session, reply);
        session.username = account.username;
        as::Authenticated message;
        // Without remember, the message carries neither a token nor an expiry, and the sign-in
        // lasts no longer than the session.
        if (remember) {
            message.refresh_token = issue_refresh_token(account.username);
            message.refresh_expires_at_unix_ms = unix_now_ms() + refresh_lifetime_ms;
        }
        message.recovery_key = std::move(recovery_key);
        reply.messages.push_back(std::move(message));
    }

    // The caller must have found the pilot in this account and ended any earlier pilot session,
    // since this neither stamps a played time nor sets leave_world. Every call replaces the lease,
    // so a client has to keep the newest one for its next Reconnect.
    void select(GatewayClientId client, Session& session, GatewayReply& reply, Account& account,
        const net::PilotSummary& pilot)
    {
        drop_lease(session);
        std::string lease = random_hex(32);
        std::string ticket = random_hex(16);
        std::string const hash = fast_hash(lease);
        // The lease starts with no lost time and so cannot lapse while the holder stays connected;
        // disconnect fills that in.
        leases.insert_or_assign(hash, Lease { account.username, pilot.id, client, std::nullopt });
        session.lease_hash = hash;
        session.in_world = pilot.id;
        account.last_played = pilot.id;
        uint64_t const now = unix_now_ms();
        reply.messages.push_back(as::PilotSelected { pilot.id, SecretString::take(ticket), now + access_lifetime_ms,
            SecretString::take(lease), now + settings.reconnect_window_ms });
        reply.enter_world = GatewayEnterWorld { pilot.id, pilot.handle };
    }

    // Searches the pilots of all accounts, ignoring ASCII case: once "Nova_1" exists, "nova_1" is
    // taken for everyone. Pilots awaiting deletion still hold their handles.
    bool handle_taken(std::string_view handle) const
    {
        std::string const wanted = lowered(handle);
        for (auto const& [name, account] : accounts) {
            for (const net::PilotSummary& pilot : account.pilots) {
                if (lowered(pilot.handle) == wanted)
                    return true;
            }
        }
        return false;
    }

    // Looks only inside the given account, so the id of someone else's pilot gives null just like
    // an unknown id. The pointer goes into the vector and is good only until a pilot is added.
    net::PilotSummary* own_pilot(Account& account, net::PilotId id)
    {
        auto const found = std::find_if(account.pilots.begin(), account.pilots.end(),
            [&](const net::PilotSummary& pilot) { return pilot.id == id; });
        return found == account.pilots.end() ? nullptr : &*found;
    }

    void on(GatewayClientId client, Session& session, GatewayReply& reply, const ar::CreateAccount& request);
    void on(GatewayClientId client, Session& session, GatewayReply& reply, const ar::SignIn& request);
    void on(GatewayClientId client, Session& session, GatewayReply& reply, const ar::Reconnect& request);
    void on(GatewayClientId client, Session& session, GatewayReply& reply, const ar::ResetPassword& request);
    void on(GatewayClientId client, Session& session, GatewayReply& reply, const ar::CancelAccountDeletion& request);
    void on_signed_in(GatewayClientId client, Session& session, GatewayReply& reply, Account& account,
        const net::AuthRequest& request);
};

void AccountGateway::State::on(GatewayClientId, Session& session, GatewayReply& reply, const ar::CreateAccount& request)
{
    // Lowered before the prefix and uniqueness checks, so "Legacy_Bob" is refused like
    // "legacy_bob", and "Bob" collides with "bob".
    std::string const name = lowered(request.username);
    if (!username_valid(request.username))
        return reply.messages.push_back(error(Code::InvalidUsername));
    if (name.starts_with("legacy_"))
        return reply.messages.push_back(error(Code::UsernameNotAllowed));
    if (!password_valid(request.password.reveal()))
        return reply.messages.push_back(error(Code::InvalidPassword));
    if (accounts.contains(name))
        return reply.messages.push_back(error(Code::UsernameUnavailable));
    std::string key = new_recovery_key();
    Account account { name, slow_hash(request.password.reveal()), fast_hash(key), {}, std::nullopt, std::nullopt };
    // The account was moved into the map, so authenticate must get the stored element and not the
    // emptied local.
    Account& stored = accounts.insert_or_assign(name, std::move(account)).first->second;
    // The plain recovery key leaves in this reply; the account keeps just its hash.
    authenticate(session, reply, stored, request.remember, SecretString::take(key));
}

void AccountGateway::State::on(GatewayClientId, Session& session, GatewayReply& reply, const ar::SignIn& request)
{
    auto const found = accounts.find(lowered(request.username));
    // One answer for an unknown name and a wrong password, and the same work.
    bool const matches = found != accounts.end()
        ? slow_hash_matches(found->second.password_hash, request.password.reveal())
        : (slow_hash(request.password.reveal()), false);
    if (!matches)
        return reply.messages.push_back(error(Code::InvalidCredentials));
    // Checked after the password, so a pending deletion is revealed only to someone who knows it.
    if (found->second.deletion_at_ms)
        return reply.messages.push_back(error(Code::AccountPendingDeletion));
    authenticate(session, reply, found->second, request.remember, std::nullopt);
}

void AccountGateway::State::on(GatewayClientId client, Session& session, GatewayReply& reply,
    const ar::Reconnect& request)
{
    auto const found = leases.find(fast_hash(request.reconnect_lease.reveal()));
    uint64_t const now = unix_now_ms();
    // A holder that is still connected has no lost time, so its lease has not lapsed. The limit is
    // inclusive: with a window of 60,000 ms and a loss at 1,000,000, a try at 1,060,000 passes and
    // one at 1,060,001 does not.
    bool const lapsed = found != leases.end() && found->second.lost_at_ms
        && now - *found->second.lost_at_ms > settings.reconnect_window_ms;
    if (found == leases.end() || lapsed) {
        if (lapsed)
            leases.erase(found);
        return reply.messages.push_back(error(Code::ReconnectWindowExpired));
    }
    // Copied because the erase destroys the entry. Erasing before the pilot is looked up means a
    // lease works once, even if the lookup then fails.
    Lease const lease = found->second;
    leases.erase(found);
    auto const account = accounts.find(lease.username);
    net::PilotSummary* pilot = account == accounts.end() ? nullptr : own_pilot(account->second, lease.pilot_id);
    if (!pilot)
        return reply.messages.push_back(error(Code::PilotNotFound));
    if (lease.holder != client && sessions.contains(lease.holder)) {
        // The old connection has not noticed its loss yet: it ends here.
        Session& old = sessions.at(lease.holder);
        // Cleared by hand, as the lease is already gone from the map. With lease_hash empty, a
        // later disconnect of the old client touches no lease, and with username empty its further
        // account requests get AuthenticationRequired.
        old.in_world.reset();
        old.lease_hash.reset();
        old.username.reset();
        reply.supersedes = lease.holder;
    }
    // Ends whatever this client was doing under its previous username, so it has to come before
    // the name is replaced.
    end_pilot_session(session, reply);
    session.username = lease.username;
    select(client, session, reply, account->second, *pilot);
}

void AccountGateway::State::on(GatewayClientId, Session&, GatewayReply& reply, const ar::ResetPassword& request)
{
    auto const found = accounts.find(lowered(request.username));
    if (found == accounts.end())
        return reply.messages.push_back(error(Code::InvalidRecoveryKey));
    Account& account = found->second;
    if (!account.recovery_key_hash)
        return reply.messages.push_back(error(Code::RecoveryKeyRevoked));
    if (fast_hash(request.code.reveal()) != *account.recovery_key_hash)
        return reply.messages.push_back(error(Code::InvalidRecoveryKey));
    // Tested after the key but before anything changes, so a refused new password does not use the
    // key up.
    if (!password_valid(request.new_password.reveal()))
        return reply.messages.push_back(error(Code::InvalidPassword));
    account.password_hash = slow_hash(request.new_password.reveal());
    account.recovery_key_hash.reset(); // used up: a new one is made in Account Security
    revoke_refresh_tokens(account.username);
    reply.messages.push_back(as::PasswordResetCompleted {});
}

// Takes name and password instead of a signed-in session, because an account pending deletion
// cannot sign in to ask.
void AccountGateway::State::on(GatewayClientId, Session&, GatewayReply& reply,
    const ar::CancelAccountDeletion& request)
{
    auto const found = accounts.find(lowered(request.username));
    bool const matches = found != accounts.end()
        && slow_hash_matches(found->second.password_hash, request.password.reveal());
    if (!matches)
        return reply.messages.push_back(error(Code::InvalidCredentials));
    if (!found->second.deletion_at_ms)
        return reply.messages.push_back(error(Code::Rejected));
    found->second.deletion_at_ms.reset();
    reply.messages.push_back(as::AccountDeletionCancelled {});
}

// Handles the requests that need an account. request() has already picked out the five kinds that
// work without one, and a type with no branch here is answered with Rejected. Every branch must
// return void, since the lambda has a single deduced return type.
void AccountGateway::State::on_signed_in(GatewayClientId client, Session& session, GatewayReply& reply,
    Account& account, const net::AuthRequest& request)
{
    auto password_ok = [&](const SecretString& password) {
        return slow_hash_matches(account.password_hash, password.reveal());
    };
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, ar::ListPilots>) {
                reply.messages.push_back(as::PilotRoster { account.pilots, settings.pilot_slots, account.last_played });
            } else if constexpr (std::is_same_v<R, ar::CreatePilot>) {
                if (!handle_valid(r.handle))
                    return reply.messages.push_back(error(Code::InvalidPilotHandle));
                if (handle_taken(r.handle))
                    return reply.messages.push_back(error(Code::PilotHandleUnavailable));
                if (account.pilots.size() >= settings.pilot_slots)
                    return reply.messages.push_back(error(Code::PilotSlotsFull));
                // The id is taken after all the checks, so refused requests use up no numbers; the
                // first pilot gets 1,000,000.
                net::PilotSummary pilot { net::PilotId { next_pilot++ }, r.handle, std::nullopt, std::nullopt };
                account.pilots.push_back(pilot);
                reply.messages.push_back(as::PilotCreated { std::move(pilot) });
            } else if constexpr (std::is_same_v<R, ar::SelectPilot>) {
                net::PilotSummary* pilot = own_pilot(account, r.pilot_id);
                if (!pilot)
                    return reply.messages.push_back(error(Code::PilotNotFound));
                if (pilot->deletion_scheduled_for_unix_ms)
                    return reply.messages.push_back(error(Code::PilotPendingDeletion));
                // A pilot already in the world has to leave through ReturnToPilotSelect before
                // another can be selected.
                if (session.in_world)
                    return reply.messages.push_back(error(Code::Rejected));
                select(client, session, reply, account, *pilot);
            } else if constexpr (std::is_same_v<R, ar::DeletePilot>) {
                net::PilotSummary* pilot = own_pilot(account, r.pilot_id);
                if (!pilot)
                    return reply.messages.push_back(error(Code::PilotNotFound));
                if (!password_ok(r.password))
                    return reply.messages.push_back(error(Code::InvalidCredentials));
                // An empty in_world compares unequal to any id, so this refuses only the pilot now
                // being flown in this session.
                if (session.in_world == pilot->id)
                    return reply.messages.push_back(error(Code::Rejected));
                // The pilot stays in the roster carrying this date, 604,800,000 ms from now.
                // Asking again restarts the seven days.
                uint64_t const at = unix_now_ms() + pilot_deletion_delay_ms;
                pilot->deletion_scheduled_for_unix_ms = at;
                reply.messages.push_back(as::PilotDeletionScheduled { pilot->id, at });
            } else if constexpr (std::is_same_v<R, ar::CancelPilotDeletion>) {
                net::PilotSummary* pilot = own_pilot(account, r.pilot_id);
                if (!pilot)
                    return reply.messages.push_back(error(Code::PilotNotFound));
                // Also succeeds when no deletion was scheduled, unlike CancelAccountDeletion,
                // which answers Rejected.
                pilot->deletion_scheduled_for_unix_ms.reset();
                reply.messages.push_back(as::PilotDeletionCancelled { { pilot->id } });
            } else if constexpr (std::is_same_v<R, ar::ReturnToPilotSelect>) {
                end_pilot_session(session, reply);
                reply.messages.push_back(as::ReturnedToPilotSelect {});
            } else if constexpr (std::is_same_v<R, ar::SignOut>) {
                // Must precede the username reset, or the pilot's last played time could not be
                // stamped.
                end_pilot_session(session, reply);
                revoke_refresh_tokens(account.username);
                session.username.reset();
                reply.messages.push_back(as::SignedOut {});
            } else if constexpr (std::is_same_v<R, ar::ChangePassword>) {
                if (!password_ok(r.current_password))
                    return reply.messages.push_back(error(Code::InvalidCredentials));
                if (!password_valid(r.new_password.reveal()))
                    return reply.messages.push_back(error(Code::InvalidPassword));
                account.password_hash = slow_hash(r.new_password.reveal());
                reply.messages.push_back(as::PasswordChanged {});
            } else if constexpr (std::is_same_v<R, ar::ReplaceRecoveryKey>) {
                if (!password_ok(r.password))
                    return reply.messages.push_back(error(Code::InvalidCredentials));
                std::string key = new_recovery_key();
                // Overwrites the former hash, so an earlier recovery key stops working at once.
                account.recovery_key_hash = fast_hash(key);
                reply.messages.push_back(as::RecoveryKeyCreated { SecretString::take(key) });
            } else if constexpr (std::is_same_v<R, ar::DeleteAccount>) {
                if (!password_ok(r.password))
                    return reply.messages.push_back(error(Code::InvalidCredentials));
                uint64_t const at = unix_now_ms() + account_deletion_delay_ms;
                account.deletion_at_ms = at;
                // Leaves the world while the username is still set, then drops the remembered
                // logins and the sign-in.
                end_pilot_session(session, reply);
                revoke_refresh_tokens(account.username);
                session.username.reset();
                reply.messages.push_back(as::AccountDeletionScheduled { at });
            } else {
                reply.messages.push_back(error(Code::Rejected));
            }
        },
        request);
}

AccountGateway::AccountGateway(GatewaySettings settings)
    : m_state(std::make_unique<State>())
{
    // Has to succeed before any hashing or random bytes are asked for; a failure throws out of the
    // constructor.
    ensure_sodium();
    m_state->settings = settings;
}

// Defaulted here, where State is a complete type, because destroying the owned State needs its
// full definition. A moved-from gateway has no State left and must not be used until it is
// assigned again.
AccountGateway::AccountGateway(AccountGateway&&) noexcept = default;
AccountGateway& AccountGateway::operator=(AccountGateway&&) noexcept = default;
AccountGateway::~AccountGateway() = default;

GatewayReply AccountGateway::hello(GatewayClientId client, const std::optional<SecretString>& token)
{
    // Creates the session on first contact and keeps an existing one, so a repeated hello without
    // a token does not sign the client out.
    Session& session = m_state->sessions[client];
    GatewayReply reply;
    if (!token) {
        reply.messages.push_back(as::AuthenticationRequired {});
        return reply;
    }
    auto const found = m_state->refresh_tokens.find(fast_hash(token->reveal()));
    if (found == m_state->refresh_tokens.end()) {
        reply.messages.push_back(error(Code::RememberedLoginRevoked));
        return reply;
    }
    // Copied before the erase. The token is gone even if the expiry or deletion check below then
    // refuses the login.
    RefreshToken const held = found->second;
    m_state->refresh_tokens.erase(found); // each token signs in once; a fresh one comes back
    auto const account = m_state->accounts.find(held.username);
    if (held.expires_at_ms < unix_now_ms() || account == m_state->accounts.end()) {
        reply.messages.push_back(error(Code::RememberedLoginExpired));
        return reply;
    }
    if (account->second.deletion_at_ms) {
        reply.messages.push_back(error(Code::AccountPendingDeletion));
        return reply;
    }
    // remember is fixed to true, so the used token is replaced by one with a full new 30 days.
    m_state->authenticate(session, reply, account->second, true, std::nullopt);
    return reply;
}

GatewayReply AccountGateway::request(GatewayClientId client, const net::AuthRequest& request)
{
    // Creates the session if needed, so a request works without a hello before it.
    Session& session = m_state->sessions[client];
    GatewayReply reply;
    if (auto const* r = std::get_if<ar::CreateAccount>(&request))
        m_state->on(client, session, reply, *r);
    else if (auto const* r = std::get_if<ar::SignIn>(&request))
        m_state->on(client, session, reply, *r);
    else if (auto const* r = std::get_if<ar::Reconnect>(&request))
        m_state->on(client, session, reply, *r);
    else if (auto const* r = std::get_if<ar::ResetPassword>(&request))
        m_state->on(client, session, reply, *r);
    else if (auto const* r = std::get_if<ar::CancelAccountDeletion>(&request))
        m_state->on(client, session, reply, *r);
    else if (Account* account = m_state->signed_in(session))
        m_state->on_signed_in(client, session, reply, *account, request);
    else
        reply.messages.push_back(as::AuthenticationRequired {});
    return reply;
}

// The stamp and the lease update both read the session, so erasing it comes last. An unknown
// client is ignored.
void AccountGateway::disconnect(GatewayClientId client)
{
    auto const found = m_state->sessions.find(client);
    if (found == m_state->sessions.end())
        return;
    m_state->stamp_last_played(found->second);
    if (found->second.lease_hash) {
        auto const lease = m_state->leases.find(*found->second.lease_hash);
        // Starts the reconnect window. The lease itself stays in the map after the session is
        // gone.
        if (lease != m_state->leases.end())
            lease->second.lost_at_ms = unix_now_ms();
    }
    m_state->sessions.erase(found);
}

size_t AccountGateway::account_count() const
{
    // Accounts waiting for deletion are still in the map and are counted.
    return m_state->accounts.size();
}

} // namespace tervanix::test
