// Pictures of the in-world interface drawn through the layer with the
// game's fonts, painted in software, under build/artifacts/play/: the on-foot
// HUD, the station shortcut with its directory, the placement outline with
// its window, and the navigation list.
#include "client/hud/play_ui_binding.h"
#include "client/play/play_ui.h"
#include "client/ui/ui_fonts.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/play_fixture.h"
#include "tests/support/station_samples.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace tervanix::client::play {
namespace {

constexpr float width = 1280;
constexpr float height = 720;

// A dark scene with a few stars, so that the translucent cards read as they do in play.
void paint_scene()
{
    ImDrawList* scene = ImGui::GetBackgroundDrawList();
    scene->AddRectFilledMultiColor({ 0, 0 }, { width, height }, IM_COL32(8, 12, 24, 255), IM_COL32(14, 20, 38, 255),
        IM_COL32(26, 22, 34, 255), IM_COL32(6, 8, 16, 255));
    uint32_t seed = 7;
    for (int i = 0; i < 160; ++i) {
        seed = seed * 1664525u + 1013904223u;
        float const x = float(seed % 1280);
        seed = seed * 1664525u + 1013904223u;
        float const y = float(seed % 720);
        scene->AddCircleFilled({ x, y }, 1.0f + float(i % 3) * 0.4f, IM_COL32(200, 210, 230, 120 + i % 100));
    }
}

struct PictureDriver {
    test::AccountUiHarness harness { width, height };
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    PlayUiCallees callees = default_play_ui_callees();
    // World metres to pixels: 0.5 px a metre around the screen's centre, y up.
    ProjectToPixels project = [](double x, double y) {
        return std::optional(glm::vec2(float(640 + x * 0.5), float(360 - y * 0.5)));
    };

    void frame()
    {
        harness.frame([&] {
            if (!has_font_family(display_family))
                install_ui_fonts(); // in effect from the next frame
            paint_scene();
            show_play_ui_with(play, { harness.context, uint32_t(width), uint32_t(height), project, PlayInstant {}, nullptr },
                callees);
            return std::vector<ShellEvent> {};
        });
    }

    RgbaImage last;

    void picture(std::string_view name)
    {
        for (int i = 0; i < 4; ++i)
            frame();
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "play" / (std::string(name) + ".png");
        std::filesystem::create_directories(path.parent_path());
        RgbaImage const image = harness.paint();
        ASSERT_TRUE(test::write_png(path, image)) << path;
        last = image;
        // Panel text is light grey (body text sums to about 620), and thin
        // strokes blend with the dark fill, so the count takes anything well
        // above the fill and the scene's faint stars.
        size_t bright = 0;
        for (size_t p = 0; p < image.pixels.size(); p += 4)
            bright += image.pixels[p] + image.pixels[p + 1] + image.pixels[p + 2] > 450 ? 1 : 0;
        EXPECT_GT(bright, 300u) << name << ": text on the picture";
    }
};

TEST(PlayUiPictures, OnFootHud)
{
    PictureDriver driver;
    driver.play.game.character_world = net::character_world_key::Station { net::StationId { 7 } };
    driver.callees.services.character_facts = [](const PlayState&) {
        CharacterUiFacts facts;
        facts.in_character_world = true;
        return facts;
    };
    // The cards as the running client draws them.
    driver.callees.foot = hud::play_ui_callees_with_hud().foot;
    driver.callees.foot.facts = [](const PlayState&) {
        FootHudFacts facts;
        facts.world_name = "Harbour Station";
        facts.own_character_exists = true;
        facts.character_error = "The weapon rack is out of reach.";
        return facts;
    };
    driver.callees.foot.interaction_prompt_text = [](const PlayState&) {
        return std::optional<std::string>("E · MARKET");
    };
    driver.callees.foot.collect_world_interactables = [](const PlayState&, uint32_t, uint32_t) {
        return std::vector<ServicePoint> { { 1, { 420, 330 }, net::CharacterService::Market, true },
            { 2, { 760, 300 }, net::CharacterService::ShipyardRepair, false },
            { 3, { 1010, 420 }, net::CharacterService::Jukebox, false } };
    };
    driver.picture("foot_hud");
    // The LOCATION card's orange edge at the top left, the ERROR strip's red
    // edge at the top centre.
    auto const pixel = [&](int x, int y) {
        size_t const at = (size_t(y) * driver.last.width + size_t(x)) * 4;
        return std::array<int, 3> { driver.last.pixels[at], driver.last.pixels[at + 1], driver.last.pixels[at + 2] };
    };
    auto const near = [](std::array<int, 3> seen, std::array<int, 3> wanted) {
        return std::abs(seen[0] - wanted[0]) + std::abs(seen[1] - wanted[1]) + std::abs(seen[2] - wanted[2]) < 40;
    };
    EXPECT_TRUE(near(pixel(13, 40), { 255, 160, 60 })) << "the LOCATION card at (12, 12)";
    EXPECT_TRUE(near(pixel(431, 35), { 255, 90, 72 })) << "the ERROR strip at the top centre";
    EXPECT_FALSE(near(pixel(431, 720 - 60), { 255, 90, 72 })) << "not at the bottom";
}

TEST(PlayUiPictures, StationShortcutAndDirectory)
{
    PictureDriver driver;
    PlayerStationSession& stations = driver.play.player_station;
    for (uint64_t id : { 21, 22 }) {
        net::PlayerStationInfo const info = net::samples::player_station_info(id);
        stations.owned_stations.emplace(info.id, info);
    }
    stations.charter_count = 1;
    stations.charter_name_text = "Outpost Nine";
    stations.directory_open = true;
    driver.play.owned_station_list_open = true;
    driver.picture("station_directory");
}

TEST(PlayUiPictures, StationPlacementOutline)
{
    PictureDriver driver;
    PlacementSession placement;
    placement.current = { 120, -40, 0.35, net::ZoneId { 1 } };
    placement.previewed = placement.current;
    placement.name = "Outpost Nine";
    driver.play.player_station.placement = placement;
    driver.picture("station_placement_ready");

    (void)driver.play.player_station.placement->issues.emplace_back(
        net::placement_issue::StationClearance { net::StationId { 7 } });
    driver.picture("station_placement_blocked");
}

TEST(PlayUiPictures, NavigationList)
{
    PictureDriver driver;
    net::ZoneInfo zone;
    zone.id = net::ZoneId { 1 };
    zone.name = "Vessel Reach";
    zone.pois = {
        { net::poi_target::Station { net::StationId { 7 } }, net::PoiKind::Station, "Harbour Station", { 4200, 900 }, 300, 600 },
        { net::poi_target::Gate { net::GateId { 2 } }, net::PoiKind::Gate, "Gate to Cinder Deep", { -18000, 2500 }, 400, 800 },
        { net::poi_target::Field { net::ZoneOrdinal { zone.id, 0 } }, net::PoiKind::Field, "Mirelle Ice Field", { 9000, -6000 }, 2500, 2600 },
        { net::poi_target::Planet { net::PlanetId { 3 } }, net::PoiKind::Planet, "Orsa", { -42000, -31000 }, 6000, 9000 },
    };
    driver.play.game.zone = zone;
    driver.play.play_ui.navigation_map_open = true;
    driver.picture("navigation_list");
}

} // namespace
} // namespace tervanix::client::play
