// The test universe's account gateway without a network: tokens, leases,
// deletion and its cancellation, pilots and recovery keys.
#include "tests/support/universe/account_gateway.h"

#include <gtest/gtest.h>

#include <chrono>

#include <string>
#include <thread>
#include <vector>

namespace tervanix::test {
namespace {

namespace as = net::auth_server;
namespace ar = net::auth_request;

// Reduces a reply to the names of its messages, in order, so that a test compares the whole reply
// at once: a missing, extra or reordered message fails as surely as a wrong one. An error carries
// its code, as in "Error(InvalidCredentials)", and a reply without messages gives an empty list.
std::vector<std::string> names(const GatewayReply& reply)
{
    std::vector<std::string> out;
    for (const net::AuthServerMessage& message : reply.messages) {
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                // Chosen at compile time for each message type, so `m.value.code` has to exist in
                // Error alone.
                if constexpr (std::is_same_v<M, as::Error>)
                    out.push_back("Error(" + std::string(enum_variant_name(m.value.code)) + ")");
                else
                    out.push_back(std::string(describe<M>().name));
            },
            message);
    }
    return out;
}

using Names = std::vector<std::string>;

// `remember` asks for a refresh token with the sign-in; left false, the reply carries none.
ar::Credentials credentials(std::string name, std::string password, bool remember = false)
{
    return ar::Credentials { std::move(name), SecretString(password), remember };
}

// The message of a reply that should hold exactly one. The reference points into `reply`, so
// callers keep the reply in a variable for as long as they read from it. A wrong count is recorded
// without stopping the test; an empty reply then throws from `at`, and a message of another type
// from `std::get`.
template<typename M>
const M& only(const GatewayReply& reply)
{
    EXPECT_EQ(reply.messages.size(), 1u);
    return std::get<M>(reply.messages.at(0));
}

TEST(UniverseGateway, RequestsBeforeSignInAskForIt)
{
    AccountGateway gateway;
    EXPECT_EQ(names(gateway.hello(1, std::nullopt)), Names { "AuthenticationRequired" });
    EXPECT_EQ(names(gateway.request(1, ar::ListPilots {})), Names { "AuthenticationRequired" });
    // An unknown name gets the same code as a wrong password does in the deletion test below.
    EXPECT_EQ(names(gateway.request(1, ar::SignIn { credentials("nobody", "password1") })),
        Names { "Error(InvalidCredentials)" });
}

TEST(UniverseGateway, ARefreshTokenSignsInOnceAndIsReplaced)
{
    // The first argument of `hello` and `request` is the connection, so a new number stands for
    // another client or a later session.
    AccountGateway gateway;
    auto created = gateway.request(1, ar::CreateAccount { credentials("Ann", "password1", true) });
    auto const& welcome = only<as::Authenticated>(created);
    ASSERT_TRUE(welcome.refresh_token);
    ASSERT_TRUE(welcome.recovery_key);
    // "ann" clashes with "Ann": names are compared without regard to case, which is also why "ANN"
    // signs in at the end. The refusal leaves connection 2 free to sign in by token next.
    EXPECT_EQ(names(gateway.request(2, ar::CreateAccount { credentials("ann", "password2") })),
        Names { "Error(UsernameUnavailable)" });

    auto again = gateway.hello(2, welcome.refresh_token);
    auto const& renewed = only<as::Authenticated>(again);
    ASSERT_TRUE(renewed.refresh_token);
    // The recovery key came with the account's creation; signing in by token does not hand it out
    // again.
    EXPECT_FALSE(renewed.recovery_key);
    EXPECT_NE(renewed.refresh_token->reveal(), welcome.refresh_token->reveal());
    // A spent token and one that never existed get the same answer.
    EXPECT_EQ(names(gateway.hello(3, welcome.refresh_token)), Names { "Error(RememberedLoginRevoked)" });
    EXPECT_EQ(names(gateway.hello(3, SecretString("made up"))), Names { "Error(RememberedLoginRevoked)" });

    // The renewed token has not been used yet, so its refusal below can come from the sign-out
    // alone.
    EXPECT_EQ(names(gateway.request(2, ar::SignOut {})), Names { "SignedOut" });
    EXPECT_EQ(names(gateway.hello(4, renewed.refresh_token)), Names { "Error(RememberedLoginRevoked)" })
        << "signing out revokes the account's tokens";
    auto plain = gateway.request(4, ar::SignIn { credentials("ANN", "password1", false) });
    EXPECT_FALSE(only<as::Authenticated>(plain).refresh_token) << "none unless asked for";
}

TEST(UniverseGateway, AccountRulesAreCheckedAgainOnTheServer)
{
    AccountGateway gateway;
    // "password1" is accepted in the other tests, so the first two refusals are down to the names.
    EXPECT_EQ(names(gateway.request(1, ar::CreateAccount { credentials("a", "password1") })),
        Names { "Error(InvalidUsername)" });
    EXPECT_EQ(names(gateway.request(1, ar::CreateAccount { credentials("legacy_x", "password1") })),
        Names { "Error(UsernameNotAllowed)" });
    EXPECT_EQ(names(gateway.request(1, ar::CreateAccount { credentials("abc", "short") })),
        Names { "Error(InvalidPassword)" });
    // A refused request must leave no account behind.
    EXPECT_EQ(gateway.account_count(), 0u);
}

TEST(UniverseGateway, TheRecoveryKeyResetsThePasswordOnce)
{
    AccountGateway gateway;
    auto created = gateway.request(1, ar::CreateAccount { credentials("bea", "password1") });
    // Copied out as text because the same key is sent twice: once to reset the password, once to
    // show that it is spent.
    std::string const key(only<as::Authenticated>(created).recovery_key->reveal());
    // A wrong key must not use up the real one, which still works in the next request.
    EXPECT_EQ(names(gateway.request(2, ar::ResetPassword { "bea", SecretString("nope"), SecretString("password2") })),
        Names { "Error(InvalidRecoveryKey)" });
    EXPECT_EQ(names(gateway.request(2, ar::ResetPassword { "bea", SecretString(key), SecretString("password2") })),
        Names { "PasswordResetCompleted" });
    EXPECT_EQ(names(gateway.request(2, ar::ResetPassword { "bea", SecretString(key), SecretString("password3") })),
        Names { "Error(RecoveryKeyRevoked)" });
    // Shows that the reset took and that the refused third request did not set "password3". It
    // also signs in connection 2 for the key replacement that follows.
    EXPECT_EQ(names(gateway.request(2, ar::SignIn { credentials("bea", "password2") })), Names { "Authenticated" });
    auto replaced = gateway.request(2, ar::ReplaceRecoveryKey { { SecretString("password2") } });
    EXPECT_EQ(names(replaced), Names { "RecoveryKeyCreated" });
}

TEST(UniverseGateway, AccountDeletionAndItsCancellation)
{
    AccountGateway gateway;
    gateway.request(1, ar::CreateAccount { credentials("cid", "password1") });
    EXPECT_EQ(names(gateway.request(1, ar::DeleteAccount { { SecretString("password9") } })),
        Names { "Error(InvalidCredentials)" });
    EXPECT_EQ(names(gateway.request(1, ar::DeleteAccount { { SecretString("password1") } })),
        Names { "AccountDeletionScheduled" });
    EXPECT_EQ(names(gateway.request(1, ar::SignIn { credentials("cid", "password1") })),
        Names { "Error(AccountPendingDeletion)" });
    // Signing in is refused while the deletion is pending, so the cancellation brings its own name
    // and password.
    EXPECT_EQ(names(gateway.request(1, ar::CancelAccountDeletion { "cid", SecretString("password1") })),
        Names { "AccountDeletionCancelled" });
    EXPECT_EQ(names(gateway.request(1, ar::SignIn { credentials("cid", "password1") })), Names { "Authenticated" });
}

TEST(UniverseGateway, PilotsAreCreatedDeletedAndSelected)
{
    // Two slots let the third valid pilot meet the limit: Comet and Dust fill them, and Ember is
    // refused.
    AccountGateway gateway(GatewaySettings { .pilot_slots = 2 });
    gateway.request(1, ar::CreateAccount { credentials("dee", "password1") });
    gateway.request(2, ar::CreateAccount { credentials("eve", "password1") });
    EXPECT_EQ(names(gateway.request(1, ar::CreatePilot { "9lives" })), Names { "Error(InvalidPilotHandle)" });
    auto first = gateway.request(1, ar::CreatePilot { "Comet" });
    net::PilotId const comet = only<as::PilotCreated>(first).value.id;
    // Handles are unique across accounts, whatever their case. Eve has no pilots yet, so a full
    // roster cannot be the reason.
    EXPECT_EQ(names(gateway.request(2, ar::CreatePilot { "comet" })), Names { "Error(PilotHandleUnavailable)" });
    gateway.request(1, ar::CreatePilot { "Dust" });
    EXPECT_EQ(names(gateway.request(1, ar::CreatePilot { "Ember" })), Names { "Error(PilotSlotsFull)" });

    EXPECT_EQ(names(gateway.request(1, ar::DeletePilot { comet, SecretString("password1") })),
        Names { "PilotDeletionScheduled" });
    EXPECT_EQ(names(gateway.request(1, ar::SelectPilot { { comet } })), Names { "Error(PilotPendingDeletion)" });
    // Asked while Comet is still pending deletion: the other account hears "not found" and learns
    // nothing of that state.
    EXPECT_EQ(names(gateway.request(2, ar::SelectPilot { { comet } })), Names { "Error(PilotNotFound)" })
        << "another account's pilot";
    EXPECT_EQ(names(gateway.request(1, ar::CancelPilotDeletion { { comet } })), Names { "PilotDeletionCancelled" });
    auto selected = gateway.request(1, ar::SelectPilot { { comet } });
    EXPECT_EQ(names(selected), Names { "PilotSelected" });
    // The order to enter the world travels beside the messages, where `names` does not see it.
    ASSERT_TRUE(selected.enter_world);
    EXPECT_EQ(selected.enter_world->handle, "Comet");

    auto roster = gateway.request(1, ar::ListPilots {});
    auto const& list = only<as::PilotRoster>(roster);
    EXPECT_EQ(list.pilots.size(), 2u);
    EXPECT_EQ(list.slot_limit, 2);
    // Entering the world already makes Comet the last played pilot, though its time of play is
    // stamped on leaving.
    EXPECT_EQ(list.last_played_pilot, comet);

    auto back = gateway.request(1, ar::ReturnToPilotSelect {});
    EXPECT_EQ(names(back), Names { "ReturnedToPilotSelect" });
    EXPECT_TRUE(back.leave_world);
}

// Milliseconds since the Unix epoch, to compare with `last_played_at_unix_ms`; a steady clock has
// no such epoch.
uint64_t wall_clock_ms()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count());
}

// A pilot is stamped as played when it leaves the world, whichever way it
// leaves; entering stamps nothing.
TEST(UniverseGateway, APilotIsStampedAsPlayedWhenItLeavesTheWorld)
{
    struct Case {
        const char* name;
        void (*leave)(AccountGateway&);
    };
    Case const cases[] {
        { "back to pilot select", [](AccountGateway& g) { g.request(1, ar::ReturnToPilotSelect {}); } },
        { "signing out", [](AccountGateway& g) { g.request(1, ar::SignOut {}); } },
        { "the connection lost", [](AccountGateway& g) { g.disconnect(1); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new gateway for each case keeps the names free and leaves no stamp from the case
        // before.
        AccountGateway gateway;
        gateway.request(1, ar::CreateAccount { credentials("hal", "password1") });
        auto created = gateway.request(1, ar::CreatePilot { "Halo" });
        net::PilotId const halo = only<as::PilotCreated>(created).value.id;
        gateway.request(1, ar::SelectPilot { { halo } });
        auto playing = gateway.request(1, ar::ListPilots {});
        EXPECT_FALSE(only<as::PilotRoster>(playing).pilots.at(0).last_played_at_unix_ms) << "entering stamps nothing";

        // Read before leaving, so a stamp made within the same millisecond still passes as equal.
        uint64_t const before = wall_clock_ms();
        c.leave(gateway);
        // Read over a second connection, since two of the three cases leave the first signed out
        // or gone.
        gateway.request(2, ar::SignIn { credentials("hal", "password1") });
        auto roster = gateway.request(2, ar::ListPilots {});
        auto const& stamp = only<as::PilotRoster>(roster).pilots.at(0).last_played_at_unix_ms;
        ASSERT_TRUE(stamp.has_value());
        EXPECT_GE(*stamp, before);
    }
}

TEST(UniverseGateway, ALeaseResumesThePilotOnceWithinItsWindow)
{
    AccountGateway gateway;
    gateway.request(1, ar::CreateAccount { credentials("fay", "password1") });
    auto created = gateway.request(1, ar::CreatePilot { "Flare" });
    net::PilotId const flare = only<as::PilotCreated>(created).value.id;
    auto selected = gateway.request(1, ar::SelectPilot { { flare } });
    SecretString const lease = only<as::PilotSelected>(selected).reconnect_lease;

    gateway.disconnect(1);
    // Connection 2 never signed in: the lease alone brings back both the account and its pilot.
    auto resumed = gateway.request(2, ar::Reconnect { lease });
    auto const& again = only<as::PilotSelected>(resumed);
    EXPECT_EQ(again.pilot_id, flare);
    ASSERT_TRUE(resumed.enter_world);
    EXPECT_EQ(names(gateway.request(3, ar::Reconnect { lease })), Names { "Error(ReconnectWindowExpired)" })
        << "a lease is used once";
    EXPECT_EQ(names(gateway.request(2, ar::ListPilots {})), Names { "PilotRoster" }) << "the account is signed in";

    // A connection that has not noticed its loss is superseded.
    auto taken = gateway.request(4, ar::Reconnect { again.reconnect_lease });
    // Connection 2 was never disconnected, so the reply names it as the one replaced. The lease
    // used here is the new one that came with the first resumption.
    EXPECT_EQ(taken.supersedes, 2u);

    AccountGateway brief(GatewaySettings { .reconnect_window_ms = 0 });
    brief.request(1, ar::CreateAccount { credentials("gus", "password1") });
    auto pilot = brief.request(1, ar::CreatePilot { "Gale" });
    auto chosen = brief.request(1, ar::SelectPilot { { only<as::PilotCreated>(pilot).value.id } });
    SecretString const short_lease = only<as::PilotSelected>(chosen).reconnect_lease;
    brief.disconnect(1);
    // With a window of 0 ms the clock has to move on before the lease counts as late. This lease
    // was never used, so the refusal comes from the time alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(names(brief.request(2, ar::Reconnect { short_lease })), Names { "Error(ReconnectWindowExpired)" });
}

} // namespace
} // namespace tervanix::test
