/*
 * Drives the chat store's free functions with messages built by the fixture and checks the state
 * they leave behind. Most of it goes in through insert_message, which returns whether the line was
 * taken and whose last argument says if it may count as unread. From there the effects spread to
 * the channel's history, the window of seen ids, the unread counters and the active notices;
 * summaries, pending sends and blocked pilots have entry points of their own. Each test, and each
 * case in a table, starts from a fresh store, so nothing carries over. Within one store order
 * matters: ids are shared by all channels, while sequences belong to one channel.
 */
#include "client/chat/chat_store.h"

#include "chat_fixture.h"

#include <gtest/gtest.h>

namespace tervanix::client::chat {
namespace {

using namespace testing;

// A channel without a record gives the same empty list as one with no lines, so tests that must
// tell them apart ask find_channel.
std::vector<uint64_t> sequences(const ChatStore& store, const net::ChatChannelRef& channel)
{
    std::vector<uint64_t> out;
    if (auto const* record = find_channel(store, channel))
        for (const auto& message : record->history)
            out.push_back(message.sequence);
    return out;
}

TEST(ChatStore, InsertionIsIdempotentByIdAndBySequence)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> inserts; // id, sequence
        std::vector<bool> accepted;
        std::vector<uint64_t> history;
        uint32_t unread;
    };
    // The second case has an unseen id, 2, so it is the sequence 10 already held that turns it
    // away. The third arrives as 30, 10, 20 and must still read in ascending order.
    std::vector<Case> const cases {
        { "same message twice", { { 1, 10 }, { 1, 10 } }, { true, false }, { 10 }, 1 },
        { "new id, same sequence", { { 1, 10 }, { 2, 10 } }, { true, false }, { 10 }, 1 },
        { "older page merges in order", { { 3, 30 }, { 1, 10 }, { 2, 20 } }, { true, true, true }, { 10, 20, 30 }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatStore store;
        for (size_t i = 0; i < c.inserts.size(); ++i) {
            auto [id, sequence] = c.inserts[i];
            EXPECT_EQ(insert_message(store, pilot_message(global_channel(), id, sequence), true), c.accepted[i]);
        }
        EXPECT_EQ(sequences(store, global_channel()), c.history);
        EXPECT_EQ(channel_unread(store, global_channel()), c.unread);
        // newest_sequence is the highest seen, not the last inserted: after 30, 10, 20 it is still
        // 30.
        EXPECT_EQ(find_channel(store, global_channel())->newest_sequence, c.history.back());
    }
}

TEST(ChatStore, HistoryKeepsTheNewest500Sequences)
{
    ChatStore store;
    // Ids 1 to 500 get sequences 101 to 600, which fills the history exactly and leaves room below
    // 101 for an older line.
    for (uint64_t s = 1; s <= 500; ++s)
        insert_message(store, pilot_message(global_channel(), s, s + 100), false);
    // An older message than all 500 is taken and dropped at once.
    EXPECT_TRUE(insert_message(store, pilot_message(global_channel(), 9999, 5), false));
    auto history = sequences(store, global_channel());
    ASSERT_EQ(history.size(), 500u);
    EXPECT_EQ(history.front(), 101u);
    // A newer one pushes out the lowest.
    insert_message(store, pilot_message(global_channel(), 10000, 1000), false);
    // Sequence 1000 makes 501 lines, so 101 goes and 102 becomes the front.
    history = sequences(store, global_channel());
    EXPECT_EQ(history.front(), 102u);
    EXPECT_EQ(history.back(), 1000u);
}

TEST(ChatStore, ForgottenIdIsStillDroppedBySequence)
{
    ChatStore store;
    insert_message(store, pilot_message(global_channel(), 1, 10), false);
    // With id 1 this makes 4097 ids, enough to push id 1 out of the seen window. Spreading them
    // over 20 channels keeps the global channel from being evicted and each direct history near
    // 205 lines, well under its cap.
    for (uint64_t id = 2; id <= 4097; ++id)
        insert_message(store, pilot_message(direct_channel(id % 20), id, id), false);
    EXPECT_FALSE(store.seen_ids.contains(1));
    EXPECT_EQ(store.seen_order.size(), CHAT_SEEN_IDS_MAX);
    // The id is unknown again, so only sequence 10 in the channel's history can reject the line.
    // Unread counting is on here, so a line wrongly taken would also show in the count below.
    EXPECT_FALSE(insert_message(store, pilot_message(global_channel(), 1, 10), true));
    EXPECT_EQ(channel_unread(store, global_channel()), 0u);
}

TEST(ChatStore, UnreadCountsOnTheActiveAndOtherChannels)
{
    struct Case {
        const char* name;
        bool at_newest;
        bool count_unread;
        uint32_t global_unread; // Global is on screen
        uint32_t system_unread;
    };
    std::vector<Case> const cases {
        { "at newest line", true, true, 0, 1 },
        { "scrolled up", false, true, 1, 1 },
        { "history pages never count", false, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatStore store;
        set_active_channel(store, global_channel(), c.at_newest);
        insert_message(store, pilot_message(global_channel(), 1, 1), c.count_unread);
        // This channel is not on screen, so the scroll position has no say and only count_unread
        // decides. It needs a new id, but may reuse sequence 1.
        insert_message(store, pilot_message(system_channel(3), 2, 1), c.count_unread);
        EXPECT_EQ(channel_unread(store, global_channel()), c.global_unread);
        EXPECT_EQ(channel_unread(store, system_channel(3)), c.system_unread);
    }
}

TEST(ChatStore, ReachingTheNewestLineReadsTheChannelAndItsSummary)
{
    ChatStore store;
    insert_message(store, pilot_message(direct_channel(5), 1, 1), true);
    // Conversation 5 is the one behind direct_channel(5), which lets the store tie the summary to
    // the channel. Each keeps an unread count of its own.
    update_summary(store, 5, participant(7, "Vega"), pilot_message(direct_channel(5), 1, 1), true);
    // Opening the channel while scrolled up reads nothing; only reaching the newest line clears
    // the counts.
    set_active_channel(store, direct_channel(5), false);
    EXPECT_EQ(channel_unread(store, direct_channel(5)), 1u);
    set_active_channel(store, direct_channel(5), true);
    EXPECT_EQ(channel_unread(store, direct_channel(5)), 0u);
    EXPECT_EQ(store.summaries.front().unread, 0u);
}

TEST(ChatStore, TheThirtyThirdChannelEvictsTheOldestNotOnScreen)
{
    for (bool oldest_on_screen : { false, true }) {
        SCOPED_TRACE(oldest_on_screen ? "oldest on screen" : "nothing on screen");
        ChatStore store;
        // The channel is made active before it has any line, so the protection must hold for a
        // channel whose messages come later.
        if (oldest_on_screen)
            set_active_channel(store, direct_channel(0), true);
        for (uint64_t c = 0; c < 33; ++c)
            insert_message(store, pilot_message(direct_channel(c), c + 1, 1), true);
        EXPECT_EQ(store.channels.size(), CHAT_CHANNELS_MAX);
        EXPECT_EQ(find_channel(store, direct_channel(0)) != nullptr, oldest_on_screen);
        // With channel 0 on screen the eviction passes over it and takes the next oldest, channel
        // 1.
        EXPECT_EQ(find_channel(store, direct_channel(1)) != nullptr, !oldest_on_screen);
        // The ids of the dropped channel stay in the seen window.
        EXPECT_FALSE(insert_message(store, pilot_message(direct_channel(0), 1, 1), true) && !oldest_on_screen);
    }
}

TEST(ChatStore, AFloodOfDistinctChannelsStaysBounded)
{
    ChatStore store;
    for (uint64_t c = 0; c < 20000; ++c) {
        insert_message(store, pilot_message(direct_channel(c), c, 1), true);
        // Gaps name channels too, so the loop offers 40,000 distinct ones and both ways in must
        // respect the limit.
        mark_gap(store, system_channel(static_cast<uint32_t>(c)));
    }
    EXPECT_EQ(store.channels.size(), CHAT_CHANNELS_MAX);
    EXPECT_EQ(store.seen_ids.size(), CHAT_SEEN_IDS_MAX);
}

TEST(ChatStore, TextBreakingTheChatRulesIsDroppedAndCounted)
{
    struct Case {
        const char* name;
        std::string body;
        bool redacted;
        bool stored;
    };
    // A body of blanks counts as empty, yet an empty body passes when the message is redacted,
    // because redaction itself blanks the text. The bytes ff and fe never occur in UTF-8.
    std::vector<Case> const cases {
        { "plain", "hello", false, true },
        { "control character", "bell\x07", false, false },
        { "bidirectional override", "a\u202Eb", false, false },
        { "empty", "   ", false, false },
        { "redacted and empty", "", true, true },
        { "too long", std::string(513, 'x'), false, false },
        { "not UTF-8", "\xff\xfe", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatStore store;
        auto message = pilot_message(global_channel(), 1, 1);
        message.body = c.body;
        message.redacted = c.redacted;
        EXPECT_EQ(insert_message(store, message, true), c.stored);
        EXPECT_EQ(store.rejected_messages, c.stored ? 0u : 1u);
        // A rejected message must not leave an empty channel record behind, since that would use
        // up one of the limited channel places.
        EXPECT_EQ(find_channel(store, global_channel()) != nullptr, c.stored);
    }
}

TEST(ChatStore, NoticeLifecycle)
{
    // One fixed instant serves all the clock calls, so the time the test takes to run cannot shift
    // the estimates.
    auto const now = ChatClock::now();
    ChatStore store;
    insert_message(store, notice_message(zone_notices(3), 1, 1), false);
    insert_message(store, notice_message(all_notices(), 2, 1, /*active_until=*/5000), false);
    insert_message(store, notice_message(zone_notices(3), 3, 2, std::nullopt, /*supersedes=*/1), false);
    insert_message(store, pilot_message(global_channel(), 4, 1), false);
    // Notices 2 and 3 remain: 3 took the place of 1 when it was inserted.
    EXPECT_EQ(store.active_notices.size(), 2u);
    EXPECT_FALSE(store.active_notices.contains(1)); // superseded
    EXPECT_FALSE(store.active_notices.contains(4)); // plain lines are no notices

    sync_server_clock(store, 4000, now);
    EXPECT_TRUE(store.active_notices.contains(2));
    // The deadline itself already counts as expired: 4000 keeps the notice and 5000 drops it.
    // Syncing the clock does the removal, with no separate call.
    sync_server_clock(store, 5000, now);
    EXPECT_FALSE(store.active_notices.contains(2)); // expired
    // The estimate is the last synced server time plus the local time since then: 5000 + 250 =
    // 5250.
    EXPECT_EQ(estimated_server_now(store, now + std::chrono::milliseconds(250)), 5250);

    insert_message(store, notice_message(all_notices(), 5, 2), false);
    // Moving to zone 4 drops notice 3, which belongs to zone 3.
    set_membership(store, membership(4, 2)); // zone notices go, all-system ones stay
    EXPECT_FALSE(store.active_notices.contains(3));
    EXPECT_TRUE(store.active_notices.contains(5));

    cancel_notice(store, 5);
    EXPECT_TRUE(store.active_notices.empty());

    std::vector<net::ChatMessage> list;
    // Forty notices, ids 10 to 49, are more than the list may hold. Each uses its id as its
    // sequence, so id 10 is the oldest line of the channel.
    for (uint64_t id = 10; id < 50; ++id)
        list.push_back(notice_message(zone_notices(4), id, id));
    replace_active_notices(store, list);
    EXPECT_EQ(store.active_notices.size(), CHAT_NOTICE_LIST_MAX);
    // Redacting ends the notice but keeps its line in the history, with the text blanked. The line
    // is there because replacing the notice list also files the notices in their channel.
    redact_message(store, 10);
    EXPECT_FALSE(store.active_notices.contains(10));
    EXPECT_TRUE(find_channel(store, zone_notices(4))->history.front().redacted);
    EXPECT_EQ(find_channel(store, zone_notices(4))->history.front().body, "");
}

TEST(ChatStore, ServerClockStartsAtZero)
{
    ChatStore store;
    // Without a sync there is no server time to count on from, so the local clock must not leak
    // into the result.
    EXPECT_EQ(estimated_server_now(store, ChatClock::now()), 0);
}

TEST(ChatStore, DirectUnreadTotals)
{
    struct Case {
        const char* name;
        uint32_t summary_unread;
        uint32_t record_unread;
        uint32_t loose_record_unread; // a direct channel without a summary
        uint32_t total;
    };
    // A summary and its channel's record count the same messages, so the larger is taken, not the
    // sum. The third case gives max(2, 0) + 3 = 5.
    std::vector<Case> const cases {
        { "record above summary", 2, 5, 0, 5 },
        { "summary above record", 4, 1, 0, 4 },
        { "channel without summary adds its own", 2, 0, 3, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatStore store;
        // insert_message alone creates no summary, which is what keeps channel 2 loose below. The
        // ids start at 100 and 200 so the two channels never share one.
        for (uint32_t i = 0; i < c.record_unread; ++i)
            insert_message(store, pilot_message(direct_channel(1), 100 + i, 1 + i), true);
        for (uint32_t i = 0; i < c.loose_record_unread; ++i)
            insert_message(store, pilot_message(direct_channel(2), 200 + i, 1 + i), true);
        // Pushed by hand so that the summary's count can differ from the record's.
        store.summaries.push_back({ 1, participant(7, "Vega"), std::nullopt, c.summary_unread });
        EXPECT_EQ(direct_unread_total(store), c.total);
    }
}

TEST(ChatStore, LatestMessageFromFoldsOnlyAsciiCase)
{
    ChatStore store;
    insert_message(store, pilot_message(global_channel(), 1, 1, 7, "Vega"), false);
    insert_message(store, pilot_message(global_channel(), 2, 2, 7, "Vega"), false);
    insert_message(store, pilot_message(global_channel(), 3, 3, 8, "Émile"), false);
    ASSERT_NE(latest_message_from(store, global_channel(), "vEGA"), nullptr);
    // Vega has two lines, and the later one, id 2, must win.
    EXPECT_EQ(latest_message_from(store, global_channel(), "vEGA")->id, 2u);
    // The accented capital is byte for byte the same in both names and only "mile" is folded. In
    // the next check the accented letter differs in case, so nothing matches.
    EXPECT_NE(latest_message_from(store, global_channel(), "ÉMILE"), nullptr);
    EXPECT_EQ(latest_message_from(store, global_channel(), "éMILE"), nullptr);
    EXPECT_EQ(latest_message_from(store, direct_channel(1), "Vega"), nullptr);
}

TEST(ChatStore, PendingSendsKeepTheNewest64)
{
    ChatStore store;
    std::vector<net::ChatRequestId> ids(65);
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i].bytes[0] = static_cast<uint8_t>(i);
        // The 65th send pushes out the oldest and hands it back, so the caller learns which text
        // is no longer tracked.
        auto evicted = record_pending_send(store, ids[i], { net::chat_send_target::Global {}, std::to_string(i) });
        EXPECT_EQ(evicted.has_value(), i == 64);
        if (evicted) {
            EXPECT_EQ(evicted->body, "0");
        }
    }
    // An id already pending adds no entry, so nothing is evicted even with the list full. The
    // first body stays, as the take below shows: "5", not "again".
    EXPECT_FALSE(record_pending_send(store, ids[5], { net::chat_send_target::Global {}, "again" }).has_value());
    EXPECT_EQ(take_pending_send(store, ids[5])->body, "5");
    // Taking removes the entry, so a second answer to the same request finds nothing.
    EXPECT_FALSE(take_pending_send(store, ids[5]).has_value());
    EXPECT_FALSE(take_pending_send(store, ids[0]).has_value());
}

TEST(ChatStore, SummariesAndBlockedListsAreBounded)
{
    ChatStore store;
    for (uint64_t c = 0; c < 70; ++c)
        update_summary(store, c, participant(c, "p"), pilot_message(direct_channel(c), c, 1), true);
    EXPECT_EQ(store.summaries.size(), CHAT_SUMMARIES_MAX);
    // Conversations 0 to 69 came in and the front is now 6, so the six oldest went and 64 stay.
    EXPECT_EQ(store.summaries.front().conversation, 6u);
    // Updating a known conversation changes it in place: unread goes from 1 to 2, the peer becomes
    // pilot 99, and no other summary is pushed out.
    update_summary(store, 6, participant(99, "q"), pilot_message(direct_channel(6), 500, 2), true);
    EXPECT_EQ(store.summaries.front().unread, 2u);
    EXPECT_EQ(find_summary_by_peer(store, net::PilotId { 99 })->conversation, 6u);

    std::vector<net::ChatParticipant> pilots;
    // The 70 entries name 66 distinct pilots, ids 0 to 65, and the last four repeat 0 to 3 under
    // new names.
    for (uint64_t p = 0; p < 70; ++p)
        pilots.push_back(participant(p % 66, "n" + std::to_string(p)));
    replace_blocked(store, pilots);
    EXPECT_EQ(store.blocked.size(), 64u);
    // The list is full, so this passes only because pilot 1 is already on it; the flag set to true
    // blocks or renames, false unblocks.
    apply_block_state(store, { participant(1, "renamed"), true });
    EXPECT_EQ(store.blocked.at(1), "renamed");
    apply_block_state(store, { participant(1, "renamed"), false });
    EXPECT_FALSE(store.blocked.contains(1));
}

TEST(ChatStore, BlocksOneAtATimeStopAtTheLimit)
{
    ChatStore store;
    for (uint64_t p = 1; p <= CHAT_BLOCKED_MAX + 10; ++p)
        apply_block_state(store, { participant(p, "n"), true });
    EXPECT_EQ(store.blocked.size(), CHAT_BLOCKED_MAX);
    EXPECT_FALSE(store.blocked.contains(CHAT_BLOCKED_MAX + 1)) << "a new pilot beyond the limit is refused";

    // A full list still takes renames and unblocks, and room freed is used again.
    apply_block_state(store, { participant(1, "renamed"), true });
    EXPECT_EQ(store.blocked.at(1), "renamed");
    apply_block_state(store, { participant(2, "n"), false });
    // This pilot was refused in the loop above; the place freed by unblocking pilot 2 now lets it
    // in.
    apply_block_state(store, { participant(CHAT_BLOCKED_MAX + 5, "late"), true });
    EXPECT_EQ(store.blocked.size(), CHAT_BLOCKED_MAX);
    EXPECT_EQ(store.blocked.at(CHAT_BLOCKED_MAX + 5), "late");
}

TEST(ChatStore, ClearingKeepsTheSequenceSoCatchUpCannotRestoreLines)
{
    ChatStore store;
    insert_message(store, pilot_message(global_channel(), 1, 1), true);
    clear_channel(store, global_channel());
    EXPECT_TRUE(find_channel(store, global_channel())->history.empty());
    EXPECT_EQ(channel_unread(store, global_channel()), 0u);
    // Clearing removes the lines and the unread count but keeps the record and its newest
    // sequence, the mark that tells old lines from new ones once the history is empty.
    EXPECT_EQ(find_channel(store, global_channel())->newest_sequence, 1u);
    EXPECT_FALSE(insert_message(store, pilot_message(global_channel(), 1, 1), true));
}

} // namespace
} // namespace tervanix::client::chat
