/*
 * Turns a pilot's action into a PartyCommand to send, or into a PartyLocalNotice when the pilot's
 * standing or the chat text check rules it out. The action builders only read PartyStanding, so
 * accepting an invitation does not clear it; the caller must keep the standing current. Two
 * further helpers work out the pending invitation after a close and filter incoming chat lines.
 */
#include "net/party_messages.h"

#include "net/value_checks.h"
#include "net/wire_rules.h"

namespace tervanix::net {

namespace {

PartyAction not_in_party()
{
    return PartyLocalNotice { std::string(PARTY_NOT_IN_PARTY) };
}

PartyAction no_pending_invite()
{
    return PartyLocalNotice { std::string(PARTY_NO_PENDING_INVITE) };
}

} // namespace

PartyAction party_invite(std::string pilot_name)
{
    return PartyCommand { party_command::Invite { std::move(pilot_name) } };
}

PartyAction party_accept(const PartyStanding& standing)
{
    if (!standing.pending_invite)
        return no_pending_invite();
    return PartyCommand { party_command::Accept { *standing.pending_invite } };
}

PartyAction party_decline(const PartyStanding& standing)
{
    if (!standing.pending_invite)
        return no_pending_invite();
    return PartyCommand { party_command::Decline { *standing.pending_invite } };
}

PartyAction party_leave(const PartyStanding& standing)
{
    if (!standing.in_party)
        return not_in_party();
    return PartyCommand { party_command::Leave {} };
}

PartyAction party_kick(const PartyStanding& standing, std::string pilot_name)
{
    if (!standing.in_party)
        return not_in_party();
    return PartyCommand { party_command::Kick { std::move(pilot_name) } };
}

PartyAction party_promote(const PartyStanding& standing, std::string pilot_name)
{
    if (!standing.in_party)
        return not_in_party();
    return PartyCommand { party_command::Promote { std::move(pilot_name) } };
}

PartyAction party_chat(const PartyStanding& standing, std::string_view text)
{
    // Standing is judged before the text, so a refused line typed outside a party yields the party
    // notice, not the check's message.
    if (!standing.in_party)
        return not_in_party();
    auto checked = validate_chat_text(text);
    if (!checked)
        return PartyLocalNotice { std::string(chat_text_error_message(checked.error())) };
    return PartyCommand { party_command::Chat { std::move(*checked) } };
}

std::string party_invite_text(const PartyInvite& invite)
{
    return "Party invite from " + invite.inviter_name;
}

std::optional<PartyInviteId> after_invite_closed(std::optional<PartyInviteId> pending, PartyInviteId closed)
{
    // A close for another invitation leaves the pending one alone: with 8 pending, closing 7 still
    // returns 8.
    if (pending && *pending == closed)
        return std::nullopt;
    return pending;
}

bool party_chat_line_is_new(std::optional<PartyId> current_party, std::optional<uint64_t> last_sequence,
    const PartyChatMessage& line)
{
    if (!current_party || *current_party != line.party)
        return false;
    // Strictly above, so a repeated line is dropped: after 12, 12 fails and 13 passes. With
    // nothing kept yet, even sequence 0 passes.
    return !last_sequence || line.sequence > *last_sequence;
}

TERVANIX_WIRE_INSTANTIATE(PartyServerMessage);
TERVANIX_WIRE_INSTANTIATE(PartyCommand);
TERVANIX_WIRE_INSTANTIATE(PartyMember);

} // namespace tervanix::net
