/*
 * Cooks the real game data once into a temporary folder and checks the result through the loaders
 * that read such files. The suite's fixture owns that folder and its manifest, and the tests find
 * files by asking the manifest for a kind and an id. Some tests check references between assets
 * and the game data, others measure geometry, sound levels or poses, and several draw previews
 * into the artifact folder for a person to look at. One test cooks a second time to compare the
 * bytes.
 */
#include "assetfmt/collision_scene.h"
#include "assetfmt/descriptions.h"
#include "assetfmt/manifest.h"
#include "assetfmt/mesh_file.h"
#include "assetfmt/scene.h"
#include "assetfmt/skeletal.h"
#include "assetfmt/station_kit.h"
#include "assetfmt/texture_file.h"
#include "common/content_hash.h"
#include "common/text_file.h"
#include "net/station_music.h"
#include "net/value_checks.h"
#include "platform/audio/mixer.h"
#include "platform/audio/sound_file.h"
#include "platform/audio/static_sound.h"
#include "platform/ron/ron_reader.h"
#include "station_exterior/recipe.h"
#include "tests/support/asset_writers.h"
#include "tools/cook/asset_refs.h"
#include "tools/cook/cook.h"
#include "tools/cook/interiors.h"
#include "tools/cook/preview.h"
#include "tools/cook/ships.h"
#include "tools/cook/sounds.h"
#include "tools/cook/station_interiors.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <regex>
#include <set>

namespace tervanix::cook {
namespace {

using assetfmt::AssetKind;
using assetfmt::Manifest;

// One cook shared by the tests of this file: it takes a second or two.
class CookedSet : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite. The manifest is read back
    // from the written file instead of being taken from the cook, so the tests start from what a
    // reader of the folder gets.
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempDir>();
        auto const report = cook_asset_set(TERVANIX_DATA_DIR, folder->path());
        ASSERT_TRUE(report) << report.error().one_line();
        auto loaded = assetfmt::load_manifest(folder->path() / "manifest.ron");
        ASSERT_TRUE(loaded) << loaded.error().one_line();
        manifest = std::make_unique<Manifest>(*std::move(loaded));
    }
    // Drops both at the end of the suite, rather than leaving them to the destruction of static
    // objects at process exit.
    static void TearDownTestSuite()
    {
        manifest.reset();
        folder.reset();
    }

    // Takes the path without looking at the result first, so the entry must be one whose path is
    // valid; check_entry handles the failing case itself.
    static std::filesystem::path file_of(assetfmt::ManifestEntry const& entry)
    {
        return *assetfmt::asset_file_path(folder->path(), entry);
    }
    // An id that is not in the manifest gives an empty path. The loader then fails on it, and the
    // calling test can report the asset's name instead of following a null entry.
    static std::filesystem::path file_of(AssetKind kind, std::string_view id)
    {
        auto const* entry = manifest->get(kind, id);
        return entry ? file_of(*entry) : std::filesystem::path();
    }

    // Shared by the tests of the suite, which therefore must only read from them: a test that
    // changed the folder would alter what later ones see.
    static std::unique_ptr<TempDir> folder;
    static std::unique_ptr<Manifest> manifest;
};

// Static members that are not inline need these definitions outside the class.
std::unique_ptr<TempDir> CookedSet::folder;
std::unique_ptr<Manifest> CookedSet::manifest;

// Keeps what follows the first colon of a manifest key. A key without a colon comes back whole,
// because npos + 1 wraps round to 0.
std::string id_of(std::string const& key) { return key.substr(key.find(':') + 1); }

// Reads and checks one entry with the reader of its kind; kinds whose
// documents name other assets also check that those are in the manifest.
Result<void> check_entry(Manifest const& manifest, std::filesystem::path const& root, std::string const& key,
    assetfmt::ManifestEntry const& entry)
{
    // TRY hands a failure straight back to the caller, so the first problem found in an entry is
    // the one reported.
    std::filesystem::path const path = TRY(assetfmt::asset_file_path(root, entry));
    std::string const id = id_of(key);
    // Checks only that the named asset is listed. Its own file is checked when the test's loop
    // reaches that entry.
    auto const require = [&](AssetKind kind, std::string const& wanted) -> Result<void> {
        if (!manifest.get(kind, wanted))
            return make_error(fmt::format("{} names {} {}, which is not in the manifest", key,
                assetfmt::asset_kind_name(kind), wanted));
        return {};
    };
    // The listing is required before the lookup is dereferenced, so a missing skeleton becomes an
    // error and not a null pointer.
    auto const skeleton_of = [&](std::string const& skeleton_id) -> Result<SkeletonData> {
        TRY(require(AssetKind::Skeleton, skeleton_id));
        return load_skeleton_file(TRY(assetfmt::asset_file_path(root, *manifest.get(AssetKind::Skeleton, skeleton_id))));
    };
    std::string const bytes = TRY(read_file(path));
    // Hashes the bytes on disk, so a file altered or cut short after its entry was recorded is
    // caught before its reader sees it.
    if (ContentHash::of({ reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size() }).to_hex() != entry.hash)
        return make_error(key + " does not have the hash its entry records");
    switch (entry.kind) {
    case AssetKind::Mesh:
        TRY(load_mesh_file(path));
        return {};
    case AssetKind::SkinnedMesh: {
        SkinnedMeshData const mesh = TRY(load_skinned_mesh_file(path));
        // Materials are found by slot number and not by slot name: a mesh characters/quillfern
        // with two slots needs characters/quillfern/slot0 and characters/quillfern/slot1.
        for (size_t k = 0; k < mesh.slot_names.size(); ++k)
            TRY(require(AssetKind::Material, fmt::format("{}/slot{}", id, k)));
        return check_skinned_mesh_skeleton(mesh, TRY(skeleton_of(mesh.skeleton)));
    }
    case AssetKind::Skeleton:
        TRY(load_skeleton_file(path));
        return {};
    case AssetKind::Animation: {
        // A clip's tracks name bones by index, which means something only for the skeleton the
        // clip was made for, so the two are checked together.
        AnimationData const clip = TRY(load_animation_file(path));
        return check_animation_skeleton(clip, TRY(skeleton_of(clip.skeleton)));
    }
    case AssetKind::BoneMask: {
        BoneMaskData const mask = TRY(load_bone_mask_file(path));
        return check_bone_mask_skeleton(mask, TRY(skeleton_of(mask.skeleton)));
    }
    case AssetKind::Scene: {
        assetfmt::SceneDef const scene = TRY(assetfmt::load_scene_def(path));
        // A scene and its collision scene share one id. The collision entry is required first,
        // since the next statement dereferences its lookup.
        TRY(require(AssetKind::CollisionScene, id));
        assetfmt::CollisionScene const collision = TRY(
            assetfmt::load_collision_scene(TRY(assetfmt::asset_file_path(root, *manifest.get(AssetKind::CollisionScene, id)))));
        TRY(assetfmt::check_scene_pair(collision, scene));
        for (auto const& instance : scene.instances)
            TRY(require(AssetKind::Mesh, instance.mesh));
        for (std::string_view material : assetfmt::scene_items_iter(scene))
            TRY(require(AssetKind::Material, std::string(material)));
        return {};
    }
    case AssetKind::CollisionScene: {
        assetfmt::CollisionScene const collision = TRY(assetfmt::load_collision_scene(path));
        // Only triangle colliders name a mesh asset; colliders of other shapes refer to nothing in
        // the manifest and are passed over.
        for (auto const& collider : collision.colliders) {
            if (auto const* triangles = std::get_if<assetfmt::TriangleMesh>(&collider.geometry))
                TRY(require(AssetKind::Mesh, triangles->mesh));
        }
        return {};
    }
    case AssetKind::Audio: {
        // Decodes the bytes already read for the hash, so the file is not opened twice.
        auto const sound = TRY(audio::decode_sound_memory({ reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size() }));
        if (sound.frames.empty() || sound.sample_rate != 48'000)
            return make_error(key + " is not a 48 kHz sound");
        return {};
    }
    case AssetKind::Texture:
    case AssetKind::Cubemap:
    case AssetKind::Lut: {
        TextureData const texture = TRY(load_texture_file(path));
        bool const cube = entry.kind == AssetKind::Cubemap;
        // Works in both directions: a cube map filed as a plain texture or table fails, and so
        // does a flat image filed as a cube map.
        if ((texture.kind == TextureKind::Cube) != cube)
            return make_error(key + " is not of the texture kind its asset kind needs");
        return {};
    }
    case AssetKind::Material: {
        assetfmt::MaterialDef const material = TRY(assetfmt::load_material_def(path));
        // The entry's path must follow from the id alone, so a material `hull/red` has to be
        // materials/hull/red.mat.ron, even if its entry points to a readable file elsewhere.
        if (entry.path != "materials/" + id + ".mat.ron")
            return make_error(key + " is not where materials are read from");
        // The four textures are optional; a material that leaves one out is accepted.
        for (auto const& texture : { material.base_color, material.metallic_roughness, material.normal, material.emissive }) {
            if (texture)
                TRY(require(AssetKind::Texture, *texture));
        }
        return {};
    }
    case AssetKind::Prefab: {
        assetfmt::PrefabDef const prefab = TRY(assetfmt::load_prefab_def(path));
        // Written as !(radius > 0) so that a NaN radius fails too, which radius <= 0 would let
        // through.
        if (prefab.id != id || prefab.parts.empty() || !(prefab.radius > 0))
            return make_error(key + " has no parts, another id or no radius");
        for (auto const& part : prefab.parts) {
            TRY(require(AssetKind::Mesh, part.mesh));
            for (std::string const& material : part.materials)
                TRY(require(AssetKind::Material, material));
        }
        // The variant's name is only a label here; the material it selects is what has to exist.
        for (auto const& [name, material] : prefab.variants)
            TRY(require(AssetKind::Material, material));
        return {};
    }
    case AssetKind::Params:
        // No reader is used for parameter files in this check, so all that is asked is that they
        // hold something.
        if (bytes.empty())
            return make_error(key + " is empty");
        return {};
    }
    return {};
}

TEST_F(CookedSet, EveryEntryLoadsThroughItsReaderAndChecks)
{
    std::map<AssetKind, size_t> per_kind;
    for (auto const& [key, entry] : manifest->entries) {
        // Rebuilding the key from the entry's kind and the id ties the two together: an entry
        // filed under another kind's prefix would fail here.
        EXPECT_EQ(key, Manifest::key(entry.kind, id_of(key)));
        auto const checked = check_entry(*manifest, folder->path(), key, entry);
        // An expectation and not an assertion, so one run lists the bad entries instead of
        // stopping at the first. The message is evaluated only on failure, so error() is not asked
        // of a good result.
        EXPECT_TRUE(checked) << key << ": " << checked.error().one_line();
        ++per_kind[entry.kind];
    }
    // Every kind the game loads is in the set.
    for (size_t kind = 0; kind < assetfmt::asset_kind_count; ++kind)
        EXPECT_GT(per_kind[AssetKind(kind)], 0u) << assetfmt::asset_kind_name(AssetKind(kind));
}

TEST_F(CookedSet, EveryAssetTheGameDataNamesIsInTheManifest)
{
    auto const game = load_game_data_set(TERVANIX_DATA_DIR);
    ASSERT_TRUE(game) << game.error().one_line();
    // The lower bound on the count keeps the loop after it from passing on an empty list.
    auto const refs = data_asset_refs(*game);
    // Hulls, weapons, missiles, drones, deposits, scenery, skies and landing sites.
    EXPECT_GT(refs.size(), 30u);
    for (AssetRef const& ref : refs)
        EXPECT_TRUE(manifest->get(ref.kind, ref.id)) << assetfmt::asset_kind_name(ref.kind) << " " << ref.id;
    for (AssetRef const& ref : client_asset_refs())
        EXPECT_TRUE(manifest->get(ref.kind, ref.id)) << assetfmt::asset_kind_name(ref.kind) << " " << ref.id;
    // Each environment is three cube maps and the shared table.
    for (std::string const& sky : { std::string("skybox/nebula_01"), std::string("skybox/vesta_reach") }) {
        // The empty suffix stands for the sky itself, so skybox/nebula_01 is looked up along with
        // its /irradiance and /specular maps.
        for (std::string_view suffix : { "", "/irradiance", "/specular" })
            EXPECT_TRUE(manifest->get(AssetKind::Cubemap, sky + std::string(suffix))) << sky << suffix;
    }
}

TEST_F(CookedSet, HullsHaveAVariantPerColourAndPedestalsAtTheirHardpoints)
{
    auto const game = load_game_data_set(TERVANIX_DATA_DIR);
    ASSERT_TRUE(game);
    for (auto const& [id, hull] : game->data.hulls) {
        auto const prefab = assetfmt::load_prefab_def(file_of(AssetKind::Prefab, hull->prefab));
        ASSERT_TRUE(prefab) << id;
        // Checked here because the index is dereferenced below to pick the hull's own mesh among
        // the parts.
        ASSERT_TRUE(prefab->hull_part_index()) << id;
        for (std::string const& colour : hull->colors)
            EXPECT_TRUE(prefab->variants.contains(colour)) << id << " " << colour;
        auto const mesh = load_mesh_file(file_of(AssetKind::Mesh, prefab->parts[*prefab->hull_part_index()].mesh));
        ASSERT_TRUE(mesh) << id;
        for (auto const& mount : hull->hardpoints) {
            // Some vertex of the hull stands at the mount's height right at the mount.
            bool found = false;
            // A vertex counts when it lies less than 1 unit from the mount in plan and within
            // 0.001 of the mount height. The mesh's own coordinates are used without the part's
            // transform, so the hull mesh has to be built in the frame the hardpoints are given
            // in.
            for (Vertex const& v : mesh->vertices) {
                float const dx = v.pos[0] - float(mount.local_pos[0]), dy = v.pos[1] - float(mount.local_pos[1]);
                found = found || (dx * dx + dy * dy < 1.0f && std::fabs(v.pos[2] - float(mount.mount_height)) < 1e-3f);
            }
            EXPECT_TRUE(found) << id << " " << mount.name;
        }
    }
}

TEST_F(CookedSet, ClientDataDocumentsReadAndKeepTheirRules)
{
    auto const catalog_text = read_text_file(folder->path() / "data/station_music.ron");
    ASSERT_TRUE(catalog_text);
    auto const catalog = ron::read_text<net::StationMusicCatalog>(*catalog_text);
    ASSERT_TRUE(catalog);
    EXPECT_TRUE(net::validate_station_music_catalog(*catalog));
    for (auto const& track : catalog->tracks) {
        // The music player finds a track's sound by its id.
        EXPECT_TRUE(std::filesystem::is_regular_file(folder->path() / "audio" / (track.id + ".wav"))) << track.id;
        EXPECT_TRUE(manifest->get(AssetKind::Audio, track.id)) << track.id;
    }

    auto const space_text = read_text_file(folder->path() / "data/space_music.ron");
    ASSERT_TRUE(space_text);
    std::smatch space_id;
    // Looks at the first matching id only. The closing quote in the pattern means the whole id
    // must consist of lower-case letters, underscores and slashes after music/space/.
    ASSERT_TRUE(std::regex_search(*space_text, space_id, std::regex("id: \"(music/space/[a-z_/]+)\"")));
    EXPECT_TRUE(manifest->get(AssetKind::Audio, space_id[1].str()));

    auto const audio_text = read_text_file(folder->path() / "data/ground_combat_audio.ron");
    ASSERT_TRUE(audio_text);
    std::set<std::string> cues;
    // The iterators below keep pointers to the pattern and the text, so both are named objects
    // that outlive the loops.
    std::regex const cue("cue: ([A-Za-z]+),\n");
    for (auto it = std::sregex_iterator(audio_text->begin(), audio_text->end(), cue); it != std::sregex_iterator(); ++it)
        cues.insert((*it)[1].str());
    // The set drops repeats, so this counts different cues and not lines of the file.
    EXPECT_EQ(cues.size(), 15u);
    std::regex const asset("asset: \"([^\"]+)\"");
    size_t variants = 0;
    for (auto it = std::sregex_iterator(audio_text->begin(), audio_text->end(), asset); it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(manifest->get(AssetKind::Audio, (*it)[1].str())) << (*it)[1].str();
        ++variants;
    }
    // A total over the file, which by itself would allow a cue without recordings; the headroom
    // test asserts that no cue is empty.
    EXPECT_GE(variants, 15u);
}

// A ground cue of the cooked configuration: its recordings and its gain.
struct CookedCue {
    // Shared and constant, so one decoded recording can be played in many mixers without being
    // copied.
    std::vector<std::shared_ptr<audio::SampleBuffer const>> recordings;
    // A linear factor as written in the file; the mixer is given decibels, so it is converted when
    // played.
    float gain = 0;
};

// Reads the cues straight from the cooked text. Problems are recorded with expectations and the
// item is skipped, because GoogleTest's assertions cannot be used in a function that returns a
// value.
std::map<std::string, CookedCue> cooked_ground_cues(std::filesystem::path const& root, Manifest const& manifest)
{
    std::map<std::string, CookedCue> cues;
    auto const text = read_text_file(root / "data/ground_combat_audio.ron");
    EXPECT_TRUE(text);
    if (!text)
        return cues;
    // Matches a cue only when variants and gain follow it in that order, and takes the variant
    // list up to the first closing bracket. A cue written differently would be skipped without an
    // error here, which the caller's count of 15 brings to light.
    std::regex const block("cue: ([A-Za-z]+),\\s+variants: \\[([^\\]]*)\\],\\s+gain: ([0-9.]+),");
    std::regex const asset("asset: \"([^\"]+)\"");
    for (auto it = std::sregex_iterator(text->begin(), text->end(), block); it != std::sregex_iterator(); ++it) {
        // A cue named twice would gather the recordings of both blocks and keep the later gain.
        CookedCue& cue = cues[(*it)[1].str()];
        cue.gain = std::stof((*it)[3].str());
        std::string const variants = (*it)[2].str();
        for (auto a = std::sregex_iterator(variants.begin(), variants.end(), asset); a != std::sregex_iterator(); ++a) {
            auto const entry = manifest.get(AssetKind::Audio, (*a)[1].str());
            EXPECT_TRUE(entry) << (*a)[1].str();
            if (!entry)
                continue;
            auto const bytes = read_file(root / entry->path);
            auto decoded = audio::decode_sound_memory(
                std::span(reinterpret_cast<uint8_t const*>(bytes->data()), bytes->size()));
            EXPECT_TRUE(decoded) << (*a)[1].str();
            if (decoded)
                cue.recordings.push_back(std::make_shared<audio::SampleBuffer const>(*std::move(decoded)));
        }
    }
    return cues;
}

// The largest absolute sample over both channels; an empty span gives 0.
float peak_of(std::span<audio::Frame const> frames)
{
    float peak = 0;
    for (audio::Frame const& frame : frames)
        peak = std::max({ peak, std::abs(frame.left), std::abs(frame.right) });
    return peak;
}

// Several cues start in one frame of a firefight, so each recording leaves
// room below full scale; a rifle shot with its impact in the deck, mixed at
// their cue gains through the mixer with no limiter, peaks at -6 dBFS or less.
TEST_F(CookedSet, GroundCuesLeaveHeadroomForAFirefight)
{
    auto const cues = cooked_ground_cues(folder->path(), *manifest);
    ASSERT_EQ(cues.size(), 15u);
    for (auto const& [name, cue] : cues) {
        ASSERT_FALSE(cue.recordings.empty()) << name;
        // The slack is one step of a 16-bit sample, so a recording normalised exactly to the limit
        // does not fail through rounding.
        for (auto const& recording : cue.recordings)
            EXPECT_LE(peak_of(recording->frames), ground_cue_peak + 1.0f / 32767) << name;
    }
    CookedCue const& fire = cues.at("PlayerFire");
    CookedCue const& impact = cues.at("ImpactWorld");
    // -6 dB as a linear factor is 10^-0.3, about 0.501.
    float const six_below = std::pow(10.0f, -6.0f / 20.0f);
    for (size_t shot = 0; shot < fire.recordings.size(); ++shot) {
        // Pairs every shot with every impact, since how two waves add up depends on the
        // recordings; one pair staying low says nothing about another. A new mixer for each pair
        // keeps the tail of one out of the next.
        for (size_t hit = 0; hit < impact.recordings.size(); ++hit) {
            auto mixer = audio::Mixer::create_offline(sound_rate, {});
            auto play = [&](std::shared_ptr<audio::SampleBuffer const> recording, float gain) {
                auto sound = std::make_unique<audio::StaticSound>(std::move(recording), audio::StaticSoundSettings {});
                // Converts the linear gain to decibels: 0.5 becomes about -6.02 dB. Both sounds
                // are started before the first frame is rendered, so their onsets overlap.
                ASSERT_TRUE(mixer->play(mixer->main_track(), std::move(sound), { .volume_db = 20 * std::log10(gain) }));
            };
            play(fire.recordings[shot], fire.gain);
            play(impact.recordings[hit], impact.gain);
            // Half a second of frames; a peak later than that would not be seen.
            std::vector<audio::Frame> out(sound_rate / 2);
            mixer->render(out);
            float const peak = peak_of(out);
            // Guards against a false pass: silence would meet the upper limit. 0.05 is about -26
            // dBFS.
            EXPECT_GT(peak, 0.05f) << "the shot sounds";
            EXPECT_LE(peak, six_below) << "shot " << shot << " with impact " << hit << " peaks at "
                                       << 20 * std::log10(peak) << " dBFS";
        }
    }
}

// Every file of a folder, by its path inside it.
std::map<std::string, std::string> folder_contents(std::filesystem::path const& root)
{
    // Keyed by the path relative to the root, so two folders in different places can be compared.
    // The whole contents are held in memory.
    std::map<std::string, std::string> files;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).string()] = *read_file(entry.path());
    }
    return files;
}

TEST_F(CookedSet, TwoCooksWriteTheSameBytes)
{
    TempDir second;
    auto const report = cook_asset_set(TERVANIX_DATA_DIR, second.path());
    ASSERT_TRUE(report) << report.error().one_line();
    auto const first_files = folder_contents(folder->path());
    auto const second_files = folder_contents(second.path());
    // With equal counts, finding each file of the first cook in the second proves that the two
    // sets of names are the same, so no loop in the other direction is needed.
    ASSERT_EQ(first_files.size(), second_files.size());
    for (auto const& [path, bytes] : first_files) {
        auto const other = second_files.find(path);
        ASSERT_NE(other, second_files.end()) << path;
        // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print the contents of
        // both binary files on a difference.
        EXPECT_TRUE(other->second == bytes) << path;
    }
}

TEST_F(CookedSet, HullPicturesShowEachShape)
{
    std::filesystem::path const out = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "cook";
    std::filesystem::create_directories(out);
    auto const game = load_game_data_set(TERVANIX_DATA_DIR);
    ASSERT_TRUE(game);
    // Every hull, and one of each other kind of model for comparison.
    std::vector<std::string> prefabs { "ships/gb4_fighter", "weapons/pulse_laser", "weapons/seeker_rack",
        "missiles/torpedo", "drones/guard", "asteroids/iron_rock_a", "asteroids/ice_chunk", "gates/jump_gate",
        "structures/ring_hub", "structures/drift_harbor", "structures/spire", "characters/weapons/modular_starter_rifle" };
    // Hulls come from the game data, so a new one is pictured without a change here; the other
    // models are listed by hand.
    for (auto const& [id, hull] : game->data.hulls)
        prefabs.push_back(hull->prefab);
    for (std::string const& id : prefabs) {
        auto const prefab = assetfmt::load_prefab_def(file_of(AssetKind::Prefab, id));
        ASSERT_TRUE(prefab) << id;
        std::vector<MeshData> meshes;
        std::vector<glm::mat4> placements;
        for (auto const& part : prefab->parts) {
            // Flare parts are left out, so they can neither hide the model nor add to its lit
            // pixels.
            if (part.role == assetfmt::PartRole::Flare)
                continue;
            auto mesh = load_mesh_file(file_of(AssetKind::Mesh, part.mesh));
            ASSERT_TRUE(mesh) << part.mesh;
            meshes.push_back(*std::move(mesh));
            placements.push_back(part.transform.to_mat4());
        }
        // Filled only after the last mesh is loaded: the entries point into `meshes`, and a
        // push_back there may move its elements and leave earlier pointers dangling.
        std::vector<PlacedMesh> placed;
        for (size_t i = 0; i < meshes.size(); ++i)
            placed.push_back({ &meshes[i], placements[i] });
        RgbImage const image = render_preview(placed, 320);
        // The model fills a fair part of the picture.
        size_t lit = 0;
        // Steps through the pixels three bytes at a time and looks at red alone, counting values
        // above 40 as part of the model.
        for (size_t i = 0; i < image.rgb.size(); i += 3)
            lit += image.rgb[i] > 40 ? 1 : 0;
        // The size divided by 3 is the number of pixels, and by 20 is five percent of them: in a
        // picture of 102400 pixels more than 5120 must be lit. An empty or far too small picture
        // fails.
        EXPECT_GT(lit, image.rgb.size() / 3 / 20) << id;
        std::string name = id;
        // Slashes would mean folders, so ships/gb4_fighter is saved as ships_gb4_fighter.png.
        std::replace(name.begin(), name.end(), '/', '_');
        auto const written = write_png(out / (name + ".png"), image);
        EXPECT_TRUE(written) << id;
    }
}

TEST_F(CookedSet, WalkablePlacesPictureRoomsAndGround)
{
    std::filesystem::path const out = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "cook";
    std::filesystem::create_directories(out);
    // Station rooms and landing sites alike stand with z up.
    for (std::string const id : { "interiors/hangar_bay", "interiors/concourse", "surface/kharon_canyon" }) {
        auto const scene = assetfmt::load_scene_def(file_of(AssetKind::Scene, id));
        ASSERT_TRUE(scene) << id;
        // A scene places the same mesh many times, so each is loaded once. A map's elements stay
        // where they are as others are added, which lets `placed` point into it while it is still
        // growing, unlike a vector.
        std::map<std::string, MeshData> meshes;
        std::vector<PlacedMesh> placed;
        for (auto const& instance : scene->instances) {
            if (!meshes.contains(instance.mesh)) {
                auto mesh = load_mesh_file(file_of(AssetKind::Mesh, instance.mesh));
                ASSERT_TRUE(mesh) << instance.mesh;
                meshes.emplace(instance.mesh, *std::move(mesh));
            }
            placed.push_back({ &meshes.at(instance.mesh), instance.transform.to_mat4() });
        }
        std::string name = id;
        std::replace(name.begin(), name.end(), '/', '_');
        EXPECT_TRUE(write_png(out / (name + ".png"), render_preview(placed, 320))) << id;
    }
}

TEST_F(CookedSet, InteriorKitHasAPrefabForEveryStyleFinishAndPiece)
{
    auto const kit = assetfmt::load_station_kit(folder->path() / "data/station_kit.json");
    ASSERT_TRUE(kit) << kit.error().one_line();
    EXPECT_TRUE(manifest->get(AssetKind::Mesh, kit->mesh)) << kit->mesh;
    for (std::string_view const material : assetfmt::station_kit_material_ids(*kit))
        EXPECT_TRUE(manifest->get(AssetKind::Material, std::string(material))) << material;
    // Ground play asks for a piece in the station's style and finish words.
    ASSERT_EQ(kit_style_words(), (std::vector<std::string> { "frontier", "occupied", "alien" }));
    // The parentheses around the list keep its commas from being read as separate macro arguments.
    ASSERT_EQ(kit_finish_words(), (std::vector<std::string> { "red", "green", "blue", "yellow" }));
    for (std::string const& style : kit_style_words()) {
        for (std::string const& finish : kit_finish_words()) {
            // Three styles in four finishes make twelve prefabs for each piece name.
            for (std::string_view const piece : kit_piece_names) {
                std::string const id = assetfmt::station_kit_asset_id(style, finish, piece);
                auto const prefab = assetfmt::load_prefab_def(file_of(AssetKind::Prefab, id));
                ASSERT_TRUE(prefab) << id;
                // Every part stays inside the piece's unit cube.
                for (auto const& part : prefab->parts) {
                    auto const mesh = load_mesh_file(file_of(AssetKind::Mesh, part.mesh));
                    ASSERT_TRUE(mesh) << part.mesh;
                    for (Vertex const& v : mesh->vertices) {
                        // The part's full transform is applied to every corner, so a part that is
                        // turned or shifted out of the cube is caught as well as one that is too
                        // large.
                        glm::vec4 const p = part.transform.to_mat4() * glm::vec4(v.pos[0], v.pos[1], v.pos[2], 1);
                        // The cube is centred on the origin, so its faces lie at 0.5; the extra
                        // 0.00001 allows for rounding in the transform.
                        EXPECT_LE(std::max({ std::fabs(p.x), std::fabs(p.y), std::fabs(p.z) }), 0.50001f) << id;
                    }
                }
            }
        }
    }
    // The loops go by the list of names; this count shows a kit file that holds more or fewer
    // pieces than that list.
    EXPECT_EQ(kit->pieces.size(), kit_piece_names.size());
}

TEST_F(CookedSet, StationInteriorsAreWhatTheCollisionLoaderReads)
{
    for (std::string const& id : station_interior_ids()) {
        // One id names the render scene and the collision scene.
        ASSERT_TRUE(manifest->get(AssetKind::Scene, id)) << id;
        auto const collision = assetfmt::load_collision_scene(file_of(AssetKind::CollisionScene, id));
        ASSERT_TRUE(collision) << id;
        // The hash is stored as text, and it must read back as a valid hash.
        auto const content_hash = ContentHash::from_hex(collision->content_hash);
        EXPECT_TRUE(content_hash) << id;
        size_t doors = 0;
        bool hangar_door = false;
        for (auto const& collider : collision->colliders) {
            std::string actor = collider.actor;
            // Lower case lets the search find doors however they are written. The parameter is
            // unsigned because tolower is undefined for negative characters.
            std::transform(actor.begin(), actor.end(), actor.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            EXPECT_NE(collider.response, assetfmt::CollisionResponse::PhysicsOnly) << id << " " << collider.actor;
            if (actor.find("door") == std::string::npos)
                continue;
            // A door part keeps its triangles, so that an open door can leave the world.
            ++doors;
            // Tests the name as written and not the lowered copy, so the exact prefix HangarDoor
            // is required.
            hangar_door = hangar_door || collider.actor.starts_with("HangarDoor");
            auto const* triangles = std::get_if<assetfmt::TriangleMesh>(&collider.geometry);
            ASSERT_TRUE(triangles) << id << " " << collider.actor;
            auto const mesh = load_mesh_file(file_of(AssetKind::Mesh, triangles->mesh));
            ASSERT_TRUE(mesh) << triangles->mesh;
            // Indices come in threes, one triangle each; a remainder would mean a broken triangle.
            EXPECT_EQ(mesh->indices.size() % 3, 0u) << triangles->mesh;
        }
        EXPECT_GE(doors, 1u) << id;
        // Works both ways: the hangar bay must have a hangar door and no other interior may.
        EXPECT_EQ(hangar_door, id == "interiors/hangar_bay") << id;
        // Z up: the floor's top is at z = 0.
        auto const scene = assetfmt::load_scene_def(file_of(AssetKind::Scene, id));
        ASSERT_TRUE(scene) << id;
        // Starts below the floor, so a scene without a Floor_0_0 fails the check at the end
        // instead of passing by accident.
        float floor_top = -1;
        for (auto const& instance : scene->instances) {
            if (instance.actor == "Floor_0_0") {
                glm::mat4 const m = instance.transform.to_mat4();
                // The fourth column holds the box's centre and the length of the third its
                // thickness, so centre plus half the thickness is the top: a centre at -0.1 and a
                // thickness of 0.2 give 0.
                floor_top = std::max(floor_top, m[3].z + 0.5f * glm::length(glm::vec3(m[2])));
            }
        }
        EXPECT_NEAR(floor_top, 0.0f, 1e-5f) << id;
    }
}

TEST_F(CookedSet, InteriorKitPicturesShowEachPiece)
{
    std::filesystem::path const out = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "cook";
    std::filesystem::create_directories(out);
    auto const& kit = station_interior_kit();
    // The pieces are drawn from this single mesh, so one loaded copy serves for every part of the
    // picture.
    auto const unit_box = load_mesh_file(file_of(AssetKind::Mesh, kit.mesh));
    ASSERT_TRUE(unit_box);
    for (std::string const style : { "frontier", "alien" }) {
        // The pieces three a row at their own sizes, standing on z = 0.
        std::vector<PlacedMesh> placed;
        int slot = 0;
        for (std::string_view const piece : kit_piece_names) {
            auto const prefab = assetfmt::load_prefab_def(
                file_of(AssetKind::Prefab, assetfmt::station_kit_asset_id(style, "red", piece)));
            ASSERT_TRUE(prefab) << piece;
            auto const& size = kit.pieces.at(std::string(piece)).size;
            // Slot 4 falls in column 1 and row 1, at x = 5 and y = 5. Raising the centre by half
            // the piece's height puts its foot on the ground.
            glm::vec3 const centre(float(slot % 3) * 5.0f, float(slot / 3) * 5.0f, size[2] / 2);
            // The scale acts before the move, and the part's transform before both: parts are laid
            // out in the unit cube, then the cube is stretched to the piece's size, then it is put
            // in its place.
            glm::mat4 const at = glm::scale(glm::translate(glm::mat4(1.0f), centre), { size[0], size[1], size[2] });
            for (auto const& part : prefab->parts)
                placed.push_back({ &*unit_box, at * part.transform.to_mat4() });
            ++slot;
        }
        RgbImage const image = render_preview(placed, 480);
        EXPECT_TRUE(write_png(out / ("station_kit_" + std::string(style) + ".png"), image)) << style;
    }
}

// Every bone's model-space matrix at one sample of a clip (the rest pose
// without a clip).
std::vector<Mat4> posed_bones(SkeletonData const& skeleton, AnimationData const* clip, uint32_t sample)
{
    std::vector<Mat4> global;
    // A bone is combined with its parent's finished matrix, so parents must come before their
    // children in the list.
    for (size_t b = 0; b < skeleton.bones.size(); ++b) {
        BoneTransform local = skeleton.bones[b].local_bind;
        if (clip) {
            // A bone without a track keeps its bind transform. The sample is read with at(), so a
            // number past the end of a track throws instead of reading stray memory.
            for (auto const& track : clip->tracks) {
                if (track.bone == b)
                    local = track.samples.at(sample);
            }
        }
        Mat4 const m = bone_transform_matrix(local);
        global.push_back(skeleton.bones[b].parent ? multiply(global[*skeleton.bones[b].parent], m) : m);
    }
    return global;
}

// The skinned mesh posed by one sample of a clip (its rest pose without a
// clip), as a rigid mesh: every cooked vertex follows a single bone.
MeshData posed_mesh(SkinnedMeshData const& mesh, SkeletonData const& skeleton, AnimationData const* clip, uint32_t sample)
{
    std::vector<Mat4> const global = posed_bones(skeleton, clip, sample);
    MeshData out;
    out.indices = mesh.indices;
    for (SkinnedVertex const& v : mesh.vertices) {
        // The inverse bind matrix takes a vertex from the model into the bone's own space, and the
        // posed matrix brings it back to where the bone now is. Only the first joint is used and
        // the weights are not read, which is right only while a vertex follows one bone.
        Mat4 const skin = multiply(global[v.joints[0]], skeleton.bones[v.joints[0]].inverse_bind);
        Vertex rigid;
        // The matrix is stored by columns, so elements 12 to 14 are the translation. Only
        // positions are set on the new vertices.
        for (size_t r = 0; r < 3; ++r)
            rigid.pos[r] = skin[r] * v.pos[0] + skin[4 + r] * v.pos[1] + skin[8 + r] * v.pos[2] + skin[12 + r];
        out.vertices.push_back(rigid);
    }
    return out;
}

TEST_F(CookedSet, CharacterPicturesShowRestPoseWalkAndFall)
{
    std::filesystem::path const out = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "cook";
    std::filesystem::create_directories(out);
    // Characters stand with z up and face -y; the pictures want z up, x forward.
    glm::mat4 const to_picture(glm::vec4(0, 1, 0, 0), glm::vec4(-1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
    // A clip may be filed under another character, as the first case's walk is. posed_bones
    // matches tracks by bone index, so such a clip must number its bones as the mesh's skeleton
    // does.
    struct Case {
        std::string mesh, skeleton, walk, fall;
    };
    Case const cases[] = {
        { "characters/quillfern", "characters/quillfern", "characters/ue4_mannequin/unarmed_walk_f",
            "characters/quillfern/rifle_death_back" },
        { "characters/grey_alien/grey", "characters/grey_alien", "characters/grey_alien/walk",
            "characters/grey_alien/death_front" },
    };
    for (auto const& c : cases) {
        auto const mesh = load_skinned_mesh_file(file_of(AssetKind::SkinnedMesh, c.mesh));
        auto const skeleton = load_skeleton_file(file_of(AssetKind::Skeleton, c.skeleton));
        auto const walk = load_animation_file(file_of(AssetKind::Animation, c.walk));
        auto const fall = load_animation_file(file_of(AssetKind::Animation, c.fall));
        ASSERT_TRUE(mesh && skeleton && walk && fall) << c.mesh;
        struct Frame {
            std::string name;
            AnimationData const* clip;
            uint32_t sample;
        };
        // No clip gives the rest pose, a quarter of the way through the walk should catch the legs
        // apart, and the last sample of the fall is where the body comes to rest.
        Frame const frames[] = { { "rest", nullptr, 0 }, { "walk", &*walk, walk->sample_count / 4 },
            { "fallen", &*fall, fall->sample_count - 1 } };
        for (auto const& frame : frames) {
            MeshData const posed = posed_mesh(*mesh, *skeleton, frame.clip, frame.sample);
            RgbImage const image = render_preview({ { &posed, to_picture } }, 240);
            std::string name = c.mesh + "_" + frame.name;
            std::replace(name.begin(), name.end(), '/', '_');
            EXPECT_TRUE(write_png(out / (name + ".png"), image)) << name;
        }
        // Fallen, the body lies low: no vertex much above knee height.
        MeshData const fallen = posed_mesh(*mesh, *skeleton, &*fall, fall->sample_count - 1);
        // Starts far below any vertex, so the first one always replaces it.
        float highest = -1e9f;
        for (Vertex const& v : fallen.vertices)
            highest = std::max(highest, v.pos[2]);
        EXPECT_LT(highest, 0.7f) << c.mesh;
    }
}

// Each death clip plays once and ends with the body on the floor, as the
// client shows a dead character: at its last sample the pelvis is low and
// the spine runs along the floor rather than up from it. The bone positions
// are those of the file as the client reads it.
TEST_F(CookedSet, DeathClipsEndWithTheBodyLyingOnTheFloor)
{
    struct Case {
        std::string clip, skeleton;
    };
    Case const cases[] = {
        { "characters/grey_alien/death_front", "characters/grey_alien" },
        { "characters/grey_alien/death_back", "characters/grey_alien" },
        { "characters/quillfern/rifle_death_back", "characters/quillfern" },
    };
    for (auto const& c : cases) {
        auto const skeleton = load_skeleton_file(file_of(AssetKind::Skeleton, c.skeleton));
        auto const clip = load_animation_file(file_of(AssetKind::Animation, c.clip));
        ASSERT_TRUE(skeleton && clip) << c.clip;
        // A looping death would bring the body back to its feet.
        EXPECT_FALSE(clip->looping) << c.clip;
        EXPECT_EQ(clip->skeleton, c.skeleton);
        ASSERT_GT(clip->sample_count, 1u) << c.clip;
        // N samples span N - 1 intervals: 31 samples at 30 a second end at 1.0 s. Half an interval
        // of slack allows for a duration that does not fall exactly on a sample.
        EXPECT_NEAR(float(clip->sample_count - 1) / clip->sample_rate, clip->duration, 0.5f / clip->sample_rate)
            << c.clip << ": the last sample is the clip's end";
        // Bones are looked up by name, as their indices may differ between the two skeletons.
        auto const index = [&](std::string_view name) {
            auto const found = std::ranges::find(skeleton->bones, name, &SkeletonBone::name);
            EXPECT_NE(found, skeleton->bones.end()) << name;
            return size_t(found - skeleton->bones.begin());
        };
        // Column-major storage again: these elements are the bone's position in the model.
        auto const at = [](Mat4 const& m) { return glm::vec3(m[12], m[13], m[14]); };
        std::vector<Mat4> const standing = posed_bones(*skeleton, &*clip, 0);
        std::vector<Mat4> const fallen = posed_bones(*skeleton, &*clip, clip->sample_count - 1);
        glm::vec3 const pelvis = at(fallen[index("pelvis")]), head = at(fallen[index("head")]);
        // The first sample has to be upright, so that the low positions below come from the fall
        // and not from a skeleton that is flat or too small throughout.
        EXPECT_GT(at(standing[index("head")]).z, 1.2f) << c.clip << " starts standing";
        EXPECT_LT(pelvis.z, 0.35f) << c.clip << ": the pelvis ends on the floor";
        EXPECT_LT(head.z, 0.5f) << c.clip << ": the head ends on the floor";
        glm::vec3 const spine = head - pelvis;
        // A rise of less than half the length means the line from pelvis to head is under 30
        // degrees from level. The height limits alone would not tell a lying body from a crouched
        // one.
        EXPECT_LT(std::fabs(spine.z), 0.5f * glm::length(spine)) << c.clip << ": the body ends lying, not upright";
    }
}

TEST_F(CookedSet, ProceduralStationsHaveTheirKitAssetsAndAContentIdentity)
{
    // The pieces that generated stations are built from have to be in the manifest, since the
    // stations themselves are put together from a recipe.
    for (auto const& [kind, id] : station_exterior::dependency_ids())
        EXPECT_NE(manifest->get(kind, id), nullptr) << id;
    station_exterior::Recipe const recipe { 0x3f9a2c71d04e8b65, station_exterior::Profile::Industrial };
    // Resolves an identity from the manifest and the recipe's id, so this must succeed for an id
    // that only the recipe produces.
    auto const identity = station_exterior::resolve_content_hash(*manifest, AssetKind::Prefab, recipe.asset_id());
    ASSERT_TRUE(identity) << identity.error().one_line();
    auto const station = station_exterior::prefab(recipe);
    ASSERT_TRUE(station) << station.error().one_line();
    // The prefab is generated here and not loaded, so its parts are checked against the manifest
    // as the entries of cooked prefabs are in check_entry.
    for (auto const& part : station->parts) {
        EXPECT_NE(manifest->get(AssetKind::Mesh, part.mesh), nullptr) << part.mesh;
        for (auto const& material : part.materials)
            EXPECT_NE(manifest->get(AssetKind::Material, material), nullptr) << material;
    }
}

TEST_F(CookedSet, ProceduralStationPicturesShowEachProfile)
{
    std::filesystem::path const out = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "cook";
    std::filesystem::create_directories(out);
    std::map<std::string, MeshData> meshes;
    // Loads the mesh of every shape before any station is built, as stations share them and
    // `placed` points into this map. A part with a mesh outside these shapes would make at()
    // throw.
    for (station_exterior::Shape const shape : station_exterior::all_shapes) {
        auto mesh = load_mesh_file(file_of(AssetKind::Mesh, station_exterior::mesh_id(shape)));
        ASSERT_TRUE(mesh);
        meshes.emplace(station_exterior::mesh_id(shape), *std::move(mesh));
    }
    for (station_exterior::Profile const profile : station_exterior::all_profiles) {
        // The number stays the same for all of the pictures, so differences between them come from
        // the profile.
        station_exterior::Recipe const recipe { 3, profile };
        auto const station = station_exterior::prefab(recipe);
        ASSERT_TRUE(station) << station.error().one_line();
        std::vector<PlacedMesh> placed;
        for (auto const& part : station->parts)
            placed.push_back({ &meshes.at(part.mesh), part.transform.to_mat4() });
        RgbImage const image = render_preview(placed, 320);
        // The same measure as for the hulls: more than five percent of the pixels must have red
        // above 40, so a station that comes out empty or tiny fails.
        size_t lit = 0;
        for (size_t i = 0; i < image.rgb.size(); i += 3)
            lit += image.rgb[i] > 40 ? 1 : 0;
        EXPECT_GT(lit, image.rgb.size() / 3 / 20) << recipe.asset_id();
        std::string name = recipe.asset_id();
        std::replace(name.begin(), name.end(), '/', '_');
        EXPECT_TRUE(write_png(out / (name + ".png"), image)) << recipe.asset_id();
    }
}

} // namespace
} // namespace tervanix::cook
