// The universe map: the details panel's actions and when they can be
// pressed, the canvas view (fit, centre, toolbar and wheel zoom), hover and
// link layout, and the window driven headless with synthetic pointer input.
#include "client/hud/maps/navigation_window.h"
#include "client/hud/maps/universe_details.h"
#include "client/hud/maps/universe_map.h"
#include "client/hud/maps/universe_map_canvas.h"
#include "client/hud/play_ui_binding.h"
#include "client/play/flight_commands.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>

namespace tervanix::client::hud {
namespace {

// Checks the map from its pure functions up to the whole window, all on one small fixture of four
// systems and three gate links. The first tests call the details, canvas and layout functions
// directly with hand-computed numbers. The later ones run frames through a driver: a test changes
// state, inputs or the pointer, draws a frame, and reads the returned action and the record of
// what was drawn. What a frame changes may show only in the next one, so many checks come after an
// extra frame. The last two tests go through the play layer's own state and commands.
net::UniverseSystemInfo system(uint32_t id, std::string name, double x, double y, std::string region = "Core")
{
    return { net::ZoneId { id }, std::move(name), std::move(region), { x, y }, net::SecurityLevel::Low };
}

// Adds one physical link as two directed records, there and back. A catalogue needs both: the
// search test removes a single record and the map reports the catalogue as unavailable.
void link(net::UniverseCatalogInfo& catalog, uint32_t a, uint64_t there, uint32_t b, uint64_t back)
{
    catalog.gates.push_back({ net::ZoneId { a }, net::GateId { there }, net::ZoneId { b }, net::GateId { back } });
    catalog.gates.push_back({ net::ZoneId { b }, net::GateId { back }, net::ZoneId { a }, net::GateId { there } });
}

// 1 (0, 0) - 2 (100, 0) by two gates, 2 - 3 (100, 50), and 4 (-40, 30) alone.
net::UniverseCatalogInfo small_catalogue()
{
    net::UniverseCatalogInfo catalog;
    // The window prints this number in four digits, as "CATALOG 0007".
    catalog.generation = 7;
    catalog.systems = { system(1, "Vesta", 0, 0), system(2, "Kharon", 100, 0, "Rim"), system(3, "Ceres", 100, 50, "Rim"),
        system(4, "Lumen", -40, 30) };
    // The order of these calls matters to the tests: the canvas links are expected as gate 11,
    // gate 12, then the link to Ceres, and the very last record is the way back from 3 to 2.
    link(catalog, 1, 11, 2, 21);
    link(catalog, 1, 12, 2, 22);
    link(catalog, 2, 23, 3, 32);
    return catalog;
}

// The current system's description: gate 11 at (1000, 0) with its point of
// interest, gate 12 at (-1000, 0) without one.
net::ZoneInfo current_zone()
{
    net::ZoneInfo zone;
    zone.id = net::ZoneId { 1 };
    zone.name = "Vesta";
    // The last number is the jump radius: a ship at (1400, 0) is exactly 400 away and may jump.
    zone.gates.push_back({ net::GateId { 11 }, "Gate to Kharon", "Kharon", { 1000, 0 }, 400 });
    zone.gates.push_back({ net::GateId { 12 }, "Old gate", "Kharon", { -1000, 0 }, 400 });
    zone.pois.push_back({ net::poi_target::Gate { net::GateId { 11 } }, net::PoiKind::Gate, "Gate to Kharon", { 1000, 0 }, 100, 240 });
    return zone;
}

// Arguments run in travel order: the system left, the gate used there, the system reached, the
// gate of arrival. Swapping the two pairs gives the same link travelled the other way.
GateHop hop(uint32_t from, uint64_t departure, uint32_t to, uint64_t arrival)
{
    return { net::ZoneId { from }, net::GateId { departure }, net::ZoneId { to }, net::GateId { arrival } };
}

TEST(UniverseDetails, NextGateButton)
{
    net::ZoneInfo const zone = current_zone();
    using Action = std::optional<UniverseMapAction>;
    // The button's action names the gate as a point of interest, so it can be built only for a
    // gate that the zone lists among its points of interest.
    Action const warp = UniverseMapAction { universe_map_action::WarpTo { net::poi_target::Gate { net::GateId { 11 } } } };
    Action const jump = UniverseMapAction { universe_map_action::Jump {} };
    struct Case {
        const char* name;
        // Empty when the pilot has no ship in space.
        std::optional<glm::dvec2> ship;
        GateHop first;
        std::string text;
        Action action;
        bool enabled;
    };
    // Gate 11 lies at (1000, 0) with radius 400. From (0, 0) the distance is 1000, so the button
    // warps; from (1400, 0) it is 400 and from (1000, 100) it is 100, so it jumps. Without a ship
    // the warp action is still filled in but disabled, while a gate with no point of interest, or
    // one that is not in this zone, yields no action at all.
    const Case cases[] = {
        { "far from the gate: warp to it", glm::dvec2 { 0, 0 }, hop(1, 11, 2, 21), "WARP TO NEXT GATE", warp, true },
        { "exactly at the jump radius: jump", glm::dvec2 { 1400, 0 }, hop(1, 11, 2, 21), "JUMP TO NEXT SYSTEM", jump, true },
        { "inside the jump radius", glm::dvec2 { 1000, 100 }, hop(1, 11, 2, 21), "JUMP TO NEXT SYSTEM", jump, true },
        { "no ship in space", std::nullopt, hop(1, 11, 2, 21), "WARP TO NEXT GATE", warp, false },
        { "a gate without its point of interest", glm::dvec2 { 0, 0 }, hop(1, 12, 2, 22), "WARP TO NEXT GATE", std::nullopt,
            false },
        { "a gate of another system", glm::dvec2 { 0, 0 }, hop(2, 23, 3, 32), "WARP TO NEXT GATE", std::nullopt, false },
    };
    for (const Case& c : cases) {
        NextGateButton const button = next_gate_button(zone, c.ship, c.first);
        EXPECT_EQ(button.text, c.text) << c.name;
        EXPECT_EQ(button.action, c.action) << c.name;
        EXPECT_EQ(button.enabled, c.enabled) << c.name;
    }
}

// Clicking a link offers a route through it only if one end is in the current system. The result
// is always told from the current system outwards, so hop 2 to 1 gives the same answer as hop 1 to
// 2: destination 2, by gate 11.
TEST(UniverseDetails, RouteThroughGateAndCaptions)
{
    struct Case {
        const char* name;
        GateHop link;
        std::optional<std::tuple<uint32_t, uint32_t, uint32_t, uint64_t>> through; // destination, from, to, gate
    };
    const Case cases[] = {
        { "leaving the current system", hop(1, 11, 2, 21), std::tuple(2u, 1u, 2u, uint64_t(11)) },
        { "arriving in the current system: the paired gate here", hop(2, 21, 1, 11), std::tuple(2u, 1u, 2u, uint64_t(11)) },
        { "a link elsewhere", hop(2, 23, 3, 32), std::nullopt },
    };
    for (const Case& c : cases) {
        auto const through = route_through_gate(c.link, net::ZoneId { 1 });
        // Stops the test on a mismatch, so past the check below both optionals are known to hold a
        // value.
        ASSERT_EQ(through.has_value(), c.through.has_value()) << c.name;
        if (!through)
            continue;
        auto const [destination, from, to, gate] = *c.through;
        EXPECT_EQ(through->destination.value, destination) << c.name;
        EXPECT_EQ(through->from.value, from) << c.name;
        EXPECT_EQ(through->to.value, to) << c.name;
        EXPECT_EQ(through->gate.value, gate) << c.name;
    }
    // No route and an empty route are different: the first means the destination cannot be
    // reached, the second that the pilot is already there. Jump counts are padded to two digits.
    EXPECT_EQ(active_route_caption(std::nullopt), "NO LINK");
    EXPECT_EQ(active_route_caption(GateRoute {}), "ARRIVED");
    EXPECT_EQ(active_route_caption(GateRoute(3, hop(1, 11, 2, 21))), "03 JUMPS");
}

// The builder returns a variant, and std::get throws if it holds anything but a graph, so a
// fixture the builder rejects fails each test that calls this.
NavigationGraph small_graph()
{
    return std::get<NavigationGraph>(build_navigation_graph(small_catalogue()));
}

TEST(UniverseCanvas, ViewRequestsAndZoomSteps)
{
    NavigationGraph const graph = small_graph();
    // The fit leaves 64 points free in each direction, so this canvas offers 400 by 300 points.
    CanvasRect const canvas { { 0, 0 }, { 464, 364 } };
    auto relative = [](double a, double b) { return std::fabs(a - b) / std::fabs(b); };

    UniverseMapState state;
    state.fit_pending = true;
    apply_universe_view_requests(state, graph, net::ZoneId { 1 }, canvas, {});
    EXPECT_FALSE(state.fit_pending);
    // The systems span x from -40 to 100 and y from 0 to 50, which puts the middle at (30, 25).
    EXPECT_DOUBLE_EQ(state.view_center_x, 30);
    EXPECT_DOUBLE_EQ(state.view_center_y, 25);
    // The width allows 400 / 140, about 2.86 points a unit, and the height 300 / 50 = 6. The
    // smaller one wins so that both directions fit.
    EXPECT_DOUBLE_EQ(state.view_scale, std::min(400.0 / 140.0, 300.0 / 50.0));
    double const fitted = state.view_scale;

    struct Step {
        const char* name;
        // In order: the zoom factor, where 1.0 leaves the scale alone, then fit, then centre on
        // the current system.
        UniverseViewRequests requests;
        double scale_factor; // of the scale before the step
    };
    // The factors multiply to 1.25 * 0.8 * 0.8 * 1.25 = 1, so after the last step the scale must
    // be back at the fitted one, apart from rounding.
    const Step steps[] = {
        { "zoom in", { 1.25, false, false }, 1.25 },
        { "zoom out", { 0.8, false, false }, 0.8 },
        { "untouched", { 1.0, false, false }, 1.0 },
        { "zoom out again", { 0.8, false, false }, 0.8 },
        { "zoom in again", { 1.25, false, false }, 1.25 },
    };
    for (const Step& step : steps) {
        // Each step is measured against the scale the previous one left, as the state is carried
        // through the whole table.
        double const before = state.view_scale;
        apply_universe_view_requests(state, graph, net::ZoneId { 1 }, canvas, step.requests);
        EXPECT_LT(relative(state.view_scale, before * step.scale_factor), 1e-12) << step.name;
        EXPECT_DOUBLE_EQ(state.view_center_x, 30) << step.name << ": the toolbar zoom keeps the centre";
    }
    EXPECT_LT(relative(state.view_scale, fitted), 1e-12) << "+ then - returns the scale";

    // Centre on the current system; an unknown current system changes nothing.
    apply_universe_view_requests(state, graph, net::ZoneId { 3 }, canvas, { 1.0, false, true });
    // Ceres, system 3, lies at (100, 50).
    EXPECT_DOUBLE_EQ(state.view_center_x, 100);
    EXPECT_DOUBLE_EQ(state.view_center_y, 50);
    apply_universe_view_requests(state, graph, net::ZoneId { 99 }, canvas, { 1.0, false, true });
    // System 99 is not in the graph, so the view stays on Ceres.
    EXPECT_DOUBLE_EQ(state.view_center_x, 100);

    // The limits hold through every step.
    state.view_scale = 99999;
    apply_universe_view_requests(state, graph, net::ZoneId { 1 }, canvas, { 1.25, false, false });
    EXPECT_EQ(state.view_scale, max_universe_scale);
    state.view_scale = 0.0001;
    apply_universe_view_requests(state, graph, net::ZoneId { 1 }, canvas, { 0.8, false, false });
    EXPECT_EQ(state.view_scale, min_universe_scale);

    // A single system fits at the canvas less 64 points a map unit.
    net::UniverseCatalogInfo one;
    one.generation = 1;
    one.systems = { system(5, "Solo", 3, 4) };
    NavigationGraph const solo = std::get<NavigationGraph>(build_navigation_graph(one));
    UniverseMapState single;
    // The canvas less its margin would be 60 - 64 = -4 points, which is raised to 1. A lone system
    // has no extent and counts as one unit, so the scale is 1 / 1. The fit is asked for by the
    // request here, not by fit_pending.
    apply_universe_view_requests(single, solo, net::ZoneId { 5 }, { { 0, 0 }, { 60, 60 } }, { 1.0, true, false });
    EXPECT_EQ(single.view_scale, 1.0) << "a 60-point canvas counts as 1 point";
    EXPECT_EQ(single.view_center_x, 3);
}

// Zooming must move the view centre along with the scale, or the map would slide away from the
// pointer. The test converts the pointer to map coordinates before and after each scroll and
// expects the same point.
TEST(UniverseCanvas, WheelZoomKeepsThePointUnderThePointer)
{
    CanvasRect const canvas { { 10, 20 }, { 410, 320 } };
    UniverseMapState state;
    state.view_scale = 2;
    state.view_center_x = 5;
    state.view_center_y = -3;
    glm::vec2 const pivot { 300, 90 };
    // Inverse of the projection. Map y grows upwards and screen y downwards, hence the minus. At
    // the start the pointer is (90, -80) from the canvas centre (210, 170), which at scale 2 is
    // the map point (5 + 45, -3 + 40) = (50, 37).
    auto map_under = [&] {
        glm::vec2 const c = canvas.center();
        return glm::dvec2(state.view_center_x + (pivot.x - c.x) / state.view_scale,
            state.view_center_y - (pivot.y - c.y) / state.view_scale);
    };
    glm::dvec2 const before = map_under();
    // Covers zooming in, zooming out, no scroll, and a scroll large enough to hit the upper limit.
    // In that last case the centre has to follow the clamped scale, or the point would still
    // shift.
    for (float scroll : { 50.0f, 50.0f, -120.0f, 0.0f, 4000.0f }) {
        wheel_zoom_universe(state, canvas, pivot, scroll);
        glm::dvec2 const after = map_under();
        // The tolerance is relative plus a small absolute part, so it would also hold for a
        // coordinate near zero.
        EXPECT_NEAR(after.x, before.x, 1e-9 * std::fabs(before.x) + 1e-9) << scroll;
        EXPECT_NEAR(after.y, before.y, 1e-9 * std::fabs(before.y) + 1e-9) << scroll;
    }
    EXPECT_EQ(state.view_scale, max_universe_scale);
}

TEST(UniverseCanvas, HoverAndLinks)
{
    NavigationGraph const graph = small_graph();
    CanvasRect const canvas { { 0, 0 }, { 400, 400 } };
    UniverseMapState state;
    state.view_scale = 1;
    state.view_center_x = 50;
    state.view_center_y = 0;
    // Systems 1 and 2 project to (150, 200) and (250, 200).
    EXPECT_EQ(pick_map_body_under_cursor(state, graph, canvas, { 160, 200 }), net::ZoneId { 1 }) << "exactly 10 points";
    // The pointer is now 10.5 points from system 1, just outside the reach, and far from the
    // others.
    EXPECT_FALSE(pick_map_body_under_cursor(state, graph, canvas, { 160.5f, 200 }));
    state.view_scale = 0.05; // both 5 points from the centre
    // At this scale all four systems are within reach of the pointer, and systems 1 and 2 are
    // equally near and nearest, so only the id decides.
    EXPECT_EQ(pick_map_body_under_cursor(state, graph, canvas, { 200, 200 }), net::ZoneId { 1 }) << "ties to the lower id";

    state.view_scale = 1;
    state.route = GateRoute { hop(2, 22, 1, 12) }; // travelled from the higher id still marks the link
    state.selected_link = hop(3, 32, 2, 23);
    // The six directed records fold into three links. Routes and selections may name either
    // direction, so each is matched against both: the route by gate 22 marks the link listed under
    // gate 12, and the selection by gate 32 marks the one under gate 23.
    auto const links = layout_canvas_links(state, graph, canvas);
    ASSERT_EQ(links.size(), 3u) << "each physical link once";
    EXPECT_EQ(links[0].record.departure_gate.value, 11u);
    EXPECT_EQ(links[1].record.departure_gate.value, 12u);
    EXPECT_EQ(links[0].look, LinkLook::Plain);
    EXPECT_EQ(links[1].look, LinkLook::Route);
    EXPECT_EQ(links[2].look, LinkLook::Selected) << "either direction of the selected link";
    // Both links would run along y = 200; they are moved apart to 196.5 and 203.5 so that each can
    // be seen and clicked.
    EXPECT_FLOAT_EQ(links[0].a.y, 200 - 3.5f) << "two parallel links 7 points apart";
    EXPECT_FLOAT_EQ(links[1].a.y, 200 + 3.5f);

    // The pointer is 0.5 points from the first link and 7.5 from the second.
    EXPECT_EQ(pick_canvas_link(links, { 200, 196 }), std::optional<size_t>(0));
    // Here it is 3.5 points from both.
    EXPECT_EQ(pick_canvas_link(links, { 200, 200 }), std::optional<size_t>(0)) << "a tie keeps the earlier link";
    // 196.5 - 191.5 = 5, and the limit is exclusive, unlike the 10 points for a system.
    EXPECT_FALSE(pick_canvas_link(links, { 200, 191.5f })) << "exactly 5 points is not close enough";
}

// Pins the width at which the panel moves below the canvas: 680 still puts them side by side,
// 679.9 does not. At 680 by 400 the two take 422 + 240 = 662 points of the width, leaving 18, and
// 306 of the height, leaving 94.
TEST(UniverseLayout, WideAndNarrow)
{
    UniverseLayout const wide = universe_layout(680, 400);
    EXPECT_TRUE(wide.side_by_side);
    EXPECT_EQ(wide.canvas, glm::vec2(422, 306));
    EXPECT_EQ(wide.details, glm::vec2(240, 306));
    UniverseLayout const narrow = universe_layout(679.9f, 200);
    EXPECT_FALSE(narrow.side_by_side);
    // With little height to share, the canvas still gets 100 points and the details panel shrinks
    // to 10.
    EXPECT_EQ(narrow.canvas.y, 100);
    EXPECT_EQ(narrow.details.y, 10);
    // One large and one small display, pinned to exact sizes so that a changed margin or limit
    // shows up here.
    NavigationSizes const big = navigation_sizes(1600, 900);
    EXPECT_EQ(big.system_side, 640);
    EXPECT_EQ(big.universe, glm::vec2(1080, 640));
    NavigationSizes const small = navigation_sizes(700, 400);
    EXPECT_EQ(small.system_side, 190);
    EXPECT_EQ(small.universe, glm::vec2(604, 180));
}

// The navigation window in a headless UI context.
struct NavigationDriver {
    test::AccountUiHarness harness { 1600, 900 };
    // The inputs point at these two members, so they live in the driver, which must not be copied
    // or moved.
    net::UniverseCatalogInfo catalog = small_catalogue();
    net::ZoneInfo zone = current_zone();
    NavigationMapState state;
    NavigationInputs inputs;
    // Filled by each frame with the texts, buttons and views it drew; the tests find their click
    // positions here instead of hard-coding them.
    NavigationDrawn drawn;

    NavigationDriver()
    {
        state.open = true;
        state.scope = MapScope::Universe;
        inputs.zone = &zone;
        inputs.catalog = &catalog;
        // At the origin the ship is 1000 away from gate 11, outside its jump radius, so the window
        // offers a warp.
        inputs.pilot = PilotShip { { 0, 0 }, 0 };
    }
    // Draws one frame and returns what the window asked for. The harness callback has to return
    // shell events, so the action leaves through a captured variable.
    NavigationAction frame()
    {
        NavigationAction action;
        harness.frame([&] {
            action = show_navigation_map(inputs, state, &drawn);
            return std::vector<ShellEvent> {};
        });
        // Runs after the harness frame, when the draw data is complete, and so checks every frame
        // of every test that uses this driver.
        EXPECT_EQ(untextured_commands(), 0) << "text drawn with no texture named";
        return action;
    }
    // Draw commands of the last frame that name no texture: a window whose
    // draw list lost the font atlas draws its text with none.
    int untextured_commands() const
    {
        int count = 0;
        ImDrawData const* data = ImGui::GetDrawData();
        // The draw data is null if no finished frame exists, and the count then stays 0. User
        // callbacks and commands with no elements are passed over, since they draw no geometry
        // that could need a texture.
        for (int l = 0; data && l < data->CmdListsCount; ++l)
            for (ImDrawCmd const& cmd : data->CmdLists[l]->CmdBuffer)
                count += !cmd.UserCallback && cmd.ElemCount > 0 && cmd.TextureId == nullptr;
        return count;
    }
    // Takes three frames: the pointer arrives, presses, releases. Some controls may act on the
    // press and others on the release, so the release's action is returned unless it is None, and
    // then the press's.
    NavigationAction click(glm::vec2 at)
    {
        harness.move_pointer(at.x, at.y);
        frame();
        harness.pointer_down(true);
        NavigationAction const pressed = frame();
        harness.pointer_down(false);
        NavigationAction const released = frame();
        return std::holds_alternative<navigation_action::None>(released) ? pressed : released;
    }
    NavigationAction click_button(std::string_view label)
    {
        // A button is known only if the last frame drew it. The pointer leads into the record that
        // the next frame fills again, so the centre is copied out before click draws.
        const MapButton* button = drawn.universe.button(label);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A missing
        // button gives None, just like a disabled one, so a test expecting None must first assert
        // that the button is there.
        EXPECT_TRUE(button) << label;
        return button ? click(button->center) : NavigationAction {};
    }
};

TEST(NavigationWindow, UniverseScopeSetsADestinationAndWarpsToTheNextGate)
{
    NavigationDriver driver;
    driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("INITIALIZING NAVIGATION TYPE"));
    // The first frame shows only the initializing text; two more bring up the map.
    for (int i = 0; i < 2; ++i)
        driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("UNIVERSE NETWORK"));
    EXPECT_TRUE(driver.drawn.has_text("CATALOG 0007  /  CURRENT Vesta"));
    EXPECT_TRUE(driver.drawn.has_text("004 SYSTEMS"));
    EXPECT_TRUE(driver.drawn.has_text("No destination selected"));
    EXPECT_TRUE(driver.drawn.has_text("CURRENT SYSTEM"));

    // Click Ceres on the canvas: the inspector shows it with its button.
    ASSERT_TRUE(driver.drawn.universe.canvas);
    UniverseMapState const& map = driver.state.universe;
    // Uses the view as it now stands, so the result is the point on the screen where Ceres was
    // drawn.
    glm::vec2 const ceres = project_universe(map, *driver.drawn.universe.canvas, { 100, 50 });
    driver.click(ceres);
    EXPECT_EQ(map.inspected_system, net::ZoneId { 3 });
    // The click changed the selection; one more frame draws the panel from it.
    driver.frame();
    const MapButton* set = driver.drawn.universe.button("SET DESTINATION");
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->enabled);
    driver.click_button("SET DESTINATION");
    EXPECT_EQ(map.destination, net::ZoneId { 3 });
    driver.frame();
    // The way to Ceres is Vesta to Kharon to Ceres, two jumps.
    EXPECT_TRUE(driver.drawn.has_text("02 JUMPS"));
    EXPECT_TRUE(driver.drawn.has_text("GATE 11 -> 21")) << "the gate drop-down of a pair";
    const MapButton* warp = driver.drawn.universe.button("WARP TO NEXT GATE");
    ASSERT_TRUE(warp);
    EXPECT_TRUE(warp->enabled);
    NavigationAction const action = driver.click_button("WARP TO NEXT GATE");
    // Two gates lead to Kharon; the route takes 11, the one that has a point of interest to warp
    // to.
    EXPECT_EQ(action, NavigationAction(navigation_action::Travel { net::poi_target::Gate { net::GateId { 11 } } }));

    // Without a ship in space the button cannot be pressed.
    driver.inputs.pilot.reset();
    driver.frame();
    // Looked up again because the frame has rewritten the record that the old pointer led into.
    warp = driver.drawn.universe.button("WARP TO NEXT GATE");
    ASSERT_TRUE(warp);
    EXPECT_FALSE(warp->enabled);
    // The pointer does press the button's centre here; being disabled, it must ask for nothing.
    EXPECT_EQ(driver.click_button("WARP TO NEXT GATE"), NavigationAction(navigation_action::None {}));

    driver.click_button("CLEAR DESTINATION");
    EXPECT_FALSE(map.destination);
}

// Moves and presses within one frame, unlike click, which gives the pointer a frame of its own to
// arrive. If that jump counted as a drag, the map would pan and the selection could be lost.
TEST(NavigationWindow, UniverseClickArrivingWithThePointerSelectsWithoutPanning)
{
    NavigationDriver driver;
    for (int i = 0; i < 3; ++i)
        driver.frame();
    ASSERT_TRUE(driver.drawn.universe.canvas);
    UniverseMapState const& map = driver.state.universe;
    // Copied now, because map is a reference to the live state and would follow any pan.
    double const centre_x = map.view_center_x, centre_y = map.view_center_y;
    glm::vec2 const kharon = project_universe(map, *driver.drawn.universe.canvas, { 100, 0 });
    driver.harness.move_pointer(kharon.x, kharon.y);
    driver.harness.pointer_down(true);
    driver.frame();
    driver.harness.pointer_down(false);
    driver.frame();
    EXPECT_EQ(map.inspected_system, net::ZoneId { 2 });
    EXPECT_EQ(map.view_center_x, centre_x) << "the pointer's jump onto the canvas is no drag";
    EXPECT_EQ(map.view_center_y, centre_y);
    EXPECT_TRUE(driver.drawn.has_text("Kharon")) << "the selected system is labelled";
}

TEST(NavigationWindow, UniverseMapNamesEverySystemWhereTheNamesFit)
{
    NavigationDriver driver;
    for (int i = 0; i < 3; ++i)
        driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("Vesta  /  CURRENT"));
    for (const char* name : { "Kharon", "Ceres", "Lumen" })
        EXPECT_TRUE(driver.drawn.has_text(name)) << name << " is named without being selected";

    // A search dims the systems it leaves out, and leaves them unnamed.
    driver.state.universe.search_text = "ceres";
    driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("Ceres"));
    EXPECT_FALSE(driver.drawn.has_text("Lumen"));
}

TEST(NavigationWindow, SearchListsTheMatchesAndStatusLines)
{
    NavigationDriver driver;
    for (int i = 0; i < 3; ++i)
        driver.frame();
    // Leading spaces and case are ignored: "ro" occurs in "Kharon" and in none of the other names,
    // which makes one result.
    driver.state.universe.search_text = "  RO";
    driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("FILTER RESULTS"));
    EXPECT_TRUE(driver.drawn.has_text("01"));
    EXPECT_TRUE(driver.drawn.universe.button("Kharon"));

    // A null catalogue means that it has not arrived yet, and is shown differently from one that
    // cannot be used.
    driver.inputs.catalog = nullptr;
    driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("LOADING NAVIGATION CATALOG"));
    net::UniverseCatalogInfo broken = small_catalogue();
    broken.generation = 8;
    // Drops the record from 3 back to 2, so the gate from 2 to 3 has no return and no graph can be
    // built.
    broken.gates.pop_back();
    driver.inputs.catalog = &broken;
    driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("NAVIGATION CATALOG UNAVAILABLE"));
}

TEST(NavigationWindow, SystemScopeTravelsToAMarkerAndClosing)
{
    NavigationDriver driver;
    driver.state.scope = MapScope::System;
    for (int i = 0; i < 3; ++i)
        driver.frame();
    EXPECT_TRUE(driver.drawn.has_text("LOCAL SPACE // VESTA"));
    EXPECT_TRUE(driver.drawn.has_text("ZOOM 1.00X"));
    ASSERT_TRUE(driver.drawn.system.view);
    // The view maps the zone's own coordinates to the screen; gate 11 and its marker are at (1000,
    // 0).
    glm::vec2 const gate = driver.drawn.system.view->project({ 1000, 0 });
    NavigationAction const action = driver.click(gate);
    EXPECT_EQ(action, NavigationAction(navigation_action::Travel { net::poi_target::Gate { net::GateId { 11 } } }));

    driver.state.open = false;
    EXPECT_EQ(driver.frame(), NavigationAction(navigation_action::None {}));
    // A closed window must also clear the record, or the texts of the frame before would still be
    // found.
    EXPECT_TRUE(driver.drawn.texts.empty());
}

// A press may turn out to be a click or a drag, so travelling has to wait for the release. The
// first half releases without moving, the second moves far enough to make it a drag.
TEST(NavigationWindow, SystemScopeClickArrivingWithThePointerTravelsAndADragOnlyPans)
{
    NavigationDriver driver;
    driver.state.scope = MapScope::System;
    for (int i = 0; i < 3; ++i)
        driver.frame();
    ASSERT_TRUE(driver.drawn.system.view);
    glm::vec2 const gate = driver.drawn.system.view->project({ 1000, 0 });
    net::PoiTarget const target = net::poi_target::Gate { net::GateId { 11 } };

    // The pointer jumps onto the gate in the frame of the press: the jump
    // pans nothing, the release travels.
    driver.harness.move_pointer(gate.x, gate.y);
    driver.harness.pointer_down(true);
    // The press alone asks for nothing, as it could still become a drag.
    EXPECT_EQ(driver.frame(), NavigationAction(navigation_action::None {}));
    EXPECT_EQ(driver.drawn.system.view->project({ 1000, 0 }), gate) << "the map did not pan";
    EXPECT_TRUE(driver.drawn.system.tooltip) << "the hovered gate names itself";
    driver.harness.pointer_down(false);
    EXPECT_EQ(driver.frame(), NavigationAction(navigation_action::Travel { target }));

    // A press that travels past the drag threshold pans, and its release
    // over the gate asks for nothing.
    glm::vec2 const start { gate.x - 60, gate.y };
    driver.harness.move_pointer(start.x, start.y);
    driver.frame();
    driver.harness.pointer_down(true);
    driver.frame();
    // Six steps of 10 points, a frame each, make a drag of 60; no step may ask for travel.
    for (float step = 1; step <= 6; ++step) {
        driver.harness.move_pointer(start.x + step * 10, start.y);
        EXPECT_EQ(driver.frame(), NavigationAction(navigation_action::None {}));
    }
    driver.harness.pointer_down(false);
    EXPECT_EQ(driver.frame(), NavigationAction(navigation_action::None {}));
    glm::vec2 const panned = driver.drawn.system.view->project({ 1000, 0 });
    // The bound is 40 and not 60, so the test does not depend on how much of the drag the
    // threshold uses up.
    EXPECT_GT(panned.x, gate.x + 40) << "the drag moved the map with the pointer";
}

// The in-world layer's flight slot as the window binds it, over a play state.
struct FlightSlotDriver {
    test::AccountUiHarness harness { 1600, 900 };
    // Declared before play, whose initializer passes it to the fixture; members are initialized in
    // the order of their declaration. Commands that the play state sends are read from here.
    Receiver<NetCommand> commands;
    play::PlayState play = play::fixture::play_state(commands);
    // The table of functions through which the play layer reaches its windows. Frames go through
    // this table, so the binding is tested as well as the window.
    play::PlayUiCallees const callees = play_ui_callees_with_hud();

    FlightSlotDriver()
    {
        play.game.zone = current_zone();
        play.game.universe_catalog = small_catalogue();
    }
    // One frame of the slot; its answer.
    play::NavigationAction frame()
    {
        play::NavigationAction action;
        // The inputs are taken from the play state anew for each frame, so a change a test makes
        // there takes effect at the next one.
        harness.frame([&] {
            action = callees.flight.show_navigation_map(
                play, { .ui = harness.context, .width_px = 1600, .height_px = 900 }, play::navigation_map_inputs(play));
            return std::vector<ShellEvent> {};
        });
        return action;
    }
    // Whether the window of this title was drawn in the last frame.
    bool drawn(const char* title) const
    {
        // ImGui also finds windows that were drawn in earlier frames and not since, so existence
        // proves nothing; Active tells whether the last frame drew it.
        ImGuiWindow const* window = ImGui::FindWindowByName(title);
        return window && window->Active;
    }
    // Empties the command queue and returns the reliable messages in order. Other commands are
    // dropped, and a second call returns only what was sent in between.
    std::vector<net::ClientReliable> sent()
    {
        std::vector<net::ClientReliable> out;
        while (auto command = commands.try_receive())
            if (auto* reliable = std::get_if<net_command::Reliable>(&*command))
                out.push_back(std::move(reliable->message));
        return out;
    }
};

TEST(NavigationBinding, TheFlightSlotShowsTheNavigationWindowWhileTheLayersFlagIsSet)
{
    FlightSlotDriver driver;
    driver.frame();
    EXPECT_FALSE(driver.drawn("NAVIGATION###navigation_map"));

    play::FlightCommandKeys toggle;
    toggle.navigation_map = true;
    // The key flips the layer's flag and nothing more; the window follows at the next frame, which
    // copies the flag into its own open state.
    play::apply_flight_commands(driver.play, toggle, {});
    ASSERT_TRUE(driver.play.play_ui.navigation_map_open) << "the key opens the map";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(driver.frame(), play::NavigationAction(play::navigation_action::None {}));
    EXPECT_TRUE(driver.drawn("NAVIGATION###navigation_map"));
    // In ImGui only the part from "###" on makes the identity, so this title belongs to a
    // different window from the one above.
    EXPECT_FALSE(driver.drawn("NAVIGATION")) << "the stand-in list is not drawn";
    EXPECT_TRUE(driver.play.navigation.open);

    play::apply_flight_commands(driver.play, toggle, {});
    EXPECT_FALSE(driver.play.play_ui.navigation_map_open) << "the key closes it again";
    driver.frame();
    EXPECT_FALSE(driver.drawn("NAVIGATION###navigation_map"));
    // The window's own state has to follow the flag down too, not just stop being drawn.
    EXPECT_FALSE(driver.play.navigation.open);
}

TEST(NavigationBinding, AClickOnAMarkerBecomesTheLayersTravelRequest)
{
    FlightSlotDriver driver;
    // Sets the flag directly, as the key is covered by the test above.
    driver.play.play_ui.navigation_map_open = true;
    for (int i = 0; i < 3; ++i)
        driver.frame();
    NavigationDrawn drawn;
    // The slot returns only an action, so one frame calls the binding itself to get the record
    // with the view, and through it the gate's place on the screen.
    driver.harness.frame([&] {
        show_navigation_map_in_flight(driver.play, driver.harness.context, &drawn);
        return std::vector<ShellEvent> {};
    });
    ASSERT_TRUE(drawn.system.view);
    glm::vec2 const gate = drawn.system.view->project({ 1000, 0 });
    driver.harness.move_pointer(gate.x, gate.y);
    driver.frame();
    driver.harness.pointer_down(true);
    play::NavigationAction action = driver.frame();
    driver.harness.pointer_down(false);
    // The action may come with the press or with the release. The release frame is drawn only if
    // the press gave none, so an action already returned is not overwritten.
    if (std::holds_alternative<play::navigation_action::None>(action))
        action = driver.frame();
    net::PoiTarget const target = net::poi_target::Gate { net::GateId { 11 } };
    ASSERT_EQ(action, play::NavigationAction(play::navigation_action::Travel { target }));

    // Drawing only reports the wish; this call carries it out. It sends one reliable warp message,
    // remembers the target and clears the map's flag, so the next frame no longer draws the
    // window.
    play::apply_navigation_action(driver.play, action);
    EXPECT_EQ(driver.sent(), (std::vector<net::ClientReliable> { net::client_reliable::Warp { target } }));
    EXPECT_EQ(driver.play.play_ui.travel_target, target);
    EXPECT_FALSE(driver.play.play_ui.navigation_map_open);
    driver.frame();
    EXPECT_FALSE(driver.drawn("NAVIGATION###navigation_map"));
}

} // namespace
} // namespace tervanix::client::hud
