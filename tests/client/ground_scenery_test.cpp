// The world around the pilot on foot in the draw list: the scene's lights and
// instances relative to the eye, the staged and parked ships, the crew's
// phases and tints, and a player station's interior kit with its readiness.

#include "client/ground/ground_scenery.h"
#include "client/ground/scene_submission.h"
#include "client/ground/station_visuals.h"

#include "tests/character/character_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
using K = assetfmt::SceneLightKind;

// Checks what the ground code puts into a draw list by feeding it small hand-made scenes, worlds
// and layouts, then reading back the instances, lights, star and shadow. Loading is replaced by
// callbacks that hand out handles and by stores filled by hand, where a handle is a position in
// the store's prefabs. The ship tests share a fixture holding a play state and a store, set up
// first and then drawn into a new list on each call. The kit tests build the visuals from a
// layout, then pass them to the readiness check or the drawing, with the time handed in as a
// value.
assetfmt::SceneLight light(K kind)
{
    assetfmt::SceneLight l;
    l.kind = kind;
    l.color = { 1, 0.5f, 0.25f };
    l.intensity = 7;
    l.transform.matrix = { 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 4, 5, 6, 1 }; // +x points down
    return l;
}

TEST(SceneSubmission, LightsTakeTheirDefaultsAndPositionsAreRelativeToTheEye)
{
    glm::dvec3 const eye { 1, 2, 3 };
    auto spot = scene_local_light(light(K::Spot), eye);
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->kind, 1);
    // Cones are stored as cosines, so acos turns them back into angles. The light sets no cones
    // and no radius, so these values and the range of 10 are the defaults.
    EXPECT_NEAR(std::acos(spot->outer_cone), std::numbers::pi / 4, 1e-6) << "45 degrees";
    EXPECT_NEAR(std::acos(spot->inner_cone), std::numbers::pi / 5, 1e-6) << "36 degrees";
    EXPECT_EQ(spot->range, 10.0f);
    // The matrix places the light at (4, 5, 6); less the eye (1, 2, 3) that is (3, 3, 3).
    EXPECT_EQ(spot->position, glm::vec3(3, 3, 3));
    EXPECT_EQ(spot->direction, glm::vec3(0, 0, -1));

    // A radius given as zero is not the same as one left unset: it yields the floor of 0.01, not
    // the default 10, so the range stays above zero.
    auto zero_range = light(K::Point);
    zero_range.attenuation_radius = 0;
    EXPECT_EQ(scene_local_light(zero_range, eye)->range, 0.01f);

    auto degenerate = light(K::Rect);
    // The first four numbers are the x axis, which the direction is taken from. With length zero
    // it cannot be normalised, so a fixed direction has to stand in.
    degenerate.transform.matrix = { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    EXPECT_EQ(scene_local_light(degenerate, eye)->direction, glm::vec3(0, 0, -1)) << "a degenerate axis points down";
    EXPECT_FALSE(scene_local_light(light(K::Sky), eye));

    engine::SceneAsset scene;
    engine::SceneItem item;
    // Column 3 holds the translation: (10, 20, 30) less the eye (1, 2, 3) gives the (9, 18, 27)
    // expected below.
    item.transform[3] = glm::vec4(10, 20, 30, 1);
    item.handle = 9;
    scene.items = { item };
    scene.lights = { degenerate, light(K::Point) };
    auto sun = light(K::Directional);
    sun.intensity = 0;
    sun.cast_shadows = true;
    engine::DrawList draw;
    draw.star_dir = { 0, 1, 0 };
    submit_scene_to_draw_list(scene, draw, eye);
    ASSERT_EQ(draw.rigid.size(), 1u);
    EXPECT_EQ(draw.rigid[0].model[3], glm::vec4(9, 18, 27, 1));
    EXPECT_EQ(draw.rigid[0].handle, 9u);
    EXPECT_EQ(draw.lights.size(), 2u);
    EXPECT_EQ(draw.star_dir, glm::vec3(0, 1, 0)) << "no directional light leaves the star as it was";

    scene.lights = { sun };
    submit_scene_to_draw_list(scene, draw, eye);
    EXPECT_EQ(draw.star_color, glm::vec3(0)) << "zero intensity gives a black star";
    // The star direction points towards the star, against the way the light travels: the light
    // shines along (0, 0, -1), so (0, 0, 1) replaces the earlier (0, 1, 0).
    EXPECT_EQ(draw.star_dir, glm::vec3(0, 0, 1));
    // The light casts shadows, and its zero intensity does not take the shadow away.
    ASSERT_TRUE(draw.shadow);
    EXPECT_EQ(draw.shadow->half_extent, 90.0f);
}

// The phase depends on the first number as well as the name, so two members with the same name
// differ, and it repeats for equal arguments. It lies in [0, duration), and an endless duration
// gives 0 instead of a value that is not finite.
TEST(GroundScenery, CrewMembersKeepTheirOwnPhaseAndASaneTint)
{
    EXPECT_NE(crew_phase(1, "Crew_Bar", 2.0), crew_phase(2, "Crew_Bar", 2.0));
    EXPECT_EQ(crew_phase(1, "Crew_Bar", 2.0), crew_phase(1, "Crew_Bar", 2.0));
    EXPECT_GE(crew_phase(1, "Crew_Bar", 2.0), 0.0);
    EXPECT_LT(crew_phase(1, "Crew_Bar", 2.0), 2.0);
    EXPECT_EQ(crew_phase(1, "Crew_Bar", std::numeric_limits<double>::infinity()), 0.0);
    // Negative channels rise to 0 while values above 1 are kept. A single NaN turns the whole tint
    // white, not just its own channel.
    EXPECT_EQ(crew_tint({ 2, -1, 0.5f, 1 }), glm::vec4(2, 0, 0.5f, 1));
    EXPECT_EQ(crew_tint({ 2, std::numeric_limits<float>::quiet_NaN(), 0.5f, 1 }), glm::vec4(1));
}

// An active world of `key` whose staged ship is also parked, with both ship prefabs loaded.
struct ShipWorld {
    CharacterPlayState ground;
    engine::AssetStore store;

    // Builds the state in the order it depends on: the predictor first, then the active slot that
    // takes it over, then the store and the staged visual that refers to prefab 0.
    explicit ShipWorld(net::CharacterWorldKey key)
    {
        net::CharacterWorldInfo info;
        info.controller = character::fixtures::test_config();
        net::StagedShipInfo staged;
        staged.ship = net::ShipId { 5 };
        staged.color = "red";
        info.staged_ship = staged;
        auto predictor = new_character_predictor({ { key, 1 }, net::NetId { 7 }, 100 }, info, 0, character::fixtures::flat_world());
        EXPECT_TRUE(predictor);
        ground.world_slot = character_world_slot::Active { std::make_unique<CharacterPredictor>(std::move(*predictor)) };
        engine::PrefabAsset ship;
        // One part of each role, so a drawn ship adds two instances and a drawn flare would show
        // up as a third.
        ship.parts = { { glm::mat4(1.0f), 11, assetfmt::PartRole::Hull }, { glm::mat4(1.0f), 12, assetfmt::PartRole::Flare },
            { glm::mat4(1.0f), 13, assetfmt::PartRole::Static } };
        store.prefabs = { ship, ship };
        ground.staged_ship = StagedShipVisual { { key, 1 }, "red", 0 };
    }
    // Parks a ship under its id with prefab 1. Id 5 is the staged ship's own, which is how a test
    // makes the two overlap.
    void park(uint64_t id)
    {
        ParkedShipVisual parked;
        parked.ship.ship = net::ShipId { id };
        parked.ship.color = "blue";
        parked.prefab = 1;
        ground.parked_ship_visuals[id] = parked;
    }
    size_t drawn()
    {
        engine::DrawList draw;
        draw_ground_scenery(ground, store, draw, { 0, 0, 0 });
        return draw.rigid.size();
    }
};

// Counts are in parts, two for each ship. Ship 6 beside staged ship 5 gives 4, while parking ship
// 5 itself stays at 2 because the ids match.
TEST(GroundScenery, ShipsAreDrawnOnceWithoutFlaresAndNeverParkedInAStation)
{
    net::CharacterWorldKey const hangar = net::character_world_key::Hangar {};
    ShipWorld staged_only(hangar);
    EXPECT_EQ(staged_only.drawn(), 2u) << "the staged ship, hull and static part, no flare";

    ShipWorld staged_and_parked(hangar);
    staged_and_parked.park(5);
    EXPECT_EQ(staged_and_parked.drawn(), 2u) << "the staged ship already parked is drawn once";

    ShipWorld two(hangar);
    two.park(6);
    EXPECT_EQ(two.drawn(), 4u);

    ShipWorld station(net::character_world_key::Station { net::StationId { 4 } });
    station.park(6);
    EXPECT_EQ(station.drawn(), 2u) << "no parked ships in a station";
}

// Lays a floor of 6 by 4 tiles with the consoles in a row at y = 3 from x = 5. At most 6 consoles
// fit, since a seventh would stand at x = 11, off the floor.
net::StationLayout small_layout(int consoles)
{
    net::StationLayout layout;
    for (uint8_t x = 5; x < 11; ++x)
        for (uint8_t y = 0; y < 4; ++y)
            layout.floors.push_back({ x, y });
    // Props stay clear of the starter block (7..8, 0..1).
    for (int i = 0; i < consoles; ++i)
        layout.props.push_back({ { uint8_t(5 + i), 3 }, net::StationPropKind::Console, net::StationRotation::North });
    layout.appearance = { net::StationStyle::Alien, net::StationFinish::Yellow };
    return layout;
}

TEST(StationKitVisuals, EachKitPieceIsAskedForOnceInTheStationsStyle)
{
    std::vector<std::string> asked;
    auto const request = [&](std::string_view id) {
        asked.emplace_back(id);
        return uint32_t(asked.size() - 1);
    };
    // Two consoles are placed but their piece may be asked for only once. The dock control is
    // asked for although the layout lists no such prop.
    auto built = build_station_kit_visuals(request, small_layout(2), KitClock::now());
    ASSERT_TRUE(built) << built.error();
    std::set<std::string> const unique(asked.begin(), asked.end());
    EXPECT_EQ(unique.size(), asked.size()) << "each name once";
    EXPECT_TRUE(unique.contains("stations/kit/v1/alien/yellow/floor"));
    EXPECT_TRUE(unique.contains("stations/kit/v1/alien/yellow/console"));
    EXPECT_TRUE(unique.contains("stations/kit/v1/alien/yellow/dock_control"));
}

// Readiness has three outcomes: an error, false while loading and true when ready. At 11.9 s only
// eleven whole seconds have passed, so it still waits; at 12 s it gives up.
TEST(StationKitVisuals, AKitStillPendingFailsAfterElevenWholeSecondsWithTheSortedNames)
{
    auto const start = KitClock::now();
    auto built = build_station_kit_visuals([](std::string_view) { return 0u; }, small_layout(1), start);
    ASSERT_TRUE(built);
    auto const pending = [](uint32_t) { return true; };
    auto at_11_9 = station_kit_readiness(*built, pending, start + 11900ms);
    ASSERT_TRUE(at_11_9);
    EXPECT_FALSE(*at_11_9) << "11.9 s is still loading";
    auto at_12 = station_kit_readiness(*built, pending, start + 12s);
    ASSERT_FALSE(at_12);
    // The 57 characters end at the first letter of the third name, enough to show the sorted order
    // without fixing the full list of pieces.
    EXPECT_EQ(at_12.error().substr(0, 57), "station kit assets did not load: console, dock_control, f");
    EXPECT_TRUE(at_12.error().ends_with(". Re-cook the station kit and reconnect"));
    // The time limit matters only while something is pending: with everything loaded, 12 s is
    // still ready.
    EXPECT_TRUE(*station_kit_readiness(*built, [](uint32_t) { return false; }, start + 12s));
}

// Six consoles are more than there are lamps, so the light count must stop at the limit. Each
// piece has handle 0, so one prefab serves them all.
TEST(StationKitVisuals, TheFirstFourConsolesAreLit)
{
    auto built = build_station_kit_visuals([](std::string_view) { return 0u; }, small_layout(6), KitClock::now());
    ASSERT_TRUE(built) << built.error();
    engine::AssetStore store;
    engine::PrefabAsset piece;
    piece.parts = { { glm::mat4(1.0f), 3, assetfmt::PartRole::Static } };
    store.prefabs = { piece };
    engine::DrawList draw;
    auto drawn = draw_station_kit_visuals(*built, store, draw, { 0, 0, 0 }, KitClock::now());
    ASSERT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(*drawn, draw.rigid.size());
    EXPECT_EQ(draw.lights.size(), STATION_KIT_LAMPS);
    ASSERT_TRUE(draw.shadow);

    engine::AssetStore empty;
    // A slot without a prefab stands for a piece not loaded yet. Drawing then returns an error and
    // leaves the instance list empty, so half a station is never shown.
    empty.prefabs = { std::nullopt };
    engine::DrawList nothing;
    auto loading = draw_station_kit_visuals(*built, empty, nothing, { 0, 0, 0 }, KitClock::now());
    ASSERT_FALSE(loading);
    EXPECT_EQ(loading.error(), "station kit is still loading");
    EXPECT_TRUE(nothing.rigid.empty());
}

} // namespace
} // namespace tervanix::client
