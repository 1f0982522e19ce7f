// Collision scene descriptions: reading, validation in rule order, the pair
// check against the render scene, loading.

#include "assetfmt/collision_scene.h"

#include "assetfmt_test_support.h"

#include <functional>
#include <limits>

namespace tervanix::assetfmt_test {

using assetfmt::CollisionResponse;
using assetfmt::CollisionScene;
using assetfmt::ConvexHull;
using assetfmt::OrientedBox;
using assetfmt::read_collision_scene_text;
using assetfmt::SceneDef;
using assetfmt::SceneTransform;
using assetfmt::TriangleMesh;

// Each collider is written in another style, so one document covers much of the syntax: the first
// names its structs, the second leaves the names out, reverses the field order and has an extra
// `simplified` field, and the third has a comment between a variant's name and its parenthesis.
// Later tests reach into it by index: 0 is the triangle mesh, 1 the convex hull, 2 the oriented
// box. Keep that order, and keep the id and hash equal to those in `render_scene`.
std::string const collision_document = std::string(R"(CollisionScene(
    version: 2,
    id: "levels/outpost",
    content_hash: ")") + std::string(hash_a) + R"(",
    exporter: (name: "cook", version: 7),
    colliders: [
        SceneCollider(
            id: 0,
            actor: "Hangar_1",
            component: "StaticMeshComponent0",
            source_instance: 0,
            transform: SceneTransform(matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -2.5, 0.5, 1)),
            response: QueryAndPhysics,
            geometry: TriangleMesh(mesh: "levels/outpost/hangar"),
            surface: SurfaceTag("metal"),
        ),
        (
            surface: ("rock/granite"),
            geometry: ConvexHull(points: [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1,)], simplified: true),
            response: PhysicsOnly,
            transform: (matrix: (2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1)),
            source_instance: 4294967295,
            component: "Foliage_Rock",
            actor: "Rocks",
            id: 1,
        ),
        (
            id: 2, actor: "Hangar_1", component: "StaticMeshComponent0", source_instance: 0,
            transform: (matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)),
            response: QueryOnly,
            geometry: OrientedBox /* the door */ (
                half_extents: (1, 2, 0.25),
                local_transform: (matrix: (0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 3, 0, 1, 1)),
            ),
            surface: SurfaceTag("hull-plate_2"),
        ),
    ],
)
)";

// The render scene the document above belongs to.
SceneDef render_scene()
{
    // Must pass the render scene's own validation, because the pair check runs that before it
    // compares anything.
    SceneDef scene;
    scene.version = 2;
    scene.id = "levels/outpost";
    scene.source_level = "/Game/Levels/Outpost";
    scene.content_hash = hash_a;
    // Actor, component and source instance 0 are what colliders 0 and 2 refer to. The mesh must
    // also equal the one named by collider 0, as that is a triangle mesh.
    scene.instances.push_back({ "Hangar_1", "StaticMeshActor", "StaticMeshComponent0", 0, "levels/outpost/hangar",
        {}, {} });
    // The mesh id here has no counterpart in collider 1, which is a convex hull and needs only the
    // instance to exist.
    scene.instances.push_back({ "Rocks", "InstancedFoliageActor", "Foliage_Rock", 4294967295u,
        "levels/outpost/rock_a", {}, {} });
    scene.actor_classes = { { "StaticMeshActor", 1 }, { "InstancedFoliageActor", 1 } };
    return scene;
}

CollisionScene valid_collision_scene()
{
    // Parsed once, on the first call, and handed out by value, so each case can spoil its own copy
    // without touching the next one's.
    static CollisionScene const scene = read_ok(&read_collision_scene_text, collision_document);
    return scene;
}

TEST(CollisionScene, RealisticDocumentReadsFieldByField)
{
    CollisionScene const scene = read_ok(&read_collision_scene_text, collision_document);
    EXPECT_EQ(scene.version, 2u);
    EXPECT_EQ(scene.id, "levels/outpost");
    EXPECT_EQ(scene.content_hash, hash_a);
    ASSERT_EQ(scene.colliders.size(), 3u);

    auto const& hangar = scene.colliders[0];
    EXPECT_EQ(hangar.id, 0u);
    EXPECT_EQ(hangar.actor, "Hangar_1");
    EXPECT_EQ(hangar.component, "StaticMeshComponent0");
    EXPECT_EQ(hangar.source_instance, 0u);
    // The translation stands in elements 12 to 14 of the matrix, here 10, -2.5 and 0.5.
    EXPECT_EQ(hangar.transform.matrix[12], 10.0f);
    EXPECT_EQ(hangar.response, CollisionResponse::QueryAndPhysics);
    // Comparing the whole variant checks the kind of geometry and its content at once.
    EXPECT_EQ(hangar.geometry, assetfmt::ColliderGeometry(TriangleMesh { "levels/outpost/hangar" }));
    EXPECT_EQ(hangar.surface.tag, "metal");

    auto const& rocks = scene.colliders[1];
    EXPECT_EQ(rocks.id, 1u);
    // The largest value of 32 bits must survive reading unchanged; `BrokenDocuments` has the value
    // one higher, which is refused.
    EXPECT_EQ(rocks.source_instance, 4294967295u);
    EXPECT_EQ(rocks.response, CollisionResponse::PhysicsOnly);
    // The hull compares equal with nothing but its points given, so the document's `simplified`
    // field leaves no trace in the result.
    EXPECT_EQ(rocks.geometry,
        assetfmt::ColliderGeometry(ConvexHull { { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } }));
    EXPECT_EQ(rocks.surface.tag, "rock/granite");

    auto const& door = scene.colliders[2];
    EXPECT_EQ(door.response, CollisionResponse::QueryOnly);
    auto const* box = std::get_if<OrientedBox>(&door.geometry);
    // Has to stop the test, since the lines below follow the pointer, which is null when the
    // geometry is of another kind.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->half_extents, (std::array<float, 3> { 1, 2, 0.25f }));
    EXPECT_EQ(box->local_transform.matrix[4], -1.0f);
    EXPECT_EQ(door.surface.tag, "hull-plate_2");

    // The other tests start from this document and break it, so it has to pass both checks
    // untouched. Otherwise their messages would come from the document and not from the breakage.
    EXPECT_EQ(chain(assetfmt::validate_collision_scene(scene)), "ok");
    EXPECT_EQ(chain(assetfmt::check_scene_pair(scene, render_scene())), "ok");

    // Reading checks the form only. A version of 4294967295, a hash of one letter and an empty
    // list are accepted here, and it is left to validation to refuse the first two.
    CollisionScene const empty = read_ok(&read_collision_scene_text,
        R"((colliders: [], content_hash: "h", id: "s", version: 4294967295))");
    EXPECT_TRUE(empty.colliders.empty());
    EXPECT_EQ(empty.version, 4294967295u);
    // Under the document's own unwrap_newtypes, the tag may stand bare.
    auto const bare_tag = read_collision_scene_text(
        "#![enable(unwrap_newtypes)] (colliders: [(surface: \"metal\")])", ron::ReadSettings::description());
    // The collider has no id, so reading still fails. That the complaint is about `id`, and not
    // about the tag, shows that the bare string was accepted as a surface.
    ASSERT_FALSE(bare_tag);
    EXPECT_EQ(bare_tag.error().message(), "Unexpected missing field named `id` in `SceneCollider`");
}

TEST(CollisionScene, BrokenDocuments)
{
    // Positions are line and column counted from 1, and the end of a span is the column after its
    // last character: the second `id` in `(colliders: [(id: 0, id: 0)])` fills columns 22 and 23
    // and is reported as 1:22-1:24. A missing field is noticed at the closing parenthesis, so it
    // has a single position there. If several are missing, the first in the struct's order is
    // named, as with `actor` in the third case. The unknown field `lod` is skipped together with
    // its list, and the error comes from the collider around it.
    expect_outcomes(&read_collision_scene_text, {
        { R"((version: 2, id: "s", content_hash: "h"))",
            "1:40: Unexpected missing field named `colliders` in `CollisionScene`" },
        { R"((colliders: [(actor: "a", component: "k", source_instance: 0, transform: )"
          R"((matrix: (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)), response: QueryOnly, )"
          R"(geometry: TriangleMesh(mesh: "m"), surface: SurfaceTag("metal"))]))",
            "1:218: Unexpected missing field named `id` in `SceneCollider`" },
        { R"((colliders: [(id: 0, component: "k")]))", "1:36: Unexpected missing field named `actor` in `SceneCollider`" },
        { "(colliders: [(id: 0, id: 0)])", "1:22-1:24: Unexpected duplicate field named `id` in `SceneCollider`" },
        { "(colliders: [(response: Query)])",
            "1:25-1:30: Unexpected variant named `Query` in enum `CollisionResponse`, expected one of `QueryOnly`, "
            "`PhysicsOnly`, or `QueryAndPhysics` instead" },
        { "(colliders: [(geometry: Sphere(radius: 1))])",
            "1:25-1:31: Unexpected variant named `Sphere` in enum `ColliderGeometry`, expected one of "
            "`TriangleMesh`, `ConvexHull`, or `OrientedBox` instead" },
        { R"((colliders: [(geometry: trianglemesh(mesh: "m"))]))",
            "1:25-1:37: Unexpected variant named `trianglemesh` in enum `ColliderGeometry`, expected one of "
            "`TriangleMesh`, `ConvexHull`, or `OrientedBox` instead" },
        { "(colliders: [(geometry: TriangleMesh)])", "1:37: Expected opening `(`" },
        { "(colliders: [(geometry: TriangleMesh())])", "1:38: Unexpected missing field named `mesh` in `TriangleMesh`" },
        { "(colliders: [(geometry: OrientedBox(half_extents: (1, 1, 1)))])",
            "1:60: Unexpected missing field named `local_transform` in `OrientedBox`" },
        { R"((colliders: [(geometry: TriangleMesh(mesh: "a", mesh: "b"))]))",
            "1:49-1:53: Unexpected duplicate field named `mesh` in `TriangleMesh`" },
        { R"((colliders: [(geometry: TriangleMesh(mesh: "a", lod: [1, 2]))]))",
            "1:61: Unexpected missing field named `id` in `SceneCollider`" },
        { "(colliders: [(geometry: ConvexHull(points: [(0, 0)]))])",
            "1:50: Expected an array of length 3 but found 2 elements instead" },
        { "(colliders: [(geometry: ConvexHull(points: [(0, 0, 0, 0)]))])", "1:55: Expected closing `)`" },
        { "(colliders: [(geometry: ConvexHull(points: [[0, 0, 0]]))])", "1:45: Expected opening `(`" },
        { "(colliders: [(geometry: OrientedBox(half_extents: (1, 1, 1, 1)))])", "1:61: Expected closing `)`" },
        { R"((colliders: [(surface: "metal")]))", "1:24: Expected opening `(` for struct `SurfaceTag`" },
        { R"((colliders: [(surface: Tag("metal"))]))", "1:24-1:27: Expected struct `SurfaceTag` but found `Tag`" },
        { "(colliders: [Collider(id: 0)])", "1:14-1:22: Expected struct `SceneCollider` but found `Collider`" },
        { "(version: -1)", "1:11-1:13: Integer is out of bounds" },
        { R"((colliders: [(id: "0")]))", "1:19: Expected integer" },
        { "(colliders: [(source_instance: 1.5)])", "1:33: Expected comma" },
        { "(colliders: [(source_instance: 4294967296)])", "1:32-1:42: Integer is out of bounds" },
        { R"((version: 2, id: "s", content_hash: "h", colliders: []) ])", "1:57: Non-whitespace trailing characters" },
        { "Scene(version: 2)", "1:1-1:6: Expected struct `CollisionScene` but found `Scene`" },
    });
}

// One way to spoil the valid scene. `apply` may break several rules at once; `expected` is then
// the message of the one that must be checked first.
struct Breakage {
    std::string name;
    std::function<void(CollisionScene&)> apply;
    std::string expected;
};

// Changes the diagonal of a default transform and leaves the rest, so the determinant of its 3x3
// part is x * y * z. Three times 0.001 gives about 1e-9.
SceneTransform scaled(float x, float y, float z)
{
    SceneTransform transform;
    transform.matrix[0] = x;
    transform.matrix[5] = y;
    transform.matrix[10] = z;
    return transform;
}

// Valid only while collider 2 is still the box: `std::get` throws for any other kind of geometry.
OrientedBox& box_of(CollisionScene& scene) { return std::get<OrientedBox>(scene.colliders[2].geometry); }

// Pins the order of the rules as well as their messages. The scene's version, id and hash come
// first, then the collider ids, then each collider in turn with its names, transform, geometry and
// surface tag.
TEST(CollisionScene, ValidationInRuleOrder)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    // Several cases break a later rule on purpose. With version 1 the id is cleared too, and with
    // a first id of 1 the actor is cleared too, and yet only the earlier rule may be reported. A
    // change in the order of checks fails these cases even if the messages stay the same.
    std::vector<Breakage> const cases = {
        { "version 1", [](CollisionScene& s) { s.version = 1; s.id.clear(); }, "unsupported collision scene version 1" },
        { "no id", [](CollisionScene& s) { s.id.clear(); s.content_hash.clear(); }, "scene has no id" },
        { "hash", [](CollisionScene& s) { s.content_hash = std::string(64, 'A'); },
            "scene content hash is not lowercase BLAKE3 hex" },
        // The collider count (at most 4,194,304) is left to inspection: a
        // list past it takes more than a gigabyte.
        { "ids 0, 1, 3", [](CollisionScene& s) { s.colliders[2].id = 3; },
            "collider ids must be contiguous in source order" },
        { "first id 1", [](CollisionScene& s) { s.colliders[0].id = 1; s.colliders[0].actor.clear(); },
            "collider ids must be contiguous in source order" },
        { "actor", [](CollisionScene& s) { s.colliders[1].actor.clear(); }, "collider 1 has no actor name" },
        { "component", [](CollisionScene& s) { s.colliders[1].component.clear(); }, "collider 1 has no component name" },
        { "transform not affine", [](CollisionScene& s) { s.colliders[0].transform.matrix[3] = 1; },
            "collider 0 transform: scene transform is not affine" },
        { "transform not finite", [nan](CollisionScene& s) { s.colliders[0].transform.matrix[0] = nan; },
            "collider 0 transform: scene transform is not finite" },
        { "flattened axis", [](CollisionScene& s) { s.colliders[1].transform = scaled(1, 0, 1); },
            "collider 1 transform is singular" },
        { "tiny scale, determinant 1e-9",
            [](CollisionScene& s) { s.colliders[1].transform = scaled(0.001f, 0.001f, 0.001f); },
            "collider 1 transform is singular" },
        { "empty mesh id", [](CollisionScene& s) { s.colliders[0].geometry = TriangleMesh { "" }; },
            "collider 0 geometry: triangle mesh id is empty" },
        { "three points", [](CollisionScene& s) { std::get<ConvexHull>(s.colliders[1].geometry).points.pop_back(); },
            "collider 1 geometry: convex hull has fewer than four points" },
        { "too many points",
            [](CollisionScene& s) { std::get<ConvexHull>(s.colliders[1].geometry).points.resize(65'537); },
            "collider 1 geometry: convex hull has too many points" },
        { "non-finite point",
            [nan](CollisionScene& s) { std::get<ConvexHull>(s.colliders[1].geometry).points[3][1] = nan; },
            "collider 1 geometry: convex hull contains a non-finite point" },
        { "box transform", [](CollisionScene& s) { box_of(s).local_transform.matrix[15] = 2; },
            "collider 2 geometry: scene transform is not affine" },
        { "box singular before its extents", [](CollisionScene& s) {
             // Both the box's transform and its extents are broken, so this case fails if the
             // extents are looked at first.
             box_of(s).local_transform = scaled(1, 1, 0);
             box_of(s).half_extents = { 0, 0, 0 };
         },
            "collider 2 geometry: box local transform is singular" },
        { "box extents", [](CollisionScene& s) { box_of(s).half_extents = { 1, 0, 1 }; },
            "collider 2 geometry: box half extents must be finite and positive" },
        { "box extents NaN", [nan](CollisionScene& s) { box_of(s).half_extents[2] = nan; },
            "collider 2 geometry: box half extents must be finite and positive" },
        { "empty tag", [](CollisionScene& s) { s.colliders[2].surface.tag.clear(); }, "collider 2: surface tag is empty" },
        { "capital in tag", [](CollisionScene& s) { s.colliders[0].surface.tag = "Metal"; },
            "collider 0: invalid surface tag Metal" },
        { "blank in tag", [](CollisionScene& s) { s.colliders[1].surface.tag = "floor grate"; },
            "collider 1: invalid surface tag floor grate" },
        { "earlier collider first", [](CollisionScene& s) {
             // Collider 0 breaks the last of its rules and collider 1 an early one. The expected
             // message shows that a collider is checked completely before the next one begins.
             s.colliders[0].surface.tag = "Metal";
             s.colliders[1].actor.clear();
         },
            "collider 0: invalid surface tag Metal" },
    };
    // Takes a fresh copy for each case, so breakages don't add up.
    for (auto const& c : cases) {
        CollisionScene scene = valid_collision_scene();
        c.apply(scene);
        EXPECT_EQ(chain(assetfmt::validate_collision_scene(scene)), c.expected) << c.name;
    }

    // The accepted side of the limits tested above: a determinant of 1e-6 passes where 1e-9 was
    // singular, and 65,536 points pass where one more was too many. Moving a limit breaks a case
    // in one of the two lists.
    std::vector<std::pair<std::string, std::function<void(CollisionScene&)>>> const valid = {
        { "no colliders", [](CollisionScene& s) { s.colliders.clear(); } },
        { "tiny scale, determinant 1e-6", [](CollisionScene& s) { s.colliders[1].transform = scaled(0.001f, 0.001f, 1); } },
        { "four coplanar points", [](CollisionScene& s) {
             // These points lie in one plane and enclose no volume. The hull rules look at the
             // number of points and at whether they are finite, not at their shape.
             std::get<ConvexHull>(s.colliders[1].geometry).points = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } };
         } },
        { "65,536 points", [](CollisionScene& s) { std::get<ConvexHull>(s.colliders[1].geometry).points.resize(65'536); } },
        { "tag with slash, dash and underscore", [](CollisionScene& s) { s.colliders[0].surface.tag = "floor/grate-2_b"; } },
    };
    for (auto const& [name, apply] : valid) {
        CollisionScene scene = valid_collision_scene();
        apply(scene);
        EXPECT_EQ(chain(assetfmt::validate_collision_scene(scene)), "ok") << name;
    }
    // Asks the helper directly: one flattened axis is enough to be singular, and a default
    // transform is not.
    EXPECT_TRUE(assetfmt::is_singular_transform(scaled(0, 1, 1)));
    EXPECT_FALSE(assetfmt::is_singular_transform(SceneTransform {}));
}

// The check goes one way: a collider needs its render instance, but a render instance may do
// without a collider.
TEST(CollisionScene, PairCheck)
{
    // Here `apply` gets both scenes, as some cases need a change on each side.
    struct PairCase {
        std::string name;
        std::function<void(CollisionScene&, SceneDef&)> apply;
        std::string expected;
    };
    // The collision scene's own rules are checked first, then the render scene's, and only then
    // are the two compared, starting with the ids. With version 5 on both sides the message is
    // therefore the collision scene's. The case with differing hashes uses two well-formed ones,
    // so that neither scene fails on its own rules.
    std::vector<PairCase> const cases = {
        { "matching", [](CollisionScene&, SceneDef&) {}, "ok" },
        { "no colliders", [](CollisionScene& c, SceneDef&) { c.colliders.clear(); }, "ok" },
        { "render instance without collider", [](CollisionScene& c, SceneDef&) { c.colliders.resize(1); }, "ok" },
        { "ids differ in case", [](CollisionScene& c, SceneDef&) { c.id = "Levels/outpost"; },
            "render and collision scene ids differ" },
        { "hashes differ", [](CollisionScene& c, SceneDef& r) { r.content_hash = hash_b; c.content_hash = hash_a; },
            "render and collision scene content hashes differ" },
        { "other mesh", [](CollisionScene& c, SceneDef&) { c.colliders[0].geometry = TriangleMesh { "m/rock_b" }; },
            "collision scene collider does not match its render instance" },
        { "a box needs only the instance",
            [](CollisionScene& c, SceneDef& r) {
                // The render mesh now differs from what collider 0 used to name. As a triangle
                // mesh that collider would no longer match, but a box names no mesh to compare.
                r.instances[0].mesh = "levels/outpost/other";
                c.colliders[0].geometry = OrientedBox { {}, { 1, 1, 1 } };
            },
            "ok" },
        { "other source instance",
            [](CollisionScene& c, SceneDef&) {
                // Leaves the box as the only collider, so that no mesh comparison can be the
                // reason for the failure.
                c.colliders.erase(c.colliders.begin(), c.colliders.begin() + 2);
                // The remaining collider had id 2. Without this the scene would fail the rule of
                // contiguous ids before the two scenes are compared.
                c.colliders[0].id = 0;
                // The actor and component still exist in the render scene, but only with source
                // instance 0, so the number must be part of the match.
                c.colliders[0].source_instance = 1;
            },
            "collision scene collider does not match its render instance" },
        { "render scene invalid", [](CollisionScene&, SceneDef& r) { r.version = 5; }, "unsupported scene version 5" },
        { "both invalid", [](CollisionScene& c, SceneDef& r) { c.version = 5; r.version = 5; },
            "unsupported collision scene version 5" },
    };
    // Both scenes are built anew for each case, since `apply` may change either of them.
    for (auto const& c : cases) {
        CollisionScene collision = valid_collision_scene();
        SceneDef render = render_scene();
        c.apply(collision, render);
        EXPECT_EQ(chain(assetfmt::check_scene_pair(collision, render)), c.expected) << c.name;
    }
}

// Loading reads the file, parses it and validates the scene, and each of the three stages can
// fail. The cases below go through them from the last to the first, and their messages differ in
// the context they carry.
TEST(CollisionScene, Loading)
{
    TempFolder folder;
    auto const good = assetfmt::load_collision_scene(folder.write("outpost.collision.ron", collision_document));
    ASSERT_TRUE(good) << good.error().one_line();
    EXPECT_EQ(good->colliders.size(), 3u);

    std::string version1 = collision_document;
    // The first match is the scene's own version; the exporter's is 7 and doesn't match. The 10 is
    // the length of the text replaced, so it has to change along with it.
    version1.replace(version1.find("version: 2"), 10, "version: 1");
    // The file parses without trouble and fails only in validation, whose message comes through
    // without the path.
    EXPECT_EQ(chain(assetfmt::load_collision_scene(folder.write("v1.ron", version1))),
        "unsupported collision scene version 1");
    auto const broken = folder.write("broken.ron", "CollisionScene(\n  version: 2,\n  colliders: [(id: 0)],\n)");
    EXPECT_EQ(chain(assetfmt::load_collision_scene(broken)),
        "parsing " + broken.string() + ": 3:21: Unexpected missing field named `actor` in `SceneCollider`");
    // Never written, so reading fails. The message ends without the error number that the binary
    // loaders add to theirs.
    std::string const absent = (folder.path() / "absent.ron").string();
    EXPECT_EQ(chain(assetfmt::load_collision_scene(absent)), "reading " + absent + ": No such file or directory");
}

} // namespace tervanix::assetfmt_test
