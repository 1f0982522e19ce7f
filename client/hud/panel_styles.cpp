/*
 * Converts premultiplied palette colours for ImGui and draws the labels, title blocks and notice
 * frames that panels share. Title block and frame both print through show_styled_label, which pops
 * each font, colour and wrap it pushes. They start at the current cursor and leave it below what
 * they drew, so calls stack in order.
 */
#include "client/hud/panel_styles.h"

#include "client/ui/ui_fonts.h"

#include <cmath>

namespace tervanix::client::hud {

HudColor accent_colour(AccentKind kind)
{
    switch (kind) {
    case AccentKind::Orange:
        return panel_palette::accent_orange;
    case AccentKind::Red:
        // One unit off the danger red, as the accent frame has always drawn it.
        return panel_palette::accent_frame_red;
    case AccentKind::Green:
        break;
    }
    return panel_palette::ready_green;
}

ImVec4 toolkit_colour(HudColor c)
{
    // Zero alpha would divide by zero below.
    if (c.a == 0)
        return { 0, 0, 0, 0 };
    float const a = c.a / 255.0f;
    // Undoes the premultiplication: orange_wash (36, 23, 8, 36) becomes red 1.0, green 0.64, blue
    // 0.22 at alpha 0.14. The clamp catches channels above their alpha.
    auto const un = [a](uint8_t v) { return std::fmin(1.0f, v / 255.0f / a); };
    return { un(c.r), un(c.g), un(c.b), a };
}

ImGuiStyle apply_panel_text_styles(const ImGuiStyle& style)
{
    return panel_toolkit_style(style);
}

PanelStyleScope::PanelStyleScope() : m_style(panel_ui_style(current_ui_style()))
{
}

void show_styled_label(std::string_view family, float size, HudColor colour, std::string_view text, bool wrap)
{
    ImGui::PushFont(ui_font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(colour));
    if (wrap)
        ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap)
        ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void show_panel_title_block(std::optional<std::string_view> kicker, std::string_view title,
    std::optional<std::string_view> subtitle)
{
    if (kicker) {
        show_styled_label(mono_medium_family, 10, panel_palette::accent_orange, *kicker);
        ImGui::Dummy({ 0, 4 });
    }
    show_styled_label(display_family, 24, panel_palette::bright_text, title);
    if (subtitle)
        show_styled_label(body_family, 13, panel_palette::dim_text, *subtitle, true);
    ImGui::Dummy({ 0, 8 });
    ImGui::Separator();
    ImGui::Dummy({ 0, 8 });
}

void show_accent_frame(AccentKind kind, std::string_view text)
{
    HudColor const accent = accent_colour(kind);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The box must lie behind the text, yet its height is known only after the text has wrapped.
    // So text goes to channel 1, the box to channel 0, and the merge puts channel 0 underneath.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImVec2 const start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({ start.x + 12, start.y + 8 });
    ImGui::BeginGroup();
    show_styled_label(body_family, 13, panel_palette::body_text, text, true);
    ImGui::EndGroup();
    ImVec2 const inner_max = ImGui::GetItemRectMax();
    float const right = std::fmax(inner_max.x, start.x + ImGui::GetContentRegionAvail().x - 12) + 12;
    ImVec2 const end { right, inner_max.y + 8 };
    list->ChannelsSetCurrent(0);
    ImVec4 tint = toolkit_colour(accent);
    tint.w = 18 / 255.0f;
    list->AddRectFilled(start, end, ImGui::GetColorU32(tint), 3);
    list->AddRect(start, end, ImGui::GetColorU32(toolkit_colour(accent)), 3, 0, 1);
    list->ChannelsMerge();
    // Rewinds so that one Dummy claims the whole box, margins included, and the next item lands
    // below it.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({ end.x - start.x, end.y - start.y });
}

} // namespace tervanix::client::hud
