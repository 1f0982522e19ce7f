/*
 * Models hulls, weapons, missiles and drones from their game definitions and adds each to the
 * asset set as a prefab. The cook functions share one path: fill a MeshBuilder slot by slot,
 * finish it, let materials_for choose a material for each slot by name, then add the parts. Slot
 * names therefore tie the modelling code to materials_for. build_body also returns the exhausts it
 * modelled, which add_flares turns into flare parts at the same places.
 */
#include "tools/cook/ships.h"

#include "tools/cook/materials.h"
#include "tools/cook/mesh_builder.h"
#include "tools/cook/prefab_builder.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace tervanix::cook {

using assetfmt::PartRole;

namespace {

// Flares share this one mesh, which is cooked once and scaled for each exhaust by the part's
// transform.
constexpr std::string_view flare_mesh_id = "fx/flare_quad";

// An eight-sided section of a body: half width, half height, height of its
// centre, with bevelled corners.
LoftRing section(float x, float half_width, float half_height, float z = 0, float bevel = 0.3f)
{
    // The bevel is the share cut from each half size: a half width of 1 with bevel 0.3 puts
    // corners at y = 1 and y = 0.7. Rings from here have eight points in the same order, so those
    // of a loft correspond one to one.
    float const bw = half_width * (1 - bevel), bh = half_height * (1 - bevel);
    return { x,
        { { half_width, z - bh }, { half_width, z + bh }, { bw, z + half_height }, { -bw, z + half_height },
            { -half_width, z + bh }, { -half_width, z - bh }, { -bw, z - half_height }, { bw, z - half_height } } };
}

// A flat wing on both sides: root chord from `root_back` to `root_front` at
// |y| = `root_y`, tip chord at |y| = `tip_y` starting `sweep` metres behind
// the root's leading edge.
void wings(MeshBuilder& mesh, float root_back, float root_front, float root_y, float tip_y, float sweep,
    float tip_chord, float thickness, float z)
{
    for (float side : { 1.0f, -1.0f }) {
        // For a Dart of r = 10 the root runs from -8.1 to 0; a sweep of 6.3 and a tip chord of 2.7
        // put the tip between -6.3 and -9, level with the stern.
        float const tip_front = root_front - sweep, tip_back = tip_front - tip_chord;
        glm::vec3 const a(root_back, side * root_y, z), b(root_front, side * root_y, z);
        glm::vec3 const c(tip_front, side * tip_y, z), d(tip_back, side * tip_y, z);
        glm::vec3 const up(0, 0, thickness / 2);
        auto const face = [&](glm::vec3 p, glm::vec3 q, glm::vec3 r, glm::vec3 s) {
            // Mirroring in y reverses the winding, so the far side takes its corners backwards to
            // keep its faces outward.
            if (side > 0)
                mesh.quad(p, q, r, s);
            else
                mesh.quad(s, r, q, p);
        };
        // Top, bottom, leading edge, trailing edge and tip. The root end stays open, so root_y has
        // to lie inside the body.
        face(a + up, b + up, c + up, d + up);
        face(d - up, c - up, b - up, a - up);
        face(b - up, c - up, c + up, b + up);
        face(d - up, a - up, a + up, d + up);
        face(c - up, d - up, d + up, c + up);
    }
}

struct Engine {
    glm::vec3 nozzle; // centre of the exhaust
    float radius;
};

// Models a housing that widens towards the nozzle and a glowing disc in it. The "engine" slot is
// left selected, so later geometry has to choose its own.
void engine(MeshBuilder& mesh, Engine const& e, float length)
{
    mesh.slot("trim");
    mesh.cylinder(e.nozzle + glm::vec3(length, 0, 0), e.nozzle, e.radius * 0.8f, e.radius, 8);
    mesh.slot("engine");
    // The disc ends 0.05 m behind the nozzle; flush with it, the glow would coincide with the
    // housing's end cap.
    mesh.cylinder(e.nozzle + glm::vec3(0.01f, 0, 0), e.nozzle - glm::vec3(0.05f, 0, 0), e.radius * 0.85f,
        e.radius * 0.85f, 8);
}

void cockpit(MeshBuilder& mesh, float x, float length, float half_width, float z, float height)
{
    mesh.slot("glass");
    // Highest in the middle, lower at the back, and narrowed and dropped by 0.3 of the height at
    // the front, so the glass slopes down to the nose.
    mesh.loft({ section(x - length / 2, half_width * 0.8f, height * 0.5f, z), section(x, half_width, height, z),
        section(x + length / 2, half_width * 0.3f, height * 0.3f, z - height * 0.3f) });
}

// What a hull style builds, for a ship of collision radius r.
std::vector<Engine> build_body(MeshBuilder& mesh, HullStyle style, float r)
{
    // The body spans -0.9r to 0.9r along x, which keeps its ends inside the collision radius.
    float const length = 1.8f * r;
    float const back = -length / 2, front = length / 2;
    std::vector<Engine> engines;
    mesh.slot("paint");
    switch (style) {
    case HullStyle::Dart:
        mesh.loft({ section(back, 0.22f * r, 0.16f * r), section(back + 0.3f * length, 0.28f * r, 0.2f * r),
            section(front - 0.25f * length, 0.18f * r, 0.14f * r), section(front, 0.02f * r, 0.02f * r, -0.05f * r) });
        mesh.slot("trim");
        wings(mesh, back + 0.05f * length, back + 0.5f * length, 0.2f * r, 0.85f * r, 0.35f * length, 0.15f * length,
            0.04f * r, -0.02f * r);
        cockpit(mesh, front - 0.35f * length, 0.25f * length, 0.1f * r, 0.16f * r, 0.08f * r);
        engines = { { { back, 0, 0 }, 0.12f * r } };
        break;
    case HullStyle::Miner:
        mesh.loft({ section(back, 0.35f * r, 0.3f * r), section(back + 0.2f * length, 0.45f * r, 0.38f * r),
            section(front - 0.3f * length, 0.42f * r, 0.35f * r), section(front, 0.25f * r, 0.22f * r, -0.05f * r) });
        mesh.slot("trim");
        for (float side : { 1.0f, -1.0f }) {
            mesh.box({ 0.05f * length, side * 0.5f * r, -0.05f * r }, { 0.3f * length, 0.08f * r, 0.08f * r });
            // A cross-piece near the front of each boom; it reaches y = 0.45r, into the boom that
            // begins at 0.42r.
            mesh.box({ 0.32f * length, side * 0.25f * r, -0.05f * r }, { 0.06f * r, 0.2f * r, 0.06f * r });
        }
        mesh.slot("hazard");
        // Centred near the height of the roof, so the lower half is sunk into the hull and no gap
        // shows.
        mesh.box({ -0.15f * length, 0, 0.38f * r }, { 0.12f * length, 0.3f * r, 0.04f * r });
        cockpit(mesh, front - 0.2f * length, 0.25f * length, 0.2f * r, 0.28f * r, 0.12f * r);
        engines = { { { back, 0.2f * r, 0 }, 0.14f * r }, { { back, -0.2f * r, 0 }, 0.14f * r } };
        break;
    case HullStyle::Freighter: {
        mesh.box({ 0, 0, 0 }, { 0.45f * length, 0.08f * r, 0.08f * r }); // spine
        mesh.loft({ section(front - 0.14f * length, 0.2f * r, 0.18f * r), section(front - 0.04f * length, 0.18f * r, 0.16f * r),
            section(front, 0.08f * r, 0.08f * r, -0.03f * r) });
        mesh.box({ back + 0.07f * length, 0, 0 }, { 0.07f * length, 0.3f * r, 0.22f * r });
        mesh.slot("trim");
        int const rows = 5;
        for (int i = 0; i < rows; ++i) {
            // Rows are 0.13 of the length apart and each box is 0.11 long, which leaves gaps of
            // 0.02. Four boxes surround the spine in each row.
            float const x = back + 0.2f * length + float(i) * 0.13f * length;
            for (float side : { 1.0f, -1.0f })
                for (float up : { 1.0f, -1.0f })
                    mesh.box({ x, side * 0.15f * r, up * 0.13f * r }, { 0.055f * length, 0.06f * r, 0.05f * r });
        }
        cockpit(mesh, front - 0.08f * length, 0.1f * length, 0.12f * r, 0.18f * r, 0.06f * r);
        for (float side : { 1.0f, -1.0f })
            for (float up : { 1.0f, -1.0f })
                engines.push_back({ { back, side * 0.16f * r, up * 0.11f * r }, 0.09f * r });
        break;
    }
    case HullStyle::Gunship:
        mesh.loft({ section(back, 0.3f * r, 0.18f * r), section(back + 0.35f * length, 0.36f * r, 0.22f * r),
            section(front - 0.15f * length, 0.22f * r, 0.15f * r), section(front, 0.05f * r, 0.05f * r, -0.04f * r) });
        mesh.slot("trim");
        wings(mesh, back + 0.02f * length, back + 0.55f * length, 0.3f * r, 0.62f * r, 0.3f * length, 0.2f * length,
            0.05f * r, 0.0f);
        for (float side : { 1.0f, -1.0f })
            mesh.box({ back + 0.1f * length, side * 0.62f * r, 0 }, { 0.12f * length, 0.05f * r, 0.09f * r });
        cockpit(mesh, front - 0.3f * length, 0.2f * length, 0.12f * r, 0.2f * r, 0.08f * r);
        engines = { { { back, 0.16f * r, 0 }, 0.11f * r }, { { back, -0.16f * r, 0 }, 0.11f * r } };
        break;
    case HullStyle::Frigate:
        mesh.loft({ section(back, 0.22f * r, 0.2f * r), section(back + 0.15f * length, 0.3f * r, 0.22f * r),
            section(front - 0.3f * length, 0.2f * r, 0.16f * r), section(front - 0.05f * length, 0.12f * r, 0.1f * r),
            section(front, 0.03f * r, 0.03f * r) });
        mesh.slot("trim");
        for (float side : { 1.0f, -1.0f }) {
            mesh.loft({ section(back + 0.15f * length, 0.06f * r, 0.08f * r, 0),
                section(front - 0.35f * length, 0.08f * r, 0.1f * r) });
            // section() is centred on y = 0, so a body off to the side needs a placement.
            mesh.place(glm::translate(glm::mat4(1.0f), glm::vec3(0, side * 0.27f * r, 0)));
            mesh.loft({ section(back + 0.2f * length, 0.07f * r, 0.07f * r), section(front - 0.4f * length, 0.05f * r, 0.05f * r) });
            // The next pass and the wings would otherwise be shifted sideways as well.
            mesh.place(glm::mat4(1.0f));
        }
        wings(mesh, back + 0.02f * length, back + 0.25f * length, 0.2f * r, 0.45f * r, 0.15f * length, 0.08f * length,
            0.03f * r, -0.1f * r);
        // Returns to the hull's slot, so the fin takes the ship's colour without adding a slot.
        mesh.slot("paint");
        mesh.box({ back + 0.1f * length, 0, 0.3f * r }, { 0.08f * length, 0.02f * r, 0.12f * r }); // fin
        cockpit(mesh, front - 0.45f * length, 0.12f * length, 0.1f * r, 0.2f * r, 0.06f * r);
        engines = { { { back, 0, 0.08f * r }, 0.1f * r }, { { back, 0.13f * r, -0.06f * r }, 0.08f * r },
            { { back, -0.13f * r, -0.06f * r }, 0.08f * r } };
        break;
    case HullStyle::Fighter:
        mesh.loft({ section(back, 0.16f * r, 0.14f * r), section(back + 0.4f * length, 0.2f * r, 0.16f * r),
            section(front, 0.03f * r, 0.03f * r, -0.03f * r) });
        mesh.slot("trim");
        for (float up : { 1.0f, -1.0f }) {
            // Each wings() call makes both sides, so rolling one pair by 0.35 radians and another
            // by -0.35 gives an X seen from the front.
            mesh.place(glm::rotate(glm::mat4(1.0f), up * 0.35f, glm::vec3(1, 0, 0)));
            wings(mesh, back + 0.05f * length, back + 0.35f * length, 0.12f * r, 0.75f * r, 0.05f * length,
                0.25f * length, 0.03f * r, 0);
            mesh.place(glm::mat4(1.0f));
        }
        cockpit(mesh, 0.1f * length, 0.25f * length, 0.09f * r, 0.14f * r, 0.07f * r);
        engines = { { { back, 0, 0 }, 0.1f * r } };
        break;
    }
    // Housings come last because engine() changes the slot; their length is 0.08 of the ship's.
    for (Engine const& e : engines)
        engine(mesh, e, 0.08f * length);
    return engines;
}

MeshData flare_mesh()
{
    // Two crossed quads facing backwards, one metre across.
    MeshBuilder mesh;
    mesh.slot("flare");
    mesh.quad({ 0, 0.5f, -0.5f }, { 0, -0.5f, -0.5f }, { 0, -0.5f, 0.5f }, { 0, 0.5f, 0.5f });
    // The same square wound the other way, so the flare has a face towards +x as well as one
    // towards -x.
    mesh.quad({ 0, -0.5f, -0.5f }, { 0, 0.5f, -0.5f }, { 0, 0.5f, 0.5f }, { 0, -0.5f, 0.5f });
    return std::move(mesh).finish();
}

Result<void> add_flares(AssetSet& set, PrefabBuilder& prefab, std::vector<Engine> const& engines)
{
    MeshData const flare = flare_mesh();
    for (Engine const& e : engines) {
        // Set back 0.1 m to clear the glowing disc, which engine() lets stick out by 0.05 m.
        assetfmt::PartTransform transform = moved_to(e.nozzle.x - 0.1f, e.nozzle.y, e.nozzle.z);
        // The quad is one metre across, so the scale is the width: a nozzle of radius 0.5 gets a
        // flare of 1.1 m, a little wider than its opening.
        transform.scale = { 1, e.radius * 2.2f, e.radius * 2.2f };
        TRY(prefab.add_part(set, std::string(flare_mesh_id), flare, { std::string(material_ids::flare) }, PartRole::Flare,
            transform));
    }
    return {};
}

// The materials for a mesh's slots by their names.
std::vector<std::string> materials_for(MeshData const& mesh, std::string const& paint)
{
    std::vector<std::string> materials;
    // The list follows the mesh's slot order, one entry each. A name without a case here, such as
    // "dark", gets dark metal, so a misspelt slot shows up as the wrong material and not as an
    // error.
    for (std::string const& slot : mesh.slot_names) {
        if (slot == "paint")
            materials.push_back(paint);
        else if (slot == "trim")
            materials.emplace_back(material_ids::trim);
        else if (slot == "hazard")
            materials.emplace_back(material_ids::warning);
        else if (slot == "glass")
            materials.emplace_back(material_ids::glass);
        else if (slot == "engine")
            materials.emplace_back(material_ids::engine_glow);
        else
            materials.emplace_back(material_ids::dark_metal);
    }
    return materials;
}

Result<void> cook_hull_prefab(AssetSet& set, std::string const& prefab_id, HullStyle style, float radius,
    std::vector<sim::HardpointDef> const& hardpoints, std::vector<std::string> const& colours)
{
    MeshBuilder mesh;
    std::vector<Engine> const engines = build_body(mesh, style, radius);
    // build_body leaves another slot selected; the mounts join the triangles already in "trim".
    mesh.slot("trim");
    for (sim::HardpointDef const& mount : hardpoints) {
        float const x = float(mount.local_pos[0]), y = float(mount.local_pos[1]);
        float const top = float(mount.mount_height), pad = 0.5f * float(mount.mount_scale);
        // The pad reaches from its top down to the centre plane, and is at least 0.3 m tall: top 2
        // spans 0 to 2, top 0.2 spans -0.1 to 0.2, and top -1 spans -1.3 to -1.
        mesh.cylinder({ x, y, std::min(0.0f, top - 0.3f) }, { x, y, top }, pad * 1.2f, pad, 8);
    }
    MeshData const hull = std::move(mesh).finish();
    // The first colour is the default paint. at() throws on an empty list, so a hull needs at
    // least one colour.
    std::string const paint = paint_material_id(colours.at(0));
    PrefabBuilder prefab(prefab_id);
    TRY(prefab.add_part(set, hull_mesh_id(prefab_id), hull, materials_for(hull, paint), PartRole::Hull, {}));
    TRY(add_flares(set, prefab, engines));
    // The default colour is listed as a variant too, so it can also be chosen by name.
    for (std::string const& colour : colours)
        prefab.add_variant(colour, paint_material_id(colour));
    return set.add_prefab(std::move(prefab).finish());
}

} // namespace

// Known ids have a fixed style; others go by size: below 12 Dart, from 12 to below 24 Gunship,
// from 24 Frigate. Fighter is not returned here, so a caller has to ask for it by name.
HullStyle hull_style(std::string_view id, double collision_radius)
{
    if (id == "skiff")
        return HullStyle::Dart;
    if (id == "prospector")
        return HullStyle::Miner;
    if (id == "hauler")
        return HullStyle::Freighter;
    if (id == "corvette")
        return HullStyle::Gunship;
    if (id == "lancer_frigate")
        return HullStyle::Frigate;
    if (collision_radius < 12)
        return HullStyle::Dart;
    return collision_radius < 24 ? HullStyle::Gunship : HullStyle::Frigate;
}

// Builds the body again just to measure it. Mount pads and flares are not in it, so a cooked hull
// can reach beyond these bounds.
HullBounds hull_bounds(HullStyle style, double collision_radius)
{
    MeshBuilder mesh;
    build_body(mesh, style, float(collision_radius));
    MeshData const body = std::move(mesh).finish();
    return { { body.bounds_min[0], body.bounds_min[1], body.bounds_min[2] },
        { body.bounds_max[0], body.bounds_max[1], body.bounds_max[2] } };
}

// cook_hull_prefab names its mesh through this as well, so both sides agree on the id.
std::string hull_mesh_id(std::string_view prefab) { return std::string(prefab) + "/hull"; }

Result<void> cook_hull(AssetSet& set, sim::HullDef const& hull)
{
    if (set.contains(assetfmt::AssetKind::Prefab, hull.prefab))
        return {};
    float const radius = float(hull.stats.collision_radius);
    return with_context(cook_hull_prefab(set, hull.prefab, hull_style(hull.id, radius), radius, hull.hardpoints,
                            hull.colors),
        "cooking hull " + hull.id);
}

// Makes a hull without mounts and with a single colour. Unlike cook_hull it does not look in the
// set first, so each call builds the prefab.
Result<void> cook_extra_hull(AssetSet& set, std::string const& prefab, HullStyle style, double radius,
    std::string const& colour)
{
    return cook_hull_prefab(set, prefab, style, float(radius), {}, { colour });
}

Result<void> cook_weapon(AssetSet& set, sim::WeaponDef const& weapon)
{
    if (set.contains(assetfmt::AssetKind::Prefab, weapon.prefab))
        return {};
    bool const launcher = std::holds_alternative<sim::Launcher>(weapon.kind);
    glm::vec3 pivot(float(weapon.barrel_pivot[0]), float(weapon.barrel_pivot[1]), float(weapon.barrel_pivot[2]));
    // A pivot of exactly zero counts as not given; the barrel then sits 0.4 m up, as a zero height
    // would flatten the pedestal.
    if (pivot == glm::vec3(0))
        pivot = { 0, 0, 0.4f };

    MeshBuilder base;
    base.slot("trim");
    base.cylinder({ 0, 0, 0 }, { 0, 0, pivot.z * 0.6f }, 0.75f, 0.6f, 10);
    base.slot("dark");
    // The housing bridges pedestal and pivot: with z = 0.4 it spans 0.17 to 0.47, over the
    // pedestal's top at 0.24 and around the pivot at 0.4.
    base.box({ pivot.x * 0.5f, 0, pivot.z * 0.8f }, { 0.35f, 0.42f, pivot.z * 0.25f + 0.05f });

    // The barrel is modelled around its own origin and moved to the pivot only as a part, so
    // turning the part swings it about the pivot.
    MeshBuilder barrel;
    std::string const& id = weapon.id;
    if (launcher) {
        barrel.slot("trim");
        float const size = id.find("torpedo") != std::string::npos ? 0.55f : 0.4f;
        barrel.box({ 0.5f, 0, 0 }, { 0.9f, size, size * 0.8f });
        barrel.slot("dark");
        // The tubes start inside the box, whose front is at 1.4, and stick out 0.05 m.
        for (float side : { -1.0f, 1.0f })
            barrel.cylinder({ 1.2f, side * size * 0.45f, 0 }, { 1.45f, side * size * 0.45f, 0 }, size * 0.3f,
                size * 0.3f, 8);
    } else {
        // A weapon that is not a launcher must be a laser; std::get throws for another kind.
        float const range = float(std::get<sim::Laser>(weapon.kind).range);
        // Longer range shows as a longer barrel: a range of 3000 gives 3.8 m.
        float const length = 0.8f + range / 1000.0f;
        barrel.slot("dark");
        barrel.box({ 0.1f, 0, 0 }, { 0.3f, 0.25f, 0.2f });
        barrel.slot("trim");
        if (id.find("pulse") != std::string::npos) {
            for (float side : { -1.0f, 1.0f })
                barrel.cylinder({ 0.2f, side * 0.14f, 0 }, { length, side * 0.14f, 0 }, 0.08f, 0.06f, 6);
        } else if (id.find("mining") != std::string::npos) {
            barrel.cylinder({ 0.2f, 0, 0 }, { length * 0.7f, 0, 0 }, 0.12f, 0.1f, 8);
            barrel.cylinder({ length * 0.7f, 0, 0 }, { length * 0.8f, 0, 0 }, 0.1f, 0.3f, 8); // emitter dish
        } else {
            barrel.cylinder({ 0.2f, 0, 0 }, { length, 0, 0 }, 0.14f, 0.08f, 8);
        }
        barrel.slot("engine");
        barrel.cylinder({ length, 0, 0 }, { length + 0.05f, 0, 0 }, 0.05f, 0.05f, 6);
    }
    MeshData const base_mesh = std::move(base).finish();
    MeshData const barrel_mesh = std::move(barrel).finish();
    std::string const paint(material_ids::dark_metal);
    PrefabBuilder prefab(weapon.prefab);
    // Base and barrel are separate parts with their own roles; only the barrel carries the pivot's
    // offset.
    TRY(prefab.add_part(set, weapon.prefab + "/base", base_mesh, materials_for(base_mesh, paint), PartRole::TurretBase, {}));
    TRY(prefab.add_part(set, weapon.prefab + "/barrel", barrel_mesh, materials_for(barrel_mesh, paint),
        PartRole::TurretBarrel, moved_to(pivot.x, pivot.y, pivot.z)));
    return set.add_prefab(std::move(prefab).finish());
}

Result<void> cook_missile(AssetSet& set, sim::MissileDef const& missile)
{
    if (set.contains(assetfmt::AssetKind::Prefab, missile.prefab))
        return {};
    // The body is sized from the collision radius: 2 gives a length of 1.8 and a radius of 0.162.
    float const length = float(missile.collision_radius) * 0.9f;
    float const radius = length * 0.09f;
    MeshBuilder mesh;
    mesh.slot("trim");
    mesh.cylinder({ -length / 2, 0, 0 }, { length * 0.3f, 0, 0 }, radius, radius, 8);
    mesh.slot("hazard");
    // An end radius of 0 closes the nose to a point.
    mesh.cylinder({ length * 0.3f, 0, 0 }, { length / 2, 0, 0 }, radius, 0, 8);
    mesh.slot("dark");
    for (int i = 0; i < 4; ++i) {
        mesh.place(glm::rotate(glm::mat4(1.0f), float(i) * 1.5707963f, glm::vec3(1, 0, 0)));
        // One fin above the axis, repeated at quarter turns about x. It spans 0.9 to 2.3 body
        // radii, so its root is sunk into the skin.
        mesh.box({ -length * 0.38f, 0, radius * 1.6f }, { length * 0.1f, radius * 0.1f, radius * 0.7f });
    }
    mesh.place(glm::mat4(1.0f));
    MeshData const body = std::move(mesh).finish();
    PrefabBuilder prefab(missile.prefab);
    TRY(prefab.add_part(set, missile.prefab + "/body", body, materials_for(body, ""), PartRole::Hull, {}));
    TRY(add_flares(set, prefab, { { { -length / 2, 0, 0 }, radius } }));
    return set.add_prefab(std::move(prefab).finish());
}

Result<void> cook_drone(AssetSet& set, sim::DroneDef const& drone)
{
    if (set.contains(assetfmt::AssetKind::Prefab, drone.prefab))
        return {};
    float const r = float(drone.stats.collision_radius);
    // Matches "min" at any place in the id, and selects the shape here and the paint below.
    bool const miner = drone.id.find("min") != std::string::npos;
    MeshBuilder mesh;
    mesh.slot("paint");
    if (miner) {
        mesh.box({ 0, 0, 0 }, { 0.5f * r, 0.4f * r, 0.3f * r });
        mesh.slot("trim");
        for (float side : { -1.0f, 1.0f })
            mesh.cylinder({ 0.2f * r, side * 0.3f * r, 0 }, { 0.8f * r, side * 0.15f * r, -0.1f * r }, 0.08f * r,
                0.05f * r, 6);
    } else {
        // With no subdivisions this is a plain icosahedron, so the drone keeps large flat faces.
        mesh.sphere(0, [r](glm::vec3) { return 0.5f * r; });
        mesh.slot("trim");
        for (float side : { -1.0f, 1.0f })
            mesh.box({ -0.1f * r, side * 0.6f * r, 0 }, { 0.25f * r, 0.2f * r, 0.03f * r });
    }
    mesh.slot("engine");
    // The disc ends at -0.55r, just behind the body's rear at -0.5r. The flare below repeats this
    // position and radius, so change them together.
    mesh.cylinder({ -0.45f * r, 0, 0 }, { -0.55f * r, 0, 0 }, 0.12f * r, 0.12f * r, 6);
    MeshData const body = std::move(mesh).finish();
    std::string const paint = paint_material_id(miner ? "hazard" : "graphite");
    PrefabBuilder prefab(drone.prefab);
    TRY(prefab.add_part(set, drone.prefab + "/body", body, materials_for(body, paint), PartRole::Hull, {}));
    TRY(add_flares(set, prefab, { { { -0.55f * r, 0, 0 }, 0.12f * r } }));
    return set.add_prefab(std::move(prefab).finish());
}

} // namespace tervanix::cook
