// The pure rules beside the economy, party, chat and GM duty messages: what the
// economy window shows, which sample is kept, how party and chat requests are
// filled, how the view tick is split, and how the GM duty token is guarded.
#include "net/chat_requests.h"
#include "net/client_messages.h"
#include "net/economy_diagnostics.h"
#include "net/gm_messages.h"
#include "net/party_messages.h"
#include "net/quest_messages.h"
#include "net/wire_rules.h"
#include "tests/support/family_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::net {
namespace {

using samples::short_text;

// The find functions for zones and nodes report a missing entry as nullopt, while the name
// functions always produce something to display. The commodity lookup has no empty result and
// falls back to the id.
TEST(EconomyWindowRules, LookupsAndFallbacks)
{
    EconomyDiagnosticsSnapshot const s = samples::economy_snapshot();
    EXPECT_EQ(find_economy_commodity(s, "ore"), "Iron Ore");
    EXPECT_EQ(find_economy_commodity(s, "Ore"), "Ore"); // byte for byte, else the id itself
    EXPECT_EQ(find_economy_zone(s, ZoneId { 2 }), std::optional<std::string_view>("Beta"));
    EXPECT_EQ(find_economy_zone(s, ZoneId { 9 }), std::nullopt);
    // A lone unknown zone loses its number here, whereas the route texts below keep it, as in
    // "zone #70000".
    EXPECT_EQ(economy_zone_name(s, ZoneId { 9 }), "unknown zone");
    EXPECT_EQ(find_economy_node(s, EconomyNodeId { 4 }), std::optional<std::string_view>("Kestrel Refinery"));
    EXPECT_EQ(economy_node_name(s, EconomyNodeId { 99 }), "node #99");
    // Brackets mark the current hop, counted from 0. This fleet's hop brackets no stop, while hop
    // 1 of the shipment marks Beta.
    EXPECT_EQ(economy_route_text(s, s.fleets[0].route, s.fleets[0].current_hop), "Alpha -> Beta -> zone #70000");
    EXPECT_EQ(economy_route_text(s, s.shipments[0].route, 1), "Alpha -> [Beta] -> zone #3");
    EXPECT_EQ(economy_route_text(s, s.assignments[0].route, 0), "[Beta] -> Alpha");
    // An empty route shows a dash and reads no hop, although hop 0 was passed.
    EXPECT_EQ(economy_route_text(s, {}, 0), "-");
}

TEST(EconomyWindowRules, CoverageAgesAndArrivals)
{
    struct Case {
        std::string actual;
        std::string expected;
    };
    // Held as 64 bits so that the additions and texts built from it stay exact.
    constexpr uint64_t u32_max = std::numeric_limits<uint32_t>::max();
    // Event coverage adds the events dropped earlier to those carried, 64 + 5 = 69, and the total
    // stops at the 32-bit maximum: 3 + (maximum - 1) would exceed it by 2. Ages and arrivals are
    // differences of unsigned ticks, so a sample from the future or an arrival already past has to
    // give 0 instead of wrapping to a huge number. Coverage time counts 30 ticks to the second,
    // which makes 45 ticks 1.5s, and an absent value means that the stock does not run out.
    std::vector<Case> const cases = {
        { economy_coverage_text(32, 40), "32 of 40" },
        { economy_coverage_text(32, 32), "32" },
        { economy_events_coverage_text(64, 5), "64 of 69" },
        { economy_events_coverage_text(64, 0), "64" },
        { economy_events_coverage_text(64, ~uint64_t(0)), "64 of " + std::to_string(u32_max) },
        { economy_events_coverage_text(3, u32_max - 1), "3 of " + std::to_string(u32_max) },
        { economy_age_text(130, 100), "30t" },
        { economy_age_text(100, 130), "0t" },
        { economy_eta_text(130, 160), "30t" },
        { economy_eta_text(130, 100), "0t" },
        { economy_eta_text(130, std::nullopt), "-" },
        { coverage_time_text(45), "1.5s" },
        { coverage_time_text(0), "0.0s" },
        { coverage_time_text(std::nullopt), "infinite" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);

    EconomyDiagnosticsSnapshot s = samples::economy_snapshot();
    EXPECT_TRUE(is_bounded_projection(s)); // 40 nodes held, 2 carried
    EconomyDiagnosticsSnapshot complete;
    EXPECT_FALSE(is_bounded_projection(complete));
    // No list is cut short here; events lost before the window are enough to call the view
    // partial.
    complete.coverage.events_dropped_before_window = 1;
    EXPECT_TRUE(is_bounded_projection(complete));
}

TEST(EconomyWindowRules, StockDriftAndStorage)
{
    EconomyInventoryView inventory;
    inventory.on_hand_units = 10;
    inventory.reserved_outbound_units = 4;
    EXPECT_EQ(available_units(inventory), 6);
    // More is reserved than is on hand, 10 - 14, and the result stops at 0 instead of going
    // negative.
    inventory.reserved_outbound_units = 14;
    EXPECT_EQ(available_units(inventory), 0);

    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    struct Storage {
        double used, capacity, percentage;
    };
    // 50 of 200 is 25 percent, and 300 of 200 is held at 100. A capacity of zero or less, a
    // negative use and values that are not finite all give 0, so no NaN reaches the display.
    // Infinity over infinity belongs here because the division itself would yield NaN.
    for (Storage c : { Storage { 50, 200, 25 }, Storage { 300, 200, 100 }, Storage { 5, 0, 0 }, Storage { 5, -1, 0 },
             Storage { -5, 10, 0 }, Storage { nan, 10, 0 }, Storage { 5, nan, 0 }, Storage { inf, inf, 0 } })
        EXPECT_EQ(storage_percentage(c.used, c.capacity), c.percentage) << c.used << " / " << c.capacity;

    // The sample's ledger fields differ from each other, so leaving one out or giving it the wrong
    // sign changes the sum. Expected units come to -3 and are not clamped; accounted units come to
    // 21.
    EconomyConservationView ledger = samples::economy_snapshot().conservation[0];
    EXPECT_EQ(conservation_expected_units(ledger), 1 + 2 + 3 - 4 - 5);
    EXPECT_EQ(conservation_accounted_units(ledger), 6 + 7 + 8);
    struct Drift {
        bool complete;
        double drift;
        ConservationDrift shown;
    };
    // The tolerance applies to both signs and includes 0.000001, while 0.00001 is beyond it. An
    // incomplete ledger is partial even with a drift of 0, since the figure does not cover
    // everything. NaN must count as drifted: it compares false with any limit, so a test written
    // as "greater than the tolerance" would let it pass as ok.
    for (Drift c : { Drift { true, 0.0000005, ConservationDrift::ok }, Drift { true, -0.000001, ConservationDrift::ok },
             Drift { true, 0.00001, ConservationDrift::drifted }, Drift { false, 0, ConservationDrift::partial },
             Drift { true, nan, ConservationDrift::drifted } }) {
        ledger.complete = c.complete;
        ledger.drift_units = c.drift;
        EXPECT_EQ(conservation_drift(ledger), c.shown) << c.drift;
    }
    EXPECT_EQ(economy_label(EconomyNodeKind::TradeHub), "Trade hub");
    EXPECT_EQ(economy_label(EconomyFacilityStatus::BlockedOutput), "Output blocked");
    EXPECT_EQ(economy_label(EconomyEventKind::FleetDestroyed), "Fleet destroyed");
    EXPECT_EQ(economy_label(EconomyShipmentStatus::InTransit), "In transit");
    EXPECT_EQ(economy_label(EconomyAssignmentStatus::InProgress), "In progress");
    EXPECT_EQ(economy_label(EconomyFleetStatus::Destroyed), "Destroyed");
}

TEST(EconomyWindowRules, TheNewestSampleIsKept)
{
    // The planning cycle is derived from the sequence, 5 giving 51, so the test can tell which
    // sample is held and not just which number.
    auto sample = [](uint64_t sequence) {
        auto s = std::make_unique<EconomyDiagnosticsSnapshot>();
        s->sequence = sequence;
        s->planning_cycle = sequence * 10 + 1;
        return s;
    };
    auto held = std::make_unique<EconomyDiagnosticsSnapshot>();
    EXPECT_TRUE(keep_newest_economy_sample(held, sample(5)));
    EXPECT_EQ(held->planning_cycle, 51u);
    auto same = sample(5);
    // Same sequence but a different cycle, which makes a replacement visible.
    same->planning_cycle = 99;
    EXPECT_TRUE(keep_newest_economy_sample(held, std::move(same))); // an equal sequence replaces
    EXPECT_EQ(held->planning_cycle, 99u);
    // An older sample is refused and the held one stays, as the next line confirms.
    EXPECT_FALSE(keep_newest_economy_sample(held, sample(4)));
    EXPECT_EQ(held->sequence, 5u);
    // A missing sample counts as nothing to keep, so callers may pass an empty pointer.
    EXPECT_FALSE(keep_newest_economy_sample(held, nullptr));
}

TEST(ContractRules, TrackedQuestAndTexts)
{
    QuestLogView log = samples::quest_log();
    ASSERT_NE(find_active_quest(log), nullptr);
    EXPECT_EQ(find_active_quest(log)->revision, 9u);
    // The log tracks a contract that is not among its active ones. The lookup gives null, just as
    // it does when nothing is tracked, so callers need a single check.
    log.tracked = QuestInstanceId { 77 };
    EXPECT_EQ(find_active_quest(log), nullptr);
    log.tracked.reset();
    EXPECT_EQ(find_active_quest(log), nullptr);
    EXPECT_EQ(quest_refusal_text(QuestRefusalReason::Internal), "The contract service could not complete the request");
    EXPECT_EQ(quest_refusal_text(QuestRefusalReason::InvalidRequest), "The contract request was invalid");
    EXPECT_EQ(quest_ineligible_text(QuestIneligibleReason::OverlapsActiveQuest), "Overlaps an active objective");
}

// Each request becomes either a command for the server or a notice shown locally. Whatever the
// client can already tell is impossible is answered without sending anything.
TEST(PartyRules, ActionsBecomeCommandsOrLocalNotices)
{
    // The first field says whether the pilot is in a party, the second holds a pending invitation.
    // Being invited does not count as membership, so leaving with only an invitation still gives a
    // notice.
    PartyStanding const outside {};
    PartyStanding const invited { false, PartyInviteId { 300 } };
    PartyStanding const member { true, std::nullopt };
    auto notice = [](std::string_view text) { return PartyAction { PartyLocalNotice { std::string(text) } }; };
    struct Case {
        const char* what;
        PartyAction actual;
        PartyAction expected;
    };
    // An invitation takes no standing, because it is allowed outside a party too. Chat is trimmed
    // before it is checked: the tab at the end of "  hi there \t" disappears, the one inside
    // "a\tb" is refused, and a line of spaces becomes empty.
    std::vector<Case> const cases = {
        { "invite outside a party", party_invite("Ilo"), PartyCommand { party_command::Invite { "Ilo" } } },
        { "accept without invitation", party_accept(outside), notice("There is no pending party invite") },
        { "decline without invitation", party_decline(member), notice("There is no pending party invite") },
        { "accept", party_accept(invited), PartyCommand { party_command::Accept { PartyInviteId { 300 } } } },
        { "decline", party_decline(invited), PartyCommand { party_command::Decline { PartyInviteId { 300 } } } },
        { "leave outside", party_leave(invited), notice("You are not in a party") },
        { "kick outside", party_kick(outside, "Ilo"), notice("You are not in a party") },
        { "promote outside", party_promote(outside, "Ilo"), notice("You are not in a party") },
        { "chat outside", party_chat(outside, "hi"), notice("You are not in a party") },
        { "leave", party_leave(member), PartyCommand { party_command::Leave {} } },
        { "kick", party_kick(member, "Ilo"), PartyCommand { party_command::Kick { "Ilo" } } },
        { "promote", party_promote(member, "Ilo"), PartyCommand { party_command::Promote { "Ilo" } } },
        { "chat trimmed", party_chat(member, "  hi there \t"), PartyCommand { party_command::Chat { "hi there" } } },
        { "chat empty", party_chat(member, "   "), notice("message is empty") },
        { "chat with a tab inside", party_chat(member, "a\tb"), notice("message contains unsupported control characters") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    PartyInvite const invite { PartyInviteId { 300 }, PartyId { 5 }, PilotId { 43 }, "Ilo Venn", 0 };
    EXPECT_EQ(party_invite_text(invite), "Party invite from Ilo Venn");
    // The first argument is the invitation being shown, the second the one that closed. Closing
    // 301 must leave 300 on display.
    EXPECT_EQ(after_invite_closed(PartyInviteId { 300 }, PartyInviteId { 300 }), std::nullopt);
    EXPECT_EQ(after_invite_closed(PartyInviteId { 300 }, PartyInviteId { 301 }), PartyInviteId { 300 });
    PartyChatMessage line { PartyId { 5 }, 9, 0, PilotId { 43 }, "Ilo", "hi" };
    // A line is new only if it belongs to the pilot's current party and its sequence, 9 here, is
    // above the last one seen. With nothing seen yet, a line of that party is new; without a
    // party, none is.
    EXPECT_TRUE(party_chat_line_is_new(PartyId { 5 }, std::nullopt, line));
    EXPECT_TRUE(party_chat_line_is_new(PartyId { 5 }, 8, line));
    EXPECT_FALSE(party_chat_line_is_new(PartyId { 5 }, 9, line));
    EXPECT_FALSE(party_chat_line_is_new(PartyId { 6 }, std::nullopt, line));
    EXPECT_FALSE(party_chat_line_is_new(std::nullopt, std::nullopt, line));
}

TEST(ChatRequestRules, FreshIdsResumeBatchesAndPages)
{
    // Ids must differ between calls, so that replies can be told apart, and must not equal the
    // default value.
    EXPECT_NE(fresh_chat_request_id(), fresh_chat_request_id());
    EXPECT_NE(fresh_chat_request_id(), ChatRequestId {});

    // Channel i resumes after sequence i * 10, so a cursor's value reveals its position in the
    // list.
    auto cursors = [](size_t count) {
        std::vector<ChatCursor> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back({ chat_channel_ref::Direct { i }, i * 10 });
        return out;
    };
    auto resume_sizes = [&](size_t count) {
        std::vector<size_t> sizes;
        for (const ChatClientMessage& message : chat_resume_requests(cursors(count)))
            sizes.push_back(std::get<chat_client_message::Resume>(message).cursors.size());
        return sizes;
    };
    // No channels still produce one Resume with an empty list, so the request is sent even on a
    // first connection. It encodes as 0, 0: variant index and cursor count.
    EXPECT_EQ(resume_sizes(0), (std::vector<size_t> { 0 }));
    EXPECT_EQ(resume_sizes(4), (std::vector<size_t> { 4 }));
    // Four cursors fit in a message, so nine channels need three messages.
    EXPECT_EQ(resume_sizes(9), (std::vector<size_t> { 4, 4, 1 }));
    EXPECT_EQ(resume_sizes(100).size(), 16u); // the first 64 channels only
    auto const last = std::get<chat_client_message::Resume>(chat_resume_requests(cursors(100)).back());
    // The 64th channel has index 63, hence 630. The first 64 are kept in order, and the other 36
    // are dropped.
    EXPECT_EQ(last.cursors.back().after, 630u);
    EXPECT_EQ(encode_message(chat_resume_requests({}).front()), (std::vector<uint8_t> { 0, 0 }));

    auto const history = std::get<chat_client_message::LoadHistory>(
        chat_load_history_request(chat_channel_ref::Global {}, 77));
    EXPECT_EQ(history.limit, 50);
    EXPECT_EQ(history.before, 77u);

    chat_server_message::Gap const gap { chat_channel_ref::System { ZoneId { 3 } }, 41 };
    // After a gap, reading resumes from the last sequence the gap reports, 41, on the same channel
    // and in pages of 50.
    auto const first = std::get<chat_client_message::CatchUp>(chat_catch_up_after_gap(gap));
    EXPECT_EQ(first.after, 41u);
    EXPECT_EQ(first.limit, 50);
    EXPECT_EQ(first.channel, gap.channel);
    chat_server_message::CatchUpChunk chunk { first.request_id, gap.channel, {}, 91, true, true };
    // The next page starts where the chunk ended, at 91, under a new request id, so that its reply
    // cannot be confused with the previous one. It is requested only while more_after is set.
    auto const next = chat_next_catch_up(chunk);
    ASSERT_TRUE(next);
    EXPECT_EQ(std::get<chat_client_message::CatchUp>(*next).after, 91u);
    EXPECT_NE(std::get<chat_client_message::CatchUp>(*next).request_id, first.request_id);
    chunk.more_after = false;
    EXPECT_FALSE(chat_next_catch_up(chunk));

    ChatMessage direct;
    direct.channel = chat_channel_ref::Direct { 12 };
    direct.sequence = 30;
    // A read mark needs all three conditions: the message is direct, its conversation 12 is the
    // open one, and the flag is true. Each of the following lines breaks one of them.
    EXPECT_EQ(chat_mark_read(direct, 12, true), (ChatClientMessage { chat_client_message::MarkRead { 12, 30 } }));
    EXPECT_FALSE(chat_mark_read(direct, 12, false));
    EXPECT_FALSE(chat_mark_read(direct, 13, true));
    EXPECT_FALSE(chat_mark_read(direct, std::nullopt, true));
    direct.channel = chat_channel_ref::Global {};
    EXPECT_FALSE(chat_mark_read(direct, 12, true));

    auto const to_system = std::get<chat_client_message::Send>(chat_send_to_system(7, "hi"));
    EXPECT_EQ(to_system.target, (ChatSendTarget { chat_send_target::System { 7 } }));
    auto const to_pilot = std::get<chat_client_message::Send>(chat_send_direct(PilotId { 4 }, "hi"));
    EXPECT_EQ(to_pilot.target, (ChatSendTarget { chat_send_target::Direct { PilotId { 4 } } }));
    EXPECT_EQ(std::get<chat_client_message::ResolvePilot>(chat_resolve_pilot("Ilo")).name, "Ilo");
}

TEST(InputRules, ViewTickSplit)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    struct Case {
        double view_tick;
        ViewTickParts parts;
    };
    // 0.999 * 256 is 255.7 and becomes 255, so the fraction cannot carry into the next tick.
    // Negative values and NaN give zero, and values too large for 64 bits give the maximum with no
    // fraction. These have to be caught before the conversion, because casting an out-of-range
    // double to an integer is undefined in C++. The last row is 2^53, which must come through
    // exactly.
    std::vector<Case> const cases = {
        { 0.0, { 0, 0 } },
        { 12.5, { 12, 128 } },
        { 12.999, { 12, 255 } },
        { 7.001, { 7, 0 } },
        { -3.5, { 0, 0 } },
        { nan, { 0, 0 } },
        { -inf, { 0, 0 } },
        { inf, { ~uint64_t(0), 0 } },
        { 1e30, { ~uint64_t(0), 0 } },
        { 9007199254740992.0, { 9007199254740992u, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_view_tick(c.view_tick), c.parts) << c.view_tick;
}

TEST(GmDutyRules, TheDutyTokenNeverShowsAndIsBounded)
{
    auto messages = samples::gm_server_messages();
    // Taken before the message is moved from below. The token must be replaced in the text while
    // its presence stays visible, which helps when reading logs.
    std::string const text = wire_text(messages[0]);
    EXPECT_EQ(text.find("duty-token-123"), std::string::npos) << text;
    EXPECT_NE(text.find("duty_token: Some(SecretString([REDACTED]))"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("Accepted { presence: GmPresenceProjection { session_id: GmPresenceSessionId("))
        << text;

    // Removes the token before a message is passed on. Variants without one come through
    // unchanged.
    GmServerMessage const forwarded = without_duty_token(std::move(messages[0]));
    EXPECT_FALSE(std::get<gm_server::Accepted>(forwarded).duty_token);
    EXPECT_EQ(without_duty_token(gm_server::LoggedOut {}), (GmServerMessage { gm_server::LoggedOut {} }));

    struct Case {
        size_t length;
        bool usable;
    };
    // A usable token has 1 to 256 bytes. One outside that range is still removed from the message,
    // so a refused token does not linger there.
    for (Case c : { Case { 0, false }, Case { 1, true }, Case { 256, true }, Case { 257, false } }) {
        gm_server::Accepted accepted { {}, SecretString(std::string(c.length, 'k')) };
        auto const token = take_accepted_duty_token(accepted);
        EXPECT_EQ(token.has_value(), c.usable) << c.length;
        EXPECT_FALSE(accepted.duty_token) << "the token is taken out of the message";
    }
    gm_server::Accepted without {};
    EXPECT_FALSE(take_accepted_duty_token(without));

    // The frame a message was read from is wiped, decoded or not.
    SecretBytes const encoded = encode_gm_server_message(samples::gm_server_messages()[0]);
    // decode_gm_message writes to its input, so it needs a mutable copy. The frame keeps its
    // length and every byte becomes 0.
    std::vector<uint8_t> frame(encoded.bytes().begin(), encoded.bytes().end());
    ASSERT_TRUE(decode_gm_message(frame));
    EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 0));
}

} // namespace
} // namespace tervanix::net
