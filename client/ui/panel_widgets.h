#pragma once
// The widgets the in-game windows share: the panel button in three variants
// and the stacked full-width button in four, each drawn from its variant's
// visual table in a style scope of its own; labels in a named family; a title
// block; and a modal panel centred over a backdrop that takes the pointer (a
// click on the backdrop is reported, so the caller can treat it as "close").
//
//     bool outside = false;
//     if (begin_modal_panel("session_menu", 380, 0, pp::window_fill, &outside)) {
//         if (show_wide_button({ "Resume flight", 40, WideButtonVariant::Primary }).clicked) ...
//         UiResponse const accept = show_panel_button(can_accept, { "ACCEPT", { 104, 32 }, PanelButtonVariant::Primary });
//         show_hover_text(accept, refusal_reason);
//     }
//     end_modal_panel();

#include "client/ui/account_backdrop.h"
#include "client/ui/panel_palette.h"
#include "client/ui/ui_style.h"

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace tervanix::client {

enum class PanelButtonVariant : uint8_t { Primary = 0, Secondary = 1, Danger = 2 };
enum class WideButtonVariant : uint8_t { Primary = 0, Secondary = 1, Ghost = 2, Danger = 3 };

// One framed action button of a panel. A longer label widens it; its height
// is raised to the style's interact height when that is larger (40 points
// under the panel style, so a (104, 32) button shows 104 by 40).
struct PanelButton {
    std::string_view text;
    ImVec2 min_size { 0, 0 }; // points
    PanelButtonVariant variant = PanelButtonVariant::Secondary;
};

// One stacked full-width choice: as wide as the layout leaves, at least
// `height` points high and never lower than the style's interact height.
struct WideButton {
    std::string_view text;
    float height = 40; // points
    WideButtonVariant variant = WideButtonVariant::Secondary;
};

// The visual tables of the button variants: the look of each of the five
// interaction states (fill, border, text).
const WidgetStateVisuals& wide_button_visuals(WideButtonVariant variant);
// Primary, Secondary and Danger take the wide button's tables of those names.
const WidgetStateVisuals& panel_button_visuals(PanelButtonVariant variant);
// Sets the five state visuals of `style` to a variant's table: 0 Primary,
// 1 Secondary, any other value Danger.
void apply_button_visuals(UiStyle& style, uint8_t variant);

// Adds a panel button in a style scope of its own. When `enabled` is false
// the button alone is disabled: what follows it is enabled again. In a UI
// that is itself disabled the button stays disabled either way.
UiResponse show_panel_button(bool enabled, const PanelButton& button);
// The size show_panel_button gives `button` in the current style, before it
// is drawn: what a layout keeps free for a row of them.
ImVec2 panel_button_size(const PanelButton& button);
// Adds a wide button over the width left in the layout, or `width` points.
UiResponse show_wide_button(const WideButton& button);
UiResponse show_wide_button(const WideButton& button, float width);

// A button drawn from the current style's widget visuals and padding; what
// the panel and wide buttons draw inside their scopes. `font` with no family
// takes the style's Button role; a frameless button paints no fill or border
// in any state. `id` names it when its text does not (an empty text).
struct FramedButton {
    std::string_view text;
    ImVec2 min_size { 0, 0 };
    TextRole font {};
    bool frame = true;
    std::string_view id {};
};
UiResponse show_framed_button(const FramedButton& button);
// The size show_framed_button gives `button` in the current style.
ImVec2 framed_button_size(const FramedButton& button);

// One line of text in a family, size (points) and colour. The text is shown
// as it is, never read as a format string.
void panel_text(std::string_view family, float size, ImU32 colour, std::string_view text);
// The same, wrapped at the window's content width.
void panel_text_wrapped(std::string_view family, float size, ImU32 colour, std::string_view text);

// Kicker, title and subtitle at the top of a panel.
void show_panel_title_block(std::string_view kicker, std::string_view title, std::string_view subtitle);

// A 1-point line across the available width in line_faint.
void panel_separator();

// Opens a panel of `width` points (outer) centred on the screen, over a
// backdrop that covers the screen in `backdrop` colour. `height` 0 fits the
// content. `backdrop_clicked` tells whether the pointer clicked the backdrop
// this frame. Call end_modal_panel whatever it returns.
bool begin_modal_panel(std::string_view id, float width, float height, ImU32 backdrop, bool* backdrop_clicked);
void end_modal_panel();
// Whether a modal panel was drawn in this frame or the one before, in the
// current interface: layers that would otherwise paint over every window
// stay under its backdrop meanwhile.
bool modal_panel_shown();

// The last drawn item's rectangle.
UiRect last_item_rect();

} // namespace tervanix::client
