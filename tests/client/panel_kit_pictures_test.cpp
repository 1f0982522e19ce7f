// A contact sheet of the panel kit and the HUD bodies drawn with sample data,
// saved for a person to look at: build/artifacts/ui/panel_kit.png.
#include "client/ui/chat_hud_frame.h"
#include "client/ui/contract_panels.h"
#include "client/ui/gm_capability_labels.h"
#include "client/ui/ground_panels.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/party_hud_panels.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/world_transition_card.h"
#include "net/gm_messages.h"
#include "tests/client/ui_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace tervanix::client::test {
namespace {

namespace pp = panel_palette;

// The margin of 24 on each side leaves 472 of a 520 wide frame for its content, the width the
// offer frames below are given.
constexpr FrameLook sheet_window {
    .fill = pp::window_fill,
    .stroke = pp::line,
    .stroke_width = 1,
    .corner_radius = 3,
    .margin = FrameMargin::same(24),
    .shadow = FrameShadow { 0, 8, 24, 0, 128 },
};

void caption(std::string_view text)
{
    panel_text(mono_medium_family, 10, pp::accent, text);
}

// The area is closed outside the if, here and in the other show functions, so that begin and end
// stay paired even when begin returns false. The scoped style lives until the end of the block and
// so covers everything drawn in the frame.
void show_buttons_window()
{
    if (begin_ui_area("sheet_buttons", { 0, 0 }, { 284, 96 })) {
        ScopedUiStyle panel(panel_ui_style(current_ui_style()));
        begin_panel_frame(sheet_window, 520);
        caption("PANEL BUTTONS");
        // The first argument enables the button: this row shows the three variants enabled and the
        // next row shows them disabled, all in boxes of the same size.
        show_panel_button(true, { "DEPLOY", { 104, 32 }, PanelButtonVariant::Primary });
        ImGui::SameLine();
        show_panel_button(true, { "INSPECT", { 104, 32 }, PanelButtonVariant::Secondary });
        ImGui::SameLine();
        show_panel_button(true, { "Confirm unlock all", { 104, 32 }, PanelButtonVariant::Danger });
        show_panel_button(false, { "DEPLOY", { 104, 32 }, PanelButtonVariant::Primary });
        ImGui::SameLine();
        show_panel_button(false, { "INSPECT", { 104, 32 }, PanelButtonVariant::Secondary });
        ImGui::SameLine();
        show_panel_button(false, { "REFUND", { 104, 32 }, PanelButtonVariant::Danger });
        caption("WIDE BUTTONS");
        show_wide_button({ "Resume flight", 40, WideButtonVariant::Primary });
        show_wide_button({ "Settings", 40, WideButtonVariant::Secondary });
        show_wide_button({ "Return to Pilot Select", 40, WideButtonVariant::Ghost });
        show_wide_button({ "Quit to Desktop", 40, WideButtonVariant::Danger });
        caption("SHIP CARGO");
        show_ship_cargo_row("Ferrite ore", 12.6f);
        show_ship_cargo_row("Hydrogen ice", 0.4f);
        show_ship_cargo_row("Salvaged alloy", 240);
        caption("STATION BUILDER");
        // The base draws only the button; the arrow is painted over it from the rectangle it
        // returns. The disabled arrow has alpha 102 of 255, which is 40 percent.
        for (bool enabled : { true, false }) {
            UiResponse const button = show_builder_icon_button_base(enabled, enabled ? "undo" : "redo");
            ImU32 const arrow = at_alpha(pp::text_body, enabled ? 255 : 102);
            ImVec2 const c { (button.rect.x0 + button.rect.x1) * 0.5f, (button.rect.y0 + button.rect.y1) * 0.5f };
            float const d = enabled ? -1.0f : 1.0f; // Redo mirrors Undo
            // Painting into the draw list does not move the layout cursor, and GetColorU32
            // multiplies in the current style's alpha.
            ImGui::GetWindowDrawList()->AddTriangleFilled({ c.x + 6 * d, c.y - 6 }, { c.x + 6 * d, c.y + 6 },
                { c.x - 6 * d, c.y }, ImGui::GetColorU32(arrow));
            ImGui::SameLine();
        }
        // Ends the line that the loop's last SameLine left open; without it the next caption would
        // stand beside the buttons.
        ImGui::NewLine();
        caption("GM CAPABILITIES");
        // The last entry is cast from a bare number instead of a named capability, so the label
        // list is also given a value of that kind.
        std::array const granted { net::GmCapability::WorldWarrantIssue, net::GmCapability::NpcPossess,
            net::GmCapability::AuditRead, static_cast<net::GmCapability>(77) };
        // The separator goes in only once there is text, so the list neither starts nor ends with
        // a comma.
        std::string joined;
        for (std::string_view label : gm_capability_labels(granted))
            joined += (joined.empty() ? "" : ", ") + std::string(label);
        panel_text_wrapped(body_family, 13, pp::text_body, joined);
        end_panel_frame();
    }
    end_ui_area();
}

void show_party_hud()
{
    if (begin_ui_area(party_hud_area_id, { 0, 0 }, party_hud_offset)) {
        show_party_hud_panels(
            true, true,
            [] {
                // The vertical inset is needed once, but ImGui puts the cursor back at the line
                // start after each item, so the names below add the 10 to x again.
                ImGui::SetCursorPos({ ImGui::GetCursorPosX() + 10, ImGui::GetCursorPosY() + 10 });
                panel_text(display_family, 11, pp::text_bright, "CREW LINK");
                ImGui::SameLine();
                show_crew_link_count(3);
                for (std::string_view name : { "Ardent Vale", "Mirren Oska", "Tobin Reyes" }) {
                    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 10);
                    panel_text(body_family, 13, pp::text_body, name);
                }
                ImGui::Dummy({ 0, 4 });
            },
            [] {
                panel_text(mono_medium_family, 10, pp::accent, "PARTY INVITE");
                panel_text(body_family, 13, pp::text_body, "Kessa Thorn invites you");
                // Applied after the two text lines, so it affects only the buttons, and held in a
                // local because the style ends with it.
                ScopedUiStyle hud = apply_hud_panel_style();
                show_panel_button(true, { "ACCEPT", { 104, 24 }, PanelButtonVariant::Primary });
                ImGui::SameLine();
                show_panel_button(true, { "DECLINE", { 104, 24 }, PanelButtonVariant::Secondary });
            });
    }
    end_ui_area();
}

void show_critical_notice()
{
    if (begin_ui_area(critical_notice_area_id, critical_notice_anchor, critical_notice_offset))
        show_critical_notice_frame("Server restart for maintenance", critical_countdown_suffix(1'000'045'000, 1'000'000'001));
    end_ui_area();
}

void show_chat_hud(ImVec2 screen)
{
    if (begin_ui_area(chat_hud_area_id, chat_hud_anchor, chat_hud_offset)) {
        show_chat_hud_frame(chat_hud_frame_inputs(screen, true, false), [](float height) {
            auto const hud = apply_hud_panel_style();
            // Kept so that the button can be placed from the top of the body: top + height - 24
            // puts its 24 high box on the bottom edge, however much text stands above.
            float const top = ImGui::GetCursorPosY();
            panel_text(mono_medium_family, 9.5f, pp::accent, "[PARTY] Mirren Oska");
            panel_text(body_family, 11.5f, pp::text_body, "Docking at Halvard in two minutes.");
            panel_text(mono_medium_family, 9.5f, pp::info, "[LOCAL] Tobin Reyes");
            panel_text(body_family, 11.5f, pp::text_body, "Ferrite prices climbed again.");
            ImGui::SetCursorPosY(top + height - 24);
            show_panel_button(true, { "SEND", { 64, 24 }, PanelButtonVariant::Primary });
        });
    }
    end_ui_area();
}

void show_contract_tracker()
{
    if (begin_ui_area(contract_tracker_area_id, contract_tracker_anchor, { contract_tracker_offset_x, 12 })) {
        show_contract_tracker_frame([] {
            // The accent bar goes straight into the draw list and takes no layout space, so the
            // title is moved past it by hand, 10 right and 5 down.
            ImVec2 const at = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddRectFilled(at, { at.x + 3, at.y + 22 }, ImGui::GetColorU32(pp::accent));
            ImGui::SetCursorScreenPos({ at.x + 10, at.y + 5 });
            panel_text(display_family, 11, pp::text_bright, "CONTRACT LINK");
            ImGui::SameLine();
            // Keeps the x that SameLine gave but returns to the header's top, undoing the title's
            // 5 down for the actions.
            ImGui::SetCursorScreenPos({ ImGui::GetCursorScreenPos().x, at.y });
            // The call needs somewhere to report a click; the sheet ignores the answer.
            bool open_log = false;
            show_contract_link_actions(open_log, 2);
            // Spelling out std::pair turns the titles into const char*, so both elements have one
            // type, as the braced list requires.
            for (auto [title, tier] : { std::pair { "Survey the Kessler drift", net::QuestTier::Frontier },
                     std::pair { "Supply ferrite to Halvard", net::QuestTier::Routine } }) {
                panel_text(mono_medium_family, 8.5f, pp::text_body, title);
                ImGui::SameLine();
                show_contract_tier_text(tier);
                ImGui::NewLine();
            }
        });
    }
    end_ui_area();
}

void show_contract_window()
{
    if (begin_ui_area("sheet_contracts_agent", { 0, 0 }, { 830, 300 })) {
        ScopedUiStyle panel(panel_ui_style(current_ui_style()));
        begin_panel_frame(sheet_window, 520);
        show_contract_header_titles("CONTRACTS AGENT // STATION SERVICES", "Contracts Agent");
        ImGui::SameLine();
        show_contract_header_status("CYCLE 07");
        ImGui::NewLine();
        net::WorldVisit const visit { net::character_world_key::Station { net::StationId { 7 } }, 1 };
        struct Offer {
            const char* title;
            net::QuestTier tier;
            OfferEligibility eligibility;
        };
        // One offer for each of three eligibility states, so their accept buttons can be compared
        // side by side.
        for (const Offer& offer : { Offer { "Bounty: raider cell", net::QuestTier::Hazardous, OfferEligibility::Eligible },
                 Offer { "Survey the Kessler drift", net::QuestTier::Frontier, OfferEligibility::AcceptedThisCycle },
                 Offer { "Supply ferrite to Halvard", net::QuestTier::Routine, OfferEligibility::ActiveLimitReached } }) {
            // The rows repeat the same widgets, and ImGui tells widgets apart by ID; the title
            // keeps each row's IDs distinct. The pop comes after the frame is closed, in reverse
            // order of opening.
            ImGui::PushID(offer.title);
            begin_panel_frame({ pp::surface, pp::line, 1, 3, FrameMargin::same(12) }, 472);
            panel_text(display_family, 14, pp::text_bright, offer.title);
            ImGui::SameLine();
            float const right = available_right_edge();
            // Starts the badge 80 left of the right edge on the title's line, whatever the title's
            // length.
            ImGui::SetCursorScreenPos({ right - 80, ImGui::GetCursorScreenPos().y });
            show_offer_tier_badge(offer.tier);
            // Made anew for each row and never read: no accept request leaves the sheet.
            std::optional<net::quest_request::Accept> chosen;
            show_offer_accept_button(false, offer.eligibility, chosen, net::QuestOfferId { 1 }, 7, visit);
            end_panel_frame();
            ImGui::PopID();
        }
        end_panel_frame();
    }
    end_ui_area();
}

void show_transition_card()
{
    // Anchored to the middle of the bottom edge, then moved 90 right and 24 up.
    if (begin_ui_area(world_transition_area_id, { 0.5f, 1 }, { 90, -24 }))
        show_world_transition_card({ "Kepler Landing / Ridge Basin", "Loading world content",
            "character entry was rejected as stale", 0.5f });
    end_ui_area();
}

TEST(PanelKitPictures, ContactSheetOfEveryHudBody)
{
    UiHarness ui(1600, 900);
    // Outside the screen, so that no widget is drawn hovered until the test asks for it.
    ui.move_pointer(-100, -100);
    // Kept as one callable because both the plain frames and the hover search have to draw the
    // same interface.
    auto draw = [&] {
        ImGui::GetBackgroundDrawList()->AddRectFilledMultiColor({ 0, 0 }, { 1600, 900 }, IM_COL32(18, 24, 34, 255),
            IM_COL32(18, 24, 34, 255), IM_COL32(6, 8, 12, 255), IM_COL32(6, 8, 12, 255));
        show_party_hud();
        show_critical_notice();
        show_contract_tracker();
        show_buttons_window();
        show_contract_window();
        show_transition_card();
        show_chat_hud({ 1600, 900 });
    };
    // More than one frame, since ImGui sizes a window that fits its content from what it measured
    // the frame before.
    ui.frames(3, draw, true);
    // The Secondary button under the pointer, in its hovered look.
    ASSERT_TRUE(ui.hover("INSPECT", draw, true));
    // These texts show that the bodies really ran: "03 LINKED" comes from the crew count of 3, and
    // "02/03" from the 2 given to the contract actions.
    EXPECT_TRUE(ui.log().has_text("CRITICAL"));
    EXPECT_TRUE(ui.log().has_text("Server restart for maintenance \u00b7 45s"));
    EXPECT_TRUE(ui.log().has_text("03 LINKED"));
    EXPECT_TRUE(ui.log().has_text("02/03"));
    EXPECT_TRUE(ui.log().has_text("Frontier"));
    EXPECT_TRUE(ui.log().has_text("Loading world content"));

    auto const path = ui.save_picture("ui", "panel_kit");
    EXPECT_TRUE(std::filesystem::exists(path));
    RgbaImage const image = ui.paint();
    std::set<uint32_t> colours;
    // Four bytes make a pixel, so this samples every seventh one. The index stays a multiple of 4
    // and always lands on a red byte, with green and blue after it.
    for (size_t p = 0; p < image.pixels.size(); p += 4 * 7)
        colours.insert(uint32_t(image.pixels[p]) << 16 | uint32_t(image.pixels[p + 1]) << 8 | image.pixels[p + 2]);
    // The background gradient alone could not pass: from top to bottom its channels change by 12,
    // 16 and 22 levels, which makes about 51 colours at most. The rest has to come from the panels
    // and the smoothed edges of their text.
    EXPECT_GT(colours.size(), 200u); // drawn, not blank
}

} // namespace
} // namespace tervanix::client::test
