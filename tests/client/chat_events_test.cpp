#include "client/chat/chat_events.h"
#include "client/chat/composer_submit.h"

#include "chat_fixture.h"

#include <gtest/gtest.h>

namespace tervanix::client::chat {
namespace {

using namespace testing;
namespace csm = net::chat_server_message;
namespace ccm = net::chat_client_message;

constexpr uint64_t LANE = 3;

struct ChatEvents : ::testing::Test {
    ChatState chat = new_chat_state();
    ChatClock::time_point now = ChatClock::now();

    std::vector<net::ChatRequest> apply(ChatEvent event) { return apply_chat_server_message(chat, event, now); }
    std::vector<net::ChatRequest> server(net::ChatServerMessage message, uint64_t lane = LANE)
    {
        return apply(chat_event::Message { std::move(message), lane });
    }
    void open_lane() { apply(chat_event::LaneOpened { LANE }); }
    void bootstrap(uint32_t zone = 1, uint64_t epoch = 1)
    {
        net::ChatBootstrap boot;
        boot.membership = membership(zone, epoch);
        boot.server_now_ms = 10'000;
        boot.commands.push_back({ "roll", { "dice" }, "/roll <dice>", "Roll dice", {} });
        server(csm::Bootstrap { boot });
    }
    net::ChatRequestId pending_action(PendingPilotAction action)
    {
        net::ChatRequestId const id = new_chat_request_id();
        chat.pending_pilot_actions.emplace(id, std::move(action));
        return id;
    }
};

TEST_F(ChatEvents, MessagesOfAnotherLaneAreIgnored)
{
    open_lane();
    server(csm::Message { pilot_message(global_channel(), 1, 1) }, LANE - 1);
    EXPECT_EQ(find_channel(chat.store, global_channel()), nullptr);
    apply(chat_event::LaneClosed { "gone", LANE - 1 });
    EXPECT_EQ(chat.store.status, ChatLinkStatus::Syncing);
    EXPECT_TRUE(chat.notices.empty());

    apply(chat_event::LaneOpened { LANE - 1 });
    server(csm::Message { pilot_message(global_channel(), 1, 1) }, LANE - 1);
    EXPECT_NE(find_channel(chat.store, global_channel()), nullptr);
}

TEST_F(ChatEvents, LaneLifecycle)
{
    ChatState fresh = new_chat_state();
    std::vector<net::ChatRequest> sends;
    send_channel_message(chat, net::chat_send_target::Global {}, "queued", sends);
    auto const opened = apply(chat_event::LaneOpened { LANE });
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], net::ChatRequest { ccm::Resume {} });
    EXPECT_EQ(opened[1], sends[0]);

    bootstrap();
    EXPECT_EQ(chat.store.status, ChatLinkStatus::Ready);
    EXPECT_EQ(chat.store.membership, membership(1, 1));
    EXPECT_EQ(chat.commands.size(), 1u);
    EXPECT_EQ(estimated_server_now(chat.store, now), 10'000);

    chat.mode = ChatWindowMode::Composing;
    apply(chat_event::LaneClosed { "stream reset", LANE });
    EXPECT_EQ(chat.store.status, ChatLinkStatus::Offline);
    EXPECT_EQ(chat.mode, ChatWindowMode::Open);
    EXPECT_EQ(chat.notices.back(), "Chat unavailable: stream reset");

    auto const again = apply(chat_event::EventsLost {});
    EXPECT_EQ(chat.notices.back(), "Chat caught up after local congestion");
    EXPECT_EQ(again, resume_requests(chat));
}

TEST_F(ChatEvents, CatchUpChain)
{
    open_lane();
    struct Case {
        const char* name;
        bool page_complete;
        bool more_after;
        bool asks_again;
        bool still_catching_up;
    };
    std::vector<Case> const cases {
        { "partial page", false, true, false, true },
        { "complete, more follows", true, true, true, true },
        { "complete, caught up", true, false, false, false },
    };
    uint64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto const gap = server(csm::Gap { system_channel(4), 20 });
        ASSERT_EQ(gap.size(), 1u);
        auto const& first = std::get<ccm::CatchUp>(gap[0]);
        EXPECT_EQ(first.after, 20u);
        EXPECT_EQ(first.limit, 50);
        EXPECT_TRUE(find_channel(chat.store, system_channel(4))->catching_up);

        csm::CatchUpChunk chunk { first.request_id, system_channel(4),
            { pilot_message(system_channel(4), id, id + 20) }, id + 20, c.page_complete, c.more_after };
        ++id;
        auto const next = server(chunk);
        ASSERT_EQ(next.size(), c.asks_again ? 1u : 0u);
        if (c.asks_again) {
            EXPECT_EQ(std::get<ccm::CatchUp>(next[0]).after, chunk.through);
            EXPECT_NE(std::get<ccm::CatchUp>(next[0]).request_id, first.request_id);
        }
        EXPECT_EQ(find_channel(chat.store, system_channel(4))->catching_up, c.still_catching_up);
    }
    EXPECT_EQ(channel_unread(chat.store, system_channel(4)), 3u); // catch-up lines count
}

TEST_F(ChatEvents, GapOnAnUnknownChannelCreatesItsRecord)
{
    open_lane();
    auto const out = server(csm::Gap { direct_channel(77), 5 });
    ChannelRecord const* record = find_channel(chat.store, direct_channel(77));
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->catching_up);
    EXPECT_FALSE(record->newest_sequence.has_value());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<ccm::CatchUp>(out[0]).channel, direct_channel(77));
}

TEST_F(ChatEvents, HistoryPagesNeverCountAndSetTheCursorOnTheLastPage)
{
    open_lane();
    server(csm::HistoryChunk { {}, global_channel(), { pilot_message(global_channel(), 1, 5) }, 4, false, true });
    EXPECT_EQ(find_channel(chat.store, global_channel())->next_before, std::nullopt);
    server(csm::HistoryChunk { {}, global_channel(), { pilot_message(global_channel(), 2, 3) }, 2, true, true });
    ChannelRecord const* record = find_channel(chat.store, global_channel());
    EXPECT_EQ(record->next_before, 2u);
    EXPECT_TRUE(record->more_before);
    EXPECT_EQ(record->unread, 0u);
    EXPECT_EQ(record->history.size(), 2u);
}

TEST_F(ChatEvents, PagedCollectors)
{
    open_lane();
    bootstrap(1, 5);
    // Summaries: two pages, then replaced at once.
    server(csm::ConversationSummaries { { { 1, participant(7, "Vega"), pilot_message(direct_channel(1), 10, 1), 2 } },
        false });
    EXPECT_TRUE(chat.store.summaries.empty());
    EXPECT_NE(find_channel(chat.store, direct_channel(1)), nullptr); // last messages go in at once
    server(csm::ConversationSummaries { { { 2, participant(8, "Nova"), std::nullopt, 0 } }, true });
    EXPECT_EQ(chat.store.summaries.size(), 2u);
    EXPECT_TRUE(chat.summaries_page.empty());
    EXPECT_EQ(direct_unread_total(chat.store), 2u);

    // Blocked pilots.
    server(csm::BlockedPilots { { participant(3, "Mote") }, false });
    EXPECT_TRUE(chat.store.blocked.empty());
    server(csm::BlockedPilots { { participant(4, "Dust") }, true });
    EXPECT_EQ(chat.store.blocked.size(), 2u);

    // Notices: an old epoch is discarded; a system change abandons a begun list.
    server(csm::ActiveSystemNotices { 4, { notice_message(zone_notices(1), 20, 1) }, true });
    EXPECT_TRUE(chat.store.active_notices.empty());
    server(csm::ActiveSystemNotices { 5, { notice_message(zone_notices(1), 21, 1) }, false });
    server(csm::SystemChanged { membership(2, 6), 11'000 });
    server(csm::ActiveSystemNotices { 6, { notice_message(zone_notices(2), 22, 1) }, true });
    EXPECT_EQ(chat.store.active_notices.size(), 1u);
    EXPECT_TRUE(chat.store.active_notices.contains(22));
}

TEST_F(ChatEvents, SummariesCompletingWhileOnADirectTabOpenIt)
{
    open_lane();
    switch_tab(chat, ChatTab::direct(net::PilotId { 7 }));
    server(csm::ConversationSummaries { { { 1, participant(7, "Vega"), pilot_message(direct_channel(1), 10, 4), 2 } },
        true });
    ASSERT_EQ(chat.outgoing.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ccm::LoadHistory>(chat.outgoing[0]));
    EXPECT_EQ(std::get<ccm::MarkRead>(chat.outgoing[1]), (ccm::MarkRead { 1, 4 }));
    EXPECT_EQ(chat.reply_target, participant(7, "Vega"));
}

TEST_F(ChatEvents, PilotResolvedVariants)
{
    open_lane();
    struct Case {
        const char* name;
        PendingPilotAction action;
        bool found;
        std::string starting_draft;
        size_t requests;
        std::optional<std::string> notice;
        std::string final_draft; // of the tab current afterwards
        bool on_direct_tab;
    };
    std::vector<Case> const cases {
        { "block, found", pending_pilot_action::SetBlocked { true }, true, "", 1, std::nullopt, "", false },
        { "block, missing", pending_pilot_action::SetBlocked { true }, false, "", 0, "Pilot not found", "", false },
        { "tell, missing", pending_pilot_action::Tell {}, false, "", 0, "Pilot not found", "", false },
        { "tell, found", pending_pilot_action::Tell {}, true, "", 0, std::nullopt, "", true },
        { "tell text, missing, empty draft", pending_pilot_action::Tell { "hey" }, false, "", 0, "Pilot not found",
            "hey", false },
        { "tell text, missing, draft kept", pending_pilot_action::Tell { "hey" }, false, "mine", 0, "Pilot not found",
            "mine", false },
        { "tell text, found", pending_pilot_action::Tell { "hey" }, true, "", 1, std::nullopt, "", true },
        { "tell text refused", pending_pilot_action::Tell { "   " }, true, "", 0, "message is empty", "   ", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat = new_chat_state();
        chat.session = LANE;
        chat.drafts[ChatTab::system()] = c.starting_draft;
        net::ChatRequestId const id = pending_action(c.action);
        std::optional<net::ChatParticipant> pilot;
        if (c.found)
            pilot = participant(9, "Nova");
        auto const out = server(csm::PilotResolved { id, pilot });
        EXPECT_TRUE(chat.pending_pilot_actions.empty());
        ASSERT_EQ(out.size(), c.requests);
        if (c.requests == 1 && std::holds_alternative<pending_pilot_action::SetBlocked>(c.action)) {
            EXPECT_EQ(std::get<ccm::SetBlocked>(out[0]).pilot, net::PilotId { 9 });
        }
        if (c.requests == 1 && std::holds_alternative<pending_pilot_action::Tell>(c.action)) {
            auto const& send = std::get<ccm::Send>(out[0]);
            EXPECT_EQ(send.body, "hey");
            EXPECT_EQ(send.target, net::ChatSendTarget { net::chat_send_target::Direct { net::PilotId { 9 } } });
        }
        EXPECT_EQ(chat.notices.empty() ? std::nullopt : std::optional(chat.notices.back()), c.notice);
        EXPECT_EQ(chat.tab == ChatTab::direct(net::PilotId { 9 }), c.on_direct_tab);
        EXPECT_EQ(current_draft(chat), c.final_draft);
    }
    // An answer nobody asked for changes nothing.
    EXPECT_TRUE(server(csm::PilotResolved { new_chat_request_id(), participant(1, "x") }).empty());
}

TEST_F(ChatEvents, ErrorRetrySuffix)
{
    struct Case {
        std::optional<uint64_t> retry_after_ms;
        const char* notice;
    };
    for (const Case& c : std::vector<Case> { { 2500, "slow down (retry in 2.5s)" },
             { 1000, "slow down (retry in 1.0s)" }, { std::nullopt, "slow down" }, { 0, "slow down (retry in 0.0s)" } }) {
        SCOPED_TRACE(c.notice);
        open_lane();
        net::ChatError error;
        error.message = "slow down";
        error.retry_after_ms = c.retry_after_ms;
        server(csm::Error { error });
        EXPECT_EQ(chat.notices.back(), c.notice);
    }
}

TEST_F(ChatEvents, FailedSendResultRestoresTheText)
{
    open_lane();
    bootstrap();
    std::vector<net::ChatRequest> out;
    send_channel_message(chat, net::chat_send_target::Global {}, "lost line", out);
    auto const id = std::get<ccm::Send>(out[0]).request_id;

    net::ChatError error;
    error.message = "muted";
    error.current_membership = membership(9, 3);
    server(csm::SendResult { id, net::chat_send_result::Err { error } });
    EXPECT_EQ(chat.drafts[ChatTab::global()], "lost line");
    EXPECT_TRUE(chat.store.pending_sends.empty());
    EXPECT_EQ(chat.store.membership, membership(9, 3));
    EXPECT_EQ(chat.notices.back(), "muted");

    send_channel_message(chat, net::chat_send_target::Global {}, "kept", out);
    server(csm::SendResult { std::get<ccm::Send>(out[1]).request_id, net::chat_send_result::Ok { 1 } });
    EXPECT_TRUE(chat.store.pending_sends.empty());
}

TEST_F(ChatEvents, DirectMessagesUnreadAndMarkRead)
{
    open_lane();
    chat.own_pilot = net::PilotId { 1 };
    chat.store.summaries.push_back({ 50, participant(7, "Vega"), std::nullopt, 0 });
    switch_tab(chat, ChatTab::direct(net::PilotId { 7 }));
    set_active_channel(chat.store, direct_channel(50), true);

    auto out = server(csm::Message { pilot_message(direct_channel(50), 1, 1, 7, "Vega") });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<ccm::MarkRead>(out[0]), (ccm::MarkRead { 50, 1 }));
    EXPECT_EQ(chat.store.summaries.front().unread, 0u);
    EXPECT_EQ(channel_unread(chat.store, direct_channel(50)), 0u);

    chat.stick_to_newest = false;
    set_active_channel(chat.store, direct_channel(50), false);
    out = server(csm::Message { pilot_message(direct_channel(50), 2, 2, 7, "Vega") });
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(chat.store.summaries.front().unread, 1u);
    EXPECT_EQ(chat.reply_target, participant(7, "Vega"));
}

TEST_F(ChatEvents, OwnEchoWithoutReplyTargetMakesNoSummary)
{
    open_lane();
    chat.own_pilot = net::PilotId { 1 };
    server(csm::Message { pilot_message(direct_channel(60), 1, 1, 1, "Me") });
    EXPECT_NE(find_channel(chat.store, direct_channel(60)), nullptr);
    EXPECT_TRUE(chat.store.summaries.empty());
    EXPECT_FALSE(chat.reply_target.has_value());
}

TEST_F(ChatEvents, BadServerTextIsDroppedAndCounted)
{
    open_lane();
    auto message = pilot_message(direct_channel(5), 1, 1, 7, "Vega");
    message.body = "evil\u202Etext";
    server(csm::Message { message });
    EXPECT_EQ(chat.store.rejected_messages, 1u);
    EXPECT_EQ(find_channel(chat.store, direct_channel(5)), nullptr);
    EXPECT_TRUE(chat.store.summaries.empty());
}

TEST_F(ChatEvents, RedactionCancellationBlocksAndCommandResults)
{
    open_lane();
    server(csm::Message { notice_message(all_notices(), 5, 1) });
    server(csm::MessageRedacted { 5 });
    EXPECT_TRUE(chat.store.active_notices.empty());
    server(csm::Message { notice_message(all_notices(), 6, 2) });
    server(csm::NoticeCancelled { 6 });
    EXPECT_TRUE(chat.store.active_notices.empty());
    server(csm::BlockState { { participant(4, "Dust"), true } });
    EXPECT_EQ(chat.store.blocked.at(4), "Dust");
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back("line " + std::to_string(i));
    server(csm::CommandResult { { {}, lines } });
    EXPECT_EQ(chat.notices.size(), 8u);
    EXPECT_EQ(chat.notices.front(), "line 2");
}

TEST_F(ChatEvents, BlockAndUnblockAreAnsweredQuietlyAndTheListFollowsThem)
{
    open_lane();
    bootstrap();
    // What the composer and the server say to each other for one line; the
    // server names the pilot it finds and confirms the state it stored.
    auto const submit = [&](std::string line) {
        current_draft_mut(chat) = std::move(line);
        std::vector<net::ChatRequest> requests;
        submit_chat_line(chat, requests);
        for (const net::ChatRequest& request : requests) {
            auto const* lookup = std::get_if<ccm::ResolvePilot>(&request);
            if (!lookup)
                continue;
            EXPECT_EQ(lookup->name, "bo_2");
            for (const net::ChatRequest& answer : server(csm::PilotResolved { lookup->request_id, participant(9, "Bo_2") })) {
                auto const& set = std::get<ccm::SetBlocked>(answer);
                server(csm::BlockState { { participant(9, "Bo_2"), set.blocked } });
            }
        }
    };
    struct Step {
        const char* line;
        std::vector<std::string> notices; // all of them, oldest first
    };
    Step const steps[] = {
        { "/blocked", { "No blocked Pilots" } },
        { "/block bo_2", { "No blocked Pilots" } }, // a confirmed block adds no line
        { "/blocked", { "No blocked Pilots", "Blocked: Bo_2" } },
        { "/unblock bo_2", { "No blocked Pilots", "Blocked: Bo_2" } },
        { "/blocked", { "No blocked Pilots", "Blocked: Bo_2", "No blocked Pilots" } },
    };
    for (const Step& step : steps) {
        submit(step.line);
        EXPECT_EQ(std::vector<std::string>(chat.notices.begin(), chat.notices.end()), step.notices) << step.line;
    }
    EXPECT_TRUE(chat.store.blocked.empty());
    EXPECT_TRUE(chat.pending_pilot_actions.empty());
}

TEST_F(ChatEvents, UndeliverableRequests)
{
    open_lane();
    std::vector<net::ChatRequest> out;
    send_channel_message(chat, net::chat_send_target::Global {}, "retry me", out);
    apply(chat_event::RequestFailed { "chat is busy; try again", out[0] });
    EXPECT_EQ(chat.drafts[ChatTab::global()], "retry me");
    EXPECT_EQ(chat.store.status, ChatLinkStatus::Syncing);
    EXPECT_EQ(chat.notices.back(), "chat is busy; try again");

    net::ChatRequestId const id = pending_action(pending_pilot_action::Tell { "psst" });
    fail_chat_request(chat, ccm::ResolvePilot { id, "Vega" }, "chat is unavailable");
    EXPECT_EQ(current_draft(chat), "psst");
    EXPECT_EQ(chat.store.status, ChatLinkStatus::Offline);
}

TEST_F(ChatEvents, SendChatResultReportsAFullOrClosedChannel)
{
    auto [sender, receiver] = make_bounded_channel<net::ChatRequest>(1);
    std::vector<net::ChatRequest> out;
    send_channel_message(chat, net::chat_send_target::Global {}, "a", out);
    send_channel_message(chat, net::chat_send_target::Global {}, "b", out);
    send_chat_result(chat, sender, out);
    EXPECT_EQ(chat.notices.back(), "chat is busy; try again");
    EXPECT_EQ(chat.drafts[ChatTab::global()], "b");
}

} // namespace
} // namespace tervanix::client::chat
