// The account gateway's requests and answers: bytes, round trips, refusals and
// the redacted text form.
#include "net/auth_messages.h"
#include "net/secret_wire.h"
#include "net/wire_rules.h"
#include "tests/net/allocation_probe.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;

// Every secret in the samples below contains this text, so that a text form
// that leaks one is found by searching for it.
constexpr std::string_view leak_marker = "LEAK";

// The name becomes part of the text, so secret("refresh") holds LEAK-refresh. Two secrets of one
// message get different names, and a codec that swapped their fields would fail the equality check
// after a round trip.
SecretString secret(std::string_view name)
{
    return SecretString(std::string(leak_marker) + "-" + std::string(name));
}

// The fixed third value does not fit in 32 bits, so a round trip of a pilot also carries a
// full-width integer. Without a deletion argument the pilot is not pending deletion, which the
// roster preselection cases rely on.
PilotSummary pilot(uint64_t id, std::string handle, std::optional<uint64_t> deletion = std::nullopt)
{
    return { PilotId { id }, std::move(handle), uint64_t(1'700'000'000'000), deletion };
}

// One value of every variant, its secrets filled in.
std::vector<AuthServerMessage> every_auth_server_message()
{
    namespace m = auth_server;
    // The position in this list must equal the variant's index: check_round_trips compares the
    // two, and TextFormsShowNoPayload pairs the list with its names by position. A new variant
    // therefore needs its sample at the matching place here and its name at the same place there.
    std::vector<AuthServerMessage> all;
    all.emplace_back(m::AuthenticationRequired {});
    all.emplace_back(m::Authenticated { secret("refresh"), uint64_t(1'800'000'000'000), secret("recovery") });
    all.emplace_back(m::PasswordResetCompleted {});
    // The integers are picked from several sizes: pilot 1 fits in one byte, a slot limit of 300
    // needs the 2-byte form, the id 70000 of the next sample is past 16 bits, and the deletion
    // time is past 32 bits.
    all.emplace_back(m::PilotRoster { { pilot(1, "Vega"), pilot(2, "Orin", 1'750'000'000'000) }, 300, PilotId { 2 } });
    all.emplace_back(m::PilotCreated { pilot(70000, "Kestrel") });
    all.emplace_back(m::PilotDeletionScheduled { PilotId { 3 }, 1'750'000'000'000 });
    all.emplace_back(m::PilotDeletionCancelled { PilotId { 3 } });
    all.emplace_back(m::PilotSelected { PilotId { 9 }, secret("ticket"), 5, secret("lease"), 6 });
    all.emplace_back(m::ReturnedToPilotSelect {});
    all.emplace_back(m::SignedOut {});
    all.emplace_back(m::PasswordChanged {});
    all.emplace_back(m::RecoveryKeyCreated { secret("new-recovery") });
    all.emplace_back(m::AccountDeletionScheduled { 1'760'000'000'000 });
    all.emplace_back(m::AccountDeletionCancelled {});
    all.emplace_back(m::Error { { AuthErrorCode::RateLimited, 5000 } });
    return all;
}

std::vector<AuthRequest> every_auth_request()
{
    namespace r = auth_request;
    // Kept in variant order like the server samples. The flag is true in CreateAccount and false
    // in SignIn, so both values of a bool go over the wire. The user name pilot_1 is not a secret
    // and lacks the leak marker, so the text form test searches for it separately.
    std::vector<AuthRequest> all;
    all.emplace_back(r::CreateAccount { "new_pilot", secret("password"), true });
    all.emplace_back(r::SignIn { "pilot_1", secret("password"), false });
    all.emplace_back(r::TokenSignIn { secret("token") });
    all.emplace_back(r::Reconnect { secret("lease") });
    all.emplace_back(r::ResetPassword { "pilot_1", secret("typed-recovery-key"), secret("new-password") });
    all.emplace_back(r::ListPilots {});
    all.emplace_back(r::CreatePilot { "Kestrel" });
    all.emplace_back(r::SelectPilot { PilotId { 7 } });
    all.emplace_back(r::DeletePilot { PilotId { 7 }, secret("password") });
    all.emplace_back(r::CancelPilotDeletion { PilotId { 7 } });
    all.emplace_back(r::ReturnToPilotSelect {});
    all.emplace_back(r::SignOut {});
    all.emplace_back(r::ChangePassword { secret("current"), secret("new") });
    all.emplace_back(r::ReplaceRecoveryKey { secret("password") });
    all.emplace_back(r::DeleteAccount { secret("password") });
    all.emplace_back(r::CancelAccountDeletion { "pilot_1", secret("password") });
    return all;
}

// Expects one sample per variant, in index order. The count and the index comparison together
// prove that no variant is left out or listed twice. Each sample must come back equal, and each
// strict prefix of its bytes, the empty one included, must be refused. A failed ASSERT leaves just
// this call, so the other message type is still checked.
template<typename V>
void check_round_trips(const std::vector<V>& values)
{
    ASSERT_EQ(values.size(), std::variant_size_v<V>);
    for (size_t index = 0; index < values.size(); ++index) {
        const V& value = values[index];
        // Names the sample in failure output through its redacted text form, so no field values
        // are printed here.
        SCOPED_TRACE(wire_text(value));
        EXPECT_EQ(value.index(), index) << "one value per variant, in variant order";
        Bytes const bytes = encode_message(value);
        ASSERT_FALSE(bytes.empty());
        // Reading one byte is enough because the indices stay below 16, and small integers are
        // written as a single byte.
        EXPECT_EQ(bytes[0], index) << "the variant index comes first";
        auto decoded = decode_message<V>(bytes);
        ASSERT_TRUE(decoded) << decoded.error().display();
        EXPECT_EQ(*decoded, value);
        // Every shorter frame is cut short somewhere.
        for (size_t length = 0; length < bytes.size(); ++length)
            EXPECT_FALSE(decode_message<V>(std::span(bytes).first(length))) << length;
    }
}

TEST(AuthMessages, EveryVariantRoundTrips)
{
    check_round_trips(every_auth_server_message());
    check_round_trips(every_auth_request());
}

// Pins the format to literal bytes. A round trip alone would still pass if the writer and the
// reader changed in the same way, while peers that kept the old layout could no longer read the
// messages.
TEST(AuthMessages, WorkedBytes)
{
    namespace m = auth_server;
    namespace r = auth_request;
    struct Case {
        const char* what;
        Bytes encoded;
        Bytes expected;
    };
    // Variant index 1, length 7 and the user name, length 3 and the password, then 1 for the true
    // flag.
    Bytes const sign_in_bytes = { 1, 7, 'p', 'i', 'l', 'o', 't', '_', '1', 3, 'p', 'w', '!', 1 };
    // Integers up to 250 take one byte; 251 announces two more, low byte first. Pilot 300 is 251,
    // 44, 1 since 44 + 1 * 256 = 300, and a retry of 5000 is 251, 136, 19 since 136 + 19 * 256 =
    // 5000. An optional is 0 when absent, or 1 followed by its value, so the deletion time 9 of
    // PilotCreated ends the message as 1, 9.
    std::vector<Case> const cases = {
        { "SignOut", encode_message(AuthRequest { r::SignOut {} }), { 11 } },
        { "ListPilots", encode_message(AuthRequest { r::ListPilots {} }), { 5 } },
        { "SelectPilot 7", encode_message(AuthRequest { r::SelectPilot { PilotId { 7 } } }), { 7, 7 } },
        { "SignIn", encode_message(AuthRequest { r::SignIn { "pilot_1", SecretString("pw!"), true } }), sign_in_bytes },
        { "DeletePilot", encode_message(AuthRequest { r::DeletePilot { PilotId { 300 }, SecretString("x") } }),
            { 8, 251, 44, 1, 1, 'x' } },
        { "Error 22 retry 5000",
            encode_message(AuthServerMessage { m::Error { { AuthErrorCode::RateLimited, 5000 } } }),
            { 14, 22, 1, 251, 136, 19 } },
        { "empty roster", encode_message(AuthServerMessage { m::PilotRoster {} }), { 3, 0, 0, 0 } },
        { "Authenticated, all absent", encode_message(AuthServerMessage { m::Authenticated {} }), { 1, 0, 0, 0 } },
        { "PilotCreated", encode_message(AuthServerMessage { m::PilotCreated { { PilotId { 5 }, "Vi", {}, 9 } } }),
            { 4, 5, 2, 'V', 'i', 0, 1, 9 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.encoded, c.expected) << c.what;

    // Reads the literal bytes rather than the writer's output, so the reader is pinned on its own:
    // index 14, code 22, 1 for a present retry, then 5000.
    auto const error = decode_message<AuthServerMessage>(Bytes { 14, 22, 1, 251, 136, 19 });
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<m::Error>(*error).value, (AuthError { AuthErrorCode::RateLimited, 5000 }));
}

TEST(AuthMessages, ReadsTheFieldsItIsGiven)
{
    namespace m = auth_server;
    // slot_limit 300 in its 2-byte form.
    auto const roster = decode_message<AuthServerMessage>(Bytes { 3, 0, 251, 44, 1, 0 });
    // The bytes are index 3, a pilot count of 0, the limit, and 0 for no last played pilot.
    ASSERT_TRUE(roster) << roster.error().display();
    EXPECT_EQ(std::get<m::PilotRoster>(*roster).slot_limit, 300);

    // Empty ticket and lease.
    auto const selected = decode_message<AuthServerMessage>(Bytes { 7, 9, 0, 5, 0, 6 });
    // The two 0 bytes are the lengths of the ticket and the lease: empty secrets are accepted by
    // the decoder, and the numbers 5 and 6 after them still land in their own fields.
    ASSERT_TRUE(selected) << selected.error().display();
    EXPECT_EQ(std::get<m::PilotSelected>(*selected), (m::PilotSelected { PilotId { 9 }, {}, 5, {}, 6 }));

    // Index 25 is a code of its own with the text of index 3.
    auto const code = decode_message<AuthErrorCode>(Bytes { 25 });
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, AuthErrorCode::UsernameNotAllowed);
    // Both codes show the same sentence to the player, so code that must tell them apart has to
    // compare the code or its wire name, not the text.
    EXPECT_NE(*code, AuthErrorCode::UsernameUnavailable);
    EXPECT_EQ(wire_text(*code), "UsernameNotAllowed");
}

TEST(AuthMessages, RefusesWhatIsNotAMessage)
{
    struct Case {
        const char* what;
        std::string error;
    };
    // For bytes that must be refused: the error is read without first asking whether decoding
    // failed.
    auto server = [](Bytes bytes) { return decode_message<AuthServerMessage>(bytes).error().display(); };
    auto request = [](Bytes bytes) { return decode_message<AuthRequest>(bytes).error().display(); };
    std::vector<Case> const cases = {
        { "server index 15", server({ 15 }) },
        { "refresh_token tag 2", server({ 1, 2 }) },
        { "slot_limit in the 4-byte form", server({ 3, 0, 252, 44, 1, 0, 0, 0 }) },
        { "error code 26", server({ 14, 26, 0 }) },
        { "ticket not UTF-8", server({ 7, 9, 1, 0xFF, 5, 0, 6 }) },
        { "ticket cut short", server({ 7, 9, 4, 'a', 'b' }) },
        { "request index 16", request({ 16 }) },
        { "trailing byte", request({ 11, 0 }) },
    };
    // Matched to the cases by position. The ticket cut short announces 4 bytes and has 2, hence 2
    // additional; 0xFF is wrong at its first byte, hence valid up to 0; and 11 is already a whole
    // SignOut, so the 0 behind it is one trailing byte.
    std::vector<std::string> const expected = {
        "decode failed: OtherString(\"invalid value: integer `15`, expected variant index 0 <= i < 15\")",
        "decode failed: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, found: 2 }",
        "decode failed: InvalidIntegerType { expected: U16, found: U32 }",
        "decode failed: OtherString(\"invalid value: integer `26`, expected variant index 0 <= i < 26\")",
        "decode failed: Utf8 { inner: Utf8Error { valid_up_to: 0, error_len: Some(1) } }",
        "decode failed: UnexpectedEnd { additional: 2 }",
        "decode failed: OtherString(\"invalid value: integer `16`, expected variant index 0 <= i < 16\")",
        "decode failed: 1 trailing bytes",
    };
    // Must stop the test on a mismatch, because the loop indexes both lists with the same counter.
    ASSERT_EQ(cases.size(), expected.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].error, expected[i]) << cases[i].what;
}

TEST(AuthMessages, TextFormsShowNoPayload)
{
    // One name per server message, in the order of every_auth_server_message; the loop below pairs
    // them by index.
    std::vector<std::string> const server_names = { "AuthenticationRequired", "Authenticated",
        "PasswordResetCompleted", "PilotRoster", "PilotCreated", "PilotDeletionScheduled", "PilotDeletionCancelled",
        "PilotSelected", "ReturnedToPilotSelect", "SignedOut", "PasswordChanged", "RecoveryKeyCreated",
        "AccountDeletionScheduled", "AccountDeletionCancelled", "Error" };
    auto const messages = every_auth_server_message();
    for (size_t i = 0; i < messages.size(); ++i) {
        std::string const expected = "AuthServerMessage::" + server_names[i] + "([REDACTED])";
        EXPECT_EQ(wire_text(messages[i]), expected);
        std::string described;
        describe_auth_message(described, messages[i]);
        EXPECT_EQ(described, expected);
    }
    for (const AuthRequest& request : every_auth_request()) {
        std::string const text = wire_text(request);
        // Requests are checked by the shape of their text and by searching it for sample values,
        // without a list of names.
        EXPECT_TRUE(text.starts_with("AuthRequest::") && text.ends_with("([REDACTED])")) << text;
        EXPECT_EQ(text.find(leak_marker), std::string::npos) << text;
        EXPECT_EQ(text.find("pilot_1"), std::string::npos) << text;
    }
    // A request with empty fields reads the same as a filled one, so the text does not give away
    // whether a password was typed.
    EXPECT_EQ(wire_text(AuthRequest { auth_request::SignIn {} }), "AuthRequest::SignIn([REDACTED])");
    EXPECT_EQ(wire_text(SecretString("hunter2")), "SecretString([REDACTED])");
    // The optional's wrapper shows that a secret is present, but its content stays hidden.
    EXPECT_EQ(wire_text(std::optional<SecretString>(SecretString("hunter2"))), "Some(SecretString([REDACTED]))");
}

TEST(AuthMessages, ErrorTexts)
{
    struct Case {
        AuthError error;
        std::string expected;
    };
    // The retry time is in milliseconds and is rounded up to whole seconds: 1500 gives 2, 1000
    // gives 1, 1 gives 1 and 0 stays 0. The largest value guards the rounding: adding 999 before
    // dividing by 1000 would wrap around and give 0 instead of 18446744073709552.
    std::vector<Case> const cases = {
        { { AuthErrorCode::RateLimited, std::nullopt }, "Too many attempts. Try again shortly." },
        { { AuthErrorCode::RateLimited, 1500 }, "Too many attempts. Try again shortly. Retry in 2 seconds." },
        { { AuthErrorCode::RateLimited, 1000 }, "Too many attempts. Try again shortly. Retry in 1 seconds." },
        { { AuthErrorCode::Rejected, 1 }, "The request was not accepted. Retry in 1 seconds." },
        { { AuthErrorCode::Rejected, 0 }, "The request was not accepted. Retry in 0 seconds." },
        { { AuthErrorCode::ServerError, ~uint64_t(0) },
            "The server could not complete the request. Retry in 18446744073709552 seconds." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(auth_error_message(c.error), c.expected);

    EXPECT_EQ(auth_error_code_text(AuthErrorCode::InvalidUsernameFormat),
        auth_error_code_text(AuthErrorCode::InvalidUsername));
    EXPECT_EQ(auth_error_code_text(AuthErrorCode::UsernameNotAllowed),
        auth_error_code_text(AuthErrorCode::UsernameUnavailable));
    EXPECT_EQ(auth_error_code_text(AuthErrorCode::ReconnectWindowExpired), "The reconnect window has expired.");
    EXPECT_EQ(auth_error_code_text(AuthErrorCode::PilotSlotsFull), "This Account has no open Pilot slots.");
}

TEST(AuthMessages, RosterPreselection)
{
    using Roster = auth_server::PilotRoster;
    uint64_t const pending = 1'750'000'000'000;
    struct Case {
        const char* what;
        Roster roster;
        std::optional<PilotId> expected;
    };
    // The last played pilot wins if it is listed and not pending deletion; otherwise the first
    // listed pilot that is not pending is taken, and none if there is no such pilot. The first
    // case has pilot 2 as last played so that simply taking the first entry would fail.
    std::vector<Case> const cases = {
        { "the last played pilot", { { pilot(1, "a"), pilot(2, "b") }, 4, PilotId { 2 } }, PilotId { 2 } },
        { "last played pending deletion", { { pilot(1, "a", pending), pilot(2, "b") }, 4, PilotId { 1 } },
            PilotId { 2 } },
        { "last played not listed", { { pilot(1, "a"), pilot(2, "b") }, 4, PilotId { 9 } }, PilotId { 1 } },
        { "none played", { { pilot(1, "a", pending), pilot(2, "b") }, 4, std::nullopt }, PilotId { 2 } },
        { "all pending", { { pilot(1, "a", pending) }, 4, PilotId { 1 } }, std::nullopt },
        { "empty", {}, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(preselected_pilot(c.roster), c.expected) << c.what;
}

TEST(SecretWire, AMessageWithASecretIsEncodedIntoABufferOfExactlyItsSize)
{
    // Long enough that its length needs the 3-byte form. The message is 1 byte of index, 3 + 300
    // for this password and 1 + 3 for the new one: 308 bytes.
    std::string const long_password(300, 'p');
    AuthRequest const request = auth_request::ChangePassword { SecretString(long_password), SecretString("n3w") };
    // Encoded before the probe starts, so that the allocations of this ordinary encoding are not
    // counted.
    Bytes const plain = encode_message(request);

    test::AllocationProbe probe;
    SecretBytes const encoded = encode_wiped_message(request);
    // Taken at once, because the probe goes on recording until the end of the test and the checks
    // below may allocate too.
    size_t const largest = probe.largest();

    EXPECT_TRUE(std::ranges::equal(encoded.bytes(), plain));
    EXPECT_EQ(encoded.capacity(), encoded.size());
    // One buffer of the exact size, never a grown one left behind.
    EXPECT_EQ(largest, plain.size());
}

TEST(SecretWire, TheSizeCounterAgreesWithTheWriter)
{
    for (const AuthServerMessage& message : every_auth_server_message()) {
        // Runs the same write_wire as a real encoding but keeps no bytes. Its total has to match
        // exactly for a buffer to be sized before the secret is written into it.
        WireWriter counter = WireWriter::size_counter();
        write_wire(counter, message);
        EXPECT_EQ(counter.size(), encode_message(message).size()) << wire_text(message);
        EXPECT_TRUE(counter.bytes().empty());
    }
}

TEST(SecretWire, AFrameIsWipedOnceDecoded)
{
    AuthServerMessage const message = auth_server::RecoveryKeyCreated { SecretString("ABCD-EFGH") };
    Bytes frame = encode_message(message);
    auto const decoded = decode_wiping<AuthServerMessage>(frame);
    ASSERT_TRUE(decoded);
    // Compared after the frame was wiped, so the decoded secret must have storage of its own and
    // not point into the frame.
    EXPECT_EQ(*decoded, message);
    EXPECT_EQ(frame, Bytes(frame.size(), 0));

    // Index 11 is RecoveryKeyCreated; its secret claims 9 bytes and 2 follow. The part of a secret
    // that did arrive must not outlive the failed decode, and the frame keeps its 4 bytes, all
    // zero.
    Bytes broken = { 11, 9, 'A', 'B' }; // cut short: wiped all the same
    EXPECT_FALSE(decode_wiping<AuthServerMessage>(broken));
    EXPECT_EQ(broken, Bytes(4, 0));
}

} // namespace
} // namespace tervanix::net
