#pragma once
// The flight HUD: the instrument cluster over the 3D view while the pilot
// flies. A round core gauge at the bottom centre (speed, throttle, shield,
// hull), the cargo panel to its left, the ship-systems panel to its right, a
// notice strip above the core and two diagnostics lines at the bottom right,
// each on a foreground layer of its own. It draws from one FlightHudView a
// frame and returns the layout it used, which places the target card.
//
//   FlightHudLayout layout = show_flight_hud(canvas, fonts, play.hud.flight_fonts_ready, screen, view);

#include "client/hud/hud_palette.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client::hud {

enum class NoticeTone : uint8_t { Info, Success, Warning, Danger };
HudColor notice_tone_colour(NoticeTone tone);

struct HudNotice {
    std::string title;
    std::optional<std::string> detail;
    NoticeTone tone = NoticeTone::Info;
    bool operator==(const HudNotice&) const = default;
};

struct CargoRow {
    std::string name;
    float volume = 0;
    bool operator==(const CargoRow&) const = default;
};

struct DronePip {
    float health = 1; // fraction
    bool active = false; // closing on or engaging a target
    bool operator==(const DronePip&) const = default;
};

struct HudTargetLine {
    std::string name;
    std::optional<std::string> hint;
    bool operator==(const HudTargetLine&) const = default;
};

struct FlightHudView {
    bool show_net_line = true;
    uint64_t visible_entities = 0;
    int64_t input_lead = 0;
    float round_trip_ms = 0;
    float prediction_error_m = 0;
    float frames_per_second = 0;
    bool show_asset_line = false;
    uint64_t assets_loading = 0;
    uint64_t assets_failed = 0;
    uint64_t asset_bytes = 0;
    std::optional<HudTargetLine> target_line;
    std::optional<HudNotice> notices[2]; // the state notice, the error notice
    std::string pilot_name;
    std::string location;
    std::string drone_mode;
    std::vector<DronePip> drone_pips;
    std::vector<CargoRow> cargo_rows;
    std::optional<std::string> drone_hint;
    int64_t credits = 0;
    float speed = 0;           // m/s
    float max_speed = 1;       // m/s
    float boost_max_speed = 1; // m/s
    float throttle = 0;
    float shield = 1;
    float hull = 1;
    // The launcher as the server last told it; none before it said anything.
    std::optional<uint32_t> missile_rounds;
    float missile_reload = 0;
    float hold_used = 0;
    float hold_capacity = 1;
    bool boost = false;
    bool hold_full = false;
};

struct FlightHudLayout {
    bool side_panels = false;
    HudRect cargo;
    HudRect systems;
    bool diagnostics_shown = false;
    HudRect diagnostics;
    HudRect screen;
    HudRect core;
    HudRect notices;
    bool narrow = false;
    bool operator==(const FlightHudLayout&) const = default;
};

FlightHudLayout compute_flight_hud_layout(HudRect screen);

// Polylines of 56 points over the sweep (track) and over the fraction of it
// (value, only when the fraction is above 0). Angles in radians, clockwise on
// screen from +x.
void draw_arc_gauge(HudPainter& painter, HudPoint centre, float start, float sweep, float radius, float fraction,
    float width, HudColor value, HudColor track);

// A value that is not finite or negative becomes 0.
float sanitised(float value);
// A value that is not finite becomes 0, others are clamped to 0..1.
float fraction_of(float value);

FlightHudLayout show_flight_hud(HudCanvas& canvas, const HudFontAccess& fonts, bool& fonts_ready, HudRect screen,
    const FlightHudView& view);

} // namespace tervanix::client::hud
