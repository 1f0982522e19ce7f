/*
 * Draws the station controls over the flight view and carries out what the player picks in them.
 * Each frame show_station_overlay first reconciles the two open flags of the directory, then shows
 * either the STATIONS button or the outline of the plot being placed, then the placement window
 * and the directory. The directory's choice comes back as a DirectoryAction, which
 * apply_directory_action turns into a charter or a travel request. Windows are reached through
 * StationOverlayCallees, so a caller can substitute them. The geometry, status and label functions
 * take plain values and need no ImGui context.
 */
#include "client/play/station_overlay.h"

#include "client/hud/flight_hud.h"
#include "client/hud/hud_models.h"
#include "client/hud/panel_styles.h"
#include "client/hud/target_panel.h"
#include "client/hud/utility_hud.h"

#include "client/play/play_events.h"
#include "client/play/stations_shortcut.h"
#include "client/player_station/my_stations_window.h"
#include "client/player_station/station_placement.h"
#include "client/player_station/station_placement_window.h"
#include "client/play/travel_requests.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"
#include "sim/flight_model.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client::play {

namespace {

// Half of the plot's 400 metre side. placement_label spells the size out as fixed text, so the two
// must change together.
constexpr double half_side = 200;           // metres
constexpr double heading_tolerance = 1e-9;  // radians
constexpr float label_gap = 10;             // points above the highest corner
constexpr float label_size = 13;
constexpr float outline_width = 1.5f;
constexpr float corner_margin = stations_corner_margin;

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb ready_colour { 90, 215, 135 };
constexpr Rgb blocked_colour { 240, 100, 80 };


Rgb status_colour(PlacementStatus status)
{
    return status == PlacementStatus::Ready ? ready_colour : blocked_colour;
}

// The status colour at alpha 20, premultiplied.
ImU32 fill_colour(Rgb c)
{
    // The factor 0.08 approximates 20 / 255, matching the alpha. The ready colour 90, 215, 135
    // becomes 7, 17, 11.
    auto const scaled = [](uint8_t channel) { return int(std::lround(channel * 0.08)); };
    return IM_COL32(scaled(c.r), scaled(c.g), scaled(c.b), 20);
}

void draw_overlay(ImGuiContext* ui, const PlacementOverlay& overlay)
{
    // ImGui calls act on the current context, so it is set before any draw list is fetched. The
    // background list lies beneath the ImGui windows, which keeps the outline from covering them.
    ImGui::SetCurrentContext(ui);
    ImDrawList* painter = ImGui::GetBackgroundDrawList();
    painter->PushClipRectFullScreen();
    std::array<ImVec2, 4> points;
    for (size_t i = 0; i < 4; ++i)
        points[i] = { overlay.corners[i].x, overlay.corners[i].y };
    Rgb const c = status_colour(overlay.status);
    painter->AddConvexPolyFilled(points.data(), 4, fill_colour(c));
    painter->AddPolyline(points.data(), 4, IM_COL32(c.r, c.g, c.b, 255), ImDrawFlags_Closed, outline_width);
    ImFont* font = ui_font(proportional_family, label_size);
    ImVec2 const size = font->CalcTextSizeA(label_size, 1e9f, 0, overlay.label.c_str());
    // The anchor is the bottom centre of the text: half the measured width is taken off x and the
    // full height off y.
    painter->AddText(font, label_size, { overlay.label_anchor.x - size.x / 2, overlay.label_anchor.y - size.y },
        IM_COL32(c.r, c.g, c.b, 255), overlay.label.c_str());
    painter->PopClipRect();
}

// Framebuffer pixels per ImGui point. It also makes ui the current context.
float ui_scale_of(ImGuiContext* ui)
{
    ImGui::SetCurrentContext(ui);
    return ImGui::GetIO().DisplayFramebufferScale.x;
}

DirectoryAction show_my_stations(PlayState& play, ImGuiContext* ui, const DirectoryInputs& inputs)
{
    MyStationsInputs const window {
        .open_flight = inputs.open_flight,
        .own_zone = inputs.may_act ? inputs.zone : std::nullopt,
        .catalog = inputs.catalog,
    };
    auto const result = show_owned_station_directory(ui, play.player_station, window);
    if (std::holds_alternative<my_stations_result::StartPlacement>(result))
        return directory_action::Charter {};
    if (auto const* warp = std::get_if<my_stations_result::WarpToStation>(&result))
        return directory_action::Travel { net::poi_target::Station { warp->station } };
    return directory_action::Nothing {};
}

// The flight view's own flag and the session's agree: a close by Escape or a
// transition closes the window, an open by the key walks the directory anew.
void sync_directory_open(PlayState& play)
{
    PlayerStationSession& session = play.player_station;
    // show_station_overlay ends by copying the session's flag into the view's, so a difference
    // here means one of them was changed since then. The view's flag wins.
    if (play.owned_station_list_open == session.directory_open)
        return;
    if (play.owned_station_list_open)
        open_station_directory(session);
    else
        session.directory_open = false;
}

} // namespace

// Translates the placement session into what the outline needs. The proposal is the spot as it
// stands now, while the check carries the spot that was previewed, so placement_status can tell
// when the plot has moved since.
PlacementOverlayInputs placement_overlay_inputs(const PlacementSession& placement)
{
    PlacementSpot const& current = placement.current;
    PlacementOverlayInputs inputs { .proposal = { current.x, current.y, current.heading, current.zone } };
    // In any other preview state there is no check at all, which placement_status reads as not
    // ready.
    if (placement.preview_state == PreviewState::Requested) {
        PlacementSpot const& seen = placement.previewed;
        inputs.check = StationPlacementCheck { seen.x, seen.y, seen.heading, seen.zone, {} };
        for (const net::PlayerStationPlacementIssue& issue : placement.issues)
            inputs.check->issues.push_back(net::placement_issue_text(issue));
    }
    inputs.check_pending = placement.preview_pending;
    return inputs;
}

// Ready requires a finished check without issues, made for this very zone, position and heading.
// An answer for an earlier spot therefore never turns a moved plot green.
PlacementStatus placement_status(
    const StationPlacementProposal& proposal, const std::optional<StationPlacementCheck>& check, bool check_pending)
{
    if (!check || check_pending)
        return PlacementStatus::CheckingOrBlocked;
    // Exact comparison works because the checked spot is a stored copy of the proposal's numbers,
    // not a recomputed value.
    bool const same_place = check->x == proposal.x && check->y == proposal.y && check->zone == proposal.zone;
    bool const headings_finite = std::isfinite(check->heading) && std::isfinite(proposal.heading);
    // The difference is wrapped first, so headings that are a full turn apart, such as 0 and 2 pi,
    // still match.
    bool const same_heading =
        headings_finite && std::abs(sim::wrap_angle(check->heading - proposal.heading)) < heading_tolerance;
    return same_place && same_heading && check->issues.empty() ? PlacementStatus::Ready
                                                               : PlacementStatus::CheckingOrBlocked;
}

std::string placement_label(PlacementStatus status)
{
    return status == PlacementStatus::Ready ? "400 x 400 m  |  READY" : "400 x 400 m  |  CHECKING / BLOCKED";
}

// Rotates the four offsets by the heading and moves them to the proposed centre. They run around
// the square in order, which the closed outline and the convex fill depend on. At a heading of pi
// / 2 the offset (-200, -200) becomes (200, -200).
std::array<glm::dvec2, 4> placement_corners(const StationPlacementProposal& proposal)
{
    double const c = std::cos(proposal.heading);
    double const s = std::sin(proposal.heading);
    constexpr std::array<glm::dvec2, 4> offsets { glm::dvec2 { -half_side, -half_side },
        glm::dvec2 { half_side, -half_side }, glm::dvec2 { half_side, half_side },
        glm::dvec2 { -half_side, half_side } };
    std::array<glm::dvec2, 4> corners;
    for (size_t i = 0; i < 4; ++i) {
        double const a = offsets[i].x, b = offsets[i].y;
        corners[i] = glm::dvec2 { proposal.x + (a * c - b * s), proposal.y + (a * s + b * c) };
    }
    return corners;
}

std::optional<PlacementOverlay> placement_overlay(const StationPlacementProposal& proposal,
    const std::optional<StationPlacementCheck>& check, bool check_pending, const ProjectToPixels& project,
    float ui_scale)
{
    // The lower bound keeps the division below from blowing up on a zero or negative scale.
    float const scale = std::max(ui_scale, 0.1f);
    PlacementOverlay overlay;
    auto const corners = placement_corners(proposal);
    for (size_t i = 0; i < 4; ++i) {
        auto const pixel = project(corners[i].x, corners[i].y);
        // One corner that cannot be projected drops the whole overlay for this frame, since a
        // partial square would mislead.
        if (!pixel)
            return std::nullopt;
        // Projected pixels become ImGui points: pixel 600 at scale 2 is point 300.
        overlay.corners[i] = *pixel / scale;
    }
    overlay.status = placement_status(proposal, check, check_pending);
    overlay.label = placement_label(overlay.status);
    // The highest corner on screen; the earlier one on a tie.
    size_t top = 0;
    // Screen y grows downwards, so the smallest y is the highest corner. The strict comparison
    // keeps the earlier corner on a tie.
    for (size_t i = 1; i < 4; ++i)
        if (overlay.corners[i].y < overlay.corners[top].y)
            top = i;
    overlay.label_anchor = { overlay.corners[top].x, overlay.corners[top].y - label_gap };
    return overlay;
}

void draw_stations_button(PlayState& play, ImGuiContext* ui)
{
    ImGui::SetCurrentContext(ui);
    ImGuiIO const& io = ImGui::GetIO();
    // Stays empty without a target. Otherwise the card's rectangle goes into the button's height,
    // so the two can be laid out together.
    std::optional<hud::HudRect> target_card;
    if (auto const card = hud::build_target_panel_view(play, own_position(play)))
        target_card = hud::target_card_rect(
            hud::compute_flight_hud_layout({ 0, 0, io.DisplaySize.x, io.DisplaySize.y }), *card);
    float const bottom = stations_button_bottom(io.DisplaySize.x, io.DisplaySize.y, target_card);
    // The pivot { 1, 1 } makes this the position of the window's bottom right corner, so the
    // window grows up and to the left as it resizes to its content.
    ImGui::SetNextWindowPos({ io.DisplaySize.x - corner_margin, bottom }, ImGuiCond_Always, { 1, 1 });
    ImGui::SetNextWindowBgAlpha(0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 0, 0 });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing;
    if (ImGui::Begin("owned_station_shortcut", nullptr, flags)) {
        bool const clicked = hud::show_hud_button("STATIONS", hud::panel_palette::accent_orange, stations_button_width,
            stations_button_height, ensure_ui_fonts());
        note_ui_item("STATIONS", last_item_response(clicked));
        // Both open flags are set here because sync_directory_open has already run this frame.
        // With the view's flag alone, the copy at the end of show_station_overlay would clear it
        // again. The navigation map closes to make way for the directory.
        if (clicked) {
            play.play_ui.navigation_map_open = false;
            play.owned_station_list_open = true;
            open_station_directory(play.player_station);
        }
    }
    // End is called whatever Begin returned, and the pop count matches the two style variables
    // pushed above.
    ImGui::End();
    ImGui::PopStyleVar(2);
}

StationOverlayCallees default_station_overlay_callees()
{
    return {
        .show_stations_button = draw_stations_button,
        .show_station_placement_window = [](PlayState& play, ImGuiContext* ui) {
            show_station_placement_window(ui, play.player_station);
        },
        .show_owned_station_directory = show_my_stations,
        .submit_station_charter = [](PlayState& play, net::ZoneId zone, const sim::ShipPose& ship, PlayInstant now) {
            client::submit_station_charter(
                play.player_station, zone, ship.position.x, ship.position.y, ship.heading, now);
        },
    };
}

// Acting from the directory needs an idle, living ship and no placement already under way.
bool station_directory_may_act(const PlayState& play)
{
    return own_ship_idle(play) && !play.game.death && !play.player_station.placement;
}

void apply_directory_action(
    PlayState& play, const DirectoryAction& action, PlayInstant now, const StationOverlayCallees& callees)
{
    if (std::holds_alternative<directory_action::Charter>(action)) {
        // A charter starts from the ship's zone and predicted pose, so without either the request
        // is dropped.
        if (!play.game.zone || !play.predictor)
            return;
        callees.submit_station_charter(play, play.game.zone->id, play.predictor->pose, now);
        // Whether the charter was accepted shows in the session: if no placement came of it, the
        // flight controls stay as they were.
        if (!play.player_station.placement)
            return;
        // The ship comes to rest while the zone is chosen.
        play.current_input = net::FlightInput {};
        // The fresh input would otherwise lose the launch count, so it is carried over while
        // thrust, steering and any pending launch are cleared.
        play.current_input.launch_seq = play.launch_counter;
        play.throttle_setting = 0;
        play.launch_pending = false;
    } else if (auto const* travel = std::get_if<directory_action::Travel>(&action)) {
        // The directory closes only when the request was sent; otherwise it stays open for another
        // choice. Both flags are cleared, because the session's flag is copied back over the
        // view's at the end of the frame.
        if (send_travel_request(play, travel->target)) {
            play.owned_station_list_open = false;
            play.player_station.directory_open = false;
        }
    }
}

void show_station_overlay(PlayState& play, const OverlayFrame& frame, const StationOverlayCallees& callees)
{
    // Runs first, so that an open or close made elsewhere since the last frame takes effect before
    // any window is shown.
    sync_directory_open(play);
    auto const& placement = play.player_station.placement;
    if (!placement) {
        callees.show_stations_button(play, frame.ui);
    } else {
        // The outline is drawn from the placement as it stood before the placement window handles
        // this frame's input.
        PlacementOverlayInputs const shown = placement_overlay_inputs(*placement);
        if (auto overlay = placement_overlay(
                shown.proposal, shown.check, shown.check_pending, frame.project, ui_scale_of(frame.ui)))
            draw_overlay(frame.ui, *overlay);
    }
    callees.show_station_placement_window(play, frame.ui);
    // Gathered after the placement window has run, so a placement it changed already counts. The
    // zone is given only together with a predictor, as a charter needs both, and an empty
    // catalogue is passed as null.
    DirectoryInputs const inputs {
        .zone = play.game.zone && play.predictor ? std::optional(play.game.zone->id) : std::nullopt,
        .catalog = play.game.universe_catalog.systems.empty() ? nullptr : &play.game.universe_catalog,
        .may_act = station_directory_may_act(play),
        .open_flight = !play.game.docked && !play.player_station.placement && !play.game.character_world,
    };
    apply_directory_action(play, callees.show_owned_station_directory(play, frame.ui, inputs), frame.now, callees);
    // The directory may have been closed in its own window, which changes the session's flag.
    // Copying it back keeps the next sync from taking that for a request to reopen.
    play.owned_station_list_open = play.player_station.directory_open;
}

} // namespace tervanix::client::play
