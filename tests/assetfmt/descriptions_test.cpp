// Prefab and material descriptions: reading, part matrices, the hull part,
// loading.

#include "assetfmt/descriptions.h"

#include "assetfmt_test_support.h"

#include <cmath>
#include <limits>

namespace tervanix::assetfmt_test {

using assetfmt::BlendMode;
using assetfmt::MaterialDef;
using assetfmt::MaterialTintMode;
using assetfmt::PartRole;
using assetfmt::PartTransform;
using assetfmt::PrefabDef;
using assetfmt::read_material_def_text;
using assetfmt::read_prefab_def_text;

// --- Prefabs --------------------------------------------------------------------------

constexpr std::string_view prefab_document = R"(PrefabDef(
    id: "ships/corvette",
    parts: [
        PrefabPart(
            mesh: "ships/corvette/turret_base",
            materials: ["ships/corvette/metal"],
            role: TurretBase,
            transform: PartTransform(translation: (0, 1.5, -2), rotation: (0, 0, 0, 1), scale: (1, 1, 1)),
        ),
        (
            transform: (scale: (2, 2, 2,), rotation: (0, 0.70710677, 0, 0.70710677), translation: (-1e1, 0, 0.25)),
            role: Hull,
            lod_distances: [10, 20, 40],
            materials: ["ships/corvette/paint", "ships/corvette/glass"],
            mesh: "ships/corvette/hull",
        ),
        (mesh: "ships/corvette/flare", materials: [], role: Flare,
         transform: (translation: (0, 0, 0), rotation: (0, 0, 0, 1), scale: (1, 1, 1), pivot: Some((1, 2)))),
    ],
    variants: {"red": "ships/corvette/paint_old", "Blue": "ships/corvette/paint_blue",
               "red": "ships/corvette/paint_red"},
    radius: 12.5,
    /* cooked with a bounding sphere pass */
)
)";

// The document mixes the spellings the reader has to accept: a named and an unnamed struct, fields
// in different orders, trailing commas and a block comment. It also carries two fields that the
// expectations never look at, `lod_distances` on the hull and `pivot` on the flare. The read must
// still succeed, so an unknown field is skipped along with its whole value.
TEST(PrefabDef, RealisticDocumentReadsFieldByField)
{
    PrefabDef const prefab = read_ok(&read_prefab_def_text, prefab_document);
    EXPECT_EQ(prefab.id, "ships/corvette");
    EXPECT_EQ(prefab.radius, 12.5f);
    ASSERT_EQ(prefab.parts.size(), 3u);

    auto const& base = prefab.parts[0];
    EXPECT_EQ(base.mesh, "ships/corvette/turret_base");
    EXPECT_EQ(base.materials, (std::vector<std::string> { "ships/corvette/metal" }));
    EXPECT_EQ(base.role, PartRole::TurretBase);
    // The aggregate order is translation, rotation, scale. Rotation is x, y, z, w, so { 0, 0, 0, 1
    // } is the identity.
    EXPECT_EQ(base.transform, (PartTransform { { 0, 1.5f, -2 }, { 0, 0, 0, 1 }, { 1, 1, 1 } }));

    auto const& hull = prefab.parts[1];
    EXPECT_EQ(hull.mesh, "ships/corvette/hull");
    EXPECT_EQ(hull.materials, (std::vector<std::string> { "ships/corvette/paint", "ships/corvette/glass" }));
    EXPECT_EQ(hull.role, PartRole::Hull);
    // The document gives this transform as scale, rotation, translation, so matching values here
    // show that fields are placed by name and not by position. `-1e1` arrives as -10, and the
    // comma after the last 2 in `(2, 2, 2,)` adds no fourth element.
    EXPECT_EQ(hull.transform,
        (PartTransform { { -10, 0, 0.25f }, { 0, 0.70710677f, 0, 0.70710677f }, { 2, 2, 2 } }));

    EXPECT_EQ(prefab.parts[2].role, PartRole::Flare);
    EXPECT_TRUE(prefab.parts[2].materials.empty());

    // Ordered by the bytes of the name; a name given twice keeps the later.
    EXPECT_EQ(prefab.variants,
        (std::map<std::string, std::string> { { "Blue", "ships/corvette/paint_blue" },
            { "red", "ships/corvette/paint_red" } }));
    // The index counts all parts, not just hulls: part 0 is the turret base, so the hull is at 1.
    EXPECT_EQ(prefab.hull_part_index(), 1u);

    // Empty lists and maps are valid values, whereas leaving the field out is an error, as the
    // first broken document below shows. `radius: 0` also shows that a number without a decimal
    // point is accepted for a float.
    PrefabDef const empty = read_ok(&read_prefab_def_text, R"((id: "p", parts: [], variants: {}, radius: 0))");
    EXPECT_TRUE(empty.parts.empty());
    EXPECT_TRUE(empty.variants.empty());
    EXPECT_EQ(empty.hull_part_index(), std::nullopt);

    // Non-finite numbers are stored as read.
    PrefabDef const odd = read_ok(&read_prefab_def_text,
        R"((id: "p", parts: [(mesh: "m", materials: [], role: Static, transform: (translation: (inf, -inf, NaN),
            rotation: (0, 0, 0, 1), scale: (1, 1, 1)))], variants: {}, radius: -inf))");
    // Infinity equals itself and can be compared directly. The NaN on the next line needs `isnan`,
    // because NaN compares unequal even to itself.
    EXPECT_EQ(odd.radius, -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(odd.parts[0].transform.translation[2]));
}

TEST(PrefabDef, BrokenDocuments)
{
    // One complete part, 117 characters long, spliced into the last case below. The 18 characters
    // before it and the 39 between it and the stray `;` put that `;` at column 175, so a change to
    // this text moves the expected position.
    std::string const part = R"((mesh: "m", materials: [], role: Hull, transform: (translation: (0, 0, 0), )"
                             R"(rotation: (0, 0, 0, 1), scale: (1, 1, 1))))";
    // Positions are line:column counted from 1, and a range ends one past its last character: the
    // second `id` fills columns 11 and 12 and is reported as 1:11-1:13. A missing field is noticed
    // only at the closing parenthesis of its struct, hence 1:31 in the first case. When several
    // are missing, one is named: without both `id` and `radius` the message names `id`. A tuple
    // that is too short is reported at its `)`, one that is too long at the first extra element.
    expect_outcomes(&read_prefab_def_text, {
        { R"((id: "p", parts: [], radius: 1))", "1:31: Unexpected missing field named `variants` in `PrefabDef`" },
        { R"((id: "p", parts: [], variants: {}))", "1:34: Unexpected missing field named `radius` in `PrefabDef`" },
        { R"((parts: [], variants: {}))", "1:25: Unexpected missing field named `id` in `PrefabDef`" },
        { R"((id: "p", parts: [(mesh: "m", materials: [], role: Hull)], variants: {}, radius: 1))",
            "1:56: Unexpected missing field named `transform` in `PrefabPart`" },
        { R"((id: "p", parts: [(materials: [], role: Hull)], variants: {}, radius: 1))",
            "1:45: Unexpected missing field named `mesh` in `PrefabPart`" },
        { R"((id: "p", parts: [(mesh: "m", materials: [], role: Hull, transform: (translation: (0, 0, 0), )"
          R"(rotation: (0, 0, 0, 1)))], variants: {}, radius: 1))",
            "1:116: Unexpected missing field named `scale` in `PartTransform`" },
        { R"((id: "p", id: "q", parts: [], variants: {}, radius: 1))",
            "1:11-1:13: Unexpected duplicate field named `id` in `PrefabDef`" },
        { R"((id: "p", parts: [(mesh: "m", mesh: "m")], variants: {}, radius: 1))",
            "1:31-1:35: Unexpected duplicate field named `mesh` in `PrefabPart`" },
        { R"((id: "p", parts: [(mesh: "m", materials: [], role: hull)], variants: {}, radius: 1))",
            "1:52-1:56: Unexpected variant named `hull` in enum `PartRole`, expected one of `Hull`, `Flare`, "
            "`Static`, `TurretBase`, or `TurretBarrel` instead" },
        { R"((id: "p", parts: [(mesh: "m", materials: [], role: Hull, transform: (translation: (0, 0, 0), )"
          R"(rotation: (0, 0, 1), scale: (1, 1, 1)))], variants: {}, radius: 1))",
            "1:112: Expected an array of length 4 but found 3 elements instead" },
        { R"((id: "p", parts: [(mesh: "m", materials: [], role: Hull, transform: (translation: (0, 0, 0, 0), )"
          R"(rotation: (0, 0, 0, 1), scale: (1, 1, 1)))], variants: {}, radius: 1))",
            "1:93: Expected closing `)`" },
        { R"((id: "p", parts: [(mesh: "m", materials: [], role: Hull, transform: (translation: [0, 0, 0], )"
          R"(rotation: (0, 0, 0, 1), scale: (1, 1, 1)))], variants: {}, radius: 1))",
            "1:83: Expected opening `(`" },
        { R"((id: "p", parts: [PrefabDef(mesh: "m")], variants: {}, radius: 1))",
            "1:19-1:28: Expected struct `PrefabPart` but found `PrefabDef`" },
        { R"((id: "p", parts: [], variants: {}, radius: 1, transform: PartTransform(x: 1)))", "ok" },
        { R"((id: "p", parts: 5, variants: {}, radius: 1))", "1:18: Expected opening `[`" },
        { R"((id: "p", parts: [], variants: {"a": 5}, radius: 1))", "1:38: Expected string" },
        { R"((id: "p", parts: [], variants: {}, radius: "1"))", "1:44: Expected float" },
        { R"((id: 7, parts: [], variants: {}, radius: 1))", "1:6: Expected string" },
        { R"((id: "p", parts: [], variants: {}, radius: 1.5f64))",
            "1:44-1:50: Expected a 32-bit floating point number but found 1.5f64 instead" },
        { R"((id: "p", parts: [)" + part + R"(], variants: {}, radius: 1) /* done */ ;)",
            "1:175: Non-whitespace trailing characters" },
    });
}

// Checks that a part's matrix applies scale first, then rotation, then translation, using
// transforms whose columns can be worked out by hand.
TEST(PrefabDef, PartMatrix)
{
    auto const columns = [](const PartTransform& transform) {
        // glm indexes a matrix by column first, so `m[c]` is the image of axis c, and `m[3]` holds
        // the translation. Copying the columns into arrays lets whole matrices be compared with
        // one expectation.
        glm::mat4 const m = transform.to_mat4();
        std::vector<std::array<float, 4>> out;
        for (int c = 0; c < 4; ++c)
            out.push_back({ m[c][0], m[c][1], m[c][2], m[c][3] });
        return out;
    };
    using Columns = std::vector<std::array<float, 4>>;
    // With identity rotation and unit scale only the last column differs from the identity matrix,
    // which pins down where the translation is stored.
    EXPECT_EQ(columns({ { 1, 2, 3 }, { 0, 0, 0, 1 }, { 1, 1, 1 } }),
        (Columns { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 1, 2, 3, 1 } }));
    // Half a turn about z, scaled by 2 along x.
    Columns const turned = columns({ { 0, 0, 0 }, { 0, 0, 1, 0 }, { 2, 1, 1 } });
    // The half turn sends x to -x, and the factor 2 makes it -2. Column 1 has scale 1 and so
    // becomes plain -1. Negative zeros from the products do no harm, since -0 equals 0.
    EXPECT_EQ(turned[0], (std::array<float, 4> { -2, 0, 0, 0 }));
    EXPECT_EQ(turned[1], (std::array<float, 4> { 0, -1, 0, 0 }));
    // Not normalised: a quaternion of length 2 scales as well.
    Columns const long_quaternion = columns({ { 0, 0, 0 }, { 2, 0, 0, 0 }, { 1, 1, 1 } });
    // With x = 2 and the other components 0, the diagonal entries for y and z are 1 - 2·x² = 1 - 8
    // = -7. Normalising the quaternion first would give -1 here, so this fails if someone adds
    // that step.
    EXPECT_EQ(long_quaternion[1], (std::array<float, 4> { 0, -7, 0, 0 }));
    EXPECT_EQ(long_quaternion[2], (std::array<float, 4> { 0, 0, -7, 0 }));
    // A quarter turn about y maps x to -z, after the scale.
    Columns const quarter = columns({ { 5, 0, 0 }, { 0, 0.70710677f, 0, 0.70710677f }, { 3, 1, 1 } });
    // The stored 0.70710677 is a rounded square root of one half, so these entries are compared
    // with a tolerance. The x axis is stretched to 3 and then turned to -z, giving about (0, 0,
    // -3). The translation of 5 stays out of this column.
    EXPECT_NEAR(quarter[0][0], 0, 1e-6);
    EXPECT_NEAR(quarter[0][2], -3, 1e-6);
    // The free function is checked separately from the `to_mat4` member used above; both must put
    // the translation in column 3 with a final 1.
    EXPECT_EQ(assetfmt::part_transform_matrix({ { 1, 2, 3 }, { 0, 0, 0, 1 }, { 1, 1, 1 } })[3], glm::vec4(1, 2, 3, 1));
}

TEST(PrefabDef, HullPart)
{
    // Builds a prefab whose parts differ only in role, in the order given, so the expected index
    // can be read straight off the argument list.
    auto const prefab_with = [](std::vector<PartRole> roles) {
        PrefabDef prefab;
        for (PartRole role : roles)
            prefab.parts.push_back({ "m", {}, role, {} });
        return prefab;
    };
    // Two hulls are allowed, and the first one wins: the roles at 1 and 3 both match and the
    // answer is 1.
    EXPECT_EQ(prefab_with({ PartRole::Static, PartRole::Hull, PartRole::Flare, PartRole::Hull }).hull_part_index(), 1u);
    EXPECT_EQ(prefab_with({ PartRole::TurretBase, PartRole::TurretBarrel }).hull_part_index(), std::nullopt);
    // A hull at index 0 is a present value holding 0, which differs from the empty optional on the
    // line above. Callers must therefore test for presence and not for a nonzero index.
    EXPECT_EQ(prefab_with({ PartRole::Hull }).hull_part_index(), 0u);
}

// --- Materials ------------------------------------------------------------------------

constexpr std::string_view material_document = R"(MaterialDef(
    base_color: Some("textures/hull_albedo"),
    base_color_factor: (2.0, -1.0, 0.5, 1.0),
    metallic_roughness: None,
    metallic_factor: 2.5,
    roughness_factor: -0.35,
    normal: Some ( r#"textures/hull_normal"# , ),
    // no emissive texture
    emissive_factor: (0, 0.1, 0.2),
    emissive_strength: 4,
    unlit: false,
    blend: Blend,
    double_sided: true,
    uv_transform: (scale: (1, 1), offset: (0, 0)),
)
)";

// The eight fields a material cannot leave out, without parentheses or a trailing comma, so tests
// can put more fields before or after them. The text is 172 characters long. In the broken
// documents, whatever follows `(`, this text and two more characters starts at column 176, so
// editing it shifts those positions.
std::string const required_fields = "base_color_factor: (1, 1, 1, 1), metallic_factor: 0, roughness_factor: 1, "
                                    "emissive_factor: (0, 0, 0), emissive_strength: 1, unlit: false, blend: Opaque, "
                                    "double_sided: false";

// Covers each way an optional texture can be written: `Some` around a text, an explicit `None`,
// and no field at all. The unknown `uv_transform` is skipped.
TEST(MaterialDef, RealisticDocumentReadsFieldByField)
{
    MaterialDef const material = read_ok(&read_material_def_text, material_document);
    EXPECT_EQ(material.base_color, "textures/hull_albedo");
    // Factors are kept as written and not clamped: 2 and -1 survive here, as do the metallic 2.5
    // and the roughness -0.35 below.
    EXPECT_EQ(material.base_color_factor, (std::array<float, 4> { 2, -1, 0.5f, 1 }));
    EXPECT_EQ(material.metallic_roughness, std::nullopt);
    EXPECT_EQ(material.metallic_factor, 2.5f);
    EXPECT_EQ(material.roughness_factor, -0.35f);
    // The document writes this as a raw string inside `Some ( … , )`, so the spaces and the
    // trailing comma must not become part of the value.
    EXPECT_EQ(material.normal, "textures/hull_normal");
    // The field is absent from the document, yet gives the same result as the written `None` of
    // `metallic_roughness`.
    EXPECT_EQ(material.emissive, std::nullopt);
    EXPECT_EQ(material.emissive_factor, (std::array<float, 3> { 0, 0.1f, 0.2f }));
    EXPECT_EQ(material.emissive_strength, 4.0f);
    EXPECT_FALSE(material.unlit);
    EXPECT_EQ(material.blend, BlendMode::Blend);
    EXPECT_TRUE(material.double_sided);
    EXPECT_EQ(material.tint_mode, MaterialTintMode::Multiply); // left out: the default

    // Only the eight required fields: no textures, the default tint mode.
    MaterialDef const minimal = read_ok(&read_material_def_text, "(" + required_fields + ")");
    EXPECT_EQ(minimal.base_color, std::nullopt);
    EXPECT_EQ(minimal.metallic_roughness, std::nullopt);
    EXPECT_EQ(minimal.normal, std::nullopt);
    EXPECT_EQ(minimal.emissive, std::nullopt);
    EXPECT_EQ(minimal.tint_mode, MaterialTintMode::Multiply);
    EXPECT_EQ(minimal.blend, BlendMode::Opaque);

    MaterialDef const dyed = read_ok(&read_material_def_text,
        "(tint_mode: Untinted, emissive: Some(\"t/glow\"), " + required_fields + ")");
    // Both optional fields stand before the required ones here, which shows that their place in
    // the document does not matter.
    EXPECT_EQ(dyed.tint_mode, MaterialTintMode::Untinted);
    EXPECT_EQ(dyed.emissive, "t/glow");

    // A bare text stands for a present value only where the document says so.
    MaterialDef const implicit = read_ok(&read_material_def_text,
        "#![enable(implicit_some)]\n(base_color: \"t/a\", " + required_fields + ")");
    // The `implicit_some` line at the top of the document is what permits this. The same bare text
    // without it is rejected with `Expected option` in the broken documents below.
    EXPECT_EQ(implicit.base_color, "t/a");
}

TEST(MaterialDef, BrokenDocuments)
{
    std::string const r = required_fields;
    // A repeated field is reported at its name, before its value is read: `tint_mode: bogus` and
    // `metallic_factor: "x"` give the duplicate message when they come second, while the latter
    // alone gives `Expected float`. A first value of `None` still counts as given. Bad values are
    // reported before missing fields, so the three-element `base_color_factor` fails on its length
    // although seven other fields are absent. Names and booleans are case-sensitive, as `opaque`
    // and `True` show.
    expect_outcomes(&read_material_def_text, {
        { "(base_color_factor: (1, 1, 1, 1), roughness_factor: 1, emissive_factor: (0, 0, 0), emissive_strength: 1, "
          "unlit: false, blend: Opaque)",
            "1:133: Unexpected missing field named `metallic_factor` in `MaterialDef`" },
        { "(base_color_factor: (1, 1, 1, 1), metallic_factor: 0, roughness_factor: 1, emissive_factor: (0, 0, 0), "
          "emissive_strength: 1, blend: Opaque, double_sided: false)",
            "1:160: Unexpected missing field named `unlit` in `MaterialDef`" },
        { "(base_color_factor: (1, 1, 1, 1), metallic_factor: 0, roughness_factor: 1, emissive_factor: (0, 0, 0), "
          "emissive_strength: 1, unlit: false, double_sided: false, tint_mode: Dyeable)",
            "1:179: Unexpected missing field named `blend` in `MaterialDef`" },
        { "()", "1:2: Unexpected missing field named `base_color_factor` in `MaterialDef`" },
        { "(" + r + ", double_sided: true)", "1:176-1:188: Unexpected duplicate field named `double_sided` in `MaterialDef`" },
        { "(base_color: None, base_color: None, " + r + ")",
            "1:20-1:30: Unexpected duplicate field named `base_color` in `MaterialDef`" },
        { "(tint_mode: Multiply, tint_mode: bogus, " + r + ")",
            "1:23-1:32: Unexpected duplicate field named `tint_mode` in `MaterialDef`" },
        { "(blend: opaque, " + r + ")",
            "1:9-1:15: Unexpected variant named `opaque` in enum `BlendMode`, expected one of `Opaque`, `Blend`, or "
            "`Additive` instead" },
        { "(tint_mode: multiply, " + r + ")",
            "1:13-1:21: Unexpected variant named `multiply` in enum `MaterialTintMode`, expected one of `Multiply`, "
            "`Dyeable`, or `Untinted` instead" },
        { "(base_color_factor: (1, 1, 1))", "1:29: Expected an array of length 4 but found 3 elements instead" },
        { "(emissive_factor: (0, 0, 0, 0))", "1:29: Expected closing `)`" },
        { "(emissive_factor: [0, 0, 0])", "1:19: Expected opening `(`" },
        { "(base_color: \"t/a\", " + r + ")", "1:14: Expected option" },
        { "(base_color: Some(7), " + r + ")", "1:19: Expected string" },
        { "(unlit: 1, " + r + ")", "1:9: Expected boolean" },
        { "(unlit: True, " + r + ")", "1:9: Expected boolean" },
        { "Material(" + r + ")", "1:1-1:9: Expected struct `MaterialDef` but found `Material`" },
        { "(" + r + ", metallic_factor: \"x\")", "1:176-1:191: Unexpected duplicate field named `metallic_factor` in `MaterialDef`" },
        { "(metallic_factor: \"x\")", "1:19: Expected float" },
        { "(" + r + ") (", "1:176: Non-whitespace trailing characters" },
    });
}

// --- Loading --------------------------------------------------------------------------

TEST(Descriptions, LoadingAddsItsContextLines)
{
    // Uses real files because the loaders add the path to their errors, which the text readers
    // tested above never see.
    TempFolder folder;
    auto const prefab_path = folder.write("prefabs/corvette.prefab.ron", prefab_document);
    auto const prefab = assetfmt::load_prefab_def(prefab_path);
    ASSERT_TRUE(prefab) << prefab.error().one_line();
    EXPECT_EQ(prefab->parts.size(), 3u);

    auto const material_path = folder.write("materials/hull.mat.ron", material_document);
    auto const material = assetfmt::load_material_def(material_path);
    ASSERT_TRUE(material) << material.error().one_line();
    EXPECT_EQ(material->blend, BlendMode::Blend);

    std::string const absent = (folder.path() / "absent.ron").string();
    // A file that cannot be opened fails in the reading step, so the message has the path and the
    // system's reason but no line or column.
    EXPECT_EQ(chain(assetfmt::load_prefab_def(absent)), "reading " + absent + ": No such file or directory");
    EXPECT_EQ(chain(assetfmt::load_material_def(folder.path())), "reading " + folder.path().string() + ": Is a directory");

    auto const bad = folder.write("bad.ron", "(\n  id: \"p\",\n  parts: [],\n  variants: {},\n)");
    auto const result = assetfmt::load_prefab_def(bad);
    ASSERT_FALSE(result);
    // The chain runs from the outermost context to the cause: first the file being parsed, then
    // the position and message from the text reader.
    EXPECT_EQ(result.error().chain(), (std::vector<std::string> { "parsing " + bad.string(),
                                          "5:1: Unexpected missing field named `radius` in `PrefabDef`" }));
    // The six bytes `(id: "` take offsets 0 to 5, so the lone 0xE9 is at 6. The quote after it
    // cannot continue a UTF-8 sequence. The error says reading and not parsing, so the encoding is
    // checked before any field is looked at.
    auto const latin1 = folder.write("latin1.ron", "(id: \"\xe9\")");
    EXPECT_EQ(chain(assetfmt::load_material_def(latin1)),
        "reading " + latin1.string() + ": file is not valid UTF-8 text (bad byte at offset 6)");
}

} // namespace tervanix::assetfmt_test
