/*
 * Tests how the party server's messages change the chat's state: the party, its transcript, unread
 * count, draft, queued commands, pending invitation, tab and notices. state_of and party_line
 * build messages, and the fixture's apply() feeds them to apply_party_message. In Transitions and
 * in the sequence test the state carries over from row to row, so the order of the rows matters;
 * UnreadCounting starts every row from a new state.
 */
#include "client/chat/party_state.h"

#include "chat_fixture.h"
#include "common/unix_clock.h"

#include <gtest/gtest.h>

namespace tervanix::client::chat {
namespace {

using namespace testing;
namespace ps = net::party_server;

// Without an id the State carries no snapshot, which is how the server says that the pilot is in
// no party.
net::PartyServerMessage state_of(std::optional<uint64_t> party)
{
    if (!party)
        return ps::State {};
    net::PartySnapshot snapshot;
    snapshot.id = net::PartyId { *party };
    return ps::State { snapshot };
}

// The default sender 7 differs from the own pilot 1 set in UnreadCounting, so a line counts as
// someone else's unless a test says otherwise.
net::PartyServerMessage party_line(uint64_t party, uint64_t sequence, uint64_t sender = 7, std::string body = "hi")
{
    return ps::Chat { { net::PartyId { party }, sequence, 100, net::PilotId { sender }, "Vega", std::move(body) } };
}

struct PartyState : ::testing::Test {
    ChatState chat = new_chat_state();
    // Taken once for each test, so its messages share one instant and the result does not depend
    // on how fast the test runs.
    ChatClock::time_point now = ChatClock::now();
    void apply(const net::PartyServerMessage& message) { apply_party_message(chat, message, now); }
};

TEST_F(PartyState, Transitions)
{
    struct Step {
        const char* name;
        ChatTab start_tab;
        net::PartyServerMessage message;
        std::optional<uint64_t> party;
        size_t lines;
        bool invite_pending;
        ChatTab tab;
    };
    net::PartyInvite invite;
    invite.id = net::PartyInviteId { 9 };
    invite.inviter_name = "Vega";
    auto const sys = ChatTab::system();
    auto const party = ChatTab::party();
    // A State without a party always moves the view from Party to System, even when there was no
    // party before. The pending invitation goes with the joining of a party, not with the news of
    // having none.
    std::vector<Step> const steps {
        { "invited while alone", sys, ps::Invite { invite }, std::nullopt, 0, true, sys },
        { "no party keeps the invite, leaves the tab", party, state_of(std::nullopt), std::nullopt, 0, true, sys },
        { "joined P", sys, state_of(1), 1, 0, false, sys },
        { "a line of P", sys, party_line(1, 1), 1, 1, false, sys },
        { "the same P again keeps the transcript", sys, state_of(1), 1, 1, false, sys },
        { "moved to Q", sys, state_of(2), 2, 0, false, sys },
        { "a line of Q", party, party_line(2, 1), 2, 1, false, party },
        { "left while showing Party", party, state_of(std::nullopt), std::nullopt, 0, false, sys },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The tab, a queued command and a draft are set anew before each message, so the last row,
        // which leaves the party, has something to clear.
        switch_tab(chat, step.start_tab);
        chat.party_commands.emplace_back(std::in_place_type<net::party_command::Leave>);
        chat.drafts[ChatTab::party()] = "draft";
        apply(step.message);
        // Unwraps the id to a plain number so that both sides are optionals of the same type.
        EXPECT_EQ(chat.party ? std::optional(chat.party->value) : std::nullopt, step.party);
        EXPECT_EQ(chat.party_lines.size(), step.lines);
        EXPECT_EQ(chat.pending_invite.has_value(), step.invite_pending);
        EXPECT_EQ(chat.tab, step.tab);
    }
    EXPECT_EQ(chat.drafts[ChatTab::party()], "");
    EXPECT_TRUE(chat.party_commands.empty());
    EXPECT_EQ(chat.notices.front(), "Party invite from Vega");
}

TEST_F(PartyState, ChangingPartyResetsTheView)
{
    apply(state_of(1));
    apply(party_line(1, 4));
    chat.drafts[ChatTab::party()] = "half";
    chat.party_commands.emplace_back(std::in_place_type<net::party_command::Leave>);
    apply(state_of(2));
    EXPECT_TRUE(chat.party_lines.empty());
    EXPECT_EQ(chat.party_unread, 0u);
    EXPECT_FALSE(chat.last_party_sequence.has_value());
    EXPECT_EQ(chat.drafts[ChatTab::party()], "");
    EXPECT_TRUE(chat.party_commands.empty());
}

TEST_F(PartyState, PartyChatSequencesAndOtherParties)
{
    apply(state_of(1));
    struct Case {
        const char* name;
        net::PartyServerMessage message;
        size_t lines;
    };
    // A line is taken when it belongs to the current party and its sequence is above the last one
    // taken. After 5, another 5 and a 3 are dropped; 9 is taken despite the gap. The last row has
    // the right party and a new sequence, so its escape character alone keeps it out.
    std::vector<Case> const cases {
        { "first", party_line(1, 5), 1 },
        { "same sequence", party_line(1, 5), 1 },
        { "older", party_line(1, 3), 1 },
        { "after a gap", party_line(1, 9), 2 },
        { "another party", party_line(2, 10), 2 },
        { "bad text", party_line(1, 11, 7, "a\x1b[31m"), 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        apply(c.message);
        EXPECT_EQ(chat.party_lines.size(), c.lines);
    }
    // Just the line with bad text counts as rejected; the repeated, the older and the other
    // party's line are dropped without being counted.
    EXPECT_EQ(chat.store.rejected_messages, 1u);
}

TEST_F(PartyState, UnreadCounting)
{
    struct Case {
        const char* name;
        uint64_t sender;
        ChatTab tab;
        bool stick;
        ChatWindowMode mode;
        bool shown;
        uint32_t unread;
    };
    // Another pilot's line is read at once when the Party tab is at its newest line in a chat that
    // is shown and not minimised. A hidden chat counts it as unread even while composing.
    std::vector<Case> const cases {
        { "own line", 1, ChatTab::system(), true, ChatWindowMode::Open, true, 0 },
        { "other tab", 7, ChatTab::system(), true, ChatWindowMode::Open, true, 1 },
        { "party at newest", 7, ChatTab::party(), true, ChatWindowMode::Open, true, 0 },
        { "party scrolled up", 7, ChatTab::party(), false, ChatWindowMode::Open, true, 1 },
        { "minimised", 7, ChatTab::party(), true, ChatWindowMode::Minimised, true, 1 },
        { "chat hidden", 7, ChatTab::party(), true, ChatWindowMode::Composing, false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row sends sequence 1, which a state kept from the row before would drop as already
        // seen.
        chat = new_chat_state();
        chat.own_pilot = net::PilotId { 1 };
        apply(state_of(1));
        chat.tab = c.tab;
        chat.stick_to_newest = c.stick;
        chat.mode = c.mode;
        chat.chat_shown = c.shown;
        apply(party_line(1, 1, c.sender));
        EXPECT_EQ(chat.party_unread, c.unread);
    }
}

TEST_F(PartyState, TranscriptKeeps200Lines)
{
    apply(state_of(1));
    for (uint64_t s = 1; s <= 201; ++s)
        apply(party_line(1, s, 7, "line " + std::to_string(s)));
    ASSERT_EQ(chat.party_lines.size(), PARTY_LINES_MAX);
    EXPECT_EQ(chat.party_lines.front().body, "line 2");
}

TEST_F(PartyState, NoticesAndInvitations)
{
    // Without a party a notice goes to the chat's notices; in a party, as below, it becomes a
    // transcript line without a sender.
    apply(ps::Notice { "nobody here" });
    EXPECT_EQ(chat.notices.back(), "nobody here");

    // Sets the server's clock to 5000 at the fixture's instant. The notice is applied at that same
    // instant, so its stamp is exactly 5000.
    sync_server_clock(chat.store, 5000, now);
    apply(state_of(1));
    apply(ps::Notice { "Vega joined" });
    ASSERT_EQ(chat.party_lines.size(), 1u);
    EXPECT_EQ(chat.party_lines[0], (PartyLine { std::nullopt, "Vega joined", 5000 }));

    net::PartyInvite invite;
    invite.id = net::PartyInviteId { 4 };
    apply(ps::Invite { invite });
    // Closing is matched by id: 5 leaves the pending invitation 4 alone.
    apply(ps::InviteClosed { net::PartyInviteId { 5 } });
    EXPECT_EQ(chat.pending_invite, net::PartyInviteId { 4 });
    apply(ps::InviteClosed { net::PartyInviteId { 4 } });
    EXPECT_FALSE(chat.pending_invite.has_value());
}

// On entering the world again the party's notice can come before the chat
// has told the server's clock: it is stamped with the local clock, not 0.
TEST_F(PartyState, ANoticeBeforeTheServersClockIsKnownTakesTheLocalClock)
{
    apply(state_of(1));
    // The exact stamp cannot be known beforehand, so it is held between a reading before and one
    // after. sync_server_clock is not called in this test.
    int64_t const before = unix_now_ms().value_or(0);
    apply(ps::Notice { "You rejoined your party" });
    int64_t const after = unix_now_ms().value_or(0);
    ASSERT_EQ(chat.party_lines.size(), 1u);
    EXPECT_GE(chat.party_lines[0].sent_at_ms, before);
    EXPECT_LE(chat.party_lines[0].sent_at_ms, after);
}

} // namespace
} // namespace tervanix::client::chat
