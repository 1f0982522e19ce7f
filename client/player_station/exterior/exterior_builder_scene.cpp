/*
 * Turns the assembly, the attachment preview and the plot into draw list entries, and works out
 * the camera and light for them. The kit must be uploaded in full first, because the instance
 * functions look up handles by shape and paint with no fallback. Positions are written relative to
 * the camera's eye, so everything added to one draw list must use the same camera that the list is
 * viewed with.
 */
#include "client/player_station/exterior/exterior_builder_scene.h"

#include "engine/assets.h"
#include "station_exterior/geometry.h"
#include "station_exterior/recipe.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervanix::client::exterior {

namespace {

namespace se = station_exterior;

constexpr double framing_half_fov = 19.0 * std::numbers::pi / 180.0; // half the vertical field of view
// Must stay twice framing_half_fov, or the distance worked out in orbit_exterior_builder_camera no
// longer fits the view.
constexpr double builder_fov_y = 38.0 * std::numbers::pi / 180.0;
constexpr double builder_near = 0.5; // metres
constexpr int grid_lines_each_side = 10;

glm::vec3 relative(const engine::Camera& camera, glm::dvec3 point)
{
    // Subtracts in double precision and narrows afterwards, which keeps small offsets exact when
    // the eye is far from the origin.
    return glm::vec3(point - camera.eye);
}

glm::mat4 relative(const engine::Camera& camera, const glm::mat4& transform)
{
    glm::mat4 moved = transform;
    // Only the translation column changes; rotation and scale do not depend on where the eye is.
    moved[3] = glm::vec4(relative(camera, glm::dvec3(transform[3])), transform[3].w);
    return moved;
}

void add_beam(engine::DrawList& draw, const engine::Camera& camera, glm::dvec3 from, glm::dvec3 to, glm::vec3 colour,
    float intensity, float width)
{
    draw.beams.push_back(engine::BeamInstance {
        .start = relative(camera, from),
        .end = relative(camera, to),
        .width = width,
        .color = colour,
        .intensity = intensity,
    });
}

Result<engine::AssetHandle> register_editor_material(
    engine::AssetStore& store, const engine::GpuContext& gpu, engine::AssetHandle mesh, bool valid)
{
    auto const material = TRY(engine::define_material(
        store, gpu, valid ? editor_valid_material_id : editor_invalid_material_id, editor_preview_material(valid)));
    // All shapes share the same two editor material ids; each set ties one of them to a particular
    // mesh.
    return engine::intern_mesh_material_set(store, mesh, { material });
}

} // namespace

assetfmt::MaterialDef editor_preview_material(bool valid)
{
    assetfmt::MaterialDef def;
    def.base_color_factor = valid ? std::array { 0.15f, 0.66f, 0.35f, 0.36f } : std::array { 0.86f, 0.12f, 0.08f, 0.36f };
    def.metallic_factor = 0.0f;
    def.roughness_factor = 0.72f;
    def.emissive_factor = valid ? std::array { 0.02f, 0.1f, 0.03f } : std::array { 0.1f, 0.01f, 0.0f };
    def.emissive_strength = 1.0f;
    def.unlit = false;
    def.double_sided = false;
    def.blend = assetfmt::BlendMode::Blend;
    def.tint_mode = assetfmt::MaterialTintMode::Multiply;
    return def;
}

// Any failed step returns its error and no kit. A kit that exists therefore has every shape in
// every paint, plus both preview variants, which the later at() lookups rely on.
Result<ExteriorKitAssets> upload_exterior_kit_assets(engine::AssetStore& store, const engine::GpuContext& gpu)
{
    ExteriorKitAssets kit;
    for (se::Shape const shape : se::all_shapes) {
        engine::AssetHandle const mesh =
            TRY(engine::upload_runtime_mesh(store, gpu, se::mesh_id(shape), se::geometry::mesh(shape)));
        for (se::Paint const paint : se::all_paints) {
            engine::AssetHandle const material =
                TRY(engine::define_material(store, gpu, se::material_id(paint), se::material(paint)));
            kit.parts[{ shape, paint }] = engine::intern_mesh_material_set(store, mesh, { material });
        }
        engine::AssetHandle const invalid = TRY(register_editor_material(store, gpu, mesh, false));
        engine::AssetHandle const valid = TRY(register_editor_material(store, gpu, mesh, true));
        // The order is invalid, then valid, and add_preview_instances unpacks the pair in that
        // order.
        kit.previews[shape] = { invalid, valid };
    }
    return kit;
}

// Looks at the origin from yaw and pitch, at a distance where a sphere of the given radius fits
// the free area, then shifts the view so the origin appears in the middle of that area.
engine::Camera orbit_exterior_builder_camera(
    double yaw, double pitch, double zoom, float radius, ScreenRect screen, ScreenRect free_area)
{
    // At least one unit, so a screen of no size does not divide by zero.
    double const width = std::max(double(screen.max.x - screen.min.x), 1.0);
    double const height = std::max(double(screen.max.y - screen.min.y), 1.0);
    double const aspect = width / height;
    double const k = std::tan(framing_half_fov);
    double const free_width = free_area.max.x - free_area.min.x;
    double const free_height = free_area.max.y - free_area.min.y;
    // These are the tangents of the half angles the free area covers. A fully free 1600 by 900
    // screen gives fy 0.344 and fx 0.612, so height decides; with only 800 of the width free, fx
    // falls to 0.306 and width decides.
    double const fy = free_height * k / height;
    double const fx = free_width * aspect * k / width;
    // The tighter direction frames the sphere; a NaN one is passed over.
    double f = std::isnan(fx) ? fy : std::isnan(fy) ? fx : std::min(fx, fy);
    if (std::isnan(f))
        f = 0.0;
    // The sine places the sphere's outline, not its centre plane, on the edge of the view. The
    // floor of 0.01 keeps the distance finite for an empty or inverted free area, at about 112
    // radii for zoom 1.
    double const s = std::sin(std::atan(std::max(f, 0.01)));
    // At 19 degrees and zoom 1 this is about 3.44 radii, including a margin of 12 percent. A
    // larger zoom moves the eye closer.
    double const distance = double(radius) / s * 1.12 / zoom;

    glm::dvec3 const d { std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch) };
    // Right comes from the horizontal part of d, which vanishes when looking straight up or down,
    // so pitch must stay short of 90 degrees.
    glm::dvec3 const right = glm::normalize(glm::dvec3 { -d.y, d.x, 0.0 });
    glm::dvec3 const up = glm::cross(right, -d);

    glm::vec2 const centre = (free_area.min + free_area.max) * 0.5f;
    double const cx = (double(centre.x) - screen.min.x) / width * 2.0 - 1.0;
    // Screen y grows downwards while view y grows upwards, hence the flip.
    double const cy = 1.0 - (double(centre.y) - screen.min.y) / height * 2.0;
    // The target moves opposite to the wanted shift. With the left half of the screen free, cx is
    // -0.5, so the target goes right and the origin appears left of centre. Eye and target move
    // together, which keeps the viewing direction.
    glm::dvec3 const target = -(cx * distance * k * aspect) * right - (cy * distance * k) * up;
    glm::dvec3 const eye = target + distance * d;
    return engine::camera_look_at(eye, target, { 0.0, 0.0, 1.0 }, aspect, builder_fov_y, builder_near);
}

void set_exterior_builder_lighting(engine::DrawList& draw, double half_extent, const engine::Camera& camera)
{
    glm::vec3 const star = glm::normalize(glm::vec3 { -0.45f, -0.55f, 0.85f });
    draw.star_dir = star;
    draw.star_color = { 3.92f, 3.84f, 3.64f };
    draw.exposure = 1.05f;
    draw.bloom_strength = 0.012f;
    // The shadow settings scale with this. For a half extent of 40 it is 60, the shadow half
    // extent is 150, and an eye 200 from the origin gives a depth range of 760.
    double const a = 1.5 * half_extent;
    draw.shadow = engine::DirectionalShadowSettings {
        .direction = star,
        .half_extent = float(a * 2.5),
        .depth_range = float((a * 3.0 + glm::length(camera.eye)) * 2.0),
        .receiver_bias = 0.0015f,
    };
}

void add_assembly_instances(const ExteriorKitAssets& kit, const Assembly& assembly, const engine::Camera& camera,
    std::optional<uint64_t> selection, engine::DrawList& draw)
{
    for (size_t i = 0; i < assembly.modules.size(); ++i) {
        // An empty selection equals no index, so nothing is highlighted.
        bool const selected = selection == i;
        for (se::Part const& part : assembly.modules[i].parts) {
            // Only the frame parts of the selected module change paint; its other parts keep their
            // own.
            se::Paint const paint = selected && part.paint == se::Paint::Frame ? se::Paint::Warning : part.paint;
            draw.rigid.push_back({ relative(camera, part.transform), kit.parts.at({ part.shape, paint }) });
        }
    }
}

void add_preview_instances(
    const ExteriorKitAssets& kit, const AttachmentPreview& preview, const engine::Camera& camera, engine::DrawList& draw)
{
    // The presence of the document is the sign that update_attachment_preview passed every check.
    bool const valid = preview.document.has_value();
    for (se::Part const& part : preview.module.parts) {
        auto const [invalid_handle, valid_handle] = kit.previews.at(part.shape);
        draw.rigid.push_back({ relative(camera, part.transform), valid ? valid_handle : invalid_handle });
    }
}

void render_exterior_builder_scene(
    const ExteriorBuilder& builder, const engine::Camera& camera, engine::DrawList& draw, const ExteriorKitAssets& kit)
{
    double const a = builder.plot.half_extent;
    double const h = builder.plot.half_height;
    set_exterior_builder_lighting(draw, a, camera);
    add_assembly_instances(kit, builder.assembly, camera, builder.selection, draw);
    // A preview can outlast placing, so both conditions are needed.
    if (builder.editor.placing && builder.editor.preview)
        add_preview_instances(kit, *builder.editor.preview, camera, draw);

    glm::vec3 const grid_colour { 0.25f, 0.16f, 0.2f };
    // Gives 21 lines each way on the floor at -h, the outermost on the plot's edges; a half extent
    // of 50 puts them 5 apart.
    for (int i = -grid_lines_each_side; i <= grid_lines_each_side; ++i) {
        double const along = i * a / grid_lines_each_side;
        add_beam(draw, camera, { -a, along, -h }, { a, along, -h }, grid_colour, 0.22f, 0.65f);
        add_beam(draw, camera, { along, -a, -h }, { along, a, -h }, grid_colour, 0.22f, 0.65f);
    }
    std::array<glm::dvec2, 4> const corners { glm::dvec2 { -a, -a }, { a, -a }, { a, a }, { -a, a } };
    for (size_t c = 0; c < corners.size(); ++c) {
        // The modulo joins the last corner back to the first and closes the outline.
        glm::dvec2 const here = corners[c], next = corners[(c + 1) % corners.size()];
        add_beam(draw, camera, { here, 0.0 }, { next, 0.0 }, { 1.1f, 0.3f, 0.63f }, 0.43f, 0.95f);
        add_beam(draw, camera, { here, -h }, { here, h }, { 0.35f, 0.22f, 0.35f }, 0.31f, 0.65f);
    }
}

} // namespace tervanix::client::exterior
