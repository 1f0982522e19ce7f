/*
 * Draws the interior Station Builder with ImGui every frame and turns clicks into edits of the
 * builder or into one BuilderWindowAction for the caller. handle_station_builder_result drives a
 * frame: it finds the session's builder, shows the windows and hands their action to
 * apply_builder_window_action. The toolbar, palette and grid change the InteriorLayoutBuilder at
 * once, while save, commit, history and restore set `busy` and return an action, because their
 * result comes back later through the hooks installed at the end. The grid paints and validates
 * shown_layout, which can be a previewed revision, whereas the draft bar works on builder.layout.
 */
#include "client/player_station/builder/station_builder_window.h"

#include "client/player_station/builder/station_kit_drawing.h"
#include "client/player_station/player_station_session.h"
#include "client/player_station/station_screen_widgets.h"
#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/panel_widgets.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tervanix::client {

namespace {

namespace sel = builder_selection;
namespace pp = panel_palette;
using net::StationCell;
using net::StationGridEdge;

// With less content width than narrow_below the side panel goes under the grid; otherwise it
// stands to the right at this fixed width, side_gap away.
constexpr float side_panel_width = 260;
constexpr float side_gap = 18;
constexpr float narrow_below = 740;
constexpr float icon_button_size = 24;
constexpr float icon_stroke = 1.4f;

constexpr ImU32 preview_colour = IM_COL32(0x69, 0xBE, 0xE1, 255);
constexpr ImU32 unsaved_colour = IM_COL32(0xE6, 0xBE, 0x5A, 255);
constexpr ImU32 saved_colour = IM_COL32(0x69, 0xD2, 0x91, 255);
constexpr ImU32 issue_colour = IM_COL32(0xFF, 0x80, 0x80, 255);

constexpr KitColor builder_area_fill { 0x0C, 0x0F, 0x13, 255 };
constexpr KitColor flagged_fill { 0x69, 0x2A, 0x2A, 255 };
constexpr KitColor airlock_fill { 0x2D, 0x70, 0x7A, 255 };
constexpr KitColor dock_control_fill { 0x7E, 0x62, 0x2B, 255 };
constexpr KitColor empty_fill { 0x17, 0x1C, 0x21, 255 };
constexpr KitColor cell_outline { 0x4E, 0x4E, 0x4E, 255 };
constexpr KitColor inner_outline { 0x69, 0x69, 0x69, 255 };
// Indexed by the numeric style, so a further style needs an entry here as well as in
// show_style_combo.
constexpr std::array<KitColor, 3> fallback_deck { KitColor { 0x46, 0x49, 0x47, 255 }, KitColor { 0x3D, 0x41, 0x37, 255 },
    KitColor { 0x53, 0x5C, 0x59, 255 } };
// Indexed by the numeric finish; its four entries match the four swatches show_finish_swatches
// draws.
constexpr std::array<KitColor, 4> fallback_finish { KitColor { 0xA3, 0x42, 0x37, 255 },
    KitColor { 0x4F, 0x7E, 0x63, 255 }, KitColor { 0x4A, 0x6F, 0x92, 255 }, KitColor { 0xBF, 0x9C, 0x45, 255 } };

// How an edge's line is drawn, its width in screen units. A flagged edge gets a look of its own in
// show_interior_layout_editor and does not go through edge_look.
struct EdgeLook {
    KitColor colour;
    float width = 0;
};

ImU32 col(KitColor c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 vec(GridPoint p) { return { p.x, p.y }; }
ImVec2 vec(KitScreenPoint p) { return { p.x, p.y }; }

// Paints kit faces into a toolkit draw list.
class DrawListKitPainter final : public KitPainter {
public:
    // The draw list is borrowed and must outlive the painter, so painters are made on the stack
    // while their window is being drawn. `opacity` multiplies the alpha of each colour painted.
    explicit DrawListKitPainter(ImDrawList* list, float opacity = 1) : m_list(list), m_opacity(opacity) { }
    void face(const std::array<KitScreenPoint, 4>& corners, KitColor fill) override
    {
        std::array<ImVec2, 4> points;
        for (size_t i = 0; i < 4; ++i)
            points[i] = vec(corners[i]);
        // The corners have to run around the face in order and form a convex shape, which
        // AddConvexPolyFilled takes for granted. The hairline is drawn second so the fill does not
        // cover it.
        m_list->AddConvexPolyFilled(points.data(), 4, faded(fill));
        m_list->AddPolyline(points.data(), 4, faded(kit_face_outline), ImDrawFlags_Closed, 0.35f);
    }
    void centred_text(KitScreenPoint at, float size, KitColor colour, std::string_view text) override
    {
        ImFont* font = ui_font(body_family, size);
        // The text view need not end in a zero, but the ImGui calls below read a C string, hence
        // the copy.
        std::string const shown(text);
        // The huge maximum width and the wrap width of 0 keep the text on one line, so half the
        // measured extent is enough to centre it.
        ImVec2 const extent = font->CalcTextSizeA(size, 1e9f, 0, shown.c_str());
        m_list->AddText(font, size, { at.x - extent.x / 2, at.y - extent.y / 2 }, faded(colour), shown.c_str());
    }

private:
    // Rounds to the nearest alpha instead of cutting off: 255 at an opacity of 0.6 gives 153.
    ImU32 faded(KitColor c) const { return IM_COL32(c.r, c.g, c.b, int(std::lround(c.a * m_opacity))); }
    ImDrawList* m_list;
    float m_opacity;
};

KitColor brightened(KitColor c)
{
    // Adding 0.5 before the cast rounds to nearest: 105 becomes 141.75, then 142.25, stored as
    // 142. The minimum must come before the cast, since 200 would give 270.5, which does not fit
    // in a uint8_t.
    auto const up = [](uint8_t v) { return uint8_t(std::min(255.0f, 1.35f * float(v) + 0.5f)); };
    return { up(c.r), up(c.g), up(c.b), c.a };
}

KitColor deck_colour(const InteriorLayoutBuilder& builder, int style)
{
    // The kit may be null, and then the fallback applies. The fallback is indexed even when the
    // kit has a colour, because value_or's argument is evaluated first, so `style` must be 0 to 2
    // in either case.
    return kit_style_colour(builder.kit.get(), style, "deck").value_or(fallback_deck[size_t(style)]);
}

KitColor finish_swatch_color(const InteriorLayoutBuilder& builder, int finish)
{
    // As with the deck colour, the fallback index is evaluated whether it is needed or not, so
    // `finish` must be 0 to 3.
    return kit_finish_colour(builder.kit.get(), finish).value_or(fallback_finish[size_t(finish)]);
}

EdgeLook edge_look(net::StationEdgeKind kind)
{
    switch (kind) {
    case net::StationEdgeKind::Wall: return { { 0xC8, 0xD2, 0xDC, 255 }, 4 };
    case net::StationEdgeKind::Opening: return { { 0x52, 0xC6, 0x9B, 255 }, 3 };
    case net::StationEdgeKind::Rail: return { { 0xD2, 0xAC, 0x58, 255 }, 2 };
    }
    // Reached only by a value outside the enum; it still draws a thin white line so that the edge
    // stays visible.
    return { { 255, 255, 255, 255 }, 2 };
}

// Whether the selection lies on this cell, as its floor or as the prop standing on it. A selected
// edge belongs to no cell and gives false.
bool selected_cell(const InteriorLayoutBuilder& builder, StationCell cell)
{
    if (!builder.selection)
        return false;
    if (auto const* floor = std::get_if<sel::Floor>(&*builder.selection))
        return floor->cell == cell;
    if (auto const* prop = std::get_if<sel::Prop>(&*builder.selection))
        return prop->cell == cell;
    return false;
}

bool has_floor_at(const net::StationLayout& layout, StationCell cell)
{
    // A linear search, made once per cell by draw_cells, so 192 times a frame for the 16 x 12
    // grid.
    return std::ranges::find(layout.floors, cell) != layout.floors.end();
}

// A unit vector in screen axes, where y grows downwards, so North is { 0, -1 }. It does not pass
// through the grid projection; the caller scales it to the length it wants.
ImVec2 facing(net::StationRotation rotation)
{
    switch (rotation) {
    case net::StationRotation::North: return { 0, -1 };
    case net::StationRotation::East: return { 1, 0 };
    case net::StationRotation::South: return { 0, 1 };
    case net::StationRotation::West: return { -1, 0 };
    }
    return { 0, -1 };
}

void draw_prop(KitPainter& painter, const GridProjection& projection, const net::StationProp& prop,
    net::StationAppearance appearance, const LoadedStationKit* kit)
{
    // The piece is placed on the cell's centre and sized by the projection's scale, so props grow
    // and shrink with the grid. Placed props and the ghosts of draw_room_hover both come through
    // here and so look alike.
    GridPoint const at = cell_centre(projection, prop.cell);
    draw_interior_kit_part(painter, { at.x, at.y }, 5.25f * projection.scale, prop_piece_request(prop.kind),
        int(prop.rotation), int(appearance.style), int(appearance.finish), kit);
}

void draw_cells(ImDrawList* list, const InteriorLayoutBuilder& builder, const GridProjection& projection,
    const net::StationLayout& layout, const LayoutFlags& flags)
{
    // Taken from the layout being drawn, not from builder.layout, so a previewed revision appears
    // in its own style.
    int const style = int(layout.appearance.style);
    ImFont* mono = ui_font(mono_family, 9);
    for (uint8_t y = 0; y < sim::station_grid_height; ++y) {
        for (uint8_t x = 0; x < sim::station_grid_width; ++x) {
            StationCell const cell { x, y };
            bool const floor = has_floor_at(layout, cell);
            KitColor fill = empty_fill;
            // The order decides which fill wins. A flagged cell shows its issue even when it is
            // the airlock or dock control cell, and those two keep their own colours whether or
            // not a floor lies on them.
            if (flags.has_cell(cell))
                fill = flagged_fill;
            else if (cell == StationCell { 7, 0 })
                fill = airlock_fill;
            else if (cell == StationCell { 7, 1 })
                fill = dock_control_fill;
            else if (floor)
                fill = deck_colour(builder, style);
            // A selected cell is marked twice, by a brighter fill and by a thicker white outline,
            // so it stands out over any of the fills above.
            bool const selected = selected_cell(builder, cell);
            auto const corners = cell_diamond(projection, cell);
            std::array<ImVec2, 4> points { vec(corners[0]), vec(corners[1]), vec(corners[2]), vec(corners[3]) };
            list->AddConvexPolyFilled(points.data(), 4, col(selected ? brightened(fill) : fill));
            if (selected)
                list->AddPolyline(points.data(), 4, IM_COL32_WHITE, ImDrawFlags_Closed, 2);
            else
                list->AddPolyline(points.data(), 4, col(cell_outline), ImDrawFlags_Closed, 0.8f);
            GridPoint const centre = cell_centre(projection, cell);
            if (floor) {
                // A second outline drawn in towards the centre: a corner 10 to the right of it
                // lands 7.8 to the right. It tells decked cells from empty ones even where the
                // flagged fill hides the deck colour.
                std::array<ImVec2, 4> inner;
                for (size_t i = 0; i < 4; ++i)
                    inner[i] = { centre.x + (points[i].x - centre.x) * 0.78f,
                        centre.y + (points[i].y - centre.y) * 0.78f };
                list->AddPolyline(inner.data(), 4, col(inner_outline), ImDrawFlags_Closed, 0.8f);
            }
            // The labels belong to the same two fixed cells as the fills above, and stay readable
            // as a hint when flagging has replaced the fill.
            char const* label = cell == StationCell { 7, 0 } ? "A" : cell == StationCell { 7, 1 } ? "DC" : nullptr;
            if (label) {
                ImVec2 const extent = mono->CalcTextSizeA(9, 1e9f, 0, label);
                list->AddText(mono, 9, { centre.x - extent.x / 2, centre.y - extent.y / 2 }, IM_COL32_WHITE, label);
            }
        }
    }
}

void draw_room_hover(ImDrawList* list, const InteriorLayoutBuilder& builder, const GridProjection& projection,
    StationCell corner, sim::StationRoomKind kind)
{
    // Tries the placement on the draft and keeps only whether it succeeded. The builder is const
    // here, so hovering cannot change the layout; the actual placement waits for click_grid.
    bool const fits
        = sim::place_station_room(builder.layout, kind, corner.x, corner.y, builder.room_rotation).has_value();
    ImU32 const tint = fits ? IM_COL32(0x6D, 0xC0, 0x8C, 46) : IM_COL32(0xFF, 0x80, 0x80, 46);
    // `corner` is the cell with the smallest x and y of the 3 x 3 block, whatever the room's
    // rotation.
    for (uint8_t dy = 0; dy < 3; ++dy)
        for (uint8_t dx = 0; dx < 3; ++dx) {
            StationCell const cell { uint8_t(corner.x + dx), uint8_t(corner.y + dy) };
            // Near the far borders part of the block lies outside the grid: with a corner at x =
            // 15 the columns are 15, 16 and 17, and only the first is tinted.
            if (cell.x >= sim::station_grid_width || cell.y >= sim::station_grid_height)
                continue;
            auto const c = cell_diamond(projection, cell);
            std::array<ImVec2, 4> points { vec(c[0]), vec(c[1]), vec(c[2]), vec(c[3]) };
            list->AddConvexPolyFilled(points.data(), 4, tint);
        }
    DrawListKitPainter painter(list);
    // The room's props go over the tint as ghosts, with the same bounds check, since their offsets
    // can reach past the grid too. They use the rotation the click would place.
    for (const sim::StationRoomProp& prop : sim::station_room_props(kind, builder.room_rotation)) {
        StationCell const cell { uint8_t(corner.x + prop.dx), uint8_t(corner.y + prop.dy) };
        if (cell.x < sim::station_grid_width && cell.y < sim::station_grid_height)
            draw_prop(painter, projection, { cell, prop.kind, prop.rotation }, builder.layout.appearance,
                builder.kit.get());
    }
}

// ---- icons painted over the icon buttons ----

ImU32 icon_colour(bool enabled)
{
    // The icons are painted straight into the draw list after the button's disabled scope has
    // closed, so ImGui does not fade them. A disabled icon therefore gets 0.4 of the text alpha
    // here.
    ImVec4 c = ImGui::GetStyle().Colors[ImGuiCol_Text];
    if (!enabled)
        c.w *= 0.4f;
    return ImGui::ColorConvertFloat4ToU32(c);
}

// A curved arrow: an arc over the button's middle ending in a head; mirrored
// for Redo.
void paint_curved_arrow(ImDrawList* list, UiRect rect, bool mirrored, ImU32 colour)
{
    // The arc only rises above its centre, so the centre is set 2 lower to keep the icon near the
    // button's middle.
    float const cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2 + 2;
    float const sign = mirrored ? -1.0f : 1.0f;
    auto const at = [&](float dx, float dy) { return ImVec2 { cx + sign * dx, cy + dy }; };
    constexpr int steps = 10;
    std::array<ImVec2, steps + 1> arc;
    for (int i = 0; i <= steps; ++i) {
        // t runs from pi to two pi. Step 0 gives (6, 0), step 5 the top at (0, -6) as y grows
        // downwards, and step 10 the tip at (-6, 0). Undo thus ends on the left, and `at` flips x
        // for Redo.
        float const t = 3.14159265f * (1.0f + float(i) / steps);
        arc[size_t(i)] = at(6 * std::cos(t) * -1, 6 * std::sin(t));
    }
    list->AddPolyline(arc.data(), int(arc.size()), colour, ImDrawFlags_None, icon_stroke);
    // The head hangs on the arc's last point. Its horizontal offsets carry the same sign as the
    // arc, so both strokes lead back inwards in either direction.
    ImVec2 const tip = arc.back();
    list->AddLine(tip, { tip.x + sign * 4, tip.y - 1 }, colour, icon_stroke);
    list->AddLine(tip, { tip.x + sign * 1, tip.y + 4 }, colour, icon_stroke);
}

void paint_select_arrow(ImDrawList* list, UiRect rect, ImU32 colour)
{
    float const cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    ImVec2 const tip { cx - 5, cy - 5 };
    list->AddLine(tip, { cx + 5, cy + 5 }, colour, icon_stroke);
    list->AddLine(tip, { tip.x + 6, tip.y }, colour, icon_stroke);
    list->AddLine(tip, { tip.x, tip.y + 6 }, colour, icon_stroke);
}

void paint_turn_arrow(ImDrawList* list, UiRect rect, ImU32 colour)
{
    float const cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    // From -1.2 to 4.3 radians is about 315 degrees, which leaves a gap in the circle. The head
    // below repeats the start angle, so the two must be changed together.
    list->PathArcTo({ cx, cy }, 6, -1.2f, 4.3f, 16);
    list->PathStroke(colour, ImDrawFlags_None, icon_stroke);
    ImVec2 const tip { cx + 6 * std::cos(-1.2f), cy + 6 * std::sin(-1.2f) };
    list->AddLine(tip, { tip.x - 4.5f, tip.y - 1.5f }, colour, icon_stroke);
    list->AddLine(tip, { tip.x + 0.5f, tip.y + 4.5f }, colour, icon_stroke);
}

// ---- toolbar ----

void show_toolbar(InteriorLayoutBuilder& builder)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (builder.preview) {
        ImGui::AlignTextToFramePadding();
        // The revision is read before the Return button can drop the preview; past that point
        // builder.preview may be empty.
        panel_text(body_strong_family, 13, preview_colour, fmt::format("PREVIEW r{}", builder.preview->revision));
        ImGui::SameLine();
        if (station_button(true, "Return"))
            builder.preview.reset();
        ImGui::SameLine();
    }

    // Read before the button is shown, so a click in this frame moves the highlight in the next
    // one.
    bool const selecting = builder.tool == BuilderTool::Select;
    if (selecting) {
        // The position must be taken before the button advances the cursor. The highlight is
        // painted first because the icon button itself is transparent and would otherwise leave
        // nothing to mark the tool.
        ImVec2 const p = ImGui::GetCursorScreenPos();
        list->AddRectFilled(p, { p.x + icon_button_size, p.y + icon_button_size },
            ImGui::GetColorU32(ImGuiCol_ButtonActive), 3);
    }
    // Each icon button follows the same order: the base reserves the area and reports the click,
    // the icon is painted into the returned rectangle, then the hover text is attached.
    UiResponse const select = show_builder_icon_button_base("Select", true);
    paint_select_arrow(list, select.rect, icon_colour(true));
    show_hover_text(select, "Select");
    if (select.clicked)
        builder.tool = BuilderTool::Select;

    ImGui::SameLine();
    UiResponse const undo = show_builder_icon_button_base("Undo", can_undo(builder));
    paint_curved_arrow(list, undo.rect, false, icon_colour(undo.enabled));
    show_hover_text(undo, "Undo");
    // `clicked` is already false for a disabled button, so the edit runs only when can_undo held
    // at the start of this button.
    if (undo.clicked)
        undo_builder_edit(builder);

    ImGui::SameLine();
    // can_redo is asked after a possible undo just above, so it sees the result of that edit
    // within the same frame.
    UiResponse const redo = show_builder_icon_button_base("Redo", can_redo(builder));
    paint_curved_arrow(list, redo.rect, true, icon_colour(redo.enabled));
    show_hover_text(redo, "Redo");
    if (redo.clicked)
        redo_builder_edit(builder);

    ImGui::SameLine();
    if (station_button(can_delete_selection(builder), "\u00d7", "Delete selection"))
        delete_builder_selection(builder);

    ImGui::SameLine();
    UiResponse const rotate = show_builder_icon_button_base("Rotate selection", can_rotate(builder));
    paint_turn_arrow(list, rotate.rect, icon_colour(rotate.enabled));
    show_hover_text(rotate, "Rotate selection");
    if (rotate.clicked)
        rotate_builder_selection(builder);

    if (builder.busy) {
        ImGui::SameLine();
        show_spinner(18, pp::text_body);
    }
}

// ---- draft bar ----

BuilderWindowAction show_draft_bar(InteriorLayoutBuilder& builder, const net::StationLayoutIssues& issues)
{
    BuilderWindowAction action = builder_action::None {};
    net::StationLayout const& layout = builder.layout;
    // This is the layout revision the draft is based on, not draft_revision, which the bar does
    // not show.
    panel_text(body_family, 11, pp::text_muted, fmt::format("Revision {}", builder.base_layout_revision));
    station_text(fmt::format("{} floors \u00b7 {} edges \u00b7 {} props", layout.floors.size(), layout.edges.size(),
        layout.props.size()));
    bool const dirty = is_dirty(builder);
    panel_text(body_strong_family, 13, dirty ? unsaved_colour : saved_colour, dirty ? "UNSAVED DRAFT" : "DRAFT SAVED");
    if (!issues.empty()) {
        panel_text(body_family, 13, issue_colour, fmt::format("{} validation issue(s)", issues.size()));
        // The list grows with its issues up to 110 and then scrolls. With a line height of 17,
        // three issues take 59, while ten would need 178 and are held to 110.
        float const height = std::min(110.0f, float(issues.size()) * ImGui::GetTextLineHeightWithSpacing() + 8);
        if (ImGui::BeginChild("builder_issues", { 0, height }, false)) {
            for (const net::StationLayoutIssue& issue : issues)
                station_coloured_text(issue_colour, format_station_layout_issue(issue));
        }
        // EndChild is owed even when BeginChild returned false, so it stays outside the condition.
        // The same goes for End after Begin in the windows below.
        ImGui::EndChild();
    }
    if (builder.status_line)
        station_coloured_text(issue_colour, station_display_text(*builder.status_line));
    ImGui::Dummy({ 0, 8 });
    if (station_button(can_save_draft(builder), "Save Draft")) {
        // Set at once rather than when the request goes out, so the buttons after this one are
        // already disabled in this frame and a second request cannot be started. The action takes
        // its own copy of the layout.
        builder.busy = true;
        action = builder_action::SaveDraft { builder.layout };
    }
    // CommitDraft carries no layout, so unsaved edits would not be part of it; hence the hint
    // while the draft is dirty. `issues` must be those of builder.layout, not of a preview.
    if (station_button(can_commit_layout(builder, issues), "Commit Layout",
            dirty ? "Save the draft before committing" : "")) {
        builder.busy = true;
        action = builder_action::CommitDraft {};
    }
    if (station_button(!builder.busy, "History")) {
        builder.busy = true;
        action = builder_action::RequestHistory {};
    }
    ImGui::Dummy({ 0, 8 });
    // Stays enabled while a request is outstanding and does not touch `busy`;
    // leave_interior_builder covers leaving before the answer has come.
    if (station_button(true, "Exit Build Mode"))
        action = builder_action::Close {};
    return action;
}

BuilderWindowAction show_history_window(InteriorLayoutBuilder& builder)
{
    BuilderWindowAction action = builder_action::None {};
    if (!builder.history_open)
        return action;
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowSize({ 320, 420 }, ImGuiCond_FirstUseEver);
    // The pivot of 0.5 puts the window's middle at the screen's middle. As the window keeps no
    // saved settings, size and position are applied once per run and then follow the user.
    ImGui::SetNextWindowPos({ io.DisplaySize.x / 2, io.DisplaySize.y / 2 }, ImGuiCond_FirstUseEver, { 0.5f, 0.5f });
    bool open = true;
    // Held back until the loop and the window are done, then moved into the builder. It is a copy,
    // so the entry stays in the history and can be previewed again.
    std::optional<LayoutRevision> chosen;
    ScopedUiStyle const look = station_window_style();
    // ImGui takes the window's identity from the text starting at ###, so the visible title can
    // change without making it a new window.
    if (ImGui::Begin("Layout History###player_station_layout_history", &open,
            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        // Walks from the last entry to the first: with three entries i is 2, 1, 0. The test comes
        // before the decrement takes effect, so an empty history runs no pass despite the unsigned
        // index.
        for (size_t i = builder.history.size(); i-- > 0;) {
            LayoutRevision const& entry = builder.history[i];
            // The rows repeat the labels Preview and Restore, so without an id per row their
            // buttons would clash.
            ImGui::PushID(int(i));
            ImGui::AlignTextToFramePadding();
            station_text(fmt::format("Revision {}", entry.revision));
            ImGui::SameLine();
            if (station_button(true, "Preview"))
                chosen = entry;
            ImGui::SameLine();
            // The revision the draft is already based on cannot be restored. A click sets `busy`,
            // which also disables Restore in the rows still to be drawn this frame.
            if (station_button(!builder.busy && entry.revision != builder.base_layout_revision, "Restore")) {
                builder.busy = true;
                action = builder_action::RollbackLayout { entry.revision };
            }
            ImGui::PopID();
        }
    }
    ImGui::End();
    if (chosen) {
        // Choosing a preview closes the list, and the toolbar then offers Return. Without a choice
        // the window's close button decides, through `open`.
        builder.preview = std::move(chosen);
        builder.history_open = false;
    } else {
        builder.history_open = open;
    }
    return action;
}

// ---- palette ----

struct PaletteTile {
    // The tool a click selects. Its number is also the tile's ImGui id, so a tool may appear only
    // once within a category.
    BuilderTool tool;
    // Shown as hover text and used to name the tile in the item log. It points to a string
    // literal, so nothing has to own it.
    const char* label;
};

std::vector<PaletteTile> palette_tiles(PaletteCategory category)
{
    // Select has no tile in any category, as its button is in the toolbar. A new tool needs an
    // entry here to be reachable from the palette.
    switch (category) {
    case PaletteCategory::Structure:
        return { { BuilderTool::Floor, "Deck panel" }, { BuilderTool::Wall, "Bulkhead" },
            { BuilderTool::Opening, "Door frame" }, { BuilderTool::Rail, "Safety rail" } };
    case PaletteCategory::Furniture:
        return { { BuilderTool::Console, "Service console" }, { BuilderTool::Bench, "Bench" },
            { BuilderTool::Crate, "Cargo crate" }, { BuilderTool::SolidBlocker, "Machinery" } };
    case PaletteCategory::Industry: return { { BuilderTool::PartsFabricator, "Parts Fabricator" } };
    case PaletteCategory::Rooms:
        return { { BuilderTool::RoomStorage, "Storage" }, { BuilderTool::RoomWorkshop, "Workshop" },
            { BuilderTool::RoomLounge, "Lounge" } };
    }
    return {};
}

// The order here is the order of the category labels above the tiles.
constexpr std::array<std::pair<PaletteCategory, const char*>, 4> categories { {
    { PaletteCategory::Structure, "Structure" },
    { PaletteCategory::Furniture, "Furniture" },
    { PaletteCategory::Industry, "Industry" },
    { PaletteCategory::Rooms, "Rooms" },
} };

void show_style_combo(net::StationAppearance& chosen)
{
    // Leaves 12 free on the right but never goes below 40: with 232 available the combo is 220
    // wide, with 30 it is 40.
    ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - 12));
    std::string const current(sim::station_style_label(chosen.style));
    if (ImGui::BeginCombo("##station_style", current.c_str())) {
        for (auto const style : { net::StationStyle::Frontier, net::StationStyle::Occupied, net::StationStyle::Alien }) {
            std::string const label(sim::station_style_label(style));
            // Only the caller's copy changes. update_interior_layout_appearance compares it with
            // the shown appearance afterwards and applies the difference.
            if (ImGui::Selectable(label.c_str(), style == chosen.style))
                chosen.style = style;
        }
        ImGui::EndCombo();
    }
    note_ui_item("station_style", last_item_response(false));
}

void show_finish_swatches(const InteriorLayoutBuilder& builder, net::StationAppearance& chosen)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (int finish = 0; finish < 4; ++finish) {
        if (finish > 0)
            ImGui::SameLine();
        auto const value = net::StationFinish(finish);
        std::string const label(sim::station_finish_label(value));
        // All four buttons are called "swatch", so the finish number keeps their ids apart.
        ImGui::PushID(finish);
        bool const clicked = ImGui::InvisibleButton("swatch", { 28, 26 });
        ImGui::PopID();
        UiResponse const response = last_item_response(clicked);
        note_ui_item(label, response);
        UiRect const r = response.rect;
        // An invisible button draws nothing, so the colour is painted by hand. Set in by 3 on each
        // side, the 28 x 26 button shows a 22 x 20 swatch, which leaves room for the ring around
        // the chosen one.
        list->AddRectFilled({ r.x0 + 3, r.y0 + 3 }, { r.x1 - 3, r.y1 - 3 }, col(finish_swatch_color(builder, finish)),
            2);
        if (value == chosen.finish)
            list->AddRect({ r.x0 + 1, r.y0 + 1 }, { r.x1 - 1, r.y1 - 1 }, IM_COL32_WHITE, 3, 0, 1.5f);
        show_hover_text(response, label);
        if (clicked)
            chosen.finish = value;
    }
}

void show_palette_tiles(InteriorLayoutBuilder& builder, net::StationAppearance shown)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    float const available = ImGui::GetContentRegionAvail().x;
    float const spacing = ImGui::GetStyle().ItemSpacing.x;
    // Width taken so far in the current row; 0 means the next tile starts a row.
    float used = 0;
    KitColor const accent = finish_swatch_color(builder, int(shown.finish));
    for (const PaletteTile& tile : palette_tiles(builder.category)) {
        // With 232 available and a spacing of 8, `used` goes 65, 138, 211; a fourth tile would
        // need 284, so it starts a new row at 65. The first tile skips SameLine, and a panel too
        // narrow for two puts one in each row.
        if (used > 0 && used + spacing + 65 <= available)
            ImGui::SameLine();
        else
            used = 0;
        used += (used > 0 ? spacing : 0) + 65;
        ImGui::PushID(int(tile.tool));
        bool const clicked = ImGui::InvisibleButton("tile", { 65, 62 });
        ImGui::PopID();
        UiResponse const response = last_item_response(clicked);
        note_ui_item(tile.label, response);
        UiRect const r = response.rect;
        bool const active = builder.tool == tile.tool;
        ImU32 const fill = active ? IM_COL32(0x42, 0x48, 0x49, 255)
            : response.hovered   ? IM_COL32(0x2F, 0x2F, 0x2F, 255)
                                 : IM_COL32(0x1E, 0x1E, 0x1E, 255);
        list->AddRectFilled({ r.x0, r.y0 }, { r.x1, r.y1 }, fill, 3);
        // Keeps the icon within its tile, and the `true` intersects this with the clipping already
        // in force, so a scrolled panel still cuts it off. It must be popped before the next tile.
        list->PushClipRect({ r.x0, r.y0 }, { r.x1, r.y1 }, true);
        // Colours added directly to a draw list ignore the style's alpha. Passing it on lets the
        // icons fade while the palette is disabled, as BeginDisabled lowers that alpha.
        DrawListKitPainter painter(list, ImGui::GetStyle().Alpha);
        draw_interior_piece_icon(painter, { r.x0 + 5, r.y0 + 5, r.x1 - 5, r.y1 - 5 }, tile.tool, int(shown.style),
            int(shown.finish), builder.kit.get());
        list->PopClipRect();
        if (active)
            list->AddRect({ r.x0, r.y0 }, { r.x1, r.y1 }, col(accent), 3, 0, 1.5f);
        if (room_kind_of(tile.tool))
            show_hover_text(response, fmt::format("{} \u00b7 3 \u00d7 3 \u00b7 four-meter clear aisles", tile.label));
        else
            show_hover_text(response, tile.label);
        if (clicked) {
            builder.tool = tile.tool;
            // Picking a tile drops the selection, so an item chosen earlier is no longer
            // highlighted or a target for delete and rotate. The toolbar's Select button leaves
            // the selection alone.
            builder.selection.reset();
        }
    }
}

} // namespace

// The shared base of the icon buttons: a square that takes clicks but draws nothing, so callers
// can paint a highlight under it and an icon over it. The response reports a click only when
// enabled.
UiResponse show_builder_icon_button_base(std::string_view id, bool enabled)
{
    ImGui::BeginDisabled(!enabled);
    // All three states have to be transparent, or hovering or pressing would lay ImGui's own fill
    // over the caller's highlight. The pops below must match: three colours and one variable.
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // The ## keeps the text out of sight while it still serves as the id, so `id` must differ
    // between buttons in the same window.
    std::string const label = "##" + std::string(id);
    bool const clicked = ImGui::Button(label.c_str(), { icon_button_size, icon_button_size });
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    ImGui::EndDisabled();
    UiResponse response = last_item_response(clicked && enabled);
    response.enabled = enabled;
    note_ui_item(id, response);
    return response;
}

// Shows the style, finish and tool choices. Style and finish are collected in a copy and applied
// at the end, so one frame makes at most one appearance edit.
void update_interior_layout_appearance(InteriorLayoutBuilder& builder)
{
    net::StationAppearance const shown = shown_layout(builder).appearance;
    net::StationAppearance chosen = shown;
    // Asked once, so the disabled state and the final check agree. While busy or previewing, the
    // whole block is disabled, category labels and tiles included.
    bool const editable = is_editable(builder);
    ImGui::BeginDisabled(!editable);
    station_heading("Station Style");
    show_style_combo(chosen);
    show_finish_swatches(builder, chosen);
    for (size_t i = 0; i < categories.size(); ++i) {
        if (i > 0)
            ImGui::SameLine();
        auto const [category, label] = categories[i];
        // A Selectable fills the row by default; giving it the text's size lets the labels stand
        // side by side.
        ImVec2 const size = ImGui::CalcTextSize(label);
        bool const clicked = ImGui::Selectable(label, builder.category == category, 0, size);
        note_ui_item(label, last_item_response(clicked));
        if (clicked)
            builder.category = category;
    }
    show_palette_tiles(builder, shown);
    ImGui::EndDisabled();
    // During a preview `shown` is that revision's appearance, so the check on `editable` keeps it
    // from being written into the draft.
    if (editable && chosen != shown)
        set_layout_appearance(builder, chosen);
}

void show_interior_layout_editor(InteriorLayoutBuilder& builder, float width, float height)
{
    // Comes first because its rectangle is the area everything else is projected into and clipped
    // to. It also takes the mouse, so a press on the grid does not drag the window.
    ImGui::InvisibleButton("station_builder_grid", { width, height });
    // True on the press. The button's own return value would only come on release, so edits would
    // lag behind the pointer.
    bool const clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    UiResponse const response = last_item_response(clicked);
    note_ui_item("station_builder_grid", response);
    UiRect const area = response.rect;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->PushClipRect({ area.x0, area.y0 }, { area.x1, area.y1 }, true);
    list->AddRectFilled({ area.x0, area.y0 }, { area.x1, area.y1 }, col(builder_area_fill), 3);

    // Rebuilt each frame from the current area, so the grid follows a resize. Drawing, hovering
    // and clicking share this one projection, which keeps the picked cell the one under the
    // pointer.
    GridProjection const projection = grid_projection(
        area.x1 - area.x0, area.y1 - area.y0, { (area.x0 + area.x1) / 2, (area.y0 + area.y1) / 2 });
    net::StationLayout const& layout = shown_layout(builder);
    // Validated here for the layout on screen. The draft bar validates builder.layout separately,
    // since the two differ while a revision is previewed.
    net::StationLayoutIssues const issues = sim::validate_station_layout(layout);
    LayoutFlags const flags = layout_flags(layout, issues);
    draw_cells(list, builder, projection, layout, flags);

    // Edges are painted after all cells, or a neighbouring cell's fill would cover half of the
    // line. A flagged edge loses its kind's colour and becomes the widest line.
    for (const net::StationEdge& edge : layout.edges) {
        auto const [a, b] = edge_segment(projection, edge.edge);
        EdgeLook const look
            = flags.has_edge(edge.edge) ? EdgeLook { { 0xFF, 0x80, 0x80, 255 }, 5 } : edge_look(edge.kind);
        list->AddLine(vec(a), vec(b), col(look.colour), look.width);
    }

    DrawListKitPainter painter(list);
    for (const net::StationProp& prop : layout.props) {
        draw_prop(painter, projection, prop, layout.appearance, builder.kit.get());
        // Only a selected prop gets this mark, a line of 13 from its centre in the direction it
        // faces. The variants match only if both kind and cell do, so a selected floor under the
        // prop does not count.
        bool const selected = builder.selection && *builder.selection == BuilderSelection { sel::Prop { prop.cell } };
        if (selected) {
            GridPoint const c = cell_centre(projection, prop.cell);
            ImVec2 const d = facing(prop.rotation);
            list->AddLine(vec(c), { c.x + d.x * 13, c.y + d.y * 13 }, IM_COL32_WHITE, 2);
        }
    }

    if (response.hovered) {
        ImVec2 const mouse = ImGui::GetIO().MousePos;
        GridPoint const pointer { mouse.x, mouse.y };
        // The tool decides whether a cell or an edge is targeted. With neither under the pointer
        // the target is empty and nothing is outlined.
        HoverTarget const target = hover_target(projection, builder.tool, pointer);
        if (auto const* cell = std::get_if<StationCell>(&target)) {
            if (auto const room = room_kind_of(builder.tool)) {
                draw_room_hover(list, builder, projection, *cell, *room);
            } else {
                auto const c = cell_diamond(projection, *cell);
                std::array<ImVec2, 4> points { vec(c[0]), vec(c[1]), vec(c[2]), vec(c[3]) };
                list->AddPolyline(points.data(), 4, IM_COL32_WHITE, ImDrawFlags_Closed, 2);
            }
        } else if (auto const* edge = std::get_if<StationGridEdge>(&target)) {
            auto const [a, b] = edge_segment(projection, *edge);
            list->AddLine(vec(a), vec(b), IM_COL32_WHITE, 2);
        }
        // Last on purpose: a click can edit the draft that `layout` refers to, and the loops above
        // walk its edges and props.
        if (clicked)
            click_grid(builder, projection, pointer);
    }
    list->PopClipRect();
}

BuilderWindowAction show_station_builder_windows(InteriorLayoutBuilder& builder, ImGuiContext* ui)
{
    if (!ui)
        return builder_action::None {};
    // Has to precede every other ImGui call here, the font setup included, because they all act on
    // the current context.
    ImGui::SetCurrentContext(ui);
    if (!ensure_ui_fonts())
        return builder_action::None {};
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowPos({ 12, 12 }, ImGuiCond_FirstUseEver);
    // The first size leaves a margin around the window, 1240 x 648 on a 1280 x 720 display, and
    // does not fall below 240 x 280.
    ImGui::SetNextWindowSize(
        { std::max(240.0f, io.DisplaySize.x - 40), std::max(280.0f, io.DisplaySize.y - 72) }, ImGuiCond_FirstUseEver);
    BuilderWindowAction action = builder_action::None {};
    {
        // The panel look from the window's own frame and title bar inward,
        // as every other in-game window has it.
        ScopedUiStyle const look = station_window_style();
        // The null pointer means no close button in the title bar; the way out is "Exit Build
        // Mode" in the draft bar.
        if (ImGui::Begin("Station Builder###player_station_builder", nullptr,
                ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
            show_toolbar(builder);
            // Measured after the toolbar, so only the space below it is shared out.
            ImVec2 const available = ImGui::GetContentRegionAvail();
            bool const narrow = available.x < narrow_below;
            ImVec2 grid_size, side_size;
            // For 600 x 500 available the grid gets 600 x 215 and the side panel the 267 left
            // after the gap. In the wide case 1000 gives the grid 722 beside the panel's 260. The
            // minimums keep both usable in a tiny window.
            if (narrow) {
                grid_size = { available.x, std::max(120.0f, available.y * 0.43f) };
                side_size = { available.x, std::max(40.0f, available.y - grid_size.y - side_gap) };
            } else {
                grid_size = { std::max(120.0f, available.x - side_panel_width - side_gap), std::max(120.0f, available.y) };
                side_size = { side_panel_width, std::max(120.0f, available.y) };
            }
            show_interior_layout_editor(builder, grid_size.x, grid_size.y);
            if (!narrow)
                ImGui::SameLine(0, side_gap);
            if (ImGui::BeginChild("builder_side_panel", side_size, false)) {
                station_heading(station_display_text(builder.station_name));
                update_interior_layout_appearance(builder);
                panel_separator();
                // Computed after the toolbar, grid and appearance controls have run, so the commit
                // button judges the draft with this frame's edits in it.
                net::StationLayoutIssues const issues = sim::validate_station_layout(builder.layout);
                action = show_draft_bar(builder, issues);
            }
            ImGui::EndChild();
        }
        ImGui::End();
    }
    // Shown after the main window has ended, so it is a window of its own. Its action counts only
    // if the draft bar gave none, as one action is returned per frame.
    BuilderWindowAction const history = show_history_window(builder);
    if (std::holds_alternative<builder_action::None>(action))
        action = history;
    return action;
}

void handle_station_builder_result(PlayerStationSession& session, ImGuiContext* ui)
{
    InteriorLayoutBuilder* builder = interior_layout_builder(session);
    if (!builder)
        return;
    // The windows are finished before the action is applied. That matters for Close, which drops
    // the builder, so `builder` must not be used after this call.
    apply_builder_window_action(session, show_station_builder_windows(*builder, ui));
}

namespace {

void open_builder_with_kit(PlayerStationSession& session, const net::StationDraftView& draft, std::string name,
    const std::optional<std::filesystem::path>& assets_root)
{
    // Stays null without an assets root; the colour lookups then use the fallbacks at the top.
    std::shared_ptr<const LoadedStationKit> kit;
    if (assets_root)
        kit = load_station_kit_materials(*assets_root);
    // Replaces whatever builder the slot held and destroys it. `name` is taken by value, so it may
    // be copied from that very builder.
    session.interior_builder
        = std::make_unique<InteriorLayoutBuilder>(new_interior_layout_builder(draft, std::move(name), kit));
}

} // namespace

void install_interior_builder_hooks(StationBuilderHooks& hooks)
{
    hooks.open_interior_builder = open_builder_with_kit;
    hooks.replace_builder_draft = [](PlayerStationSession& session, const net::StationDraftView& draft) {
        // A left builder goes with its save's answer; "Build Mode" asked
        // anew opens a fresh one.
        bool const asked_again = session.pending_request == net::StationRequestKind::RequestDraft;
        // Copied, like the pending request above, before ends_left_builder can drop the builder
        // that owns it. With an empty slot the name is "Station".
        std::string name = session.interior_builder ? session.interior_builder->station_name : "Station";
        if (ends_left_builder(session)) {
            // The draft is used only if it was asked for anew; as the mere answer to a save made
            // before leaving, it opens nothing.
            if (asked_again)
                open_builder_with_kit(session, draft, std::move(name), session.assets_root);
            return;
        }
        if (InteriorLayoutBuilder* builder = interior_layout_builder(session)) {
            take_builder_draft(*builder, draft);
            // The draft bar shows this revision, and the history window compares its entries with
            // it to decide which can be restored.
            builder->base_layout_revision = draft.base_layout_revision.value;
        }
    };
    hooks.show_builder_notice = [](PlayerStationSession& session, std::string text) {
        // A notice for a builder that was left has nowhere to be shown, so it ends here and the
        // text is dropped.
        if (ends_left_builder(session))
            return;
        if (session.interior_builder) {
            // A refusal is an answer too: without clearing `busy` the controls would stay disabled
            // after it. This goes through the base type, so it works for whatever kind of builder
            // is in the slot.
            session.interior_builder->busy = false;
            session.interior_builder->status_line = std::move(text);
        }
    };
    hooks.show_builder_history = [](PlayerStationSession& session, const net::StationLayoutHistoryView& history) {
        // History that arrives after the builder was left or closed is ignored, since
        // interior_layout_builder then returns null.
        if (InteriorLayoutBuilder* builder = interior_layout_builder(session))
            take_builder_history(*builder, history);
    };
}

} // namespace tervanix::client
