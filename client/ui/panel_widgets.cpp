#include "client/ui/panel_widgets.h"

#include "client/ui/panel_frame.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

namespace tervanix::client {

namespace {

namespace pp = panel_palette;

constexpr TextRole button_label_font { display_family, 14 };

// The visual tables, one row a state: fill, border, text. A button shows its
// fill as both the strong and the weak fill.
constexpr WidgetVisuals look(ImU32 fill, ImU32 border, ImU32 text)
{
    return { fill, fill, border, text };
}

constexpr WidgetStateVisuals primary_visuals {
    .non_interactive = look(at_alpha(pp::accent, 56), at_alpha(pp::accent, 72), pp::text_muted),
    .inactive = look(pp::accent, pp::accent, pp::ink),
    .hovered = look(pp::accent_hover, pp::accent, pp::ink),
    .active = look(pp::accent_pressed, pp::accent, pp::ink),
    .open = look(pp::accent_pressed, pp::accent, pp::ink),
};

constexpr WidgetStateVisuals secondary_visuals {
    .non_interactive = look(pp::surface, pp::line_faint, pp::text_muted),
    .inactive = look(pp::surface, pp::line, pp::text_body),
    .hovered = look(pp::accent_tint, pp::accent, pp::text_bright),
    .active = look(pp::accent_tint, pp::accent, pp::accent),
    .open = look(pp::accent_tint, pp::accent, pp::accent),
};

constexpr WidgetStateVisuals ghost_visuals {
    .non_interactive = look(pp::transparent, pp::wash, pp::text_muted),
    .inactive = look(pp::transparent, pp::line_faint, pp::text_muted),
    .hovered = look(pp::wash, pp::line, pp::text_bright),
    .active = look(pp::accent_tint, pp::accent, pp::accent),
    .open = look(pp::accent_tint, pp::accent, pp::accent),
};

constexpr WidgetStateVisuals danger_visuals {
    .non_interactive = look(at_alpha(pp::danger, 56), at_alpha(pp::danger, 72), pp::text_muted),
    .inactive = look(pp::danger, pp::danger, pp::text_bright),
    .hovered = look(pp::danger_hover, pp::danger, pp::white),
    .active = look(pp::danger_pressed, pp::danger, pp::white),
    .open = look(pp::danger_pressed, pp::danger, pp::white),
};

WidgetState state_of_last_item()
{
    if (!last_item_response(false).enabled)
        return WidgetState::NonInteractive;
    if (ImGui::IsItemActive())
        return WidgetState::Active;
    if (ImGui::IsItemHovered())
        return WidgetState::Hovered;
    return WidgetState::Inactive;
}

// The label's font and its size in points.
std::pair<ImFont*, float> label_font(const FramedButton& button, const UiStyle& style)
{
    TextRole const role = button.font.family.empty() ? style.text.button : button.font;
    ImFont* font = ui_font(role.family, role.size);
    return { font, font ? font->FontSize : role.size };
}

ImVec2 button_size(const FramedButton& button, const UiStyle& style)
{
    auto const [font, size] = label_font(button, style);
    ImVec2 text { 0, size };
    if (font && !button.text.empty())
        text = font->CalcTextSizeA(size, FLT_MAX, 0, button.text.data(), button.text.data() + button.text.size());
    ImVec2 const padding = style.toolkit.FramePadding;
    float const width = std::max(button.min_size.x, text.x + 2 * padding.x);
    float const height = std::max({ button.min_size.y, text.y + 2 * padding.y, style.interact_size.y });
    return { std::max(1.0f, width), std::max(1.0f, height) };
}

UiResponse wide_button_in(const WideButton& button, float width)
{
    UiStyle style = current_ui_style();
    style.widgets = wide_button_visuals(button.variant);
    UiResponse response;
    {
        ScopedUiStyle scope(std::move(style));
        response = show_framed_button({ button.text, { std::max(1.0f, width), button.height }, button_label_font });
    }
    return response;
}

} // namespace

UiRect last_item_rect()
{
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return { min.x, min.y, max.x, max.y };
}

const WidgetStateVisuals& wide_button_visuals(WideButtonVariant variant)
{
    switch (variant) {
    case WideButtonVariant::Primary:
        return primary_visuals;
    case WideButtonVariant::Secondary:
        return secondary_visuals;
    case WideButtonVariant::Ghost:
        return ghost_visuals;
    case WideButtonVariant::Danger:
        break;
    }
    return danger_visuals;
}

const WidgetStateVisuals& panel_button_visuals(PanelButtonVariant variant)
{
    switch (variant) {
    case PanelButtonVariant::Primary:
        return primary_visuals;
    case PanelButtonVariant::Secondary:
        return secondary_visuals;
    case PanelButtonVariant::Danger:
        break;
    }
    return danger_visuals;
}

void apply_button_visuals(UiStyle& style, uint8_t variant)
{
    // Any value past Secondary is Danger.
    auto const known = static_cast<PanelButtonVariant>(std::min<uint8_t>(variant, 2));
    style.widgets = panel_button_visuals(known);
}

ImVec2 framed_button_size(const FramedButton& button)
{
    return button_size(button, current_ui_style());
}

UiResponse show_framed_button(const FramedButton& button)
{
    UiStyle const style = current_ui_style();
    ImVec2 const size = button_size(button, style);
    std::string const id = button.id.empty() ? std::string(button.text) : std::string(button.id);
    ImGui::PushID(id.c_str());
    bool const pressed = ImGui::InvisibleButton("##button", size);
    ImGui::PopID();
    UiResponse const response = last_item_response(pressed);
    WidgetVisuals const& visuals = style.widgets.of(state_of_last_item());
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (button.frame) {
        draw->AddRectFilled(min, max, ImGui::GetColorU32(visuals.weak_fill), widget_corner_radius);
        draw->AddRect({ min.x + 0.5f, min.y + 0.5f }, { max.x - 0.5f, max.y - 0.5f }, ImGui::GetColorU32(visuals.border),
            widget_corner_radius, 0, widget_stroke_width);
    }
    if (!button.text.empty()) {
        auto const [font, font_size] = label_font(button, style);
        if (font) {
            ImVec2 const text = font->CalcTextSizeA(font_size, FLT_MAX, 0, button.text.data(),
                button.text.data() + button.text.size());
            draw->AddText(font, font_size, { std::round((min.x + max.x - text.x) * 0.5f), std::round((min.y + max.y - text.y) * 0.5f) },
                ImGui::GetColorU32(visuals.text), button.text.data(), button.text.data() + button.text.size());
        }
    }
    note_ui_item(id, response);
    return response;
}

ImVec2 panel_button_size(const PanelButton& button)
{
    return framed_button_size({ button.text, button.min_size, button_label_font });
}

UiResponse show_panel_button(bool enabled, const PanelButton& button)
{
    // Disabled for this one button only; a UI already disabled stays so.
    bool const disable_here = !enabled && !ui_disabled();
    if (disable_here)
        ImGui::BeginDisabled();
    UiResponse response;
    {
        UiStyle style = current_ui_style();
        apply_button_visuals(style, static_cast<uint8_t>(button.variant));
        ScopedUiStyle scope(std::move(style));
        response = show_framed_button({ button.text, button.min_size, button_label_font });
    }
    if (disable_here)
        ImGui::EndDisabled();
    return response;
}

UiResponse show_wide_button(const WideButton& button)
{
    return wide_button_in(button, available_width());
}

UiResponse show_wide_button(const WideButton& button, float width)
{
    return wide_button_in(button, width);
}

void panel_text(std::string_view family, float size, ImU32 colour, std::string_view text)
{
    bake_letters_of(text);
    ImGui::PushFont(ui_font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // One line even inside a frame that wraps its text.
    ImGui::PushTextWrapPos(-1.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    note_ui_text(text);
}

void panel_text_wrapped(std::string_view family, float size, ImU32 colour, std::string_view text)
{
    bake_letters_of(text);
    ImGui::PushFont(ui_font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Inside a frame of fixed width the text wraps at its inner edge.
    ImGui::PushTextWrapPos(available_right_edge() - ImGui::GetWindowPos().x);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    note_ui_text(text);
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

// The interface and backdrop window of the last modal panel. Whether it
// showed is asked of that interface's own window record, so a record left by
// an interface since destroyed (whose address a new one may reuse) never
// counts.
struct ModalPanelSeen {
    ImGuiContext* context = nullptr;
    std::string backdrop;
};
ModalPanelSeen g_modal_seen;

} // namespace

bool modal_panel_shown()
{
    if (g_modal_seen.context != ImGui::GetCurrentContext() || g_modal_seen.backdrop.empty())
        return false;
    ImGuiWindow const* backdrop = ImGui::FindWindowByName(g_modal_seen.backdrop.c_str());
    return backdrop && (backdrop->Active || backdrop->WasActive);
}

namespace {

// Whether the focus is already where the panel wants it: in the panel, or in
// a list or menu opened over it. Focusing the panel then would close that
// list in the frame after the click that opened it.
bool panel_keeps_focus(std::string const& name)
{
    ImGuiContext const& context = *GImGui;
    if (!context.OpenPopupStack.empty())
        return true;
    ImGuiWindow const* panel = ImGui::FindWindowByName(name.c_str());
    return panel && context.NavWindow && context.NavWindow->RootWindow == panel;
}

} // namespace

bool begin_modal_panel(std::string_view id, float width, float height, ImU32 backdrop, bool* backdrop_clicked)
{
    std::string const name(id);
    g_modal_seen = { ImGui::GetCurrentContext(), name + "_backdrop" };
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
    // The backdrop covers the whole screen: when it shows it goes over every
    // window there, also those first shown after its last showing (the
    // toolkit keeps a window's place in the order between showings). The
    // panel, focused below, goes over the backdrop.
    if (ImGui::IsWindowAppearing())
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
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
    if (!backdrop_held && !panel_keeps_focus(name))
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
