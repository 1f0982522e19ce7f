/*
 * Builds the styles that panels draw with and puts them in force for the length of a scope. A
 * scope writes its toolkit record into ImGui's live style, pushes a font if the body role changes,
 * and stacks the full style. current_ui_style then returns the innermost entry of the current
 * context, or derives a style from the toolkit when there is none. The panel and HUD builders only
 * turn one style into another; nothing on screen changes until a scope installs the result. The
 * helpers at the end report on ImGui's item state and show tooltips.
 */
#include "client/ui/ui_style.h"

#include "client/ui/panel_palette.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"

#include <imgui_internal.h>

#include <string>
#include <utility>
#include <vector>

namespace tervanix::client {

namespace {

namespace pp = panel_palette;

// The open scopes' styles, innermost last, each with the context it belongs
// to: a test may run several UI contexts side by side.
std::vector<std::pair<ImGuiContext*, UiStyle>>& style_stack()
{
    static std::vector<std::pair<ImGuiContext*, UiStyle>> stack;
    return stack;
}

ImVec4 colour_of(ImU32 colour)
{
    return ImGui::ColorConvertU32ToFloat4(colour);
}

ImU32 colour_of(const ImVec4& colour)
{
    return ImGui::ColorConvertFloat4ToU32(colour);
}

// The toolkit's own look, read back as widget visuals.
WidgetStateVisuals toolkit_widget_visuals(const ImGuiStyle& style)
{
    // Frame colours become the strong fill and button colours the weak fill, the same pairing
    // write_widget_colours uses in the other direction. The toolkit has no colours for an open
    // popup, so open repeats active.
    auto const c = [&](ImGuiCol index) { return colour_of(style.Colors[index]); };
    WidgetVisuals const rest { c(ImGuiCol_FrameBg), c(ImGuiCol_Button), c(ImGuiCol_Border), c(ImGuiCol_Text) };
    return {
        .non_interactive = { c(ImGuiCol_FrameBg), c(ImGuiCol_Button), c(ImGuiCol_Border), c(ImGuiCol_TextDisabled) },
        .inactive = rest,
        .hovered = { c(ImGuiCol_FrameBgHovered), c(ImGuiCol_ButtonHovered), c(ImGuiCol_Border), c(ImGuiCol_Text) },
        .active = { c(ImGuiCol_FrameBgActive), c(ImGuiCol_ButtonActive), c(ImGuiCol_Border), c(ImGuiCol_Text) },
        .open = { c(ImGuiCol_FrameBgActive), c(ImGuiCol_ButtonActive), c(ImGuiCol_Border), c(ImGuiCol_Text) },
    };
}

// Writes the widget visuals into the toolkit colours its own widgets read,
// so plain toolkit widgets inside a styled scope take the same look.
void write_widget_colours(UiStyle& style)
{
    ImVec4* c = style.toolkit.Colors;
    WidgetStateVisuals const& w = style.widgets;
    // The toolkit has a single text colour and a single border colour for all states, so labels
    // decide the first and resting widgets the second. The hovered and pressed text and border
    // reach only code that reads style.widgets.
    c[ImGuiCol_Text] = colour_of(w.non_interactive.text);
    c[ImGuiCol_Border] = colour_of(w.inactive.border);
    c[ImGuiCol_FrameBg] = colour_of(w.inactive.fill);
    c[ImGuiCol_FrameBgHovered] = colour_of(w.hovered.fill);
    c[ImGuiCol_FrameBgActive] = colour_of(w.active.fill);
    c[ImGuiCol_Button] = colour_of(w.inactive.weak_fill);
    c[ImGuiCol_ButtonHovered] = colour_of(w.hovered.weak_fill);
    c[ImGuiCol_ButtonActive] = colour_of(w.active.weak_fill);
    c[ImGuiCol_Separator] = colour_of(w.non_interactive.border);
    style.toolkit.FrameRounding = widget_corner_radius;
    style.toolkit.FrameBorderSize = widget_stroke_width;
    style.toolkit.GrabRounding = widget_corner_radius;
}

} // namespace

const WidgetVisuals& WidgetStateVisuals::of(WidgetState state) const
{
    switch (state) {
    case WidgetState::NonInteractive:
        return non_interactive;
    case WidgetState::Inactive:
        return inactive;
    case WidgetState::Hovered:
        return hovered;
    case WidgetState::Active:
        return active;
    case WidgetState::Open:
        // Open shares the return after the switch, so a value outside the enum also gets the open
        // visuals.
        break;
    }
    return open;
}

UiStyle current_ui_style()
{
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto& stack = style_stack();
    // Walks from the innermost scope outwards and passes over entries that other contexts have
    // stacked on top.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->first == context) {
            UiStyle style = it->second;
            // Fading of a disabled region opened inside the scope.
            style.toolkit.Alpha = ImGui::GetStyle().Alpha;
            return style;
        }
    UiStyle style;
    style.toolkit = ImGui::GetStyle();
    // 13 stands in while the context has no font. With 13-point text and a vertical frame padding
    // of 3, the row height below comes to 13 + 2 * 3 = 19.
    float const font_size = context && ImGui::GetFont() ? ImGui::GetFontSize() : 13.0f;
    // The client's global text roles: its own families where a window
    // installed them, the toolkit's face otherwise.
    style.text = { { display_family, 22 }, { body_family, 13 }, { display_family, 14 }, { body_family, 11 },
        { mono_family, 12 } };
    style.interact_size = { 40, font_size + 2 * style.toolkit.FramePadding.y };
    style.widgets = toolkit_widget_visuals(style.toolkit);
    return style;
}

// The replaced style is saved before anything is overwritten. The body role must be compared
// before this style joins the stack: afterwards current_ui_style would return the new style
// itself, and the font would never be pushed.
ScopedUiStyle::ScopedUiStyle(UiStyle style) : m_replaced(ImGui::GetStyle())
{
    // A scope that keeps the body role keeps the font drawn with.
    bool const body_changes = style.text.body != current_ui_style().text.body;
    style.toolkit.Alpha = m_replaced.Alpha;
    // The record is swapped whole here and put back whole by the destructor, so style colours,
    // style variables and disabled regions opened inside the scope must also be closed inside it.
    ImGui::GetStyle() = style.toolkit;
    // Going from body 13 to body 15 pushes a font, while a panel scope directly inside another
    // panel scope pushes none. The flag makes the destructor pop only what this scope pushed.
    // ui_font needs a running frame, and so does a scope that changes the body role.
    if (body_changes && !style.text.body.family.empty()) {
        ImGui::PushFont(ui_font(style.text.body.family, style.text.body.size));
        m_font_pushed = true;
    }
    style_stack().emplace_back(ImGui::GetCurrentContext(), std::move(style));
}

ScopedUiStyle::~ScopedUiStyle()
{
    auto& stack = style_stack();
    ImGuiContext* context = ImGui::GetCurrentContext();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->first == context) {
            // A reverse iterator's base lies one past its element, so it is advanced first. With
            // three entries and a match on the last, it.base() is the end, while
            // std::next(it).base() is the third entry, the one to erase.
            stack.erase(std::next(it).base());
            break;
        }
    if (m_font_pushed)
        ImGui::PopFont();
    ImGui::GetStyle() = m_replaced;
}

ImGuiStyle panel_toolkit_style(const ImGuiStyle& base)
{
    // Starting from a copy keeps every field not set below. The frame, button, text, border and
    // separator colours repeat what panel_ui_style sets through its widget visuals; change both
    // together, or callers of this function alone will get a different look.
    ImGuiStyle out = base;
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
    c[ImGuiCol_Text] = colour_of(pp::text_body);
    c[ImGuiCol_TextDisabled] = colour_of(pp::text_muted);
    c[ImGuiCol_WindowBg] = colour_of(pp::window_fill);
    c[ImGuiCol_ChildBg] = colour_of(pp::transparent);
    c[ImGuiCol_PopupBg] = colour_of(pp::window_fill);
    c[ImGuiCol_Border] = colour_of(pp::line);
    c[ImGuiCol_FrameBg] = colour_of(pp::surface);
    // Fields keep one fill at rest, hovered and pressed; only buttons change theirs, through the
    // three button colours.
    c[ImGuiCol_FrameBgHovered] = colour_of(pp::surface);
    c[ImGuiCol_FrameBgActive] = colour_of(pp::surface);
    c[ImGuiCol_TitleBg] = colour_of(pp::ink);
    c[ImGuiCol_TitleBgActive] = colour_of(pp::ink);
    c[ImGuiCol_TitleBgCollapsed] = colour_of(pp::ink);
    c[ImGuiCol_MenuBarBg] = colour_of(pp::ink);
    c[ImGuiCol_Button] = colour_of(pp::surface);
    c[ImGuiCol_ButtonHovered] = colour_of(pp::wash);
    c[ImGuiCol_ButtonActive] = colour_of(pp::accent_tint);
    c[ImGuiCol_Header] = colour_of(pp::accent_tint);
    c[ImGuiCol_HeaderHovered] = colour_of(pp::wash);
    c[ImGuiCol_HeaderActive] = colour_of(pp::accent_tint);
    c[ImGuiCol_CheckMark] = colour_of(pp::accent);
    c[ImGuiCol_SliderGrab] = colour_of(pp::accent);
    c[ImGuiCol_SliderGrabActive] = colour_of(pp::accent);
    c[ImGuiCol_Separator] = colour_of(pp::line_faint);
    c[ImGuiCol_TextSelectedBg] = colour_of(pp::accent_tint);
    c[ImGuiCol_NavHighlight] = colour_of(pp::accent);
    // A resizable window's corner grip in the panel's colours, not the
    // toolkit's blue.
    c[ImGuiCol_ResizeGrip] = colour_of(pp::line);
    c[ImGuiCol_ResizeGripHovered] = colour_of(pp::accent);
    c[ImGuiCol_ResizeGripActive] = colour_of(pp::accent);
    return out;
}

UiStyle panel_ui_style(const UiStyle& base)
{
    UiStyle style = base;
    style.toolkit = panel_toolkit_style(base.toolkit);
    style.text = { { display_family, 28 }, { body_family, 15 }, { display_family, 14 }, { body_family, 12 },
        { mono_family, 12 } };
    style.interact_size = { 40, 40 };
    style.widgets = {
        .non_interactive = { pp::quiet_fill, pp::quiet_fill, pp::line_faint, pp::text_body },
        .inactive = { pp::surface, pp::surface, pp::line, pp::text_body },
        .hovered = { pp::surface, pp::wash, pp::accent, pp::text_bright },
        .active = { pp::surface, pp::accent_tint, pp::accent, pp::text_bright },
        .open = { pp::surface, pp::accent_tint, pp::accent, pp::text_bright },
    };
    // Must follow both the toolkit record and the widget visuals, since it copies the second into
    // the first.
    write_widget_colours(style);
    return style;
}

UiStyle hud_panel_style(const UiStyle& base)
{
    // Unlike the panel style, this edits the base's own toolkit record, so window padding, indent
    // and any colour not named here carry over from the surrounding style.
    UiStyle style = base;
    style.text = { { display_family, 15 }, { body_family, 11.5f }, { display_family, 10 }, { mono_family, 9 },
        { mono_family, 9.5f } };
    style.toolkit.ItemSpacing = { 6, 4 };
    style.toolkit.FramePadding = { 6, 4 };
    style.interact_size = { 24, 24 };
    ImVec4* c = style.toolkit.Colors;
    c[ImGuiCol_TextDisabled] = colour_of(pp::text_muted);
    c[ImGuiCol_TextSelectedBg] = colour_of(pp::accent_tint);
    c[ImGuiCol_Header] = colour_of(pp::accent_tint);
    c[ImGuiCol_HeaderActive] = colour_of(pp::accent_tint);
    c[ImGuiCol_NavHighlight] = colour_of(pp::accent);
    c[ImGuiCol_WindowBg] = colour_of(pp::window_fill);
    c[ImGuiCol_PopupBg] = colour_of(pp::window_fill);
    c[ImGuiCol_TitleBg] = colour_of(pp::ink);
    c[ImGuiCol_TitleBgActive] = colour_of(pp::ink);
    c[ImGuiCol_MenuBarBg] = colour_of(pp::ink);
    style.toolkit.WindowRounding = 3;
    style.toolkit.WindowBorderSize = 1;
    style.toolkit.PopupRounding = 3;
    style.toolkit.PopupBorderSize = 1;
    // The non-interactive text becomes the toolkit's text colour, so plain toolkit text in a HUD
    // scope is muted, whereas in a panel scope it has the body colour. Hovered and pressed fields
    // change their fill here too.
    style.widgets = {
        .non_interactive = { pp::transparent, pp::transparent, pp::line_faint, pp::text_muted },
        .inactive = { pp::surface, pp::surface, pp::line, pp::text_body },
        .hovered = { pp::wash, pp::wash, pp::accent, pp::text_bright },
        .active = { pp::accent_tint, pp::accent_tint, pp::accent, pp::text_bright },
        .open = { pp::accent_tint, pp::accent_tint, pp::accent, pp::text_bright },
    };
    write_widget_colours(style);
    // The text-edit background is the surface, not the resting fill.
    c[ImGuiCol_FrameBg] = colour_of(pp::surface);
    return style;
}

ScopedUiStyle apply_hud_panel_style()
{
    // The scope is built directly in the caller's variable, as it can be neither copied nor moved.
    // The caller must keep it in a named variable; a discarded result would restore the old style
    // at once.
    return ScopedUiStyle(hud_panel_style(current_ui_style()));
}

bool ui_disabled()
{
    // These flags apply to the next item to be added, while last_item_response reads those stored
    // with the item already added.
    return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
}

UiResponse last_item_response(bool clicked)
{
    // ImGui keeps only the latest item's data, so this must run before anything else is added. A
    // click counts only if that item was enabled, but hovering is reported for disabled items as
    // well, so that they can still show a hover text.
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    bool const enabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0;
    return { clicked && enabled, ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled), enabled,
        { min.x, min.y, max.x, max.y } };
}

void show_hover_text(const UiResponse& response, std::string_view text)
{
    if (!response.hovered || text.empty())
        return;
    note_ui_hover_text(text);
    ImGui::BeginTooltip();
    // The end is passed explicitly because a string_view need not be null-terminated.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

} // namespace tervanix::client
