#include "client/hud/maps/universe_map.h"

#include "client/hud/maps/map_paint.h"
#include "client/hud/maps/map_text.h"
#include "client/ui/ui_fonts.h"
#include "common/utf8.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <set>

namespace tervanix::client::hud {

namespace {

constexpr ImU32 ORANGE = opaque(255, 160, 60);
constexpr ImU32 BRIGHT = opaque(238, 241, 244);
constexpr ImU32 BODY = opaque(201, 206, 212);
constexpr ImU32 DIM = opaque(121, 129, 140);
constexpr ImU32 RED = opaque(255, 90, 72);
constexpr ImU32 CONTROL_FILL = opaque(11, 13, 17);
constexpr ImU32 HAIRLINE = premultiplied(31, 31, 31, 31);
constexpr size_t search_limit = 96; // characters

// A frame drawn behind what is laid out inside it: fill, hairline, radius 3.
class MapFrame {
public:
    MapFrame(ImVec2 margin, float min_width)
        : m_draw(ImGui::GetWindowDrawList())
        , m_start(ImGui::GetCursorScreenPos())
        , m_margin(margin)
        , m_min_width(min_width)
    {
        m_draw->ChannelsSplit(2);
        m_draw->ChannelsSetCurrent(1);
        ImGui::SetCursorScreenPos({ m_start.x + margin.x, m_start.y + margin.y });
        ImGui::BeginGroup();
    }
    ~MapFrame()
    {
        ImGui::EndGroup();
        ImVec2 const inner = ImGui::GetItemRectMax();
        ImVec2 const end { std::max(inner.x + m_margin.x, m_start.x + m_min_width), inner.y + m_margin.y };
        m_draw->ChannelsSetCurrent(0);
        m_draw->AddRectFilled(m_start, end, CONTROL_FILL, 3);
        m_draw->AddRect({ m_start.x + 0.5f, m_start.y + 0.5f }, { end.x - 0.5f, end.y - 0.5f }, HAIRLINE, 3, 0, 1);
        m_draw->ChannelsMerge();
        ImGui::SetCursorScreenPos(m_start);
        ImGui::Dummy({ end.x - m_start.x, end.y - m_start.y });
    }
    MapFrame(const MapFrame&) = delete;
    MapFrame& operator=(const MapFrame&) = delete;

private:
    ImDrawList* m_draw;
    ImVec2 m_start;
    ImVec2 m_margin;
    float m_min_width;
};

void label(const MapFont& font, ImU32 colour, std::string_view text, UniverseMapDrawn* drawn)
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImVec2 const size = measure_map_text(font, text);
    paint_text(ImGui::GetWindowDrawList(), at, MapTextAnchor::LeftTop, font, colour, text);
    ImGui::Dummy({ std::max(size.x, 1.0f), std::max(size.y, 1.0f) });
    if (drawn && !text.empty())
        drawn->texts.emplace_back(text);
}

void show_navigation_status(std::string_view text, ImU32 colour, bool fonts_installed, UniverseMapDrawn* drawn)
{
    MapFrame const frame({ 16, 16 }, 0);
    if (fonts_installed) {
        label({ mono_medium_family, 11 }, colour, text, drawn);
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopStyleColor();
        if (drawn)
            drawn->texts.emplace_back(text);
    }
}

// A header tool; true on a click.
bool show_tool_button(const char* text, const char* tooltip, UniverseMapDrawn* drawn)
{
    ImGui::PushFont(ui_font(mono_medium_family, 10));
    ImGui::PushStyleColor(ImGuiCol_Text, BODY);
    bool const one_character = std::char_traits<char>::length(text) == 1;
    bool const clicked = ImGui::Button(text, { one_character ? 32.0f : 42.0f, 32.0f });
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tooltip);
    if (drawn) {
        ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        drawn->buttons.push_back({ text, true, { (min.x + max.x) / 2, (min.y + max.y) / 2 } });
    }
    return clicked;
}

void show_region_choices(UniverseMapState& state, const NavigationGraph& graph)
{
    if (ImGui::Selectable("All regions", !state.region_filter))
        state.region_filter.reset();
    std::set<std::string_view> regions;
    for (const net::UniverseSystemInfo& system : graph.catalog.systems)
        regions.insert(system.region);
    for (std::string_view region : regions) {
        std::string const name(region);
        if (ImGui::Selectable(name.c_str(), state.region_filter == name))
            state.region_filter = name;
    }
}

// Cuts the text after `limit` characters.
void limit_characters(std::string& text, size_t limit)
{
    if (!is_valid_utf8(text))
        return;
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    for (size_t n = 0; n < limit && p < end; ++n)
        p += utf8_sequence_length(uint8_t(*p));
    text.resize(size_t(p - text.data()));
}

void show_search_field(UniverseMapState& state)
{
    std::array<char, search_limit * 4 + 1> buffer {};
    std::copy_n(state.search_text.data(), std::min(state.search_text.size(), buffer.size() - 1), buffer.data());
    ImGui::PushFont(ui_font(body_family, 14));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2 { 8, 8 });
    ImGui::SetNextItemWidth(200);
    if (ImGui::InputTextWithHint("##universe_search", "Search system or ID", buffer.data(), buffer.size())) {
        state.search_text = buffer.data();
        limit_characters(state.search_text, search_limit);
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
}

UniverseViewRequests show_universe_header(
    UniverseMapState& state, const NavigationGraph& graph, const net::ZoneInfo& zone, float width, UniverseMapDrawn* drawn)
{
    UniverseViewRequests requests;
    MapFrame const frame({ 12, 8 }, width);
    float const inner = width - 24;
    // Title row: the title block at the left, the system count at the right.
    ImVec2 const row = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    label({ display_family, 14 }, BRIGHT, "UNIVERSE NETWORK", drawn);
    label({ mono_family, 9 }, DIM,
        map_format("CATALOG %04llu  /  CURRENT %s", static_cast<unsigned long long>(graph.generation()), zone.name.c_str()),
        drawn);
    ImGui::EndGroup();
    std::string const count = map_format("%03zu SYSTEMS", graph.catalog.systems.size());
    MapFont const count_font { mono_medium_family, 9 };
    paint_text(ImGui::GetWindowDrawList(), { row.x + inner, row.y }, MapTextAnchor::RightTop, count_font, DIM, count);
    if (drawn)
        drawn->texts.push_back(count);
    ImGui::Dummy({ 0, 8 - ImGui::GetStyle().ItemSpacing.y });

    // Tool row.
    show_search_field(state);
    ImGui::SameLine();
    ImGui::PushFont(ui_font(body_family, 14));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2 { 8, 8 });
    ImGui::SetNextItemWidth(152);
    std::string const shown = state.region_filter.value_or("All regions");
    if (ImGui::BeginCombo("##universe_region", shown.c_str())) {
        show_region_choices(state, graph);
        ImGui::EndCombo();
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
    if (drawn)
        drawn->texts.push_back(shown);
    ImGui::SameLine();
    if (show_tool_button("+", "Zoom in", drawn))
        requests.zoom_factor = 1.25;
    ImGui::SameLine();
    if (show_tool_button("-", "Zoom out", drawn))
        requests.zoom_factor = 0.8;
    ImGui::SameLine();
    requests.fit_all = show_tool_button("FIT", "Fit all systems", drawn);
    ImGui::SameLine();
    requests.center_current = show_tool_button("CUR", "Center current system", drawn);
    return requests;
}

UniverseMapAction load_navigation_catalog(const net::UniverseCatalogInfo* catalog, const net::ZoneInfo& zone,
    std::optional<glm::dvec2> own_ship, UniverseMapState& state, float width, float height, UniverseMapDrawn* drawn)
{
    if (!catalog) {
        show_navigation_status("LOADING NAVIGATION CATALOG", ORANGE, true, drawn);
        return universe_map_action::None {};
    }
    refresh_navigation_graph(state, *catalog, zone.id);
    if (!state.graph) {
        show_navigation_status("NAVIGATION CATALOG UNAVAILABLE", RED, true, drawn);
        return universe_map_action::None {};
    }
    UniverseViewRequests const requests = show_universe_header(state, *state.graph, zone, width, drawn);
    ImGui::SetCursorScreenPos({ ImGui::GetCursorScreenPos().x, ImGui::GetItemRectMax().y + 8 });
    UniverseLayout const layout = universe_layout(width, height);
    return show_universe_map({ &*state.graph, &zone, own_ship, requests, layout.canvas, layout.details, layout.side_by_side },
        state, drawn);
}

} // namespace

void apply_map_panel_styles(ImGuiStyle& style)
{
    style.ItemSpacing = { 8, 8 };
    style.FramePadding = { 16, 12 };
    style.WindowPadding = { 24, 24 };
    style.IndentSpacing = 20;
    style.FrameRounding = 3;
    style.PopupRounding = 3;
    style.GrabRounding = 3;
    style.FrameBorderSize = 1;
    style.PopupBorderSize = 1;
    ImVec4* colours = style.Colors;
    auto const rgba = [](int r, int g, int b, int a) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); };
    colours[ImGuiCol_Text] = rgba(201, 206, 212, 255);
    colours[ImGuiCol_TextDisabled] = rgba(121, 129, 140, 255);
    colours[ImGuiCol_FrameBg] = rgba(11, 13, 17, 255);
    colours[ImGuiCol_FrameBgHovered] = rgba(11, 13, 17, 255);
    colours[ImGuiCol_FrameBgActive] = rgba(11, 13, 17, 255);
    colours[ImGuiCol_Border] = rgba(255, 255, 255, 31);
    colours[ImGuiCol_Button] = rgba(11, 13, 17, 255);
    colours[ImGuiCol_ButtonHovered] = rgba(255, 160, 60, 36);
    colours[ImGuiCol_ButtonActive] = rgba(255, 160, 60, 36);
    colours[ImGuiCol_Header] = rgba(255, 160, 60, 36);
    colours[ImGuiCol_HeaderHovered] = rgba(255, 255, 255, 10);
    colours[ImGuiCol_HeaderActive] = rgba(255, 160, 60, 36);
    colours[ImGuiCol_PopupBg] = rgba(9, 11, 14, 240);
    colours[ImGuiCol_Separator] = rgba(255, 255, 255, 31);
    colours[ImGuiCol_TextSelectedBg] = rgba(255, 160, 60, 60);
    colours[ImGuiCol_ScrollbarBg] = rgba(7, 8, 11, 0);
    colours[ImGuiCol_ScrollbarGrab] = rgba(255, 255, 255, 31);
}

UniverseLayout universe_layout(float width, float height)
{
    float const work = std::max(height - 94.0f, 120.0f);
    if (width >= 680)
        return { true, { std::max(width - 258.0f, 100.0f), work }, { 240.0f, work } };
    float const canvas = std::max(work * 0.58f, 100.0f);
    return { false, { width, canvas }, { width, work - canvas - 10 } };
}

UniverseMapAction enter_universe_map(const net::UniverseCatalogInfo* catalog, const net::ZoneInfo& zone,
    std::optional<glm::dvec2> own_ship, UniverseMapState& state, float width, float height,
    const ApplyPanelStyles& panel_styles, UniverseMapDrawn* drawn)
{
    if (!state.fonts_ready) {
        state.fonts_ready = true;
        if (!has_font_family(display_family)) {
            install_ui_fonts(); // in effect from the next frame
            show_navigation_status("INITIALIZING NAVIGATION TYPE", DIM, false, drawn);
            return universe_map_action::None {};
        }
    }
    ImGuiStyle const saved = ImGui::GetStyle();
    if (panel_styles)
        panel_styles(ImGui::GetStyle());
    UniverseMapAction action = load_navigation_catalog(catalog, zone, own_ship, state, width, height, drawn);
    ImGui::GetStyle() = saved;
    return action;
}

} // namespace tervanix::client::hud
