/*
 * Draws the details panel of the universe map. Each frame show_details_frame opens one child
 * window and stacks in it the filter matches, the inspected system, the selected gate pair and the
 * active route. Clicks that change the map (inspected system, view centre, destination, gate
 * preference) are written straight into the shared UniverseMapState, so sections drawn later in
 * the same frame already see them, while a jump or warp goes back to the caller as the returned
 * action. The route is read from the state, not computed here. UniverseMapDrawn may be null;
 * otherwise it collects texts and button centres as they are drawn.
 */
#include "client/hud/maps/universe_details.h"

#include "client/hud/maps/map_paint.h"
#include "client/hud/maps/map_text.h"
#include "client/ui/ui_fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client::hud {

namespace {

constexpr ImU32 ORANGE = opaque(255, 160, 60);
constexpr ImU32 BRIGHT = opaque(238, 241, 244);
constexpr ImU32 BODY = opaque(201, 206, 212);
constexpr ImU32 DIM = opaque(121, 129, 140);
constexpr ImU32 GREEN = opaque(124, 201, 143);
constexpr ImU32 RED = opaque(255, 90, 72);
// Caps the rows drawn, not the count in the header: 40 matches give the caption "40" above 12
// rows.
constexpr size_t listed_matches = 12;

ImU32 security_colour(net::SecurityLevel level)
{
    switch (level) {
    case net::SecurityLevel::High:
        return opaque(99, 204, 161);
    case net::SecurityLevel::Low:
        return opaque(239, 191, 92);
    case net::SecurityLevel::Lawless:
        return opaque(222, 107, 123);
    }
    // Reached only by a value outside the three enumerators. With no default case, compilers can
    // warn when a new level is added and not handled.
    return DIM;
}

// Empty texts are skipped, so a row with one blank side records a single entry.
void remember_text(UniverseMapDrawn* drawn, std::string_view text)
{
    if (drawn && !text.empty())
        drawn->texts.emplace_back(text);
}

// A label drawn at its exact size, taking its place in the layout.
void label(const MapFont& font, ImU32 colour, std::string_view text, UniverseMapDrawn* drawn, float wrap = 0)
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImVec2 const size = measure_map_text(font, text, wrap);
    paint_text(ImGui::GetWindowDrawList(), at, MapTextAnchor::LeftTop, font, colour, text, wrap);
    // Painting goes straight to the draw list and does not advance ImGui's layout, so the Dummy
    // claims the area. The 1 point minimum keeps an item there even for an empty text.
    ImGui::Dummy({ std::max(size.x, 1.0f), std::max(size.y, 1.0f) });
    remember_text(drawn, text);
}

// The gap seen is larger than `height`, because ImGui adds its item spacing before and after the
// Dummy: with the panel's 4 points, space(4) puts 12 points between its neighbours.
void space(float height)
{
    ImGui::Dummy({ 0, height });
}

void separator_block(float before, float after)
{
    space(before);
    ImGui::Separator();
    space(after);
}

// Text at the left and text right-aligned to the content width, on one line.
void two_sided_row(const MapFont& left_font, ImU32 left_colour, std::string_view left, const MapFont& right_font,
    ImU32 right_colour, std::string_view right, float width, UniverseMapDrawn* drawn)
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImVec2 const left_size = measure_map_text(left_font, left);
    ImVec2 const right_size = measure_map_text(right_font, right);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The row is as tall as the taller text and the shorter one is pushed down to share its bottom
    // edge: with heights 14 and 11 the shorter starts 3 points lower.
    float const height = std::max(left_size.y, right_size.y);
    paint_text(draw, { at.x, at.y + (height - left_size.y) }, MapTextAnchor::LeftTop, left_font, left_colour, left);
    // With the RightTop anchor the x given is the text's right edge, so the text grows leftwards
    // from the content width.
    paint_text(draw, { at.x + width, at.y + (height - right_size.y) }, MapTextAnchor::RightTop, right_font, right_colour, right);
    ImGui::Dummy({ width, std::max(height, 1.0f) });
    remember_text(drawn, left);
    remember_text(drawn, right);
}

void show_section_header(std::string_view title, std::string_view caption, float width, UniverseMapDrawn* drawn)
{
    two_sided_row({ display_family, 10.5f }, BODY, title, { mono_medium_family, 8.5f }, DIM, caption, width, drawn);
    space(4);
}

void show_value_row(std::string_view key, std::string_view value, ImU32 colour, float width, UniverseMapDrawn* drawn)
{
    two_sided_row({ mono_family, 8.5f }, DIM, key, { mono_medium_family, 9 }, colour, value, width, drawn);
}

void show_map_badge(std::string_view text, ImU32 colour, UniverseMapDrawn* drawn)
{
    MapFont const font { mono_medium_family, 8.5f };
    ImVec2 const size = measure_map_text(font, text);
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // Padding is 8 points left and right and 4 above and below: a 60 x 11 text gets a 76 x 19 box.
    ImVec2 const end { at.x + size.x + 16, at.y + size.y + 8 };
    // ImGui's own shifts are used because the channel order inside an ImU32 depends on how ImGui
    // is configured.
    uint8_t const r = (colour >> IM_COL32_R_SHIFT) & 0xFF, g = (colour >> IM_COL32_G_SHIFT) & 0xFF,
                  b = (colour >> IM_COL32_B_SHIFT) & 0xFF;
    // The stroke is the colour with every channel, alpha included, at 0.72.
    auto const dim = [](uint8_t c) { return uint8_t(std::lround(float(c) * 0.72f)); };
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, end, unmultiplied(r, g, b, 18), 3);
    // The half point inset centres the 1 point stroke inside the filled box. For ORANGE the stroke
    // is (184, 115, 43) with alpha 184; alpha is scaled along with the colour because the value is
    // premultiplied.
    draw->AddRect({ at.x + 0.5f, at.y + 0.5f }, { end.x - 0.5f, end.y - 0.5f }, premultiplied(dim(r), dim(g), dim(b), dim(255)),
        3, 0, 1);
    paint_text(draw, { at.x + 8, at.y + 4 }, MapTextAnchor::LeftTop, font, colour, text);
    ImGui::Dummy({ end.x - at.x, end.y - at.y });
    remember_text(drawn, text);
}

// A selectable line of text; true when clicked.
bool selectable_label(const std::string& text, bool selected, UniverseMapDrawn* drawn)
{
    ImGui::PushFont(ui_font(body_medium_family, 11.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, BODY);
    // ImGui derives the item's ID from the text, so callers push an ID per row to keep systems
    // with equal names apart.
    bool const clicked = ImGui::Selectable(text.c_str(), selected);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (drawn) {
        // GetItemRectMin and GetItemRectMax describe the last item submitted, so this has to stay
        // ahead of any further widget. The recorded point is the row's centre.
        ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        drawn->buttons.push_back({ text, true, { (min.x + max.x) / 2, (min.y + max.y) / 2 } });
        drawn->texts.push_back(text);
    }
    return clicked;
}

// Also recentres the map view on the system. The destination is left as it is.
void inspect(UniverseMapState& state, const net::UniverseSystemInfo& system)
{
    state.inspected_system = system.id;
    state.view_center_x = system.map_pos.x;
    state.view_center_y = system.map_pos.y;
}

void show_filter_results(const DetailsInputs& inputs, UniverseMapState& state, float width, UniverseMapDrawn* drawn)
{
    auto const matches = collect_filter_matches(*inputs.graph, inputs.query, state.region_filter);
    show_section_header("FILTER RESULTS", map_format("%02zu", matches.size()), width, drawn);
    for (size_t i = 0; i < matches.size() && i < listed_matches; ++i) {
        const net::UniverseSystemInfo& system = *matches[i];
        ImGui::PushID(int(i));
        // A dash tinted by security level; the null argument keeps it out of the recorded texts.
        label({ mono_medium_family, 11.5f }, security_colour(system.security), "-", nullptr);
        ImGui::SameLine();
        if (selectable_label(system.name, state.inspected_system == system.id, drawn)) {
            inspect(state, system);
            // The selected link is dropped together with the new inspection, and since this
            // section is drawn first, the PHYSICAL LINK section is already gone in the same frame.
            state.selected_link.reset();
        }
        ImGui::PopID();
    }
    separator_block(8, 8);
}

size_t outbound_count(const NavigationGraph& graph, net::ZoneId id)
{
    return graph.outbound_of(id).size();
}

void show_system_inspector(const DetailsInputs& inputs, UniverseMapState& state, float width, float button_width,
    UniverseMapDrawn* drawn)
{
    show_section_header("SYSTEM INSPECTOR", "SELECTED", width, drawn);
    // No selection and an id the graph does not know both end in a null pointer, and so in the
    // same prompt.
    const net::UniverseSystemInfo* system
        = state.inspected_system ? inputs.graph->find_system(*state.inspected_system) : nullptr;
    if (!system) {
        label({ body_family, 11.5f }, DIM, "Select a system on the network", drawn);
        return;
    }
    label({ display_family, 18 }, BRIGHT, system->name, drawn, width);
    space(4);
    show_value_row("REGION", system->region, BODY, width, drawn);
    show_value_row("SECURITY", net::security_label(system->security), security_colour(system->security), width, drawn);
    show_value_row("SYSTEM ID", std::to_string(system->id.value), DIM, width, drawn);
    show_value_row("OUTBOUND", map_format("%zu GATES", outbound_count(*inputs.graph, system->id)), DIM, width, drawn);
    space(8);
    // The system the pilot is already in gets a badge in place of the button, so it cannot be
    // chosen as a destination here.
    if (system->id == inputs.zone->id)
        show_map_badge("CURRENT SYSTEM", ORANGE, drawn);
    else if (show_styled_button("SET DESTINATION", { button_width, 36 }, ButtonStyle::Secondary, true, drawn))
        state.destination = system->id;
}

void show_physical_link(const DetailsInputs& inputs, UniverseMapState& state, float width, float button_width,
    UniverseMapDrawn* drawn)
{
    // Requires selected_link to hold a value; show_details_frame checks that before calling.
    const GateHop link = *state.selected_link;
    separator_block(12, 8);
    show_section_header("PHYSICAL LINK", "GATE PAIR", width, drawn);
    show_value_row("ENDPOINTS",
        map_format("%llu  /  %llu", static_cast<unsigned long long>(link.departure_gate.value),
            static_cast<unsigned long long>(link.arrival_gate.value)),
        BODY, width, drawn);
    // The button appears only if one end of the link is in the current zone, since otherwise the
    // pilot could not enter the gate from here.
    if (auto const through = route_through_gate(link, inputs.zone->id))
        if (show_styled_button("ROUTE THROUGH GATE", { button_width, 36 }, ButtonStyle::Secondary, true, drawn)) {
            state.destination = through->destination;
            // The destination alone would leave the choice of gate open where several join the two
            // zones, so the clicked gate is recorded as the preference for this direction.
            prefer_gate(state, through->from, through->to, through->gate);
        }
}

std::string gate_text(const GateHop& hop)
{
    // The casts make the arguments match %llu whatever integer type the ids hold.
    return map_format("GATE %llu -> %llu", static_cast<unsigned long long>(hop.departure_gate.value),
        static_cast<unsigned long long>(hop.arrival_gate.value));
}

void show_hop_gate_line(const DetailsInputs& inputs, UniverseMapState& state, const GateHop& hop, float width,
    UniverseMapDrawn* drawn)
{
    // With fewer than two gates for the hop there is nothing to choose and a plain label is drawn;
    // otherwise the same text becomes the preview of a combo box.
    auto const alternatives = collect_route_gate_alternatives(*inputs.graph, hop);
    if (alternatives.size() < 2) {
        label({ mono_family, 8.5f }, DIM, gate_text(hop), drawn);
        return;
    }
    // The combo's own label is the same on each hop, so the zone pair goes into the ID stack to
    // keep one hop's popup from being taken for another's. The three pushes are matched by the
    // three pops below.
    ImGui::PushID("route_gate");
    ImGui::PushID(int(hop.from_zone.value));
    ImGui::PushID(int(hop.to_zone.value));
    ImGui::PushFont(ui_font(mono_family, 9));
    ImGui::SetNextItemWidth(std::max(width - 24.0f, 40.0f));
    std::string const shown = gate_text(hop);
    // The combo draws its preview itself, bypassing label(), so the text has to be recorded by
    // hand.
    remember_text(drawn, shown);
    if (ImGui::BeginCombo("##route_gate", shown.c_str())) {
        for (const GateHop& alternative : alternatives) {
            bool const chosen = alternative.departure_gate == hop.departure_gate;
            // Selectable must stay the first operand: it draws the entry, and testing `chosen`
            // first would leave the current gate out of the list. Picking the current gate again
            // changes nothing.
            if (ImGui::Selectable(gate_text(alternative).c_str(), chosen) && !chosen)
                prefer_gate(state, hop.from_zone, hop.to_zone, alternative.departure_gate);
        }
        ImGui::EndCombo();
    }
    ImGui::PopFont();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
}

void show_hop_row(const DetailsInputs& inputs, UniverseMapState& state, size_t number, const GateHop& hop, float width,
    UniverseMapDrawn* drawn)
{
    const net::UniverseSystemInfo* next = inputs.graph->find_system(hop.to_zone);
    if (!next) {
        // This exit comes before ChannelsSplit, so a skipped hop never leaves the draw list split.
        report_missing_system(state, hop.to_zone, "a route hop");
        return;
    }
    // Read before the row handles its click, so a newly inspected hop gets its highlight on the
    // next frame.
    bool const inspected = state.inspected_system == hop.to_zone;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The highlight belongs behind the text, but its height is known only after the content is
    // laid out. Content therefore goes to channel 1, the fill is added to channel 0 afterwards,
    // and the merge puts channel 0 underneath.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImVec2 const start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({ start.x + 8, start.y + 4 });
    ImGui::BeginGroup();
    ImGui::PushID(int(number));
    label({ mono_medium_family, 9.5f }, ORANGE, map_format("%02zu", number), drawn);
    ImGui::SameLine();
    if (selectable_label(next->name, inspected, drawn))
        inspect(state, *next);
    show_hop_gate_line(inputs, state, hop, width, drawn);
    ImGui::PopID();
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so its bottom covers the gate line too; the
    // 4 points mirror the inset at the top.
    ImVec2 const end { start.x + width, ImGui::GetItemRectMax().y + 4 };
    draw->ChannelsSetCurrent(0);
    if (inspected)
        draw->AddRectFilled(start, end, premultiplied(20, 13, 5, 20));
    draw->ChannelsMerge();
    // Returns to the row's left edge below the highlight. The empty Dummy submits an item there,
    // which ImGui needs for a moved cursor to count towards the content size.
    ImGui::SetCursorScreenPos({ start.x, end.y });
    ImGui::Dummy({ width, 0 });
}

UniverseMapAction show_active_route(const DetailsInputs& inputs, UniverseMapState& state, float width, float button_width,
    UniverseMapDrawn* drawn)
{
    // A destination missing from the graph is shown as idle, the same as none at all.
    const net::UniverseSystemInfo* destination
        = state.destination ? inputs.graph->find_system(*state.destination) : nullptr;
    if (!destination) {
        show_section_header("ACTIVE ROUTE", "IDLE", width, drawn);
        label({ body_family, 11.5f }, DIM, "No destination selected", drawn);
        return universe_map_action::None {};
    }
    UniverseMapAction action = universe_map_action::None {};
    show_section_header("ACTIVE ROUTE", active_route_caption(state.route), width, drawn);
    label({ display_family, 16 }, ORANGE, destination->name, drawn, width);
    // The hops are drawn from a copy: a gate choice marks the route stale but
    // the list stays whole for this frame.
    std::optional<GateRoute> const route = state.route;
    if (route && !route->empty()) {
        // Only the first hop matters for the button, because it is the one that leaves the current
        // zone.
        NextGateButton const next = next_gate_button(*inputs.zone, inputs.own_ship, route->front());
        // next_gate_button sets `enabled` only when an action is present, which is what permits
        // the dereference below.
        if (show_styled_button(next.text, { button_width, 38 }, ButtonStyle::Primary, next.enabled, drawn) && next.enabled)
            action = *next.action;
    }
    // The route has three states: no value means no connection was found, an empty list means the
    // pilot has arrived, and otherwise it holds the hops in order.
    if (route && route->empty())
        show_map_badge("DESTINATION REACHED", GREEN, drawn);
    if (route)
        for (size_t i = 0; i < route->size(); ++i)
            show_hop_row(inputs, state, i + 1, (*route)[i], width, drawn);
    if (!route)
        show_map_badge("NO CONNECTED ROUTE", RED, drawn);
    space(8);
    // Drawn last, so the name and hops above still show for this frame after a click.
    if (show_styled_button("CLEAR DESTINATION", { button_width, 34 }, ButtonStyle::Secondary, true, drawn))
        state.destination.reset();
    return action;
}

struct StyleColours {
    ImU32 fill, border, text;
};

// (background fill; border; text) by style: non-interactive, idle, hovered, pressed.
std::array<StyleColours, 4> button_colours(ButtonStyle style)
{
    switch (style) {
    case ButtonStyle::Primary:
        return { { { unmultiplied(255, 160, 60, 56), unmultiplied(255, 160, 60, 72), DIM },
            { ORANGE, ORANGE, opaque(7, 8, 11) }, { opaque(255, 176, 91), ORANGE, opaque(7, 8, 11) },
            { opaque(232, 141, 47), ORANGE, opaque(7, 8, 11) } } };
    case ButtonStyle::Secondary:
        return { { { opaque(11, 13, 17), premultiplied(15, 15, 15, 15), DIM },
            { opaque(11, 13, 17), premultiplied(31, 31, 31, 31), BODY },
            { premultiplied(36, 23, 8, 36), ORANGE, BRIGHT }, { premultiplied(36, 23, 8, 36), ORANGE, ORANGE } } };
    case ButtonStyle::Danger:
        return { { { unmultiplied(255, 90, 72, 56), unmultiplied(255, 90, 72, 72), DIM }, { RED, RED, BRIGHT },
            { opaque(255, 114, 99), RED, opaque(255, 255, 255) }, { opaque(221, 73, 58), RED, opaque(255, 255, 255) } } };
    }
    // A style outside the enumerators gets all-zero colours, which are fully transparent.
    return {};
}

} // namespace

// Decides between jumping and warping for the route's first hop. If the gate is not in `zone`, or
// is out of range and has no matching point of interest, the button keeps its warp text with no
// action and stays disabled.
NextGateButton next_gate_button(const net::ZoneInfo& zone, std::optional<glm::dvec2> own_ship, const GateHop& first_hop)
{
    NextGateButton button { "WARP TO NEXT GATE", std::nullopt, false };
    auto const gate = std::ranges::find(zone.gates, first_hop.departure_gate, &net::GateInfo::id);
    if (gate != zone.gates.end()) {
        // The 0 used without a ship never counts as in range, because the next test asks for
        // own_ship first. The radius is inclusive: a ship 300 and 400 m off on the two axes is 500
        // m away and may jump at a jump_radius of 500.
        double const distance = own_ship ? std::hypot(own_ship->x - gate->pos.x, own_ship->y - gate->pos.y) : 0;
        if (own_ship && distance <= gate->jump_radius) {
            button.text = "JUMP TO NEXT SYSTEM";
            button.action = universe_map_action::Jump {};
        } else {
            // The warp target comes from the point of interest of kind Gate at the gate's
            // position. The coordinates are compared exactly, so both records must carry identical
            // values.
            auto const poi = std::ranges::find_if(zone.pois, [&](const net::PoiInfo& p) {
                return p.kind == net::PoiKind::Gate && p.pos.x == gate->pos.x && p.pos.y == gate->pos.y;
            });
            if (poi != zone.pois.end())
                button.action = universe_map_action::WarpTo { poi->target };
        }
    }
    // A warp target can be found without a ship, so the ship is required separately.
    button.enabled = own_ship.has_value() && button.action.has_value();
    return button;
}

// A link can be used from either end, so the direction is turned to start at `current`. For a link
// from zone 4 (gate 41) to zone 9 (gate 92), a pilot in zone 9 gets destination 4, from 9 to 4,
// through gate 92.
std::optional<RouteThroughGate> route_through_gate(const GateHop& link, net::ZoneId current)
{
    if (link.from_zone == current)
        return RouteThroughGate { link.to_zone, link.from_zone, link.to_zone, link.departure_gate };
    if (link.to_zone == current)
        return RouteThroughGate { link.from_zone, link.to_zone, link.from_zone, link.arrival_gate };
    return std::nullopt;
}

std::string active_route_caption(const std::optional<GateRoute>& route)
{
    if (!route)
        return "NO LINK";
    if (route->empty())
        return "ARRIVED";
    // Pads to two digits: 3 hops read "03 JUMPS", 120 read "120 JUMPS".
    return map_format("%02zu JUMPS", route->size());
}

bool show_styled_button(std::string_view text, glm::vec2 size, ButtonStyle style, bool enabled, UniverseMapDrawn* drawn)
{
    auto const colours = button_colours(style);
    StyleColours const& idle = enabled ? colours[1] : colours[0];
    ImGui::PushStyleColor(ImGuiCol_Button, idle.fill);
    // A disabled button keeps its idle fill under the pointer, so it shows no reaction.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, enabled ? colours[2].fill : idle.fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, enabled ? colours[3].fill : idle.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, idle.border);
    ImGui::PushStyleColor(ImGuiCol_Text, idle.text);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // ImGui normally fades disabled items; full alpha leaves the disabled palette as specified.
    ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, 1.0f);
    ImGui::PushFont(ui_font(display_family, 14));
    ImGui::BeginDisabled(!enabled);
    // ImGui needs a null-terminated string, which a string_view does not promise. The text also
    // serves as the button's ID, so it must be unique within the current ID scope.
    std::string const label(text);
    bool const pressed = ImGui::Button(label.c_str(), { size.x, size.y });
    ImGui::EndDisabled();
    ImGui::PopFont();
    // The counts must equal the pushes above, three style variables and five colours; a button
    // state added there needs its pop here.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(5);
    if (drawn) {
        ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        // Disabled buttons are recorded too, with their flag.
        drawn->buttons.push_back({ label, enabled, { (min.x + max.x) / 2, (min.y + max.y) / 2 } });
        drawn->texts.push_back(label);
    }
    return pressed && enabled;
}

UniverseMapAction show_details_frame(const DetailsInputs& inputs, UniverseMapState& state, UniverseMapDrawn* drawn)
{
    ImGui::PushStyleColor(ImGuiCol_ChildBg, opaque(11, 13, 17));
    ImGui::PushStyleColor(ImGuiCol_Border, premultiplied(31, 31, 31, 31));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2 { 12, 12 });
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2 { 8, 4 });
    UniverseMapAction action = universe_map_action::None {};
    if (ImGui::BeginChild("universe_details", { inputs.width, inputs.height }, true)) {
        // Takes off the 12 points of window padding on both sides; buttons are 24 points narrower
        // still. A 300 point panel gives 276 and 252, and neither falls below 80.
        float const width = std::max(inputs.width - 24.0f, 80.0f);
        float const button_width = std::max(inputs.width - 48.0f, 80.0f);
        if (!inputs.query.empty() || state.region_filter)
            show_filter_results(inputs, state, width, drawn);
        show_system_inspector(inputs, state, width, button_width, drawn);
        if (state.selected_link)
            show_physical_link(inputs, state, width, button_width, drawn);
        separator_block(12, 8);
        action = show_active_route(inputs, state, width, button_width, drawn);
    }
    // ImGui wants EndChild whatever BeginChild returned, unlike EndCombo, which is called only
    // after a true BeginCombo. When the child is not visible the action stays None.
    ImGui::EndChild();
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    return action;
}

} // namespace tervanix::client::hud
