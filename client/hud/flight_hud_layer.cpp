/*
 * Draws one frame of the in-flight overlay from the play state. The engine's frame context is
 * first reduced to a HudFrame; the elements then read that frame, the play state and a set of
 * optional callbacks. The target card's view is built before the HUD, since the HUD step must know
 * whether a card exists, and the card is then placed from the layout which that step returns.
 * World positions are projected to pixels and divided by the UI scale before they are painted. The
 * destroyed card and the debug window call ImGui directly, so the frame's context is made current
 * around them and the previous one restored.
 */
#include "client/hud/flight_hud_layer.h"

#include "client/contracts/contract_state.h"
#include "client/hud/hud_text.h"
#include "client/hud/utility_hud.h"
#include "client/play/play_events.h"
#include "client/play/view_geometry.h"
#include "engine/assets.h"
#include "engine/frame.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client::hud {
namespace {

// The returned callable refers to `play` and holds a copy of `frame`, so it must not outlive the
// play state. show_world_markers uses it up within one call.
MarkerProjection projection_of(const play::PlayState& play, const HudFrame& frame)
{
    return [&play, frame](double x, double y) -> std::optional<HudPoint> {
        auto const pixel = play::project_to_screen(play.orbit, x, y, frame.width_px, frame.height_px);
        if (!pixel)
            return std::nullopt;
        // At a scale of 2, pixel 1920 becomes point 960.
        return HudPoint { pixel->x / frame.ui_scale, pixel->y / frame.ui_scale };
    };
}

HudRect screen_of(const HudFrame& frame)
{
    return { 0, 0, frame.size.x, frame.size.y };
}

} // namespace

FlightHudCallees play_state_callees()
{
    FlightHudCallees callees;
    callees.travel_target = [](const play::PlayState& play) { return play.play_ui.travel_target; };
    callees.navigation_map_open = [](const play::PlayState& play) { return play.play_ui.navigation_map_open; };
    callees.contract_log_open = [](const play::PlayState& play) { return play.menu.contract_log_open; };
    // The explicit return type lets the lambda return both std::nullopt and an objective.
    callees.tracked_survey_objective = [](const play::PlayState& play) -> std::optional<SurveyObjective> {
        auto const tracked = contracts::tracked_survey_objective(play.play_ui.contracts);
        if (!tracked)
            return std::nullopt;
        return SurveyObjective { { tracked->position[0], tracked->position[1] }, tracked->zone };
    };
    // debug_body is left empty, which makes show_debug_window fall back to default_debug_body.
    return callees;
}

HudFrame hud_frame_of(const engine::FrameContext& frame)
{
    HudFrame out;
    out.ui = frame.ui;
    // A side of 0 is raised to 1, so the size in points stays above zero and the projection gets
    // no empty surface.
    out.width_px = std::max<uint32_t>(frame.surface_size.width, 1);
    out.height_px = std::max<uint32_t>(frame.surface_size.height, 1);
    float scale = 1;
    // The scale is read from the IO of the frame's own context, so that context has to be current
    // for the read. Without a UI the scale stays 1.
    if (frame.ui) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(frame.ui);
        scale = ImGui::GetIO().DisplayFramebufferScale.x;
        ImGui::SetCurrentContext(previous);
    }
    // A NaN or infinite scale becomes 1, and anything below 0.1, zero and negatives included,
    // becomes 0.1, so the divisions by it stay defined. A surface 3840 pixels wide at scale 2 is
    // 1920 points wide.
    out.ui_scale = std::isfinite(scale) ? std::max(scale, 0.1f) : 1.0f;
    out.size = { out.width_px / out.ui_scale, out.height_px / out.ui_scale };
    out.dt = frame.dt;
    out.assets_loading = frame.assets.in_flight;
    out.assets_failed = frame.assets.failed;
    out.asset_bytes = frame.assets.texture_bytes;
    out.render_stats = frame.render_stats;
    return out;
}

void show_survey_waypoint(const play::PlayState& play, HudCanvas& canvas, const HudFrame& frame,
    const FlightHudCallees& callees)
{
    // An unbound map or log callback counts as closed, while an unbound objective callback ends
    // the function, because calling an empty std::function throws.
    if ((callees.navigation_map_open && callees.navigation_map_open(play))
        || (callees.contract_log_open && callees.contract_log_open(play)) || !callees.tracked_survey_objective)
        return;
    auto const objective = callees.tracked_survey_objective(play);
    auto const own = play::own_position(play);
    // The offset from the ship to the objective only means something when both positions belong to
    // the same zone.
    if (!objective || !own || !play.game.zone || objective->zone != play.game.zone->id)
        return;
    if (!std::isfinite(objective->position.x) || !std::isfinite(objective->position.y))
        return;
    // The waypoint reads the scale without the 0.1 floor of the markers.
    auto const pixel = play::project_to_screen(play.orbit, objective->position.x, objective->position.y,
        frame.width_px, frame.height_px);
    // A failed projection does not end the function: place_survey_waypoint gets an empty point and
    // still has the offset from the ship to work with.
    std::optional<HudPoint> projected;
    if (pixel)
        projected = HudPoint { pixel->x / frame.ui_scale, pixel->y / frame.ui_scale };
    SurveyWaypoint const waypoint = place_survey_waypoint(frame.size, projected, objective->position - *own);
    HudPainter painter(canvas, { HudLayerOrder::Middle, "survey_waypoint_hud" });
    // The distance is turned from metres into kilometres, so 12300 m reads "12.3 km". Fonts are
    // only ensured when there is a UI context; without one the texts are allowed.
    show_waypoint_marker(painter,
        { "ANOMALY", fixed_text(waypoint.distance_m / 1000, 1) + " km", waypoint.point, waypoint.direction,
            waypoint.on_screen },
        frame.ui ? ensure_hud_fonts(frame.ui) : true);
}

void show_world_markers(const play::PlayState& play, HudCanvas& canvas, const HudFrame& frame, bool texts_allowed)
{
    HudPainter overlay(canvas, { HudLayerOrder::Background, "world_overlay" });
    for (const HudStatusPanelView& marker : build_world_markers(play, projection_of(play, frame), play::own_position(play)))
        show_hud_status_panel(overlay, marker, texts_allowed);
}

FlightHudLayout show_flight_hud_step(play::PlayState& play, HudCanvas& canvas, const HudFontAccess& fonts,
    const HudFrame& frame, play::PlayInstant now, const std::optional<TargetPanelView>& card,
    const FlightHudCallees& callees)
{
    // Has to run before the view is built: error_notice reads the time stamp set here, so a new
    // notice would otherwise miss its first frame.
    track_travel_notice(play, now);
    HudFrameFacts facts;
    facts.now = now;
    facts.own_position = play::own_position(play);
    facts.assets_loading = frame.assets_loading;
    facts.assets_failed = frame.assets_failed;
    facts.asset_bytes = frame.asset_bytes;
    // Without this callback the target stays empty and a travel notice shows "..." for the
    // destination.
    if (callees.travel_target)
        facts.travel_target = callees.travel_target(play);
    facts.boost_held = play.current_input.boost;
    facts.mining_held = play.current_input.mine;
    // Only the presence of the card matters to the view: with a card, the network, asset and
    // target lines are left out.
    FlightHudView const view = build_flight_hud_view(play, facts, card.has_value());
    return show_flight_hud(canvas, fonts, play.hud.flight_fonts_ready, screen_of(frame), view);
}

void show_target_panel_step(play::PlayState& play, HudCanvas& canvas, const HudFontAccess& fonts,
    const FlightHudLayout& layout, const std::optional<TargetPanelView>& card, bool hud_fonts)
{
    if (card)
        show_target_panel(canvas, fonts, play.hud.target_fonts_ready, target_card_rect(layout, *card), *card);
    // The log does not depend on the card and is drawn without a target too.
    show_combat_log(canvas, hud_fonts, layout.screen, play.game.kill_feed);
}

void show_jump_flash_and_destroyed_modal(play::PlayState& play, HudCanvas& canvas, const HudFrame& frame,
    play::PlayInstant now)
{
    // The flash goes through the canvas and so needs no UI context. The call also clears
    // play.jump_flash_start once the flash has run out.
    paint_jump_flash(canvas, screen_of(frame), play.jump_flash_start, now);
    if (!frame.ui)
        return;
    if (auto const card = destroyed_card(play, now)) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(frame.ui);
        show_destroyed_card(*card);
        ImGui::SetCurrentContext(previous);
    }
}

void show_debug_window_step(const play::PlayState& play, const HudFrame& frame, const FlightHudCallees& callees)
{
    // Leaving here also skips count_npc_ships, which walks every entity.
    if (!play.flight_view.debug_overlay || !frame.ui)
        return;
    DebugValues values;
    values.counts = count_npc_ships(play.game);
    values.input_tick = play.input_tick;
    values.server_tick = play.game.server_tick;
    values.own_position = play::own_position(play);
    values.last_correction_m = play.predictor ? play.predictor->last_correction : 0.0;
    values.speedups = play.speedups;
    values.skips = play.skips;
    values.tuning = play.tuning;
    values.camera_eye = engine::orbit_eye_position(play.orbit);
    values.surface_width = frame.width_px;
    values.surface_height = frame.height_px;
    values.draw_calls = frame.render_stats.draw_calls;
    values.instances = frame.render_stats.instances;
    values.skinned = frame.render_stats.skinned_instances;
    values.culled = frame.render_stats.culled;
    values.shadow_draws = frame.render_stats.shadow_draws;
    values.planets = frame.render_stats.planets_drawn;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(frame.ui);
    show_debug_window(values, callees.debug_body);
    ImGui::SetCurrentContext(previous);
}

void show_flight_hud_elements(play::PlayState& play, HudCanvas& canvas, const HudFontAccess& fonts,
    const HudFrame& frame, play::PlayInstant now, const FlightHudCallees& callees)
{
    // Without a callback to ask, the display fonts count as installed.
    bool const hud_fonts = fonts.display_installed ? fonts.display_installed() : true;
    show_survey_waypoint(play, canvas, frame, callees);
    // Empty when nothing is locked, when the locked entity is gone, or when it is of a kind or in
    // a place that gives no card.
    std::optional<TargetPanelView> const card = build_target_panel_view(play, play::own_position(play));
    // The world's tags would only show through the menu and the settings.
    if (!play.menu.menu_open)
        show_world_markers(play, canvas, frame, hud_fonts);
    FlightHudLayout const layout = show_flight_hud_step(play, canvas, fonts, frame, now, card, callees);
    show_target_panel_step(play, canvas, fonts, layout, card, hud_fonts);
    show_jump_flash_and_destroyed_modal(play, canvas, frame, now);
    show_debug_window_step(play, frame, callees);
}

void show_flight_hud_layer(play::PlayState& play, const engine::FrameContext& frame, engine::DrawList&,
    play::PlayInstant now)
{
    // Without a UI context the state updates inside the elements are skipped as well: the notice's
    // time stamp and the clearing of a finished flash.
    if (!frame.ui)
        return;
    // Built on the first call and kept. The lambdas capture nothing and take the play state as an
    // argument, so they serve whichever state is passed in.
    static FlightHudCallees const callees = play_state_callees();
    ImGuiCanvas canvas(frame.ui);
    show_flight_hud_elements(play, canvas, context_font_access(), hud_frame_of(frame), now, callees);
}

} // namespace tervanix::client::hud
