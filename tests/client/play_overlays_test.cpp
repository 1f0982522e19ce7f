// The flight view's two panels drawn through the UI toolkit: the world
// transition overlay (backdrop and card, the pointer freed) and the render
// diagnostics panel (its lines, its sliders editing the tuning values).

#include "client/play/render_diagnostics.h"
#include "client/play/world_transition_overlay.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <filesystem>

namespace tervanix::client::play {
namespace {

namespace cf = client::fixture;

// Shared input for the line-format and slider tests. The predictor and the last drawn ship stay
// unset, so the lines come out in their short form until a test fills those in. The camera numbers
// carry more decimals than the panel prints, so rounding is tested too: 349.6 must read 350 and
// 301.26 must read 301.3.
RenderDiagnosticsFacts sample_facts()
{
    RenderDiagnosticsFacts facts;
    facts.stats.draw_calls = 12;
    facts.stats.instances = 340;
    facts.stats.shield_instances = 2;
    facts.stats.planets_drawn = 1;
    facts.stats.planet_faces_baked = 6;
    facts.stats.culled = 9;
    facts.input_tick = 120;
    facts.server_tick = 118;
    facts.speedups = 3;
    facts.skips = 1;
    // Total first, then the counts by faction and by role, in the order the panel prints them.
    // Each group adds up to the total: 3 + 1 + 1 = 5 and 2 + 1 + 1 + 1 = 5.
    facts.npcs = { 5, { 3, 1, 1 }, { 2, 1, 1, 1 } };
    facts.camera.target_x = 10.04;
    facts.camera.target_y = -2.25;
    facts.camera.distance = 349.6;
    facts.eye_z = 301.26;
    facts.width = 1280;
    facts.height = 720;
    return facts;
}

TEST(RenderDiagnostics, LinesInOrderWithOptionalOnes)
{
    RenderDiagnosticsFacts facts = sample_facts();
    // Six lines when neither optional fact is set. The -2.25 target prints as -2.2 because the
    // value is an exact binary tie and rounds to the even digit.
    std::vector<std::string> const bare {
        "draws 12  instances 340  shields 2",
        "planets 1  bake faces 6  culled 9",
        "tick 120  server 118  speedups 3  skips 1",
        "NPC 5 | faction civilian 3  crown 1  vigil 1",
        "role miner 2  hauler 1  pirate 1  police 1",
        "camera target 10.0 -2.2  distance 350  eye z 301.3  free false  size 1280x720",
    };
    EXPECT_EQ(render_diagnostics_lines(facts), bare);

    // The two optional facts add a line each, placed between the tick line and the NPC lines. 1.25
    // is another exact tie and prints as 1.2, while 8.05 is stored slightly above its decimal
    // value and prints as 8.1.
    facts.predictor = RenderDiagnosticsFacts::Prediction { { 1.25, -3.0 }, 1.234, 4 };
    facts.drawn = LastDrawnShip { { 7.0, 8.05 }, "local" };
    facts.free_camera = true;
    auto const lines = render_diagnostics_lines(facts);
    // An assertion rather than an expectation, since the indexing below would run past the end of
    // a shorter list. The camera line moves from index 5 to index 7.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3], "pos 1.2 -3.0  heading 1.23  snaps 4");
    EXPECT_EQ(lines[4], "drawn 7.0 8.1 via local");
    EXPECT_TRUE(lines[7].find("free true") != std::string::npos);
}

TEST(RenderDiagnostics, NpcCountsByFactionAndRole)
{
    GameState game;
    // Only faction and role vary between these ships; the remaining fields are filler.
    auto npc = [](net::NpcFaction faction, net::NpcRole role) {
        return net::entity_static::Ship { "kestrel", "red",
            net::actor_identity::Npc { net::NpcIdentity { net::NpcId {}, "Wren", faction, role } }, {} };
    };
    game.entities[net::NetId { 1 }].static_data = npc(net::NpcFaction::HollowCrown, net::NpcRole::Pirate);
    game.entities[net::NetId { 2 }].static_data = npc(net::NpcFaction::StarwardVigil, net::NpcRole::Police);
    game.entities[net::NetId { 3 }].static_data = npc(net::NpcFaction::HollowCrown, net::NpcRole::Pirate);
    // Entities 4 and 5 must not be counted: five entities go in and a total of 3 comes out.
    game.entities[net::NetId { 4 }].static_data = cf::ship("Ada");
    game.entities[net::NetId { 5 }].static_data = cf::asteroid(0, 0, 10);
    NpcCounts const counts = count_npcs(game);
    EXPECT_EQ(counts.total, 3u);
    // The index is the faction's slot: none in the first, two crown ships in the second, one vigil
    // ship in the third.
    EXPECT_EQ(counts.by_faction, (std::array<uint32_t, 3> { 0, 2, 1 }));
    EXPECT_EQ(counts.by_role, (std::array<uint32_t, 4> { 0, 0, 2, 1 }));
}

TEST(RenderDiagnostics, PanelSlidersEditTheTuning)
{
    test::AccountUiHarness ui(800, 600);
    RenderTuning tuning;
    auto const facts = sample_facts();
    auto const panel = [&] {
        // A fixed position and width keep the slider where the pointer will press. A height of 0
        // lets ImGui fit the window to its content.
        ImGui::SetNextWindowPos({ 0, 0 });
        ImGui::SetNextWindowSize({ 460, 0 });
        ImGui::Begin("Render diagnostics");
        show_render_diagnostics(ui.context, tuning, facts);
        ImGui::End();
        return std::vector<ShellEvent> {};
    };
    // The window has to be submitted before it can be looked up by name, and ImGui sizes an
    // auto-fit window from the content measured in an earlier frame.
    ui.frame(panel);
    ui.frame(panel);
    ImGuiWindow* window = ImGui::FindWindowByName("Render diagnostics");
    ASSERT_TRUE(window);
    // The exposure slider is the panel's first row: press at its left end.
    ImVec2 const first_row = window->ContentRegionRect.Min;
    // Two pixels in from the left edge and half a frame height down, which lands inside the
    // slider's own frame.
    ui.move_pointer(first_row.x + 2, first_row.y + ImGui::GetFrameHeight() / 2);
    // A frame with the button still up lets the slider become hovered before the press arrives.
    ui.frame(panel);
    ui.pointer_down(true);
    ui.frame(panel);
    ui.frame(panel);
    ui.pointer_down(false);
    ui.frame(panel);
    EXPECT_LT(tuning.exposure, 0.2f) << "dragged to the slider's minimum, 0.1";
    EXPECT_EQ(tuning.bloom_strength, RenderTuning {}.bloom_strength) << "the other values stay";
}

TEST(WorldTransitionOverlay, BackdropOverTheScreenAndTheCardAboveIt)
{
    test::AccountUiHarness ui(1280, 720);
    TransitionOverlayTexts const texts { "Meridian / North Basin", "Requesting landing clearance" };
    for (int frame = 0; frame < 4; ++frame) // fonts install, then the windows size themselves
        ui.frame([&] {
            draw_world_transition_overlay(ui.context, 1280, 720, texts, 0.4f);
            return std::vector<ShellEvent> {};
        });
    ImGuiWindow* backdrop = ImGui::FindWindowByName("world_transition_backdrop");
    ImGuiWindow* card = ImGui::FindWindowByName("world_transition");
    ASSERT_TRUE(backdrop && card);
    // ImGui copies Active into WasActive when a new frame starts, so this reports on the frame
    // before the last one drawn.
    EXPECT_TRUE(backdrop->WasActive && card->WasActive);
    EXPECT_EQ(backdrop->Pos.x, 0);
    EXPECT_EQ(backdrop->Pos.y, 0);
    EXPECT_EQ(backdrop->Size.x, 1280);
    EXPECT_EQ(backdrop->Size.y, 720);
    // The card sizes itself, so its centre is compared with the middle of 1280x720, allowing one
    // pixel for rounding.
    auto const centre = ImVec2(card->Pos.x + card->Size.x / 2, card->Pos.y + card->Size.y / 2);
    EXPECT_NEAR(centre.x, 640, 1);
    EXPECT_NEAR(centre.y, 360, 1);
    ImGuiContext& g = *ui.context;
    // ImGui keeps its windows sorted back to front, so a higher index means drawn later and on
    // top.
    auto const order = [&](ImGuiWindow* window) {
        for (int i = 0; i < g.Windows.Size; ++i)
            if (g.Windows[i] == window)
                return i;
        return -1;
    };
    EXPECT_LT(order(backdrop), order(card)) << "the card is drawn above the backdrop";

    RgbaImage const picture = ui.paint();
    ASSERT_EQ(picture.width, 1280u);
    // A corner shows the backdrop's colour, (3, 5, 9).
    EXPECT_EQ(picture.pixels[0], 3);
    EXPECT_EQ(picture.pixels[1], 5);
    EXPECT_EQ(picture.pixels[2], 9);
    // The painted picture is also kept as an artifact for viewing; the folder is created first
    // because it may not exist yet.
    auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "play" / "world_transition.png";
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(test::write_png(path, picture));
}

TEST(WorldTransitionOverlay, FactsComeFromTheirOwnerWhenBound)
{
    // Declared before the play state, so it is destroyed after it.
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    EXPECT_FALSE(world_transition_facts(play).loading_world_name);
    // Once this callback is set, its facts are what world_transition_facts returns; before that
    // the loading name was empty.
    play.flight_view.transition_facts = [](const PlayState&) {
        TransitionOverlayFacts facts;
        facts.loading_world_name = "Meridian";
        facts.loading_progress = 0.5f;
        return facts;
    };
    auto const facts = world_transition_facts(play);
    EXPECT_EQ(world_transition_texts(play.world_transition, facts, std::nullopt),
        (TransitionOverlayTexts { "Meridian", "Loading world content" }));
    EXPECT_EQ(facts.loading_progress, 0.5f);
}

TEST(WorldTransitionOverlay, CharacterWorldStateGivesTheFacts)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    EXPECT_EQ(character_world_transition_facts(play).loading_world_name, std::nullopt);

    auto entry = std::make_unique<PendingWorldEntry>();
    entry->info.display = "Kepler Landing";
    // The slot takes ownership of the entry, leaving the local pointer null.
    play.character_play.world_slot = character_world_slot::Pending { std::move(entry) };
    TransitionOverlayFacts facts = character_world_transition_facts(play);
    EXPECT_EQ(facts.loading_world_name, "Kepler Landing");
    EXPECT_EQ(facts.loading_progress, 0.0f); // neither the collision world nor the scene is ready
    EXPECT_EQ(world_transition_texts(play.world_transition, facts, std::nullopt),
        (TransitionOverlayTexts { "Kepler Landing", "Loading world content" }));

    // With a scene hash now available, progress goes from 0.0 to 0.5: the scene is one of two
    // equal parts, and the collision world is still absent.
    play.character_play.services.scene_content_hash = [](uint32_t) -> std::optional<std::string> { return "00"; };
    EXPECT_EQ(character_world_transition_facts(play).loading_progress, 0.5f);

    // Leaving wins over loading: the entry is still pending, yet the title changes from Kepler
    // Landing to the generic one. The facts are a snapshot, so they are fetched again after the
    // flag changes.
    play.frame.leaving_character_world = true;
    facts = character_world_transition_facts(play);
    EXPECT_TRUE(facts.world_exit_under_way);
    EXPECT_EQ(world_transition_texts(play.world_transition, facts, std::nullopt),
        (TransitionOverlayTexts { "Character world", "Preparing transition" }));
}

} // namespace
} // namespace tervanix::client::play
