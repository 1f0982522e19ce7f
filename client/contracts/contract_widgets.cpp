/*
 * Wraps the panel frame and text calls into the fixed pieces the contract windows share. Each
 * piece draws straight away at the current ImGui cursor and keeps no state between calls. The
 * message box, badge and notice open and close their own frame, while the card and the well are
 * split into begin and end calls that the caller must pair around its content.
 */
#include "client/contracts/contract_widgets.h"

#include "client/ui/contract_panels.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace tervanix::client::contracts {

namespace {

namespace pp = panel_palette;

// Indexed by the tone constants, so the order must stay amber, red, green.
constexpr std::array<ImU32, 3> tones { pp::accent, pp::danger, pp::success };

ImU32 tone_colour(uint8_t tone)
{
    // A tone past the end takes the last colour instead of reading outside the array: 7 becomes 2,
    // green.
    return tones[std::min<size_t>(tone, tones.size() - 1)];
}

std::string upper(std::string_view text)
{
    std::string out(text);
    // Changes ASCII letters only, without regard to the locale; the bytes of multi-byte UTF-8
    // characters pass through untouched.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

void show_tone_frame(uint8_t tone, std::string_view text)
{
    ImU32 const colour = tone_colour(tone);
    begin_panel_frame({ .fill = at_alpha(colour, 18), .stroke = colour, .stroke_width = 1, .corner_radius = 3,
        .margin = { 12, 12, 8, 8 } });
    panel_text_wrapped(body_family, 13, pp::text_body, text);
    end_panel_frame();
}

ImU32 tier_tone(net::QuestTier tier)
{
    // Hazardous shares the return below the switch with any value not listed.
    switch (tier) {
    case net::QuestTier::Routine:
        return IM_COL32(111, 191, 143, 255);
    case net::QuestTier::Frontier:
        return IM_COL32(102, 174, 219, 255);
    case net::QuestTier::Hazardous:
        break;
    }
    return IM_COL32(225, 119, 94, 255);
}

void show_tier_badge(net::QuestTier tier)
{
    // One colour serves text, outline and faint fill, so a tier's look is changed in tier_tone
    // alone.
    ImU32 const colour = tier_tone(tier);
    begin_panel_frame({ .fill = at_alpha(colour, 18), .stroke = colour, .stroke_width = 1, .corner_radius = 3,
        .margin = { 8, 8, 4, 4 } });
    panel_text(mono_medium_family, 9, colour, upper(contract_tier_word(tier)));
    end_panel_frame();
}

void show_dark_panel_frame(std::string_view title, std::string_view body, ImU32 title_colour)
{
    begin_panel_frame({ .fill = pp::surface, .stroke = pp::line_faint, .stroke_width = 1, .corner_radius = 3,
                          .margin = FrameMargin::same(16) },
        ImGui::GetContentRegionAvail().x);
    panel_text(mono_medium_family, 10, title_colour, title);
    ImGui::Dummy({ 0, 4 - ImGui::GetStyle().ItemSpacing.y });
    panel_text_wrapped(body_family, 13, pp::text_muted, body);
    end_panel_frame();
}

void begin_contract_card()
{
    // The width is passed explicitly, so cards line up however short their content is. The frame
    // stays open until end_contract_card.
    begin_panel_frame({ .fill = pp::surface, .stroke = pp::line_faint, .stroke_width = 1, .corner_radius = 3,
                          .margin = FrameMargin::same(12) },
        ImGui::GetContentRegionAvail().x);
}

void end_contract_card()
{
    end_panel_frame();
}

void show_progress_bar(float fraction, ImU32 colour)
{
    float const width = available_width();
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // Reserves the bar's space in the layout; the rectangles are then drawn over it and move
    // nothing themselves.
    ImGui::Dummy({ width, 3 });
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, { at.x + width, at.y + 3 }, pp::line_faint);
    // NaN and infinity become 0 here, because clamp would let a NaN through into the rectangle's
    // corner. On a 200-point track, 0.4 fills 80 points.
    float const filled = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    if (filled > 0)
        draw->AddRectFilled(at, { at.x + width * filled, at.y + 3 }, colour);
}

void layout_contract_workspace(std::string_view kicker, std::string_view title, std::string_view status)
{
    show_contract_header_titles(kicker, title);
    // Keeps the status on the title's line.
    ImGui::SameLine();
    show_contract_header_status(status);
}

void begin_contract_well()
{
    // Like the card, this must be closed by its own end call, after the scroll area inside it has
    // ended.
    begin_panel_frame({ .fill = IM_COL32(9, 11, 15, 255), .stroke = pp::line, .stroke_width = 1, .corner_radius = 3,
                          .margin = FrameMargin::same(16) },
        ImGui::GetContentRegionAvail().x);
}

void end_contract_well()
{
    end_panel_frame();
}

} // namespace tervanix::client::contracts
