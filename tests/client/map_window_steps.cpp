/*
 * Plays the navigation map as a user would and reads back what ImGui drew. The lookups answer at
 * once from the current play state and ImGui's window data, while the pointer, click and open
 * helpers only queue steps on the run. A position on the map therefore has to be worked out inside
 * a queued step, when the window is up and laid out. ImGui keeps one global current context, so
 * each function that reads a window first switches to the run's own.
 */
#include "tests/client/map_window_steps.h"

#include "client/hud/maps/navigation_window.h"
#include "tests/client/window_events.h"

#include <imgui_internal.h>

#include <map>
#include <string>

namespace tervanix::client::test {

using namespace std::chrono_literals;

// Gives nothing both without a current zone and without a marker of that name. If two markers
// share a name, the first one built wins.
std::optional<hud::MapMarker> map_marker(PlayRun& run, std::string_view name)
{
    hud::NavigationInputs const inputs = hud::navigation_inputs_of(*run.play());
    if (!inputs.zone)
        return std::nullopt;
    for (hud::MapMarker const& marker : hud::build_map_markers(*inputs.zone, inputs.player_stations))
        if (marker.name == name)
            return marker;
    return std::nullopt;
}

std::optional<ImVec2> on_system_map(PlayRun& run, glm::dvec2 world)
{
    ImGui::SetCurrentContext(run.ui);
    ImGuiWindow const* window = ImGui::FindWindowByName(navigation_window_name);
    // ImGui keeps a window's record after it stops being drawn, so finding it by name is not
    // enough.
    if (!window || !window->WasActive)
        return std::nullopt;
    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    float const side = hud::navigation_sizes(screen.x, screen.y).system_side;
    float const left = window->ContentRegionRect.Min.x;
    // The furthest point the layout cursor reached is the bottom edge of the last item, here the
    // map. With left 20, bottom 700 and side 400, the square runs from (20, 300) to (420, 700).
    float const bottom = window->DC.CursorMaxPos.y;
    hud::MapSquare const square { left, bottom - side, left + side, bottom };
    hud::NavigationInputs const inputs = hud::navigation_inputs_of(*run.play());
    std::vector<hud::MapMarker> const markers = hud::build_map_markers(*inputs.zone, inputs.player_stations);
    std::optional<glm::dvec2> const pilot = inputs.pilot ? std::optional(inputs.pilot->position) : std::nullopt;
    std::optional<hud::MapCircle> anomaly;
    // An anomaly of another zone is left out, as it would change the fitted view.
    if (inputs.anomaly && inputs.anomaly->zone == inputs.zone->id)
        anomaly = hud::MapCircle { inputs.anomaly->position, inputs.anomaly->radius };
    hud::MapView const fit
        = hud::fit_system_view(markers, inputs.zone->planets, pilot, anomaly, true, hud::system_bound_m, square);
    // Settling works on a copy, so asking for a position leaves the run's own map state as it was.
    hud::NavigationMapState state = run.play()->navigation;
    glm::vec2 const at = hud::settle_system_view(state, inputs.zone->id, fit).project(world);
    return ImVec2 { at.x, at.y };
}

bool map_shown(PlayRun& run)
{
    ImGui::SetCurrentContext(run.ui);
    ImGuiWindow const* window = ImGui::FindWindowByName(navigation_window_name);
    return run.play()->play_ui.navigation_map_open && window && window->WasActive;
}

bool tooltip_shown(PlayRun& run)
{
    ImGui::SetCurrentContext(run.ui);
    ImGuiWindow const* window = ImGui::FindWindowByName(tooltip_window_name);
    return window && window->WasActive;
}

std::string tooltip_glyphs(PlayRun& run)
{
    ImGui::SetCurrentContext(run.ui);
    ImGuiWindow const* window = ImGui::FindWindowByName(tooltip_window_name);
    if (!window || !window->WasActive || !window->DrawList)
        return {};
    // Where each visible glyph of every font starts in the atlas.
    std::map<std::pair<float, float>, unsigned> glyph_at;
    for (ImFont const* font : ImGui::GetIO().Fonts->Fonts)
        for (ImFontGlyph const& glyph : font->Glyphs)
            if (glyph.Visible)
                glyph_at.emplace(std::pair { glyph.U0, glyph.V0 }, glyph.Codepoint);
    // A glyph's quad begins with the vertex at its atlas corner.
    std::string text;
    // ImGui copies a glyph's atlas corner unchanged into its quad, so exact float comparison finds
    // it. The quad's other corners and untextured shapes find no match and are skipped.
    for (ImDrawVert const& vertex : window->DrawList->VtxBuffer) {
        auto const found = glyph_at.find({ vertex.uv.x, vertex.uv.y });
        if (found == glyph_at.end())
            continue;
        // A code point takes at most four bytes in UTF-8, plus the closing zero.
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, found->second);
        text += utf8;
    }
    return text;
}

void point_at(PlayRun& run, std::string name, std::function<std::optional<ImVec2>()> where)
{
    // The name and the callback are captured by value because the step runs after this function
    // has returned.
    run.act(name, [&run, name, where] {
        std::optional<ImVec2> const at = where();
        if (!at) {
            run.failures.push_back(name + ": the spot is on the screen");
            run.steps.clear();
            return;
        }
        push_pointer(at->x, at->y);
    });
}

void quick_click(PlayRun& run, std::string name)
{
    run.act(name, [] {
        push_button(true);
        push_button(false);
    });
}

void open_the_map(PlayRun& run)
{
    run.act("N opens the map", [] {
        push_key(SDL_SCANCODE_N, true);
        push_key(SDL_SCANCODE_N, false);
    });
    run.until("the navigation map shows", [&run] { return map_shown(run); }, 30s);
    run.pause(500ms); // its fonts are baked between frames
}

} // namespace tervanix::client::test
