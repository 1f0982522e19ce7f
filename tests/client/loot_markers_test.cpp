// Loot markers: the snapshots kept per visit and zone, the container within
// reach of the character (nearest, earlier on a tie, only with parts, only of
// the current visit), the projection of world points, the pointer tests of
// the panels, the recover panel's button, a picture of the space markers,
// and the in-world frame's routing of the I key, E in reach and a panel's
// pick to ground inventory requests.
#include "client/ground/loot_markers.h"
#include "client/play/ground_inventory_steps.h"
#include "client/play/loot_marker_view.h"
#include "client/play/play_frame.h"
#include "client/ui/ui_fonts.h"
#include "engine/gpu.h"
#include "engine/input.h"
#include "tests/character/character_fixtures.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fmt/format.h>

namespace tervanix::client::play {
namespace {

using namespace std::chrono_literals;
namespace gim = net::ground_inventory_message;
namespace gir = net::ground_inventory_request;

// The station stays the same and only the epoch varies, so visit(4) is a later stay in the same
// place and must not match visit().
net::WorldVisit visit(uint64_t epoch = 3)
{
    return { net::character_world_key::Station { net::StationId { 12 } }, epoch };
}

net::GroundLootContainerInfo container(uint64_t id, net::Vec3 at, size_t parts = 2, bool is_public = false)
{
    net::GroundLootContainerInfo c;
    c.id = net::GroundLootContainerId { id };
    c.position = at;
    c.is_public = is_public;
    // Part ids derive from the container's id: container 5 gets 501, 502 and so on. They stay
    // distinct between containers as long as none holds more than 100 parts.
    for (size_t i = 0; i < parts; ++i)
        c.parts.push_back({ net::GroundPartId { id * 100 + i + 1 }, net::GroundPartDefinition::Blaster, 1 });
    return c;
}

LootMarkerState ground_loot(std::vector<net::GroundLootContainerInfo> containers, net::WorldVisit of = visit())
{
    LootMarkerState state;
    // Filled through the same call the game uses, so the fixture's containers pass the same check;
    // a refused snapshot would leave the state without containers.
    apply_loot_snapshot(state, gim::LootSnapshot { of, net::GroundLootContainers(containers.begin(), containers.end()) });
    return state;
}

TEST(LootMarkers, SnapshotsReplaceTheirHalfAndRefusedOnesChangeNothing)
{
    LootMarkerState state = ground_loot({ container(1, { 1, 0, 0 }) });
    ASSERT_TRUE(ground_containers_of(state, visit()));
    EXPECT_FALSE(ground_containers_of(state, visit(4))) << "another visit's snapshot draws nothing";
    EXPECT_FALSE(space_containers_of(state, net::ZoneId { 0 })) << "no space snapshot yet";

    // Space loot is kept by zone and ground loot by visit, each in its own half. The next checks
    // show that one arriving leaves the other alone.
    apply_loot_snapshot(state, gim::SpaceLootSnapshot { net::ZoneId { 9 }, { container(5, { 100, 0, 0 }) } });
    ASSERT_TRUE(space_containers_of(state, net::ZoneId { 9 }));
    EXPECT_FALSE(space_containers_of(state, net::ZoneId { 8 }));
    EXPECT_EQ(ground_containers_of(state, visit())->size(), 1u) << "the ground half stays";

    // Its parts have the valid ids 1 and 2, so the container's id 0 is the one thing wrong with
    // it.
    net::GroundLootContainerInfo broken = container(0, { 0, 0, 0 });
    apply_loot_snapshot(state, gim::LootSnapshot { visit(4), { broken } });
    EXPECT_FALSE(ground_containers_of(state, visit(4))) << "a container with id 0 fails the check";
    // An empty list is a valid snapshot: it replaces the ground half, so the old visit's
    // containers are gone.
    apply_loot_snapshot(state, gim::LootSnapshot { visit(4), {} });
    EXPECT_FALSE(ground_containers_of(state, visit()));
    // Present but empty, which is not the same as having no snapshot for the visit.
    EXPECT_TRUE(ground_containers_of(state, visit(4)));
}

TEST(LootMarkers, TheContainerInReachIsTheNearestWithParts)
{
    struct Case {
        const char* name;
        std::vector<net::GroundLootContainerInfo> containers;
        std::optional<uint64_t> picked;
    };
    // Reach is 2.5 m, measured in three dimensions and inclusive: (1.5, 0, 2) lies at the root of
    // 2.25 + 4, exactly 2.5. In the tie both containers are 1.5 m away and the earlier in the list
    // wins. Container 7 is nearer than 8 but has no parts, so it is passed over instead of
    // blocking the pick.
    const Case cases[] = {
        { "nearer of two", { container(1, { 2, 0, 0 }), container(2, { 0, 1, 0 }) }, 2 },
        { "tie to the earlier", { container(3, { 1.5, 0, 0 }), container(4, { 0, -1.5, 0 }) }, 3 },
        { "exactly 2.5 m in 3D", { container(5, { 1.5, 0, 2 }) }, 5 },
        { "just beyond", { container(6, { 2.5001, 0, 0 }) }, std::nullopt },
        { "no parts, no pick", { container(7, { 0.5, 0, 0 }, 0), container(8, { 2, 0, 0 }) }, 8 },
        { "nothing", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        LootMarkerState const state = ground_loot(c.containers);
        auto const pick = find_loot_container_in_reach(state, visit(), { 0, 0, 0 });
        // Fatal, so the lines below dereference `picked` only when a pick was expected and made.
        ASSERT_EQ(pick.has_value(), c.picked.has_value()) << c.name;
        if (pick) {
            EXPECT_EQ(pick->container.value, *c.picked) << c.name;
            // The pick carries its visit, which the collect request has to name.
            EXPECT_EQ(pick->visit, std::optional(visit())) << c.name;
        }
    }
    LootMarkerState const other = ground_loot({ container(1, { 1, 0, 0 }) }, visit(4));
    EXPECT_FALSE(find_loot_container_in_reach(other, visit(), { 0, 0, 0 })) << "another visit";
}

TEST(LootMarkers, Labels)
{
    // The number counts entries in the parts list, and public containers are called salvage.
    EXPECT_EQ(ground_loot_label(container(1, {}, 3)), "Loot  3");
    EXPECT_EQ(ground_loot_label(container(1, {}, 1, true)), "Salvage  1");
    // Distances are rounded to the nearest metre, not cut: 87.4 gives 87 and 249.6 gives 250.
    EXPECT_EQ(space_loot_label(87.4), "PARTS  87 m");
    EXPECT_EQ(space_loot_label(249.6), "PARTS  250 m");

    // Starts with no parts and then adds definition 7 before definition 0, so a tooltip sorted by
    // definition would fail the check below.
    net::GroundLootContainerInfo mixed = container(1, {}, 0);
    mixed.parts.push_back({ net::GroundPartId { 1 }, net::GroundPartDefinition(7), 0 });
    mixed.parts.push_back({ net::GroundPartId { 2 }, net::GroundPartDefinition(0), 3 });
    EXPECT_EQ(ground_loot_tooltip(mixed), "A1 Magazine, R2 Receiver") << "the container's order";
    EXPECT_EQ(ground_loot_tooltip(container(1, {}, 0)), "");
}

// A camera 10 m south of and 10 m above (x0, y0, 0), looking at it.
engine::Camera looking_at(double x0, double y0)
{
    // Z is up and the camera looks north and down at 45 degrees. The aspect of 16:9 matches the
    // 1600 by 900 screen that the tests project onto.
    return engine::camera_look_at({ x0, y0 - 10, 10 }, { x0, y0, 0 }, { 0, 0, 1 }, 16.0 / 9.0, engine::k_orbit_fov_y,
        engine::k_orbit_near);
}

TEST(LootMarkers, ProjectionIsCameraRelativeAndClipped)
{
    struct Case {
        const char* name;
        double x0;
        net::Vec3 point;
        std::optional<glm::vec2> expected;
    };
    // At 3,000,000 m a 32-bit float moves in steps of a quarter metre, so the camera's position
    // must be subtracted in double precision before anything is narrowed; otherwise the point
    // would drift from the centre. The point behind the camera has to be refused outright, since
    // dividing by its negative depth could land it on the screen.
    const Case cases[] = {
        { "looked-at point in the centre", 0, { 0, 0, 0 }, glm::vec2(800, 450) },
        { "far from the origin still exact", 3.0e6, { 3.0e6, 0, 0 }, glm::vec2(800, 450) },
        { "behind the camera", 0, { 0, -30, 10 }, std::nullopt },
        { "off the side of the screen", 0, { 200, 0, 0 }, std::nullopt },
    };
    for (const Case& c : cases) {
        auto const at = project_point_to_screen(looking_at(c.x0, 0), c.point.x, c.point.y, c.point.z, 1600, 900);
        ASSERT_EQ(at.has_value(), c.expected.has_value()) << c.name;
        if (at) {
            EXPECT_NEAR(at->x, c.expected->x, 0.5) << c.name;
            EXPECT_NEAR(at->y, c.expected->y, 0.5) << c.name;
        }
    }
    auto const left = project_point_to_screen(looking_at(0, 0), -2, 0, 0, 1600, 900);
    auto const up = project_point_to_screen(looking_at(0, 0), 0, 0, 1, 1600, 900);
    // Fatal for both at once, as the comparisons below dereference them. Pixel rows count
    // downwards, so a higher point has a smaller y.
    ASSERT_TRUE(left && up);
    EXPECT_LT(left->x, 800) << "west is left";
    EXPECT_LT(up->y, 450) << "up is up the screen";
}

ScreenCamera screen_at(double x0, double y0)
{
    return { looking_at(x0, y0), 1600, 900 };
}

TEST(LootMarkers, ThePointerRestsOnAGroundPanelNearItsPoint)
{
    ScreenCamera const screen = screen_at(0, 0);
    // Every container counts, even one with no parts.
    LootMarkerState const state = ground_loot({ container(1, { 0, 0, -1 }, 0) });
    // The container lies at z = -1 but the point projected is z = 0: the panel hangs one metre
    // above its container.
    auto const centre = project_point_to_screen(screen.camera, 0, 0, 0, 1600, 900);
    ASSERT_TRUE(centre);
    struct Case {
        glm::vec2 offset;
        bool over;
    };
    // The panel reaches at least 64 pixels to each side and 14 up and down from its point, and
    // less than 66 and 16.
    const Case cases[] = { { { 0, 0 }, true }, { { 64, 14 }, true }, { { -64, -14 }, true }, { { 66, 0 }, false },
        { { 0, 16 }, false } };
    for (const Case& c : cases)
        EXPECT_EQ(pointer_over_ground_loot_marker_at(state, visit(), screen, *centre + c.offset), c.over)
            << c.offset.x << "," << c.offset.y;
    EXPECT_FALSE(pointer_over_ground_loot_marker_at(state, visit(4), screen, *centre));
}

TEST(LootMarkers, ThePointerRestsOnASpacePanelOnlyWithinReach)
{
    ScreenCamera const screen { engine::orbit_camera(engine::OrbitCamera { .distance = 600, .aspect = 16.0 / 9.0 }),
        1600, 900 };
    LootMarkerState state;
    apply_loot_snapshot(state, gim::SpaceLootSnapshot { net::ZoneId { 9 }, { container(5, { 0, 0, 0 }) } });
    auto const ring = project_point_to_screen(screen.camera, 0, 0, 0, 1600, 900);
    ASSERT_TRUE(ring);
    // The projection gives pixels while the pointer comes in points, so the projected position is
    // divided by 2 before the two are compared.
    float const scale = 2; // pixels per point
    // The panel's upper left corner lies 12 points right of the ring's centre and 15 above it. At
    // 140 by 30 points the panel is level with the ring but does not cover its centre.
    glm::vec2 const corner = *ring / scale + glm::vec2(12, -15);
    struct Case {
        const char* name;
        glm::dvec2 ship;
        glm::vec2 pointer;
        bool over;
    };
    // The far corner, 140 by 30 points away, still counts and 141 is outside. The ship's reach is
    // inclusive too: 250 m shows the panel and 251 m does not, with the pointer in the middle of
    // it.
    const Case cases[] = {
        { "inside", { 100, 0 }, corner + glm::vec2(70, 15), true },
        { "far corner", { 0, 250 }, corner + glm::vec2(140, 30), true },
        { "right of it", { 100, 0 }, corner + glm::vec2(141, 15), false },
        { "on the ring, not the panel", { 100, 0 }, *ring / scale, false },
        { "ship 251 m away", { 0, 251 }, corner + glm::vec2(70, 15), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointer_over_space_loot_panel_at(state, net::ZoneId { 9 }, c.ship, screen, scale, c.pointer), c.over)
            << c.name;
    EXPECT_FALSE(pointer_over_space_loot_panel_at(state, net::ZoneId { 8 }, { 0, 0 }, screen, scale, corner))
        << "another zone";
}

// The space markers drawn into a headless UI, with a dark scene behind them.
struct SpaceMarkerDriver {
    static constexpr float width = 1280;
    static constexpr float height = 720;
    test::AccountUiHarness harness { width, height };
    LootMarkerState state;
    ScreenCamera screen { engine::orbit_camera(engine::OrbitCamera { .distance = 500, .aspect = width / height }),
        uint32_t(width), uint32_t(height) };
    // From here container 5 is about 92 m away, container 6 about 216 m and container 8 about 322
    // m. The first two are thus within the 250 m reach and the last is beyond it. Container 7 is
    // the closest at about 45 m but holds no parts.
    glm::dvec2 ship { 0, -40 };

    SpaceMarkerDriver()
    {
        apply_loot_snapshot(state,
            gim::SpaceLootSnapshot { net::ZoneId { 9 },
                { container(5, { -60, 30, 0 }, 4), container(6, { 120, 140, 0 }, 1), container(7, { 40, -20, 0 }, 0),
                    container(8, { -260, 150, 0 }, 2) } });
    }

    std::optional<LootAction> frame(bool interactive = true)
    {
        std::optional<LootAction> action;
        harness.frame([&] {
            // Fonts belong to the harness's ImGui context, so they are installed inside its frame,
            // and only when an earlier frame has not done so.
            if (!has_font_family(mono_family))
                install_ui_fonts();
            ImGui::GetBackgroundDrawList()->AddRectFilled({ 0, 0 }, { width, height }, IM_COL32(8, 12, 24, 255));
            action = draw_space_loot_markers(state, harness.context, net::ZoneId { 9 }, ship, screen, interactive);
            // The harness expects a list of shell events from each frame; the markers' own result
            // leaves through the captured `action`.
            return std::vector<ShellEvent> {};
        });
        return action;
    }

    // Press and release on the middle of a container's recover panel.
    std::optional<LootAction> click_panel(uint64_t id, bool interactive = true)
    {
        // ImGui looks windows up in one global current context, so the harness's own must be
        // selected first.
        ImGui::SetCurrentContext(harness.context);
        ImGuiWindow* panel = ImGui::FindWindowByName(fmt::format("##space-loot-collect-{}", id).c_str());
        // The panel is known only after a frame has drawn it, so call `frame` beforehand; nothing
        // is clicked otherwise.
        if (!panel)
            return std::nullopt;
        ImVec2 const centre { panel->Pos.x + panel->Size.x * 0.5f, panel->Pos.y + panel->Size.y * 0.5f };
        std::optional<LootAction> action;
        harness.move_pointer(centre.x, centre.y);
        // The first frame only hovers, because ImGui settles what lies under the pointer from
        // windows already laid out; then come the press and the release. The action may come back
        // from any of the three frames, so the loop keeps the last one seen.
        for (bool down : { false, true, false }) {
            harness.pointer_down(down);
            if (auto a = frame(interactive))
                action = a;
        }
        return action;
    }
};

TEST(LootMarkers, TheRecoverPanelAsksForTheContainersParts)
{
    SpaceMarkerDriver driver;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(driver.frame());
    ImGui::SetCurrentContext(driver.harness.context);
    EXPECT_TRUE(ImGui::FindWindowByName("##space-loot-collect-5")) << "within 250 m";
    // ImGui remembers a window after it is no longer drawn, so finding it proves nothing by
    // itself; `Active` tells whether the latest frame used it.
    ImGuiWindow* far = ImGui::FindWindowByName("##space-loot-collect-8");
    EXPECT_TRUE(!far || !far->Active) << "beyond 250 m: ring and distance only";
    EXPECT_FALSE(ImGui::FindWindowByName("##space-loot-collect-7")) << "no parts, no marker";

    // The same three-frame click as the next line makes, so the missing action is due to the
    // `interactive` flag.
    EXPECT_FALSE(driver.click_panel(5, false)) << "not while the frame forbids it";
    // The action has no visit, since a space container is tied to a zone.
    EXPECT_EQ(driver.click_panel(6), std::optional(LootAction { std::nullopt, net::GroundLootContainerId { 6 } }));
}

TEST(LootMarkers, PictureOfTheSpaceMarkers)
{
    SpaceMarkerDriver driver;
    for (int i = 0; i < 4; ++i)
        driver.frame();
    auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "play" / "space_loot_markers.png";
    std::filesystem::create_directories(path.parent_path());
    RgbaImage const image = driver.harness.paint();
    ASSERT_TRUE(test::write_png(path, image)) << path;
    size_t gold = 0;
    // Pixels are four bytes each: red, green, blue and alpha. Gold means strong red and green with
    // weak blue, which the backdrop of 8, 12, 24 cannot match.
    for (size_t p = 0; p < image.pixels.size(); p += 4)
        gold += image.pixels[p] > 180 && image.pixels[p + 1] > 140 && image.pixels[p + 2] < 130 ? 1 : 0;
    // A low floor that shows markers were painted at all; it does not fix their exact look, which
    // the saved picture is for.
    EXPECT_GT(gold, 100u) << "rings and distance labels";
}

// The ground panels of three containers around a pilot at the origin, seen
// from 10 m south and 10 m up: one in reach, one beyond it, one of salvage.
TEST(LootMarkers, GroundPanelsOfferThePartsInReach)
{
    constexpr float width = 1280, height = 720;
    test::AccountUiHarness harness { width, height };
    // From the pilot at the origin, container 1 is about 1.9 m away and within the 2.5 m reach, 2
    // is 5 m away, 3 about 3.6 m and 4 is 45 m, past the limit at which labels are drawn.
    LootMarkerState state = ground_loot({ container(1, { 1.2, 1.5, 0 }, 3), container(2, { -4, 3, 0 }, 1),
        container(3, { 3.5, -1, 0 }, 2, true), container(4, { 0, 45, 0 }, 2) });
    ScreenCamera const screen { engine::camera_look_at({ 0, -10, 10 }, { 0, 0, 0 }, { 0, 0, 1 }, width / height,
                                    engine::k_orbit_fov_y, engine::k_orbit_near),
        uint32_t(width), uint32_t(height) };
    engine::DrawList draw;
    auto const frame = [&] {
        std::optional<LootAction> action;
        harness.frame([&] {
            if (!has_font_family(mono_family))
                install_ui_fonts();
            ImGui::GetBackgroundDrawList()->AddRectFilled({ 0, 0 }, { width, height }, IM_COL32(30, 34, 40, 255));
            action = draw_ground_loot_markers(state, PlayAssets {}, harness.context, draw, visit(), { 0, 0, 0 }, screen, true);
            return std::vector<ShellEvent> {};
        });
        return action;
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(frame());
    ImGui::SetCurrentContext(harness.context);
    // Being out of reach removes the button, not the panel, so the window must exist.
    EXPECT_TRUE(ImGui::FindWindowByName("##ground-loot-2")) << "beyond reach: the label only";
    EXPECT_FALSE(ImGui::FindWindowByName("##ground-loot-4")) << "beyond 40 m";

    auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "play" / "ground_loot_markers.png";
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(test::write_png(path, harness.paint())) << path;

    ImGuiWindow* panel = ImGui::FindWindowByName("##ground-loot-1");
    ASSERT_TRUE(panel);
    // The button is the right end of the one-line panel.
    harness.move_pointer(panel->Pos.x + panel->Size.x - 20, panel->Pos.y + panel->Size.y * 0.5f);
    // Resting on the button names the parts it collects.
    for (int i = 0; i < 3; ++i)
        frame();
    ImGui::SetCurrentContext(harness.context);
    // ImGui's internal name for its first tooltip window; an ImGui that names tooltips otherwise
    // would break this look-up. `Active` is checked as well, because a tooltip no longer shown is
    // still found.
    ImGuiWindow const* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_TRUE(tooltip && tooltip->Active) << "the tooltip shows while the pointer rests on the button";
    ASSERT_TRUE(test::write_png(path.parent_path() / "ground_loot_tooltip.png", harness.paint()));
    std::optional<LootAction> action;
    for (bool down : { false, true, false }) {
        // The pointer has not moved since the tooltip check, so this clicks the button it was
        // resting on.
        harness.pointer_down(down);
        if (auto a = frame())
            action = a;
    }
    // Unlike a space container, a ground container is named together with the visit it was seen
    // in.
    EXPECT_EQ(action, std::optional(LootAction { visit(), net::GroundLootContainerId { 1 } }));
}

// ---- the in-world frame's routing ----

using fixture::FakeEngine;

class LootFrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Ties the state to `commands`, where the tests read what the frame sent.
        play = fixture::play_state(commands);
        // A null step is skipped by the frame. What stays on is the routing under test: the
        // inventory key, the loot markers and the handling of ground inventory requests.
        steps.ground_combat_audio = nullptr;
        steps.update_space_music = nullptr;
        steps.party_voice = nullptr;
        steps.session_menu = nullptr;
        steps.space_readiness = nullptr;
        steps.character_world_readiness = nullptr;
        steps.flight_view = nullptr;
        steps.show_play_ui = nullptr;
        steps.update_chat_hud = nullptr;
        steps.update_inventory_window = nullptr;
        // The pilot stands in the world at the origin.
        steps.update_ground_play = [](PlayState& p, const engine::FrameContext&, engine::DrawList&, PlayInstant) {
            // The real step would simulate the character; the stub only claims the frame for a
            // pilot on foot.
            p.frame.on_foot_owned_frame = true;
        };
        net::CharacterWorldInfo info;
        info.controller = character::fixtures::test_config();
        auto predictor = new_character_predictor({ visit(), net::NetId { 7 }, 100 }, info, 1, character::fixtures::flat_world());
        // A fatal failure in SetUp keeps the test body from running, so no test meets an empty
        // predictor.
        ASSERT_TRUE(predictor);
        predictor->state = character::fixtures::standing_character();
        play.character_play.world_slot = character_world_slot::Active { std::make_unique<CharacterPredictor>(std::move(*predictor)) };
        // Must match the visit's key, so that the predictor, the world and the loot snapshot all
        // speak of one place.
        play.game.character_world = visit().key;
        // Container 40 is 5 m away and out of reach; 41 is about 1.4 m away. An E press must
        // therefore name 41, although 40 comes first.
        play.loot_markers = ground_loot({ container(40, { 5, 0, 0 }), container(41, { 1, 1, 0 }) });
    }

    void frame(std::initializer_list<uint8_t> keys, PlayInstant now)
    {
        // Presses last for one frame and are replaced on each call, while `held_keys` is left as
        // the test set it.
        engine.input.pressed_keys.clear();
        for (uint8_t key : keys)
            engine.input.pressed_keys.insert(engine::KeyId { key });
        engine::DrawList draw;
        run_play_frame(play, engine.context(), draw, steps, now);
    }

    std::vector<net::GroundInventoryRequest> sent()
    {
        std::vector<net::GroundInventoryRequest> out;
        // Empties the queue, so each call reports only what was sent since the one before.
        // Commands that are not ground inventory requests are dropped without notice.
        while (auto command = commands.try_receive())
            if (auto* reliable = std::get_if<net_command::Reliable>(&*command))
                if (auto* inventory = std::get_if<net::client_reliable::GroundInventory>(&reliable->message))
                    out.push_back(*inventory->value);
        return out;
    }

    static constexpr uint8_t key_e = 8, key_i = 12;
    // Declared before `play` and so destroyed after it: the receiving end outlives the state that
    // sends to it.
    Receiver<NetCommand> commands;
    PlayState play;
    FakeEngine engine;
    InWorldSteps steps = default_in_world_steps();
    // Well away from the clock's zero, so a time stamp left at its default lies far in the past.
    PlayInstant const t0 = PlayClock::time_point {} + 1000s;
};

TEST_F(LootFrameTest, TheIKeyOpensTheInventoryWithARefreshAndClosesIt)
{
    frame({ key_i }, t0);
    EXPECT_TRUE(play.frame.inventory_open);
    auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<gir::Refresh>(requests[0]));

    frame({ key_i }, t0 + 1s);
    EXPECT_FALSE(play.frame.inventory_open);
    EXPECT_TRUE(sent().empty()) << "closing asks for nothing";

    play.menu.menu_open = true;
    frame({ key_i }, t0 + 2s);
    EXPECT_FALSE(play.frame.inventory_open) << "not while the session menu is open";
}

TEST_F(LootFrameTest, EInReachCollectsTheNearestContainer)
{
    frame({ key_e }, t0);
    auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    // A collect request must state the inventory's revision, and without a view there is none to
    // state. The key press fetches the inventory instead and leaves nothing pending.
    EXPECT_TRUE(std::holds_alternative<gir::Refresh>(requests[0])) << "no view held yet: the inventory first";
    EXPECT_FALSE(play.ground_inventory.pending);

    // No server answers here, so the view is put in by hand. Its revision 14 and the request id 30
    // must both turn up in the request below.
    play.ground_inventory.view = net::GroundInventoryView { .revision = 14 };
    play.ground_inventory.next_request_id = 30;
    frame({ key_e }, t0 + 1s);
    requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
        net::GroundInventoryRequest(gir::CollectLoot {
            .visit = visit(), .request_id = 30, .expected_revision = 14, .container_id = net::GroundLootContainerId { 41 } }));
    ASSERT_TRUE(play.ground_inventory.pending);
    // The stamp is the frame's own time, not the system clock's, which lets the test step through
    // the time-out without waiting.
    EXPECT_EQ(play.ground_inventory.pending->sent_at, t0 + 1s);

    frame({ key_e }, t0 + 2s);
    EXPECT_TRUE(sent().empty()) << "one request waits at a time";

    // Ten seconds after the request of t0 + 1s, which is enough for it to count as lost. No key is
    // pressed, so the refresh comes from the time-out alone.
    frame({}, t0 + 11s);
    requests = sent();
    ASSERT_EQ(requests.size(), 1u) << "the time-out step asks again";
    EXPECT_TRUE(std::holds_alternative<gir::Refresh>(requests[0]));
    frame({ key_e }, t0 + 12s);
    EXPECT_TRUE(sent().empty()) << "nothing is collected while the refresh is due";
}

TEST_F(LootFrameTest, ECollectsNothingWhileTheInventoryIsOpenOrOutOfReach)
{
    play.ground_inventory.view = net::GroundInventoryView { .revision = 1 };
    play.frame.inventory_open = true;
    frame({ key_e }, t0);
    EXPECT_TRUE(sent().empty());

    // Now the inventory is closed, and the only container is 5 m away, so distance alone holds the
    // request back.
    play.frame.inventory_open = false;
    play.loot_markers = ground_loot({ container(40, { 5, 0, 0 }) });
    frame({ key_e }, t0);
    EXPECT_TRUE(sent().empty());
}

// W walks the character only while nothing else holds the pilot: the menus,
// the inventory, the contract log, a party invite, the chat line and an E
// that just opened a container each keep it where it stands.
TEST_F(LootFrameTest, TheCharacterTakesNoInputWhileSomethingElseHoldsThePilot)
{
    // SetUp put a stub here; movement can only be judged with the real step.
    steps.update_ground_play = default_in_world_steps().update_ground_play;
    // The frame asks the chat step every frame whether the composer holds the keyboard.
    bool composing = false;
    // The flag is rewritten on each frame, so a case cannot set it in the play state beforehand;
    // it switches `composing`, which the step reads by reference.
    steps.chat_input = [&composing](PlayState& p, const engine::FrameContext&, engine::DrawList&, PlayInstant) {
        p.frame.chat_has_keyboard = composing;
    };
    steps.inventory_key = nullptr;
    steps.loot_markers = nullptr;
    play.loot_markers = ground_loot({ container(41, { 1, 1, 0 }) });
    // With a view held, E sends a real collect request instead of a refresh, and that is the path
    // that counts as opening a container.
    play.ground_inventory.view = net::GroundInventoryView { .revision = 1 };
    struct Case {
        const char* name;
        std::function<void(PlayState&)> set_up;
        bool press_e;
        bool walks;
    };
    Case const cases[] = {
        { "free", [](PlayState&) { }, false, true },
        { "the session menu", [](PlayState& p) { p.menu.menu_open = true; }, false, false },
        { "the settings window", [](PlayState& p) { p.menu.menu_open = p.menu.settings_open = true; }, false, false },
        { "the inventory", [](PlayState& p) { p.frame.inventory_open = true; }, false, false },
        { "the contract log", [](PlayState& p) { p.menu.contract_log_open = true; }, false, false },
        { "a party invite", [](PlayState& p) { p.party_invite = net::PartyInvite { .inviter_name = "Orin_4" }; }, false,
            false },
        { "the chat line", [&composing](PlayState&) { composing = true; }, false, false },
        { "E opens the container in reach", [](PlayState&) { }, true, false },
    };
    PlayInstant now = t0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one play state, so whatever an earlier case opened is cleared first. A
        // request still pending would keep E from opening the container.
        play.menu = {};
        play.frame.inventory_open = composing = false;
        play.party_invite.reset();
        play.ground_inventory.pending.reset();
        c.set_up(play);
        engine.input.held_keys = { engine::KeyId { 26 } }; // W
        // Each case runs one second after the last, so the frames see time move forward.
        frame(c.press_e ? std::initializer_list<uint8_t> { key_e } : std::initializer_list<uint8_t> {}, now += 1s);
        auto const& move = play.character_play.input.move_dir;
        // Only the length of the direction is tested: near 1 while walking and 0 when input is
        // held back, with 0.5 dividing the two.
        EXPECT_EQ(std::hypot(move[0], move[1]) > 0.5, c.walks);
        EXPECT_EQ(play.frame.loot_opened_this_frame, c.press_e);
    }
}

TEST(LootRequests, SpaceContainersGoWithoutAVisit)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    play.ground_inventory.view = net::GroundInventoryView { .revision = 3 };
    // Zero is not used as a request id: the request below goes out with 1.
    play.ground_inventory.next_request_id = 0;
    open_loot_container(play, LootAction { std::nullopt, net::GroundLootContainerId { 8 } }, PlayInstant {});
    auto command = commands.try_receive();
    ASSERT_TRUE(command);
    // `std::get` throws on any other alternative, so a wrong kind of command fails the test here.
    auto const& reliable = std::get<net_command::Reliable>(*command);
    auto const& inventory = std::get<net::client_reliable::GroundInventory>(reliable.message);
    EXPECT_EQ(*inventory.value,
        net::GroundInventoryRequest(gir::CollectSpaceLoot {
            .request_id = 1, .expected_revision = 3, .container_id = net::GroundLootContainerId { 8 } }));
}

} // namespace
} // namespace tervanix::client::play
