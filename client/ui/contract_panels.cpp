/*
 * Draws small contract widgets into the current ImGui window and keeps no state between calls;
 * clicks leave through the caller's references. Right-hand texts are measured first and then
 * placed by right_aligned_label so that they end at the row's edge. The header status reads the
 * last item's rectangle, so the titles must be drawn immediately before it. An offer's eligibility
 * is first reduced to OfferEligibility, and both the button's enabled state and its refusal text
 * follow from that value.
 */
#include "client/ui/contract_panels.h"

#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <utility>

namespace tervanix::client {

namespace {

namespace pp = panel_palette;

constexpr FrameLook tracker_look {
    .fill = pp::window_fill,
    .stroke = pp::line,
    .stroke_width = 1,
    .corner_radius = 3,
    .margin = FrameMargin::same(12),
    .shadow = FrameShadow { 0, 6, 18, 0, 112 },
};

// Indexed by tone. show_offer_tier_badge passes the tier's numeric value as the tone, so a change
// of order here recolours the tiers.
constexpr std::array<ImU32, 3> badge_tones { IM_COL32(111, 191, 143, 255), IM_COL32(103, 174, 219, 255),
    IM_COL32(225, 119, 94, 255) };

// Indexed by OfferEligibility, so the order must follow its first three values. Eligible is 3, one
// past the end, which is how offer_refusal_text finds no reason for it.
constexpr std::array<std::string_view, 3> refusal_texts { "Already accepted this cycle", "Active contract limit reached",
    "Overlaps an active objective" };

float text_width(std::string_view family, float size, std::string_view text)
{
    ImFont* font = ui_font(family, size);
    if (!font)
        return 0;
    // FLT_MAX and 0 turn off the width limit and wrapping; the end pointer is needed because a
    // string_view may not be null-terminated.
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

float font_height(std::string_view family, float size)
{
    ImFont* font = ui_font(family, size);
    return font ? font->FontSize : size;
}

// A label placed so that its right end meets `right`, centred on a row that
// starts at `top` and is `row_height` high.
void right_aligned_label(std::string_view family, float size, ImU32 colour, std::string_view text, float right,
    float top, float row_height)
{
    float const height = font_height(family, size);
    // A 10-point font in a 22-point row starts 6 points down. A font taller than the row starts at
    // the row's top, not above it.
    ImGui::SetCursorScreenPos({ right - text_width(family, size, text), top + std::max(0.0f, row_height - height) * 0.5f });
    panel_text(family, size, colour, text);
}

// The "OPEN LOG" look: at rest the surface with a hairline; an accent border
// under the pointer and the accent tint while pressed.
WidgetStateVisuals open_log_visuals()
{
    WidgetVisuals const rest { pp::surface, pp::surface, pp::line, pp::text_body };
    return { .non_interactive = rest,
        .inactive = rest,
        .hovered = { pp::surface, pp::surface, pp::accent, pp::text_body },
        .active = { pp::accent_tint, pp::accent_tint, pp::accent, pp::text_body },
        .open = { pp::accent_tint, pp::accent_tint, pp::accent, pp::text_body } };
}

} // namespace

void show_contract_tracker_frame(const std::function<void()>& tracker_body)
{
    begin_panel_frame(tracker_look, contract_tracker_width);
    if (tracker_body)
        tracker_body();
    UiRect const frame = end_panel_frame();
    paint_top_accent_line(frame, 68, 2, pp::accent);
}

std::string active_contract_count_text(size_t active_count)
{
    // Pads to two digits, so 2 reads "02/03"; the count is not capped here.
    return fmt::format("{:02}/03", active_count);
}

void show_contract_link_actions(bool& open_log, size_t active_count)
{
    FramedButton const button { "OPEN LOG", { 66, 22 }, { mono_medium_family, 8.5f } };
    UiStyle style = current_ui_style();
    style.widgets = open_log_visuals();
    ScopedUiStyle scope(std::move(style));
    // Measured inside the scope, under the same style that draws the button, because the button's
    // left edge is computed from this width.
    ImVec2 const size = framed_button_size(button);
    std::string const count = active_contract_count_text(active_count);
    // The edge and the row are read before the cursor moves, since both the button and the count
    // are placed from them.
    float const right = available_right_edge();
    ImVec2 const row = ImGui::GetCursorScreenPos();
    // Right to left: the button at the edge, the count before it.
    ImGui::SetCursorScreenPos({ right - size.x, row.y });
    if (show_framed_button(button).clicked)
        open_log = true;
    ImGui::SameLine(0, 0);
    // With the edge at 280, a button 66 wide and a spacing of 8, the count ends at 206.
    right_aligned_label(mono_medium_family, 8.5f, pp::text_muted, count, right - size.x - ImGui::GetStyle().ItemSpacing.x,
        row.y, size.y);
}

void show_contract_header_titles(std::string_view kicker, std::string_view title)
{
    // The group makes both lines one item, so show_contract_header_status can centre on the whole
    // column instead of the title alone.
    ImGui::BeginGroup();
    panel_text(mono_medium_family, 10, pp::accent, kicker);
    panel_text(display_family, 26, pp::text_bright, title);
    ImGui::EndGroup();
}

void show_contract_header_status(std::string_view status)
{
    float const top = ImGui::GetItemRectMin().y;
    float const height = ImGui::GetItemRectSize().y;
    right_aligned_label(mono_medium_family, 10, pp::text_muted, status, available_right_edge(), top, height);
}

std::string_view contract_tier_word(net::QuestTier tier)
{
    switch (tier) {
    case net::QuestTier::Routine:
        return "Routine";
    case net::QuestTier::Frontier:
        return "Frontier";
    // Leaves the switch for the final return, which also serves values outside the named tiers.
    case net::QuestTier::Hazardous:
        break;
    }
    return "Hazardous";
}

void show_contract_tier_text(net::QuestTier tier)
{
    float const top = ImGui::GetCursorScreenPos().y;
    right_aligned_label(mono_medium_family, 8.5f, pp::text_muted, contract_tier_word(tier), available_right_edge(), top,
        font_height(mono_medium_family, 8.5f));
}

void show_status_badge(uint8_t tone, std::string_view text)
{
    // A tone above 2 takes the last colour instead of reading past the array.
    ImU32 const colour = badge_tones[std::min<size_t>(tone, badge_tones.size() - 1)];
    FrameLook const look {
        .fill = at_alpha(colour, 18), .stroke = colour, .stroke_width = 1, .corner_radius = 3, .margin = { 8, 8, 4, 4 }
    };
    begin_panel_frame(look);
    panel_text(mono_medium_family, 8.5f, colour, text);
    end_panel_frame();
}

void show_offer_tier_badge(net::QuestTier tier)
{
    show_status_badge(static_cast<uint8_t>(tier), contract_tier_word(tier));
}

OfferEligibility offer_eligibility(const net::QuestEligibility& eligibility)
{
    // The reason is capped at 2 because a raw 3 would turn into Eligible and enable the button. A
    // reason of 7, say, reads as OverlapsActiveQuest and stays refused.
    if (auto const* ineligible = std::get_if<net::quest_eligibility::Ineligible>(&eligibility))
        return static_cast<OfferEligibility>(std::min<uint8_t>(static_cast<uint8_t>(ineligible->value), 2));
    return OfferEligibility::Eligible;
}

std::optional<std::string_view> offer_refusal_text(OfferEligibility eligibility)
{
    auto const index = static_cast<size_t>(eligibility);
    if (index < refusal_texts.size())
        return refusal_texts[index];
    return std::nullopt;
}

bool offer_accept_enabled(bool busy, OfferEligibility eligibility)
{
    return !busy && eligibility == OfferEligibility::Eligible;
}

UiResponse show_offer_accept_button(bool busy, OfferEligibility eligibility,
    std::optional<net::quest_request::Accept>& chosen, net::QuestOfferId offer, uint64_t cycle, const net::WorldVisit& visit)
{
    // Opens a disabled scope only if the surrounding one is not disabled already; the saved flag
    // keeps the Begin and End calls paired.
    bool const disable_here = !offer_accept_enabled(busy, eligibility) && !ui_disabled();
    if (disable_here)
        ImGui::BeginDisabled();
    // One card's button apart from the next by the offer's id bytes.
    auto const* id = reinterpret_cast<const char*>(&offer.value);
    // This overload hashes the bytes between the pointers, not the address. The parameter is a
    // local copy whose address says nothing about the offer, while its bytes stay the same from
    // frame to frame.
    ImGui::PushID(id, id + sizeof(offer.value));
    UiResponse const response = show_framed_button({ .text = "Accept", .min_size = { 108, 32 } });
    ImGui::PopID();
    if (disable_here)
        ImGui::EndDisabled();
    // Written only on a click, so several cards can share one variable without clearing each
    // other's choice.
    if (response.clicked)
        chosen = net::quest_request::Accept { visit, offer, cycle };
    // An eligible offer whose button is disabled by busy has no refusal text, so hovering it shows
    // nothing.
    if (auto reason = offer_refusal_text(eligibility))
        show_hover_text(response, *reason);
    return response;
}

} // namespace tervanix::client
