// The client's own readers on the music and ground combat audio documents
// that the asset cook writes into the build tree: each reads, passes its
// rules, and names sounds that are in the cooked set.

#include "assetfmt/asset_root.h"
#include "assetfmt/manifest.h"
#include "client/audio/ground_audio_config.h"
#include "client/audio/music_documents.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tervanix::client {
namespace {

// The manifest is loaded anew for each test; the tests look up in it, as audio assets, the ids
// that the documents name.
class CookedDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto manifest = assetfmt::load_manifest(m_assets / "manifest.ron");
        // A fatal failure in SetUp keeps the test body from running, so no test looks up sounds in
        // an empty manifest.
        ASSERT_TRUE(manifest) << "the cooked assets are missing (build the cooked_assets target): "
                              << manifest.error().one_line();
        m_manifest = std::move(*manifest);
    }

    bool cooked_sound(std::string const& id) const { return m_manifest.get(assetfmt::AssetKind::Audio, id) != nullptr; }

    std::filesystem::path const m_assets = assetfmt::default_asset_root();
    assetfmt::Manifest m_manifest;
};

TEST_F(CookedDocuments, MusicDocumentsReadAndNameCookedTracks)
{
    auto const catalog = load_station_music_catalog(m_assets);
    ASSERT_TRUE(catalog) << catalog.error().one_line();
    // An empty catalog would let the loop below pass without a single check.
    ASSERT_FALSE(catalog->tracks.empty());
    for (auto const& track : catalog->tracks) {
        EXPECT_TRUE(cooked_sound(track.id)) << track.id;
        auto const path = station_track_audio_path(m_assets, *catalog, track.id);
        // Fatal, because the next line dereferences the path.
        ASSERT_TRUE(path) << track.id;
        EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << *path;
    }

    auto const space = load_space_music_track(m_assets);
    ASSERT_TRUE(space) << space.error().one_line();
    // The outer value tells whether the read succeeded, the inner one whether a track was named,
    // so each needs its own check before the id is read.
    ASSERT_TRUE(*space) << "the cook names a space track";
    EXPECT_TRUE(cooked_sound((*space)->id)) << (*space)->id;
}

TEST_F(CookedDocuments, GroundCombatAudioReadsWithoutFallingBackToSilence)
{
    LoadedGroundAudioConfig const loaded = load_ground_audio_config(m_assets);
    // The loader hands back a config whether or not it reports an issue, so the config alone does
    // not show that the read went well.
    ASSERT_FALSE(loaded.issue) << loaded.issue->one_line();
    EXPECT_TRUE(validate_ground_audio_config(loaded.config));
    size_t sounding = 0;
    for (auto const& cue : loaded.config.cues) {
        for (auto const& variant : cue.variants) {
            EXPECT_TRUE(cooked_sound(variant.asset)) << variant.asset;
            ++sounding;
        }
    }
    // Variants are counted over all cues together. A config without any would skip the loops
    // unchecked and is caught here.
    EXPECT_GE(sounding, GROUND_AUDIO_CUE_COUNT);
}

} // namespace
} // namespace tervanix::client
