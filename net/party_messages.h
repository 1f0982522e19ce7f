#pragma once
// Parties: PartyServerMessage (the pilot's party or none, invitations, party
// chat lines, notices), read from ServerReliable's Party variant, and
// PartyCommand, sent one a message in ClientReliable's Party variant. Party
// chat travels here, on the reliable stream, not on the chat lane.
//
// Also here: how the chat and the party HUD turn a pilot's action into a
// command or, when it cannot be sent, into a local notice.

#include "net/character_appearance.h"
#include "net/codec.h"
#include "net/ids.h"
#include "net/wire_shapes.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::net {

struct PartyId {
    uint64_t value = 0;
    auto operator<=>(const PartyId&) const = default;
};
TERVANIX_NEWTYPE(PartyId, value);

struct PartyInviteId {
    uint64_t value = 0;
    auto operator<=>(const PartyInviteId&) const = default;
};
TERVANIX_NEWTYPE(PartyInviteId, value);

TERVANIX_ENUM(PartyActivity, uint8_t, Space, Character, Transition);

struct PartyPresence {
    PartyActivity activity = PartyActivity::Space;
    uint8_t health = 0; // in 255ths of full
    uint8_t shield = 0; // in 255ths of full
    bool operator==(const PartyPresence&) const = default;
};
TERVANIX_RECORD(PartyPresence,
    field("activity", &PartyPresence::activity),
    field("health", &PartyPresence::health),
    field("shield", &PartyPresence::shield));

struct PartyMember {
    PilotId pilot;
    std::string name;
    CharacterAppearance appearance;
    std::optional<PartyPresence> presence; // absent when the server sends none
    bool operator==(const PartyMember&) const = default;
};
TERVANIX_RECORD(PartyMember,
    field("pilot", &PartyMember::pilot),
    field("name", &PartyMember::name),
    field("appearance", &PartyMember::appearance),
    field("presence", &PartyMember::presence));

struct PartySnapshot {
    PartyId id;
    uint64_t epoch = 0;
    PilotId leader;
    std::vector<PartyMember> members; // no bound of its own
    bool operator==(const PartySnapshot&) const = default;
};
TERVANIX_RECORD(PartySnapshot,
    field("id", &PartySnapshot::id),
    field("epoch", &PartySnapshot::epoch),
    field("leader", &PartySnapshot::leader),
    field("members", &PartySnapshot::members));

struct PartyInvite {
    PartyInviteId id; // accepting or declining quotes it
    PartyId party;
    PilotId inviter;
    std::string inviter_name;
    int64_t expires_at_ms = 0; // on the server's clock
    bool operator==(const PartyInvite&) const = default;
};
TERVANIX_RECORD(PartyInvite,
    field("id", &PartyInvite::id),
    field("party", &PartyInvite::party),
    field("inviter", &PartyInvite::inviter),
    field("inviter_name", &PartyInvite::inviter_name),
    field("expires_at_ms", &PartyInvite::expires_at_ms));

struct PartyChatMessage {
    PartyId party;
    uint64_t sequence = 0; // the line's place in the party's chat
    int64_t sent_at_ms = 0;
    PilotId sender;
    std::string sender_name;
    std::string body;
    bool operator==(const PartyChatMessage&) const = default;
};
TERVANIX_RECORD(PartyChatMessage,
    field("party", &PartyChatMessage::party),
    field("sequence", &PartyChatMessage::sequence),
    field("sent_at_ms", &PartyChatMessage::sent_at_ms),
    field("sender", &PartyChatMessage::sender),
    field("sender_name", &PartyChatMessage::sender_name),
    field("body", &PartyChatMessage::body));

namespace party_server {

struct State {
    std::optional<PartySnapshot> party; // absent: in no party
    bool operator==(const State&) const = default;
};
TERVANIX_RECORD(State, field("party", &State::party));

using Invite = Single<"Invite", PartyInvite>;

struct InviteClosed {
    PartyInviteId id;
    bool operator==(const InviteClosed&) const = default;
};
TERVANIX_RECORD(InviteClosed, field("id", &InviteClosed::id));

using Chat = Single<"Chat", PartyChatMessage>;

struct Notice {
    std::string text;
    bool operator==(const Notice&) const = default;
};
TERVANIX_RECORD(Notice, field("text", &Notice::text));

using PartyServerMessage = std::variant<State, Invite, InviteClosed, Chat, Notice>;
TERVANIX_VARIANT(PartyServerMessage);

} // namespace party_server

using party_server::PartyServerMessage;

namespace party_command {

struct Invite {
    std::string pilot; // the name as typed
    bool operator==(const Invite&) const = default;
};
TERVANIX_RECORD(Invite, field("pilot", &Invite::pilot));

struct Accept {
    PartyInviteId invite;
    bool operator==(const Accept&) const = default;
};
TERVANIX_RECORD(Accept, field("invite", &Accept::invite));

struct Decline {
    PartyInviteId invite;
    bool operator==(const Decline&) const = default;
};
TERVANIX_RECORD(Decline, field("invite", &Decline::invite));

using Leave = Unit<"Leave">;

struct Kick {
    std::string pilot;
    bool operator==(const Kick&) const = default;
};
TERVANIX_RECORD(Kick, field("pilot", &Kick::pilot));

struct Promote {
    std::string pilot;
    bool operator==(const Promote&) const = default;
};
TERVANIX_RECORD(Promote, field("pilot", &Promote::pilot));

struct Chat {
    std::string body; // trimmed and checked by the chat text check
    bool operator==(const Chat&) const = default;
};
TERVANIX_RECORD(Chat, field("body", &Chat::body));

using PartyCommand = std::variant<Invite, Accept, Decline, Leave, Kick, Promote, Chat>;
TERVANIX_VARIANT(PartyCommand);

} // namespace party_command

using party_command::PartyCommand;

// ---- from the pilot's action to a command ----

inline constexpr std::string_view PARTY_NO_PENDING_INVITE = "There is no pending party invite";
inline constexpr std::string_view PARTY_NOT_IN_PARTY = "You are not in a party";

// What the client knows when the pilot acts.
struct PartyStanding {
    bool in_party = false;
    std::optional<PartyInviteId> pending_invite;
};

// A text shown locally instead of sending anything.
struct PartyLocalNotice {
    std::string text;
    bool operator==(const PartyLocalNotice&) const = default;
};

using PartyAction = std::variant<PartyCommand, PartyLocalNotice>;

// "/invite": sent whether or not the pilot is in a party.
PartyAction party_invite(std::string pilot_name);
// "/accept", "/decline" and the HUD's buttons: need a pending invitation.
PartyAction party_accept(const PartyStanding& standing);
PartyAction party_decline(const PartyStanding& standing);
// "/leaveparty", "/partykick", "/partypromote" and party chat: need a party.
PartyAction party_leave(const PartyStanding& standing);
PartyAction party_kick(const PartyStanding& standing, std::string pilot_name);
PartyAction party_promote(const PartyStanding& standing, std::string pilot_name);
// A party chat line after the chat text check; a refused line becomes the
// check's message as a local notice.
PartyAction party_chat(const PartyStanding& standing, std::string_view text);

// "Party invite from " and the inviter's name.
std::string party_invite_text(const PartyInvite& invite);
// The pending invitation after InviteClosed: forgotten when it has that id.
std::optional<PartyInviteId> after_invite_closed(std::optional<PartyInviteId> pending, PartyInviteId closed);
// Whether the party chat keeps a line: it must be of the current party and
// above the last sequence kept.
bool party_chat_line_is_new(std::optional<PartyId> current_party, std::optional<uint64_t> last_sequence,
    const PartyChatMessage& line);

TERVANIX_WIRE_EXTERN(PartyServerMessage);
TERVANIX_WIRE_EXTERN(PartyCommand);
TERVANIX_WIRE_EXTERN(PartyMember);

} // namespace tervanix::net
