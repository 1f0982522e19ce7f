#pragma once
// The style of one UI scope as the panel kit reads it: Dear ImGui's own style
// record and what that record has no room for (the five text roles, the
// interact size and the visuals of each interaction state of a framed
// widget). Styles nest: a scope installs a private copy and puts the style it
// replaced back when it ends, so nothing set for one widget or body reaches
// what is drawn after it. Two named styles live here: the panel style of the
// in-game windows and the compact HUD style of the chat and notice strips.
//
//     {
//         ScopedUiStyle panel(panel_ui_style(current_ui_style()));
//         UiResponse const close = show_panel_button(true, { "CLOSE", { 104, 32 }, PanelButtonVariant::Secondary });
//         show_hover_text(close, "Close service");
//     } // the previous style again

#include "client/ui/account_backdrop.h"

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace tervanix::client {

// The five interaction states the toolkit draws a framed widget in.
enum class WidgetState : uint8_t {
    NonInteractive, // senses neither clicks nor drags (a disabled widget, a label)
    Inactive,       // at rest
    Hovered,
    Active, // pressed
    Open,   // its popup is open
};

// The look of a framed widget in one state. Colours are straight-alpha
// toolkit colours. Every state strokes its border and text 1 point wide,
// rounds every corner by 3 points and is never enlarged (expansion 0).
struct WidgetVisuals {
    ImU32 fill = 0;      // strong fill (text fields, sliders)
    ImU32 weak_fill = 0; // what a button shows
    ImU32 border = 0;
    ImU32 text = 0;
    bool operator==(const WidgetVisuals&) const = default;
};

struct WidgetStateVisuals {
    WidgetVisuals non_interactive, inactive, hovered, active, open;
    const WidgetVisuals& of(WidgetState state) const;
    bool operator==(const WidgetStateVisuals&) const = default;
};

inline constexpr float widget_corner_radius = 3;
inline constexpr float widget_stroke_width = 1;

// A text role's family and size in points.
struct TextRole {
    std::string_view family;
    float size = 0;
    bool operator==(const TextRole&) const = default;
};

struct TextRoles {
    TextRole heading, body, button, small, monospace;
    bool operator==(const TextRoles&) const = default;
};

struct UiStyle {
    ImGuiStyle toolkit;
    TextRoles text;
    // The toolkit's default size of an interactive widget and of a row,
    // points; a framed button is never lower than its height.
    ImVec2 interact_size { 40, 18 };
    WidgetStateVisuals widgets;
};

// The style in force in the current UI context: the innermost scope's, or
// one read from the toolkit's current style when no scope is open.
UiStyle current_ui_style();

// Installs a style on the current UI context until it goes out of scope: the
// toolkit's record (keeping the current fading of a disabled region) and the
// body role's font. Scopes end in the reverse order they began.
class [[nodiscard]] ScopedUiStyle {
public:
    explicit ScopedUiStyle(UiStyle style);
    ~ScopedUiStyle();
    ScopedUiStyle(const ScopedUiStyle&) = delete;
    ScopedUiStyle& operator=(const ScopedUiStyle&) = delete;

private:
    ImGuiStyle m_replaced;
    bool m_font_pushed = false;
};

// The panel style of the in-game windows over `base`: text roles Heading
// display 28, Body body 15, Button display 14, Small body 12, Monospace mono
// 12; item spacing (8, 8), button padding (16, 12), interact size 40 by 40,
// window margin 24 and menu margin 8; the panel colours and widget visuals.
// Every other field keeps its value.
UiStyle panel_ui_style(const UiStyle& base);
// The same change on the toolkit's record alone.
ImGuiStyle panel_toolkit_style(const ImGuiStyle& base);

// The compact HUD style over `base`: text roles Heading display 15, Body
// body 11.5, Button display 10, Small mono 9, Monospace mono 9.5; item
// spacing (6, 4), button padding (6, 4), interact size 24 by 24, and the HUD
// widget visuals. Every other field keeps its value.
UiStyle hud_panel_style(const UiStyle& base);
// Replaces the current UI's style by a private copy in the compact HUD style
// until the returned scope ends.
ScopedUiStyle apply_hud_panel_style();

// Whether the current UI is disabled (inside a disabled region).
bool ui_disabled();

// What the toolkit says of a widget once it is added.
struct UiResponse {
    bool clicked = false;
    bool hovered = false; // the pointer rests on it, enabled or disabled
    bool enabled = true;
    UiRect rect;
};
// The response of the last item added, clicked or not as the caller saw.
UiResponse last_item_response(bool clicked);

// Shows `text` beside the pointer while it rests on the widget, enabled or
// disabled. The text is never read as a format string.
void show_hover_text(const UiResponse& response, std::string_view text);

} // namespace tervanix::client
