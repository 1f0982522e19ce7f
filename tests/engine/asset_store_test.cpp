// The asset store on the machine's Vulkan driver: requests, the loader's
// results installed frame by frame, the upload budget and the run-time
// registrations.

#include "assetfmt/bc7.h"
#include "engine/assets.h"
#include "engine/gpu.h"
#include "tests/engine/asset_folder.h"
#include "tests/engine/test_gpu.h"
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

// Shares one GpuContext among the tests of the suite and gives each test the two steps it needs:
// open() writes the folder's manifest and opens a store on it, settle() runs frames until each
// request is installed or failed. A folder must be filled before open(), because the manifest is
// written there.
class AssetStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A failed assertion returns from this function, so the result is only dereferenced when
        // it holds a context.
        auto context = test::create_test_gpu();
        ASSERT_TRUE(context) << context.error().one_line();
        s_gpu = new GpuContext(std::move(*context));
    }
    // Runs once after the last test of the suite. Deleting is harmless if the pointer stayed null.
    static void TearDownTestSuite() { delete s_gpu; }

    static GpuContext const& gpu() { return *s_gpu; }

    // Throws instead of asserting, because a gtest ASSERT needs a function returning void. An
    // exception fails the calling test with the store's own message.
    AssetStore open(AssetFolder const& folder)
    {
        // Has to come before opening: a folder without a manifest is refused, as the first test
        // shows.
        folder.write_manifest();
        auto store = open_asset_store(gpu(), folder.root());
        if (!store)
            throw std::runtime_error(store.error().one_line());
        return std::move(*store);
    }

    // Frames until nothing is in flight (or a generous time has passed).
    static void settle(AssetStore& store)
    {
        // A steady clock, so that a change of the machine's time can neither shorten nor stretch
        // the limit.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The update comes first, so at least one frame runs even when nothing is in flight.
        do {
            update_asset_store(store, gpu());
            // A bundle that waits for upload budget still counts as in flight, so zero means that
            // it was installed or failed, not merely that the loader delivered it.
            if (store.in_flight == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < deadline);
        // Marks the test as failed but returns only from this function; the caller goes on with
        // its own checks.
        FAIL() << "results did not arrive";
    }

    static GpuContext* s_gpu;
};

// Null until SetUpTestSuite fills it, so gpu() may only be called from inside a running test.
GpuContext* AssetStoreTest::s_gpu = nullptr;

// Fills the folder with a prefab of two parts and everything it refers to: two meshes, one texture
// and three materials, of which mat/red is used by the "red" variant alone. Tests count on these
// numbers.
void add_ship(AssetFolder& folder, std::string const& id = "ships/skiff")
{
    folder.add_mesh("m/hull", sample_mesh());
    folder.add_mesh("m/fin", sample_mesh());
    folder.add_texture("t/paint", sample_texture());
    folder.add_material("mat/hull", material_with("t/paint"));
    folder.add_material("mat/fin", material_with());
    folder.add_material("mat/red", material_with());
    // The flare part stands before the hull on purpose: the hull then has index 1, and a test can
    // tell a real search for it from taking the first part.
    folder.add_prefab(id,
        prefab_of(id,
            { part_of("m/fin", { "mat/fin" }, assetfmt::PartRole::Flare), part_of("m/hull", { "mat/hull", "mat/fin" }) },
            { { "red", "mat/red" } }));
}

// Calls open_asset_store directly, since the fixture's open() would write the very manifest that
// has to be missing.
TEST_F(AssetStoreTest, AMissingManifestNamesTheFileAndTheRemedy)
{
    TempDir empty;
    auto store = open_asset_store(gpu(), empty.path());
    ASSERT_FALSE(store);
    EXPECT_TRUE(store.error().message().starts_with("loading ")) << store.error().one_line();
    // The message carries the path of the file and goes straight on to the command to run.
    EXPECT_NE(store.error().message().find("/manifest.ron — run "), std::string::npos);
}

// Each kind numbers its handles from 0 in order of first request: ships/a is prefab 0, skel/a is
// skeleton 0, ships/b is prefab 1. Asking again for a known id returns its handle and sends
// nothing, so five requests leave four in flight.
TEST_F(AssetStoreTest, HandlesAreDensePerKindAndRequestsAreSentOnce)
{
    AssetFolder folder;
    auto store = open(folder);
    EXPECT_EQ(request_environment(store, "skybox/nebula_01"), 0u);
    EXPECT_EQ(request_environment(store, "skybox/nebula_01"), 0u);
    EXPECT_EQ(store.in_flight, 1u);
    EXPECT_EQ(request_prefab(store, "ships/a"), 0u);
    EXPECT_EQ(request_skeleton(store, "skel/a"), 0u);
    EXPECT_EQ(request_prefab(store, "ships/b"), 1u);
    EXPECT_EQ(store.in_flight, 4u);

    settle(store); // every one fails: the manifest is empty
    EXPECT_EQ(store.failed, 4u);
    // The entry's id is put before the loader's message, which names the kind and the id itself.
    // An environment is reported under the kind Cubemap.
    EXPECT_EQ(prefab_load_error(store, 0), "ships/a: Prefab ships/a is not in the manifest");
    EXPECT_EQ(environment_load_error(store, 0), "skybox/nebula_01: Cubemap skybox/nebula_01 is not in the manifest");
    EXPECT_FALSE(get_prefab(store, 0));
    EXPECT_FALSE(get_skeleton(store, 0));

    // A failed id is never asked for again.
    EXPECT_EQ(request_prefab(store, "ships/a"), 0u);
    // The entry keeps its handle and its error, so a repeated request neither goes to the loader
    // nor counts as another failure.
    EXPECT_EQ(store.in_flight, 0u);
    EXPECT_EQ(store.failed, 4u);
}

// Handles are still given out without a loader, so callers can hold them and read the error from
// them. The failure is recorded inside the request itself, with no update in between.
TEST_F(AssetStoreTest, WithoutALoaderRequestsFailAtOnce)
{
    AssetStore store; // never opened: no loader
    AssetHandle const prefab = request_prefab(store, "ships/a");
    EXPECT_EQ(prefab_load_error(store, prefab), k_loader_unavailable);
    EXPECT_EQ(request_audio(store, "sfx/a"), 0u);
    EXPECT_EQ(store.failed, 2u);
    EXPECT_EQ(store.in_flight, 0u);
    EXPECT_FALSE(get_sound(store, 0));
}

// Ids are checked inside the request call: the error can be read straight after it, nothing goes
// in flight, and no frame has to run.
TEST_F(AssetStoreTest, ServerNamedIdsAreCheckedBeforeTheyAreSent)
{
    AssetFolder folder;
    auto store = open(folder);
    // One id to refuse, the kind of request to make with it, and the whole message expected, id
    // prefix included.
    struct Case {
        std::string id;
        bool environment;
        std::string error;
    };
    // Each id breaks one rule. The first seed has its sixteen digits and fails only for its
    // capitals; the second is well formed except for the version; the others have a parent
    // segment, an empty segment and a control character.
    Case const cases[] = {
        { "stations/procedural/v1/outpost/0123456789ABCDEF", false,
            "stations/procedural/v1/outpost/0123456789ABCDEF: procedural station seed must be sixteen lowercase hexadecimal digits" },
        { "stations/procedural/v2/outpost/0123456789abcdef", false,
            "stations/procedural/v2/outpost/0123456789abcdef: unsupported procedural station version v2" },
        { "../secrets", false, "../secrets: invalid asset id" },
        { "skybox//a", true, "skybox//a: invalid asset id" },
        { "skybox/\n", true, "skybox/\n: invalid asset id" },
    };
    for (auto const& c : cases) {
        // The two kinds number their handles separately, so the error must be read with the
        // function that matches the request.
        AssetHandle const handle = c.environment ? request_environment(store, c.id) : request_prefab(store, c.id);
        auto error = c.environment ? environment_load_error(store, handle) : prefab_load_error(store, handle);
        EXPECT_EQ(error, c.error) << c.id;
    }
    EXPECT_EQ(store.in_flight, 0u);
    // The ids all differ, so each one is a new entry and adds one failure.
    EXPECT_EQ(store.failed, std::size(cases));
}

// Follows one prefab from request to installed entry, then resolves a variant of it.
TEST_F(AssetStoreTest, APrefabIsRequestedLoadedAndInstalled)
{
    AssetFolder folder;
    add_ship(folder);
    auto store = open(folder);
    AssetHandle const handle = request_prefab(store, "ships/skiff");
    // The handle is valid from the request on, but the entry behind it is empty until a frame
    // installs the bundle.
    EXPECT_FALSE(get_prefab(store, handle));
    EXPECT_FALSE(request_prefab_variant(store, handle, "red")); // pending
    settle(store);

    auto const& prefab = get_prefab(store, handle);
    ASSERT_TRUE(prefab) << prefab_load_error(store, handle).value_or("");
    EXPECT_EQ(prefab->id, "ships/skiff");
    EXPECT_EQ(prefab->radius, 5.0f);
    ASSERT_EQ(prefab->parts.size(), 2u);
    // Parts keep the order of the definition, so the hull is found at 1, behind the flare.
    EXPECT_EQ(prefab->hull_part, 1u);
    EXPECT_EQ(prefab->parts[0].role, assetfmt::PartRole::Flare);
    // A part does not name its mesh directly: render_handle leads to a set that pairs one mesh
    // with a material for each slot.
    auto const& hull = get_mesh_material_set(store, prefab->parts[1].render_handle);
    EXPECT_EQ(hull.mesh, store.mesh_ids.at("m/hull"));
    // Slot order matters here: mat/hull is slot 0 and mat/fin slot 1, as listed for the part.
    EXPECT_EQ(hull.materials, (std::vector { store.material_ids.at("mat/hull"), store.material_ids.at("mat/fin") }));
    EXPECT_EQ(store.meshes.size(), 2u);
    EXPECT_EQ(store.textures.size(), 1u);
    // One texture is held, so the running total equals the size of that one alone.
    EXPECT_EQ(store.texture_bytes, texture_byte_size(sample_texture()));
    EXPECT_EQ(store.failed, 0u);

    // Variants: the hull's first material replaced, the others kept, one set.
    auto red = request_prefab_variant(store, handle, "red");
    ASSERT_TRUE(red);
    EXPECT_EQ(get_mesh_material_set(store, *red).materials,
        (std::vector { store.material_ids.at("mat/red"), store.material_ids.at("mat/fin") }));
    // Asking again yields the same set rather than a second equal one.
    EXPECT_EQ(request_prefab_variant(store, handle, "red"), red);
    // An unknown variant name gives an empty result, as a pending prefab does.
    EXPECT_FALSE(request_prefab_variant(store, handle, "blue"));
}

TEST_F(AssetStoreTest, WaitingForResultsWakesWhenOneArrivesAndNotWithNothingInFlight)
{
    using std::chrono::steady_clock;
    AssetFolder folder;
    add_ship(folder);
    auto store = open(folder);
    // Each wait below would last half a minute if nothing woke it.
    auto const long_limit = std::chrono::seconds(30);
    auto const started = steady_clock::now();
    // If this waited although nothing can arrive, it would use up the whole thirty seconds and
    // fail the time check below.
    wait_for_asset_results(store, long_limit); // nothing in flight: no wait
    AssetHandle const handle = request_prefab(store, "ships/skiff");
    // Waiting comes before updating, as a frame would do it. The bound of ten frames keeps a store
    // that never finishes from looping forever.
    for (int frame = 0; frame < 10 && store.in_flight > 0; ++frame) {
        wait_for_asset_results(store, long_limit);
        update_asset_store(store, gpu());
    }
    // Twenty seconds is less than a single full wait of thirty, so even one wait that ran to its
    // limit shows up here.
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(store.in_flight, 0u);
    EXPECT_TRUE(get_prefab(store, handle)) << prefab_load_error(store, handle).value_or("");
}

// Dependencies are shared between prefabs in two ways: doubles that arrive together are dropped on
// installation, and those already held are not loaded again.
TEST_F(AssetStoreTest, HeldDependenciesAreSkippedThroughTheKnownSet)
{
    AssetFolder folder;
    add_ship(folder);
    // The twin uses the skiff's hull mesh and hull material, the third the same mesh with the fin
    // material, so neither brings anything new to a store that holds the skiff.
    folder.add_prefab("ships/twin", prefab_of("ships/twin", { part_of("m/hull", { "mat/hull" }) }));
    folder.add_prefab("ships/third", prefab_of("ships/third", { part_of("m/hull", { "mat/fin" }) }));
    auto store = open(folder);

    // Requested in one frame: both bring the hull mesh, the store keeps one.
    request_prefab(store, "ships/skiff");
    request_prefab(store, "ships/twin");
    settle(store);
    EXPECT_EQ(store.meshes.size(), 2u);
    // mat/hull, mat/fin and the variant's mat/red: a variant's materials are loaded with the
    // prefab, before the variant is asked for.
    EXPECT_EQ(store.materials.size(), 3u);
    EXPECT_TRUE(get_prefab(store, 1));

    // Requested after: the held mesh and material are not read again.
    std::filesystem::remove(folder.file_of(AssetKind::Mesh, "m/hull"));
    // The manifest still lists both files, so a loader that went to read them would fail. The
    // third prefab can load only if it leaves them alone.
    std::filesystem::remove(folder.file_of(AssetKind::Material, "mat/fin"));
    AssetHandle const third = request_prefab(store, "ships/third");
    settle(store);
    EXPECT_TRUE(get_prefab(store, third)) << prefab_load_error(store, third).value_or("");
}

// An environment is made of several textures, and until all are there the store hands out its own
// fallback, so a caller always has something to bind.
TEST_F(AssetStoreTest, EnvironmentsReplaceTheFallbackOnceLoaded)
{
    AssetFolder folder;
    auto cube = sample_cube_texture();
    // Only skybox/a is requested; the irradiance and specular cubes are found by adding their
    // suffix to that id, and brdf_lut under a fixed id of its own.
    for (std::string id : { "skybox/a", "skybox/a/irradiance", "skybox/a/specular" })
        folder.add_texture(id, cube, AssetKind::Cubemap);
    folder.add_texture("brdf_lut", make_texture(TextureKind::TwoD, TextureFormat::Rg16Float, 4, 4, 1), AssetKind::Lut);
    auto store = open(folder);

    // No handle at all also gives the fallback, whose specular cube has a single mip.
    EXPECT_EQ(environment_or_fallback(store, std::nullopt).specular_mip_count, 1u);
    AssetHandle const sky = request_environment(store, "skybox/a");
    EXPECT_FALSE(environment_ready(store, sky));
    // Addresses are compared to show that the fallback itself is returned, not a copy.
    EXPECT_EQ(&environment_or_fallback(store, sky), &store.fallback_environment);
    settle(store);
    ASSERT_TRUE(environment_ready(store, sky)) << environment_load_error(store, sky).value_or("");
    auto const& loaded = environment_or_fallback(store, sky);
    EXPECT_NE(&loaded, &store.fallback_environment);
    // Two mips against the fallback's one prove that the loaded cube is in use.
    EXPECT_EQ(loaded.specular_mip_count, 2u);
    EXPECT_EQ(loaded.skybox.layer_count, 6u);
    EXPECT_EQ(loaded.brdf_lut.format, gpu::TextureFormat::Rg16Float);
    EXPECT_EQ(store.texture_bytes, 0u); // environments are not counted
}

// Loads the kinds that hang together by ids: a clip and a skinned mesh both refer to a skeleton,
// and the mesh needs a material for each slot.
TEST_F(AssetStoreTest, SkeletalDataAndSoundsInstallAtOnce)
{
    AssetFolder folder;
    auto const skeleton_id = sample_skeleton().id;
    folder.add_skeleton(skeleton_id, sample_skeleton());
    folder.add_animation("an/walk", sample_animation());
    folder.add_bone_mask("bm/upper", sample_bone_mask());
    auto mesh = sample_skinned_mesh();
    folder.add_skinned_mesh("chars/pilot", mesh);
    // Registers one material per slot under the id the mesh falls back to. Leaving one out would
    // make the mesh fail to install.
    for (size_t k = 0; k < material_slot_count(mesh.submeshes, mesh.slot_names); ++k)
        folder.add_material(default_slot_material("chars/pilot", k), material_with());
    float const samples[] = { 0.25f, -0.25f };
    folder.add(AssetKind::Audio, "sfx/beep", tervanix::test::wav_bytes(22050, 1, samples));
    auto store = open(folder);

    AssetHandle const walk = request_animation(store, "an/walk");
    AssetHandle const upper = request_bone_mask(store, "bm/upper");
    AssetHandle const pilot = request_skinned_mesh(store, "chars/pilot");
    AssetHandle const beep = request_audio(store, "sfx/beep");
    settle(store);
    EXPECT_EQ(store.failed, 0u);
    ASSERT_TRUE(get_animation(store, walk));
    EXPECT_EQ(*get_animation(store, walk), sample_animation());
    ASSERT_TRUE(get_bone_mask(store, upper));
    // The skeleton came with the clip, under its own id, never requested.
    AssetHandle const skeleton = store.skeleton_ids.at(skeleton_id);
    ASSERT_TRUE(get_skeleton(store, skeleton));
    // A later request for the id finds the entry that the clip brought and sends nothing.
    EXPECT_EQ(request_skeleton(store, skeleton_id), skeleton);
    EXPECT_EQ(store.in_flight, 0u);

    auto const& skinned = get_skinned_mesh(store, pilot);
    ASSERT_TRUE(skinned);
    // The mesh refers to the same entry as the clip, so the two can be combined without comparing
    // skeletons.
    EXPECT_EQ(skinned->skeleton, skeleton);
    // The rest palette has one entry for each bone.
    EXPECT_EQ(skinned->rest_palette.size(), sample_skeleton().bones.size());
    EXPECT_EQ(skinned->slot_materials.size(), 2u);
    ASSERT_TRUE(get_sound(store, beep));
    EXPECT_EQ(get_sound(store, beep)->samples->frames.size(), 2u);
}

// The id inside a skeleton file must equal the id it was requested under. Otherwise the request
// counts as failed and its entry stays empty.
TEST_F(AssetStoreTest, ASkeletonFileUnderAnotherIdStaysPending)
{
    AssetFolder folder;
    folder.add_skeleton("skel/a", sample_skeleton()); // the file says "humanoid"
    auto store = open(folder);
    AssetHandle const handle = request_skeleton(store, "skel/a");
    settle(store);
    EXPECT_FALSE(get_skeleton(store, handle));
    EXPECT_EQ(store.failed, 1u);
    // The id written in the file is not registered either, so a wrong file cannot take the place
    // of the real humanoid skeleton.
    EXPECT_FALSE(store.skeleton_ids.contains(sample_skeleton().id));
}

// Calls the install functions directly on a bare store; they need neither a loader nor a GPU. The
// skeleton installed here is the one the mask is checked against at the end.
TEST_F(AssetStoreTest, SkeletonInstallationChecksIdsAndData)
{
    AssetStore store;
    auto skeleton = sample_skeleton();
    auto mismatch = install_skeleton(store, "skel/a", skeleton);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "skeleton id " + skeleton.id + " does not match skel/a");
    // The id is checked before anything is added, so a refusal leaves no entry behind.
    EXPECT_TRUE(store.skeletons.empty());

    auto first = install_skeleton(store, skeleton.id, skeleton);
    ASSERT_TRUE(first);
    EXPECT_EQ(install_skeleton(store, skeleton.id, skeleton), first); // equal data: the same entry
    auto changed = skeleton;
    // A single renamed bone is enough to make the data different, and the held entry is not
    // overwritten.
    changed.bones[1].name = "renamed";
    auto refused = install_skeleton(store, skeleton.id, changed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "skeleton " + skeleton.id + " was loaded with different data");

    auto clip = sample_animation();
    ASSERT_TRUE(install_animation(store, "an/walk", clip));
    // Flips one flag only: clips are compared by their whole content, not just by id.
    clip.looping = !clip.looping;
    auto other = install_animation(store, "an/walk", clip);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "animation an/walk was loaded with different data");

    // A mask checked against the installed skeleton.
    auto mask = sample_bone_mask();
    // One weight fewer than there are bones; a mask must have exactly one for each.
    mask.weights.pop_back();
    auto short_mask = install_bone_mask(store, "bm/upper", mask);
    ASSERT_FALSE(short_mask);
    EXPECT_EQ(short_mask.error().message(),
        "mask has " + std::to_string(mask.weights.size()) + " weights for " + std::to_string(skeleton.bones.size()) + " bones");
}


// A prefab bundle of one part whose textures are `textures`.
PrefabBundle bundle_with_textures(std::string id, std::vector<std::pair<std::string, TextureData>> textures)
{
    PrefabBundle bundle;
    bundle.id = id;
    // Mesh and material ids are derived from the prefab's id, so bundles with different ids share
    // nothing.
    bundle.def = prefab_of(id, { part_of("m/" + id, { "mat/" + id }) });
    bundle.meshes.emplace_back("m/" + id, sample_mesh());
    // Only the first texture is used by the material. The others are carried in the bundle all the
    // same and cost upload budget.
    bundle.materials.emplace_back("mat/" + id, material_with(textures.empty() ? std::nullopt : std::optional(textures[0].first)));
    // Must stay below the line that reads textures[0], since the list is empty after the move.
    bundle.textures = std::move(textures);
    return bundle;
}

// 2048 x 2560 texels of 4 bytes are 20,971,520 bytes, exactly 20 MiB, in a single level.
TextureData texture_of_20_mib() { return make_texture(TextureKind::TwoD, TextureFormat::Rgba8Unorm, 2048, 2560, 1); }

// A store with the GPU objects of an opened one and no loader, so that a test
// hands it results itself.
AssetStore store_without_loader(GpuContext const& gpu, AssetFolder const& folder)
{
    folder.write_manifest();
    auto store = open_asset_store(gpu, folder.root());
    if (!store)
        throw std::runtime_error(store.error().one_line());
    // From here on a request would fail at once, so tests use expect_prefab to make an entry and
    // deliver its result by hand.
    store->loader.reset();
    return std::move(*store);
}

// Registers a pending prefab entry as a request would, counted in flight.
void expect_prefab(AssetStore& store, std::string const& id)
{
    // The handle is the size before the entry is added, which is the index the new entry gets.
    // Swapping this with the next line would make it one too high.
    store.prefab_ids.emplace(id, AssetHandle(store.prefabs.size()));
    store.prefabs.emplace_back();
    // Installing or failing the entry takes this off again, so it must be counted first.
    ++store.in_flight;
}

// The number of slots follows the highest slot index in use as well as the names, and one missing
// default material refuses the whole mesh.
TEST_F(AssetStoreTest, ASkinnedMeshNeedsEveryDefaultSlotMaterial)
{
    AssetFolder folder;
    auto store = store_without_loader(gpu(), folder);
    SkinnedMeshBundle bundle;
    bundle.id = "chars/pilot";
    bundle.mesh = sample_skinned_mesh();
    bundle.mesh.slot_names = { "skin" };
    // One name but an index of 2 gives three slots. Slots 0 and 2 get a material below, so slot 1
    // is the one reported.
    bundle.mesh.submeshes.back().material_slot = 2; // slots 0, 1, 2
    bundle.skeleton = sample_skeleton();
    ASSERT_TRUE(define_material(store, gpu(), "chars/pilot/slot0", material_with()));
    ASSERT_TRUE(define_material(store, gpu(), "chars/pilot/slot2", material_with()));
    auto installed = install_skinned_mesh_bundle(store, gpu(), bundle);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "skinned mesh material chars/pilot/slot1 is not loaded");
    // The refusal comes before the entry is made, so no half-built mesh remains.
    EXPECT_TRUE(store.skinned_meshes.empty());
}

// Each call of install_queued_bundles is one frame with a budget of its own. Bundles are taken in
// order, and a bundle whose textures do not all fit keeps its progress and stays in flight until a
// later frame finishes it.
TEST_F(AssetStoreTest, TheUploadBudgetSpreadsLargeBundlesOverFrames)
{
    AssetFolder folder;
    auto store = store_without_loader(gpu(), folder);
    expect_prefab(store, "p1");
    expect_prefab(store, "p2");
    // Hands over the result as the loader would. The uploads happen in install_queued_bundles, not
    // here.
    settle_load_result(store, gpu(),
        { "p1", PrefabBundle(bundle_with_textures("p1", { { "t1", texture_of_20_mib() }, { "t2", texture_of_20_mib() } })) });
    settle_load_result(store, gpu(),
        { "p2", PrefabBundle(bundle_with_textures("p2", { { "t3", texture_of_20_mib() }, { "t4", texture_of_20_mib() } })) });

    install_queued_bundles(store, gpu()); // frame 1
    // t1 and t2 make 40 MiB, which leaves some budget, so p1 is complete and p2 is begun.
    EXPECT_TRUE(get_prefab(store, 0));
    EXPECT_FALSE(get_prefab(store, 1));
    // At 60 MiB the budget is spent and t4 has to wait. A texture is never split: it is started
    // while any budget is left.
    EXPECT_EQ(store.textures.size(), 3u); // t3 crossed the budget and was registered whole
    EXPECT_EQ(store.in_flight, 1u);
    // t3 is counted as soon as it is registered, although its prefab is not installed yet.
    EXPECT_EQ(store.texture_bytes, 3 * texture_byte_size(texture_of_20_mib()));

    // Only t4 is left to upload, since t3 was kept from the frame before.
    install_queued_bundles(store, gpu()); // frame 2
    EXPECT_TRUE(get_prefab(store, 1));
    EXPECT_EQ(store.textures.size(), 4u);
    EXPECT_EQ(store.in_flight, 0u);

    // A bundle without textures left installs even when the budget is spent;
    // one with a texture waits for the next frame.
    expect_prefab(store, "p3");
    expect_prefab(store, "p4");
    expect_prefab(store, "p5");
    std::vector<std::pair<std::string, TextureData>> big;
    // Three textures of 20 MiB spend the budget just as in the first frame, but all belong to p3,
    // which is therefore complete.
    for (int i = 0; i < 3; ++i)
        big.emplace_back("big" + std::to_string(i), texture_of_20_mib());
    settle_load_result(store, gpu(), { "p3", PrefabBundle(bundle_with_textures("p3", std::move(big))) });
    settle_load_result(store, gpu(), { "p4", PrefabBundle(bundle_with_textures("p4", {})) });
    settle_load_result(store, gpu(), { "p5", PrefabBundle(bundle_with_textures("p5", { { "t5", texture_of_20_mib() } })) });
    install_queued_bundles(store, gpu());
    EXPECT_TRUE(get_prefab(store, 2));
    EXPECT_TRUE(get_prefab(store, 3));
    // p5 still has a texture to upload, so it is passed over while p4, behind the same spent
    // budget, was installed.
    EXPECT_FALSE(get_prefab(store, 4));
    install_queued_bundles(store, gpu());
    EXPECT_TRUE(get_prefab(store, 4));
    EXPECT_EQ(store.in_flight, 0u);
}

// A failure can come from the installation or from the load itself. Both leave an empty entry with
// a message, and both take it out of flight.
TEST_F(AssetStoreTest, FailedInstallationsLeaveTheEntryPendingWithItsMessage)
{
    AssetFolder folder;
    auto store = store_without_loader(gpu(), folder);
    expect_prefab(store, "p1");
    TextureData broken = sample_texture();
    broken.levels.pop_back(); // a blob short: the upload refuses it
    settle_load_result(store, gpu(), { "p1", PrefabBundle(bundle_with_textures("p1", { { "t/broken", broken } })) });
    install_queued_bundles(store, gpu());
    EXPECT_FALSE(get_prefab(store, 0));
    // The sample texture has four levels, of which three blobs are left. The message is prefixed
    // with the prefab's id, as for load errors.
    EXPECT_EQ(prefab_load_error(store, 0), "p1: texture t/broken has 3 blobs for 4 levels");
    EXPECT_EQ(store.failed, 1u);
    EXPECT_EQ(store.in_flight, 0u);
    // The refused bundle has left the queue, so the next frame does not try it again.
    EXPECT_TRUE(store.pending_prefabs.empty());

    // A failed load arrives with its chain.
    expect_prefab(store, "p2");
    // The alternative is picked by index because a bare std::unexpected does not say which one it
    // belongs to. An error needs no installation, so its message can be read on the next line.
    settle_load_result(store, gpu(), { "p2", LoadOutcome(std::in_place_index<0>, std::unexpected(Error::msg("cause").context("outer"))) });
    // Contexts are printed from the outermost inwards, with the cause last.
    EXPECT_EQ(prefab_load_error(store, 1), "p2: outer: cause");
    EXPECT_EQ(store.failed, 2u);
}

// Follows a scene through the loader, then hands two faulty bundles straight to the installation.
TEST_F(AssetStoreTest, ScenesInstallWithSlotDefaultsOverridesAndScaledDecals)
{
    AssetFolder folder;
    folder.add_mesh("m/crate", test::mesh_with_slots({ 0, 1 }));
    // Both slots get a default material, named after the mesh with "/slot0" and "/slot1" added.
    for (int k = 0; k < 2; ++k)
        folder.add_material("m/crate/slot" + std::to_string(k), material_with());
    folder.add_material("mat/rust", material_with());
    assetfmt::SceneDef def;
    def.version = 2;
    def.id = "levels/dock";
    def.content_hash = std::string(64, 'b');
    def.source_level = "dock";
    assetfmt::SceneInstance crate;
    crate.actor = "crate";
    crate.actor_class = "crate";
    crate.component = "mesh";
    crate.source_instance = 7;
    crate.mesh = "m/crate";
    // One entry per slot: an empty one keeps the slot's default, a named one overrides it. The set
    // becomes m/crate/slot0 and mat/rust.
    crate.materials = { std::nullopt, std::string("mat/rust") };
    def.instances.push_back(crate);
    assetfmt::SceneDecal decal;
    decal.actor = "stain";
    decal.component = "decal";
    decal.material = "mat/rust";
    // With no rotation given, the size appears unchanged on the diagonal of the decal's matrix: 2,
    // 1 and 0.5.
    decal.size = { 2.0f, 1.0f, 0.5f };
    def.decals.push_back(decal);
    assetfmt::SceneDecal bare = decal;
    bare.material.reset();
    def.decals.push_back(bare);
    folder.add_scene("levels/dock", def);
    auto store = open(folder);

    AssetHandle const handle = request_scene(store, "levels/dock");
    settle(store);
    auto const& scene = get_scene(store, handle);
    // On failure the load is run again right here, so that its error can be printed with the
    // assertion.
    ASSERT_TRUE(scene) << error_text(load_scene_job(folder.root(), folder.manifest(), "levels/dock", {}));
    EXPECT_EQ(scene->content_hash, std::string(64, 'b'));
    ASSERT_EQ(scene->items.size(), 1u);
    EXPECT_EQ(scene->items[0].source_instance, 7u);
    EXPECT_EQ(get_mesh_material_set(store, scene->items[0].handle).materials,
        (std::vector { store.material_ids.at("m/crate/slot0"), store.material_ids.at("mat/rust") }));
    ASSERT_EQ(scene->decals.size(), 1u); // the decal without a material is left out
    EXPECT_EQ(scene->decals[0].matrix[0][0], 2.0f);
    EXPECT_EQ(scene->decals[0].matrix[1][1], 1.0f);
    EXPECT_EQ(scene->decals[0].matrix[2][2], 0.5f);

    SceneBundle wrong;
    // The bundle's id differs from the one in its definition, which is refused.
    wrong.id = "levels/other";
    wrong.def = def;
    EXPECT_EQ(install_scene_bundle(store, gpu(), wrong).error().message(), "scene bundle id mismatch");
    SceneBundle unknown_decal;
    unknown_decal.id = def.id;
    unknown_decal.def = def;
    // A decal that names a material must find it in the store; this differs from a decal with no
    // material, which is just left out.
    unknown_decal.def.decals[0].material = "mat/none";
    EXPECT_EQ(install_scene_bundle(store, gpu(), unknown_decal).error().message(),
        "scene decal material mat/none is not loaded");
}

// Materials and meshes defined at run time are held by id: a second definition is ignored and
// returns the first handle. Skeletons and clips differ, since there changed data is an error.
TEST_F(AssetStoreTest, RunTimeRegistrationsKeepTheFirstDefinition)
{
    AssetFolder folder;
    auto store = store_without_loader(gpu(), folder);
    auto valid = material_with();
    valid.blend = assetfmt::BlendMode::Blend;
    auto const first = define_material(store, gpu(), "stations/exterior/editor/valid", valid);
    valid.base_color_factor = { 0, 1, 0, 0.5f };
    auto const second = define_material(store, gpu(), "stations/exterior/editor/valid", valid);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(store.materials.size(), 1u);

    auto const mesh = upload_runtime_mesh(store, gpu(), "kit/cube", sample_mesh());
    ASSERT_TRUE(mesh);
    // The empty mesh is never looked at, because the id is already held; the index count below is
    // still that of the sample mesh.
    EXPECT_EQ(upload_runtime_mesh(store, gpu(), "kit/cube", MeshData {}), mesh);
    EXPECT_EQ(get_mesh(store, *mesh).index_count, sample_mesh().indices.size());

    // Materials 0..2: valid (Blend), then two opaque ones.
    ASSERT_TRUE(define_material(store, gpu(), "a", material_with()));
    // A material may name textures that the store does not hold; defining it succeeds all the
    // same.
    ASSERT_TRUE(define_material(store, gpu(), "b", material_with("t/never-registered", "t/never-registered")));
    // A set is identified by its mesh and its ordered list of materials, so { 1, 2 } is found
    // again while { 2, 1 } and { 1 } are sets of their own.
    AssetHandle const ab = intern_mesh_material_set(store, *mesh, { 1, 2 });
    EXPECT_EQ(intern_mesh_material_set(store, *mesh, { 1, 2 }), ab);
    EXPECT_NE(intern_mesh_material_set(store, *mesh, { 2, 1 }), ab);
    EXPECT_NE(intern_mesh_material_set(store, *mesh, { 1 }), ab);
    EXPECT_EQ(get_mesh_material_set(store, intern_mesh_material_set(store, *mesh, {})).blend, assetfmt::BlendMode::Opaque);
    // Material 0 blends and material 1 is opaque; together they make a blending set. A set without
    // materials counts as opaque.
    EXPECT_EQ(get_mesh_material_set(store, intern_mesh_material_set(store, *mesh, { 0, 1 })).blend,
        assetfmt::BlendMode::Blend);
}

TEST(AssetGpuForms, MaterialUniformFlagsAndEmission)
{
    struct Case {
        bool unlit;
        bool normal;
        assetfmt::MaterialTintMode tint;
        uint32_t flags;
    };
    // The flags add up as bits. A normal map is worth 2, as 9 and 11 differ only by it, which
    // leaves 4 for Dyeable in the second row. Unlit and Untinted together give 9, and Multiply
    // adds nothing.
    Case const cases[] = {
        { true, false, assetfmt::MaterialTintMode::Untinted, 9 },
        { false, true, assetfmt::MaterialTintMode::Dyeable, 6 },
        { false, false, assetfmt::MaterialTintMode::Multiply, 0 },
        { true, true, assetfmt::MaterialTintMode::Untinted, 11 },
    };
    for (auto const& c : cases) {
        assetfmt::MaterialDef def;
        def.unlit = c.unlit;
        // The flag follows from the id being set, not from the texture being registered.
        if (c.normal)
            def.normal = "t/not-registered";
        def.tint_mode = c.tint;
        EXPECT_EQ(material_flags(def), c.flags);
        // The shader gets the flags as a float, which holds such small whole numbers exactly.
        EXPECT_EQ(material_uniform(def).params.y, float(c.flags));
    }
    assetfmt::MaterialDef glow;
    glow.emissive_factor = { 1.0f, 0.5f, 0.0f };
    glow.emissive_strength = 4.0f;
    glow.metallic_factor = 0.3f;
    glow.roughness_factor = 0.7f;
    glow.base_color_factor = { 0.1f, 0.2f, 0.3f, 0.4f };
    auto const uniform = material_uniform(glow);
    // The colour is factor times strength, so 1.0, 0.5 and 0.0 become 4, 2 and 0; the metallic
    // factor rides in the fourth component.
    EXPECT_EQ(uniform.emissive, glm::vec4(4.0f, 2.0f, 0.0f, 0.3f));
    EXPECT_EQ(uniform.base_color, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    // Roughness comes first, then the flags, which are 0 for this material.
    EXPECT_EQ(uniform.params, glm::vec4(0.7f, 0.0f, 0.0f, 0.0f));
}

TEST(AssetGpuForms, RowPitchAndCopyExtentPerFormat)
{
    struct Case {
        TextureFormat format;
        uint32_t width;
        uint32_t height;
        uint32_t bytes_per_row;
        uint32_t copy_width;
        uint32_t copy_height;
        gpu::TextureFormat gpu_format;
    };
    // Plain formats take width times bytes per texel, with no padding: 5 x 4 = 20. Block formats
    // round up to whole blocks of 4 x 4 texels and 16 bytes: a width of 10 needs 3 blocks, so 48
    // bytes a row and a copy of 12 x 12.
    Case const cases[] = {
        { TextureFormat::Rgba8UnormSrgb, 5, 3, 20, 5, 3, gpu::TextureFormat::Rgba8UnormSrgb },
        { TextureFormat::Rgba8Unorm, 1, 1, 4, 1, 1, gpu::TextureFormat::Rgba8Unorm },
        { TextureFormat::Bc7RgbaUnormSrgb, 10, 10, 48, 12, 12, gpu::TextureFormat::Bc7RgbaUnormSrgb },
        { TextureFormat::Bc7RgbaUnorm, 1, 1, 16, 4, 4, gpu::TextureFormat::Bc7RgbaUnorm },
        { TextureFormat::Bc6hRgbUfloat, 8, 4, 32, 8, 4, gpu::TextureFormat::Bc6hRgbUfloat },
        { TextureFormat::Rgba16Float, 5, 1, 40, 5, 1, gpu::TextureFormat::Rgba16Float },
        { TextureFormat::Rgba16Float, 2, 1, 16, 2, 1, gpu::TextureFormat::Rgba16Float },
        { TextureFormat::Rg16Float, 3, 2, 12, 3, 2, gpu::TextureFormat::Rg16Float },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(texture_bytes_per_row(c.format, c.width), c.bytes_per_row) << int(c.format) << " " << c.width;
        auto const extent = texture_copy_extent(c.format, { c.width, c.height });
        EXPECT_EQ(extent.width, c.copy_width);
        EXPECT_EQ(extent.height, c.copy_height);
        EXPECT_EQ(gpu_texture_format(c.format), c.gpu_format);
    }
    // A 10 x 10 BC7 texture's mip 3 is 1 x 1: one block of 16 bytes.
    TextureData bc7 = make_texture(TextureKind::TwoD, TextureFormat::Bc7RgbaUnorm, 16, 16, 4);
    // Only the stated size changes, giving mips of 10, 5, 2 and 1 texels. The pitches checked
    // below are worked out from this size.
    bc7.width = bc7.height = 10;
    auto const writes = texture_writes(bc7);
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].bytes_per_row, 48u);
    EXPECT_EQ(writes[3].bytes_per_row, 16u);
    EXPECT_EQ(writes[3].extent.width, 4u);

    // A cube of three mips: 18 writes, layer by layer.
    auto const cube = texture_writes(make_texture(TextureKind::Cube, TextureFormat::Rgba8Unorm, 8, 8, 3));
    ASSERT_EQ(cube.size(), 18u);
    for (size_t i = 0; i < cube.size(); ++i) {
        // Blobs are stored with all mips of a layer together, so blob 7 is mip 1 of layer 2.
        EXPECT_EQ(cube[i].layer, i / 3);
        EXPECT_EQ(cube[i].mip, i % 3);
        EXPECT_EQ(cube[i].blob, i);
    }
}

// Runs each format through a real upload, once as a flat texture and once as a cube.
TEST_F(AssetStoreTest, EveryFormatUploadsOnTheDevice)
{
    TextureFormat const formats[] = { TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8Unorm,
        TextureFormat::Bc7RgbaUnormSrgb, TextureFormat::Bc7RgbaUnorm, TextureFormat::Bc6hRgbUfloat,
        TextureFormat::Rgba16Float, TextureFormat::Rg16Float };
    for (auto format : formats) {
        for (auto kind : { TextureKind::TwoD, TextureKind::Cube }) {
            // Three mips of 16 x 16 end at 4 x 4, so every level still fills whole blocks in the
            // compressed formats.
            auto const data = make_texture(kind, format, 16, 16, 3);
            auto uploaded = upload_texture(gpu(), "t", data);
            ASSERT_TRUE(uploaded) << uploaded.error().one_line();
            // Holds on a software adapter too: only blocks in the cook's own mode are turned into
            // plain texels, and these are not.
            EXPECT_EQ(uploaded->format, gpu_texture_format(format));
            EXPECT_EQ(uploaded->texture.mip_level_count(), 3u);
            EXPECT_EQ(uploaded->texture.depth_or_array_layers(), kind == TextureKind::Cube ? 6u : 1u);
            EXPECT_TRUE(uploaded->view);
        }
    }
    // Waits until the device has finished the submitted work before the test ends.
    ASSERT_TRUE(gpu().device.poll(gpu::PollMode::Wait));
}

// A cube of two levels whose layers and levels each hold one flat colour, in
// the cook's mode 6 blocks.
TextureData flat_bc7_cube()
{
    TextureData cube;
    cube.kind = TextureKind::Cube;
    cube.format = TextureFormat::Bc7RgbaUnormSrgb;
    cube.width = cube.height = 8;
    cube.mip_count = 2;
    cube.layer_count = 6;
    // Layer outside, size inside: this is the blob order the texture code expects, both levels of
    // a layer next to each other.
    for (uint8_t layer = 0; layer < 6; ++layer) {
        for (uint32_t size : { 8u, 4u }) {
            // Red tells the layer (0 to 200, which fits a byte) and green the level (160 or 80),
            // so each of the twelve blobs has its own colour and a mix-up shows.
            std::vector<assetfmt::Rgba8> const pixels(size * size, { uint8_t(layer * 40), uint8_t(size * 20), 7, 255 });
            cube.levels.push_back(assetfmt::encode_bc7_image(pixels, size, size));
        }
    }
    return cube;
}

// Checks that decoding keeps the blob order and the sRGB format, and that it gives nothing at all
// for input it cannot decode completely.
TEST(AssetGpuForms, TheCooksBc7TexturesDecodeLayerByLayerAndLevelByLevel)
{
    auto const decoded = decoded_bc7_texture(flat_bc7_cube());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->format, TextureFormat::Rgba8UnormSrgb);
    EXPECT_TRUE(check_texture_levels(*decoded));
    ASSERT_EQ(decoded->levels.size(), 12u);
    for (size_t blob = 0; blob < 12; ++blob) {
        auto const& level = decoded->levels[blob];
        // Two levels per layer: blob 5 is layer 2 at size 4, so red 80 and green 80 are expected.
        int const layer = int(blob / 2), size = blob % 2 == 0 ? 8 : 4;
        ASSERT_EQ(level.size(), size_t(size * size * 4));
        // The first and the last texel are both looked at, so the colour must reach from one end
        // of the level to the other. The tolerance of 2 is for the lossy encoding.
        EXPECT_NEAR(level[level.size() - 4], layer * 40, 2) << "blob " << blob; // the last texel's red
        EXPECT_NEAR(level[1], size * 20, 2) << "blob " << blob;                 // the first texel's green
        EXPECT_NEAR(level.back(), 255, 2) << "blob " << blob;
    }

    EXPECT_FALSE(decoded_bc7_texture(sample_texture())) << "plain texels";
    EXPECT_FALSE(decoded_bc7_texture(make_texture(TextureKind::TwoD, TextureFormat::Bc7RgbaUnorm, 8, 8, 2)))
        << "blocks of other modes";
    TextureData missing = flat_bc7_cube();
    // Eleven blobs for six layers of two levels: the whole texture is refused rather than decoded
    // in part.
    missing.levels.pop_back();
    EXPECT_FALSE(decoded_bc7_texture(missing)) << "a level missing";
}

// A software rasteriser would decode a block at every texel it samples: the
// cook's textures go up to it as plain texels, any other as they are.
TEST_F(AssetStoreTest, ASoftwareRasteriserTakesTheCooksBc7TexturesAsPlainTexels)
{
    // The expectation depends on the machine: the same test checks the decoded path on a CPU
    // adapter and the compressed one elsewhere.
    bool const software = gpu().adapter.info().device_type == gpu::DeviceType::Cpu;
    auto cooked = upload_texture(gpu(), "cooked", flat_bc7_cube());
    ASSERT_TRUE(cooked) << cooked.error().one_line();
    EXPECT_EQ(cooked->format, software ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Bc7RgbaUnormSrgb);
    // Levels and layers are the same whichever form was uploaded.
    EXPECT_EQ(cooked->texture.mip_level_count(), 2u);
    EXPECT_EQ(cooked->texture.depth_or_array_layers(), 6u);

    // These blocks are not in the cook's mode, so they stay compressed even on a CPU adapter.
    auto other = upload_texture(gpu(), "other", make_texture(TextureKind::TwoD, TextureFormat::Bc7RgbaUnorm, 8, 8, 2));
    ASSERT_TRUE(other) << other.error().one_line();
    EXPECT_EQ(other->format, gpu::TextureFormat::Bc7RgbaUnorm);
}

// Destroying a store must not hang or crash while many requests are still unanswered. No frame is
// ever run here.
TEST_F(AssetStoreTest, DroppingTheStoreEndsTheLoaderWithWorkQueued)
{
    AssetFolder folder;
    add_ship(folder);
    {
        // The inner scope ends the store before the folder, so the files exist for as long as the
        // loader may read them.
        auto store = open(folder);
        // Each id is different, because a repeated one would not be sent. The folder holds none of
        // these copies; only the skiff behind them is real work.
        for (int i = 0; i < 50; ++i)
            request_prefab(store, "ships/copy" + std::to_string(i));
        request_prefab(store, "ships/skiff");
    } // joins the loader: at most the running job finishes
    // Reaching this line is the whole check.
    SUCCEED();
}

} // namespace
} // namespace tervanix::engine
