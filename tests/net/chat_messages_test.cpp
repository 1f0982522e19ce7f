// The chat lane's messages byte for byte: the server's messages as the client
// reads them and the client's requests as it writes them.
#include "net/chat_messages.h"
#include "net/wire_rules.h"
#include "tests/net/server_wire_bytes.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

using test::Bytes;
using test::cat;
using test::decoded_text;
using test::repeat;
using test::text;
using test::unexpected_end_error;
using test::variant_index_error;

auto const server_message = decoded_text<ChatServerMessage>;

Bytes request_id(uint8_t byte)
{
    return repeat(byte, 16);
}

std::string request_id_text(uint8_t byte)
{
    std::string out = "ChatRequestId([";
    for (int i = 0; i < 16; ++i)
        out += (i ? ", " : "") + std::to_string(byte);
    return out + "])";
}

ChatRequestId make_request_id(uint8_t byte)
{
    ChatRequestId id;
    id.bytes.fill(byte);
    return id;
}

// A whole ChatError with every optional field absent: code 2, message "slow".
Bytes const bare_error = cat({ { 0, 2 }, text("slow"), { 0, 0 } });
std::string const bare_error_text =
    "ChatError { request_id: None, code: RateLimited, message: \"slow\", retry_after_ms: None, current_membership: None }";

TEST(ChatServerMessage, Forms)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::string expected;
    };
    std::vector<Case> const cases = {
        { "index 16 is refused", { 16 }, variant_index_error(16, 16) },
        { "index 15 with a bare error", cat({ { 15 }, bare_error }), "Error(" + bare_error_text + ")" },
        { "a full error", cat({ { 15, 1 }, request_id(7), { 11 }, text("no"), { 1, 251, 0xE8, 0x03, 1, 9 }, text("Sol"), { 4 } }),
            "Error(ChatError { request_id: Some(" + request_id_text(7)
                + "), code: Internal, message: \"no\", retry_after_ms: Some(1000), current_membership: "
                  "Some(ChatSystemMembership { zone: ZoneId(9), display: \"Sol\", epoch: 4 }) })" },
        { "an error code of 12 is refused", cat({ { 15, 0, 12 }, text("x"), { 0, 0 } }), variant_index_error(12, 12) },
        { "the channel index is the 17th byte after the message index",
            cat({ { 3 }, request_id(1), { 1, 0, 0, 0, 1 } }),
            "HistoryChunk { request_id: " + request_id_text(1)
                + ", channel: Global, messages: [], next_before: None, page_complete: false, more_before: true }" },
        { "a request id cut short", cat({ { 3 }, repeat(1, 15) }), unexpected_end_error(1) },
        { "server notices of one system are three values", { 10, 3, 1, 5, 8 },
            "Gap { channel: ServerNotices(System(ZoneId(5))), after: 8 }" },
        { "a channel index of 4 is refused", { 10, 4, 0 }, variant_index_error(4, 4) },
        { "pilot not found", cat({ { 7 }, request_id(3), { 0 } }),
            "PilotResolved { request_id: " + request_id_text(3) + ", pilot: None }" },
        { "a failed send names its request twice", cat({ { 2 }, request_id(1), { 1 }, bare_error }),
            "SendResult { request_id: " + request_id_text(1) + ", result: Err(" + bare_error_text + ") }" },
        { "an accepted send", cat({ { 2 }, request_id(1), { 0, 77 } }),
            "SendResult { request_id: " + request_id_text(1) + ", result: Ok(77) }" },
        { "an optional tag of 2 fails the message", cat({ { 7 }, request_id(1), { 2 } }),
            "error: decode failed: UnexpectedVariant { type_name: \"Option<T>\", allowed: Range { min: 0, max: 1 }, "
            "found: 2 }" },
        { "a bool of 2 fails the message", { 8, 0, 2 }, "error: decode failed: InvalidBooleanValue(2)" },
        { "a live server notice",
            cat({ { 1, 5, 1, 9, 3, 1 }, text("Ops"), { 1, 2, 1, 4, 1 }, request_id(6), { 0 }, text("down"), { 0 } }),
            "Message(ChatMessage { id: 5, channel: Global, sequence: 9, sent_at_ms: -2, sender: Server { name: \"Ops\" }, "
            "kind: ServerNotice { severity: Critical, active_until_ms: Some(2), group: Some([6, 6, 6, 6, 6, 6, 6, 6, 6, "
            "6, 6, 6, 6, 6, 6, 6]), supersedes: None }, body: \"down\", redacted: false })" },
        { "a severity of 3 is refused", cat({ { 1, 5, 1, 9, 3, 1 }, text("Ops"), { 1, 3 } }), variant_index_error(3, 3) },
        { "a bootstrap", cat({ { 0, 9 }, text("Sol"), { 4, 3, 2, 251, 0, 8, 50, 60, 1 }, text("who"), { 1 },
            text("w"), text("/who"), text("lists"), { 2 } }),
            "Bootstrap(ChatBootstrap { membership: ChatSystemMembership { zone: ZoneId(9), display: \"Sol\", epoch: 4 }, "
            "server_now_ms: -2, unread_direct: 2, limits: ChatLimits { max_body_bytes: 2048, history_page_size: 50, "
            "requests_per_minute: 60 }, commands: [ChatCommandSpec { name: \"who\", aliases: [\"w\"], usage: \"/who\", "
            "description: \"lists\", permission: Administrator }] })" },
        { "a byte left over", { 11, 3, 0 }, "error: decode failed: 1 trailing bytes" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(server_message(c.bytes), c.expected) << c.what;
}

TEST(ChatServerMessage, EveryVariantRoundTrips)
{
    ChatMessage message { 5, chat_channel_ref::Direct { 3 }, 9, -4, chat_sender::Pilot { PilotId { 8 }, "Vex" },
        chat_entry_kind::Message {}, "hello", true };
    ChatSystemMembership membership { ZoneId { 2 }, "Sol", 6 };
    ChatParticipant pilot { PilotId { 8 }, "Vex" };
    ChatError error { make_request_id(2), ChatErrorCode::Blocked, "blocked", 100, membership };
    std::vector<ChatServerMessage> const messages = {
        chat_server_message::Bootstrap { { membership, 1, 2, { 3, 4, 5 }, {} } },
        chat_server_message::Message { message },
        chat_server_message::SendResult { make_request_id(1), chat_send_result::Err { error } },
        chat_server_message::HistoryChunk { make_request_id(1), chat_channel_ref::System { ZoneId { 2 } }, { message, message },
            7, true, false },
        chat_server_message::CatchUpChunk { make_request_id(1), chat_channel_ref::Global {}, { message }, 9, false, true },
        chat_server_message::SystemChanged { membership, 77 },
        chat_server_message::ActiveSystemNotices { 6, { message }, true },
        chat_server_message::PilotResolved { make_request_id(4), pilot },
        chat_server_message::ConversationSummaries { { { 3, pilot, message, 2 }, { 4, pilot, std::nullopt, 0 } }, true },
        chat_server_message::BlockedPilots { { pilot }, false },
        chat_server_message::Gap { chat_channel_ref::ServerNotices { chat_notice_scope::Global {} }, 12 },
        chat_server_message::MessageRedacted { 5 },
        chat_server_message::NoticeCancelled { 6 },
        chat_server_message::BlockState { { pilot, true } },
        chat_server_message::CommandResult { { make_request_id(5), { "a", "b" } } },
        chat_server_message::Error { error },
    };
    ASSERT_EQ(messages.size(), std::variant_size_v<ChatServerMessage>);
    for (size_t i = 0; i < messages.size(); ++i) {
        Bytes const bytes = encode_chat_server_message(messages[i]);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], i);
        auto const back = decode_chat_server_message(bytes);
        ASSERT_TRUE(back) << back.error().display();
        EXPECT_EQ(*back, messages[i]) << wire_text(messages[i]);
    }
}

TEST(ChatRequest, Bytes)
{
    struct Case {
        const char* what;
        ChatRequest request;
        Bytes expected;
    };
    std::vector<Case> const cases = {
        { "a resume without cursors", chat_client_message::Resume {}, { 0, 0 } },
        { "a resume with a cursor", chat_client_message::Resume { { { chat_channel_ref::Direct { 300 }, 2 } } },
            { 0, 1, 2, 251, 0x2C, 0x01, 2 } },
        { "a send to the system channel quotes the epoch",
            chat_client_message::Send { make_request_id(9), chat_send_target::System { 4 }, "hi" },
            cat({ { 1 }, request_id(9), { 0, 4 }, text("hi") }) },
        { "a send to a pilot", chat_client_message::Send { make_request_id(9), chat_send_target::Direct { PilotId { 7 } }, "" },
            cat({ { 1 }, request_id(9), { 2, 7, 0 } }) },
        { "history of 50 before nothing",
            chat_client_message::LoadHistory { make_request_id(1), chat_channel_ref::Global {}, std::nullopt, 50 },
            cat({ { 2 }, request_id(1), { 1, 0, 50 } }) },
        { "a catch-up", chat_client_message::CatchUp { make_request_id(1), chat_channel_ref::System { ZoneId { 3 } }, 8, 50 },
            cat({ { 3 }, request_id(1), { 0, 3, 8, 50 } }) },
        { "mark read", chat_client_message::MarkRead { 4, 5 }, { 4, 4, 5 } },
        { "resolve a pilot", chat_client_message::ResolvePilot { make_request_id(2), "Vex" },
            cat({ { 5 }, request_id(2), text("Vex") }) },
        { "block a pilot", chat_client_message::SetBlocked { make_request_id(2), PilotId { 6 }, true },
            cat({ { 6 }, request_id(2), { 6, 1 } }) },
        { "report a message", chat_client_message::Report { make_request_id(2), 11, "spam" },
            cat({ { 7 }, request_id(2), { 11 }, text("spam") }) },
        { "a command with arguments", chat_client_message::Command { make_request_id(2), "roll", { "1", "d6" } },
            cat({ { 8 }, request_id(2), text("roll"), { 2 }, text("1"), text("d6") }) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_chat_request(c.request), c.expected) << c.what;
        auto const back = decode_chat_request(c.expected);
        ASSERT_TRUE(back) << c.what;
        EXPECT_EQ(*back, c.request) << c.what;
    }
}

} // namespace
} // namespace tervanix::net
