/*
 * Draws the party HUD's frames and the count of linked members in immediate mode: each body runs
 * during the call, between its frame's begin and end. The count is placed by absolute positions
 * worked out leftwards from the row's right edge, so its text is measured before anything is
 * drawn, in the same family and size it is drawn in.
 */
#include "client/ui/party_hud_panels.h"

#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>

namespace tervanix::client {

namespace {

namespace pp = panel_palette;

constexpr FrameLook roster_look { .fill = pp::window_fill, .stroke = pp::line, .stroke_width = 1, .corner_radius = 3 };
constexpr FrameLook invite_look {
    .fill = pp::window_fill, .stroke = pp::line, .stroke_width = 1, .corner_radius = 3, .margin = FrameMargin::same(8)
};

constexpr float count_font_size = 8.5f;
constexpr float spot_size = 7;
constexpr float right_gap = 8;

} // namespace

void show_party_hud_panels(bool party_present, bool invite_pending, const std::function<void()>& roster_body,
    const std::function<void()>& invite_body)
{
    if (party_present) {
        begin_panel_frame(roster_look, party_hud_width);
        // An empty function would throw if called; without a body the frame still opens and
        // closes.
        if (roster_body)
            roster_body();
        end_panel_frame();
    }
    if (party_present && invite_pending) {
        // The gap replaces the item spacing between the two frames.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + party_hud_gap);
    }
    if (invite_pending) {
        begin_panel_frame(invite_look, party_hud_width);
        if (invite_body)
            invite_body();
        end_panel_frame();
    }
}

std::string crew_link_count_text(size_t member_count)
{
    return fmt::format("{:02} LINKED", member_count);
}

void show_crew_link_count(size_t member_count)
{
    std::string const text = crew_link_count_text(member_count);
    ImFont* font = ui_font(mono_medium_family, count_font_size);
    // The lookup may return a font of another size, so its own size is measured; without a font
    // the width counts as zero.
    float const font_size = font ? font->FontSize : count_font_size;
    float const text_width = font ? font->CalcTextSizeA(font_size, FLT_MAX, 0, text.c_str()).x : 0;
    float const spacing = ImGui::GetStyle().ItemSpacing.x;
    float const right = available_right_edge();
    ImVec2 const row = ImGui::GetCursorScreenPos();
    float const row_height = std::max(font_size, spot_size);
    // Right to left: the gap, the count, the spot.
    float const text_x = right - right_gap - text_width;
    // With a right edge of 240, a text width of 40 and a spacing of 8, the text starts at 192 and
    // the spot at 177.
    float const spot_x = text_x - spacing - spot_size;
    ImGui::SetCursorScreenPos({ spot_x, row.y + (row_height - spot_size) * 0.5f });
    // Makes the spot a layout item, which the visibility test and the rectangle below then refer
    // to.
    ImGui::Dummy({ spot_size, spot_size });
    if (ImGui::IsItemVisible()) {
        ImVec2 const min = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddCircleFilled({ min.x + spot_size * 0.5f, min.y + spot_size * 0.5f }, 2.5f,
            ImGui::GetColorU32(pp::success));
    }
    ImGui::SameLine(0, 0);
    ImGui::SetCursorScreenPos({ text_x, row.y + (row_height - font_size) * 0.5f });
    panel_text(mono_medium_family, count_font_size, pp::text_muted, text);
}

} // namespace tervanix::client
