#include "tools/cook/interiors.h"

#include "assetfmt/collision_scene.h"
#include "assetfmt/scene.h"
#include "common/content_hash.h"
#include "tools/cook/materials.h"
#include "tools/cook/mesh_builder.h"
#include "tools/cook/noise.h"
#include "tools/cook/station_interiors.h"

#include "sim/planet_appearance.h"

#include <fmt/format.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tervanix::cook {

using namespace assetfmt;

namespace {

constexpr float tile = 4.0f; // floor cell width, metres
// The land drawn round a site reaches past its cliffs as far as the on-foot
// view sees from the site's edge, on 4 m cells whose lines fall on the
// cliffs' faces' midlines.
constexpr float terrain_size = 240.0f;
constexpr int terrain_cells = 60;
// The cliffs round a site: their thickness, and how far they stand above the
// highest the rough land round the level ground rises and sink below it.
constexpr float cliff_thickness = 2 * (surface_half_size - surface_walkable_half_size);
constexpr float cliff_rise = 8.0f;
constexpr float cliff_root = 10.0f;
// The on-foot camera looks north-east and down from the south-west: a cliff
// on the south or west edge would stand between it and a pilot held there.
// Those two edges are a low rim instead, this high over the level ground the
// land eases down to before it (well over what a stride steps up) and this
// thick, with the land beyond falling away; the rough land rises over this
// band inside the rim, and is level for a cell's width before it.
constexpr float near_rim_height = 0.8f;
constexpr float near_rim_thickness = 1.0f;
constexpr float near_rim_band = 20.0f;
constexpr float near_rim_level = 4.0f;
// The sky is a sphere this far round the site: past the far end of the sun's
// shadow, so it casts none.
constexpr float sky_radius = 1500.0f;
// The on-foot camera looks north-east and down from the south-west, so the
// faces it sees face this way. A site whose sun shines on them less than this
// (the cosine between the way to the sun and their facing, seen from above)
// is lit from beyond what the camera sees: a pilot there shows its dark side,
// and in the shadow of a cliff it would be lost in black. It takes a fill
// light from the camera's side of the sky, of this strength at the site's
// middle (its colour times the strength, as the sun's is its colour times
// a tenth of its intensity).
glm::vec3 const camera_facing { -0.70710678f, -0.70710678f, 0.0f };
constexpr float fill_below_sunlight = 0.0f;
constexpr float fill_strength = 2.0f;
// The fill is a point light up in the sky on that side, far enough that it
// falls on every part of the site much alike (within about a third), the way
// light from a quarter of the sky would, and reaching well past the site.
constexpr float fill_distance = 400.0f;
constexpr float fill_range = 2500.0f;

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

// At `at`, turned by `yaw` radians about the vertical (z).
glm::mat4 standing(glm::vec3 at, float yaw)
{
    return glm::rotate(glm::translate(glm::mat4(1.0f), at), yaw, glm::vec3(0, 0, 1));
}

// A level being put together: every instance, and its collider when it has one.
struct Level {
    SceneDef scene;
    CollisionScene collision;

    void add(std::string actor, std::string actor_class, std::string const& mesh, std::string const& material,
        glm::mat4 const& transform, std::optional<ColliderGeometry> geometry, std::string surface,
        CollisionResponse response = CollisionResponse::QueryAndPhysics,
        std::string component = "StaticMeshComponent0")
    {
        SceneInstance instance;
        instance.actor = std::move(actor);
        instance.actor_class = std::move(actor_class);
        instance.component = std::move(component);
        instance.mesh = mesh;
        instance.materials = { material };
        instance.transform = scene_transform(transform);
        scene.actor_classes[instance.actor_class] += 1;
        if (geometry)
            add_collider(instance, transform, *geometry, std::move(surface), response);
        scene.instances.push_back(std::move(instance));
    }

    // A collider standing for `instance`, placed by `transform`.
    void add_collider(SceneInstance const& instance, glm::mat4 const& transform, ColliderGeometry geometry,
        std::string surface, CollisionResponse response)
    {
        SceneCollider collider;
        collider.id = uint32_t(collision.colliders.size());
        collider.actor = instance.actor;
        collider.component = instance.component;
        collider.transform = scene_transform(transform);
        collider.response = response;
        collider.geometry = std::move(geometry);
        collider.surface = { std::move(surface) };
        collision.colliders.push_back(std::move(collider));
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

// The landing pad of a landing site: a floor tile stretched under the ship.
Result<BoxPiece> cook_pad(AssetSet& set)
{
    BoxPiece const pad { "interiors/meshes/floor_tile", std::string(material_ids::warning), { tile / 2, tile / 2, 0.1f } };
    if (!set.contains(AssetKind::Mesh, pad.mesh_id))
        TRY(set.add_mesh(pad.mesh_id, box_mesh("surface", pad.half), std::vector { std::string(material_ids::floor) }));
    return pad;
}

// Station rooms stand with z up, floors' tops at z = 0, on 4 m cells; they
// are put together from the pieces of the interior kit in one style and
// finish, as player station interiors are.
struct KitLook {
    std::string style;
    std::string finish;
};

constexpr float wall_z = 1.5f;   // wall centre height: walls are 3 m
// Half the walls' thickness: their inner face stands this far in from the
// room's edge. Furniture along a wall stands against that face, leaving no
// slot narrower than a walker to wedge into.
constexpr float wall_half_thickness = 0.12f;
constexpr float cover_height = 1.3f; // of a crate standing free as cover
constexpr float half_pi = 1.5707963f;

// Door leaves keep their triangles: the door store takes them out of the
// collision world while a door is open and puts them back when it closes.
struct DoorMeshes {
    std::string leaf = "interiors/meshes/door_leaf";
    std::string hangar = "interiors/meshes/hangar_door";
    glm::vec3 leaf_half { 1.1f, 0.06f, 1.3f };
    glm::vec3 hangar_half { 3.9f, 0.15f, 1.5f };
};

Result<DoorMeshes> cook_door_meshes(AssetSet& set)
{
    DoorMeshes const doors;
    if (!set.contains(AssetKind::Mesh, doors.leaf))
        TRY(set.add_mesh(doors.leaf, box_mesh("surface", doors.leaf_half), std::vector { std::string(material_ids::door) }));
    if (!set.contains(AssetKind::Mesh, doors.hangar))
        TRY(set.add_mesh(
            doors.hangar, box_mesh("surface", doors.hangar_half), std::vector { std::string(material_ids::door) }));
    return doors;
}

glm::mat4 kit_placement(glm::vec3 centre, int quarter_turns, glm::vec3 size)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), centre);
    m = glm::rotate(m, float(quarter_turns) * half_pi, glm::vec3(0, 0, 1));
    return glm::scale(m, size);
}

// One kit piece: each part an instance of the kit's box mesh, and one box
// collider over the whole piece on its first part.
// `height`, when given, stretches the piece to it in place of the kit's.
void add_kit_piece(Level& level, KitLook const& look, std::string const& piece, std::string actor, glm::vec3 centre,
    int quarter_turns, std::optional<float> height = std::nullopt)
{
    assetfmt::StationKit const& kit = station_interior_kit();
    auto const& size = kit.pieces.at(piece).size;
    glm::mat4 const placement = kit_placement(centre, quarter_turns, { size[0], size[1], height.value_or(size[2]) });
    auto const& parts = kit_piece_parts(kit, look.style, piece);
    for (size_t k = 0; k < parts.size(); ++k) {
        level.add(actor, "StationKitPiece", kit.mesh, kit_part_material(kit, look.style, look.finish, parts[k].material),
            placement * kit_part_matrix(parts[k]), std::nullopt, "", CollisionResponse::QueryAndPhysics,
            fmt::format("Part{}", k));
    }
    OrientedBox box;
    box.half_extents = { 0.5f, 0.5f, 0.5f };
    level.add_collider(level.scene.instances[level.scene.instances.size() - parts.size()], placement, box, "metal",
        CollisionResponse::QueryAndPhysics);
}

void add_door(Level& level, std::string actor, std::string const& mesh, glm::vec3 centre, int quarter_turns,
    std::string_view material = material_ids::door)
{
    glm::mat4 const placement = kit_placement(centre, quarter_turns, glm::vec3(1));
    level.add(std::move(actor), "DoorActor", mesh, std::string(material), placement,
        ColliderGeometry(TriangleMesh { mesh }), "door");
}

// A room of `across` x `deep` cells, x from -width / 2 to width / 2 and y
// from 0 to depth. An edge of a wall run is a wall, a door (two posts and a
// leaf) or, on the front of a hangar, part of the hangar door.
struct RoomPlan {
    int across = 2;
    int deep = 2;
    bool hangar_door = false; // across the middle two cells of the front wall
    bool front_door = false;
    bool back_door = false;
    // Door leaves no door group opens take the walls' look, so that they do
    // not invite a walker to try them.
    bool sealed_doors = false;
    int crates = 0;
    // Crates standing free on the floor, by their middles (metres): cover
    // lower than the crates in stacks, above a walker's chest and below its
    // shoulder, so that one standing close behind fires over it and is hidden
    // from fire that comes down at it.
    std::vector<glm::vec2> cover;
    int benches = 0;
    bool dock_control = false;
    // Where along the right wall more service consoles stand, besides the
    // one at its middle. The on-foot view looks over the left wall, which
    // would hide a console standing against it.
    std::vector<float> right_wall_consoles;
};

void build_room(Level& level, KitLook const& look, DoorMeshes const& doors, RoomPlan const& plan)
{
    float const width = float(plan.across) * tile, depth = float(plan.deep) * tile;
    for (int x = 0; x < plan.across; ++x) {
        for (int y = 0; y < plan.deep; ++y)
            add_kit_piece(level, look, "floor", fmt::format("Floor_{}_{}", x, y),
                { (float(x) + 0.5f) * tile - width / 2, (float(y) + 0.5f) * tile, -0.125f }, 0);
    }
    // One run of edges; `along` steps from edge to edge, `turns` turns the pieces to it.
    auto const wall_run = [&](std::string const& name, int count, glm::vec3 start, glm::vec3 along, int turns,
                              bool door, bool hangar) {
        for (int i = 0; i < count; ++i) {
            glm::vec3 const centre = start + along * (float(i) + 0.5f) + glm::vec3(0, 0, wall_z);
            if (hangar && (i == count / 2 - 1 || i == count / 2))
                continue;
            if (door && i == count / 2) {
                glm::vec3 const step = glm::normalize(along) * 1.55f;
                add_kit_piece(level, look, "opening_post", name + "_PostA", centre - step, turns);
                add_kit_piece(level, look, "opening_post", name + "_PostB", centre + step, turns);
                add_door(level, "Door_" + name, doors.leaf, centre - glm::vec3(0, 0, wall_z - doors.leaf_half.z), turns,
                    plan.sealed_doors ? material_ids::wall : material_ids::door);
                continue;
            }
            add_kit_piece(level, look, "wall", fmt::format("{}_{}", name, i), centre, turns);
        }
        if (hangar)
            add_door(level, "HangarDoor_" + name, doors.hangar, start + along * (float(count) / 2)
                + glm::vec3(0, 0, doors.hangar_half.z), turns);
    };
    wall_run("WallFront", plan.across, { -width / 2, 0, 0 }, { tile, 0, 0 }, 0, plan.front_door, plan.hangar_door);
    wall_run("WallBack", plan.across, { -width / 2, depth, 0 }, { tile, 0, 0 }, 2, plan.back_door, false);
    wall_run("WallLeft", plan.deep, { -width / 2, 0, 0 }, { 0, tile, 0 }, 1, false, false);
    wall_run("WallRight", plan.deep, { width / 2, 0, 0 }, { 0, tile, 0 }, 3, false, false);

    float const inner_left = -width / 2 + wall_half_thickness;
    for (int i = 0; i < plan.crates; ++i)
        add_kit_piece(level, look, "crate", fmt::format("Crate_{}", i),
            { inner_left + 0.75f + float(i % 3) * 1.6f, depth - wall_half_thickness - 0.75f - float(i / 3) * 1.6f, 0.75f },
            i % 2);
    for (size_t i = 0; i < plan.cover.size(); ++i)
        add_kit_piece(level, look, "crate", fmt::format("Cover_{}", i), glm::vec3(plan.cover[i], cover_height / 2),
            int(i % 2), cover_height);
    // Benches and the console are 1 m deep once turned to the wall.
    for (int i = 0; i < plan.benches; ++i)
        add_kit_piece(level, look, "bench", fmt::format("Bench_{}", i),
            { inner_left + 0.5f, (float(i) + 1.0f) * depth / float(plan.benches + 1), 0.45f }, 1);
    float const right_console_x = width / 2 - wall_half_thickness - 0.5f;
    add_kit_piece(level, look, "console", "Console_0", { right_console_x, depth / 2, 0.8f }, 1);
    for (size_t i = 0; i < plan.right_wall_consoles.size(); ++i)
        add_kit_piece(level, look, "console", fmt::format("Console_{}", i + 1),
            { right_console_x, plan.right_wall_consoles[i], 0.8f }, 1);
    if (plan.dock_control)
        add_kit_piece(level, look, "dock_control", "DockControl_0", { -2, 3.5f, 0.8f }, 2);
    // At the on-foot view's exposure of 1 these lamps leave the floor under them
    // light grey and the deck between them readable; much brighter washes it white.
    for (int y = 0; y < plan.deep; y += 2)
        level.light(fmt::format("CeilingLight_{}", y), SceneLightKind::Point, { 0, (float(y) + 0.5f) * tile, 2.8f },
            { 1.0f, 0.95f, 0.85f }, 60.0f);
}

// Where a landing site's ground is level: its height and how far from the
// origin the level ground reaches, in metres. A site stands with z up, as
// every walkable scene does: the poses of its spawn and its parked ship give
// the ground's height in their third coordinate.
struct SiteLayout {
    float ground = 0;
    float level_radius = 14;
    glm::vec3 pad { 25, 10, 0 };
};

SiteLayout site_layout(SurfaceSite const* surface)
{
    SiteLayout layout;
    if (!surface || !surface->site)
        return layout;
    auto const& spawn = surface->site->spawn.pos;
    auto const& parked = surface->site->parked_ship.pos;
    layout.ground = float(std::min(spawn[2], parked[2]));
    layout.pad = { float(parked[0]), float(parked[1]), layout.ground };
    float const reach = std::max(std::hypot(float(spawn[0]), float(spawn[1])), std::hypot(layout.pad.x, layout.pad.y));
    layout.level_radius = reach + 10.0f;
    return layout;
}

// How a landing site looks: its ground in the colour of its planet's middle
// land, under a sky of its planet's air (near black without air), in the
// light of its zone's star, which falls along the star's direction. A site
// of no known planet keeps a brown ground under a pale blue sky.
struct SiteLook {
    glm::vec3 ground { 0.50f, 0.42f, 0.34f };
    glm::vec3 sky { 0.35f, 0.45f, 0.60f };
    glm::vec3 sun_colour { 1.0f, 0.92f, 0.8f };
    glm::vec3 sun_direction { 0.446f, 0.305f, -0.841f };
    // The fill light's strength: 0 where the sun lights the faces the
    // camera sees.
    float fill = 0;
};

SiteLook site_look(SurfaceSite const* surface)
{
    SiteLook look;
    if (!surface)
        return look;
    if (surface->body) {
        sim::PlanetAppearance const appearance
            = sim::planet_appearance(surface->body->planet_class, surface->body->seed);
        look.ground = appearance.land[1];
        float const air = std::clamp(surface->body->atmosphere, 0.0f, 1.0f);
        look.sky = glm::mix(glm::vec3(0.01f, 0.012f, 0.02f), appearance.atmosphere, air);
    }
    auto const& star = surface->star;
    glm::vec3 const direction(float(star.direction[0]), float(star.direction[1]), float(star.direction[2]));
    if (glm::length(direction) > 0 && direction.z < 0)
        look.sun_direction = glm::normalize(direction);
    glm::vec3 const colour(star.color[0], star.color[1], star.color[2]);
    if (colour.r > 0 || colour.g > 0 || colour.b > 0)
        look.sun_colour = colour / std::max({ colour.r, colour.g, colour.b });
    glm::vec3 const to_sun = -look.sun_direction;
    glm::vec2 const level(to_sun.x, to_sun.y);
    float const facing_sun = glm::length(level) > 0
        ? glm::dot(glm::normalize(level), glm::vec2(camera_facing.x, camera_facing.y))
        : 1.0f;
    if (facing_sun < fill_below_sunlight)
        look.fill = fill_strength;
    return look;
}

// A turn whose +x axis is `axis` (of unit length), about a level y axis.
glm::mat4 facing_along(glm::vec3 at, glm::vec3 axis)
{
    glm::vec3 const side = std::fabs(axis.z) > 0.999f ? glm::vec3(0, 1, 0) : glm::normalize(glm::cross(glm::vec3(0, 0, 1), axis));
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(axis, 0);
    m[1] = glm::vec4(side, 0);
    m[2] = glm::vec4(glm::cross(axis, side), 0);
    m[3] = glm::vec4(at, 1);
    return m;
}

float terrain_roughness(std::string const& id)
{
    return id.find("canyon") != std::string::npos || id.find("ridge") != std::string::npos ? 9.0f : 4.0f;
}

// The top of the far cliffs, above the highest the rough land rises.
float cliff_top(std::string const& id, SiteLayout const& layout)
{
    return layout.ground + terrain_roughness(id) * 1.3f + cliff_rise;
}

float terrain_height(std::string const& id, SiteLayout const& layout, float x, float y)
{
    uint64_t const seed = seed_of(id);
    float const rough = terrain_roughness(id);
    float const h = fractal_noise(glm::vec3(x / 40.0f, y / 40.0f, 0.5f), seed, 4) * rough;
    // How far inside the near rim (south and west) and past the far cliffs'
    // outer faces (north and east) the point lies.
    float const inside_rim = std::min(x, y) + surface_walkable_half_size;
    float const past_far = std::max(x, y) - surface_walkable_half_size - cliff_thickness;
    // Beyond the near rim the land falls away from the site, so that it never
    // stands between the camera and the site; beyond the far cliffs it is the
    // upland they are the face of.
    if (inside_rim < -near_rim_thickness)
        return layout.ground - (-inside_rim - near_rim_thickness) * (0.45f + 0.15f * h / rough);
    if (past_far > 0)
        return cliff_top(id, layout) + std::fabs(h) * 0.5f;
    // Level ground where the landing pad and the spawn point are, rising
    // into the rough land around them, and back down to the near rim.
    float const rise = std::clamp((std::sqrt(x * x + y * y) - layout.level_radius) / 14.0f, 0.0f, 1.0f);
    float const ease = std::clamp((inside_rim - near_rim_level) / near_rim_band, 0.0f, 1.0f);
    return layout.ground + (std::fabs(h) + rough * 0.3f) * rise * ease;
}

// Spreads a mesh's texture over `ground_texture_metres` rather than the
// builder's 4 m.
MeshData with_ground_uvs(MeshData mesh)
{
    float const scale = 4.0f / ground_texture_metres;
    for (Vertex& v : mesh.vertices)
        v.uv = { v.uv[0] * scale, v.uv[1] * scale };
    return mesh;
}

MeshData terrain_mesh(std::string const& id, SiteLayout const& layout)
{
    MeshBuilder mesh;
    mesh.slot("ground");
    float const cell = terrain_size / terrain_cells;
    auto const point = [&](int i, int j) {
        float const x = -terrain_size / 2 + float(i) * cell, y = -terrain_size / 2 + float(j) * cell;
        return glm::vec3(x, y, terrain_height(id, layout, x, y));
    };
    // Counter-clockwise seen from above: the ground faces up.
    for (int i = 0; i < terrain_cells; ++i) {
        for (int j = 0; j < terrain_cells; ++j)
            mesh.quad(point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1));
    }
    return with_ground_uvs(std::move(mesh).finish());
}

MeshData boulder_mesh(uint64_t seed)
{
    MeshBuilder mesh;
    mesh.slot("rock");
    mesh.sphere(1, [seed](glm::vec3 d) { return 1.0f + 0.3f * fractal_noise(d * 1.5f, seed, 2); });
    return std::move(mesh).finish();
}

// The site's own materials.
struct SiteMaterials {
    std::string ground; // "terrain/site_ground/{id}"
    std::string rock;   // "terrain/site_rock/{id}": the cliffs and rims
    std::string sky;    // "terrain/site_sky/{id}"
};

// The cliffs and rims take a darker, greyer shade of the ground, so that the
// top of a rim reads apart from the ground before it.
Result<SiteMaterials> cook_site_materials(AssetSet& set, std::string const& id, SiteLook const& look)
{
    SiteMaterials const materials { "terrain/site_ground/" + id, "terrain/site_rock/" + id, "terrain/site_sky/" + id };
    float const grey = glm::dot(look.ground, glm::vec3(0.2126f, 0.7152f, 0.0722f));
    glm::vec3 const rock = glm::mix(look.ground, glm::vec3(grey), 0.35f) * 0.7f;
    if (!set.contains(AssetKind::Material, materials.ground))
        TRY(set.add_material(materials.ground, surface(texture_ids::ground, look.ground, 0.0f, 0.95f)));
    if (!set.contains(AssetKind::Material, materials.rock))
        TRY(set.add_material(materials.rock, surface(texture_ids::ground, rock, 0.0f, 0.9f)));
    if (!set.contains(AssetKind::Material, materials.sky))
        TRY(set.add_material(materials.sky, glowing(look.sky, 1.0f, BlendMode::Opaque)));
    return materials;
}

// Cliffs along the far (north and east) edges of the site's square, from
// below the ground to above the highest rough land, and a low rim along the
// near (south and west) ones; their inner faces stand where the walkable
// square ends, and each is drawn as the box that holds the walker.
Result<void> add_cliffs(AssetSet& set, Level& level, std::string const& id, SiteLayout const& layout,
    std::string const& rock)
{
    float const bottom = layout.ground - cliff_root;
    // A cliff runs past the site's corners into the cliff across them; a rim
    // ends where the other rim meets it at the near corner.
    auto const wall = [&](std::string mesh_id, float half_length, float top, float thickness) -> Result<BoxPiece> {
        BoxPiece const piece { std::move(mesh_id), rock, { half_length, thickness / 2, (top - bottom) / 2 } };
        if (!set.contains(AssetKind::Mesh, piece.mesh_id))
            TRY(set.add_mesh(piece.mesh_id, with_ground_uvs(box_mesh("ground", piece.half)), std::vector { rock }));
        return piece;
    };
    BoxPiece const cliff
        = TRY(wall("terrain/cliffs/" + id, surface_half_size + cliff_thickness, cliff_top(id, layout), cliff_thickness));
    BoxPiece const rim = TRY(wall("terrain/rims/" + id, surface_walkable_half_size + near_rim_thickness,
        layout.ground + near_rim_height, near_rim_thickness));
    struct Side {
        glm::vec2 out;
        BoxPiece const* piece;
    };
    Side const sides[] = { { { 0, 1 }, &cliff }, { { 0, -1 }, &rim }, { { 1, 0 }, &cliff }, { { -1, 0 }, &rim } };
    for (int i = 0; i < 4; ++i) {
        BoxPiece const& piece = *sides[i].piece;
        glm::vec2 const middle = sides[i].out * (surface_walkable_half_size + piece.half.y);
        glm::vec3 const at { middle, bottom + piece.half.z };
        level.add_box(fmt::format("Cliff_{}", i), "StaticMeshActor", piece, standing(at, i < 2 ? 0.0f : 1.5707964f), "rock");
    }
    return {};
}

// The fill light of a site the sun lights from beyond the camera's view: up
// in the sky on the camera's side, in the sun's colour, with the look's
// strength at the site's middle (a local light's intensity falls off with the
// square of the distance).
void add_sky_fill(Level& level, SiteLayout const& layout, SiteLook const& look)
{
    glm::vec3 const at = glm::vec3(0, 0, layout.ground)
        + glm::normalize(glm::vec3(camera_facing.x, camera_facing.y, 1.0f)) * fill_distance;
    level.light("SkyFill", SceneLightKind::Point, at, look.sun_colour, look.fill * fill_distance * fill_distance);
    level.scene.lights.back().attenuation_radius = fill_range;
}

Result<void> build_landing_site(
    AssetSet& set, Level& level, std::string const& id, SiteLayout const& layout, SiteLook const& look)
{
    SiteMaterials const materials = TRY(cook_site_materials(set, id, look));
    std::string const& ground = materials.ground;
    std::string const terrain_id = "terrain/meshes/" + id;
    if (!set.contains(AssetKind::Mesh, terrain_id))
        TRY(set.add_mesh(terrain_id, terrain_mesh(id, layout), std::vector { ground }));
    level.add("Landscape_0", "Landscape", terrain_id, ground, glm::mat4(1.0f), ColliderGeometry(TriangleMesh { terrain_id }),
        "rock");
    TRY(add_cliffs(set, level, id, layout, materials.rock));
    BoxPiece const pad = TRY(cook_pad(set));
    // A floor tile stretched three times across, its top a few centimetres
    // above the level ground.
    level.add_box("LandingPad_0", "StaticMeshActor", pad,
        glm::scale(standing(layout.pad - glm::vec3(0, 0, 0.05f), 0), glm::vec3(3, 3, 1)), "metal");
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
        float const room = std::max(surface_walkable_half_size - layout.level_radius - 10.0f, 1.0f);
        float const distance = layout.level_radius + 4.0f + room * unit_random(seed, uint64_t(i + 50));
        float const x = std::cos(angle) * distance, y = std::sin(angle) * distance;
        float const size = 0.8f + 2.5f * unit_random(seed, uint64_t(i + 100));
        glm::mat4 const at = glm::scale(standing({ x, y, terrain_height(id, layout, x, y) }, angle), glm::vec3(size));
        level.add(fmt::format("Boulder_{}", i), "StaticMeshActor", boulder_id, rock_material_id("silicate"), at,
            ColliderGeometry(hull), "rock");
    }
    std::string const sky_id = "terrain/meshes/sky";
    if (!set.contains(AssetKind::Mesh, sky_id)) {
        MeshBuilder dome;
        dome.slot("sky");
        dome.sphere(3, [](glm::vec3) { return 1.0f; });
        TRY(set.add_mesh(sky_id, std::move(dome).finish(), std::vector { materials.sky }));
    }
    level.add("Sky_0", "StaticMeshActor", sky_id, materials.sky,
        glm::scale(glm::translate(glm::mat4(1.0f), { 0, 0, layout.ground }), glm::vec3(sky_radius)), std::nullopt, "");
    // A directional light shines along its +x axis: the sun's falls the way
    // the zone's star light travels.
    glm::vec3 const sun_at { 0, 0, layout.ground + 50 };
    level.light("Sun", SceneLightKind::Directional, sun_at, look.sun_colour, 10.0f);
    level.scene.lights.back().transform = scene_transform(facing_along(sun_at, look.sun_direction));
    level.light("Sky", SceneLightKind::Sky, { 0, 0, 0 }, look.sky, 1.0f);
    if (look.fill > 0)
        add_sky_fill(level, layout, look);
    return {};
}

// The level a walkable scene id belongs to: a landing site's, or its own.
std::string level_of(std::string const& id, SurfaceSite const* surface)
{
    return surface && surface->site ? surface->site->scene : id;
}

} // namespace

std::vector<std::string> const& station_interior_ids()
{
    static std::vector<std::string> const ids = { "interiors/hangar_bay", "interiors/concourse" };
    return ids;
}

Result<void> cook_walkable_scene(AssetSet& set, std::string const& id, SurfaceSite const* site)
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
        // Cover on the way from the boarding zone to the relay console: two
        // crates north of the way, between it and the trooper's post, and
        // two north-west of the console, between it and the commander's bay.
        RoomPlan const plan { .across = 6, .deep = 6, .hangar_door = true, .back_door = true, .crates = 7,
            .cover = { { 4.4f, 9.4f }, { 5.9f, 9.4f }, { 8.2f, 13.8f }, { 9.7f, 14.3f } }, .dock_control = true };
        build_room(level, { "frontier", "blue" }, TRY(cook_door_meshes(set)), plan);
    } else if (id == "interiors/concourse") {
        // Every service but Dock Control (at the middle console) and the
        // jukebox keeps a console behind its point: Pilot Services, the
        // technology specialist, the weapon workbench, the contracts agent
        // and the market, from the front wall on. The floor between Dock
        // Control and the agent is out of every console's reach, clear of
        // the left wall the view looks over.
        RoomPlan const plan { .across = 2, .deep = 6, .front_door = true, .back_door = true, .sealed_doors = true,
            .crates = 2, .benches = 3, .right_wall_consoles = { 3, 6, 9, 20.5f, 22.6f } };
        build_room(level, { "occupied", "green" }, TRY(cook_door_meshes(set)), plan);
    } else {
        // A site's render scene and its collision scene are two ids of one
        // level: both are built from the render scene's id, and both carry
        // its identity, so that a client loading the one and the other finds
        // the same ground with the same content hash.
        TRY(build_landing_site(set, level, level_of(id, site), site_layout(site), site_look(site)));
    }
    // Both documents carry the identity of the level they came from.
    std::string const identity = "level:" + level_of(id, site);
    std::string const hash = ContentHash::of({ reinterpret_cast<uint8_t const*>(identity.data()), identity.size() }).to_hex();
    level.scene.content_hash = hash;
    level.collision.content_hash = hash;
    TRY(with_context(check_scene_pair(level.collision, level.scene), "cooking scene " + id));
    TRY(set.add_scene_text(id, TRY(description_text(level.scene))));
    return set.add_collision_scene_text(id, TRY(description_text(level.collision)));
}

} // namespace tervanix::cook
