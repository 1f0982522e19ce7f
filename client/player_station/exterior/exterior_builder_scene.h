#pragma once
// What the exterior builder draws: the edited assembly from the kit's shapes
// and paints (the selected module's frame parts turned to the warning paint),
// the translucent green or red ghost of the attachment preview, the plot as
// a floor grid with an outline and corner posts, and the builder's lighting;
// and the orbit camera that frames the plot in the part of the screen the
// panels leave free.
//
//     ExteriorKitAssets kit = TRY(upload_exterior_kit_assets(store, gpu));
//     camera = orbit_exterior_builder_camera(yaw, pitch, zoom, radius, screen, free_area);
//     render_exterior_builder_scene(builder, camera, draw, kit);

#include "client/player_station/exterior/exterior_builder.h"
#include "engine/camera.h"
#include "assetfmt/descriptions.h"
#include "engine/draw_list.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace tervanix::engine {
struct AssetStore;
struct GpuContext;
} // namespace tervanix::engine

namespace tervanix::client::exterior {

// The render handles the builder draws with: one per kit (shape, paint) and,
// per shape, the editor's (invalid, valid) ghost materials.
struct ExteriorKitAssets {
    std::map<std::pair<station_exterior::Shape, station_exterior::Paint>, uint32_t> parts;
    std::map<station_exterior::Shape, std::pair<uint32_t, uint32_t>> previews; // invalid, valid
};

inline constexpr const char* editor_valid_material_id = "stations/exterior/editor/valid";
inline constexpr const char* editor_invalid_material_id = "stations/exterior/editor/invalid";

// The ghost material of an attachment preview.
assetfmt::MaterialDef editor_preview_material(bool valid);

// Registers the five unit meshes, the nine paints and the two ghost
// materials with the asset store (ids shared with the flight view's kit).
Result<ExteriorKitAssets> upload_exterior_kit_assets(engine::AssetStore& store, const engine::GpuContext& gpu);

// A rectangle in UI points.
struct ScreenRect {
    glm::vec2 min { 0.0f };
    glm::vec2 max { 0.0f };
};

// Frames a sphere of `radius` metres about the origin in `free_area` of the
// screen, the origin at the centre of that area; zoom above 1 moves closer.
engine::Camera orbit_exterior_builder_camera(
    double yaw, double pitch, double zoom, float radius, ScreenRect screen, ScreenRect free_area);

// The builder's lighting, shadow sized for a plot of `half_extent` metres.
void set_exterior_builder_lighting(engine::DrawList& draw, double half_extent, const engine::Camera& camera);

void add_assembly_instances(const ExteriorKitAssets& kit, const Assembly& assembly, const engine::Camera& camera,
    std::optional<uint64_t> selection, engine::DrawList& draw);
void add_preview_instances(
    const ExteriorKitAssets& kit, const AttachmentPreview& preview, const engine::Camera& camera, engine::DrawList& draw);

// The whole builder scene: lighting, the assembly, the ghost while placing,
// 42 grid beams and 8 outline and post beams.
void render_exterior_builder_scene(
    const ExteriorBuilder& builder, const engine::Camera& camera, engine::DrawList& draw, const ExteriorKitAssets& kit);

} // namespace tervanix::client::exterior
