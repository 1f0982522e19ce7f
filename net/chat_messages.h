#pragma once
// The chat lane's messages: ChatServerMessage, one frame each from the server,
// and ChatClientMessage (the client's chat request), one frame each to it.
//
// Everything here is plain data read and written field by field in the order
// declared; nothing is skipped, defaulted or tagged by name. The network
// thread carries these messages whole between the chat lane and the chat
// model without looking inside them.

#include "net/codec.h"
#include "net/ids.h"
#include "net/wire_shapes.h"

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::net {

// Matches an answer to the request that asked for it: 16 raw bytes, no count.
struct ChatRequestId {
    std::array<uint8_t, 16> bytes {};
    bool operator==(const ChatRequestId&) const = default;
};
TERVANIX_NEWTYPE(ChatRequestId, bytes);

// ---- channels ----

namespace chat_notice_scope {
using Global = Unit<"Global">;      // notices for everyone
using System = Single<"System", ZoneId>; // notices for one star system
} // namespace chat_notice_scope

using ChatNoticeScope = std::variant<chat_notice_scope::Global, chat_notice_scope::System>;
TERVANIX_VARIANT(ChatNoticeScope);

namespace chat_channel_ref {
using System = Single<"System", ZoneId>; // the chat of a star system
using Global = Unit<"Global">;
using Direct = Single<"Direct", uint64_t>; // a direct conversation, by its id
using ServerNotices = Single<"ServerNotices", ChatNoticeScope>;
} // namespace chat_channel_ref

using ChatChannelRef = std::variant<chat_channel_ref::System, chat_channel_ref::Global, chat_channel_ref::Direct,
    chat_channel_ref::ServerNotices>;
TERVANIX_VARIANT(ChatChannelRef);

// ---- messages and their parts ----

namespace chat_sender {

struct Pilot {
    PilotId id;
    std::string name; // the pilot's display name
    bool operator==(const Pilot&) const = default;
};
TERVANIX_RECORD(Pilot, field("id", &Pilot::id), field("name", &Pilot::name));

struct Server {
    std::string name; // the label shown as the sender
    bool operator==(const Server&) const = default;
};
TERVANIX_RECORD(Server, field("name", &Server::name));

using ChatSender = std::variant<Pilot, Server>;
TERVANIX_VARIANT(ChatSender);

} // namespace chat_sender

using chat_sender::ChatSender;

TERVANIX_ENUM(ChatNoticeSeverity, uint8_t, Info, Warning, Critical);

namespace chat_entry_kind {

using Message = Unit<"Message">; // an ordinary chat line

struct ServerNotice {
    ChatNoticeSeverity severity = ChatNoticeSeverity::Info;
    std::optional<int64_t> active_until_ms; // server clock
    std::optional<std::array<uint8_t, 16>> group;
    std::optional<uint64_t> supersedes; // the id of an earlier notice
    bool operator==(const ServerNotice&) const = default;
};
TERVANIX_RECORD(ServerNotice,
    field("severity", &ServerNotice::severity),
    field("active_until_ms", &ServerNotice::active_until_ms),
    field("group", &ServerNotice::group),
    field("supersedes", &ServerNotice::supersedes));

using ChatEntryKind = std::variant<Message, ServerNotice>;
TERVANIX_VARIANT(ChatEntryKind);

} // namespace chat_entry_kind

using chat_entry_kind::ChatEntryKind;

// One chat entry.
struct ChatMessage {
    uint64_t id = 0; // redactions, cancellations and reports name a message by it
    ChatChannelRef channel;
    uint64_t sequence = 0; // its place in the channel's order
    int64_t sent_at_ms = 0; // server clock
    ChatSender sender;
    ChatEntryKind kind;
    std::string body;
    bool redacted = false;
    bool operator==(const ChatMessage&) const = default;
};
TERVANIX_RECORD(ChatMessage,
    field("id", &ChatMessage::id),
    field("channel", &ChatMessage::channel),
    field("sequence", &ChatMessage::sequence),
    field("sent_at_ms", &ChatMessage::sent_at_ms),
    field("sender", &ChatMessage::sender),
    field("kind", &ChatMessage::kind),
    field("body", &ChatMessage::body),
    field("redacted", &ChatMessage::redacted));

// The star system whose chat the pilot is in.
struct ChatSystemMembership {
    ZoneId zone;
    std::string display; // the system tab's title
    uint64_t epoch = 0;  // quoted when sending to the system channel
    bool operator==(const ChatSystemMembership&) const = default;
};
TERVANIX_RECORD(ChatSystemMembership,
    field("zone", &ChatSystemMembership::zone),
    field("display", &ChatSystemMembership::display),
    field("epoch", &ChatSystemMembership::epoch));

// The server's announced limits; carried, never acted on by the client.
struct ChatLimits {
    uint16_t max_body_bytes = 0;
    uint16_t history_page_size = 0;
    uint16_t requests_per_minute = 0;
    bool operator==(const ChatLimits&) const = default;
};
TERVANIX_RECORD(ChatLimits,
    field("max_body_bytes", &ChatLimits::max_body_bytes),
    field("history_page_size", &ChatLimits::history_page_size),
    field("requests_per_minute", &ChatLimits::requests_per_minute));

TERVANIX_ENUM(ChatCommandPermission, uint8_t, Everyone, Moderator, Administrator);

// One server-side chat command.
struct ChatCommandSpec {
    std::string name; // without the slash
    std::vector<std::string> aliases;
    std::string usage;
    std::string description;
    ChatCommandPermission permission = ChatCommandPermission::Everyone;
    bool operator==(const ChatCommandSpec&) const = default;
};
TERVANIX_RECORD(ChatCommandSpec,
    field("name", &ChatCommandSpec::name),
    field("aliases", &ChatCommandSpec::aliases),
    field("usage", &ChatCommandSpec::usage),
    field("description", &ChatCommandSpec::description),
    field("permission", &ChatCommandSpec::permission));

struct ChatParticipant {
    PilotId id;
    std::string name;
    bool operator==(const ChatParticipant&) const = default;
};
TERVANIX_RECORD(ChatParticipant, field("id", &ChatParticipant::id), field("name", &ChatParticipant::name));

// One direct conversation of the pilot.
struct ChatConversationSummary {
    uint64_t conversation = 0;
    ChatParticipant peer;
    std::optional<ChatMessage> last_message;
    uint32_t unread = 0;
    bool operator==(const ChatConversationSummary&) const = default;
};
TERVANIX_RECORD(ChatConversationSummary,
    field("conversation", &ChatConversationSummary::conversation),
    field("peer", &ChatConversationSummary::peer),
    field("last_message", &ChatConversationSummary::last_message),
    field("unread", &ChatConversationSummary::unread));

// The server's opening account of the pilot's chat.
struct ChatBootstrap {
    ChatSystemMembership membership;
    int64_t server_now_ms = 0;
    uint32_t unread_direct = 0; // over all conversations
    ChatLimits limits;
    std::vector<ChatCommandSpec> commands;
    bool operator==(const ChatBootstrap&) const = default;
};
TERVANIX_RECORD(ChatBootstrap,
    field("membership", &ChatBootstrap::membership),
    field("server_now_ms", &ChatBootstrap::server_now_ms),
    field("unread_direct", &ChatBootstrap::unread_direct),
    field("limits", &ChatBootstrap::limits),
    field("commands", &ChatBootstrap::commands));

struct ChatBlockState {
    ChatParticipant pilot;
    bool blocked = false; // the pilot's block on that pilot is now on or off
    bool operator==(const ChatBlockState&) const = default;
};
TERVANIX_RECORD(ChatBlockState, field("pilot", &ChatBlockState::pilot), field("blocked", &ChatBlockState::blocked));

struct ChatCommandResult {
    ChatRequestId request_id;
    std::vector<std::string> lines; // the command's output
    bool operator==(const ChatCommandResult&) const = default;
};
TERVANIX_RECORD(ChatCommandResult,
    field("request_id", &ChatCommandResult::request_id),
    field("lines", &ChatCommandResult::lines));

// The client shows the message and never branches on the code.
TERVANIX_ENUM(ChatErrorCode, uint8_t, BadRequest, NotSignedIn, RateLimited, TooLong, Empty, UnknownChannel,
    NotInSystem, PilotNotFound, Blocked, PermissionDenied, UnknownCommand, Internal);

struct ChatError {
    std::optional<ChatRequestId> request_id; // absent: not tied to a request
    ChatErrorCode code = ChatErrorCode::BadRequest;
    std::string message; // shown to the pilot
    std::optional<uint64_t> retry_after_ms;
    std::optional<ChatSystemMembership> current_membership;
    bool operator==(const ChatError&) const = default;
};
TERVANIX_RECORD(ChatError,
    field("request_id", &ChatError::request_id),
    field("code", &ChatError::code),
    field("message", &ChatError::message),
    field("retry_after_ms", &ChatError::retry_after_ms),
    field("current_membership", &ChatError::current_membership));

namespace chat_send_result {
using Ok = Single<"Ok", uint64_t>; // the accepted message's id
using Err = Single<"Err", ChatError>;
} // namespace chat_send_result

using ChatSendResult = std::variant<chat_send_result::Ok, chat_send_result::Err>;
TERVANIX_VARIANT(ChatSendResult);

// ---- ChatServerMessage ----

namespace chat_server_message {

using Bootstrap = Single<"Bootstrap", ChatBootstrap>;
using Message = Single<"Message", ChatMessage>; // a live message

struct SendResult {
    ChatRequestId request_id;
    ChatSendResult result;
    bool operator==(const SendResult&) const = default;
};
TERVANIX_RECORD(SendResult, field("request_id", &SendResult::request_id), field("result", &SendResult::result));

// One page of earlier history.
struct HistoryChunk {
    ChatRequestId request_id;
    ChatChannelRef channel;
    std::vector<ChatMessage> messages;
    std::optional<uint64_t> next_before; // where the next earlier page starts
    bool page_complete = false;
    bool more_before = false;
    bool operator==(const HistoryChunk&) const = default;
};
TERVANIX_RECORD(HistoryChunk,
    field("request_id", &HistoryChunk::request_id),
    field("channel", &HistoryChunk::channel),
    field("messages", &HistoryChunk::messages),
    field("next_before", &HistoryChunk::next_before),
    field("page_complete", &HistoryChunk::page_complete),
    field("more_before", &HistoryChunk::more_before));

// One page of messages after a gap.
struct CatchUpChunk {
    ChatRequestId request_id;
    ChatChannelRef channel;
    std::vector<ChatMessage> messages;
    uint64_t through = 0; // the last sequence covered
    bool page_complete = false;
    bool more_after = false;
    bool operator==(const CatchUpChunk&) const = default;
};
TERVANIX_RECORD(CatchUpChunk,
    field("request_id", &CatchUpChunk::request_id),
    field("channel", &CatchUpChunk::channel),
    field("messages", &CatchUpChunk::messages),
    field("through", &CatchUpChunk::through),
    field("page_complete", &CatchUpChunk::page_complete),
    field("more_after", &CatchUpChunk::more_after));

struct SystemChanged {
    ChatSystemMembership membership;
    int64_t server_now_ms = 0;
    bool operator==(const SystemChanged&) const = default;
};
TERVANIX_RECORD(SystemChanged,
    field("membership", &SystemChanged::membership),
    field("server_now_ms", &SystemChanged::server_now_ms));

struct ActiveSystemNotices {
    uint64_t membership_epoch = 0;
    std::vector<ChatMessage> notices;
    bool page_complete = false;
    bool operator==(const ActiveSystemNotices&) const = default;
};
TERVANIX_RECORD(ActiveSystemNotices,
    field("membership_epoch", &ActiveSystemNotices::membership_epoch),
    field("notices", &ActiveSystemNotices::notices),
    field("page_complete", &ActiveSystemNotices::page_complete));

struct PilotResolved {
    ChatRequestId request_id;
    std::optional<ChatParticipant> pilot; // absent: no such pilot
    bool operator==(const PilotResolved&) const = default;
};
TERVANIX_RECORD(PilotResolved, field("request_id", &PilotResolved::request_id), field("pilot", &PilotResolved::pilot));

struct ConversationSummaries {
    std::vector<ChatConversationSummary> conversations;
    bool page_complete = false;
    bool operator==(const ConversationSummaries&) const = default;
};
TERVANIX_RECORD(ConversationSummaries,
    field("conversations", &ConversationSummaries::conversations),
    field("page_complete", &ConversationSummaries::page_complete));

struct BlockedPilots {
    std::vector<ChatParticipant> pilots;
    bool page_complete = false;
    bool operator==(const BlockedPilots&) const = default;
};
TERVANIX_RECORD(BlockedPilots,
    field("pilots", &BlockedPilots::pilots),
    field("page_complete", &BlockedPilots::page_complete));

struct Gap {
    ChatChannelRef channel;
    uint64_t after = 0; // the sequence after which messages were not delivered
    bool operator==(const Gap&) const = default;
};
TERVANIX_RECORD(Gap, field("channel", &Gap::channel), field("after", &Gap::after));

struct MessageRedacted {
    uint64_t message = 0; // its id
    bool operator==(const MessageRedacted&) const = default;
};
TERVANIX_RECORD(MessageRedacted, field("message", &MessageRedacted::message));

struct NoticeCancelled {
    uint64_t message = 0; // its id
    bool operator==(const NoticeCancelled&) const = default;
};
TERVANIX_RECORD(NoticeCancelled, field("message", &NoticeCancelled::message));

using BlockState = Single<"BlockState", ChatBlockState>;
using CommandResult = Single<"CommandResult", ChatCommandResult>;
using Error = Single<"Error", ChatError>;

using ChatServerMessage = std::variant<Bootstrap, Message, SendResult, HistoryChunk, CatchUpChunk, SystemChanged,
    ActiveSystemNotices, PilotResolved, ConversationSummaries, BlockedPilots, Gap, MessageRedacted, NoticeCancelled,
    BlockState, CommandResult, Error>;
TERVANIX_VARIANT(ChatServerMessage);

} // namespace chat_server_message

using chat_server_message::ChatServerMessage;

// ---- ChatClientMessage ----

// The last message the client holds in one channel.
struct ChatCursor {
    ChatChannelRef channel;
    uint64_t after = 0;
    bool operator==(const ChatCursor&) const = default;
};
TERVANIX_RECORD(ChatCursor, field("channel", &ChatCursor::channel), field("after", &ChatCursor::after));

namespace chat_send_target {
using System = Single<"System", uint64_t>; // the membership epoch the client holds
using Global = Unit<"Global">;
using Direct = Single<"Direct", PilotId>;
} // namespace chat_send_target

using ChatSendTarget = std::variant<chat_send_target::System, chat_send_target::Global, chat_send_target::Direct>;
TERVANIX_VARIANT(ChatSendTarget);

namespace chat_client_message {

struct Resume {
    std::vector<ChatCursor> cursors;
    bool operator==(const Resume&) const = default;
};
TERVANIX_RECORD(Resume, field("cursors", &Resume::cursors));

struct Send {
    ChatRequestId request_id;
    ChatSendTarget target;
    std::string body;
    bool operator==(const Send&) const = default;
};
TERVANIX_RECORD(Send, field("request_id", &Send::request_id), field("target", &Send::target), field("body", &Send::body));

struct LoadHistory {
    ChatRequestId request_id;
    ChatChannelRef channel;
    std::optional<uint64_t> before;
    uint16_t limit = 0;
    bool operator==(const LoadHistory&) const = default;
};
TERVANIX_RECORD(LoadHistory,
    field("request_id", &LoadHistory::request_id),
    field("channel", &LoadHistory::channel),
    field("before", &LoadHistory::before),
    field("limit", &LoadHistory::limit));

struct CatchUp {
    ChatRequestId request_id;
    ChatChannelRef channel;
    uint64_t after = 0;
    uint16_t limit = 0;
    bool operator==(const CatchUp&) const = default;
};
TERVANIX_RECORD(CatchUp,
    field("request_id", &CatchUp::request_id),
    field("channel", &CatchUp::channel),
    field("after", &CatchUp::after),
    field("limit", &CatchUp::limit));

struct MarkRead {
    uint64_t conversation = 0;
    uint64_t through = 0;
    bool operator==(const MarkRead&) const = default;
};
TERVANIX_RECORD(MarkRead, field("conversation", &MarkRead::conversation), field("through", &MarkRead::through));

struct ResolvePilot {
    ChatRequestId request_id;
    std::string name;
    bool operator==(const ResolvePilot&) const = default;
};
TERVANIX_RECORD(ResolvePilot, field("request_id", &ResolvePilot::request_id), field("name", &ResolvePilot::name));

struct SetBlocked {
    ChatRequestId request_id;
    PilotId pilot;
    bool blocked = false;
    bool operator==(const SetBlocked&) const = default;
};
TERVANIX_RECORD(SetBlocked,
    field("request_id", &SetBlocked::request_id),
    field("pilot", &SetBlocked::pilot),
    field("blocked", &SetBlocked::blocked));

struct Report {
    ChatRequestId request_id;
    uint64_t message = 0; // the reported message's id
    std::string reason;
    bool operator==(const Report&) const = default;
};
TERVANIX_RECORD(Report,
    field("request_id", &Report::request_id),
    field("message", &Report::message),
    field("reason", &Report::reason));

struct Command {
    ChatRequestId request_id;
    std::string name; // without the slash
    std::vector<std::string> args;
    bool operator==(const Command&) const = default;
};
TERVANIX_RECORD(Command, field("request_id", &Command::request_id), field("name", &Command::name), field("args", &Command::args));

using ChatClientMessage =
    std::variant<Resume, Send, LoadHistory, CatchUp, MarkRead, ResolvePilot, SetBlocked, Report, Command>;
TERVANIX_VARIANT(ChatClientMessage);

} // namespace chat_client_message

using chat_client_message::ChatClientMessage;
// What the network thread carries from the chat model to the chat lane.
using ChatRequest = ChatClientMessage;

// One frame's payload on the chat lane.
std::vector<uint8_t> encode_chat_request(const ChatRequest& request);
// One whole frame of the chat lane; bytes left over are refused.
std::expected<ChatServerMessage, CodecError> decode_chat_server_message(std::span<const uint8_t> bytes);

// The server's side, for the loopback test server.
std::vector<uint8_t> encode_chat_server_message(const ChatServerMessage& message);
std::expected<ChatRequest, CodecError> decode_chat_request(std::span<const uint8_t> bytes);

TERVANIX_WIRE_EXTERN(ChatMessage);
TERVANIX_WIRE_EXTERN(ChatServerMessage);
TERVANIX_WIRE_EXTERN(ChatClientMessage);

} // namespace tervanix::net
