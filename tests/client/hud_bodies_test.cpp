/*
 * Checks the HUD panels of the client in two ways. Pure calculations, such as sizes, texts, sort
 * keys and priorities, are compared with tables of inputs and expected values. Drawing code runs
 * inside a UiHarness: a lambda draws the panel, `frame` runs it once, `click` runs it again while
 * pressing a named item, and the harness's log and item records tell what was shown and whether it
 * was enabled. Results come back through variables that the lambdas capture by reference, so these
 * must outlive the frames that use them.
 */
#include "client/ui/chat_hud_frame.h"
#include "client/ui/contract_panels.h"
#include "client/ui/gm_capability_labels.h"
#include "client/ui/ground_panels.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/party_hud_panels.h"
#include "client/ui/sort_orders.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/world_transition_card.h"
#include "net/gm_messages.h"
#include "tests/client/ui_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace tervanix::client::test {
namespace {

TEST(ChatHudFrame, WidthAndHeightFollowTheScreenWithinTheirBounds)
{
    // One `screen` number serves as the screen width for one check and as the screen height for
    // the other, so a row does not describe a real screen.
    struct Case {
        float screen, width, height;
    };
    // The widths fit the screen less 24, held between 1 and 440: 300 gives 276, 500 gives 440
    // instead of 476, and 10 would give -14 but gives 1. The heights are 0.28 of the screen held
    // between 110 and 220, so 500 gives 140 and 600 gives 168.
    Case const cases[] {
        { 300, 276, 110 },  // 300 x 0.28 = 84 lifts to 110
        { 1080, 440, 220 }, // 1080 x 0.28 = 302.4 clamps to 220
        { 1920, 440, 220 },
        { 500, 440, 140 },
        { 10, 1, 110 }, // never narrower than 1
        { 600, 440, 168 },
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(chat_hud_width(c.screen), c.width) << c.screen;
        EXPECT_FLOAT_EQ(chat_hud_height(c.screen), c.height) << c.screen;
    }
}

TEST(ChatHudFrame, ComposingBrightensFillAndStroke)
{
    // The two flags are composing and unavailable. Only the first differs between the two calls,
    // so a difference in colour comes from composing alone.
    ChatHudFrameInputs const resting = chat_hud_frame_inputs({ 1600, 900 }, false, false);
    ChatHudFrameInputs const composing = chat_hud_frame_inputs({ 1600, 900 }, true, false);
    EXPECT_EQ(resting.fill, from_premultiplied(8, 10, 13, 196));
    EXPECT_EQ(resting.stroke, panel_palette::line);
    EXPECT_EQ(composing.fill, from_premultiplied(10, 12, 15, 230));
    EXPECT_EQ(composing.stroke, from_premultiplied(158, 99, 37, 158));
    // 900 x 0.28 = 252, which the upper bound brings down to 220.
    EXPECT_FLOAT_EQ(composing.height, 220);
}

TEST(CriticalNotice, CountdownSuffixRoundsUpAndNeedsAClock)
{
    struct Case {
        const char* name;
        std::optional<uint64_t> deadline, now;
        std::string suffix;
    };
    // The remaining milliseconds are rounded up to seconds: 10'000 - 4'999 = 5'001 reads 6s, while
    // exactly 5'000 reads 5s. A passed deadline must be caught before the unsigned subtraction,
    // which would otherwise wrap to a huge number. The far deadline rules out rounding up by
    // adding 999 before the division, because that sum would overflow.
    Case const cases[] {
        { "no deadline", std::nullopt, 5000, "" },
        { "no server clock", 9000, std::nullopt, "" },
        { "1 ms before", 10'000, 9'999, " \u00b7 1s" },
        { "exact seconds", 10'000, 5'000, " \u00b7 5s" },
        { "rounds up", 10'000, 4'999, " \u00b7 6s" },
        { "passed reads 0", 10'000, 12'000, " \u00b7 0s" },
        { "far deadline", UINT64_MAX, 0, " \u00b7 18446744073709552s" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(critical_countdown_suffix(c.deadline, c.now), c.suffix) << c.name;
}

TEST(CriticalNotice, LineShowsMessageAndSuffixAsTheyAre)
{
    UiHarness ui;
    // The message holds printf and brace placeholders, so it would come out changed if it were
    // ever used as a format string. The suffix must join it in one logged text.
    ui.frame([] { show_critical_notice_frame("%s%n{}{0}", " \u00b7 3s"); });
    EXPECT_TRUE(ui.log().has_text("CRITICAL"));
    EXPECT_TRUE(ui.log().has_text("%s%n{}{0} \u00b7 3s"));
}

TEST(ChatHudFrame, UnavailableChatShowsItsBodyButNothingReacts)
{
    UiHarness ui;
    int clicks = 0;
    float handed_height = 0;
    auto draw = [&] {
        // The button asks to be enabled, so the disabled state that is expected below has to come
        // from the frame around the body.
        show_chat_hud_frame(chat_hud_frame_inputs({ 1600, 900 }, false, true), [&](float height) {
            handed_height = height;
            if (show_panel_button(true, { "Send", { 80, 24 }, PanelButtonVariant::Primary }).clicked)
                ++clicks;
        });
        // Drawn after the chat frame has closed, to show that its disabled state does not leak
        // into later widgets.
        show_panel_button(true, { "After", { 80, 24 }, PanelButtonVariant::Secondary });
    };
    ui.frame(draw);
    // `click` returns true for a disabled button too, so this proves that the button was there to
    // press, and the counter proves that it did not react.
    ASSERT_TRUE(ui.click("Send", draw));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(ui.item("Send")->enabled);
    EXPECT_TRUE(ui.item("After")->enabled);
    EXPECT_FLOAT_EQ(handed_height, 220);
}

// The world must not read through the chat more while a menu makes it
// unavailable: the panel's fill keeps its own alpha, only its body is dimmed.
TEST(ChatHudFrame, UnavailableChatKeepsItsFillAlpha)
{
    // The available pass is the baseline: both passes must meet the same expectations.
    for (bool const unavailable : { false, true }) {
        UiHarness ui;
        ChatHudFrameInputs const inputs = chat_hud_frame_inputs({ 1600, 900 }, false, unavailable);
        ui.frame([&] { show_chat_hud_frame(inputs, [](float) { panel_text(body_family, 12, panel_palette::text_body, "history"); }); });
        // Colour and alpha are split because dimming through ImGui's style alpha scales the alpha
        // and leaves the RGB. A dimmed fill is therefore still recognised by its RGB and then
        // caught by its alpha.
        ImU32 const fill_rgb = inputs.fill & ~IM_COL32_A_MASK;
        ImU32 const fill_alpha = inputs.fill & IM_COL32_A_MASK;
        size_t fill_vertices = 0;
        size_t faded_vertices = 0;
        // ImGui's draw data holds the last rendered frame and is valid until the next one begins,
        // so it is read before the harness draws again.
        ImDrawData const* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (ImDrawVert const& vertex : data->CmdLists[l]->VtxBuffer)
                if ((vertex.col & ~IM_COL32_A_MASK) == fill_rgb) {
                    // The anti-aliased fringe fades to nothing by design.
                    ImU32 const alpha = vertex.col & IM_COL32_A_MASK;
                    fill_vertices += alpha == fill_alpha;
                    faded_vertices += alpha != 0 && alpha != fill_alpha;
                }
        // Without this check the next one would pass trivially if no vertex had the fill's colour.
        EXPECT_GT(fill_vertices, 0u) << "unavailable " << unavailable;
        EXPECT_EQ(faded_vertices, 0u) << "unavailable " << unavailable;
    }
}

TEST(PartyHud, CountReadsTwoDigits)
{
    EXPECT_EQ(crew_link_count_text(1), "01 LINKED");
    EXPECT_EQ(crew_link_count_text(3), "03 LINKED");
    EXPECT_EQ(crew_link_count_text(12), "12 LINKED");
}

// Where the roster's and the invite's bodies began, in screen points.
struct PartyHudLayout {
    // A value stays empty when the body callback that sets it did not run, which is how the tests
    // tell that a frame was left out.
    std::optional<float> roster_top, invite_top, roster_bottom;
};

// Draws one frame with the area starting at (12, 12) and returns what the body callbacks recorded.
// The invite's value is its cursor less 8, which turns the start of its body into the top of its
// frame. The roster's value is the cursor as it stands.
PartyHudLayout draw_party_hud(UiHarness& ui, bool party, bool invite)
{
    PartyHudLayout layout;
    ui.frame([&] {
        ImGui::SetCursorScreenPos({ 12, 12 });
        show_party_hud_panels(
            party, invite,
            [&] {
                layout.roster_top = ImGui::GetCursorScreenPos().y;
                // Gives the roster body a known height of 50, so a body that starts at 12 ends at
                // 62.
                ImGui::Dummy({ 100, 50 });
                layout.roster_bottom = ImGui::GetItemRectMax().y;
            },
            [&] { layout.invite_top = ImGui::GetCursorScreenPos().y - 8; });
    });
    return layout;
}

TEST(PartyHud, FramesStackWithAnEightPointGapOnlyBetweenThem)
{
    UiHarness ui;
    PartyHudLayout const invite_only = draw_party_hud(ui, false, true);
    ASSERT_TRUE(invite_only.invite_top);
    EXPECT_FALSE(invite_only.roster_top);
    EXPECT_FLOAT_EQ(*invite_only.invite_top, 12); // at the top of the area, no gap above

    PartyHudLayout const both = draw_party_hud(ui, true, true);
    // Both values must be present before they are dereferenced below, since reading an empty
    // optional is undefined.
    ASSERT_TRUE(both.roster_top && both.invite_top);
    EXPECT_FLOAT_EQ(*both.roster_top, 12);
    // The distance must be exactly `party_hud_gap`, so item spacing added by ImGui on top of it
    // would fail here.
    EXPECT_FLOAT_EQ(*both.invite_top - *both.roster_bottom, party_hud_gap);

    PartyHudLayout const roster_only = draw_party_hud(ui, true, false);
    EXPECT_TRUE(roster_only.roster_top);
    EXPECT_FALSE(roster_only.invite_top);
}

TEST(ContractPanels, CountsAndTierWords)
{
    // The active count is padded to two digits, and the limit after the slash stays 03 whatever
    // the count.
    EXPECT_EQ(active_contract_count_text(0), "00/03");
    EXPECT_EQ(active_contract_count_text(3), "03/03");
    EXPECT_EQ(contract_tier_word(net::QuestTier::Routine), "Routine");
    EXPECT_EQ(contract_tier_word(net::QuestTier::Frontier), "Frontier");
    EXPECT_EQ(contract_tier_word(net::QuestTier::Hazardous), "Hazardous");
}

TEST(ContractPanels, OpenLogSetsTheFlag)
{
    UiHarness ui;
    bool open_log = false;
    auto draw = [&] { show_contract_link_actions(open_log, 2); };
    ui.frame(draw);
    EXPECT_TRUE(ui.log().has_text("02/03"));
    ASSERT_TRUE(ui.click("OPEN LOG", draw));
    EXPECT_TRUE(open_log);
}

TEST(ContractPanels, AcceptButtonReasons)
{
    using E = OfferEligibility;
    struct Case {
        const char* name;
        bool busy;
        E eligibility;
        bool enabled;
        std::optional<std::string> hover;
    };
    // Being busy disables the button without giving a reason. The last row is busy and refused at
    // once, and the refusal still has to be shown.
    Case const cases[] {
        { "eligible", false, E::Eligible, true, std::nullopt },
        { "eligible but busy", true, E::Eligible, false, std::nullopt },
        { "accepted this cycle", false, E::AcceptedThisCycle, false, "Already accepted this cycle" },
        { "limit reached", false, E::ActiveLimitReached, false, "Active contract limit reached" },
        { "overlaps", true, E::OverlapsActiveQuest, false, "Overlaps an active objective" },
    };
    net::WorldVisit const visit { net::character_world_key::Station { net::StationId { 7 } }, 3 };
    for (const Case& c : cases) {
        // Each row gets a new harness and an empty choice, so a hover text or an accept from one
        // row cannot satisfy the next.
        UiHarness ui;
        std::optional<net::quest_request::Accept> chosen;
        auto draw = [&] { show_offer_accept_button(c.busy, c.eligibility, chosen, net::QuestOfferId { 42 }, 9, visit); };
        ui.frame(draw);
        ASSERT_TRUE(ui.click("Accept", draw)) << c.name;
        EXPECT_EQ(ui.item("Accept")->enabled, c.enabled) << c.name;
        EXPECT_EQ(chosen.has_value(), c.enabled) << c.name;
        if (chosen) {
            // The request must carry the visit, the offer and the number 9 exactly as they were
            // passed to the button.
            EXPECT_EQ(*chosen, (net::quest_request::Accept { visit, net::QuestOfferId { 42 }, 9 })) << c.name;
        }
        if (c.hover) {
            EXPECT_TRUE(ui.log().has_hover_text(*c.hover)) << c.name;
        } else {
            EXPECT_TRUE(ui.log().hover_texts.empty()) << c.name;
        }
    }
}

TEST(ContractPanels, EligibilityFromTheOffer)
{
    namespace qe = net::quest_eligibility;
    EXPECT_EQ(offer_eligibility(qe::Eligible {}), OfferEligibility::Eligible);
    EXPECT_EQ(offer_eligibility(qe::Ineligible { net::QuestIneligibleReason::ActiveLimitReached }),
        OfferEligibility::ActiveLimitReached);
    // An eligible offer has no refusal text, in line with the rows above that expect no hover
    // text.
    EXPECT_FALSE(offer_refusal_text(OfferEligibility::Eligible));
}

TEST(GroundPanels, CargoAmountsRoundToWholeUnits)
{
    struct Case {
        float amount;
        const char* text;
    };
    // -2.5 gives -2, so this half is not rounded away from zero as `std::round` would do. A
    // million is written in full, with no exponent or separators.
    Case const cases[] { { 12.6f, "13" }, { 0.4f, "0" }, { 0, "0" }, { 1e6f, "1000000" }, { -2.5f, "-2" } };
    for (const Case& c : cases)
        EXPECT_EQ(cargo_amount_text(c.amount), c.text) << c.amount;
}

TEST(GroundPanels, CargoRowShowsNameAndAmount)
{
    UiHarness ui;
    ui.frame([] { show_ship_cargo_row("Ferrite ore", 12.6f); });
    EXPECT_TRUE(ui.log().has_text("Ferrite ore"));
    EXPECT_TRUE(ui.log().has_text("13"));
}

TEST(GroundPanels, DisabledBuilderButtonNeverClicks)
{
    for (bool enabled : { true, false }) {
        UiHarness ui;
        int clicks = 0;
        auto draw = [&] {
            if (show_builder_icon_button_base(enabled, "undo").clicked)
                ++clicks;
        };
        ui.frame(draw);
        // The press must find the button in both passes. Only the counter separates enabled from
        // disabled, and the size stays 24 by 24 in either state.
        ASSERT_TRUE(ui.click("undo", draw));
        EXPECT_EQ(clicks, enabled ? 1 : 0);
        EXPECT_FLOAT_EQ(ui.item("undo")->rect.width(), 24);
        EXPECT_FLOAT_EQ(ui.item("undo")->rect.height(), 24);
    }
}

TEST(WorldTransitionCard, ShowsTitleStatusAndTheWorldsError)
{
    UiHarness ui;
    ui.frame([] { show_world_transition_card({ "Kepler Landing", "Preparing takeoff", std::nullopt, std::nullopt }); });
    EXPECT_TRUE(ui.log().has_text("Kepler Landing"));
    EXPECT_TRUE(ui.log().has_text("Preparing takeoff"));
    // The second frame changes the status, so the old status must be gone from the log while the
    // error appears beside the new one.
    ui.frame([] {
        show_world_transition_card(
            { "Kepler Landing", "Loading world content", "character entry was rejected as stale", 0.5f });
    });
    EXPECT_FALSE(ui.log().has_text("Preparing takeoff"));
    EXPECT_TRUE(ui.log().has_text("Loading world content"));
    EXPECT_TRUE(ui.log().has_text("character entry was rejected as stale"));
}

net::StationEdge edge(uint8_t x, uint8_t y, net::StationGridAxis axis, net::StationEdgeKind kind = net::StationEdgeKind::Wall)
{
    return { { x, y, axis }, kind };
}

TEST(InteriorEdgeOrder, KeysNumberTheGridDensely)
{
    using A = net::StationGridAxis;
    // Horizontal edges use y x 16 + x, so (3, 2) gives 35 and the last one, (15, 12), gives 207.
    // Vertical edges follow from 208 with y x 17 + x, so (16, 11) gives 208 + 187 + 16 = 411. The
    // two ranges meet without a gap or an overlap.
    EXPECT_EQ(interior_edge_order_key(edge(3, 2, A::Horizontal)), 35u);
    EXPECT_EQ(interior_edge_order_key(edge(0, 0, A::Vertical)), 208u);
    EXPECT_EQ(interior_edge_order_key(edge(16, 11, A::Vertical)), 411u);
    EXPECT_EQ(interior_edge_order_key(edge(15, 12, A::Horizontal)), 207u);
    // Out-of-grid coordinates never wrap.
    EXPECT_EQ(interior_edge_order_key(edge(255, 255, A::Vertical)), 208u + 17u * 255u + 255u);
}

TEST(InteriorEdgeOrder, SortIsStableAndIgnoresTheKind)
{
    using A = net::StationGridAxis;
    using K = net::StationEdgeKind;
    // The keys are 208, 35, 35 and 1. The rail and the opening share a key because the kind is not
    // part of it, so they must keep their input order.
    std::vector<net::StationEdge> edges { edge(0, 0, A::Vertical), edge(3, 2, A::Horizontal, K::Rail),
        edge(3, 2, A::Horizontal, K::Opening), edge(1, 0, A::Horizontal) };
    sort_interior_edges(edges);
    std::vector<net::StationEdge> const want { edge(1, 0, A::Horizontal), edge(3, 2, A::Horizontal, K::Rail),
        edge(3, 2, A::Horizontal, K::Opening), edge(0, 0, A::Vertical) };
    EXPECT_EQ(edges, want);
}

TEST(GroundAudioOrder, PrioritiesComeFromTheFirstCueEntryAndSaturate)
{
    std::vector<GroundAudioCueConfig> cues(3);
    cues[0].cue = GroundAudioCue::PlayerFire;
    cues[0].priority = 240;
    cues[1].cue = GroundAudioCue::Equip;
    cues[1].priority = 10;
    cues[2].cue = GroundAudioCue::PlayerFire; // a later entry of the same cue is never read
    cues[2].priority = 1;
    struct Case {
        GroundAudioCue cue;
        bool owner;
        uint8_t priority;
    };
    // The owner adds 20 to the cue's priority: Equip goes from 10 to 30. 240 + 20 = 260 would wrap
    // to 4 in a uint8_t, hence the cap at 255. A cue without an entry counts as 0, and the owner's
    // 20 still applies.
    Case const cases[] {
        { GroundAudioCue::PlayerFire, true, 255 }, // 240 + 20 saturates
        { GroundAudioCue::PlayerFire, false, 240 },
        { GroundAudioCue::Equip, true, 30 },
        { GroundAudioCue::AlienFire, false, 0 }, // not in the table
        { GroundAudioCue::AlienFire, true, 20 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ground_audio_event_priority(c.cue, c.owner, cues), c.priority)
            << int(c.cue) << " owner " << c.owner;
}

TEST(GmCapabilityLabels, KeepTheServersOrderAndDuplicates)
{
    using G = net::GmCapability;
    // The repeated grant is not adjacent to its twin and the list is not sorted, so sorting or
    // removing duplicates would both change the result.
    std::vector<G> const granted { G::WorldWarrantIssue, G::NpcPossess, G::AccountInspect, G::NpcPossess };
    std::vector<std::string_view> const want { "Issue Vigil warrant", "Possess NPC", "Account inspect", "Possess NPC" };
    EXPECT_EQ(gm_capability_labels(granted), want);
    EXPECT_TRUE(gm_capability_labels({}).empty());
    EXPECT_EQ(gm_capability_label(G::WorldRespawn), "Respawn Pilot");
    EXPECT_EQ(gm_capability_label(G::EconomyGrantCredits), "Grant credits");
}

TEST(GmCapabilityLabels, AValueOutsideTheTableIsUnknown)
{
    std::vector<net::GmCapability> const granted { static_cast<net::GmCapability>(33),
        static_cast<net::GmCapability>(255), net::GmCapability::AuditRead };
    // An unknown value keeps its place in the list instead of being dropped, so labels and grants
    // still match by position.
    std::vector<std::string_view> const want { "Unknown capability", "Unknown capability", "Audit read" };
    EXPECT_EQ(gm_capability_labels(granted), want);
}

} // namespace
} // namespace tervanix::client::test
