// Contact sheets of the cooked set: every hull prefab, and generated stations
// of each profile, lit and shadowed in front of a zone sky, one tile each,
// saved as one picture per sheet under build/artifacts/render/. A tile that
// shows only the sky fails.

#include "assetfmt/asset_root.h"
#include "assetfmt/manifest.h"
#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/gpu.h"
#include "engine/offscreen.h"
#include "engine/render.h"
#include "station_exterior/recipe.h"
#include "tests/engine/png_file.h"
#include "tests/engine/test_gpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tervanix::engine {
namespace {

constexpr uint32_t k_tile = 256;
constexpr uint32_t k_columns = 4;
constexpr double k_fov_y = 0.7;
constexpr char k_sky[] = "skybox/nebula_01";
constexpr auto k_load_limit = std::chrono::seconds(120);
constexpr auto k_capture_limit = std::chrono::milliseconds(60'000);

// The camera looks at the subject from its front left, above; the sun lights
// it from the other side of the camera so that the hull shadows itself.
glm::dvec3 const k_view_from = glm::normalize(glm::dvec3(0.8, -1.0, 0.7));
glm::vec3 const k_sun = glm::normalize(glm::vec3(0.2, -0.7, 0.8));

struct Subject {
    std::string id;
    AssetHandle prefab = 0;
};

// Pixels whose colour differs from the sky-only picture by more than a
// little in some channel.
size_t pixels_off_the_sky(OffscreenPixels const& tile, OffscreenPixels const& sky)
{
    size_t count = 0;
    for (size_t i = 0; i + 3 < tile.pixels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(tile.pixels[i + c]) - int(sky.pixels[i + c])) > 12) {
                ++count;
                break;
            }
    return count;
}

class ContactSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto context = test::create_test_gpu();
        ASSERT_TRUE(context) << context.error().one_line();
        s_gpu = new GpuContext(std::move(*context));
    }
    static void TearDownTestSuite() { delete s_gpu; }

    void SetUp() override
    {
        auto root = assetfmt::default_asset_root();
        auto manifest = assetfmt::load_manifest(root / "manifest.ron");
        ASSERT_TRUE(manifest) << "the cooked assets are missing (build the cooked_assets target): "
                              << manifest.error().one_line();
        m_manifest = std::move(*manifest);
        auto store = open_asset_store(*s_gpu, root);
        ASSERT_TRUE(store) << store.error().one_line();
        m_store.emplace(std::move(*store));
        m_sky = request_environment(*m_store, k_sky);
    }

    // Requests every subject and the sky and updates the store until all are
    // loaded; a failure names the asset.
    void load(std::vector<Subject>& subjects)
    {
        for (auto& subject : subjects)
            subject.prefab = request_prefab(*m_store, subject.id);
        auto const deadline = std::chrono::steady_clock::now() + k_load_limit;
        for (;;) {
            update_asset_store(*m_store, *s_gpu);
            bool all_loaded = environment_ready(*m_store, m_sky);
            ASSERT_FALSE(environment_load_error(*m_store, m_sky)) << *environment_load_error(*m_store, m_sky);
            for (auto const& subject : subjects) {
                auto error = prefab_load_error(*m_store, subject.prefab);
                ASSERT_FALSE(error) << *error;
                all_loaded = all_loaded && get_prefab(*m_store, subject.prefab).has_value();
            }
            if (all_loaded)
                return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the assets never finished loading";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // A camera at the origin framing a sphere of the given radius; the
    // subject's centre goes to `centre`.
    static DrawList framed(float radius, glm::vec3& centre)
    {
        double const distance = 1.15 * radius / std::sin(k_fov_y / 2.0);
        centre = glm::vec3(-k_view_from * distance);
        Camera camera = camera_look_at({ 0, 0, 0 }, glm::dvec3(centre), { 0, 0, 1 }, 1.0, k_fov_y,
            std::max(0.05, distance - 2.0 * radius));
        DrawList draw;
        draw.view_proj = camera_view_proj(camera);
        draw.inv_view_proj = camera_inv_view_proj(camera);
        draw.star_dir = k_sun;
        draw.star_color = { 3.0f, 2.9f, 2.7f };
        // The shadow box is centred on the eye: it reaches past the subject.
        float const reach = float(distance) + 1.5f * radius;
        draw.shadow = DirectionalShadowSettings { k_sun, reach, 2.0f * reach, 0.001f };
        return draw;
    }

    DrawList scene(Subject const& subject)
    {
        auto const& prefab = *get_prefab(*m_store, subject.prefab);
        glm::vec3 centre;
        DrawList draw = framed(std::max(prefab.radius, 0.5f), centre);
        draw.environment = m_sky;
        for (auto const& part : prefab.parts) {
            // Engine flares are drawn by the game as flares, not as meshes.
            if (part.role == assetfmt::PartRole::Flare)
                continue;
            glm::mat4 place(1.0f);
            place[3] = glm::vec4(centre, 1.0f);
            draw.rigid.push_back({ place * part.transform, part.render_handle });
        }
        return draw;
    }

    OffscreenPixels capture(OffscreenTarget& target, DrawList const& draw)
    {
        auto image = wait_offscreen_capture(target, *s_gpu, *m_store, draw, k_capture_limit);
        EXPECT_TRUE(image) << image.error().one_line();
        return image ? std::move(*image) : OffscreenPixels {};
    }

    // Renders one tile a subject, checks that each shows more than the sky,
    // and saves them side by side, `k_columns` a row.
    void render_sheet(std::vector<Subject> const& subjects, std::string const& name)
    {
        auto target = create_offscreen(*s_gpu, *m_store, k_tile, k_tile);
        glm::vec3 unused;
        DrawList sky_only = framed(1.0f, unused);
        sky_only.environment = m_sky;
        OffscreenPixels const sky = capture(target, sky_only);
        ASSERT_EQ(sky.pixels.size(), size_t(k_tile) * k_tile * 4);

        uint32_t const columns = std::min<uint32_t>(k_columns, uint32_t(subjects.size()));
        uint32_t const rows = (uint32_t(subjects.size()) + columns - 1) / columns;
        uint32_t const width = columns * k_tile;
        // Cells past the last subject stay opaque black.
        std::vector<uint8_t> sheet(size_t(width) * rows * k_tile * 4, 0);
        for (size_t alpha = 3; alpha < sheet.size(); alpha += 4)
            sheet[alpha] = 255;
        for (size_t i = 0; i < subjects.size(); ++i) {
            OffscreenPixels const tile = capture(target, scene(subjects[i]));
            ASSERT_EQ(tile.pixels.size(), sky.pixels.size()) << subjects[i].id;
            // A subject covers a good part of its tile when framed by its radius.
            EXPECT_GT(pixels_off_the_sky(tile, sky), tile.pixels.size() / 4 / 50) << subjects[i].id << " is not visible";
            uint32_t const x0 = uint32_t(i % columns) * k_tile;
            uint32_t const y0 = uint32_t(i / columns) * k_tile;
            for (uint32_t y = 0; y < k_tile; ++y)
                std::copy_n(tile.pixels.data() + size_t(y) * k_tile * 4, k_tile * 4,
                    sheet.data() + (size_t(y0 + y) * width + x0) * 4);
        }
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "render" / (name + ".png");
        EXPECT_TRUE(test::write_rgba_png(path, sheet.data(), width, rows * k_tile)) << path;
    }

    static GpuContext* s_gpu;
    assetfmt::Manifest m_manifest;
    std::optional<AssetStore> m_store;
    AssetHandle m_sky = 0;
};

GpuContext* ContactSheetTest::s_gpu = nullptr;

TEST_F(ContactSheetTest, EveryCookedHull)
{
    // Hull prefabs are cooked under "ships/"; their meshes and materials
    // have kinds of their own.
    std::string const prefix = assetfmt::Manifest::key(assetfmt::AssetKind::Prefab, "ships/");
    std::vector<Subject> hulls;
    for (auto it = m_manifest.entries.lower_bound(prefix);
         it != m_manifest.entries.end() && it->first.starts_with(prefix); ++it)
        hulls.push_back({ it->first.substr(prefix.size() - std::string("ships/").size()) });
    ASSERT_GE(hulls.size(), 5u);
    load(hulls);
    render_sheet(hulls, "hulls");
}

TEST_F(ContactSheetTest, GeneratedStationsOfEveryProfile)
{
    uint64_t const seeds[] = { 0x0123456789abcdefull, 0x5eed00000000002aull, 0xfedcba9876543210ull };
    std::vector<Subject> stations;
    for (auto profile : station_exterior::all_profiles)
        for (uint64_t seed : seeds)
            stations.push_back({ station_exterior::Recipe { seed, profile }.asset_id() });
    load(stations);
    render_sheet(stations, "stations");
}

TEST_F(ContactSheetTest, StationInteriorKitPieces)
{
    // Kit prefabs fill the unit cube; the game stretches each to its piece's size.
    std::vector<Subject> pieces;
    for (std::string const piece : { "floor", "wall", "opening_post", "rail", "console", "bench", "crate", "blocker",
             "dock_control" })
        pieces.push_back({ "stations/kit/v1/frontier/blue/" + piece });
    for (std::string const style : { "occupied", "alien" })
        pieces.push_back({ "stations/kit/v1/" + style + "/red/wall" });
    load(pieces);
    render_sheet(pieces, "station_kit");
}

} // namespace
} // namespace tervanix::engine
