#pragma once
// The selected target card beside the flight HUD: class, name, type line,
// distance, an optional detail and status line, and segmented SHIELD and
// HULL bars when the target has them. Painted on a foreground layer of its
// own from one TargetPanelView a frame.
//
//   HudRect card = target_card_rect(layout, view);
//   show_target_panel(canvas, fonts, play.hud.target_fonts_ready, card, view);

#include "client/hud/flight_hud.h"

#include <optional>
#include <string>

namespace tervanix::client::hud {

struct TargetPanelView {
    bool has_shield = false;
    float shield = 0;
    bool has_hull = false;
    float hull = 0;
    std::string name;
    std::string type_line;
    std::string distance;
    std::optional<std::string> detail;
    std::optional<std::string> status;
    TargetClass target_class = TargetClass::Neutral;
    bool operator==(const TargetPanelView&) const = default;
};

struct TargetPanelLayout {
    bool shield_shown = false;
    HudRect shield_bar;
    bool hull_shown = false;
    HudRect hull_bar;
    HudRect panel;
    HudPoint content_origin;
    float content_right = 0;
    float content_bottom = 0;
    bool operator==(const TargetPanelLayout&) const = default;
};

// Where the card sits: beside the ship-systems panel when the side panels
// show, else beside the core gauge; 320 wide, its bottom on that corner's.
HudRect target_card_rect(const FlightHudLayout& layout, const TargetPanelView& view);
TargetPanelLayout compute_target_panel_layout(HudRect panel, const TargetPanelView& view);

// The labelled bar of 18 segments.
void draw_segment_bar(HudPainter& painter, HudRect bar, std::string_view label, float fraction, HudColor colour);

TargetPanelLayout show_target_panel(HudCanvas& canvas, const HudFontAccess& fonts, bool& fonts_ready, HudRect panel,
    const TargetPanelView& view);

} // namespace tervanix::client::hud
