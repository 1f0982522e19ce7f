/*
 * Draws the navigation window for one frame and turns what the user did in it into a single
 * action. The in-flight entry copies the open flag in from the play UI, gathers inputs from the
 * play state, and copies the flag back after drawing. The header is drawn first and may change the
 * scope or reset the system view; the map below reads the same state, so such a change counts in
 * the same frame. The returned action sends nothing by itself: the router hands it to callbacks
 * that make the request.
 */
#include "client/hud/maps/navigation_window.h"

#include "client/contracts/contract_state.h"
#include "client/hud/maps/map_paint.h"
#include "client/hud/maps/map_text.h"
#include "client/play/play_events.h"
#include "client/play/play_state.h"
#include "client/play/world_transition.h"
#include "client/ui/ui_fonts.h"

#include <imgui.h>

#include <algorithm>

namespace tervanix::client::hud {

namespace {

constexpr ImU32 ORANGE = opaque(255, 160, 60);
constexpr ImU32 BRIGHT = opaque(238, 241, 244);
constexpr ImU32 BODY = opaque(201, 206, 212);
constexpr ImU32 DIM = opaque(121, 129, 140);

// The text is painted straight onto the draw list, which takes no room in the layout, so a Dummy
// of the measured size moves the cursor on. The Dummy is at least 1 by 1, and an empty text is not
// recorded.
void label(const MapFont& font, ImU32 colour, std::string_view text, NavigationDrawn* drawn)
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImVec2 const size = measure_map_text(font, text);
    paint_text(ImGui::GetWindowDrawList(), at, MapTextAnchor::LeftTop, font, colour, text);
    ImGui::Dummy({ std::max(size.x, 1.0f), std::max(size.y, 1.0f) });
    if (drawn && !text.empty())
        drawn->texts.emplace_back(text);
}

// Reads the rectangle of the last submitted item, so it must come after the button and before
// another item. The stored point is the button's centre: corners (10, 20) and (70, 40) give (40,
// 30).
void record_button(NavigationDrawn* drawn, std::string_view text)
{
    if (!drawn)
        return;
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    drawn->buttons.push_back({ std::string(text), true, { (min.x + max.x) / 2, (min.y + max.y) / 2 } });
    drawn->texts.emplace_back(text);
}

// One scope tab; true on a click.
bool show_scope_tab(const char* text, bool selected, NavigationDrawn* drawn)
{
    ImGui::PushFont(ui_font(display_family, 14));
    ImGui::PushStyleColor(ImGuiCol_Text, selected ? BRIGHT : DIM);
    // An unselected tab loses its fill and border through two extra colours, which are popped
    // below under the same condition. A mismatch would leave the style stack unbalanced.
    if (!selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(0, 0, 0, 0));
    }
    bool const clicked = ImGui::Button(text);
    if (!selected)
        ImGui::PopStyleColor(2);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (selected) {
        ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRectFilled({ min.x, max.y - 2 }, max, ORANGE);
    }
    record_button(drawn, text);
    return clicked;
}

// The two header rows; true when FIT VIEW was clicked.
bool show_navigation_header(const net::ZoneInfo& zone, NavigationMapState& state, float width, NavigationDrawn* drawn)
{
    // The row's top left corner is kept because the zone id and the zoom text are placed from it
    // after the cursor has moved on.
    ImVec2 const row = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    label({ mono_medium_family, 9.5f }, ORANGE, "NAVIGATION ARRAY", drawn);
    label({ display_family, 22 }, BRIGHT, zone.name, drawn);
    ImGui::EndGroup();
    std::string const zone_text = "ZONE " + std::to_string(zone.id.value);
    // Painted without a layout item, so it shares the title's row and does not push the tabs down.
    paint_text(ImGui::GetWindowDrawList(), { row.x + width, row.y }, MapTextAnchor::RightTop, { mono_family, 9.5f }, DIM, zone_text);
    if (drawn)
        drawn->texts.push_back(zone_text);
    ImGui::Dummy({ 0, 8 });
    ImGui::Separator();
    ImGui::Dummy({ 0, 4 });

    if (show_scope_tab("SYSTEM", state.scope == MapScope::System, drawn))
        state.scope = MapScope::System;
    ImGui::SameLine();
    if (show_scope_tab("UNIVERSE", state.scope == MapScope::Universe, drawn))
        state.scope = MapScope::Universe;
    bool fit = false;
    if (state.scope == MapScope::System) {
        MapFont const button_font { mono_medium_family, 9.5f };
        ImGuiStyle const& style = ImGui::GetStyle();
        float const button_width = measure_map_text(button_font, "FIT VIEW").x + style.FramePadding.x * 2;
        // The map runs after the header, so this is the zoom the previous frame left in the state.
        std::string const zoom = map_format("ZOOM %4.2fX", state.system_zoom);
        float const zoom_width = measure_map_text({ mono_family, 9.5f }, zoom).x;
        ImGui::SameLine();
        // The zoom text and the button are right-aligned as a pair. With a width of 640, a button
        // of 60, a gap of 8 and a text of 70, the text starts 502 from the row's left. The max
        // below keeps the pair to the right of the tabs when the row is too narrow.
        float const left = row.x + width - button_width - style.ItemSpacing.x - zoom_width;
        ImGui::SetCursorScreenPos({ std::max(left, ImGui::GetCursorScreenPos().x), ImGui::GetCursorScreenPos().y });
        ImVec2 const at = ImGui::GetCursorScreenPos();
        // This font is pushed just to measure a frame's height, which sets how far the zoom text
        // is lowered to sit level with the button.
        ImGui::PushFont(ui_font(mono_family, 9.5f));
        float const line = ImGui::GetFrameHeight();
        ImGui::PopFont();
        paint_text(ImGui::GetWindowDrawList(), { at.x, at.y + line * 0.3f }, MapTextAnchor::LeftTop, { mono_family, 9.5f }, DIM, zoom);
        if (drawn)
            drawn->texts.push_back(zoom);
        // Reserves the painted text's width so that SameLine puts the button after it.
        ImGui::Dummy({ zoom_width, 1 });
        ImGui::SameLine();
        ImGui::PushFont(map_font(button_font));
        ImGui::PushStyleColor(ImGuiCol_Text, BODY);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
        fit = ImGui::Button("FIT VIEW");
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        ImGui::PopFont();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Fit system");
        record_button(drawn, "FIT VIEW");
    }
    ImGui::Dummy({ 0, 8 });
    return fit;
}

void draw_window_shadow(ImVec2 min, ImVec2 max)
{
    // A soft drop shadow, offset 8 down, fading over 24 points.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    // Six rectangles are stacked, growing by 4 to 24 points while their alpha falls from 24 to 9
    // in steps of 3. They overlap near the window, so the shadow is darkest there. The background
    // draw list keeps them behind the windows.
    for (int i = 0; i < 6; ++i) {
        float const grow = 4.0f * float(i + 1);
        draw->AddRectFilled({ min.x - grow, min.y + 8 - grow }, { max.x + grow, max.y + 8 + grow },
            IM_COL32(0, 0, 0, 144 / 6 - i * 3), 3 + grow);
    }
}

} // namespace

// An action that is neither a warp nor a jump becomes None.
NavigationAction navigation_action_of(const UniverseMapAction& action)
{
    if (auto const* warp = std::get_if<universe_map_action::WarpTo>(&action))
        return navigation_action::Travel { warp->target };
    if (std::holds_alternative<universe_map_action::Jump>(action))
        return navigation_action::Jump {};
    return navigation_action::None {};
}

// Room for the screen margins and the window's other rows is taken off first, then the sizes are
// clamped. A screen of 1280 by 720 gives a system side of min(640, 510) = 510 and a universe
// canvas of 1080 by 460. The lower limits keep the sizes positive on a tiny screen.
NavigationSizes navigation_sizes(float screen_width, float screen_height)
{
    return { std::min(std::clamp(screen_width - 64.0f, 1.0f, 640.0f), std::max(screen_height - 210.0f, 1.0f)),
        { std::clamp(screen_width - 96.0f, 180.0f, 1080.0f), std::clamp(screen_height - 260.0f, 180.0f, 690.0f) } };
}

// The window's own texts and the system map's are compared whole, so part of a text does not
// match.
bool NavigationDrawn::has_text(std::string_view text) const
{
    return std::ranges::find(texts, text) != texts.end() || std::ranges::find(system.texts, text) != system.texts.end()
        || universe.has_text(text);
}

NavigationAction show_navigation_map(const NavigationInputs& inputs, NavigationMapState& state, NavigationDrawn* drawn)
{
    // Cleared before the early return, so a closed window leaves no texts from an earlier frame.
    if (drawn)
        *drawn = {};
    if (!state.open || !inputs.zone) // nothing to show before the zone is known
        return navigation_action::None {};
    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    // Read once, before the install, because the font pushes and pops below all depend on it and
    // must agree within the frame.
    bool const fonts = has_font_family(display_family);
    if (!fonts)
        install_ui_fonts(); // takes effect between frames: this one shows the placeholder in the toolkit's font
    ImFont* const body_font = ImGui::GetFont();

    ImGui::SetNextWindowPos({ screen.x * 0.5f, screen.y * 0.5f }, ImGuiCond_Always, { 0.5f, 0.5f });
    // The window sizes itself to its content, and this keeps it 16 points inside the screen on
    // either side. The placeholder frame has no upper limit.
    ImGui::SetNextWindowSizeConstraints(
        { 96, 32 }, fonts ? ImVec2 { std::max(screen.x - 32, 1.0f), std::max(screen.y - 32, 1.0f) } : ImVec2 { FLT_MAX, FLT_MAX });
    ImGui::PushStyleColor(ImGuiCol_WindowBg, premultiplied(7, 8, 11, 244));
    ImGui::PushStyleColor(ImGuiCol_Border, premultiplied(31, 31, 31, 31));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, opaque(11, 13, 17));
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, opaque(11, 13, 17));
    ImGui::PushStyleColor(ImGuiCol_Text, BRIGHT);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2 { 16, 16 });
    // The title's font is taken off again only after End: a font pushed
    // outside a window and popped inside it would take the window's own
    // texture off its draw list, and the text drawn after it would name no
    // texture. The body goes on in the caller's font.
    if (fonts)
        ImGui::PushFont(ui_font(display_family, 15));
    bool open = true;
    bool const visible = ImGui::Begin("NAVIGATION###navigation_map", &open,
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize
            | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoMove);
    // Begin has already used these for the frame, title bar and padding, so they are popped here
    // and the body does not inherit them. The counts must match the pushes above.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(5);
    if (fonts)
        ImGui::PushFont(body_font);

    NavigationAction action = navigation_action::None {};
    if (visible && !fonts) {
        ImGui::PushStyleColor(ImGuiCol_Text, DIM);
        ImGui::TextUnformatted("INITIALIZING NAVIGATION TYPE");
        ImGui::PopStyleColor();
        if (drawn)
            drawn->texts.emplace_back("INITIALIZING NAVIGATION TYPE");
    } else if (visible) {
        ImVec2 const pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        draw_window_shadow(pos, { pos.x + size.x, pos.y + size.y });
        NavigationSizes const sizes = navigation_sizes(screen.x, screen.y);
        // The panel styles are written directly into the global style, so a copy is put back after
        // the maps. Otherwise they would leak into windows drawn later.
        ImGuiStyle const saved = ImGui::GetStyle();
        if (inputs.panel_styles)
            inputs.panel_styles(ImGui::GetStyle());
        // Taken before the tabs can change the scope, so on the frame of a tab click the header
        // still has the old scope's width.
        float const width = state.scope == MapScope::System ? sizes.system_side : sizes.universe.x;
        ImGui::Dummy({ width, 0 });
        // FIT VIEW empties the stored view, and the system map drawn just below fits it anew in
        // the same frame.
        if (show_navigation_header(*inputs.zone, state, width, drawn)) {
            state.system_center.reset();
            state.system_zone.reset();
            state.system_zoom = 1.0;
        }
        if (state.scope == MapScope::Universe) {
            std::optional<glm::dvec2> const own_ship
                = inputs.pilot ? std::optional(inputs.pilot->position) : std::nullopt;
            action = navigation_action_of(enter_universe_map(inputs.catalog, *inputs.zone, own_ship, state.universe,
                sizes.universe.x, sizes.universe.y, nullptr, drawn ? &drawn->universe : nullptr));
        } else {
            SystemMapInputs const map { inputs.zone, inputs.player_stations, inputs.pilot, inputs.anomaly, inputs.other_ships };
            action = show_system_map(map, state, sizes.system_side, drawn ? &drawn->system : nullptr);
        }
        ImGui::GetStyle() = saved;
    }
    if (fonts)
        ImGui::PopFont();
    // End is due even when Begin returned false. The body font comes off before it and the title
    // font after it.
    ImGui::End();
    if (fonts)
        ImGui::PopFont();
    state.open = open;
    return action;
}

// Progress and total are both in milliseconds, so the map can divide them directly: 15000 of 60000
// shows as 25%.
std::optional<MissionAnomaly> tracked_mission_anomaly(const play::PlayState& play)
{
    auto const survey = contracts::tracked_survey_objective(play.play_ui.contracts);
    if (!survey)
        return std::nullopt;
    return MissionAnomaly {
        .position = { survey->position[0], survey->position[1] },
        .name = survey->title,
        .radius = survey->radius,
        .zone = survey->zone,
        .scan_progress = survey->progress_ms,
        .scan_total = survey->dwell_ms,
    };
}

NavigationInputs navigation_inputs_of(const play::PlayState& play)
{
    NavigationInputs inputs;
    // The zone and catalogue are pointers into the play state, so the inputs must not outlive it
    // or be kept across a change of zone.
    inputs.zone = play.game.zone ? &*play.game.zone : nullptr;
    if (!play.game.universe_catalog.systems.empty())
        inputs.catalog = &play.game.universe_catalog;
    if (auto const pose = play::own_ship_visual_pose(play))
        inputs.pilot = PilotShip { pose->position, pose->heading };
    // The own ship is left out because it is passed separately as the pilot.
    for (auto const& [id, position] : play.drawn_ships)
        if (id != play.game.own_net_id)
            inputs.other_ships.push_back(position);
    for (auto const& [id, station] : play.game.player_stations)
        inputs.player_stations.push_back(station);
    inputs.anomaly = tracked_mission_anomaly(play);
    return inputs;
}

// The callbacks hold the play state by reference and must not be called after it is gone.
NavigationRequests navigation_requests_of(play::PlayState& play)
{
    return {
        .travel =
            [&play](const net::PoiTarget& target) { play::send_reliable(play, net::client_reliable::Warp { target }); },
        .jump = [&play] { play::send_reliable(play, net::client_reliable::Jump {}); },
        .land = [&play](net::PlanetId planet, net::SurfaceRegionId region) { play::request_landing(play, planet, region); },
    };
}

// An action whose callback is empty is dropped, and None matches no branch.
void route_navigation_action(const NavigationAction& action, const NavigationRequests& requests)
{
    if (auto const* travel = std::get_if<navigation_action::Travel>(&action); travel && requests.travel)
        requests.travel(travel->target);
    else if (std::holds_alternative<navigation_action::Jump>(action) && requests.jump)
        requests.jump();
    else if (auto const* land = std::get_if<navigation_action::Land>(&action); land && requests.land)
        requests.land(land->site.planet, land->site.region);
}

play::NavigationAction show_navigation_map_in_flight(play::PlayState& play, ImGuiContext* ui, NavigationDrawn* drawn)
{
    if (drawn)
        *drawn = {};
    // The play UI's flag is the master: it is copied in before the window runs and written back
    // after, which is how the close button reaches it.
    play.navigation.open = play.play_ui.navigation_map_open;
    if (!ui || !play.navigation.open) // closed: no inputs gathered
        return play::navigation_action::None {};
    // The caller's context is restored after drawing. The early return above comes before the
    // switch, so it has nothing to restore.
    ImGuiContext* const previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ui);
    NavigationAction const action = show_navigation_map(navigation_inputs_of(play), play.navigation, drawn);
    play.play_ui.navigation_map_open = play.navigation.open;
    ImGui::SetCurrentContext(previous);
    return action;
}

} // namespace tervanix::client::hud
