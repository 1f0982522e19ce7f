#include "client/ui/panel_widgets.h"

#include "client/ui/ui_fonts.h"

#include <algorithm>
#include <cfloat>
#include <string>

namespace tervanix::client {

namespace {

namespace pp = panel_palette;

struct ButtonLook {
    ImU32 fill;
    ImU32 border;
    ImU32 text;
};

enum class ButtonState : uint8_t { Disabled, Resting, Hovered, Pressed };

ButtonLook wide_button_look(WideButtonVariant variant, ButtonState state)
{
    constexpr ImU32 clear = IM_COL32(0, 0, 0, 0);
    switch (variant) {
    case WideButtonVariant::Primary:
        switch (state) {
        case ButtonState::Disabled: return { IM_COL32(255, 160, 60, 56), IM_COL32(255, 160, 60, 72), pp::text_muted };
        case ButtonState::Resting: return { pp::accent, pp::accent, pp::ink };
        case ButtonState::Hovered: return { pp::accent_hover, pp::accent, pp::ink };
        case ButtonState::Pressed: return { pp::accent_pressed, pp::accent, pp::ink };
        }
        break;
    case WideButtonVariant::Secondary:
        switch (state) {
        case ButtonState::Disabled: return { pp::surface, pp::line_faint, pp::text_muted };
        case ButtonState::Resting: return { pp::surface, pp::line, pp::text_body };
        case ButtonState::Hovered: return { pp::accent_tint, pp::accent, pp::text_bright };
        case ButtonState::Pressed: return { pp::accent_tint, pp::accent, pp::accent };
        }
        break;
    case WideButtonVariant::Ghost:
        switch (state) {
        case ButtonState::Disabled: return { clear, pp::wash, pp::text_muted };
        case ButtonState::Resting: return { clear, pp::line_faint, pp::text_muted };
        case ButtonState::Hovered: return { pp::wash, pp::line, pp::text_bright };
        case ButtonState::Pressed: return { pp::accent_tint, pp::accent, pp::accent };
        }
        break;
    case WideButtonVariant::Danger:
        switch (state) {
        case ButtonState::Disabled: return { IM_COL32(255, 90, 72, 56), IM_COL32(255, 90, 72, 72), pp::text_muted };
        case ButtonState::Resting: return { pp::danger, pp::danger, pp::text_bright };
        case ButtonState::Hovered: return { pp::danger_hover, pp::danger, pp::white };
        case ButtonState::Pressed: return { pp::danger_pressed, pp::danger, pp::white };
        }
        break;
    }
    return { pp::surface, pp::line, pp::text_body };
}

} // namespace

UiRect last_item_rect()
{
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return { min.x, min.y, max.x, max.y };
}

bool show_wide_button(std::string_view label, float height, WideButtonVariant variant, bool enabled, float width)
{
    std::string const text(label);
    if (width <= 0)
        width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::PushID(text.c_str());
    bool const clicked = ImGui::InvisibleButton("##wide", { width, height }) && enabled;
    ImGui::PopID();
    ButtonState state = ButtonState::Resting;
    if (!enabled)
        state = ButtonState::Disabled;
    else if (ImGui::IsItemActive())
        state = ButtonState::Pressed;
    else if (ImGui::IsItemHovered())
        state = ButtonState::Hovered;
    ButtonLook const look = wide_button_look(variant, state);
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, look.fill, 3.0f);
    draw->AddRect(min, max, look.border, 3.0f, 0, 1.0f);
    ImFont* font = ui_font(display_family, 14);
    ImVec2 const size = font->CalcTextSizeA(14, FLT_MAX, 0, text.c_str());
    draw->AddText(font, 14, { (min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f }, look.text,
        text.c_str());
    return clicked;
}

void panel_text(std::string_view family, float size, ImU32 colour, std::string_view text)
{
    ImGui::PushFont(ui_font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void panel_text_wrapped(std::string_view family, float size, ImU32 colour, std::string_view text)
{
    ImGui::PushFont(ui_font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void show_panel_title_block(std::string_view kicker, std::string_view title, std::string_view subtitle)
{
    panel_text(mono_medium_family, 11, pp::accent, kicker);
    panel_text(display_family, 24, pp::text_bright, title);
    panel_text_wrapped(body_family, 13, pp::text_muted, subtitle);
}

void panel_separator()
{
    float const width = ImGui::GetContentRegionAvail().x;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({ width, 1.0f });
    ImGui::GetWindowDrawList()->AddLine({ at.x, at.y + 0.5f }, { at.x + width, at.y + 0.5f }, pp::line_faint, 1.0f);
}

namespace {

// The interface and frame of the last modal panel.
struct ModalPanelSeen {
    ImGuiContext* context = nullptr;
    int frame = -1;
};
ModalPanelSeen g_modal_seen;

} // namespace

bool modal_panel_shown()
{
    return g_modal_seen.context == ImGui::GetCurrentContext() && g_modal_seen.frame >= ImGui::GetFrameCount() - 1;
}

bool begin_modal_panel(std::string_view id, float width, float height, ImU32 backdrop, bool* backdrop_clicked)
{
    g_modal_seen = { ImGui::GetCurrentContext(), ImGui::GetFrameCount() };
    std::string const name(id);
    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    constexpr ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;

    ImGui::SetNextWindowPos({ 0, 0 });
    ImGui::SetNextWindowSize(screen);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, backdrop);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 0, 0 });
    ImGui::Begin((name + "_backdrop").c_str(), nullptr,
        fixed | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing);
    bool const clicked = ImGui::InvisibleButton("##backdrop", { std::max(1.0f, screen.x), std::max(1.0f, screen.y) });
    // While the pointer holds the backdrop the panel leaves the focus alone:
    // taking it would drop the backdrop's press, and the release would then
    // never count as a click.
    bool const backdrop_held = ImGui::IsItemActive();
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    if (backdrop_clicked)
        *backdrop_clicked = clicked;

    ImGui::SetNextWindowPos({ screen.x * 0.5f, screen.y * 0.5f }, ImGuiCond_Always, { 0.5f, 0.5f });
    if (height > 0)
        ImGui::SetNextWindowSize({ width, height });
    else
        ImGui::SetNextWindowSizeConstraints({ width, 0 }, { width, FLT_MAX });
    if (!backdrop_held)
        ImGui::SetNextWindowFocus();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, panel_palette::window_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, panel_palette::line);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 24, 24 });
    // A wheel over the panel scrolls only the scroll areas inside it.
    ImGuiWindowFlags flags = fixed | ImGuiWindowFlags_NoScrollWithMouse;
    if (height <= 0)
        flags |= ImGuiWindowFlags_AlwaysAutoResize;
    bool const visible = ImGui::Begin(name.c_str(), nullptr, flags);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    return visible;
}

void end_modal_panel()
{
    ImGui::End();
}

} // namespace tervanix::client
