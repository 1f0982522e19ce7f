#pragma once
// The dark hairline look that the in-game windows and panels share: the
// panel style (text styles in the product's families, spacing, widget
// colours), the standard title block (kicker, title, subtitle, separator)
// and the accent frame that holds a notice.
//
//   PanelStyleScope styled;                         // the panel style until the end of scope
//   show_panel_title_block("FLIGHT STATUS", "Ship destroyed", message);
//   show_accent_frame(AccentKind::Red, "The live session has ended and cannot continue.");

#include "client/hud/hud_paint.h"
#include "client/ui/ui_style.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

namespace tervanix::client::hud {

namespace panel_palette {
inline constexpr HudColor bright_text { 238, 241, 244, 255 };
inline constexpr HudColor body_text { 201, 206, 212, 255 };
inline constexpr HudColor dim_text { 121, 129, 140, 255 };
inline constexpr HudColor accent_orange { 255, 160, 60, 255 };
inline constexpr HudColor alert_red { 255, 90, 72, 255 };
inline constexpr HudColor accent_frame_red { 255, 90, 71, 255 };
inline constexpr HudColor ready_green { 124, 201, 143, 255 };
inline constexpr HudColor hairline { 31, 31, 31, 31 };
inline constexpr HudColor control_fill { 11, 13, 17, 255 };
inline constexpr HudColor panel_fill { 7, 8, 11, 255 };
inline constexpr HudColor window_fill { 9, 11, 14, 209 };
inline constexpr HudColor orange_wash { 36, 23, 8, 36 };
} // namespace panel_palette

enum class AccentKind : uint8_t { Orange, Red, Green };
HudColor accent_colour(AccentKind kind);

// A text style of the panel look: its family and size in points.
struct PanelTextStyle {
    std::string_view family;
    float size = 0;
    bool operator==(const PanelTextStyle&) const = default;
};
struct PanelTextStyles {
    PanelTextStyle heading { "tervanix-display", 28 };
    PanelTextStyle body { "tervanix-body", 15 };
    PanelTextStyle button { "tervanix-display", 14 };
    PanelTextStyle small { "tervanix-body", 12 };
    PanelTextStyle monospace { "tervanix-mono", 12 };
};

// The toolkit colour of a premultiplied palette colour.
ImVec4 toolkit_colour(HudColor colour);

// The panel style from `style`: spacing, rounding, borders and every widget
// colour change; everything else is kept.
ImGuiStyle apply_panel_text_styles(const ImGuiStyle& style);

// Applies the panel style and the body text style to the current UI
// context until it goes out of scope.
class PanelStyleScope {
public:
    PanelStyleScope();

private:
    ScopedUiStyle m_style;
};

// Kicker (mono-medium 10, orange) and 4 points, title (display 24, bright),
// subtitle (body 13, dim, wrapped), then 8 points, a separator, 8 points.
void show_panel_title_block(std::optional<std::string_view> kicker, std::string_view title,
    std::optional<std::string_view> subtitle);

// The text (body 13) in a box outlined in the accent and tinted with it at
// alpha 18; margins 12 by 8, corner radius 3.
void show_accent_frame(AccentKind kind, std::string_view text);

// A label in a named family at the nearest baked size.
void show_styled_label(std::string_view family, float size, HudColor colour, std::string_view text, bool wrap = false);

} // namespace tervanix::client::hud
