// The contract tracker, the Contract Log and the Contracts Agent window,
// drawn headless: the progress line and bar, which buttons each card
// enables and the requests they build, the one-request-a-frame rule and the
// texts the windows show for each state.

#include "client/contracts/contract_log.h"
#include "client/contracts/contract_tracker.h"
#include "client/contracts/contracts_agent.h"
#include "tests/client/contract_fixture.h"
#include "tests/client/ui_harness.h"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
using namespace contracts_fixture;
namespace cs = client::contracts;
namespace qo = net::quest_objective;
namespace qp = net::quest_progress;
namespace qr = net::quest_request;
using cs::ContractUiState;

// Well past the clock's zero, so a test can subtract seconds from it to age a message.
cs::ContractInstant const window_t0 = cs::ContractInstant {} + 1000s;

// Without a role the objective line has only the faction to name.
net::QuestObjectiveView bounty(std::optional<net::NpcRole> role, uint32_t count)
{
    return qo::Bounty { zone(), net::NpcFaction::HollowCrown, role, count };
}

// The zone differs from the Vesta Reach of the other objectives, so a line shows whose zone name
// it took. The dwell is in milliseconds, while the line prints seconds.
net::QuestObjectiveView survey(uint32_t dwell_ms)
{
    return qo::Survey { zone("Kessler Drift"), { 100, 200 }, 500, dwell_ms };
}

TEST(ContractProgress, LineAndFractionFollowTheObjectiveAndItsProgress)
{
    using S = net::QuestStatus;
    struct Case {
        const char* name;
        net::ActiveQuestView quest;
        std::string line;
        float fraction;
    };
    // The text rounds but the bar does not: 12.37 of 40 prints as 12.4 and fills 0.309. Progress
    // beyond the target is cut to it, so 55 of 40 prints 40.0 and fills 1. A ready status fills
    // the bar whatever the amount, here 1 of 40. A progress kind that does not match the objective
    // gives the synchronizing line and an empty bar, and so do a zero target and a NaN give an
    // empty bar instead of a bad division.
    Case const cases[] = {
        { "extract rounds to one decimal", active(1, extract(40), qp::Extract { 12.37 }), "Extract 12.4/40 Iron Ore in Vesta Reach",
            12.37f / 40 },
        { "extract beyond the target stops at it", active(1, extract(40), qp::Extract { 55 }),
            "Extract 40.0/40 Iron Ore in Vesta Reach", 1 },
        { "supply", active(1, supply(5), qp::Supply { 2 }), "Supply 2.0/5 Iron Ore to Harbor Station", 0.4f },
        { "bounty with a role", active(1, bounty(net::NpcRole::Pirate, 5), qp::Bounty { 2 }),
            "Destroy 2/5 Hollow Crown pirates in Vesta Reach", 0.4f },
        { "bounty without a role names the faction", active(1, bounty(std::nullopt, 3), qp::Bounty { 0 }),
            "Destroy 0/3 Hollow Crown in Vesta Reach", 0 },
        { "survey in seconds", active(1, survey(10000), qp::Survey { 3500 }), "Survey Kessler Drift - 3.5/10.0s", 0.35f },
        { "progress of another kind", active(1, survey(10000), qp::Extract { 3 }), "Kessler Drift objective synchronizing", 0 },
        { "supply of another kind names the destination's zone", active(1, supply(5), qp::Bounty { 1 }),
            "Vesta Reach objective synchronizing", 0 },
        { "ready to turn in fills the bar", active(1, extract(40), qp::Extract { 1 }, S::ReadyToTurnIn),
            "Extract 1.0/40 Iron Ore in Vesta Reach", 1 },
        { "a zero target gives an empty bar", active(1, extract(0), qp::Extract { 3 }), "Extract 0.0/0 Iron Ore in Vesta Reach", 0 },
        { "a progress that is not a number gives an empty bar", active(1, extract(40), qp::Extract { std::nan("") }),
            "Extract nan/40 Iron Ore in Vesta Reach", 0 },
    };
    for (Case const& c : cases) {
        EXPECT_EQ(cs::format_objective_progress(c.quest), c.line) << c.name;
        EXPECT_FLOAT_EQ(cs::progress_fraction(c.quest), c.fraction) << c.name;
    }
}

// Track depends on the busy flag alone. Abandon also needs an agent, and turning in further needs
// the issuing station and a finished objective, except that a supply may be turned in early.
TEST(ContractCards, ButtonsFollowTheAgentTheIssuerTheObjectiveAndTheBusyFlag)
{
    using S = net::QuestStatus;
    // Both agents share one visit and differ only in the station, so a changed result comes from
    // the issuer check. Station 7 is the issuer of these contracts.
    cs::CardAgent const here { agent_visit(), net::StationId { 7 } };
    cs::CardAgent const other_station { agent_visit(), net::StationId { 8 } };
    struct Case {
        const char* name;
        net::ActiveQuestView quest;
        std::optional<cs::CardAgent> agent;
        bool busy;
        bool track, abandon, turn_in;
        // Empty both when turning in is possible and when there is no reason to show, as in the
        // log or while busy.
        std::optional<std::string> hover;
    };
    // The row at another station is complete and ready, which shows that the wrong station blocks
    // turning in by itself. The busy row would have every button enabled if the flag were false.
    Case const cases[] = {
        { "in the log: tracking only", active(1, supply(), qp::Supply { 0 }), std::nullopt, false, true, false, false,
            std::nullopt },
        { "a supply at its issuer turns in before it is complete", active(1, supply(), qp::Supply { 0 }), here, false,
            true, true, true, std::nullopt },
        { "an incomplete extract at its issuer", active(1, extract(), qp::Extract { 1 }), here, false, true, true, false,
            "Objective incomplete" },
        { "a ready extract at its issuer", active(1, extract(), qp::Extract { 1 }, S::ReadyToTurnIn), here, false, true,
            true, true, std::nullopt },
        { "at another station", active(1, supply(), qp::Supply { 5 }, S::ReadyToTurnIn), other_station, false, true,
            true, false, "Return to the issuing station" },
        { "busy disables everything", active(1, supply(), qp::Supply { 5 }, S::ReadyToTurnIn), here, true, false, false,
            false, std::nullopt },
    };
    for (Case const& c : cases) {
        cs::ActiveCardButtons const b = cs::active_card_buttons(c.quest, c.agent, c.busy);
        EXPECT_EQ(b.track_enabled, c.track) << c.name;
        EXPECT_EQ(b.abandon_enabled, c.abandon) << c.name;
        EXPECT_EQ(b.turn_in_enabled, c.turn_in) << c.name;
        EXPECT_EQ(b.turn_in_hover, c.hover) << c.name;
    }
}

// One card drawn in a window of its own; the request of the frame.
struct CardHarness {
    UiHarness ui { 1280, 800 };
    // Holds a request only from the latest call of card, which clears it first.
    std::optional<net::QuestClientRequest> last;

    // Draws the card once and then, given an action, clicks the button of that label while drawing
    // with the same arguments. A null action leaves just the plain frame, whose log the caller can
    // inspect.
    void card(const net::ActiveQuestView& quest, const net::QuestLogView& log, std::optional<cs::CardAgent> agent, bool busy,
        const char* action)
    {
        auto draw = [&] {
            // A fixed place and size keep the buttons still between the frames of a click.
            ImGui::SetNextWindowPos({ 0, 0 });
            ImGui::SetNextWindowSize({ 900, 500 });
            ImGui::Begin("card");
            // Stored only when a frame returns a request, so the later frames of the same click
            // cannot wipe it.
            if (auto r = cs::show_active_contract_card(quest, log, agent, busy))
                last = r;
            ImGui::End();
        };
        last.reset();
        ui.frame(draw, true);
        if (action)
            ui.click(action, draw, true);
    }
};

// The log has revision 17 and tracks contract 1, so the same card code offers Track on the second
// contract and Untrack on the first.
TEST(ContractCards, EachButtonBuildsItsRequest)
{
    net::ActiveQuestView const first = active(1, supply(), qp::Supply { 0 });
    net::ActiveQuestView const second = active(2, supply(), qp::Supply { 0 });
    net::QuestLogView const log = log_of(17, 1, { first, second });
    cs::CardAgent const here { agent_visit(), net::StationId { 7 } };
    CardHarness h;

    h.card(second, log, std::nullopt, false, "Track");
    EXPECT_EQ(h.last, net::QuestClientRequest(qr::Track { net::QuestInstanceId { 2 }, 17 }));
    // Untracking is a Track request with no contract id; it still carries the log's revision.
    h.card(first, log, std::nullopt, false, "Untrack");
    EXPECT_EQ(h.last, net::QuestClientRequest(qr::Track { std::nullopt, 17 }));
    EXPECT_TRUE(h.ui.log().has_text("TRACKED"));
    // Abandoning and turning in are addressed to an agent, so these requests carry the visit,
    // which the tracking requests do not.
    h.card(first, log, here, false, "Abandon");
    EXPECT_EQ(h.last, net::QuestClientRequest(qr::Abandon { agent_visit(), net::QuestInstanceId { 1 }, 41 }));
    h.card(first, log, here, false, "Turn In");
    EXPECT_EQ(h.last, net::QuestClientRequest(qr::TurnIn { agent_visit(), net::QuestInstanceId { 1 }, 41 }));

    // Without an agent the two buttons are left out of the card altogether, not drawn disabled.
    h.card(first, log, std::nullopt, false, nullptr);
    EXPECT_FALSE(h.ui.item("Abandon")) << "a card in the log never offers Abandon";
    EXPECT_FALSE(h.ui.item("Turn In"));
    EXPECT_TRUE(h.ui.log().has_text("REWARD  1200 cr  |  2 tech"));
    EXPECT_TRUE(h.ui.log().has_text("ISSUER  Harbor Station"));

    // The agent and contract are those of the successful Turn In above; only the busy flag
    // differs.
    h.card(first, log, here, true, "Turn In");
    EXPECT_FALSE(h.last) << "a busy card's buttons do nothing";
}

TEST(ContractCards, DisabledTurnInSaysWhyUnlessOnlyBusy)
{
    CardHarness h;
    // A supply can be turned in at any progress, so at station 8 the station is the only thing
    // that disables the button.
    net::ActiveQuestView const quest = active(1, supply(), qp::Supply { 0 });
    net::QuestLogView const log = log_of(3, std::nullopt, { quest });
    auto draw = [&] {
        ImGui::SetNextWindowPos({ 0, 0 });
        ImGui::SetNextWindowSize({ 900, 500 });
        ImGui::Begin("card");
        (void)cs::show_active_contract_card(quest, log, cs::CardAgent { agent_visit(), net::StationId { 8 } }, false);
        ImGui::End();
    };
    h.ui.frame(draw, true);
    // The button is disabled here, so its hover text must appear without the button being usable.
    ASSERT_TRUE(h.ui.hover("Turn In", draw, true));
    EXPECT_TRUE(h.ui.log().has_hover_text("Return to the issuing station"));
}

TEST(ContractLog, OnlyTheFirstRequestOfAFrameCountsAndLaterCardsAreBusy)
{
    UiHarness ui(1280, 800);
    ContractUiState state;
    state.log = log_of(17, std::nullopt, { active(1, supply(), qp::Supply { 0 }), active(2, supply(), qp::Supply { 0 }) });
    bool open = true;
    std::optional<net::QuestClientRequest> request;
    // A frame without a request leaves the earlier one in place, so the result survives until it
    // is compared.
    auto draw = [&] {
        if (auto r = cs::show_contract_log(ui.context(), state, window_t0, open))
            request = r;
    };
    // The second frame is laid out with the sizes ImGui measured in the first.
    ui.frames(2, draw, true);
    EXPECT_TRUE(ui.log().has_text("2/3 ACTIVE  //  REV 0017"));
    // The first card's Track button: press it, and in the frame of the
    // release the second card is drawn busy.
    auto const first_track = std::ranges::find(ui.log().items, std::string("Track"), &UiItemRecord::label);
    // Stops the test before the end iterator is read.
    ASSERT_NE(first_track, ui.log().items.end());
    // Copied out, because the following frames log their items anew.
    UiRect const r = first_track->rect;
    ui.move_pointer((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    // ImGui has to see the pointer over the button before the press counts as a press on it.
    ui.frame(draw, true);
    ui.pointer_down(true);
    ui.frame(draw, true);
    // An ImGui button fires on release by default, so the request comes out of the next frame, and
    // that frame's log is the one examined below.
    ui.pointer_down(false);
    ui.frame(draw, true);
    EXPECT_EQ(request, net::QuestClientRequest(qr::Track { net::QuestInstanceId { 1 }, 17 }));
    std::vector<bool> enabled;
    for (UiItemRecord const& item : ui.log().items)
        if (item.label == "Track")
            enabled.push_back(item.enabled);
    // The first card was drawn enabled before its own click was known; the second came after it in
    // the same frame and was already busy.
    EXPECT_EQ(enabled, (std::vector<bool> { true, false }));

    // Drawing the log only returns the request. The caller has to note it in the state, and from
    // then on the whole window is busy, the first card included.
    cs::note_contract_request(state, *request, window_t0);
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().has_text("PROCESSING REQUEST"));
    for (UiItemRecord const& item : ui.log().items)
        if (item.label == "Track") {
            EXPECT_FALSE(item.enabled) << "every button waits for the answer";
        }
}

// Takes one window through no log, an empty log, a refusal and closing, changing the state between
// frames.
TEST(ContractLog, ShowsItsStatesAndClosesByItsButton)
{
    UiHarness ui(1280, 800);
    ContractUiState state;
    bool open = true;
    auto draw = [&] { (void)cs::show_contract_log(ui.context(), state, window_t0, open); };
    ui.frames(2, draw, true);
    EXPECT_TRUE(ui.log().has_text("LINK PENDING"));
    EXPECT_TRUE(ui.log().has_text("SYNCHRONIZING LOG"));

    // A log that has arrived but is empty reads differently from one still awaited. The revision
    // is padded to four digits, so 1 shows as 0001.
    state.log = log_of(1, std::nullopt, {});
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().has_text("NO ACTIVE CONTRACTS"));
    EXPECT_TRUE(ui.log().has_text("0/3 ACTIVE  //  REV 0001"));

    // The refusal carries a log of its own, here a copy of the one held. It is stamped 3.9 seconds
    // before the time the window is drawn at, so it still shows.
    cs::apply_quest_message(state,
        net::quest_server::Refused { net::QuestRequestKind::Track, net::QuestRefusalReason::InvalidTrackingTarget,
            std::nullopt, std::nullopt, *state.log },
        std::nullopt, window_t0 - 3900ms);
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().has_text("That contract cannot be tracked"));
    // The drawing time is fixed, so the refusal is made older instead. At exactly 4 seconds it is
    // gone, and drawing the window also clears it from the state.
    state.refusal->received_at = window_t0 - 4s;
    ui.frame(draw, true);
    EXPECT_FALSE(ui.log().has_text("That contract cannot be tracked"));
    EXPECT_FALSE(state.refusal);

    // The title bar's close button.
    ImGuiWindow* window = ImGui::FindWindowByName("Contract Log###contract_log_window");
    // The name has to match the window's full ImGui name, including the part after the hashes, or
    // nothing is found.
    ASSERT_NE(window, nullptr);
    ImRect const bar = window->TitleBarRect();
    // ImGui puts the close button at the right end of the title bar, a font size wide and inset by
    // the frame padding. With a padding of 4 and a font size of 13 its centre lies 10.5 pixels
    // from the edge.
    ui.move_pointer(bar.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2, (bar.Min.y + bar.Max.y) / 2);
    ui.frame(draw, true);
    ui.pointer_down(true);
    ui.frame(draw, true);
    ui.pointer_down(false);
    ui.frame(draw, true);
    EXPECT_FALSE(open);

    // One more frame is needed, since the one that took the click began with the log still open.
    ui.frame(draw, true);
    EXPECT_FALSE(ui.log().has_text("Active Contracts")) << "a closed log draws nothing";
}

// The arguments are the screen, the margin taken off it, the smallest size and the largest size.
TEST(ContractWindows, SizeFollowsTheScreenWithinBounds)
{
    using W = cs::WindowSize;
    // 600 - 64 = 536 and 400 - 80 = 320 both fall below the minimum, so the minimum wins even
    // though it exceeds the room left by the margins.
    EXPECT_EQ(cs::contract_window_size({ 600, 400 }, { 64, 80 }, { 540, 360 }, { 820, 680 }), (W { 540, 360 }));
    // 800 - 64 = 736 and 600 - 80 = 520 lie within the bounds and are used as they are.
    EXPECT_EQ(cs::contract_window_size({ 800, 600 }, { 64, 80 }, { 540, 360 }, { 820, 680 }), (W { 736, 520 }));
    // 2560 - 64 = 2496 and 1440 - 80 = 1360 are both cut to the maximum.
    EXPECT_EQ(cs::contract_window_size({ 2560, 1440 }, { 64, 80 }, { 540, 360 }, { 820, 680 }), (W { 820, 680 }));
    EXPECT_EQ(cs::contract_window_size({ 1920, 1080 }, { 64, 64 }, { 560, 400 }, { 920, 720 }), (W { 920, 720 }));
}

TEST(ContractTracker, DrawsOnlyWithActiveContracts)
{
    UiHarness ui(1280, 800);
    ContractUiState state;
    bool open = false;
    bool clicked = false;
    // The tracker is called first in the expression, so it is drawn in every frame even after a
    // click has been seen, and a click once seen stays recorded.
    auto draw = [&] { clicked = cs::show_contract_tracker(ui.context(), state, 12, open) || clicked; };
    ui.frames(2, draw, true);
    EXPECT_TRUE(ui.log().texts.empty()) << "no log, no tracker";
    state.log = log_of(2, std::nullopt, {});
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().texts.empty()) << "no active contracts, no tracker";

    // The tracked id is 9 while the only active contract is 1. The tracker still draws and counts
    // the contract, but has nothing to follow.
    state.log = log_of(2, 9, { active(1, supply(), qp::Supply { 0 }) });
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().has_text("NO CONTRACT TRACKED")) << "a tracked id that is not active";
    EXPECT_TRUE(ui.log().has_text("01/03"));

    // The tracked contract is the second of three, so its extract line shows that the tracker
    // looks the id up and does not take the first contract.
    state.log = log_of(2, 2,
        { active(1, supply(), qp::Supply { 0 }), active(2, extract(), qp::Extract { 10 }, net::QuestStatus::ReadyToTurnIn),
            active(3, supply(), qp::Supply { 0 }) });
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().has_text("03/03"));
    EXPECT_TRUE(ui.log().has_text("READY TO TURN IN"));
    // Being ready does not change the printed amount, which stays 10 of 40.
    EXPECT_TRUE(ui.log().has_text("Extract 10.0/40 Iron Ore in Vesta Reach"));

    // A click is reported in two ways: the return value turns true and the open flag is set.
    ui.click("OPEN LOG", draw, true);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(open);
}

// Goes from no board through an empty and a filled one to the tab of active contracts, keeping one
// state throughout.
TEST(ContractsAgent, HeaderTabsAndOfferStates)
{
    UiHarness ui(1280, 800);
    ContractUiState state;
    std::optional<net::QuestClientRequest> request;
    auto draw = [&] {
        if (auto r = cs::show_contracts_agent(ui.context(), agent_visit(), state, window_t0))
            request = r;
    };
    ui.frames(2, draw, true);
    EXPECT_TRUE(ui.log().has_text("LINK PENDING"));
    EXPECT_TRUE(ui.log().has_text("SYNCHRONIZING BOARD"));
    EXPECT_EQ(state.agent_visit, agent_visit()) << "the window opens the visit it is drawn for";

    // The cycle is padded to two digits, so 7 shows as 07.
    state.board = board_of(7, {});
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().has_text("CYCLE 07"));
    EXPECT_TRUE(ui.log().has_text("NO OFFERS THIS CYCLE"));
    EXPECT_TRUE(ui.log().has_text("Harbor Station"));
    // The padding is only a minimum width; a longer cycle number is shown whole.
    state.board->cycle = 123;
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().has_text("CYCLE 123"));

    // One offer can be accepted and one cannot, so the two Accept buttons carry the same label but
    // behave differently.
    state.board = board_of(7,
        { offer(10), offer(11, net::quest_eligibility::Ineligible { net::QuestIneligibleReason::AcceptedThisCycle }) });
    ui.frame(draw, true);
    EXPECT_TRUE(ui.log().has_text("Supply 5 Iron Ore to Harbor Station"));
    ui.click("Accept", draw, true); // the last Accept: the ineligible offer's
    // The click on the disabled button yields no request, and with the pointer resting on it the
    // reason is shown.
    EXPECT_FALSE(request);
    EXPECT_TRUE(ui.log().has_hover_text("Already accepted this cycle"));
    auto const first_accept = std::ranges::find(ui.log().items, std::string("Accept"), &UiItemRecord::label);
    ASSERT_NE(first_accept, ui.log().items.end());
    UiRect const r = first_accept->rect;
    // The click by label above reached the last Accept, so the first one is pressed by its
    // rectangle: move, press and release, with a frame after each.
    ui.move_pointer((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    ui.frame(draw, true);
    ui.pointer_down(true);
    ui.frame(draw, true);
    ui.pointer_down(false);
    ui.frame(draw, true);
    // The request names the visit, the offer and the board's cycle, which is 7 again since the
    // board was replaced after 123.
    EXPECT_EQ(request, net::QuestClientRequest(qr::Accept { agent_visit(), net::QuestOfferId { 10 }, 7 }));

    state.log = log_of(4, std::nullopt,
        { active(1, supply(), qp::Supply { 0 }), active(2, supply(), qp::Supply { 0 }), active(3, supply(), qp::Supply { 0 }) });
    ui.frame(draw, true);
    // The tab's label contains the count, so it reads this way only with three active contracts in
    // the log.
    ui.click("Active 3/3", draw, true);
    EXPECT_TRUE(state.show_active_tab);
    // The cards are looked up in a fresh frame, drawn after the tab has changed.
    ui.frame(draw, true);
    EXPECT_TRUE(ui.item("Turn In")) << "at the agent the cards offer turning in";
    EXPECT_TRUE(ui.item("Abandon"));
}

// The board belongs to visit 2 and the window is drawn for visit 3. The old offers must not be
// shown for the new visit, so the window falls back to waiting for a board.
TEST(ContractsAgent, AnotherVisitDropsTheBoardBeforeDrawing)
{
    UiHarness ui(1280, 800);
    ContractUiState state;
    state.agent_visit = agent_visit(2);
    state.board = board_of(7, { offer(10) });
    ui.frames(2, [&] { (void)cs::show_contracts_agent(ui.context(), agent_visit(3), state, window_t0); }, true);
    EXPECT_FALSE(state.board);
    EXPECT_TRUE(ui.log().has_text("SYNCHRONIZING BOARD"));
}

TEST(ContractWindows, PicturesOfTheLogTheAgentAndTheTracker)
{
    UiHarness ui(1600, 900);
    ContractUiState state;
    state.log = log_of(17, 1,
        { active(1, supply(), qp::Supply { 2 }), active(2, extract(), qp::Extract { 40 }, net::QuestStatus::ReadyToTurnIn) });
    state.board = board_of(7,
        { offer(10), offer(11, net::quest_eligibility::Ineligible { net::QuestIneligibleReason::ActiveLimitReached }) });
    // Set to the visit drawn below; with another one the agent window would drop the board and the
    // picture would lack the offers.
    state.agent_visit = agent_visit();
    bool open = true;
    // Both windows share one state, so the tracker and the log show the same tracked contract.
    ui.frames(3, [&] {
        (void)cs::show_contract_tracker(ui.context(), state, 12, open);
        (void)cs::show_contract_log(ui.context(), state, window_t0, open);
    }, true);
    ui.save_picture("contracts", "headless-log");
    // The log is no longer drawn in these frames, so the second picture holds just the tracker and
    // the agent.
    ui.frames(3, [&] {
        (void)cs::show_contract_tracker(ui.context(), state, 52, open);
        (void)cs::show_contracts_agent(ui.context(), agent_visit(), state, window_t0);
    }, true);
    ui.save_picture("contracts", "headless-agent");
    // The pictures are saved, not compared; the one expectation is on a text of the last frame.
    EXPECT_TRUE(ui.log().has_text("Ore Relief"));
}

} // namespace
} // namespace tervanix::client::test
