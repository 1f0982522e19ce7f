#include "tools/cook/interiors.h"

#include "assetfmt/collision_scene.h"
#include "assetfmt/scene.h"
#include "common/content_hash.h"
#include "tools/cook/materials.h"
#include "tools/cook/mesh_builder.h"
#include "tools/cook/noise.h"

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>

namespace tervanix::cook {

using namespace assetfmt;

namespace {

constexpr float tile = 4.0f;        // floor tile and wall panel width, metres
constexpr float wall_height = 3.2f;
constexpr float terrain_size = 128.0f;
constexpr int terrain_cells = 32;

// A box mesh of the given half extents, centred on its origin.
MeshData box_mesh(std::string const& slot, glm::vec3 half)
{
    MeshBuilder mesh;
    mesh.slot(slot);
    mesh.box({ 0, 0, 0 }, half);
    return std::move(mesh).finish();
}

struct BoxPiece {
    std::string mesh_id;
    std::string material;
    glm::vec3 half;
};

SceneTransform scene_transform(glm::mat4 const& m)
{
    SceneTransform transform;
    float const* values = glm::value_ptr(m);
    std::copy(values, values + 16, transform.matrix.begin());
    return transform;
}

glm::mat4 placed(glm::vec3 at, float yaw)
{
    return glm::rotate(glm::translate(glm::mat4(1.0f), at), yaw, glm::vec3(0, 1, 0));
}

// A level being put together: every instance, and its collider when it has one.
struct Level {
    SceneDef scene;
    CollisionScene collision;

    void add(std::string actor, std::string actor_class, std::string const& mesh, std::string const& material,
        glm::mat4 const& transform, std::optional<ColliderGeometry> geometry, std::string surface,
        CollisionResponse response = CollisionResponse::QueryAndPhysics)
    {
        SceneInstance instance;
        instance.actor = std::move(actor);
        instance.actor_class = std::move(actor_class);
        instance.component = "StaticMeshComponent0";
        instance.mesh = mesh;
        instance.materials = { material };
        instance.transform = scene_transform(transform);
        scene.actor_classes[instance.actor_class] += 1;
        if (geometry) {
            SceneCollider collider;
            collider.id = uint32_t(collision.colliders.size());
            collider.actor = instance.actor;
            collider.component = instance.component;
            collider.transform = instance.transform;
            collider.response = response;
            collider.geometry = *geometry;
            collider.surface = { std::move(surface) };
            collision.colliders.push_back(std::move(collider));
        }
        scene.instances.push_back(std::move(instance));
    }

    void add_box(std::string actor, std::string actor_class, BoxPiece const& piece, glm::mat4 const& transform,
        std::string surface, CollisionResponse response = CollisionResponse::QueryAndPhysics)
    {
        OrientedBox box;
        box.half_extents = { piece.half.x, piece.half.y, piece.half.z };
        add(std::move(actor), std::move(actor_class), piece.mesh_id, piece.material, transform, ColliderGeometry(box),
            std::move(surface), response);
    }

    void light(std::string actor, SceneLightKind kind, glm::vec3 at, glm::vec3 colour, float intensity)
    {
        SceneLight light;
        light.actor = std::move(actor);
        light.component = "LightComponent0";
        light.kind = kind;
        light.transform = scene_transform(glm::translate(glm::mat4(1.0f), at));
        light.color = { colour.r, colour.g, colour.b };
        light.intensity = intensity;
        light.cast_shadows = kind == SceneLightKind::Directional;
        if (kind == SceneLightKind::Point)
            light.attenuation_radius = 12.0f;
        scene.lights.push_back(std::move(light));
    }
};

struct Kit {
    BoxPiece floor, wall, door_frame, door, crate, console;
};

Result<Kit> cook_kit(AssetSet& set)
{
    Kit const kit {
        { "interiors/meshes/floor_tile", std::string(material_ids::floor), { tile / 2, 0.1f, tile / 2 } },
        { "interiors/meshes/wall_panel", std::string(material_ids::wall), { tile / 2, wall_height / 2, 0.1f } },
        { "interiors/meshes/door_lintel", std::string(material_ids::trim), { tile / 2, 0.3f, 0.15f } },
        { "interiors/meshes/door_panel", std::string(material_ids::door), { 1.0f, 1.3f, 0.05f } },
        { "interiors/meshes/crate", std::string(material_ids::warning), { 0.5f, 0.5f, 0.5f } },
        { "interiors/meshes/console", std::string(material_ids::dark_metal), { 0.6f, 0.5f, 0.3f } },
    };
    for (BoxPiece const* piece : { &kit.floor, &kit.wall, &kit.door_frame, &kit.door, &kit.crate, &kit.console }) {
        if (!set.contains(AssetKind::Mesh, piece->mesh_id))
            TRY(set.add_mesh(piece->mesh_id, box_mesh("surface", piece->half), std::vector { piece->material }));
    }
    return kit;
}

// A rectangular room of `across` x `deep` tiles with a door in the middle of
// the front wall (z = 0) and of the back wall when `through`.
void build_room(Level& level, Kit const& kit, int across, int deep, bool through, int crates)
{
    float const width = float(across) * tile, depth = float(deep) * tile;
    for (int x = 0; x < across; ++x) {
        for (int z = 0; z < deep; ++z) {
            glm::vec3 const at((float(x) + 0.5f) * tile - width / 2, -0.1f, (float(z) + 0.5f) * tile);
            level.add_box(fmt::format("Floor_{}_{}", x, z), "StaticMeshActor", kit.floor, placed(at, 0), "metal");
        }
    }
    auto const wall_run = [&](std::string const& name, int count, glm::vec3 start, glm::vec3 step, float yaw,
                              bool door_in_middle) {
        for (int i = 0; i < count; ++i) {
            glm::vec3 const at = start + step * (float(i) + 0.5f);
            bool const door = door_in_middle && i == count / 2;
            if (!door) {
                level.add_box(fmt::format("{}_{}", name, i), "StaticMeshActor", kit.wall,
                    placed(at + glm::vec3(0, wall_height / 2, 0), yaw), "metal");
                continue;
            }
            level.add_box(fmt::format("{}_Lintel", name), "StaticMeshActor", kit.door_frame,
                placed(at + glm::vec3(0, wall_height - 0.3f, 0), yaw), "metal");
            for (float side : { -1.0f, 1.0f }) {
                glm::vec3 const jamb = at + glm::vec3(0, wall_height / 2, 0)
                    + glm::vec3(std::cos(yaw), 0, -std::sin(yaw)) * (side * (tile / 2 - 0.4f));
                level.add_box(fmt::format("{}_Jamb{}", name, side < 0 ? "L" : "R"), "StaticMeshActor",
                    BoxPiece { kit.crate.mesh_id, kit.door_frame.material, { 0.5f, 0.5f, 0.5f } },
                    glm::scale(placed(jamb, yaw), glm::vec3(0.8f, wall_height, 0.3f)), "metal");
            }
            // The door leaf slides; the door store moves it, so it only answers queries.
            level.add_box(fmt::format("Door_{}", name), "DoorActor", kit.door, placed(at + glm::vec3(0, 1.3f, 0), yaw),
                "door", CollisionResponse::QueryOnly);
        }
    };
    wall_run("WallFront", across, { -width / 2, 0, 0 }, { tile, 0, 0 }, 0, true);
    wall_run("WallBack", across, { -width / 2, 0, depth }, { tile, 0, 0 }, 0, through);
    wall_run("WallLeft", deep, { -width / 2, 0, 0 }, { 0, 0, tile }, 1.5707963f, false);
    wall_run("WallRight", deep, { width / 2, 0, 0 }, { 0, 0, tile }, 1.5707963f, false);
    for (int i = 0; i < crates; ++i) {
        float const x = -width / 2 + 1.0f + float(i % 3) * 1.1f;
        float const z = depth - 1.0f - float(i / 3) * 1.1f;
        level.add_box(fmt::format("Crate_{}", i), "StaticMeshActor", kit.crate, placed({ x, 0.5f, z }, 0.1f * float(i)),
            "metal");
    }
    level.add_box("Console_0", "StaticMeshActor", kit.console, placed({ width / 2 - 1.2f, 0.5f, depth / 2 }, -1.5707963f),
        "metal");
    for (int z = 0; z < deep; z += 2)
        level.light(fmt::format("CeilingLight_{}", z), SceneLightKind::Point,
            { 0, wall_height - 0.2f, (float(z) + 0.5f) * tile }, { 1.0f, 0.95f, 0.85f }, 800.0f);
}

// Where a landing site's ground is level: its height and how far from the
// origin the level ground reaches, in metres.
struct SiteLayout {
    float ground = 0;
    float level_radius = 14;
    glm::vec3 pad { 25, 0, 10 };
};

SiteLayout site_layout(sim::LandingSiteSpec const* site)
{
    SiteLayout layout;
    if (!site)
        return layout;
    auto const& spawn = site->spawn.pos;
    auto const& parked = site->parked_ship.pos;
    layout.ground = float(std::min(spawn[1], parked[1]));
    layout.pad = { float(parked[0]), layout.ground, float(parked[2]) };
    float const reach = std::max(std::hypot(float(spawn[0]), float(spawn[2])), std::hypot(layout.pad.x, layout.pad.z));
    layout.level_radius = reach + 10.0f;
    return layout;
}

float terrain_height(std::string const& id, SiteLayout const& layout, float x, float z)
{
    uint64_t const seed = seed_of(id);
    float const rough = id.find("canyon") != std::string::npos || id.find("ridge") != std::string::npos ? 9.0f : 4.0f;
    float const h = fractal_noise(glm::vec3(x / 40.0f, z / 40.0f, 0.5f), seed, 4) * rough;
    // Level ground where the landing pad and the spawn point are, rising
    // into the rough land around them.
    float const rise = std::clamp((std::sqrt(x * x + z * z) - layout.level_radius) / 14.0f, 0.0f, 1.0f);
    return layout.ground + (std::fabs(h) + rough * 0.3f) * rise;
}

MeshData terrain_mesh(std::string const& id, SiteLayout const& layout)
{
    MeshBuilder mesh;
    mesh.slot("ground");
    float const cell = terrain_size / terrain_cells;
    auto const point = [&](int i, int j) {
        float const x = -terrain_size / 2 + float(i) * cell, z = -terrain_size / 2 + float(j) * cell;
        return glm::vec3(x, terrain_height(id, layout, x, z), z);
    };
    for (int i = 0; i < terrain_cells; ++i) {
        for (int j = 0; j < terrain_cells; ++j)
            mesh.quad(point(i, j), point(i, j + 1), point(i + 1, j + 1), point(i + 1, j));
    }
    return std::move(mesh).finish();
}

MeshData boulder_mesh(uint64_t seed)
{
    MeshBuilder mesh;
    mesh.slot("rock");
    mesh.sphere(1, [seed](glm::vec3 d) { return 1.0f + 0.3f * fractal_noise(d * 1.5f, seed, 2); });
    return std::move(mesh).finish();
}

Result<void> build_landing_site(AssetSet& set, Level& level, std::string const& id, SiteLayout const& layout)
{
    std::string const terrain_id = "terrain/meshes/" + id;
    if (!set.contains(AssetKind::Mesh, terrain_id))
        TRY(set.add_mesh(terrain_id, terrain_mesh(id, layout), std::vector { std::string(material_ids::ground) }));
    level.add("Landscape_0", "Landscape", terrain_id, std::string(material_ids::ground), glm::mat4(1.0f),
        ColliderGeometry(TriangleMesh { terrain_id }), "rock");
    Kit const kit = TRY(cook_kit(set));
    BoxPiece const pad { kit.floor.mesh_id, std::string(material_ids::warning), kit.floor.half };
    level.add_box("LandingPad_0", "StaticMeshActor", pad, glm::scale(placed(layout.pad - glm::vec3(0, 0.05f, 0), 0), glm::vec3(3, 1, 3)),
        "metal");
    std::string const boulder_id = "terrain/meshes/boulder";
    MeshData const boulder = boulder_mesh(7);
    if (!set.contains(AssetKind::Mesh, boulder_id))
        TRY(set.add_mesh(boulder_id, boulder, std::vector { rock_material_id("silicate") }));
    ConvexHull hull;
    for (size_t i = 0; i < boulder.vertices.size(); i += 3)
        hull.points.push_back(boulder.vertices[i].pos);
    uint64_t const seed = seed_of(id);
    for (int i = 0; i < 12; ++i) {
        float const angle = unit_random(seed, uint64_t(i)) * 6.2831853f;
        float const room = std::max(terrain_size / 2 - layout.level_radius - 10.0f, 1.0f);
        float const distance = layout.level_radius + 4.0f + room * unit_random(seed, uint64_t(i + 50));
        float const x = std::cos(angle) * distance, z = std::sin(angle) * distance;
        float const size = 0.8f + 2.5f * unit_random(seed, uint64_t(i + 100));
        glm::mat4 const at = glm::scale(placed({ x, terrain_height(id, layout, x, z), z }, angle), glm::vec3(size));
        level.add(fmt::format("Boulder_{}", i), "StaticMeshActor", boulder_id, rock_material_id("silicate"), at,
            ColliderGeometry(hull), "rock");
    }
    level.light("Sun", SceneLightKind::Directional, { 0, layout.ground + 50, 0 }, { 1.0f, 0.92f, 0.8f }, 6.0f);
    level.light("Sky", SceneLightKind::Sky, { 0, 0, 0 }, { 0.5f, 0.6f, 0.8f }, 1.0f);
    return {};
}

} // namespace

std::vector<std::string> const& station_interior_ids()
{
    static std::vector<std::string> const ids = { "interiors/hangar_bay", "interiors/concourse" };
    return ids;
}

Result<void> cook_walkable_scene(AssetSet& set, std::string const& id, sim::LandingSiteSpec const* site)
{
    if (set.contains(AssetKind::Scene, id))
        return {};
    Level level;
    level.scene.version = 2;
    level.scene.id = id;
    level.scene.source_level = "/Game/Levels/" + id;
    level.collision.version = 2;
    level.collision.id = id;
    if (id == "interiors/hangar_bay") {
        Kit const kit = TRY(cook_kit(set));
        build_room(level, kit, 6, 6, false, 7);
    } else if (id == "interiors/concourse") {
        Kit const kit = TRY(cook_kit(set));
        build_room(level, kit, 2, 6, true, 2);
    } else {
        TRY(build_landing_site(set, level, id, site_layout(site)));
    }
    // Both documents carry the identity of the level they came from.
    std::string const identity = "level:" + id;
    std::string const hash = ContentHash::of({ reinterpret_cast<uint8_t const*>(identity.data()), identity.size() }).to_hex();
    level.scene.content_hash = hash;
    level.collision.content_hash = hash;
    TRY(with_context(check_scene_pair(level.collision, level.scene), "cooking scene " + id));
    TRY(set.add_scene_text(id, TRY(description_text(level.scene))));
    return set.add_collision_scene_text(id, TRY(description_text(level.collision)));
}

} // namespace tervanix::cook
