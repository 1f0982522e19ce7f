/*
 * Drives the chat state directly, with no window or connection: each test builds a new state,
 * calls the chat functions on it and reads the fields they leave behind. Requests for the server
 * are gathered in a vector or in the state's own outgoing queue, where the tests inspect them.
 * Drafts are kept by tab, while request ids tie sends and pilot lookups to the entries waiting for
 * an answer. Many tests pin a limit or an order, so steps within a test often depend on the ones
 * before.
 */
#include "client/chat/chat.h"
#include "client/chat/chat_events.h"

#include "chat_fixture.h"

#include <gtest/gtest.h>

namespace tervanix::client::chat {
namespace {

using namespace testing;
namespace ccm = net::chat_client_message;

// The three drafts exist before anything is typed. The eviction test below counts on them when it
// adds 62 more to reach 65.
TEST(ChatState, StartsWithTheFixedTabsDrafts)
{
    ChatState const chat = new_chat_state();
    EXPECT_EQ(chat.drafts.size(), 3u);
    EXPECT_EQ(chat.tab, ChatTab::system());
    EXPECT_EQ(chat.store.status, ChatLinkStatus::Syncing);
    EXPECT_TRUE(chat.stick_to_newest);
    EXPECT_TRUE(chat.chat_shown);
}

TEST(ChatState, NinthNoticeDropsTheOldest)
{
    // Notices 1 to 9 go in and eight stay, so the front is "2": new ones join at the back and the
    // oldest leaves from the front.
    ChatState chat = new_chat_state();
    for (int i = 1; i <= 9; ++i)
        push_chat_notice(chat, std::to_string(i));
    ASSERT_EQ(chat.notices.size(), 8u);
    EXPECT_EQ(chat.notices.front(), "2");
    EXPECT_EQ(chat.notices.back(), "9");
}

TEST(ChatState, SentLinesMoveToTheNewestPlaceAndRecallSteps)
{
    ChatState chat = new_chat_state();
    // The second "one" does not make a fourth entry. The earlier one is taken out and the line
    // goes to the back, giving two, three, one.
    for (const char* line : { "one", "two", "three", "one" })
        remember_sent_line(chat, line);
    EXPECT_EQ(chat.sent_lines, (std::deque<std::string> { "two", "three", "one" }));

    chat.mode = ChatWindowMode::Composing;
    current_draft_mut(chat) = "typing";
    // An empty line is not remembered, but it still clears the draft and ends composing, just as
    // the checks below expect.
    remember_sent_line(chat, "");
    EXPECT_EQ(chat.sent_lines.size(), 3u);
    EXPECT_EQ(current_draft(chat), "");
    EXPECT_EQ(chat.mode, ChatWindowMode::Open);

    // One press of recall, with the draft and position it must leave. Position 0 is the newest
    // sent line, and no position means nothing is being recalled.
    struct Step {
        bool older;
        const char* draft;
        std::optional<size_t> position;
    };
    // With two, three, one stored, going older gives "one", "three", "two", and a further press
    // stays at "two", position 2. Going newer walks back to "one" and then to an empty draft
    // without a position, where another press changes nothing.
    std::vector<Step> const steps {
        { true, "one", 0 }, { true, "three", 1 }, { true, "two", 2 }, { true, "two", 2 },
        { false, "three", 1 }, { false, "one", 0 }, { false, "", std::nullopt },
        { false, "", std::nullopt },
    };
    // All steps run on one state, since each starts from the position the last one left.
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        recall_sent_line(chat, steps[i].older);
        EXPECT_EQ(current_draft(chat), steps[i].draft);
        EXPECT_EQ(chat.recall_position, steps[i].position);
    }
}

TEST(ChatState, NewerWhileNotRecallingClearsTheDraft)
{
    ChatState chat = new_chat_state();
    remember_sent_line(chat, "old");
    current_draft_mut(chat) = "half typed";
    // No recall is under way, yet stepping newer still empties the draft: the half-typed text is
    // not kept.
    recall_sent_line(chat, false);
    EXPECT_EQ(current_draft(chat), "");
}

TEST(ChatState, SendChannelMessageChecksAndTrims)
{
    struct Case {
        const char* body;
        bool sent;
        const char* text; // the body sent, or the notice
    };
    // Trimming comes before the empty check, so three spaces count as empty. Only the ends are
    // trimmed: "  hi there " is sent as "hi there".
    std::vector<Case> const cases {
        { "   ", false, "message is empty" },
        { "  hi there ", true, "hi there" },
        { "bad\x01", false, "message contains unsupported control characters" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ChatState chat = new_chat_state();
        std::vector<net::ChatRequest> out;
        EXPECT_EQ(send_channel_message(chat, net::chat_send_target::Global {}, c.body, out), c.sent);
        if (!c.sent) {
            // A refused message must leave no request behind, only a notice saying why.
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(chat.notices.back(), c.text);
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        auto const& send = std::get<ccm::Send>(out[0]);
        EXPECT_EQ(send.body, c.text);
        // The id in the request leads to the pending send, which holds the trimmed body and not
        // the text as typed.
        EXPECT_EQ(take_pending_send(chat.store, send.request_id)->body, c.text);
    }
    // Pending sends and lookups are found by request id, so two ids made in a row must differ.
    EXPECT_NE(new_chat_request_id(), new_chat_request_id());
}

TEST(ChatState, OpeningADirectConversation)
{
    ChatState chat = new_chat_state();
    open_direct_conversation(chat, participant(9, "Nova"));
    EXPECT_EQ(chat.tab, ChatTab::direct(net::PilotId { 9 }));
    EXPECT_EQ(chat.reply_target, participant(9, "Nova"));
    EXPECT_TRUE(chat.outgoing.empty()); // no summary: only the tab changes

    // The summary gives the conversation its channel, 44, and a last message made with 12. Both
    // numbers come back in the MarkRead below.
    chat.store.summaries.push_back({ 44, participant(7, "Vega"), pilot_message(direct_channel(44), 1, 12), 3 });
    open_direct_conversation(chat, participant(7, "Vega"));
    ASSERT_EQ(chat.outgoing.size(), 2u);
    auto const& history = std::get<ccm::LoadHistory>(chat.outgoing[0]);
    EXPECT_EQ(history.channel, direct_channel(44));
    EXPECT_EQ(history.before, std::nullopt);
    EXPECT_EQ(history.limit, 50);
    EXPECT_EQ(std::get<ccm::MarkRead>(chat.outgoing[1]), (ccm::MarkRead { 44, 12 }));

    // Emptied so that the count below covers the second opening alone. No history has arrived in
    // between, so having asked once is enough to keep the load from being queued again.
    chat.outgoing.clear();
    open_direct_conversation(chat, participant(7, "Vega"));
    ASSERT_EQ(chat.outgoing.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ccm::MarkRead>(chat.outgoing[0]));
}

TEST(ChatState, OutgoingQueueHoldsAtMost64)
{
    ChatState chat = new_chat_state();
    // Seventy requests are more than the queue takes. The test pins the length, not which requests
    // remain.
    for (int i = 0; i < 70; ++i)
        queue_chat_request(chat, ccm::MarkRead { 1, static_cast<uint64_t>(i) });
    EXPECT_EQ(chat.outgoing.size(), CHAT_OUTGOING_MAX);
}

TEST(ChatState, DraftEvictionSparesFixedAndCurrentTabs)
{
    // The three fixed drafts and 62 direct ones make 65, and the one for pilot 100 makes 66. Each
    // touch looks at one candidate: the first finds Global, which is fixed, and moves it to the
    // back; the second finds pilot 1 and drops that draft, leaving 65.
    ChatState chat = new_chat_state();
    for (uint64_t p = 1; p <= 62; ++p)
        chat.drafts[ChatTab::direct(net::PilotId { p })] = "d";
    // 65 drafts; Global is the least recently used tab.
    touch_tab(chat, ChatTab::global());
    // Touched in rising order after Global, so pilot 1 is next in line once Global has moved to
    // the back.
    for (uint64_t p = 1; p <= 62; ++p)
        touch_tab(chat, ChatTab::direct(net::PilotId { p }));
    // Written straight into the map, so the count rises without a call to `touch_tab` that could
    // evict something.
    chat.drafts[ChatTab::direct(net::PilotId { 100 })] = "new";
    EXPECT_EQ(chat.drafts.size(), 66u);
    touch_tab(chat, ChatTab::system());
    EXPECT_EQ(chat.drafts.size(), 66u); // Global went to the back, nothing evicted
    EXPECT_EQ(chat.tab_order.back(), ChatTab::global());
    touch_tab(chat, ChatTab::system());
    EXPECT_EQ(chat.drafts.size(), 65u);
    EXPECT_FALSE(chat.drafts.contains(ChatTab::direct(net::PilotId { 1 })));
}

TEST(ChatState, FailedSendGoesBackToAnEmptyDraftOnly)
{
    ChatState chat = new_chat_state();
    restore_failed_send(chat, { net::chat_send_target::Global {}, "lost" });
    EXPECT_EQ(chat.drafts[ChatTab::global()], "lost");
    // The draft already holds "lost", which the player may be editing, so the second failed text
    // is not put over it.
    restore_failed_send(chat, { net::chat_send_target::Global {}, "second" });
    EXPECT_EQ(chat.drafts[ChatTab::global()], "lost");
    restore_failed_send(chat, { net::chat_send_target::Direct { net::PilotId { 5 } }, "dm" });
    EXPECT_EQ(chat.drafts[ChatTab::direct(net::PilotId { 5 })], "dm");
}

TEST(ChatState, ResumeGroupsChannelsByFourThenResendsPendingSends)
{
    // `groups` lists how many cursors each Resume request must carry, in order.
    struct Case {
        size_t channels;
        std::vector<size_t> groups;
    };
    // With no channels there is still one Resume, with no cursors. Nine channels split into 4, 4
    // and 1, and 31 into seven groups of four and one of three.
    for (const Case& c : std::vector<Case> { { 0, { 0 } }, { 9, { 4, 4, 1 } }, { 31, { 4, 4, 4, 4, 4, 4, 4, 3 } } }) {
        SCOPED_TRACE(c.channels);
        ChatState chat = new_chat_state();
        for (uint64_t i = 0; i < c.channels; ++i)
            insert_message(chat.store, pilot_message(direct_channel(i), i + 1, 10 + i), false);
        mark_gap(chat.store, system_channel(1)); // a record without a sequence is not resumed
        std::vector<net::ChatRequest> sends;
        send_channel_message(chat, net::chat_send_target::Global {}, "first", sends);
        send_channel_message(chat, net::chat_send_target::Global {}, "second", sends);

        auto const requests = resume_requests(chat);
        // The two extra requests are the pending sends. This is an ASSERT because the lines below
        // index up to that size.
        ASSERT_EQ(requests.size(), c.groups.size() + 2);
        for (size_t g = 0; g < c.groups.size(); ++g)
            EXPECT_EQ(std::get<ccm::Resume>(requests[g]).cursors.size(), c.groups[g]);
        // The resends follow all the Resume groups, in the order they were sent, and equal the
        // first requests.
        EXPECT_EQ(requests[c.groups.size()], sends[0]);
        EXPECT_EQ(requests[c.groups.size() + 1], sends[1]);
    }
}

TEST(ChatState, UnansweredPilotLookupsAreBounded)
{
    ChatState chat = new_chat_state();
    // Matches the 1 that goes with each answer below.
    chat.session = 1;
    std::vector<net::ChatRequestId> ids;
    // Three more than fit, so ids 0 to 2 are pushed out and `ids[3]` becomes the oldest one left.
    for (size_t i = 0; i < CHAT_PILOT_LOOKUPS_MAX + 3; ++i) {
        ids.push_back(new_chat_request_id());
        remember_pilot_lookup(chat, ids.back(), pending_pilot_action::SetBlocked { true });
    }
    EXPECT_EQ(chat.pending_pilot_actions.size(), CHAT_PILOT_LOOKUPS_MAX);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(chat.pending_pilot_actions.contains(ids[i])) << "the oldest are forgotten";
    EXPECT_TRUE(chat.pending_pilot_actions.contains(ids[3]));

    // An answered lookup frees its place: the next one forgets nothing.
    auto answer = [&](const net::ChatRequestId& id) {
        apply_chat_server_message(chat,
            chat_event::Message { net::chat_server_message::PilotResolved { id, participant(7, "Vega") }, 1 },
            ChatClock::now());
    };
    answer(ids[10]);
    // The answer left one place free, so this lookup fills it and `ids[3]` is still there
    // afterwards.
    net::ChatRequestId const next = new_chat_request_id();
    remember_pilot_lookup(chat, next, pending_pilot_action::Tell {});
    EXPECT_EQ(chat.pending_pilot_actions.size(), CHAT_PILOT_LOOKUPS_MAX);
    EXPECT_TRUE(chat.pending_pilot_actions.contains(ids[3]));

    // Lookups answered one after another do not grow the order kept beside the map.
    for (int i = 0; i < 1000; ++i) {
        // The map is full when the loop begins, so the first round pushes out one old lookup. Each
        // answer then frees the place the next round takes, which is why the loop ends one below
        // the limit with `next` still waiting.
        net::ChatRequestId const id = new_chat_request_id();
        remember_pilot_lookup(chat, id, pending_pilot_action::Tell {});
        answer(id);
    }
    // The order may hold answered ids for a while, but a thousand rounds must not leave it longer
    // than twice the limit.
    EXPECT_LE(chat.pilot_lookup_order.size(), 2 * CHAT_PILOT_LOOKUPS_MAX);
    EXPECT_EQ(chat.pending_pilot_actions.size(), CHAT_PILOT_LOOKUPS_MAX - 1);
    EXPECT_TRUE(chat.pending_pilot_actions.contains(next));
}

} // namespace
} // namespace tervanix::client::chat
