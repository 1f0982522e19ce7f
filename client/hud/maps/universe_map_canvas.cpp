#include "client/hud/maps/universe_map_canvas.h"

#include "client/hud/maps/map_text.h"
#include "client/hud/maps/universe_details.h"
#include "client/ui/ui_fonts.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace tervanix::client::hud {

namespace {

constexpr float hover_reach = 10;     // points from a system's dot
constexpr float link_reach = 5;       // points from a link, exclusive
constexpr float link_spacing = 7;     // points between parallel links
constexpr float cull_margin = 12;     // points beyond the canvas
// Dear ImGui counts wheel notches; the zoom rate is per point, and a notch scrolls 50 points.
constexpr float scroll_points_per_notch = 50;

constexpr ImU32 ORANGE = opaque(255, 160, 60);
constexpr ImU32 BRIGHT = opaque(238, 241, 244);
constexpr ImU32 QUIET = opaque(150, 158, 168);

float distance_to_segment(glm::vec2 p, glm::vec2 a, glm::vec2 b)
{
    glm::vec2 const ab = b - a;
    float const t = std::clamp(glm::dot(p - a, ab) / std::max(glm::dot(ab, ab), 0.001f), 0.0f, 1.0f);
    return glm::length(p - (a + t * ab));
}

void clamp_scale(UniverseMapState& state)
{
    // A NaN scale (which no step makes) would pass std::clamp unchanged.
    state.view_scale = std::isnan(state.view_scale) ? 1.0
                                                    : std::clamp(state.view_scale, min_universe_scale, max_universe_scale);
}

void draw_canvas_corner_brackets(ImDrawList* draw, const CanvasRect& r)
{
    float const x0 = r.min.x + 1, y0 = r.min.y + 1, x1 = r.max.x - 1, y1 = r.max.y - 1, arm = 11;
    ImU32 const colour = premultiplied(158, 99, 37, 158);
    draw->AddLine({ x0, y0 }, { x0 + arm, y0 }, colour, 1);
    draw->AddLine({ x0, y0 }, { x0, y0 + arm }, colour, 1);
    draw->AddLine({ x1, y0 }, { x1 - arm, y0 }, colour, 1);
    draw->AddLine({ x1, y0 }, { x1, y0 + arm }, colour, 1);
    draw->AddLine({ x0, y1 }, { x0 + arm, y1 }, colour, 1);
    draw->AddLine({ x0, y1 }, { x0, y1 - arm }, colour, 1);
    draw->AddLine({ x1, y1 }, { x1 - arm, y1 }, colour, 1);
    draw->AddLine({ x1, y1 }, { x1, y1 - arm }, colour, 1);
}

// Region names at the mean position of their systems, faint, under the dots.
void draw_region_labels(ImDrawList* draw, const UniverseMapState& state, const NavigationGraph& graph, const CanvasRect& r)
{
    if (graph.system_index.empty() || graph.catalog.systems.empty())
        return;
    std::map<std::string_view, std::pair<glm::dvec2, size_t>> regions;
    for (const net::UniverseSystemInfo& system : graph.catalog.systems) {
        auto& [sum, count] = regions[system.region];
        sum += glm::dvec2(system.map_pos.x, system.map_pos.y);
        ++count;
    }
    for (auto const& [region, totals] : regions) {
        glm::dvec2 const mean = totals.first / double(totals.second);
        glm::vec2 const p = project_universe(state, r, { mean.x, mean.y });
        if (!(p.x >= r.min.x + 20 && p.y >= r.min.y + 20 && p.x <= r.max.x - 20 && p.y <= r.max.y - 20))
            continue;
        paint_text(draw, { p.x, p.y + 22 }, MapTextAnchor::CenterTop, { display_family, 9 }, premultiplied(28, 29, 30, 36),
            map_upper(region));
    }
}

ImU32 security_colour_at(net::SecurityLevel level, float opacity)
{
    uint8_t r = 99, g = 204, b = 161;
    if (level == net::SecurityLevel::Low)
        r = 239, g = 191, b = 92;
    else if (level == net::SecurityLevel::Lawless)
        r = 222, g = 107, b = 123;
    auto const k = [opacity](uint8_t c) { return uint8_t(std::clamp(float(c) * opacity + 0.5f, 0.0f, 255.0f)); };
    return premultiplied(k(r), k(g), k(b), k(255));
}

// A system label's box on the canvas, as drawn with its backing.
struct SystemLabelBox {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool overlaps(const SystemLabelBox& other) const
    {
        return min_x < other.max_x && other.min_x < max_x && min_y < other.max_y && other.min_y < max_y;
    }
};

// Where a system's label goes: right of and above its dot, kept on the canvas.
glm::vec2 system_label_origin(glm::vec2 q, ImVec2 size, const CanvasRect& r)
{
    float x = std::min(q.x + 12, r.max.x - size.x - 4);
    if (std::isnan(x))
        x = q.x + 12;
    float y = q.y - 19;
    x = std::max(x, r.min.x + 4);
    y = std::max(y, r.min.y + 3);
    return { x, y };
}

SystemLabelBox system_label_box(glm::vec2 at, ImVec2 size)
{
    return { at.x - 2, at.y - 1, at.x + size.x + 2, at.y + size.y + 1 };
}

// Returns whether the system was named in full (emphasised or hovered); its
// label's box is added to `placed`.
bool draw_system(ImDrawList* draw, const UniverseMapState& state, const net::UniverseSystemInfo& system, glm::vec2 q,
    net::ZoneId current, bool hovered, std::string_view query, const CanvasRect& r, UniverseMapDrawn* drawn,
    std::vector<SystemLabelBox>& placed)
{
    bool const selected = state.inspected_system == system.id;
    bool const destination = state.destination == system.id;
    bool const is_current = system.id == current;
    bool const emphasised = selected || destination || is_current;
    bool const labelled = emphasised || hovered;
    bool const matches = system_matches_filter(system, query, state.region_filter);
    float const radius = labelled ? 4.5f : 3.0f;
    float const opacity = !labelled && !matches ? 0.2f : 0.92f;
    draw->AddCircleFilled({ q.x, q.y }, radius, is_current ? ORANGE : security_colour_at(system.security, opacity));
    if (emphasised)
        draw->AddCircle({ q.x, q.y }, selected ? 8.5f : 7.0f, ORANGE, 0, selected ? 1.75f : 1.25f);
    if (!labelled)
        return false;
    std::string const text = system.name + (is_current ? "  /  CURRENT" : destination ? "  /  DESTINATION" : "");
    MapFont const font { body_strong_family, 11.5f };
    float const wrap = std::clamp(r.width() - 16, 48.0f, 230.0f);
    ImVec2 const size = measure_map_text(font, text, wrap);
    glm::vec2 const at = system_label_origin(q, size, r);
    SystemLabelBox const box = system_label_box(at, size);
    draw->AddRectFilled({ box.min_x, box.min_y }, { box.max_x, box.max_y }, unmultiplied(11, 13, 17, 232), 3);
    paint_text(draw, { at.x, at.y }, MapTextAnchor::LeftTop, font, BRIGHT, text, wrap);
    placed.push_back(box);
    if (drawn)
        drawn->texts.push_back(text);
    return true;
}

// The name of a system that is not emphasised, quieter, where it clears every
// label already placed: a map of a few systems reads without hovering each
// dot, and a crowded one stays legible.
void draw_quiet_system_label(ImDrawList* draw, const net::UniverseSystemInfo& system, glm::vec2 q, const CanvasRect& r,
    UniverseMapDrawn* drawn, std::vector<SystemLabelBox>& placed)
{
    MapFont const font { body_family, 10.5f };
    float const wrap = std::clamp(r.width() - 16, 48.0f, 230.0f);
    ImVec2 const size = measure_map_text(font, system.name, wrap);
    glm::vec2 const at = system_label_origin(q, size, r);
    SystemLabelBox const box = system_label_box(at, size);
    if (std::ranges::any_of(placed, [&](const SystemLabelBox& other) { return box.overlaps(other); }))
        return;
    draw->AddRectFilled({ box.min_x, box.min_y }, { box.max_x, box.max_y }, unmultiplied(11, 13, 17, 178), 3);
    paint_text(draw, { at.x, at.y }, MapTextAnchor::LeftTop, font, QUIET, system.name, wrap);
    placed.push_back(box);
    if (drawn)
        drawn->texts.push_back(system.name);
}

} // namespace

glm::vec2 project_universe(const UniverseMapState& state, const CanvasRect& canvas, net::Vec2 map_pos)
{
    glm::vec2 const c = canvas.center();
    return { float(double(c.x) + (map_pos.x - state.view_center_x) * state.view_scale),
        float(double(c.y) - (map_pos.y - state.view_center_y) * state.view_scale) };
}

void apply_universe_view_requests(UniverseMapState& state, const NavigationGraph& graph, net::ZoneId current,
    const CanvasRect& canvas, const UniverseViewRequests& requests)
{
    if (state.fit_pending || requests.fit_all) {
        double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
        for (const net::UniverseSystemInfo& system : graph.catalog.systems) {
            lx = std::min(lx, system.map_pos.x), hx = std::max(hx, system.map_pos.x);
            ly = std::min(ly, system.map_pos.y), hy = std::max(hy, system.map_pos.y);
        }
        double const span_x = hx - lx, span_y = hy - ly;
        if (std::isfinite(span_x) && std::isfinite(span_y)) {
            state.view_center_x = (lx + hx) * 0.5;
            state.view_center_y = (ly + hy) * 0.5;
            double const by_x = double(std::max(canvas.width() - 64.0f, 1.0f)) / std::max(span_x, 1.0);
            double const by_y = double(std::max(canvas.height() - 64.0f, 1.0f)) / std::max(span_y, 1.0);
            double const scale = std::min(by_x, by_y);
            state.view_scale = std::isnan(scale) ? by_x : scale;
        }
        state.fit_pending = false;
    }
    if (requests.center_current)
        if (const net::UniverseSystemInfo* here = graph.find_system(current)) {
            state.view_center_x = here->map_pos.x;
            state.view_center_y = here->map_pos.y;
        }
    state.view_scale *= requests.zoom_factor;
    clamp_scale(state);
}

void wheel_zoom_universe(UniverseMapState& state, const CanvasRect& canvas, glm::vec2 pivot, float scroll)
{
    if (scroll == 0)
        return;
    double const old_scale = state.view_scale;
    state.view_scale = old_scale * std::exp(0.003 * double(scroll));
    clamp_scale(state);
    glm::dvec2 const offset = glm::dvec2(pivot - canvas.center());
    state.view_center_x += offset.x / old_scale - offset.x / state.view_scale;
    state.view_center_y += -offset.y / old_scale + offset.y / state.view_scale;
}

std::optional<net::ZoneId> pick_map_body_under_cursor(
    const UniverseMapState& state, const NavigationGraph& graph, const CanvasRect& canvas, glm::vec2 pointer)
{
    std::optional<net::ZoneId> best;
    float best_distance = 0;
    for (const net::UniverseSystemInfo& system : graph.catalog.systems) {
        float const distance = glm::length(project_universe(state, canvas, system.map_pos) - pointer);
        if (!(distance <= hover_reach))
            continue;
        if (!best || distance < best_distance || (distance == best_distance && system.id < *best)) {
            best = system.id;
            best_distance = distance;
        }
    }
    return best;
}

std::vector<CanvasLink> layout_canvas_links(UniverseMapState& state, const NavigationGraph& graph, const CanvasRect& canvas)
{
    std::map<std::pair<uint32_t, uint32_t>, std::vector<const GateHop*>> groups;
    for (const GateHop& gate : graph.catalog.gates)
        if (gate.from_zone < gate.to_zone)
            groups[{ gate.from_zone.value, gate.to_zone.value }].push_back(&gate);
    std::unordered_set<uint64_t> route_gates;
    if (state.route)
        for (const GateHop& hop : *state.route) {
            route_gates.insert(hop.departure_gate.value);
            route_gates.insert(hop.arrival_gate.value);
        }
    std::vector<CanvasLink> links;
    links.reserve(graph.catalog.gates.size() / 2);
    for (auto& [pair, group] : groups) {
        std::ranges::stable_sort(group, {}, [](const GateHop* gate) { return gate->departure_gate.value; });
        const net::UniverseSystemInfo* from = graph.find_system(net::ZoneId { pair.first });
        const net::UniverseSystemInfo* to = graph.find_system(net::ZoneId { pair.second });
        if (!from || !to) {
            report_missing_system(state, net::ZoneId { from ? pair.second : pair.first }, "a gate link");
            continue;
        }
        glm::vec2 const a = project_universe(state, canvas, from->map_pos);
        glm::vec2 const b = project_universe(state, canvas, to->map_pos);
        glm::vec2 normal { -(b - a).y, (b - a).x };
        if (float const length = glm::length(normal); length > 0)
            normal /= length;
        for (size_t i = 0; i < group.size(); ++i) {
            const GateHop& record = *group[i];
            glm::vec2 const offset = normal * ((float(i) - float(group.size() - 1) / 2.0f) * link_spacing);
            bool const selected = state.selected_link
                && (record.departure_gate == state.selected_link->departure_gate
                    || record.departure_gate == state.selected_link->arrival_gate);
            bool const on_route = route_gates.contains(record.departure_gate.value);
            links.push_back({ record, a + offset, b + offset,
                selected       ? LinkLook::Selected
                    : on_route ? LinkLook::Route
                               : LinkLook::Plain });
        }
    }
    return links;
}

std::optional<size_t> pick_canvas_link(std::span<const CanvasLink> links, glm::vec2 pointer)
{
    std::optional<size_t> best;
    float best_distance = link_reach;
    for (size_t i = 0; i < links.size(); ++i) {
        float const distance = distance_to_segment(pointer, links[i].a, links[i].b);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

bool UniverseMapDrawn::has_text(std::string_view text) const
{
    return std::ranges::find(texts, text) != texts.end();
}

const MapButton* UniverseMapDrawn::button(std::string_view label) const
{
    auto const found = std::ranges::find(buttons, label, &MapButton::label);
    return found == buttons.end() ? nullptr : &*found;
}

UniverseMapAction show_universe_map(const UniverseCanvasInputs& inputs, UniverseMapState& state, UniverseMapDrawn* drawn)
{
    const NavigationGraph& graph = *inputs.graph;
    net::ZoneId const current = inputs.zone->id;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("universe_canvas", { inputs.canvas_size.x, inputs.canvas_size.y });
    bool const clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left) || (ImGui::IsItemFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false));
    bool const double_clicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    bool const hovered = ImGui::IsItemHovered();
    // A press pans only once the pointer has travelled the drag threshold, and
    // never by the pointer's jump onto the canvas in the press's own frame.
    bool const dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)
        && !ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    CanvasRect const r { { at.x, at.y }, { at.x + inputs.canvas_size.x, at.y + inputs.canvas_size.y } };
    if (drawn)
        drawn->canvas = r;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect({ r.min.x, r.min.y }, { r.max.x, r.max.y }, true);
    draw->AddRectFilled({ r.min.x, r.min.y }, { r.max.x, r.max.y }, opaque(7, 8, 11), 3);
    draw->AddRect({ r.min.x + 0.5f, r.min.y + 0.5f }, { r.max.x - 0.5f, r.max.y - 0.5f }, premultiplied(31, 31, 31, 31), 3, 0, 1);
    draw_canvas_corner_brackets(draw, r);

    apply_universe_view_requests(state, graph, current, r, inputs.requests);
    ImGuiIO const& io = ImGui::GetIO();
    if (dragged) {
        state.view_center_x -= io.MouseDelta.x / state.view_scale;
        state.view_center_y += io.MouseDelta.y / state.view_scale;
    }
    std::optional<glm::vec2> const pointer
        = ImGui::IsMousePosValid() ? std::optional(glm::vec2(io.MousePos.x, io.MousePos.y)) : std::nullopt;
    if (hovered && io.MouseWheel != 0)
        wheel_zoom_universe(state, r, pointer.value_or(r.center()), io.MouseWheel * scroll_points_per_notch);

    std::string const query = filter_query(state.search_text);
    std::optional<net::ZoneId> hovered_system;
    if (hovered && pointer)
        hovered_system = pick_map_body_under_cursor(state, graph, r, *pointer);

    std::vector<CanvasLink> links = layout_canvas_links(state, graph, r);
    std::optional<size_t> hovered_link;
    if (hovered && pointer && !hovered_system)
        hovered_link = pick_canvas_link(links, *pointer);
    for (const CanvasLink& link : links) {
        ImU32 colour = opaque(50, 54, 61);
        float width = 1;
        if (link.look == LinkLook::Selected)
            colour = ORANGE, width = 3;
        else if (link.look == LinkLook::Route)
            colour = premultiplied(209, 131, 49, 209), width = 2;
        draw->AddLine({ link.a.x, link.a.y }, { link.b.x, link.b.y }, colour, width);
    }
    draw_region_labels(draw, state, graph, r);
    std::vector<SystemLabelBox> placed;
    std::vector<std::pair<const net::UniverseSystemInfo*, glm::vec2>> unnamed;
    for (const net::UniverseSystemInfo& system : graph.catalog.systems) {
        glm::vec2 const q = project_universe(state, r, system.map_pos);
        if (!(q.x >= r.min.x - cull_margin && q.y >= r.min.y - cull_margin && q.x <= r.max.x + cull_margin
                && q.y <= r.max.y + cull_margin))
            continue;
        if (!draw_system(draw, state, system, q, current, hovered_system == system.id, query, r, drawn, placed)
            && system_matches_filter(system, query, state.region_filter))
            unnamed.emplace_back(&system, q);
    }
    // The emphasised names are placed first, so a quiet one never hides them.
    for (auto const& [system, q] : unnamed)
        draw_quiet_system_label(draw, *system, q, r, drawn, placed);
    draw->PopClipRect();

    if (clicked || double_clicked) {
        if (hovered_system) {
            state.inspected_system = *hovered_system;
            state.selected_link.reset();
            if (double_clicked)
                state.destination = *hovered_system;
        } else if (hovered_link) {
            state.selected_link = links[*hovered_link].record;
            state.inspected_system = links[*hovered_link].record.to_zone;
        }
    }
    std::optional<std::string> tooltip;
    if (hovered_system) {
        const net::UniverseSystemInfo& system = *graph.find_system(*hovered_system);
        tooltip = map_format("%s\n%s  /  %s  /  ID %u", system.name.c_str(), system.region.c_str(),
            std::string(net::security_label(system.security)).c_str(), system.id.value);
    } else if (hovered_link) {
        const GateHop& record = links[*hovered_link].record;
        const net::UniverseSystemInfo* from = graph.find_system(record.from_zone);
        const net::UniverseSystemInfo* to = graph.find_system(record.to_zone);
        tooltip = map_format("%s <-> %s\nGate %llu <-> %llu", from->name.c_str(), to->name.c_str(),
            static_cast<unsigned long long>(record.departure_gate.value),
            static_cast<unsigned long long>(record.arrival_gate.value));
    }
    if (tooltip && hovered)
        ImGui::SetTooltip("%s", tooltip->c_str());
    if (drawn) {
        drawn->links = std::move(links);
        drawn->hovered_system = hovered_system;
        drawn->tooltip = tooltip;
    }

    if (inputs.side_by_side)
        ImGui::SameLine(0, 8);
    else
        ImGui::SetCursorScreenPos({ r.min.x, r.max.y + 8 });
    return show_details_frame(
        { &graph, query, inputs.zone, inputs.own_ship, inputs.details_size.x, inputs.details_size.y }, state, drawn);
}

} // namespace tervanix::client::hud
