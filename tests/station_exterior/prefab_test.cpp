// The station prefab: one static kit part per rendered part, with the
// station's materials and one accent colour.

#include "station_exterior/generation.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace tervanix::station_exterior {
namespace {

// Checks the step from a generated assembly to a prefab: matrices must survive being split into
// parts and rebuilt, and each prefab part must match the assembly part at the same position. Both
// sides are built from one recipe, so the comparison relies on generation being repeatable.
// Matrices are compared entry by entry, with a tolerance that is absolute for entries up to 1 and
// grows with larger ones, because far-off translations carry larger float errors.
bool near(glm::mat4 const& a, glm::mat4 const& b, float tolerance)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::abs(a[c][r] - b[c][r]) > tolerance * std::max(1.0f, std::abs(b[c][r])))
                return false;
    return true;
}

TEST(Decompose, RebuildsTurnedScaledAndMirroredTransforms)
{
    std::vector<glm::mat4> transforms;
    for (float const angle : { 0.0f, 0.7f, 1.5707964f, 3.1415927f, -2.2f }) {
        for (glm::vec3 const axis : { glm::vec3 { 0, 0, 1 }, glm::vec3 { 1, 0, 0 }, glm::normalize(glm::vec3 { 1, -2, 3 }) }) {
            // Scale is applied first, then rotation, then translation, so the matrix has no shear
            // and can be split into those three again.
            glm::mat4 const m = glm::scale(glm::rotate(glm::translate(glm::mat4 { 1.0f }, { 3, -4, 5 }), angle, axis),
                { 2.0f, 0.5f, 7.0f });
            transforms.push_back(m);
            // The negative x scale makes the determinant negative, a case that a rotation and
            // positive scales cannot express.
            transforms.push_back(glm::scale(m, { -1.0f, 1.0f, 1.0f }));
        }
    }
    for (glm::mat4 const& m : transforms) {
        assetfmt::PartTransform const split = decompose(m);
        auto const& q = split.rotation;
        // The rotation must be a unit quaternion, or its length would leak into the rebuilt scale.
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
        EXPECT_TRUE(near(split.to_mat4(), m, 1e-5f));
    }
    // A mirror on y still comes back as a negative x scale: flipping x and then turning half a
    // circle about z gives the same matrix.
    EXPECT_LT(decompose(glm::scale(glm::mat4 { 1.0f }, { 1, -1, 1 })).scale[0], 0.0f);
}

TEST(Prefab, DrawsEveryPartWithKitMeshesAndOneAccent)
{
    std::vector<std::string> const meshes = [] {
        std::vector<std::string> ids;
        for (Shape const shape : all_shapes)
            ids.push_back(mesh_id(shape));
        return ids;
    }();
    std::vector<std::string> const materials = material_ids();
    std::set<std::string> accents_seen;
    for (Profile const profile : all_profiles) {
        for (uint64_t seed = 0; seed < 6; ++seed) {
            Recipe const recipe { seed, profile };
            auto const def = prefab(recipe);
            ASSERT_TRUE(def) << def.error().one_line();
            auto const assembly = generate(recipe);
            ASSERT_TRUE(assembly);
            EXPECT_EQ(def->id, recipe.asset_id());
            EXPECT_TRUE(def->variants.empty());
            EXPECT_EQ(def->radius, assembly->radius);
            ASSERT_EQ(def->parts.size(), size_t(std::ranges::distance(assembly->parts())));
            EXPECT_LE(def->parts.size(), generation::MAX_PARTS);

            // Repeats the accent choice independently from seed and profile, so changing the
            // derivation inputs or the order of the three materials fails here.
            uint64_t const roll = derive_seed(seed, 0, static_cast<uint64_t>(profile)) % 3;
            std::string const accent = std::array { "stations/exterior/v1/materials/accent",
                "stations/exterior/v1/materials/accent_blue", "stations/exterior/v1/materials/accent_green" }[roll];
            accents_seen.insert(accent);
            size_t index = 0;
            for (Part const& part : assembly->parts()) {
                // The index moves on here, so the part number in the failure message below counts
                // from one.
                assetfmt::PrefabPart const& out = def->parts[index++];
                EXPECT_EQ(out.mesh, mesh_id(part.shape));
                EXPECT_NE(std::ranges::find(meshes, out.mesh), meshes.end());
                ASSERT_EQ(out.materials.size(), 1u);
                EXPECT_NE(std::ranges::find(materials, out.materials[0]), materials.end());
                // The accent paint alone takes the station's rolled colour; the other paints keep
                // their fixed material.
                EXPECT_EQ(out.materials[0], part.paint == Paint::Accent ? accent : material_id(part.paint));
                EXPECT_EQ(out.role, assetfmt::PartRole::Static);
                glm::mat4 const rebuilt = out.transform.to_mat4();
                EXPECT_TRUE(all_finite(rebuilt));
                // Looser than the decompose test, since real part transforms come from longer
                // chains of multiplication.
                EXPECT_TRUE(near(rebuilt, part.transform, 1e-4f)) << recipe.asset_id() << " part " << index;
            }
            auto const again = prefab(recipe);
            ASSERT_TRUE(again);
            EXPECT_EQ(*again, *def);
        }
    }
    // The sampled seeds and profiles together must reach all three colours, so shrinking either
    // loop can break this.
    EXPECT_EQ(accents_seen.size(), 3u);
}

} // namespace
} // namespace tervanix::station_exterior
