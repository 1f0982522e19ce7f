/*
 * Applies party messages to two separate views: the chat state through apply_party_message, and
 * the party HUD's snapshot and invitation through apply_party_view. On the chat side a visitor
 * picks the handler by message type; lines and notices for a current party both end in
 * append_party_line, which bounds the transcript and keeps the unread count. A change of party
 * wipes what belonged to the old one before the new id is stored. Neither function touches the
 * other's data, so each must be given the message to keep both views in step.
 */
#include "client/chat/party_state.h"

#include "common/saturating.h"
#include "common/unix_clock.h"
#include "net/value_checks.h"

#include <limits>

namespace tervanix::client::chat {

namespace ps = net::party_server;

namespace {

void reset_party_view(ChatState& chat)
{
    chat.party_lines.clear();
    chat.party_unread = 0;
    // A mark kept from the old party would be handed to the newness check for the new party's
    // lines.
    chat.last_party_sequence.reset();
    if (auto draft = chat.drafts.find(ChatTab::party()); draft != chat.drafts.end())
        draft->second.clear();
    chat.party_commands.clear(); // commands queued for the old party are dropped
}

void leave_party_tab(ChatState& chat)
{
    if (chat.tab.kind == ChatTab::Kind::Party)
        switch_tab(chat, ChatTab::system());
}

// Being on the party tab is not enough: a transcript that is scrolled up, minimised or hidden
// counts as unread.
bool party_transcript_read(const ChatState& chat)
{
    return chat.tab.kind == ChatTab::Kind::Party && chat.stick_to_newest && chat.mode != ChatWindowMode::Minimised
        && chat.chat_shown;
}

// A party notice can come before the chat's bootstrap has told the server's
// clock: it rides the control stream, the bootstrap the chat lane, and the
// two keep no order between them. Until then the local clock stands in for
// the server's, so the line is not stamped 00:00.
int64_t notice_time_ms(const ChatStore& store, ChatClock::time_point now)
{
    if (store.server_clock)
        return estimated_server_now(store, now);
    return unix_now_ms().value_or(0);
}

struct PartyMessageApplier {
    ChatState& chat;
    ChatClock::time_point now;

    void operator()(const ps::State& state)
    {
        if (state.party) {
            // An empty chat.party also compares unequal, so joining a first party resets too. A
            // repeated state for the same id keeps the transcript, draft and queued commands.
            if (chat.party != state.party->id) {
                reset_party_view(chat);
                chat.party = state.party->id;
            }
            chat.pending_invite.reset();
            return;
        }
        if (chat.party) {
            reset_party_view(chat);
            chat.party.reset();
        }
        leave_party_tab(chat);
    }

    void operator()(const ps::Invite& invite)
    {
        chat.pending_invite = invite.value.id;
        push_chat_notice(chat, net::party_invite_text(invite.value));
    }

    void operator()(const ps::InviteClosed& closed)
    {
        chat.pending_invite = net::after_invite_closed(chat.pending_invite, closed.id);
    }

    void operator()(const ps::Chat& chat_line)
    {
        auto const& line = chat_line.value;
        if (!net::party_chat_line_is_new(chat.party, chat.last_party_sequence, line))
            return;
        if (!net::validate_chat_text(line.body)) {
            chat.store.rejected_messages = saturating_add(chat.store.rejected_messages, uint64_t { 1 });
            return;
        }
        // The mark moves only after the text check has passed, so a rejected line is counted but
        // leaves the mark where it was.
        chat.last_party_sequence = line.sequence;
        // While the own pilot is unknown, every line counts as somebody else's and can raise the
        // unread count.
        bool const own = chat.own_pilot && *chat.own_pilot == line.sender;
        append_party_line(chat, PartyLine { line.sender_name, line.body, line.sent_at_ms }, !own);
    }

    void operator()(const ps::Notice& notice)
    {
        if (!chat.party) {
            push_chat_notice(chat, notice.text);
            return;
        }
        append_party_line(chat, PartyLine { std::nullopt, notice.text, notice_time_ms(chat.store, now) }, true);
    }
};

} // namespace

void apply_party_message(ChatState& chat, const net::PartyServerMessage& message, ChatClock::time_point now)
{
    std::visit(PartyMessageApplier { chat, now }, message);
}

void apply_party_view(std::optional<net::PartySnapshot>& party, std::optional<net::PartyInvite>& invite,
    const net::PartyServerMessage& message)
{
    if (auto const* state = std::get_if<ps::State>(&message)) {
        if (!state->party) {
            party.reset();
            return;
        }
        // With epoch 7 held, 6 is dropped while 7 and 8 replace the snapshot. Epochs of different
        // parties are not compared. The early return also leaves the invitation alone.
        if (party && party->id == state->party->id && party->epoch > state->party->epoch)
            return;
        party = state->party;
        if (party->members.size() > PARTY_MEMBERS_SHOWN)
            party->members.resize(PARTY_MEMBERS_SHOWN);
        invite.reset();
    } else if (auto const* offered = std::get_if<ps::Invite>(&message)) {
        invite = offered->value;
    } else if (auto const* closed = std::get_if<ps::InviteClosed>(&message)) {
        if (invite && invite->id == closed->id)
            invite.reset();
    }
}

void append_party_line(ChatState& chat, PartyLine line, bool count_unread)
{
    bool const read = party_transcript_read(chat);
    chat.party_lines.push_back(std::move(line));
    while (chat.party_lines.size() > PARTY_LINES_MAX)
        chat.party_lines.pop_front();
    // The count stops at its maximum; wrapping to 0 would read as nothing unread.
    if (count_unread && !read && chat.party_unread < std::numeric_limits<uint32_t>::max())
        ++chat.party_unread;
}

} // namespace tervanix::client::chat
