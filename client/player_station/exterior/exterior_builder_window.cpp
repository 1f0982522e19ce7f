/*
 * Lays out the builder's panels and viewport for one frame, applies the user's input to the
 * builder, and hands back an action for whatever the session must carry out. The panels come first
 * and the viewport after them, so a change made in a panel already shapes the camera, the picking
 * and the socket markers of the same frame. Edits to the exterior go through the editor functions,
 * usually with their outcome passed to store_exterior_build_result, while saving, publishing and
 * closing only fill the optional action. The tools panel and the viewport share one attachment
 * preview: either can create it, commit it or clear it. A running request or an open close
 * confirmation blocks editing, and the confirmation is drawn last in a window of its own.
 */
#include "client/player_station/exterior/exterior_builder_window.h"

#include "client/player_station/exterior/exterior_placement.h"
#include "client/ui/panel_palette.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"

#include <imgui.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace tervanix::client::exterior {

namespace {

namespace se = station_exterior;
namespace pp = panel_palette;

constexpr float side_panel_width = 300;   // points
constexpr float toolbar_height = 46;      // points
constexpr float mobile_parts_height = 96; // points
// The scrolling child inside this strip starts 6 points down and is 180 high, ending at 186, so a
// change here needs the matching change there.
constexpr float mobile_tools_height = 195; // points
constexpr float socket_pick_radius = 18;  // points
// Dragging 100 points turns the view by 0.7 radians, about 40 degrees.
constexpr float orbit_rate = 0.007f;      // radians per point
// One wheel line gives exp(0.002 * 50) = 1.105, so zoom changes by about a tenth per line.
constexpr float zoom_rate = 0.002f;       // per point of scrolling
constexpr float scroll_points_per_line = 50;
// The upper limit stays just short of pi / 2 (1.5708), so neither a drag nor the plan view reaches
// an exactly vertical pitch.
constexpr double min_pitch = 0.2, max_pitch = 1.565; // radians
constexpr double plan_yaw = -std::numbers::pi / 2;
constexpr float glyph_stroke = 1.4f; // points

constexpr ImU32 refusal_colour = IM_COL32(255, 128, 128, 255);
constexpr ImU32 notice_colour = IM_COL32(239, 193, 115, 255);
constexpr ImU32 socket_error_colour = IM_COL32(242, 90, 69, 255);
constexpr ImU32 socket_match_colour = IM_COL32(106, 215, 158, 255);
constexpr ImU32 socket_other_colour = IM_COL32(160, 160, 160, 255);
constexpr ImU32 marker_disc_colour = IM_COL32(0, 0, 0, 200);
constexpr ImU32 plot_label_colour = IM_COL32(134, 179, 155, 255);
constexpr ImU32 panel_fill = IM_COL32(11, 13, 17, 222);

// The small toolbar and tools buttons; the glyph is painted, never typed.
enum class Glyph : uint8_t { Undo, Redo, Close, Remove, Rotate, Fit };

ImVec2 lerp(ImVec2 a, ImVec2 b, float t) { return { a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t }; }

// Notes the last widget under its label for whoever watches the interface.
bool noted(std::string_view label, bool clicked)
{
    // Queries the toolkit's last item, so no other widget may come between the widget and this
    // call. Callers pass the widget call itself as the argument, which makes it run before this
    // body does.
    note_ui_item(label, last_item_response(clicked));
    return clicked;
}

void plain_text(std::string_view text)
{
    // Passing the end pointer lets the view lack a terminator, and the unformatted call draws a
    // percent sign in a module name as it is.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    note_ui_text(text);
}

// A curved arrow with its head: a half circle ending in two short strokes.
void paint_curved_arrow(ImDrawList& draw, ImVec2 c, ImU32 colour, bool clockwise, float radius, float turn)
{
    // Screen y grows downward, so rising angles run clockwise. Both arrows pass over the top:
    // clockwise ones start at the left (pi), the others at the right (0). `turn` is the swept
    // angle in radians, and `end` is where the head goes.
    float const start = clockwise ? std::numbers::pi_v<float> : 0.0f;
    float const end = clockwise ? start + turn : start - turn;
    // The arc is handed over from the smaller to the larger angle whichever way the arrow turns;
    // only the head shows the direction.
    draw.PathArcTo(c, radius, std::min(start, end), std::max(start, end), 16);
    draw.PathStroke(colour, 0, glyph_stroke);
    float const tip_angle = end;
    ImVec2 const tip { c.x + std::cos(tip_angle) * radius, c.y + std::sin(tip_angle) * radius };
    // The head points along the direction of travel at the tip.
    float const travel = clockwise ? tip_angle + std::numbers::pi_v<float> / 2 : tip_angle - std::numbers::pi_v<float> / 2;
    // Each stroke runs back from the tip, 2.5 * 0.25 = 0.625 radians (about 36 degrees) to either
    // side of the reversed direction of travel.
    for (float const side : { 2.5f, -2.5f }) {
        float const a = travel + std::numbers::pi_v<float> + side * 0.25f;
        draw.AddLine(tip, { tip.x + std::cos(a) * 4.5f, tip.y + std::sin(a) * 4.5f }, colour, glyph_stroke);
    }
}

void paint_glyph(ImDrawList& draw, Glyph glyph, ImVec2 c, ImU32 colour)
{
    // Undo and redo sit 2 points low because their arcs mostly cover the upper half of the circle.
    // The cross reaches 3.54 points each way, which makes its diagonals 10 points long.
    switch (glyph) {
    case Glyph::Undo: paint_curved_arrow(draw, { c.x, c.y + 2 }, colour, false, 6, 3.4f); return;
    case Glyph::Redo: paint_curved_arrow(draw, { c.x, c.y + 2 }, colour, true, 6, 3.4f); return;
    case Glyph::Rotate: paint_curved_arrow(draw, c, colour, false, 6.5f, 4.8f); return;
    case Glyph::Close:
        draw.AddLine({ c.x - 3.54f, c.y - 3.54f }, { c.x + 3.54f, c.y + 3.54f }, colour, glyph_stroke);
        draw.AddLine({ c.x - 3.54f, c.y + 3.54f }, { c.x + 3.54f, c.y - 3.54f }, colour, glyph_stroke);
        return;
    case Glyph::Remove:
        draw.AddRect({ c.x - 4.5f, c.y - 3 }, { c.x + 4.5f, c.y + 7 }, colour, 1.0f, 0, glyph_stroke); // body
        draw.AddLine({ c.x - 6.5f, c.y - 4.5f }, { c.x + 6.5f, c.y - 4.5f }, colour, glyph_stroke);     // lid
        draw.AddRect({ c.x - 2, c.y - 7 }, { c.x + 2, c.y - 4.5f }, colour, 0, 0, glyph_stroke);       // handle
        return;
    case Glyph::Fit:
        draw.AddRect({ c.x - 6, c.y - 6 }, { c.x + 6, c.y + 6 }, colour, 0, 0, glyph_stroke);
        draw.AddLine({ c.x - 3.5f, c.y }, { c.x + 3.5f, c.y }, colour, glyph_stroke);
        draw.AddLine({ c.x, c.y - 3.5f }, { c.x, c.y + 3.5f }, colour, glyph_stroke);
        return;
    }
}

// A button at least 30 x 26 points with a painted glyph and its hover text.
bool icon_button(const char* id, Glyph glyph, std::string_view hover, bool enabled)
{
    // The button's own label is hidden by the ## prefix, so the id serves as the noted name and
    // the glyph is painted over the middle of the item afterwards.
    ImGui::BeginDisabled(!enabled);
    bool const clicked = ImGui::Button(id, { 30, 26 });
    ImGui::EndDisabled();
    // Taken straight after the button, then reused for the hover text once the glyph is painted.
    UiResponse const response = last_item_response(clicked && enabled);
    note_ui_item(id, response);
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    // The style colour comes back without the fade that BeginDisabled applies to widgets, so a
    // disabled button's glyph has its alpha reduced by hand.
    ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    if (!enabled)
        colour.w *= ImGui::GetStyle().DisabledAlpha;
    paint_glyph(*ImGui::GetWindowDrawList(), glyph, lerp(min, max, 0.5f), ImGui::ColorConvertFloat4ToU32(colour));
    show_hover_text(response, hover);
    return clicked && enabled;
}

void coloured_text(ImU32 colour, std::string_view text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    plain_text(text);
    ImGui::PopStyleColor();
}

void weak_text(std::string_view text) { coloured_text(pp::text_muted, text); }
void strong_text(std::string_view text) { coloured_text(pp::text_bright, text); }

void paint_spinner()
{
    // The cursor is read before the dummy item moves it on. The dummy reserves 18 x 18 points,
    // which puts the centre 9 points in on both axes.
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({ 18, 18 });
    ImVec2 const c { at.x + 9, at.y + 9 };
    // Six radians per second is roughly one turn each second; the 4.2 radian arc leaves a gap of
    // about 2.1 radians that makes the turning visible.
    float const start = float(ImGui::GetTime() * 6.0);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PathArcTo(c, 6, start, start + 4.2f, 16);
    draw.PathStroke(pp::accent, 0, 2.0f);
}

// The gate for edits to the exterior. Camera controls don't use it as a whole: they keep working
// while a request runs.
bool blocked(const ExteriorBuilder& builder) { return builder.busy || builder.close_confirm; }

std::string plot_side_text(const ExteriorBuilder& builder)
{
    char side[32];
    // Doubles the half extent and rounds to whole metres: 100 gives "200 x 200 m".
    std::snprintf(side, sizeof side, "%.0f", 2.0 * double(builder.plot.half_extent));
    return std::string(side) + " x " + side + " m";
}

void show_toolbar(ExteriorBuilder& builder, std::optional<ExteriorBuilderAction>& action)
{
    ExteriorEditor& editor = builder.editor;
    // Read once, before the undo and redo buttons, so the buttons and the status text further
    // along agree within a frame; an undo that changes the state shows in them on the next one.
    bool const dirty = exterior_document_is_dirty(editor);
    bool const free = !blocked(builder);
    ImGui::AlignTextToFramePadding();
    strong_text(builder.station_name);
    ImGui::SameLine();
    weak_text("Exterior");
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    if (icon_button("##undo", Glyph::Undo, "Undo", free && !editor.undo.empty()))
        store_exterior_build_result(builder, undo_exterior_edit(editor));
    ImGui::SameLine();
    if (icon_button("##redo", Glyph::Redo, "Redo", free && !editor.redo.empty()))
        store_exterior_build_result(builder, redo_exterior_edit(editor));
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();

    // Save Draft needs unsaved changes and Publish needs none, so the two are never enabled
    // together and publishing has to follow a save.
    ImGui::BeginDisabled(!(free && dirty));
    if (noted("Save Draft", ImGui::Button("Save Draft", { 0, 26 })))
        action = builder_action::SaveDraft { editor.document };
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!(free && !dirty));
    bool const publish = noted("Publish", ImGui::Button("Publish", { 0, 26 }));
    ImGui::EndDisabled();
    show_hover_text(last_item_response(publish), dirty ? "Save the draft before publishing" : "Publish this exterior");
    if (publish)
        action = builder_action::Publish {};
    ImGui::SameLine();
    // Close stays usable while a request waits: its answer is then dropped.
    if (icon_button("##close", Glyph::Close, "Close exterior builder", !builder.close_confirm)) {
        // With unsaved changes the close action waits for the confirmation; otherwise it is
        // returned in this frame.
        if (dirty)
            builder.close_confirm = true;
        else
            action = builder_action::Close {};
    }
    ImGui::SameLine();
    // The spinner takes the place of the saved state while a request is running.
    if (builder.busy)
        paint_spinner();
    else
        weak_text(dirty ? "Unsaved changes" : "Draft saved");
}

void show_palette(ExteriorBuilder& builder, const std::map<ModuleKind, void*>& pictures, bool compact)
{
    ExteriorEditor& editor = builder.editor;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, { 4, 5 });
    int column = 0;
    for (ModuleKind const kind : se::all_module_kinds) {
        if (column > 0)
            ImGui::SameLine();
        // Scopes the widget ids by kind, so tiles can't collide even if two kinds were given the
        // same picture.
        ImGui::PushID(int(kind));
        // A tile is marked only while placing; the armed kind is kept after placing ends but no
        // longer highlighted.
        bool const selected = editor.placing && editor.armed_kind == kind;
        std::string_view const label = module_kind_label(kind);
        bool clicked = false;
        // A kind without a picture gets a text tile. Three of those take 3 * 89 + 2 * 4 = 275
        // points, which fits the side panel's 280 usable points.
        if (auto const picture = pictures.find(kind); picture != pictures.end()) {
            if (selected)
                ImGui::PushStyleColor(ImGuiCol_Button, pp::accent_tint);
            clicked = ImGui::ImageButton(picture->second, { 83, 60 });
            if (selected)
                ImGui::PopStyleColor();
        } else {
            clicked = ImGui::Selectable(std::string(label).c_str(), selected, 0, { 89, 66 });
        }
        noted(label, clicked);
        show_hover_text(last_item_response(clicked), label);
        if (clicked)
            select_palette_module_kind(editor, kind);
        ImGui::PopID();
        // In the compact strip the column only grows, which keeps all tiles on one row that
        // scrolls sideways. In the side panel it runs 0, 1, 2, 0, and a tile at column 0 starts a
        // new row.
        column = compact ? column + 1 : (column + 1) % 3;
    }
    ImGui::PopStyleVar();
}

void show_attach_and_selection(ExteriorBuilder& builder)
{
    ExteriorEditor& editor = builder.editor;
    if (editor.placing) {
        strong_text(module_kind_label(editor.armed_kind));
        // A throwaway module of the armed kind, placed at the identity transform, built just to
        // list the sockets it could be mounted by.
        Module const armed = se::kit::module(editor.armed_kind, glm::mat4(1.0f), 0);
        std::string const mount_text = "Mount: " + editor.mount_socket;
        ImGui::SetNextItemWidth(-1);
        bool const mount_open = ImGui::BeginCombo("##station_exterior_mount", mount_text.c_str());
        noted("##station_exterior_mount", false);
        note_ui_text(mount_text);
        if (mount_open) {
            for (se::Socket const& socket : armed.sockets) {
                bool const chosen = socket.name == editor.mount_socket;
                if (noted(socket.name, ImGui::Selectable(socket.name.c_str(), chosen)) && !chosen) {
                    // A preview belongs to one mount socket and roll, so changing either drops it
                    // instead of leaving a ghost that no longer matches the controls.
                    editor.mount_socket = socket.name;
                    clear_attachment_preview(editor);
                }
            }
            ImGui::EndCombo();
        }
        if (icon_button("##roll", Glyph::Rotate, "Rotate attachment 90 degrees", true)) {
            // Roll counts quarter turns and wraps from 3 to 0; the text beside the button shows it
            // times 90, so 3 reads as 270 degrees.
            editor.roll = uint8_t((editor.roll + 1) % 4);
            clear_attachment_preview(editor);
        }
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        plain_text(std::to_string(int(editor.roll) * 90) + " degrees");
        ImGui::SameLine();
        if (noted("Select", ImGui::Button("Select", { 0, 26 }))) {
            editor.placing = false;
            clear_attachment_preview(editor);
        }
        // Tested after the mount, roll and Select controls, since each of them may have cleared
        // the preview earlier in this frame.
        if (editor.preview) {
            if (editor.preview->error)
                coloured_text(refusal_colour, *editor.preview->error);
            // Attaching needs a resulting document in the preview. The button commits the same
            // pending attachment that a click on a socket in the viewport does.
            ImGui::BeginDisabled(!editor.preview->document);
            if (noted("Attach Module", ImGui::Button("Attach Module", { -1, 28 })))
                store_exterior_build_result(builder, commit_pending_attachment(editor));
            ImGui::EndDisabled();
        }
    }

    auto const& modules = builder.assembly.modules;
    // The selection is an index into the module list, so it is checked against the current size;
    // an empty or out-of-range one shows the prompt and ends the function before the branch
    // controls.
    bool const selected_exists = builder.selection && *builder.selection < modules.size();
    std::string const selection_text = selected_exists ? modules[*builder.selection].name : "Select module";
    ImGui::SetNextItemWidth(-1);
    bool const selection_open = ImGui::BeginCombo("##station_exterior_selection", selection_text.c_str());
    noted("##station_exterior_selection", false);
    note_ui_text(selection_text);
    if (selection_open) {
        for (size_t i = 0; i < modules.size(); ++i) {
            ImGui::PushID(int(i));
            bool const chosen = builder.selection == i;
            if (noted(modules[i].name, ImGui::Selectable(modules[i].name.c_str(), chosen)) && !chosen) {
                // A pending removal was asked for the previously selected module, so picking
                // another one withdraws it.
                builder.selection = i;
                editor.confirm_removal = false;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (!selected_exists)
        return;
    uint64_t const selected = *builder.selection;
    if (editor.placing) {
        int column = 0;
        for (OpenSocket const& socket : collect_open_sockets(builder.assembly)) {
            // Other modules' sockets are skipped before the counter moves, so the rows of three
            // count only the buttons drawn.
            if (socket.module != selected)
                continue;
            if (column++ % 3 != 0)
                ImGui::SameLine();
            bool const clicked = noted(socket.name, ImGui::Button(socket.name.c_str()));
            show_hover_text(last_item_response(clicked), "Preview attachment on this socket");
            // This preview outlasts the frame because the viewport clears it only when the pointer
            // is over the viewport, leaving time to reach the Attach Module button.
            if (clicked)
                update_attachment_preview(editor, builder.assembly, selected, socket.name);
        }
    }
    // Module 0 can be selected but neither rotated nor removed; both buttons are disabled for it.
    bool const branch = selected != 0;
    if (icon_button("##rotate_branch", Glyph::Rotate, "Rotate selected branch", branch))
        store_exterior_build_result(builder, rotate_selected_branch(editor, selected));
    ImGui::SameLine();
    // Removal takes two steps: this button only raises the flag, and the next one names how many
    // modules will go before anything is removed.
    if (icon_button("##remove_branch", Glyph::Remove, "Remove selected branch", branch))
        editor.confirm_removal = true;
    if (editor.confirm_removal && builder.selection) {
        std::string const remove = "Remove " + std::to_string(removal_count(editor, selected)) + " modules";
        if (noted(remove, ImGui::Button(remove.c_str(), { 0, 26 })))
            store_exterior_build_result(builder, remove_selected_branch(editor, selected));
        ImGui::SameLine();
        if (noted("Keep", ImGui::Button("Keep", { 0, 26 })))
            editor.confirm_removal = false;
    }
}

void show_tools_panel(ExteriorBuilder& builder)
{
    plain_text(std::to_string(builder.assembly.modules.size()) + " / " + std::to_string(se::MAX_MODULES) + " modules   "
        + plot_side_text(builder));
    // Only the attach and selection controls are disabled while blocked. The view options below
    // change the camera rather than the exterior, so they stay usable during a request.
    ImGui::BeginDisabled(blocked(builder));
    show_attach_and_selection(builder);
    ImGui::EndDisabled();
    ImGui::Separator();

    // Orbit restores the opening pitch but keeps the current yaw, while Plan sets both, so the
    // plot has the same orientation each time Plan is chosen.
    if (noted("Orbit", ImGui::Selectable("Orbit", !builder.plan_view, 0, { 52, 0 }))) {
        builder.plan_view = false;
        builder.pitch = opening_pitch;
    }
    ImGui::SameLine();
    if (noted("Plan", ImGui::Selectable("Plan", builder.plan_view, 0, { 44, 0 }))) {
        builder.plan_view = true;
        builder.pitch = max_pitch;
        builder.yaw = plan_yaw;
    }
    ImGui::SameLine();
    if (icon_button("##fit", Glyph::Fit, "Fit footprint", true))
        builder.zoom = opening_zoom;
    ImGui::SameLine();
    noted("Sockets", ImGui::Checkbox("Sockets", &builder.show_sockets));
    // The slider works on a float copy that is written back only on a change, so merely drawing it
    // doesn't round the stored double. The clamp is needed because the toolkit's sliders also
    // accept typed values beyond their range.
    float zoom = float(builder.zoom);
    ImGui::SetNextItemWidth(-60);
    if (ImGui::SliderFloat("Zoom", &zoom, float(min_zoom), float(max_zoom), "%.2f"))
        builder.zoom = std::clamp(double(zoom), min_zoom, max_zoom);
    if (builder.editor.notice)
        coloured_text(notice_colour, *builder.editor.notice);
}

void show_close_confirmation(ExteriorBuilder& builder, std::optional<ExteriorBuilderAction>& action)
{
    if (!builder.close_confirm)
        return;
    ImVec2 const display = ImGui::GetIO().DisplaySize;
    // The half pivot puts the window's centre, not its corner, at the middle of the screen. The
    // position is set every frame, so it follows a resize.
    ImGui::SetNextWindowPos({ display.x / 2, display.y / 2 }, ImGuiCond_Always, { 0.5f, 0.5f });
    ImGui::SetNextWindowFocus();
    if (ImGui::Begin("Unsaved exterior changes###station_exterior_close_confirm", nullptr,
            ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        plain_text("Discard changes since the last saved draft?");
        if (noted("Keep Editing", ImGui::Button("Keep Editing", { 140, 30 })))
            builder.close_confirm = false;
        ImGui::SameLine();
        // The flag stays set after this click, so editing remains blocked until the returned
        // action is dealt with.
        if (noted("Discard Changes", ImGui::Button("Discard Changes", { 160, 30 })))
            action = builder_action::Close {};
    }
    ImGui::End();
}

// A panel with the builder's fill at an absolute place of the screen.
bool begin_panel(const char* id, ImVec2 min, ImVec2 size)
{
    // Callers must call EndChild whatever this returns, as the toolkit requires; the result only
    // says whether the contents are worth drawing. The fill colour can be popped at once because
    // the child's background is drawn when it begins.
    ImGui::SetCursorScreenPos(min);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, panel_fill);
    bool const open = ImGui::BeginChild(id, size, false, ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor();
    return open;
}

bool inside(ScreenRect rect, ImVec2 point)
{
    return point.x >= rect.min.x && point.x <= rect.max.x && point.y >= rect.min.y && point.y <= rect.max.y;
}

std::optional<se::Interface> mount_interface(const ExteriorEditor& editor)
{
    // Finds the armed kind's mount socket by name and gives its interface. If no socket has that
    // name there is no value, and the markers then show no match.
    Module const armed = se::kit::module(editor.armed_kind, glm::mat4(1.0f), 0);
    auto const found = std::ranges::find(armed.sockets, editor.mount_socket, &se::Socket::name);
    if (found == armed.sockets.end())
        return std::nullopt;
    return found->interface;
}

// Pointer, keys and markers of the central area (its rectangle is `area`;
// the camera covers the whole screen).
void show_viewport(ExteriorBuilder& builder, ScreenRect area, ScreenRect screen, ExteriorBuilderKeys keys)
{
    ExteriorEditor& editor = builder.editor;
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetCursorScreenPos({ area.min.x, area.min.y });
    // The toolkit rejects an invisible button of zero size, and a low screen can leave the
    // viewport no height, so both sides are at least one point.
    ImVec2 const size { std::max(area.max.x - area.min.x, 1.0f), std::max(area.max.y - area.min.y, 1.0f) };
    bool const clicked = ImGui::InvisibleButton(
        "##station_exterior_viewport", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // An item stays active while its mouse button is held, so an orbit drag continues after the
    // pointer leaves the viewport.
    bool const active = ImGui::IsItemActive();
    bool const hovered = ImGui::IsItemHovered();

    // The right button orbits in either mode. The left one does so only outside placing, where it
    // is kept for attaching and selecting. Any orbit leaves the plan view.
    if (active && !builder.close_confirm
        && (ImGui::IsMouseDown(ImGuiMouseButton_Right) || (ImGui::IsMouseDown(ImGuiMouseButton_Left) && !editor.placing))
        && (io.MouseDelta.x != 0 || io.MouseDelta.y != 0)) {
        builder.yaw -= io.MouseDelta.x * orbit_rate;
        builder.pitch = std::clamp(builder.pitch + io.MouseDelta.y * orbit_rate, min_pitch, max_pitch);
        builder.plan_view = false;
    }
    // Scaling by an exponential makes zoom steps proportional: one line up and one line down
    // cancel out unless a limit cut one of them short.
    if (hovered && !builder.close_confirm && io.MouseWheel != 0)
        builder.zoom = std::clamp(builder.zoom * std::exp(double(zoom_rate * scroll_points_per_line * io.MouseWheel)), min_zoom, max_zoom);

    // The radius is half the plot's diagonal, half_extent * sqrt(2), so the corners are framed
    // too: 100 metres gives about 141. It is built after the orbit and zoom input, so picking and
    // markers use this frame's view.
    engine::Camera const camera = orbit_exterior_builder_camera(builder.yaw, builder.pitch, builder.zoom,
        builder.plot.half_extent * 1.4142135f, screen, area);
    // Picking and projection use the size of the whole screen, not of the free area, because that
    // is what the camera covers. The minimum of 1 keeps a collapsed screen from giving a zero
    // size.
    uint32_t const width = uint32_t(std::max(1.0f, std::round(screen.max.x - screen.min.x)));
    uint32_t const height = uint32_t(std::max(1.0f, std::round(screen.max.y - screen.min.y)));
    ImVec2 const pointer = io.MousePos;
    bool const pointer_inside = ImGui::IsMousePosValid(&pointer) && inside(area, pointer);

    // Collected once, before any commit below, and holding its own names. hovered_socket is an
    // index into this list, so it still fits the marker loop even if a click changes the assembly.
    std::vector<OpenSocket> const sockets = collect_open_sockets(builder.assembly);
    std::optional<size_t> hovered_socket;
    if (!blocked(builder)) {
        // Keys are ignored while a text field has the input, so typing there can't turn or cancel
        // a placement.
        if (!io.WantTextInput) {
            if (keys.escape) {
                editor.placing = false;
                clear_attachment_preview(editor);
            }
            if (editor.placing && keys.rotate) {
                editor.roll = uint8_t((editor.roll + 1) % 4);
                clear_attachment_preview(editor);
            }
        }
        if (editor.placing && pointer_inside) {
            std::vector<glm::vec3> positions;
            for (OpenSocket const& socket : sockets)
                positions.push_back(socket.position);
            hovered_socket = pick_exterior_socket(positions, camera, pointer.x - screen.min.x,
                pointer.y - screen.min.y, width, height, socket_pick_radius);
            // Hovering alone builds the preview, so it is up to date by the time a click commits
            // it further down.
            if (hovered_socket)
                update_attachment_preview(
                    editor, builder.assembly, sockets[*hovered_socket].module, sockets[*hovered_socket].name);
        }
        // Clears the ghost when the pointer is in the viewport but on no socket. With the pointer
        // over a panel it is kept, which is what lets a preview made by a socket button there be
        // attached.
        if (!hovered_socket && pointer_inside)
            clear_attachment_preview(editor);
        // The invisible button answers to both mouse buttons, so the release test limits attaching
        // and selecting to the left one. A click away from any socket selects a part even while
        // placing.
        if (clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
            if (hovered_socket) {
                store_exterior_build_result(builder, commit_pending_attachment(editor));
            } else if (pointer_inside) {
                builder.selection = pick_exterior_part(builder.assembly.modules, camera, pointer.x - screen.min.x,
                    pointer.y - screen.min.y, width, height);
                editor.confirm_removal = false;
            }
        }
    }

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // Placing shows the markers even with the Sockets box unticked, since they are the targets to
    // click.
    if (builder.show_sockets || editor.placing) {
        auto const mount = mount_interface(editor);
        glm::mat4 const view_proj = engine::camera_view_proj(camera);
        for (size_t i = 0; i < sockets.size(); ++i) {
            // The eye is subtracted in double precision before the product, as the view matrix
            // works relative to the camera. Points behind the camera or with unusable coordinates
            // are skipped, because the division by w would put them at a false place.
            glm::vec4 const clip = view_proj * glm::vec4(glm::vec3(glm::dvec3(sockets[i].position) - camera.eye), 1.0f);
            if (!std::isfinite(clip.x) || !std::isfinite(clip.y) || !std::isfinite(clip.w) || !(clip.w > 0))
                continue;
            // Maps -1..1 to the screen with y flipped: a point at (0, 0) on a 1280 x 720 screen
            // lands at (640, 360).
            ImVec2 const at { screen.min.x + (clip.x / clip.w + 1) * 0.5f * float(width),
                screen.min.y + (1 - clip.y / clip.w) * 0.5f * float(height) };
            bool const is_hovered = hovered_socket == i;
            // A refused preview colours only the hovered marker and takes precedence over a match.
            // Otherwise a socket is green when its interface equals the mount's, and grey when it
            // doesn't.
            ImU32 const colour = is_hovered && editor.preview && editor.preview->error ? socket_error_colour
                : mount && *mount == sockets[i].interface                             ? socket_match_colour
                                                                                      : socket_other_colour;
            draw.AddCircleFilled(at, is_hovered ? 7.0f : 4.0f, marker_disc_colour);
            draw.AddCircle(at, is_hovered ? 8.0f : 5.0f, colour, 0, is_hovered ? 2.0f : 1.0f);
            if (is_hovered)
                draw.AddText(nullptr, 12, { at.x + 12, at.y - 12 - 12 }, colour, sockets[i].name.c_str());
        }
    }
    std::string const label = "BUILD ZONE   " + plot_side_text(builder);
    // The text is 12 points high, so its top is placed 26 points above the area's lower edge to
    // leave a margin of 14.
    draw.AddText(nullptr, 12, { area.min.x + 16, area.max.y - 14 - 12 }, plot_label_colour, label.c_str());
}

} // namespace

std::string_view module_kind_label(ModuleKind kind)
{
    // The labels are literals, so the returned view stays valid. A value outside the named kinds
    // falls through to "Module".
    switch (kind) {
    case ModuleKind::Ring: return "Civic ring";
    case ModuleKind::Hub: return "Pressure junction";
    case ModuleKind::Habitat: return "Habitat";
    case ModuleKind::Dock: return "Service hangar";
    case ModuleKind::Cargo: return "Freight rack";
    case ModuleKind::Reactor: return "Power plant";
    case ModuleKind::Radiator: return "Thermal radiator";
    case ModuleKind::Relay: return "Communications mast";
    case ModuleKind::Connector: return "Transfer bridge";
    case ModuleKind::Solar: return "Solar array";
    }
    return "Module";
}

std::vector<OpenSocket> collect_open_sockets(const Assembly& assembly)
{
    // Pairs the module index with the socket name, because different modules may use the same
    // name. The names are views into the assembly's connections, so the assembly must not change
    // while the set is in use.
    std::set<std::pair<size_t, std::string_view>> used;
    for (se::Connection const& connection : assembly.connections) {
        used.insert({ connection.parent, connection.parent_socket });
        used.insert({ connection.child, connection.child_socket });
    }
    std::vector<OpenSocket> open;
    for (size_t i = 0; i < assembly.modules.size(); ++i) {
        Module const& module = assembly.modules[i];
        for (se::Socket const& socket : module.sockets) {
            if (used.contains({ i, socket.name }))
                continue;
            // The socket's transform applies first, then the module's. In the result, column 0 is
            // the outward axis and column 3 the position.
            glm::mat4 const world = module.transform * socket.transform;
            glm::vec3 const out { world[0] };
            // Dividing by the length removes any scale from the transforms; a zero axis falls back
            // to +x instead of dividing by zero.
            float const length = glm::length(out);
            open.push_back(OpenSocket { socket.name, i, glm::vec3(world[3]),
                length > 0 ? out / length : glm::vec3 { 1, 0, 0 }, socket.interface });
        }
    }
    return open;
}

ExteriorBuilderWindowResult show_exterior_builder_window(ExteriorBuilder& builder, ImGuiContext* ui,
    ExteriorBuilderKeys keys, const std::map<ModuleKind, void*>& pictures)
{
    ExteriorBuilderWindowResult result;
    // Without a context nothing is drawn and the result holds no action and an empty free area.
    if (!ui)
        return result;
    ImGui::SetCurrentContext(ui);
    // The client's families for the panel look; the frame that installs them
    // draws with the toolkit's face.
    (void)ensure_ui_fonts();
    // The panel look of every other in-game window, for the builder's panels,
    // its widgets and its confirmation alike; the frames keep the toolkit's
    // compact padding and spacing, which the bars' fixed heights are made for.
    UiStyle const base = current_ui_style();
    UiStyle panel = panel_ui_style(base);
    panel.toolkit.FramePadding = base.toolkit.FramePadding;
    panel.toolkit.ItemSpacing = base.toolkit.ItemSpacing;
    ScopedUiStyle const look(std::move(panel));
    ImVec2 const display = ImGui::GetIO().DisplaySize;
    ScreenRect const screen { { 0, 0 }, { display.x, display.y } };
    bool const compact = display.x < compact_layout_below;

    // The window covers the whole display without padding or background, so the panels can use
    // screen coordinates and the 3D scene shows through between them. It also never comes forward
    // on focus, which keeps it from covering the confirmation.
    ImGui::SetNextWindowPos({ 0, 0 });
    ImGui::SetNextWindowSize(display);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 0, 0 });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin(exterior_builder_window_id, nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove
            | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus
            | ImGuiWindowFlags_NoScrollWithMouse);
    // Padding and border are read when the window begins, so popping them here leaves the panels'
    // own widgets unaffected.
    ImGui::PopStyleVar(2);

    if (begin_panel("station_exterior_toolbar", { 0, 0 }, { display.x, toolbar_height })) {
        ImGui::SetCursorPos({ 10, 10 });
        show_toolbar(builder, result.action);
    }
    ImGui::EndChild();

    float const top = toolbar_height;
    ScreenRect area;
    if (compact) {
        // On a screen 700 points high the tools start at 700 - 96 - 195 = 409 and the parts at
        // 604, leaving the viewport 46 to 409. On a very low screen the tools stop at the toolbar
        // and the parts run off the bottom.
        float const tools_top = std::max(top, display.y - mobile_parts_height - mobile_tools_height);
        float const parts_top = tools_top + mobile_tools_height;
        if (begin_panel("station_exterior_mobile_parts", { 0, parts_top }, { display.x, mobile_parts_height })) {
            ImGui::BeginDisabled(blocked(builder));
            ImGui::SetCursorPos({ 6, 6 });
            // A nested child gives the single row of tiles its own horizontal scrolling.
            ImGui::BeginChild("station_parts_strip", { 0, 0 }, false, ImGuiWindowFlags_HorizontalScrollbar);
            show_palette(builder, pictures, true);
            ImGui::EndChild();
            ImGui::EndDisabled();
        }
        ImGui::EndChild();
        if (begin_panel("station_exterior_mobile_tools", { 0, tools_top }, { display.x, mobile_tools_height })) {
            ImGui::SetCursorPos({ 8, 6 });
            ImGui::BeginChild("station_exterior_tools_scroll", { display.x - 16, 180 });
            show_tools_panel(builder);
            ImGui::EndChild();
        }
        ImGui::EndChild();
        area = { { 0, top }, { display.x, tools_top } };
    } else {
        // A screen 1280 points wide puts the panel at 980, and the viewport takes everything to
        // its left below the toolbar.
        float const left = std::max(0.0f, display.x - side_panel_width);
        if (begin_panel("station_exterior_parts", { left, top }, { side_panel_width, display.y - top })) {
            ImGui::SetCursorPos({ 10, 8 });
            ImGui::BeginGroup();
            ImGui::BeginDisabled(blocked(builder));
            strong_text("Parts");
            show_palette(builder, pictures, false);
            ImGui::EndDisabled();
            ImGui::Separator();
            ImGui::PushItemWidth(side_panel_width - 20);
            show_tools_panel(builder);
            ImGui::PopItemWidth();
            ImGui::EndGroup();
        }
        ImGui::EndChild();
        area = { { 0, top }, { left, display.y } };
    }

    show_viewport(builder, area, screen, keys);
    ImGui::End();
    // Comes after the main window has ended, since the confirmation is a separate window, and may
    // set the action that the toolbar left empty.
    show_close_confirmation(builder, result.action);
    // The same rectangle the viewport's camera used, so a scene framed with it lines up with the
    // markers and the picking.
    result.free_area = area;
    return result;
}

} // namespace tervanix::client::exterior
