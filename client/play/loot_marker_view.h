#pragma once
// The loot markers as the pilot sees them. On foot: a small cube on each
// container within 40 m and a floating panel 1 m above it ("Loot 3",
// "Salvage 1") that offers the parts once the character is within reach. In
// space: a gold ring with the distance under each container and, within
// 250 m of the ship, a panel with "Recover Parts". The drawing functions
// return what a panel asked for; the frame turns it into a request.
//
//   ScreenCamera const screen = screen_camera_of(frame);
//   auto pick = draw_space_loot_markers(loot, ui, zone, ship, screen, interactive);
//   bool busy = pointer_over_space_loot_panel(loot, ui, zone, ship, screen);

#include "client/ground/loot_markers.h"
#include "client/play/play_state.h"
#include "engine/camera.h"
#include "engine/draw_list.h"

#include <glm/vec2.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct ImGuiContext;

namespace tervanix::engine {
struct FrameContext;
} // namespace tervanix::engine

namespace tervanix::client::play {

// The camera the frame is rendered with and the surface it fills (pixels).
struct ScreenCamera {
    engine::Camera camera;
    uint32_t width = 1;
    uint32_t height = 1;
};

// The game's camera override of this frame, else the orbit camera.
ScreenCamera screen_camera_of(const engine::FrameContext& frame);

// The pixel (origin top-left) where a world point (metres) shows, computed
// relative to the camera; none behind the camera, beyond the depth range or
// outside the screen.
std::optional<glm::vec2> project_point_to_screen(const engine::Camera& camera, double x, double y, double z,
    uint32_t width, uint32_t height);

// "Loot" or "Salvage" and the number of parts, two spaces between.
std::string ground_loot_label(const net::GroundLootContainerInfo& container);
// The container's part names in its own order, joined by ", ": the ground
// loot button's tooltip.
std::string ground_loot_tooltip(const net::GroundLootContainerInfo& container);
// "PARTS  " and the planar distance to the nearest metre, then " m".
std::string space_loot_label(double distance);

// ---- on foot ----

// Draws the markers of this visit's containers and their panels; the last
// panel that asked for its parts gives the action. The marker prefab is
// requested the first time.
std::optional<LootAction> draw_ground_loot_markers(LootMarkerState& state, const PlayAssets& assets, ImGuiContext* ui,
    engine::DrawList& draw, const net::WorldVisit& visit, const std::array<double, 3>& character,
    const ScreenCamera& screen, bool interactive);

// Whether the pointer (pixels) rests on a container's panel: within 65 pixels
// across and 15 down or up of the point 1 m above any container of this visit.
bool pointer_over_ground_loot_marker_at(const LootMarkerState& state, const net::WorldVisit& visit,
    const ScreenCamera& screen, glm::vec2 pointer_px);
bool pointer_over_ground_loot_marker(const LootMarkerState& state, ImGuiContext* ui, const net::WorldVisit& visit,
    const ScreenCamera& screen);

// ---- in space ----

// The rings and distances of this zone's containers with parts, and the
// recover panels of those within 250 m of the ship (planar).
std::optional<LootAction> draw_space_loot_markers(const LootMarkerState& state, ImGuiContext* ui, net::ZoneId zone,
    glm::dvec2 ship, const ScreenCamera& screen, bool interactive);

// Whether the pointer (points) lies on a recover panel's place.
bool pointer_over_space_loot_panel_at(const LootMarkerState& state, net::ZoneId zone, glm::dvec2 ship,
    const ScreenCamera& screen, float pixels_per_point, glm::vec2 pointer_pt);
bool pointer_over_space_loot_panel(const LootMarkerState& state, ImGuiContext* ui, net::ZoneId zone, glm::dvec2 ship,
    const ScreenCamera& screen);

} // namespace tervanix::client::play
