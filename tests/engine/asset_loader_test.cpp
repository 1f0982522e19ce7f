// The loader's jobs and loop over small asset folders written by the test.

#include "engine/asset_loader.h"
#include "station_exterior/geometry.h"
#include "station_exterior/recipe.h"
#include "tests/engine/asset_folder.h"
#include "tests/support/wav_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tervanix::engine {
namespace {

using assetfmt::AssetKind;
using test::AssetFolder;
using tervanix::sample_animation;
using test::error_text;
using test::material_with;
using test::part_of;
using test::prefab_of;

// Keeps the order of the list, so the comparisons below check the order of loading as well as the
// contents.
template<typename Record>
std::vector<std::string> ids_of(Loaded<Record> const& list)
{
    std::vector<std::string> ids;
    for (auto const& [id, record] : list)
        ids.push_back(id);
    return ids;
}


// Two parts on one mesh, a second mesh, materials that share a texture, and a
// variant that names a material the parts use already.
void add_skiff_prefab(AssetFolder& folder)
{
    folder.add_mesh("m/hull", sample_mesh());
    folder.add_mesh("m/fin", sample_mesh());
    folder.add_texture("t/paint", sample_texture());
    folder.add_texture("t/bumps", sample_texture());
    folder.add_material("mat/hull", material_with("t/paint", "t/bumps"));
    folder.add_material("mat/fin", material_with("t/paint"));
    folder.add_prefab("ships/skiff",
        prefab_of("ships/skiff",
            { part_of("m/hull", { "mat/hull" }), part_of("m/hull", { "mat/hull", "mat/fin" }, assetfmt::PartRole::Static),
                part_of("m/fin", { "mat/fin" }, assetfmt::PartRole::Flare) },
            { { "red", "mat/fin" } }));
}

// The parts name m/hull, m/hull, m/fin, which reduces to two meshes. The materials come as
// mat/hull, then mat/hull and mat/fin, then mat/fin, and once more mat/fin from the variant, which
// reduces to two. t/paint is reached through both materials and listed once.
TEST(AssetLoaderJobs, PrefabTakesEachDependencyOnceInFirstUseOrder)
{
    AssetFolder folder;
    add_skiff_prefab(folder);
    // The empty set means the caller holds nothing yet, so each dependency has to be in the
    // bundle.
    auto bundle = load_prefab_job(folder.root(), folder.manifest(), "ships/skiff", {});
    ASSERT_TRUE(bundle) << bundle.error().one_line();
    EXPECT_EQ(bundle->id, "ships/skiff");
    EXPECT_EQ(bundle->def.parts.size(), 3u);
    EXPECT_EQ(ids_of(bundle->meshes), (std::vector<std::string> { "m/hull", "m/fin" }));
    EXPECT_EQ(ids_of(bundle->materials), (std::vector<std::string> { "mat/hull", "mat/fin" }));
    EXPECT_EQ(ids_of(bundle->textures), (std::vector<std::string> { "t/paint", "t/bumps" }));
    EXPECT_EQ(bundle->textures[0].second, sample_texture());
}

TEST(AssetLoaderJobs, KnownDependenciesAreNeitherReadNorBundled)
{
    AssetFolder folder;
    add_skiff_prefab(folder);
    // Files of held assets are gone: reading any of them would fail the job.
    for (auto [kind, id] : { std::pair { AssetKind::Mesh, "m/hull" }, { AssetKind::Material, "mat/hull" },
             { AssetKind::Texture, "t/bumps" } })
        std::filesystem::remove(folder.file_of(kind, id));

    // A held material is not opened, so its textures are not reached through it. t/paint still
    // comes because mat/fin, which is not held, uses it too.
    IdSet const known { mesh_key("m/hull"), material_key("mat/hull"), texture_key("t/bumps") };
    auto bundle = load_prefab_job(folder.root(), folder.manifest(), "ships/skiff", known);
    ASSERT_TRUE(bundle) << bundle.error().one_line();
    EXPECT_EQ(ids_of(bundle->meshes), (std::vector<std::string> { "m/fin" }));
    EXPECT_EQ(ids_of(bundle->materials), (std::vector<std::string> { "mat/fin" }));
    EXPECT_EQ(ids_of(bundle->textures), (std::vector<std::string> { "t/paint" }));

    // With all dependencies held the job still succeeds and returns the prefab, with three empty
    // lists beside it.
    IdSet const everything { mesh_key("m/hull"), mesh_key("m/fin"), material_key("mat/hull"), material_key("mat/fin"),
        texture_key("t/paint"), texture_key("t/bumps") };
    auto bare = load_prefab_job(folder.root(), folder.manifest(), "ships/skiff", everything);
    ASSERT_TRUE(bare) << bare.error().one_line();
    EXPECT_TRUE(bare->meshes.empty() && bare->materials.empty() && bare->textures.empty());
}

TEST(AssetLoaderJobs, OneMissingDependencyFailsTheWholeJob)
{
    struct Case {
        char const* name;
        AssetKind remove_kind;
        char const* remove_id;
        char const* message;
    };
    Case const cases[] = {
        { "prefab", AssetKind::Prefab, "ships/skiff", "Prefab ships/skiff is not in the manifest" },
        { "mesh", AssetKind::Mesh, "m/fin", "Mesh m/fin is not in the manifest" },
        { "material", AssetKind::Material, "mat/fin", "Material mat/fin is not in the manifest" },
        { "texture", AssetKind::Texture, "t/bumps", "Texture t/bumps is not in the manifest" },
    };
    for (auto const& c : cases) {
        // A new folder for each case, so that one removal cannot affect the next case.
        AssetFolder folder;
        add_skiff_prefab(folder);
        // Edits a copy of the manifest. The asset's file stays on disk, so the error can only come
        // from the manifest lookup.
        auto manifest = folder.manifest();
        manifest.entries.erase(assetfmt::Manifest::key(c.remove_kind, c.remove_id));
        auto bundle = load_prefab_job(folder.root(), manifest, "ships/skiff", {});
        EXPECT_EQ(error_text(bundle), c.message) << c.name;
    }
}

TEST(AssetLoaderJobs, ManifestMissesNameTheKindOfEveryJob)
{
    AssetFolder folder; // an empty manifest
    auto const& root = folder.root();
    auto const& manifest = folder.manifest();
    struct Case {
        std::string message;
        std::string expected;
    };
    // The jobs run while this table is being built. The environment job reports a Cubemap because
    // the sky's own id is missing as well.
    Case const cases[] = {
        { error_text(load_scene_job(root, manifest, "sc/a", {})), "Scene sc/a is not in the manifest" },
        { error_text(load_skinned_mesh_job(root, manifest, "sk/a", {})), "SkinnedMesh sk/a is not in the manifest" },
        { error_text(load_skeleton_job(root, manifest, "skel/a")), "Skeleton skel/a is not in the manifest" },
        { error_text(load_animation_job(root, manifest, "an/a")), "Animation an/a is not in the manifest" },
        { error_text(load_bone_mask_job(root, manifest, "bm/a")), "BoneMask bm/a is not in the manifest" },
        { error_text(load_audio_job(root, manifest, "au/a")), "Audio au/a is not in the manifest" },
        { error_text(load_environment_job(root, manifest, "sky/a")), "Cubemap sky/a is not in the manifest" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.message, c.expected);
}

TEST(AssetLoaderJobs, EnvironmentReadsItsFourTexturesInOrder)
{
    AssetFolder folder;
    // One cube serves as sky, irradiance and specular; only the ids they are listed under differ.
    auto cube = sample_cube_texture();
    folder.add_texture("skybox/nebula_01", cube, AssetKind::Cubemap);
    folder.add_texture("skybox/nebula_01/irradiance", cube, AssetKind::Cubemap);
    folder.add_texture("skybox/nebula_01/specular", cube, AssetKind::Cubemap);
    auto const& root = folder.root();

    // The three cubemaps are present, so the lookup table is the one thing missing. Its id is
    // fixed and does not contain the sky's id.
    auto missing_lut = load_environment_job(root, folder.manifest(), "skybox/nebula_01");
    EXPECT_EQ(error_text(missing_lut), "Lut brdf_lut is not in the manifest");

    // manifest() returns the folder's live manifest, so the next call already sees this entry.
    folder.add_texture("brdf_lut", sample_texture(), AssetKind::Lut);
    auto bundle = load_environment_job(root, folder.manifest(), "skybox/nebula_01");
    ASSERT_TRUE(bundle) << bundle.error().one_line();
    EXPECT_EQ(bundle->id, "skybox/nebula_01");
    EXPECT_EQ(bundle->specular, cube);
    EXPECT_EQ(bundle->brdf_lut, sample_texture());

    auto manifest = folder.manifest();
    manifest.entries.erase(assetfmt::Manifest::key(AssetKind::Cubemap, "skybox/nebula_01/specular"));
    EXPECT_EQ(error_text(load_environment_job(root, manifest, "skybox/nebula_01")),
        "Cubemap skybox/nebula_01/specular is not in the manifest");
}

// A scene of three instances of one mesh and one of another, one instance
// naming its own material for slot 1.
assetfmt::SceneDef scene_def()
{
    assetfmt::SceneDef scene;
    scene.version = 2;
    scene.id = "levels/dock";
    scene.source_level = "dock";
    scene.content_hash = std::string(64, 'a');
    for (int i = 0; i < 3; ++i) {
        assetfmt::SceneInstance instance;
        instance.actor = "crate" + std::to_string(i);
        instance.actor_class = "crate";
        instance.component = "mesh";
        instance.source_instance = uint32_t(i);
        instance.mesh = "m/crate";
        // The list is indexed by slot: the empty entry leaves slot 0 on the mesh's default
        // material and the second entry puts mat/rust on slot 1. The other two instances use
        // defaults throughout.
        if (i == 1)
            instance.materials = { std::nullopt, std::string("mat/rust") };
        scene.instances.push_back(instance);
    }
    assetfmt::SceneInstance wall;
    wall.actor = "wall";
    wall.actor_class = "wall";
    wall.component = "mesh";
    // This instance comes last, yet its mesh id sorts before m/crate. That is what lets a test
    // tell ascending order from the order of use.
    wall.mesh = "m/a_wall";
    scene.instances.push_back(wall);
    return scene;
}

// Puts in all that scene_def() needs: both meshes, a default material for each slot, the override
// mat/rust and the one texture.
void add_dock(AssetFolder& folder)
{
    // Slots 0 and 3 used, and five slot names: the slot count is the larger, 5.
    folder.add_mesh("m/crate", test::mesh_with_slots({ 0, 3 }, { "a", "b", "c", "d", "e" }));
    folder.add_mesh("m/a_wall", test::mesh_with_slots({ 0 }));
    for (int k = 0; k < 5; ++k)
        folder.add_material("m/crate/slot" + std::to_string(k), material_with());
    folder.add_material("m/a_wall/slot0", material_with("t/plaster"));
    folder.add_material("mat/rust", material_with());
    folder.add_texture("t/plaster", sample_texture());
    folder.add_scene("levels/dock", scene_def());
}

TEST(AssetLoaderJobs, SceneListsMeshesAndMaterialsOnceInAscendingOrder)
{
    AssetFolder folder;
    add_dock(folder);
    auto bundle = load_scene_job(folder.root(), folder.manifest(), "levels/dock", {});
    ASSERT_TRUE(bundle) << bundle.error().one_line();
    EXPECT_EQ(ids_of(bundle->meshes), (std::vector<std::string> { "m/a_wall", "m/crate" }));
    // One default for the wall, five for the crate and the override make seven. mat/rust comes
    // last because '/' sorts before 'a', which places the ids starting with "m/" ahead of it.
    EXPECT_EQ(ids_of(bundle->materials),
        (std::vector<std::string> { "m/a_wall/slot0", "m/crate/slot0", "m/crate/slot1", "m/crate/slot2", "m/crate/slot3",
            "m/crate/slot4", "mat/rust" }));
    EXPECT_EQ(ids_of(bundle->textures), (std::vector<std::string> { "t/plaster" }));
}

TEST(AssetLoaderJobs, SceneReadsHeldMeshesForTheirSlotsButLeavesThemOut)
{
    AssetFolder folder;
    add_dock(folder);
    // The slot count of m/crate is found only in its mesh file, so the file is read even though
    // the mesh is held. For a scene, holding a mesh saves the caller a copy and not the read.
    auto bundle = load_scene_job(folder.root(), folder.manifest(), "levels/dock", { mesh_key("m/crate") });
    ASSERT_TRUE(bundle) << bundle.error().one_line();
    EXPECT_EQ(ids_of(bundle->meshes), (std::vector<std::string> { "m/a_wall" }));
    EXPECT_EQ(bundle->materials.size(), 7u); // the held mesh's slot defaults still come

    // A slot default missing from the manifest fails the whole scene.
    auto manifest = folder.manifest();
    // Slot 4 is known from the slot names alone, as no submesh uses it, and its default material
    // is required all the same.
    manifest.entries.erase(assetfmt::Manifest::key(AssetKind::Material, "m/crate/slot4"));
    EXPECT_EQ(error_text(load_scene_job(folder.root(), manifest, "levels/dock", {})),
        "Material m/crate/slot4 is not in the manifest");
}

// The sample skeleton with another id inside it, for files whose listed id and declared id differ.
SkeletonData skeleton_named(std::string id)
{
    SkeletonData skeleton = sample_skeleton();
    skeleton.id = std::move(id);
    return skeleton;
}

TEST(AssetLoaderJobs, SkinnedMeshBringsItsSkeletonAndSlotDefaults)
{
    AssetFolder folder;
    auto mesh = sample_skinned_mesh();
    folder.add_skinned_mesh("chars/pilot", mesh);
    // Listed under the id the mesh itself names, since that is the id the job looks up.
    folder.add_skeleton(mesh.skeleton, sample_skeleton());
    // Computed from the sample mesh so the test follows any change to it. The check that follows
    // keeps front() below from being called on an empty list.
    size_t const slots = material_slot_count(mesh.submeshes, mesh.slot_names);
    ASSERT_GT(slots, 0u);
    for (size_t k = 0; k < slots; ++k)
        folder.add_material(default_slot_material("chars/pilot", k), material_with("t/skin"));
    folder.add_texture("t/skin", sample_texture());

    auto bundle = load_skinned_mesh_job(folder.root(), folder.manifest(), "chars/pilot", {});
    ASSERT_TRUE(bundle) << bundle.error().one_line();
    EXPECT_EQ(bundle->skeleton, sample_skeleton());
    EXPECT_EQ(bundle->materials.size(), slots);
    EXPECT_EQ(bundle->materials.front().first, "chars/pilot/slot0");
    // All the slot materials use t/skin, and it is still loaded just once.
    EXPECT_EQ(ids_of(bundle->textures), (std::vector<std::string> { "t/skin" }));
}

TEST(AssetLoaderJobs, SkeletonPairsAreChecked)
{
    auto const skeleton_id = sample_skeleton().id;
    // Each message below gives first the skeleton id that the clip or mesh asks for, then the id
    // that the file found there declares.
    AssetFolder folder;
    // The skeleton file under the clip's skeleton id declares another id.
    folder.add_skeleton(skeleton_id, skeleton_named("other"));
    folder.add_animation("an/walk", sample_animation());
    auto mask = sample_bone_mask();
    folder.add_bone_mask("bm/upper", mask);
    folder.add_skinned_mesh("chars/pilot", sample_skinned_mesh());

    auto const& root = folder.root();
    EXPECT_EQ(error_text(load_animation_job(root, folder.manifest(), "an/walk")),
        "animation skeleton " + skeleton_id + " does not match other");
    // No slot materials were added to this folder, so getting this message also shows that the
    // skeleton is compared before a missing material is reported.
    EXPECT_EQ(error_text(load_skinned_mesh_job(root, folder.manifest(), "chars/pilot", {})),
        "mesh skeleton " + skeleton_id + " does not match other");
    // A skeleton job returns what it read, whatever id the file carries.
    auto read = load_skeleton_job(root, folder.manifest(), skeleton_id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, "other");

    AssetFolder short_mask;
    short_mask.add_skeleton(skeleton_id, sample_skeleton());
    // Leaves the mask one weight short of the skeleton's bones. The expected text reads the size
    // after this, so it states the shortened count.
    mask.weights.pop_back();
    short_mask.add_bone_mask("bm/upper", mask);
    EXPECT_EQ(error_text(load_bone_mask_job(short_mask.root(), short_mask.manifest(), "bm/upper")),
        "mask has " + std::to_string(mask.weights.size()) + " weights for " + std::to_string(sample_skeleton().bones.size())
            + " bones");

    // The matching pair, to show that the check lets a correct clip through and that the skeleton
    // comes back along with it.
    AssetFolder good;
    good.add_skeleton(skeleton_id, sample_skeleton());
    good.add_animation("an/walk", sample_animation());
    auto clip = load_animation_job(good.root(), good.manifest(), "an/walk");
    ASSERT_TRUE(clip) << clip.error().one_line();
    EXPECT_EQ(clip->clip, sample_animation());
    EXPECT_EQ(clip->skeleton, sample_skeleton());
    // A clip whose skeleton is not in the manifest fails on the skeleton.
    AssetFolder orphan;
    orphan.add_animation("an/walk", sample_animation());
    EXPECT_EQ(error_text(load_animation_job(orphan.root(), orphan.manifest(), "an/walk")),
        "Skeleton " + skeleton_id + " is not in the manifest");
}

TEST(AssetLoaderJobs, AudioDecodesAndNamesTheClipWhenDecodingFails)
{
    AssetFolder folder;
    // Four samples on one channel make four frames.
    float const samples[] = { 0.0f, 0.5f, -0.5f, 0.25f };
    folder.add(AssetKind::Audio, "sfx/beep", tervanix::test::wav_bytes(48000, 1, samples));
    // A WAV file with no samples. It gets through the decoder, and the refusal comes from the
    // check for frames, as its message shows.
    folder.add(AssetKind::Audio, "sfx/empty", tervanix::test::wav_bytes(48000, 1, {}));
    std::vector<uint8_t> const noise { 1, 2, 3, 4, 5 };
    folder.add(AssetKind::Audio, "sfx/noise", noise);

    auto sound = load_audio_job(folder.root(), folder.manifest(), "sfx/beep");
    ASSERT_TRUE(sound) << sound.error().one_line();
    ASSERT_TRUE(sound->samples);
    EXPECT_EQ(sound->samples->frames.size(), 4u);

    auto empty = load_audio_job(folder.root(), folder.manifest(), "sfx/empty");
    ASSERT_FALSE(empty);
    // chain() runs from the outer context to the cause, so the step that names the asset comes
    // first.
    EXPECT_EQ(empty.error().chain(), (std::vector<std::string> { "decoding Audio sfx/empty", "decoded audio has no frames" }));

    auto noisy = load_audio_job(folder.root(), folder.manifest(), "sfx/noise");
    ASSERT_FALSE(noisy);
    // Needed before the entries are indexed. The test fixes the first two messages and leaves open
    // what the decoder adds after them.
    ASSERT_GE(noisy.error().chain().size(), 2u);
    EXPECT_EQ(noisy.error().chain()[0], "decoding Audio sfx/noise");
    EXPECT_EQ(noisy.error().chain()[1], "decoding WAV audio");
}

TEST(AssetLoaderJobs, AudioAboveTheSizeLimitIsRefusedBeforeReading)
{
    AssetFolder folder;
    auto const file = folder.add(AssetKind::Audio, "sfx/huge", std::vector<uint8_t> { 0 });
    // One byte over the limit, which is 64 x 1024 x 1024 = 67,108,864 bytes, the number the
    // message below has to contain.
    std::filesystem::resize_file(file, k_max_audio_file_bytes + 1); // sparse: nothing is written
    auto huge = load_audio_job(folder.root(), folder.manifest(), "sfx/huge");
    ASSERT_FALSE(huge);
    // A failed read names the file's path, while a failed decode names the asset's kind and id.
    EXPECT_EQ(huge.error().message(), "reading " + file.string());
    EXPECT_NE(huge.error().root_cause().find("larger than the limit of 67108864 bytes"), std::string::npos)
        << huge.error().one_line();
}

// The station exterior kit's unit meshes and materials.
void add_station_kit(AssetFolder& folder)
{
    // Ids and contents both come from the kit's own functions, so the folder follows the kit when
    // shapes or materials are added to it.
    for (auto const& [shape, mesh] : station_exterior::geometry::unit_meshes())
        folder.add_mesh(station_exterior::mesh_id(shape), mesh);
    for (auto const& [id, def] : station_exterior::material_defs())
        folder.add_material(id, def);
}

TEST(AssetLoaderJobs, ProceduralStationsAreGrownAndNeverReadFromAFile)
{
    AssetFolder folder;
    // The last part of the id is the seed, sixteen lowercase hexadecimal digits. The id alone is
    // enough to build the station.
    std::string const station = "stations/procedural/v1/outpost/0123456789abcdef";
    // A prefab entry under the same id is never consulted.
    folder.add_prefab(station, prefab_of(station, {}));
    add_station_kit(folder);
    auto built = load_prefab_job(folder.root(), folder.manifest(), station, {});
    ASSERT_TRUE(built) << built.error().one_line();
    // Grows the same station directly from its id. Equality with the job's result requires growth
    // to be repeatable: the same id must give the same definition each time.
    auto const recipe = station_exterior::Recipe::parse_asset_id(station);
    auto const grown = station_exterior::prefab(**recipe);
    ASSERT_TRUE(grown);
    EXPECT_EQ(built->def, *grown);
    // The prefab entry added above has no parts and would bring no meshes, so a list with
    // something in it also shows that the entry was not used.
    EXPECT_FALSE(built->meshes.empty());
    for (auto const& [id, mesh] : built->meshes)
        EXPECT_TRUE(id.starts_with("stations/exterior/v1/meshes/")) << id;
    EXPECT_FALSE(built->materials.empty());
    for (auto const& [id, def] : built->materials)
        EXPECT_TRUE(id.starts_with("stations/exterior/v1/materials/")) << id;

    // A kit asset missing from the manifest fails the load before anything is grown.
    AssetFolder bare;
    // With an empty manifest the message differs from the usual one: it speaks of a missing
    // dependency and names the box mesh, not the station.
    EXPECT_EQ(error_text(load_prefab_job(bare.root(), bare.manifest(), station, {})),
        "missing Mesh dependency stations/exterior/v1/meshes/box");

    // The seed here has capital letters. The id is refused with an error of its own and does not
    // fall back to a manifest lookup.
    auto upper = load_prefab_job(folder.root(), folder.manifest(), "stations/procedural/v1/outpost/0123456789ABCDEF", {});
    EXPECT_EQ(error_text(upper), "procedural station seed must be sixteen lowercase hexadecimal digits");

    // Outside the procedural prefix an id is an ordinary prefab id.
    EXPECT_EQ(error_text(load_prefab_job(folder.root(), folder.manifest(), "stations/proceduralx", {})),
        "Prefab stations/proceduralx is not in the manifest");
}

// ---- the loop --------------------------------------------------------------

LoadRequest request_of(LoadKind kind, std::string id) { return { kind, std::move(id), {} }; }

TEST(AssetLoaderLoop, AnswersInRequestOrderAndGoesOnAfterAFailure)
{
    AssetFolder folder;
    add_skiff_prefab(folder);
    auto [request_sender, request_receiver] = make_unbounded_channel<LoadRequest>();
    auto [result_sender, result_receiver] = make_unbounded_channel<LoadResult>();
    // The three requests are queued before the loop starts, which is possible because the channel
    // is unbounded. The first and last fail on purpose, so that work continues after a failure and
    // the order of answers can be seen.
    ASSERT_TRUE(request_sender.try_send(request_of(LoadKind::Prefab, "ships/missing")));
    ASSERT_TRUE(request_sender.try_send(request_of(LoadKind::Prefab, "ships/skiff")));
    ASSERT_TRUE(request_sender.try_send(request_of(LoadKind::Audio, "sfx/none")));
    request_sender = {}; // closed: the loop ends once the queue is empty

    // Runs on the test's own thread and returns once the closed queue is drained. If a request
    // sender were still alive, the loop would wait for more and the test would hang.
    asset_loader_main({ std::move(result_sender), std::move(request_receiver), folder.root(), folder.manifest() });

    std::vector<LoadResult> results;
    // The loop has already returned, so all the results are waiting and the first empty try ends
    // the collection.
    while (auto taken = result_receiver.try_receive())
        results.push_back(std::move(*taken));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].id, "ships/missing");
    EXPECT_EQ(results[0].kind(), LoadKind::Prefab);
    // outcome is a variant with one alternative for each kind of load: index 0 holds a prefab
    // result and index 7, used below, an audio result.
    EXPECT_EQ(error_text(std::get<0>(results[0].outcome)), "Prefab ships/missing is not in the manifest");
    EXPECT_TRUE(std::get<0>(results[1].outcome).has_value());
    EXPECT_EQ(results[2].kind(), LoadKind::Audio);
    EXPECT_EQ(error_text(std::get<7>(results[2].outcome)), "Audio sfx/none is not in the manifest");
}

TEST(AssetLoaderLoop, EndsWhenNobodyTakesResults)
{
    AssetFolder folder;
    auto [request_sender, request_receiver] = make_unbounded_channel<LoadRequest>();
    auto [result_sender, result_receiver] = make_unbounded_channel<LoadResult>();
    ASSERT_TRUE(request_sender.try_send(request_of(LoadKind::Skeleton, "a")));
    ASSERT_TRUE(request_sender.try_send(request_of(LoadKind::Skeleton, "b")));
    // With the request sender still open, a closed queue cannot be what ends the loop; only the
    // failed delivery of a result can. The test passes by returning at all.
    result_receiver = {}; // the store is gone; the request sender still lives
    // Returns after the first job's result cannot be delivered.
    asset_loader_main({ std::move(result_sender), std::move(request_receiver), folder.root(), folder.manifest() });
    SUCCEED();
}

TEST(AssetLoaderLoop, TheThreadServesRequestsAndIsJoinedWhenDropped)
{
    AssetFolder folder;
    add_skiff_prefab(folder);
    auto loader = spawn_loader(folder.root(), folder.manifest());
    ASSERT_TRUE(loader) << loader.error().one_line();
    // loader is a result that holds an owning pointer, so (*loader)-> reaches the loader itself
    // and loader->reset() further down destroys it.
    ASSERT_TRUE((*loader)->send(request_of(LoadKind::Prefab, "ships/skiff")));
    std::optional<LoadResult> result;
    // Polls for at least five seconds in steps of 1 ms or more before giving up, so a stuck thread
    // fails the test instead of hanging it here.
    for (int i = 0; i < 5000 && !result; ++i) {
        if (auto taken = (*loader)->try_receive())
            result = std::move(*taken);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Has to stop the test here, because the next line reads through result.
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::get<0>(result->outcome).has_value());
    // Queued work is abandoned or finished; the destructor returns once the
    // thread has ended.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE((*loader)->send(request_of(LoadKind::Prefab, "ships/skiff")));
    // Destroys the loader while some of the twenty requests may still be queued. Their results are
    // not collected, so the shutdown must not depend on anyone taking them.
    loader->reset();
    SUCCEED();
}

TEST(AssetLoaderJobs, SlotCountIsTheLargerOfNamesAndUsedSlots)
{
    struct Case {
        std::vector<uint32_t> slots;
        size_t names;
        size_t expected;
    };
    // The used slots count as the highest number plus one: { 0, 3 } gives 4 even though slots 1
    // and 2 are unused. Six names raise that to 6, and two names with no submesh give 2.
    Case const cases[] = { { {}, 0, 0 }, { { 0 }, 0, 1 }, { { 0, 3 }, 0, 4 }, { { 0, 3 }, 6, 6 }, { {}, 2, 2 } };
    for (auto const& c : cases) {
        // All the names are the same "n", so it is the number of names that counts and not how
        // many differ.
        auto mesh = test::mesh_with_slots(c.slots, std::vector<std::string>(c.names, "n"));
        EXPECT_EQ(material_slot_count(mesh.submeshes, mesh.slot_names), c.expected);
    }
    EXPECT_EQ(default_slot_material("m/crate", 12), "m/crate/slot12");
}

} // namespace
} // namespace tervanix::engine
