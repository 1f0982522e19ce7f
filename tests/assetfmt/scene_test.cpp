// Scene descriptions: reading, validation in rule order, the transform
// check, the material ids, loading.

#include "assetfmt/scene.h"

#include "assetfmt_test_support.h"

#include <functional>
#include <limits>

namespace tervanix::assetfmt_test {

using assetfmt::read_scene_def_text;
using assetfmt::SceneDef;
using assetfmt::SceneLightKind;
using assetfmt::SceneTransform;

// The text shows each record both with and without its type name, fields in changing order, and
// trailing commas even inside a matrix. Optional values appear as Some, as None and left out.
// editor_only is a field the reader does not know and has to skip with its nested value.
// "vorlane.kind" and "StaticMeshActor" are written twice on purpose, to show which one is kept.
// Later tests start from this document as their valid scene, so a change here can shift the
// indices and values they rely on.
std::string const scene_document = std::string(R"(// Exported from /Game/Levels/Outpost.
SceneDef(
    version: 2,
    id: "levels/outpost",
    source_level: "/Game/Levels/Outpost",
    content_hash: ")") + std::string(hash_a) + R"(",
    instances: [
        SceneInstance(
            actor: "Hangar_1",
            actor_class: "StaticMeshActor",
            component: "StaticMeshComponent0",
            source_instance: 0,
            mesh: "levels/outpost/hangar",
            materials: [Some("m/hangar_floor"), None, Some("m/hangar_wall")],
            transform: SceneTransform(matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -2.5, 0.5, 1)),
        ),
        (
            transform: (matrix: (2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1,)),
            materials: [],
            mesh: "levels/outpost/rock_a",
            source_instance: 4294967295,
            component: "Foliage_Rock",
            actor_class: "InstancedFoliageActor",
            actor: "Rocks",
            editor_only: (hidden: true, layer: "Foliage"),
        ),
    ],
    lights: [
        SceneLight(
            actor: "Sun",
            component: "DirectionalLight0",
            kind: Directional,
            transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 500, 1)),
            color: (1, 0.95, 0.9),
            intensity: 3.5,
            cast_shadows: true,
        ),
        (
            actor: "Lamp_3", component: "SpotLight", kind: Spot,
            transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 4, 3, 1)),
            color: (1, 1, 1,), intensity: 800, cast_shadows: false,
            attenuation_radius: Some(1200), inner_cone_angle: Some(0.3), outer_cone_angle: Some(0.6),
            source_radius: None, source_length: Some(0),
        ),
    ],
    decals: [
        SceneDecal(actor: "Decal_Oil", component: "DecalComponent", material: Some("m/oil"), size: (128, 256, 256),
            transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1))),
        (actor: "Decal_Marks", component: "DecalComponent", size: (0, 1, 1),
            transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1))),
    ],
    markers: [
        SceneMarker(
            actor: "Spawn_A",
            transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1)),
            radius: Some(2.5),
            properties: {"vorlane.kind": "spawn", "Team": "1", "vorlane.kind": "player_spawn", "team": "2",},
        ),
        (actor: "Dock", transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)),
         properties: {"vorlane.kind": "dock"}),
    ],
    actor_classes: {"StaticMeshActor": 1, "InstancedFoliageActor": 1, "DirectionalLight": 1, "StaticMeshActor": 2},
)
)";

TEST(SceneDef, RealisticDocumentReadsFieldByField)
{
    SceneDef const scene = read_ok(&read_scene_def_text, scene_document);
    EXPECT_EQ(scene.version, 2u);
    EXPECT_EQ(scene.id, "levels/outpost");
    EXPECT_EQ(scene.source_level, "/Game/Levels/Outpost");
    EXPECT_EQ(scene.content_hash, hash_a);

    // ASSERT ends the test when the size is wrong; the indexing below would otherwise read past
    // the end of the vector.
    ASSERT_EQ(scene.instances.size(), 2u);
    auto const& hangar = scene.instances[0];
    EXPECT_EQ(hangar.actor, "Hangar_1");
    EXPECT_EQ(hangar.actor_class, "StaticMeshActor");
    EXPECT_EQ(hangar.component, "StaticMeshComponent0");
    EXPECT_EQ(hangar.source_instance, 0u);
    EXPECT_EQ(hangar.mesh, "levels/outpost/hangar");
    // None keeps its place in the list, so the position of a material is its slot number; dropping
    // the gap would move the wall material from slot 2 to slot 1.
    EXPECT_EQ(hangar.materials,
        (std::vector<std::optional<std::string>> { "m/hangar_floor", std::nullopt, "m/hangar_wall" }));
    EXPECT_EQ(hangar.transform.matrix,
        (std::array<float, 16> { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -2.5f, 0.5f, 1 }));
    // Indexing a glm matrix gives a column, so the sixteen numbers are taken column by column and
    // the translation is at indices 12, 13 and 14.
    EXPECT_EQ(hangar.transform.to_mat4()[3], glm::vec4(10, -2.5f, 0.5f, 1));
    auto const& rocks = scene.instances[1];
    // The largest 32-bit value has to survive; one more is refused as out of bounds in the broken
    // documents.
    EXPECT_EQ(rocks.source_instance, 4294967295u);
    EXPECT_TRUE(rocks.materials.empty());
    EXPECT_EQ(rocks.transform.matrix[0], 2.0f);

    ASSERT_EQ(scene.lights.size(), 2u);
    auto const& sun = scene.lights[0];
    EXPECT_EQ(sun.actor, "Sun");
    EXPECT_EQ(sun.component, "DirectionalLight0");
    EXPECT_EQ(sun.kind, SceneLightKind::Directional);
    EXPECT_EQ(sun.transform.matrix[14], 500.0f);
    // This is an exact comparison: reading 0.95 has to give the same float as the C++ literal.
    EXPECT_EQ(sun.color, (std::array<float, 3> { 1, 0.95f, 0.9f }));
    EXPECT_EQ(sun.intensity, 3.5f);
    EXPECT_TRUE(sun.cast_shadows);
    // Optional numbers left out are none.
    EXPECT_EQ(sun.attenuation_radius, std::nullopt);
    EXPECT_EQ(sun.inner_cone_angle, std::nullopt);
    EXPECT_EQ(sun.outer_cone_angle, std::nullopt);
    EXPECT_EQ(sun.source_radius, std::nullopt);
    EXPECT_EQ(sun.source_length, std::nullopt);
    auto const& lamp = scene.lights[1];
    EXPECT_EQ(lamp.kind, SceneLightKind::Spot);
    EXPECT_FALSE(lamp.cast_shadows);
    EXPECT_EQ(lamp.attenuation_radius, 1200.0f);
    EXPECT_EQ(lamp.inner_cone_angle, 0.3f);
    EXPECT_EQ(lamp.outer_cone_angle, 0.6f);
    EXPECT_EQ(lamp.source_radius, std::nullopt);
    // Some(0) is a value and stays distinct from None, which source_radius has in the same record.
    EXPECT_EQ(lamp.source_length, 0.0f);

    ASSERT_EQ(scene.decals.size(), 2u);
    EXPECT_EQ(scene.decals[0].actor, "Decal_Oil");
    EXPECT_EQ(scene.decals[0].component, "DecalComponent");
    EXPECT_EQ(scene.decals[0].material, "m/oil");
    EXPECT_EQ(scene.decals[0].size, (std::array<float, 3> { 128, 256, 256 }));
    // The second decal has no material field at all, which reads the same as None.
    EXPECT_EQ(scene.decals[1].material, std::nullopt);
    EXPECT_EQ(scene.decals[1].size, (std::array<float, 3> { 0, 1, 1 }));

    ASSERT_EQ(scene.markers.size(), 2u);
    auto const& spawn = scene.markers[0];
    EXPECT_EQ(spawn.actor, "Spawn_A");
    EXPECT_EQ(spawn.transform.matrix[12], 7.0f);
    EXPECT_EQ(spawn.radius, 2.5f);
    // Ordered by the bytes of the key; the later of two equal keys wins.
    EXPECT_EQ(spawn.properties,
        (std::map<std::string, std::string> { { "Team", "1" }, { "team", "2" }, { "vorlane.kind", "player_spawn" } }));
    EXPECT_EQ(scene.markers[1].radius, std::nullopt);

    // As with the properties, a repeated key is no error: the count 2 written last replaces the 1,
    // and the two are not added.
    EXPECT_EQ(scene.actor_classes,
        (std::map<std::string, uint32_t> {
            { "DirectionalLight", 1 }, { "InstancedFoliageActor", 1 }, { "StaticMeshActor", 2 } }));

    // The breakage tests change one thing in this scene and expect one message, which works only
    // while the untouched scene passes validation.
    EXPECT_TRUE(assetfmt::validate_scene_def(scene)) << assetfmt::validate_scene_def(scene).error().one_line();

    // Without markers: the default, an empty list.
    SceneDef const bare = read_ok(&read_scene_def_text,
        R"((actor_classes: {}, decals: [], lights: [], instances: [], content_hash: "h", source_level: "l", id: "s",
            version: 1))");
    // The fields are given in reverse order, which makes no difference. Only markers may be
    // missing among the lists: leaving out decals or actor_classes is an error.
    EXPECT_TRUE(bare.markers.empty());
    EXPECT_EQ(bare.version, 1u);
}

TEST(SceneDef, BrokenDocuments)
{
    // Positions are line:column from 1, with ranges ending one past the last character. Errors
    // come up in reading order, so "(instances: 5)" reports the bad list and not the many absent
    // fields. A field spelled `Version` is skipped as unknown, and then `version` is missing. Too
    // few numbers are reported at the closing parenthesis, too many at the first extra one: with
    // the matrix opening at column 35, sixteen single digits fill columns 36 to 81 and the
    // seventeenth stands at 84.
    expect_outcomes(&read_scene_def_text, {
        // The document record.
        { R"((version: 2, id: "s", source_level: "l", content_hash: "h", instances: [], lights: [], decals: []))",
            "1:98: Unexpected missing field named `actor_classes` in `SceneDef`" },
        { R"((version: 2, id: "s", source_level: "l", content_hash: "h", instances: [], lights: [], actor_classes: {}))",
            "1:105: Unexpected missing field named `decals` in `SceneDef`" },
        { R"((version: 2, source_level: "l", content_hash: "h", instances: [], decals: [], actor_classes: {}))",
            "1:96: Unexpected missing field named `id` in `SceneDef`" },
        { R"((Version: 2, id: "s", source_level: "l", content_hash: "h", instances: [], lights: [], decals: [], )"
          R"(actor_classes: {}))",
            "1:117: Unexpected missing field named `version` in `SceneDef`" },
        { "(version: 2, version: 2)", "1:14-1:21: Unexpected duplicate field named `version` in `SceneDef`" },
        { "(instances: 5)", "1:13: Expected opening `[`" },
        { "(actor_classes: [])", "1:17: Expected opening `{`" },
        { "(version: -1)", "1:11-1:13: Integer is out of bounds" },
        { "(version: 4294967296)", "1:11-1:21: Integer is out of bounds" },
        { R"((actor_classes: {"a": 1, "b": 4294967296}))", "1:31-1:41: Integer is out of bounds" },
        { "(version: 7u8)", "1:11-1:14: Expected an 32-bit unsigned integer but found 7u8 instead" },
        { R"((version: 2, id: "s", source_level: "l", content_hash: "h", instances: [], lights: [], decals: [], )"
          R"(actor_classes: {}) SceneDef)",
            "1:119: Non-whitespace trailing characters" },

        // Instances and transforms.
        { R"((instances: [(actor: "a", actor_class: "c", component: "k", source_instance: 0, mesh: "m", transform: )"
          R"((matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)))]))",
            "1:161: Unexpected missing field named `materials` in `SceneInstance`" },
        { R"((instances: [(actor: "a", actor_class: "c", component: "k", source_instance: 0, materials: [])]))",
            "1:94: Unexpected missing field named `mesh` in `SceneInstance`" },
        { R"((instances: [(actor: "a", actor: "a")]))",
            "1:27-1:32: Unexpected duplicate field named `actor` in `SceneInstance`" },
        { "(instances: [(source_instance: 4294967296)])", "1:32-1:42: Integer is out of bounds" },
        { R"((instances: [(materials: "m")]))", "1:26: Expected opening `[`" },
        { R"((instances: [(materials: [None, "m"])]))", "1:33: Expected option" },
        { "(instances: [(materials: [Some(5)])])", "1:32: Expected string" },
        { "(instances: [(transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0)))])",
            "1:79: Expected an array of length 16 but found 15 elements instead" },
        { "(instances: [(transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0)))])",
            "1:84: Expected closing `)`" },
        { "(instances: [(transform: (matrix: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]))])",
            "1:35: Expected opening `(`" },
        { "(instances: [(transform: (Matrix: (1, 0)))])",
            "1:41: Unexpected missing field named `matrix` in `SceneTransform`" },
        { "(instances: [(transform: Transform(matrix: (1, 0)))])",
            "1:26-1:35: Expected struct `SceneTransform` but found `Transform`" },
        { "(instances: [(transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), matrix: ()))])",
            "1:85-1:91: Unexpected duplicate field named `matrix` in `SceneTransform`" },

        // Lights.
        { R"((lights: [(actor: "a", component: "k", kind: Point, transform: )"
          R"((matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)), color: (1, 1, 1), intensity: 1)]))",
            "1:154: Unexpected missing field named `cast_shadows` in `SceneLight`" },
        { R"((lights: [(actor: "a", component: "k", transform: )"
          R"((matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)), intensity: 1)]))",
            "1:123: Unexpected missing field named `kind` in `SceneLight`" },
        { "(lights: [(kind: point)])",
            "1:18-1:23: Unexpected variant named `point` in enum `SceneLightKind`, expected one of `Sky`, "
            "`Directional`, `Point`, `Spot`, or `Rect` instead" },
        { R"((lights: [(kind: "Point")]))", "1:18: Expected identifier" },
        { "(lights: [(color: (1, 1))])", "1:24: Expected an array of length 3 but found 2 elements instead" },
        { "(lights: [(color: (1, 1, 1, 1))])", "1:29: Expected closing `)`" },
        { "(lights: [(intensity: 1, intensity: 1)])",
            "1:26-1:35: Unexpected duplicate field named `intensity` in `SceneLight`" },
        { "(lights: [(attenuation_radius: 5)])", "1:32: Expected option" },
        { "(lights: [(cast_shadows: 1)])", "1:26: Expected boolean" },

        // Decals.
        { R"((decals: [(actor: "a", component: "k", material: None, transform: )"
          R"((matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)))]))",
            "1:125: Unexpected missing field named `size` in `SceneDecal`" },
        { "(decals: [(size: (1, 2))])", "1:23: Expected an array of length 3 but found 2 elements instead" },
        { "(decals: [(size: (1, 2, 3, 4))])", "1:28: Expected closing `)`" },
        { R"((decals: [(material: "m")]))", "1:22: Expected option" },
        { "(decals: [(material: None, material: None)])",
            "1:28-1:36: Unexpected duplicate field named `material` in `SceneDecal`" },

        // Markers.
        { R"((markers: [(actor: "a", transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)), )"
          R"(radius: None)]))",
            "1:108: Unexpected missing field named `properties` in `SceneMarker`" },
        { "(markers: [(transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)))])",
            "1:82: Unexpected missing field named `actor` in `SceneMarker`" },
        { R"((markers: [(properties: {kind: "spawn"})]))", "1:26: Expected string" },
        { R"((markers: [(properties: {"team": 1})]))", "1:34: Expected string" },
        { R"((markers: [(properties: {"team" "1"})]))", "1:33: Expected colon" },
        { "(markers: [(properties: {}, properties: {})])",
            "1:29-1:39: Unexpected duplicate field named `properties` in `SceneMarker`" },
        { R"((markers: [SceneLight(actor: "a")]))", "1:12-1:22: Expected struct `SceneMarker` but found `SceneLight`" },
        { "(markers: [(radius: 2.5)])", "1:21: Expected option" },
        { "(markers: [(properties: [])])", "1:25: Expected opening `{`" },
    });
    // Under the document's own implicit_some, bare optional values read.
    auto const implicit = read_scene_def_text("#![enable(implicit_some)] (lights: [(attenuation_radius: 5)])",
        ron::ReadSettings::description());
    // The read still fails, because the light is incomplete. What matters is the kind of failure:
    // a bare 5 gives "Expected option" in the table above, while here the reader got past it to
    // the end of the record and complained about the first absent field.
    ASSERT_FALSE(implicit);
    EXPECT_EQ(implicit.error().message(), "Unexpected missing field named `actor` in `SceneLight`");
}

// The realistic document, read once, for the checks to break one rule at a time.
SceneDef valid_scene()
{
    // Parsed at the first call and kept for the rest of the run. The return is by value, so
    // callers can break their copy without touching the kept one.
    static SceneDef const scene = read_ok(&read_scene_def_text, scene_document);
    return scene;
}

// One way to spoil a valid scene and the error it must give.
struct Breakage {
    // Printed when the row fails, since all rows share one assertion.
    std::string name;
    // Receives a fresh valid scene and edits it in place.
    std::function<void(SceneDef&)> apply;
    // The whole error text, with any context in front: a bad matrix in the first instance reads
    // "instance 0 transform: scene transform is not affine".
    std::string expected;
};

TEST(SceneDef, ValidationInRuleOrder)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    // Rows follow the order in which the validator works: document fields, instances, lights,
    // decals, markers, actor classes. Some rows break two rules on purpose to pin that order.
    // Clearing id and source_level together must report the id, and clearing an instance's actor
    // and mesh must report the actor. The material slot row grows the list with absent slots,
    // which are valid in themselves, so only the number of them is wrong.
    std::vector<Breakage> const cases = {
        { "version 3", [](SceneDef& s) { s.version = 3; }, "unsupported scene version 3" },
        { "version 0", [](SceneDef& s) { s.version = 0; }, "unsupported scene version 0" },
        { "markers in version 1, before the id",
            [](SceneDef& s) { s.version = 1; s.id.clear(); }, "scene version 1 cannot contain markers" },
        { "no id", [](SceneDef& s) { s.id.clear(); s.source_level.clear(); }, "scene has no id" },
        { "upper-case hash", [](SceneDef& s) { s.content_hash[3] = 'A'; },
            "scene content hash is not lowercase BLAKE3 hex" },
        { "63-digit hash", [](SceneDef& s) { s.content_hash.pop_back(); },
            "scene content hash is not lowercase BLAKE3 hex" },
        { "no source level", [](SceneDef& s) { s.source_level.clear(); }, "scene has no source level" },
        // The list counts (at most 4,194,304 each) are left to inspection:
        // a list past the limit takes the better part of a gigabyte.

        { "instance actor", [](SceneDef& s) { s.instances[1].actor.clear(); s.instances[1].mesh.clear(); },
            "instance 1 has no actor name" },
        { "instance class", [](SceneDef& s) { s.instances[0].actor_class.clear(); }, "instance 0 has no actor class" },
        { "instance component", [](SceneDef& s) { s.instances[0].component.clear(); },
            "instance 0 has no component name" },
        { "instance mesh", [](SceneDef& s) { s.instances[1].mesh.clear(); }, "instance 1 has no mesh id" },
        { "material slots", [](SceneDef& s) { s.instances[0].materials.resize(1025); },
            "instance 0 has too many material slots" },
        { "empty material", [](SceneDef& s) { s.instances[1].materials = { "m/a", "" }; },
            "instance 1 has an empty material id" },
        { "instance not affine", [](SceneDef& s) { s.instances[0].transform.matrix[15] = 1.00002f; },
            "instance 0 transform: scene transform is not affine" },
        { "instance not finite", [inf](SceneDef& s) { s.instances[1].transform.matrix[5] = inf; },
            "instance 1 transform: scene transform is not finite" },
        { "duplicate identity", [](SceneDef& s) {
             // An instance is identified by actor, component and source_instance together. Class
             // and mesh still differ between the two, so they play no part in it. The index
             // reported is that of the later instance.
             s.instances[1].actor = s.instances[0].actor;
             s.instances[1].component = s.instances[0].component;
             s.instances[1].source_instance = s.instances[0].source_instance;
         },
            "duplicate scene instance identity at index 1" },

        { "light actor", [](SceneDef& s) { s.lights[0].actor.clear(); }, "light 0 has no actor name" },
        { "light component", [](SceneDef& s) { s.lights[1].component.clear(); }, "light 1 has no component name" },
        { "light transform", [](SceneDef& s) { s.lights[0].transform.matrix[3] = 0.5f; },
            "light 0 transform: scene transform is not affine" },
        { "light color above 1", [](SceneDef& s) { s.lights[0].color = { 1.01f, 0, 0 }; },
            "light 0 has invalid color" },
        { "light color NaN", [nan](SceneDef& s) { s.lights[0].color[2] = nan; }, "light 0 has invalid color" },
        { "light intensity", [](SceneDef& s) { s.lights[1].intensity = -1; }, "light 1 has invalid intensity" },
        { "attenuation radius", [](SceneDef& s) { s.lights[1].attenuation_radius = -1; },
            "light 1 has invalid attenuation radius" },
        { "source radius before cones", [](SceneDef& s) {
             // Both values are invalid, and the radius has to be the one reported. An inner angle
             // of 4 is out of range, as the next rows show.
             s.lights[1].source_radius = -0.5f;
             s.lights[1].inner_cone_angle = 4;
         },
            "light 1 has invalid source radius" },
        { "source length", [inf](SceneDef& s) { s.lights[1].source_length = inf; }, "light 1 has invalid source length" },
        { "inner cone angle", [](SceneDef& s) { s.lights[1].inner_cone_angle = 4; },
            "light 1 has invalid inner cone angle" },
        { "outer cone angle", [](SceneDef& s) { s.lights[1].outer_cone_angle = -0.1f; },
            "light 1 has invalid outer cone angle" },
        { "cones crossed", [](SceneDef& s) {
             // Each angle is in range by itself; only their relation, 0.8 over 0.5, is wrong.
             s.lights[1].inner_cone_angle = 0.8f;
             s.lights[1].outer_cone_angle = 0.5f;
         },
            "light 1 inner cone exceeds outer cone" },

        { "decal actor", [](SceneDef& s) { s.decals[1].actor.clear(); }, "decal 1 has no actor name" },
        { "decal component", [](SceneDef& s) { s.decals[0].component.clear(); }, "decal 0 has no component name" },
        { "decal material", [](SceneDef& s) { s.decals[1].material = ""; }, "decal 1 has an empty material id" },
        { "decal size", [](SceneDef& s) { s.decals[0].size = { -0.1f, 1, 1 }; }, "decal 0 has invalid size" },
        { "decal transform", [nan](SceneDef& s) { s.decals[0].transform.matrix[0] = nan; },
            "decal 0 transform: scene transform is not finite" },

        { "marker actor", [](SceneDef& s) { s.markers[1].actor.clear(); }, "marker 1 has no actor name" },
        { "marker transform", [](SceneDef& s) { s.markers[0].transform.matrix[11] = 1; },
            "marker 0 transform: scene transform is not affine" },
        { "marker radius 0", [](SceneDef& s) { s.markers[0].radius = 0; }, "marker 0 has invalid radius" },
        { "no properties", [](SceneDef& s) { s.markers[1].properties.clear(); },
            "marker 1 has no Vorlane properties" },
        { "too many properties", [](SceneDef& s) {
             // The keys p0 to p1024 are all new, so with the three the marker already has the map
             // grows to 1028.
             for (int i = 0; i < 1025; ++i)
                 s.markers[0].properties["p" + std::to_string(i)] = "v";
         },
            "marker 0 has too many properties" },
        { "empty property key", [](SceneDef& s) { s.markers[1].properties[""] = "x"; },
            "marker 1 has an empty property key" },

        { "empty actor class", [](SceneDef& s) { s.actor_classes[""] = 1; },
            "empty actor class in capability report" },
        { "zero count", [](SceneDef& s) { s.actor_classes["PointLight"] = 0; },
            "actor class PointLight has a zero count" },

        // The first failing record decides.
        { "instance before light", [](SceneDef& s) {
             // The light would fail too, but instances are examined before lights.
             s.instances[1].mesh.clear();
             s.lights[0].actor.clear();
         },
            "instance 1 has no mesh id" },
    };
    for (auto const& c : cases) {
        // Each row gets its own copy, so damage from one row cannot leak into the next.
        SceneDef scene = valid_scene();
        c.apply(scene);
        EXPECT_EQ(chain(assetfmt::validate_scene_def(scene)), c.expected) << c.name;
    }
}

TEST(SceneDef, ValidEdges)
{
    // Values that sit right on the accepted side of a rule, as counterparts to the refusals above.
    // The matrix row is off by 0.000005 and passes, while the 0.00002 of the breakage table does
    // not.
    std::vector<std::pair<std::string, std::function<void(SceneDef&)>>> const cases = {
        { "version 1 without markers", [](SceneDef& s) { s.version = 1; s.markers.clear(); } },
        { "nothing in it", [](SceneDef& s) {
             // Every list may be empty, and a version 2 scene does not need markers: version 2
             // permits them without requiring them.
             s.instances.clear();
             s.lights.clear();
             s.decals.clear();
             s.markers.clear();
             s.actor_classes.clear();
         } },
        { "same actor and component, other source instance", [](SceneDef& s) {
             // The duplicate row of the breakage table once more, except that source_instance is 1
             // here against 0 in the first instance. That one number is enough to tell them apart.
             s.instances[1].actor = s.instances[0].actor;
             s.instances[1].component = s.instances[0].component;
             s.instances[1].source_instance = 1;
         } },
        { "absent slot then a material", [](SceneDef& s) { s.instances[0].materials = { std::nullopt, "m/a" }; } },
        { "white light of zero intensity", [](SceneDef& s) {
             // The upper end of the color range is included, where 1.01 is refused, and a light
             // may be dark.
             s.lights[0].color = { 1, 1, 1 };
             s.lights[0].intensity = 0;
         } },
        { "negative zero radius", [](SceneDef& s) { s.lights[1].attenuation_radius = -0.0f; } },
        { "flat decal", [](SceneDef& s) { s.decals[0].size = { 0, 1, 1 }; } },
        { "marker without radius", [](SceneDef& s) { s.markers[0].radius.reset(); } },
        { "affine within the tolerance", [](SceneDef& s) { s.instances[0].transform.matrix[15] = 1.000005f; } },
        { "cones at their bounds", [](SceneDef& s) {
             // Both ends of the angle range are included. 3.1415927f is stored as a float slightly
             // above pi, so comparing it with a more precise pi would refuse this row.
             s.lights[1].inner_cone_angle = 0;
             s.lights[1].outer_cone_angle = 3.1415927f;
         } },
    };
    for (auto const& [name, apply] : cases) {
        SceneDef scene = valid_scene();
        apply(scene);
        EXPECT_EQ(chain(assetfmt::validate_scene_def(scene)), "ok") << name;
    }
}

TEST(SceneDef, TransformCheck)
{
    SceneTransform transform;
    // A default transform passes the check, so each failure below comes from the element that was
    // changed.
    EXPECT_TRUE(assetfmt::check_scene_transform(transform));
    // Elements 3, 7, 11 and 15 have to be 0, 0, 0 and 1 within a small tolerance; this one is
    // 0.00002 away.
    transform.matrix[15] = 1.00002f;
    EXPECT_EQ(chain(assetfmt::check_scene_transform(transform)), "scene transform is not affine");
    // Put back in order, so that element 7 alone is wrong in the next check.
    transform.matrix[15] = 1;
    // A negative deviation counts as much as a positive one, so the size of the difference is what
    // is compared.
    transform.matrix[7] = -0.00002f;
    EXPECT_EQ(chain(assetfmt::check_scene_transform(transform)), "scene transform is not affine");
    // Finiteness is checked first, over all sixteen numbers.
    transform.matrix[12] = std::numeric_limits<float>::infinity();
    // Element 7 is still out of tolerance, so the matrix breaks both rules here.
    EXPECT_EQ(chain(assetfmt::check_scene_transform(transform)), "scene transform is not finite");
}

TEST(SceneDef, MaterialIds)
{
    SceneDef const scene = valid_scene();
    // The ids come as string views, which own no text, so the scene has to stay alive as long as
    // they are used. Instances come first, then decals. The empty slot of the hangar and the decal
    // without a material add nothing to the list.
    auto const ids = assetfmt::scene_items_iter(scene);
    EXPECT_EQ(ids, (std::vector<std::string_view> { "m/hangar_floor", "m/hangar_wall", "m/oil" }));

    SceneDef repeated = scene;
    // "m/oil" is now used by an instance and by a decal. Both uses are listed, so a caller that
    // wants each id once has to remove the repeats itself.
    repeated.instances[1].materials = { "m/oil", std::nullopt };
    EXPECT_EQ(assetfmt::scene_items_iter(repeated),
        (std::vector<std::string_view> { "m/hangar_floor", "m/hangar_wall", "m/oil", "m/oil" }));
}

TEST(SceneDef, Loading)
{
    TempFolder folder;
    // Loading reads the file, parses it and validates the result, and the three ways to fail are
    // told apart below by the text in front of the message.
    auto const good = assetfmt::load_scene_def(folder.write("outpost.scene.ron", scene_document));
    ASSERT_TRUE(good) << good.error().one_line();
    EXPECT_EQ(good->instances.size(), 2u);

    // A validation failure stands without a context line.
    std::string version3 = scene_document;
    // The 10 is the length of "version: 2". If the document no longer contained that text, find
    // would give npos and replace would throw, so the test cannot go on with an unchanged file.
    version3.replace(version3.find("version: 2"), 10, "version: 3");
    EXPECT_EQ(chain(assetfmt::load_scene_def(folder.write("v3.ron", version3))), "unsupported scene version 3");

    auto const broken = folder.write("broken.ron", "SceneDef(\n    version: 2,\n    id: \"s\",\n)");
    EXPECT_EQ(chain(assetfmt::load_scene_def(broken)),
        "parsing " + broken.string() + ": 4:1: Unexpected missing field named `source_level` in `SceneDef`");
    std::string const absent = (folder.path() / "absent.ron").string();
    // Unlike load_manifest, which leaves a missing file to its callers to describe, load_scene_def
    // puts "reading" and the path before the system's message.
    EXPECT_EQ(chain(assetfmt::load_scene_def(absent)), "reading " + absent + ": No such file or directory");
}

} // namespace tervanix::assetfmt_test
