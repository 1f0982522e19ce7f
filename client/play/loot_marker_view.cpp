/*
 * Projects loot containers onto the screen, draws their markers and small ImGui panels, and
 * returns a pressed panel as a LootAction for the caller to send. Ground containers are looked up
 * by visit and get a cube and a panel; space containers are looked up by zone and get a ring, a
 * label and, in reach, a panel. The pointer tests repeat the projection instead of asking ImGui,
 * so a click can be assigned before the panels of the frame are drawn. Projection works in
 * framebuffer pixels and ImGui in points, so positions are converted between the two by the
 * framebuffer scale.
 */
#include "client/play/loot_marker_view.h"

#include "client/ground/ground_inventory_ui.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "engine/frame.h"

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client::play {

namespace {

constexpr const char* marker_prefab_id = "utility/marker_cube";

// On foot: the cube sits this far above the container's point and is scaled
// to a small crate; the panel floats 1 m above the point.
constexpr double cube_lift = 0.22;                  // metres
constexpr glm::vec3 cube_scale { 0.55f, 0.4f, 0.4f };
constexpr double panel_lift = 1.0;                  // metres
const ImVec2 ground_panel_offset { -58, -12 };  // points from the projected point
// How near the pointer (pixels) must be to the projected point to rest on its panel.
constexpr float ground_pointer_reach_x = 65;
// Half extents around the projected point. At a scale of 1 the panel starts 58 left of and 12
// above that point, so the reach of 65 by 15 leaves 7 and 3 to spare at that corner.
constexpr float ground_pointer_reach_y = 15;

// In space.
constexpr float ring_radius = 9;                   // points
constexpr float ring_stroke = 1.5f;                // points
constexpr float label_below_ring = 15;             // points from the ring's centre to the label's top
constexpr float label_font_size = 11;
const ImVec2 space_panel_offset { 12, -15 };   // points from the ring's centre
// Must agree with the drawn panel, as the pointer test knows nothing of its real size. The offset
// of 12 puts the left edge 3 points outside the ring's radius of 9.
const ImVec2 space_panel_size { 140, 30 };     // points: where the pointer counts as on the panel
constexpr ImU32 loot_gold = IM_COL32(229, 187, 94, 255);

// Tight padding keeps a panel within the 30 points its pointer test covers.
const ImVec2 panel_padding { 4, 3 };
// The windows come and go with the containers, so they save no settings, and they take no focus on
// appearing, which would pull the keyboard away from the game.
constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
    | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing
    | ImGuiWindowFlags_NoNav;

// Needs a context that is not null. The floor of 0.1 keeps the divisions in to_points finite when
// the scale is reported as zero; the horizontal scale serves for both axes.
float pixels_per_point(ImGuiContext* ui)
{
    ImGui::SetCurrentContext(ui);
    return std::max(ImGui::GetIO().DisplayFramebufferScale.x, 0.1f);
}

glm::vec2 pointer_px(ImGuiContext* ui)
{
    ImGui::SetCurrentContext(ui);
    ImVec2 const mouse = ImGui::GetIO().MousePos;
    float const scale = pixels_per_point(ui);
    // ImGui's mouse is in points, while projected points are in pixels: at a scale of 2 a mouse at
    // 300, 200 becomes 600, 400.
    return { mouse.x * scale, mouse.y * scale };
}

std::optional<glm::vec2> project(const ScreenCamera& screen, const net::Vec3& point, double lift = 0)
{
    return project_point_to_screen(screen.camera, point.x, point.y, point.z + lift, screen.width, screen.height);
}

double planar_distance(const net::Vec3& point, glm::dvec2 ship)
{
    // Height is left out, so reach and the distance shown in space are measured in the flight
    // plane alone.
    return std::hypot(point.x - ship.x, point.y - ship.y);
}

void push_marker_cube(const engine::PrefabAsset& prefab, engine::DrawList& draw, const net::Vec3& at,
    const glm::dvec3& eye)
{
    // The eye is subtracted in double precision before narrowing to float. Narrowing the world
    // coordinates first would make cubes jitter far from the origin.
    glm::vec3 const relative(float(at.x - eye.x), float(at.y - eye.y), float(at.z + cube_lift - eye.z));
    // The scale applies to the cube before the translation, so it shrinks the cube and not its
    // distance from the eye.
    glm::mat4 const model = glm::scale(glm::translate(glm::mat4(1.0f), relative), cube_scale);
    for (const engine::PrefabPartInstance& part : prefab.parts)
        draw.rigid.push_back({ model * part.transform, part.render_handle });
}

// The body of a ground container's panel, one line so that it stays within
// the pointer's reach of its point: the label and, within reach, the button
// that names the key doing the same. True when the pilot asked for the parts.
bool ground_loot_panel(const net::GroundLootContainerInfo& container, bool interactive, bool in_reach,
    const std::string& label)
{
    ImGui::PushStyleColor(ImGuiCol_Text, loot_gold);
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    // Out of reach the panel is a label without a button, so it cannot return a request.
    if (!in_reach)
        return false;
    ImGui::SameLine();
    ImGui::BeginDisabled(!interactive);
    // The two escaped bytes are a middle dot in UTF-8. The space after them must stay: a hex
    // escape takes in all hex digits that follow, and the C of Collect is one.
    bool const pressed = ImGui::SmallButton("E \xC2\xB7 Collect");
    ImGui::EndDisabled();
    // The test refers to the button just drawn. A disabled item normally reports no hover, so the
    // flag is what keeps the list of parts readable while collecting is blocked.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        std::string const names = ground_loot_tooltip(container);
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(names.c_str());
        ImGui::EndTooltip();
        note_ui_hover_text(names);
    }
    return pressed;
}

// The body of a space container's panel. True when the pilot asked for its parts.
bool space_loot_panel(const net::GroundLootContainerInfo&, bool interactive)
{
    ImGui::BeginDisabled(!interactive);
    // Inside the disabled block the button is drawn but never reports a press, so the caller needs
    // no second check of interactive.
    bool const pressed = ImGui::Button("Recover Parts");
    ImGui::EndDisabled();
    return pressed;
}

ImVec2 to_points(glm::vec2 px, float scale)
{
    return { px.x / scale, px.y / scale };
}

} // namespace

ScreenCamera screen_camera_of(const engine::FrameContext& frame)
{
    // The override comes first because the on-foot view sets it; otherwise the orbit camera is the
    // one in use. The sizes are at least 1, so a minimised window gives no zero extent.
    return ScreenCamera {
        .camera = frame.camera_override ? *frame.camera_override : engine::orbit_camera(frame.orbit),
        .width = std::max(frame.surface_size.width, 1u),
        .height = std::max(frame.surface_size.height, 1u),
    };
}

std::optional<glm::vec2> project_point_to_screen(const engine::Camera& camera, double x, double y, double z,
    uint32_t width, uint32_t height)
{
    // Subtracted in double precision, and the eye is thereby already taken out of the position
    // that the matrix receives.
    glm::vec3 const relative(glm::dvec3(x, y, z) - camera.eye);
    glm::vec4 const clip = engine::camera_view_proj(camera) * glm::vec4(relative, 1.0f);
    // A point behind the camera has no positive w, and dividing by it would mirror the point back
    // onto the screen. The negated test also catches NaN.
    if (!(clip.w > 0))
        return std::nullopt;
    float const nx = clip.x / clip.w;
    float const ny = clip.y / clip.w;
    float const nz = clip.z / clip.w;
    // Depth runs from 0 to 1 here, while x and y run from -1 to 1. Points outside the view are
    // dropped, not clamped to the edge.
    if (!(std::abs(nx) <= 1 && std::abs(ny) <= 1 && nz >= 0 && nz <= 1))
        return std::nullopt;
    // The vertical axis is flipped because pixels count downwards. On 1920 by 1080, 0.5 and 0.5
    // become 1440 and 270.
    return glm::vec2((nx + 1) * 0.5f * float(width), (1 - ny) * 0.5f * float(height));
}

std::string ground_loot_label(const net::GroundLootContainerInfo& container)
{
    return fmt::format("{}  {}", container.is_public ? "Salvage" : "Loot", container.parts.size());
}

std::string ground_loot_tooltip(const net::GroundLootContainerInfo& container)
{
    std::string names;
    // Parts of the same kind are named once per piece, so the list has as many names as the
    // label's count.
    for (const net::GroundPartInstance& part : container.parts) {
        if (!names.empty())
            names += ", ";
        names += ground_part_name(part.definition);
    }
    return names;
}

std::string space_loot_label(double distance)
{
    // Rounding first sends halves away from zero, so 2.5 shows as 3; formatting alone would round
    // it to the even 2.
    return fmt::format("PARTS  {:.0f} m", std::round(distance));
}

std::optional<LootAction> draw_ground_loot_markers(LootMarkerState& state, const PlayAssets& assets, ImGuiContext* ui,
    engine::DrawList& draw, const net::WorldVisit& visit, const std::array<double, 3>& character,
    const ScreenCamera& screen, bool interactive)
{
    const net::GroundLootContainers* containers = ground_containers_of(state, visit);
    if (!containers)
        return std::nullopt;
    // The handle is kept in the marker state, so the prefab is requested once and not per frame.
    // While no handle exists the request is tried again.
    if (!state.marker_prefab && assets.request_prefab)
        state.marker_prefab = assets.request_prefab(marker_prefab_id);
    // Stays null until the prefab has loaded; the panels are shown meanwhile, without their cubes.
    const engine::PrefabAsset* cube
        = state.marker_prefab && assets.loaded_prefab ? assets.loaded_prefab(*state.marker_prefab) : nullptr;
    float const scale = ui ? pixels_per_point(ui) : 1.0f;

    std::optional<LootAction> action;
    for (const net::GroundLootContainerInfo& container : *containers) {
        if (container.parts.empty())
            continue;
        double const distance = distance_3d(container.position, character);
        // The negated comparison also skips a container whose distance is NaN.
        if (!(distance <= ground_loot_draw_distance))
            continue;
        if (cube)
            push_marker_cube(*cube, draw, container.position, screen.camera.eye);
        auto const at = project(screen, container.position, panel_lift);
        // The cube is already queued at this point, so a crate stays visible when its panel's
        // point is off screen or there is no ImGui context.
        if (!at || !ui)
            continue;
        bool const in_reach = distance <= ground_loot_reach;
        ImVec2 const point = to_points(*at, scale);
        ImGui::SetCurrentContext(ui);
        ImGui::SetNextWindowPos({ point.x + ground_panel_offset.x, point.y + ground_panel_offset.y });
        ImGui::SetNextWindowBgAlpha(0.72f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, panel_padding);
        // ImGui's default minimum of 32 by 32 points would make the panel taller than the area the
        // pointer test covers.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        // The id in the name gives each container a window of its own; with a shared name their
        // contents would run together in one.
        if (ImGui::Begin(fmt::format("##ground-loot-{}", container.id.value).c_str(), nullptr, panel_flags)) {
            if (ground_loot_panel(container, interactive, in_reach, ground_loot_label(container)))
                action = LootAction { visit, container.id };
        }
        // ImGui wants End after Begin even when Begin returned false, so it stands outside the
        // condition, as does the pop of both style values.
        ImGui::End();
        ImGui::PopStyleVar(2);
    }
    return action;
}

bool pointer_over_ground_loot_marker_at(const LootMarkerState& state, const net::WorldVisit& visit,
    const ScreenCamera& screen, glm::vec2 pointer)
{
    const net::GroundLootContainers* containers = ground_containers_of(state, visit);
    if (!containers)
        return false;
    // Every container counts, with or without parts and at any distance.
    return std::ranges::any_of(*containers, [&](const net::GroundLootContainerInfo& container) {
        // Uses the same lift as the drawing, so the tested area follows the panel and not the
        // crate below it. Pointer and point are both in pixels here.
        auto const at = project(screen, container.position, panel_lift);
        return at && std::abs(at->x - pointer.x) <= ground_pointer_reach_x
            && std::abs(at->y - pointer.y) <= ground_pointer_reach_y;
    });
}

bool pointer_over_ground_loot_marker(const LootMarkerState& state, ImGuiContext* ui, const net::WorldVisit& visit,
    const ScreenCamera& screen)
{
    if (!ui)
        return false;
    return pointer_over_ground_loot_marker_at(state, visit, screen, pointer_px(ui));
}

std::optional<LootAction> draw_space_loot_markers(const LootMarkerState& state, ImGuiContext* ui, net::ZoneId zone,
    glm::dvec2 ship, const ScreenCamera& screen, bool interactive)
{
    const net::GroundLootContainers* containers = space_containers_of(state, zone);
    if (!containers || !ui)
        return std::nullopt;
    float const scale = pixels_per_point(ui);
    std::optional<LootAction> action;
    for (const net::GroundLootContainerInfo& container : *containers) {
        if (container.parts.empty())
            continue;
        // No lift, unlike on the ground: the ring sits on the container's own point.
        auto const at = project(screen, container.position);
        if (!at)
            continue;
        double const distance = planar_distance(container.position, ship);
        ImVec2 const centre = to_points(*at, scale);

        ImGui::SetCurrentContext(ui);
        // The background layer lies behind all ImGui windows, so rings and labels do not cover
        // open panels.
        ImDrawList* layer = ImGui::GetBackgroundDrawList();
        layer->AddCircle(centre, ring_radius, loot_gold, 0, ring_stroke);
        std::string const label = space_loot_label(distance);
        ImFont* font = ui_font(mono_family, label_font_size);
        ImVec2 const size = font->CalcTextSizeA(label_font_size, FLT_MAX, 0, label.c_str());
        layer->AddText(font, label_font_size, { centre.x - size.x * 0.5f, centre.y + label_below_ring }, loot_gold,
            label.c_str());

        // Ring and label serve as a guide from any distance; what follows is just for containers
        // the ship can collect from.
        if (!(distance <= space_loot_reach))
            continue;
        ImGui::SetNextWindowPos({ centre.x + space_panel_offset.x, centre.y + space_panel_offset.y });
        ImGui::SetNextWindowBgAlpha(0.72f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, panel_padding);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
        if (ImGui::Begin(fmt::format("##space-loot-collect-{}", container.id.value).c_str(), nullptr, panel_flags)) {
            if (space_loot_panel(container, interactive))
                action = LootAction { std::nullopt, container.id };
        }
        ImGui::End();
        ImGui::PopStyleVar(2);
    }
    return action;
}

// Expects the pointer in points, unlike the ground test, which takes pixels; scale is needed to
// bring the projected position into the same unit.
bool pointer_over_space_loot_panel_at(const LootMarkerState& state, net::ZoneId zone, glm::dvec2 ship,
    const ScreenCamera& screen, float scale, glm::vec2 pointer)
{
    const net::GroundLootContainers* containers = space_containers_of(state, zone);
    if (!containers)
        return false;
    return std::ranges::any_of(*containers, [&](const net::GroundLootContainerInfo& container) {
        // The same conditions under which the panel is drawn. Without them a bare ring would keep
        // clicks from the flight controls.
        if (container.parts.empty() || !(planar_distance(container.position, ship) <= space_loot_reach))
            return false;
        auto const at = project(screen, container.position);
        if (!at)
            return false;
        ImVec2 const corner = to_points(*at, scale);
        float const left = corner.x + space_panel_offset.x;
        float const top = corner.y + space_panel_offset.y;
        // With the ring's centre at 400, 300 the area spans 412 to 552 across and 285 to 315 down,
        // edges included.
        return pointer.x >= left && pointer.x <= left + space_panel_size.x && pointer.y >= top
            && pointer.y <= top + space_panel_size.y;
    });
}

bool pointer_over_space_loot_panel(const LootMarkerState& state, ImGuiContext* ui, net::ZoneId zone, glm::dvec2 ship,
    const ScreenCamera& screen)
{
    if (!ui)
        return false;
    ImGui::SetCurrentContext(ui);
    ImVec2 const mouse = ImGui::GetIO().MousePos;
    // The mouse position goes in unscaled because the comparison is made in points.
    return pointer_over_space_loot_panel_at(state, zone, ship, screen, pixels_per_point(ui), { mouse.x, mouse.y });
}

} // namespace tervanix::client::play
