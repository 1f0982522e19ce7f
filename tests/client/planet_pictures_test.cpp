// The flight view's planets as a pilot sees them: a planet of the shipped
// Kharon Drift zone, submitted by the flight render under the zone's own
// star light, rendered offscreen on llvmpipe from three sides of the body
// once baked; nothing of it is drawn before. The pictures go to
// build/artifacts/play/planet-*.png.

#include "assetfmt/asset_root.h"
#include "client/play/flight_render.h"
#include "engine/offscreen.h"
#include "sim/zone_rules.h"
#include "station_exterior/zone_exteriors.h"
#include "tests/client/play_fixture.h"
#include "tests/engine/png_file.h"
#include "tests/engine/test_gpu.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tervanix::client::play {
namespace {

constexpr uint32_t width = 800;
constexpr uint32_t height = 450;

// The zone's star and its planet "Glint" as the server describes them.
std::optional<net::ZoneInfo> kharon_drift_with_glint()
{
    auto zones = sim::load_zone_folder(test::source_data_dir() / "zones", station_exterior::zone_station_exterior_ids());
    if (!zones)
        return std::nullopt;
    for (sim::ZoneDef const& def : *zones) {
        if (def.name != "Kharon Drift")
            continue;
        net::ZoneInfo info;
        info.id = net::ZoneId { def.id };
        info.name = def.name;
        info.star_direction = { def.star.direction[0], def.star.direction[1], def.star.direction[2] };
        info.star_color = { def.star.color[0], def.star.color[1], def.star.color[2] };
        info.star_intensity = def.star.intensity;
        for (auto const& entry : def.scenery)
            if (entry.planet && entry.planet->body && entry.planet->display == "Glint") {
                net::PlanetInfo planet;
                planet.id = net::PlanetId { entry.planet->id };
                planet.display = entry.planet->display;
                planet.pos = { entry.pos[0], entry.pos[1] };
                planet.radius = entry.radius;
                planet.body = entry.planet->body;
                info.planets.push_back(std::move(planet));
            }
        return info;
    }
    return std::nullopt;
}

struct Brightness {
    double body = 0;    // mean of the pixels inside the planet's disc
    double brightest = 0;
};

// The mean and the largest sum of r + g + b over the pixels that differ from
// the empty view: the planet and its rings.
Brightness planet_brightness(engine::OffscreenPixels const& with, engine::OffscreenPixels const& without)
{
    Brightness out;
    size_t count = 0;
    for (size_t p = 0; p + 3 < with.pixels.size(); p += 4) {
        int const sum = with.pixels[p] + with.pixels[p + 1] + with.pixels[p + 2];
        int const empty = without.pixels[p] + without.pixels[p + 1] + without.pixels[p + 2];
        if (std::abs(sum - empty) < 12)
            continue;
        out.body += sum;
        out.brightest = std::max(out.brightest, double(sum));
        ++count;
    }
    if (count > 0)
        out.body /= double(count);
    return out;
}

TEST(PlanetPictures, LitFromThreeSidesOnceBaked)
{
    auto zone = kharon_drift_with_glint();
    ASSERT_TRUE(zone) << "the shipped Kharon Drift zone and its planet Glint";
    ASSERT_EQ(zone->planets.size(), 1u);
    auto context = engine::test::create_test_gpu();
    ASSERT_TRUE(context) << context.error().one_line();
    engine::GpuContext const gpu = std::move(*context);
    auto opened = engine::open_asset_store(gpu, assetfmt::default_asset_root());
    ASSERT_TRUE(opened) << opened.error().one_line();
    engine::AssetStore store = std::move(*opened);
    PlayAssets const assets = play_assets_of(store);

    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    play.game.zone = *zone;
    net::PlanetInfo const& glint = zone->planets.front();

    struct Side {
        char const* name;
        glm::dvec2 offset; // of the camera's target from the planet's centre, metres
    };
    Side const sides[] = {
        { "west", { -5200, 0 } },
        { "south", { 0, -5200 } },
        { "east", { 5200, 1500 } },
    };
    auto const scene = [&](Side const& side) {
        engine::OrbitCamera orbit;
        orbit.target_x = glint.pos.x + side.offset.x;
        orbit.target_y = glint.pos.y + side.offset.y;
        orbit.distance = 900;
        orbit.aspect = double(width) / double(height);
        engine::set_orbit_pitch(orbit, 60.0);
        orbit.pitch = orbit.pitch_goal;
        FlightFrame const frame { .orbit = orbit, .dt = 1.0f / 60.0f, .width = width, .height = height };
        engine::DrawList draw;
        submit_flight_render(play, assets, frame, draw, std::nullopt);
        // Faces of 256 texels: quick to bake on a software renderer.
        for (auto& planet : draw.planets)
            planet.map_size = 256;
        draw.view_proj = engine::camera_view_proj(engine::orbit_camera(orbit));
        draw.inv_view_proj = engine::camera_inv_view_proj(engine::orbit_camera(orbit));
        return draw;
    };
    auto const save = [](std::string const& name, engine::OffscreenPixels const& image) {
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "play" / (name + ".png");
        EXPECT_TRUE(engine::test::write_rgba_png(path, image.pixels.data(), image.width, image.height)) << path;
    };
    // Never a black disc: the limb towards the star is lit from every side.
    auto const lit_brightness = [&](engine::OffscreenTarget& target, engine::DrawList const& draw,
                                    engine::OffscreenPixels const& image, char const* when) {
        engine::DrawList empty = draw;
        empty.planets.clear();
        auto background = engine::wait_offscreen_capture(target, gpu, store, empty, std::chrono::seconds(120));
        EXPECT_TRUE(background) << background.error().one_line();
        Brightness const b = background ? planet_brightness(image, *background) : Brightness {};
        EXPECT_GT(b.brightest, 150) << when;
        return b;
    };

    // One renderer bakes the planet over frames, then shows it from each side.
    // The planet is drawn from the frame after its sixth face, never before.
    auto target = engine::create_offscreen(gpu, store, width, height);
    engine::DrawList const first_side = scene(sides[0]);
    for (uint32_t frame = 1; frame <= 7; ++frame) {
        auto next = engine::wait_offscreen_capture(target, gpu, store, first_side, std::chrono::seconds(120));
        ASSERT_TRUE(next) << next.error().one_line();
        EXPECT_EQ(target.renderer.stats.planets_drawn, frame == 7 ? 1u : 0u) << frame;
    }
    for (Side const& side : sides) {
        SCOPED_TRACE(side.name);
        engine::DrawList const draw = scene(side);
        auto baked = engine::wait_offscreen_capture(target, gpu, store, draw, std::chrono::seconds(120));
        ASSERT_TRUE(baked) << baked.error().one_line();
        save(std::string("planet-") + side.name, *baked);
        // The relief catches light over the whole body.
        EXPECT_GT(lit_brightness(target, draw, *baked, "once baked").body, 45);
    }
}

} // namespace
} // namespace tervanix::client::play
