/*
 * Models space scenery from nothing but an id and a size. cook_scenery picks a maker by the id's
 * folder, the maker fills a MeshBuilder, and the mesh goes into a prefab of a single part.
 * Materials pair with slots by position, so the order in which a maker first uses its slots has to
 * match the material list in cook_scenery. Random shapes are seeded from the id, so an id gives
 * the same model on each run.
 */
#include "tools/cook/scenery.h"

#include "tools/cook/materials.h"
#include "tools/cook/mesh_builder.h"
#include "tools/cook/noise.h"
#include "tools/cook/prefab_builder.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace tervanix::cook {

using assetfmt::PartRole;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Displaces a sphere of about unit radius; the size given to cook_scenery plays no part.
MeshData rock(std::string const& id)
{
    uint64_t const seed = seed_of(id);
    // Lies between 0.75 and 1.25. It multiplies x and divides z, so 1.25 gives a rock 1.25 long
    // and 0.8 high before the noise.
    float const stretch = 0.75f + 0.5f * unit_random(seed, 1);
    bool const nugget = has(id, "nugget");
    MeshBuilder mesh;
    mesh.slot("rock");
    mesh.sphere(2, [&](glm::vec3 d) {
        float const lumps = fractal_noise(d * 1.6f, seed, 3) * 0.28f;
        // Only the positive half of the noise digs in, which leaves plain ground between craters.
        // The offset of 9 keeps clear of the seeds the three octaves above use, seed to seed + 2.
        float const craters = std::max(0.0f, value_noise(d * 4.0f, seed + 9)) * (nugget ? 0.0f : 0.12f);
        glm::vec3 const squashed(d.x * stretch, d.y, d.z / stretch);
        return (1.0f + lumps - craters) * glm::length(squashed);
    });
    return std::move(mesh).finish();
}

// Dimensions are multiples of r. The first word found in the id decides, so an id with both "ring"
// and "spire" becomes a ring.
MeshData station(std::string const& id, float r)
{
    MeshBuilder mesh;
    mesh.slot("hull");
    if (has(id, "ring")) {
        mesh.torus(0.8f * r, 0.12f * r, 24);
        mesh.cylinder({ 0, 0, -0.35f * r }, { 0, 0, 0.35f * r }, 0.18f * r, 0.18f * r, 12);
        for (int i = 0; i < 4; ++i) {
            mesh.place(glm::rotate(glm::mat4(1.0f), float(i) * 1.5707963f, glm::vec3(0, 0, 1)));
            // Each spoke runs from 0.15r, inside the hub of radius 0.18r, out to 0.75r, so no gap
            // shows at the hub.
            mesh.box({ 0.45f * r, 0, 0 }, { 0.3f * r, 0.03f * r, 0.03f * r });
        }
        // A placement lasts until it is replaced; without this reset the light would keep the last
        // spoke's turn.
        mesh.place(glm::mat4(1.0f));
        mesh.slot("lights");
        mesh.cylinder({ 0, 0, 0.35f * r }, { 0, 0, 0.45f * r }, 0.1f * r, 0.05f * r, 12);
    } else if (has(id, "spire")) {
        mesh.cylinder({ 0, 0, -0.9f * r }, { 0, 0, 0.9f * r }, 0.18f * r, 0.04f * r, 8);
        mesh.slot("lights");
        for (int i = 0; i < 3; ++i) {
            float const z = -0.5f * r + float(i) * 0.45f * r;
            // The bands narrow with the tower: their lower radii are 0.3r, 0.24r and 0.18r at
            // heights -0.5r, -0.05r and 0.4r.
            mesh.cylinder({ 0, 0, z }, { 0, 0, z + 0.1f * r }, 0.3f * r - float(i) * 0.06f * r, 0.25f * r - float(i) * 0.06f * r, 8);
        }
    } else if (has(id, "derelict") || has(id, "wreck")) {
        uint64_t const seed = seed_of(id);
        for (int i = 0; i < 9; ++i) {
            // Counters are spaced 20 apart for each property, so the nine pieces never share a
            // draw: angles use 0 to 8, heights 20 to 28, and so on.
            float const angle = unit_random(seed, uint64_t(i)) * 6.28f;
            mesh.place(glm::rotate(glm::translate(glm::mat4(1.0f),
                                       glm::vec3(std::cos(angle), std::sin(angle), unit_random(seed, uint64_t(i + 20)) - 0.5f)
                                           * (0.5f * r * unit_random(seed, uint64_t(i + 40)))),
                angle * 1.7f, glm::normalize(glm::vec3(1, unit_random(seed, uint64_t(i + 60)), 0.3f))));
            // Between 0.1r and 0.3r, the half length of the piece.
            float const s = (0.1f + 0.2f * unit_random(seed, uint64_t(i + 80))) * r;
            mesh.box({ 0, 0, 0 }, { s, s * 0.5f, s * 0.3f });
        }
        mesh.place(glm::mat4(1.0f));
    } else {
        // A harbour: stacked drums, a docking arm on each side, lit rings.
        mesh.cylinder({ 0, 0, -0.5f * r }, { 0, 0, 0.5f * r }, 0.35f * r, 0.35f * r, 16);
        mesh.cylinder({ 0, 0, 0.5f * r }, { 0, 0, 0.7f * r }, 0.35f * r, 0.12f * r, 16);
        mesh.cylinder({ 0, 0, -0.5f * r }, { 0, 0, -0.7f * r }, 0.35f * r, 0.12f * r, 16);
        for (int i = 0; i < 3; ++i) {
            mesh.place(glm::rotate(glm::mat4(1.0f), float(i) * 2.0943951f, glm::vec3(0, 0, 1)));
            // Three arms, 120 degrees apart, start at the drum's surface at 0.35r and end at
            // 0.95r; the pad below overlaps the tip and ends at r.
            mesh.box({ 0.65f * r, 0, 0 }, { 0.3f * r, 0.06f * r, 0.06f * r });
            mesh.box({ 0.95f * r, 0, 0 }, { 0.05f * r, 0.15f * r, 0.12f * r });
        }
        mesh.place(glm::mat4(1.0f));
        mesh.slot("lights");
        // The bands are slightly wider than the drum, 0.37r against 0.35r, or they would be hidden
        // inside it.
        for (float z : { -0.3f, 0.0f, 0.3f })
            mesh.cylinder({ 0, 0, z * r }, { 0, 0, z * r + 0.06f * r }, 0.37f * r, 0.37f * r, 16);
    }
    return std::move(mesh).finish();
}

MeshData gate_ring(float r)
{
    MeshBuilder mesh;
    mesh.slot("hull");
    mesh.place(glm::rotate(glm::mat4(1.0f), 1.5707963f, glm::vec3(0, 1, 0))); // the ring stands upright, facing x
    mesh.torus(r, 0.1f * r, 32);
    for (int i = 0; i < 4; ++i) {
        float const angle = float(i) * 1.5707963f + 0.785f;
        // The blocks sit at 45, 135, 225 and 315 degrees of the ring, and turn upright with it
        // through the placement.
        mesh.box({ std::cos(angle) * r, std::sin(angle) * r, 0 }, { 0.12f * r, 0.12f * r, 0.14f * r });
    }
    mesh.slot("field");
    constexpr int sides = 32;
    for (int i = 0; i < sides; ++i) {
        // A fan around the centre; the last segment ends at a full turn, where the first began.
        float const a0 = 6.2831853f * float(i) / sides, a1 = 6.2831853f * float(i + 1) / sides;
        mesh.triangle({ 0, 0, 0 }, { std::cos(a0) * r * 0.95f, std::sin(a0) * r * 0.95f, 0 },
            { std::cos(a1) * r * 0.95f, std::sin(a1) * r * 0.95f, 0 });
    }
    mesh.place(glm::mat4(1.0f));
    return std::move(mesh).finish();
}

MeshData ball(int subdivisions, std::string const& slot)
{
    MeshBuilder mesh;
    mesh.slot(slot);
    mesh.sphere(subdivisions, [](glm::vec3) { return 1.0f; });
    return std::move(mesh).finish();
}

MeshData unit_cube()
{
    MeshBuilder mesh;
    mesh.slot("marker");
    mesh.box({ 0, 0, 0 }, { 0.5f, 0.5f, 0.5f });
    return std::move(mesh).finish();
}

// Trims the list to the slots in use: a derelict has only "hull", so { hull, lights } becomes {
// hull }.
Result<void> single_part(AssetSet& set, std::string const& id, MeshData const& mesh, std::vector<std::string> materials,
    PartRole role = PartRole::Static)
{
    // One material a slot: a mesh that uses fewer slots than its kind offers draws with fewer.
    materials.resize(std::min(materials.size(), mesh.slot_names.size()));
    PrefabBuilder prefab(id);
    TRY(prefab.add_part(set, id + "/mesh", mesh, std::move(materials), role, {}));
    return set.add_prefab(std::move(prefab).finish());
}

} // namespace

std::string rock_tint(std::string_view id)
{
    // The first match in this order wins, so an id naming both iron and ice is iron.
    for (std::string_view tint : { "iron", "copper", "silicate", "ice", "titanium", "platinum" }) {
        if (has(id, tint))
            return std::string(tint);
    }
    return "silicate";
}

Result<void> cook_scenery(AssetSet& set, std::string const& id, double size)
{
    // A repeated id succeeds without work, and the size given the first time stands.
    if (set.contains(assetfmt::AssetKind::Prefab, id))
        return {};
    // Only gates and stations use this radius; the other models have a fixed size.
    float const r = size > 0 ? float(size) : 100.0f;
    std::string const hull(material_ids::station_hull), lights(material_ids::station_lights);
    if (starts_with(id, "asteroids/"))
        return single_part(set, id, rock(id), { rock_material_id(rock_tint(id)) }, PartRole::Hull);
    if (starts_with(id, "planets/"))
        return single_part(set, id, ball(3, "surface"), { std::string(material_ids::ground) });
    if (starts_with(id, "clouds/"))
        return single_part(set, id, ball(2, "gas"), { std::string(material_ids::gas) });
    if (id == "utility/marker_cube")
        return single_part(set, id, unit_cube(), { std::string(material_ids::marker) });
    if (starts_with(id, "gates/")) {
        PrefabBuilder prefab(id);
        TRY(prefab.add_part(set, id + "/ring", gate_ring(r), { hull, std::string(material_ids::gate_field) },
            PartRole::Static, {}));
        return set.add_prefab(std::move(prefab).finish());
    }
    // Unknown ids end here too, and station falls back to a harbour when no word matches.
    MeshData const mesh = station(id, r);
    return single_part(set, id, mesh, { hull, lights }, PartRole::Hull);
}

} // namespace tervanix::cook
