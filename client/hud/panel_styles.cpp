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
        return panel_palette::alert_red;
    case AccentKind::Green:
        break;
    }
    return panel_palette::ready_green;
}

ImVec4 toolkit_colour(HudColor c)
{
    if (c.a == 0)
        return { 0, 0, 0, 0 };
    float const a = c.a / 255.0f;
    auto const un = [a](uint8_t v) { return std::fmin(1.0f, v / 255.0f / a); };
    return { un(c.r), un(c.g), un(c.b), a };
}

ImGuiStyle apply_panel_text_styles(const ImGuiStyle& style)
{
    namespace pp = panel_palette;
    ImGuiStyle out = style;
    out.ItemSpacing = { 8, 8 };
    out.FramePadding = { 16, 12 };
    out.WindowPadding = { 24, 24 };
    out.IndentSpacing = 20;
    out.WindowRounding = 3;
    out.ChildRounding = 3;
    out.FrameRounding = 3;
    out.PopupRounding = 3;
    out.GrabRounding = 3;
    out.WindowBorderSize = 1;
    out.FrameBorderSize = 1;
    out.PopupBorderSize = 1;
    ImVec4* c = out.Colors;
    c[ImGuiCol_Text] = toolkit_colour(pp::body_text);
    c[ImGuiCol_TextDisabled] = toolkit_colour(pp::dim_text);
    c[ImGuiCol_WindowBg] = toolkit_colour(pp::window_fill);
    c[ImGuiCol_ChildBg] = toolkit_colour({ 0, 0, 0, 0 });
    c[ImGuiCol_PopupBg] = toolkit_colour(pp::window_fill);
    c[ImGuiCol_Border] = toolkit_colour(pp::hairline);
    c[ImGuiCol_FrameBg] = toolkit_colour(pp::control_fill);
    c[ImGuiCol_FrameBgHovered] = toolkit_colour(pp::control_fill);
    c[ImGuiCol_FrameBgActive] = toolkit_colour(pp::control_fill);
    c[ImGuiCol_TitleBg] = toolkit_colour(pp::panel_fill);
    c[ImGuiCol_TitleBgActive] = toolkit_colour(pp::panel_fill);
    c[ImGuiCol_TitleBgCollapsed] = toolkit_colour(pp::panel_fill);
    c[ImGuiCol_MenuBarBg] = toolkit_colour(pp::panel_fill);
    c[ImGuiCol_Button] = toolkit_colour(pp::control_fill);
    c[ImGuiCol_ButtonHovered] = toolkit_colour({ 10, 10, 10, 10 });
    c[ImGuiCol_ButtonActive] = toolkit_colour(pp::orange_wash);
    c[ImGuiCol_Header] = toolkit_colour(pp::orange_wash);
    c[ImGuiCol_HeaderHovered] = toolkit_colour({ 10, 10, 10, 10 });
    c[ImGuiCol_HeaderActive] = toolkit_colour(pp::orange_wash);
    c[ImGuiCol_CheckMark] = toolkit_colour(pp::accent_orange);
    c[ImGuiCol_SliderGrab] = toolkit_colour(pp::accent_orange);
    c[ImGuiCol_SliderGrabActive] = toolkit_colour(pp::accent_orange);
    c[ImGuiCol_Separator] = toolkit_colour(pp::hairline);
    c[ImGuiCol_TextSelectedBg] = toolkit_colour(pp::orange_wash);
    c[ImGuiCol_NavHighlight] = toolkit_colour(pp::accent_orange);
    return out;
}

PanelStyleScope::PanelStyleScope() : m_saved(ImGui::GetStyle())
{
    ImGui::GetStyle() = apply_panel_text_styles(m_saved);
    PanelTextStyles const styles;
    ImGui::PushFont(ui_font(styles.body.family, styles.body.size));
}

PanelStyleScope::~PanelStyleScope()
{
    ImGui::PopFont();
    ImGui::GetStyle() = m_saved;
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
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy({ end.x - start.x, end.y - start.y });
}

} // namespace tervanix::client::hud
