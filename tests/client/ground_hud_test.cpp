// The ground mission's HUD: tracers, muzzle flashes and hit markers of the
// recent shots, the edge cut of the screen projection, the objective panel's
// texts by state and its width, and the return countdown of a defeated pilot.

#include "client/ground/ground_combat_hud.h"
#include "client/ground/ground_mission_hud.h"

#include "tests/character/character_fixtures.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include <limits>

namespace tervanix::client {
namespace {

// Checks the pilot's combat and mission display by building small states by hand and comparing the
// models and draw lists computed from them, with no renderer. The camera helper gives the
// projection tests a 16:9 view of a point 0.9 m above the origin. Hand-made shot records feed the
// tracers, the hit markers and the damage chevron, and objective and character states feed the
// panel models, whose texts are compared word for word. The pointer test is the one that runs the
// interface toolkit, because pointer capture shows up only over several laid-out frames.
engine::Camera camera_over_origin()
{
    engine::FollowCamera follow;
    follow.target = { 0, 0, 0.9 };
    follow.aspect = 1280.0 / 720.0;
    return engine::default_camera_looking_at(follow);
}

// Ids are given as plain numbers and wrapped here. Without a hit the event's optional id stays
// empty, which stands for a shot that struck no actor.
ShotRecord shot(uint32_t shooter, net::Vec3 origin, net::Vec3 end, std::optional<uint32_t> hit = {}, bool killed = false)
{
    ShotRecord record;
    record.event.shooter = net::NetId { shooter };
    record.event.origin = origin;
    record.event.end = end;
    if (hit)
        record.event.hit = net::NetId { *hit };
    record.event.killed = killed;
    return record;
}

// How long the tracer of a shot `length` metres long stays up, by frames of 5 ms.
double tracer_seen_for(double length)
{
    GroundVisuals visuals;
    visuals.shots = { shot(1, { 0, 0, 1 }, { length, 0, 1 }) };
    // Holds the time of the last frame that drew a beam, so 0 means that none was drawn. The loop
    // stops after 79 frames, at 0.395 s, so a tracer that lived longer would be cut short here.
    double seen = 0;
    for (int frame = 1; frame < 80; ++frame) {
        // A fresh list for each frame, so that a beam found in it was drawn in this very frame.
        engine::DrawList draw;
        update_ground_shot_visuals(visuals, draw, { 0, 0, 0 }, 0.005, 1);
        if (!draw.beams.empty())
            seen = frame * 0.005;
    }
    return seen;
}

TEST(GroundCombatHud, TracersLastWhileTheRoundFliesAndFlashesLightTheMuzzle)
{
    EXPECT_NEAR(tracer_duration(40), 0.075, 1e-12);
    EXPECT_NEAR(tracer_duration(4), 0.03, 1e-12);
    EXPECT_EQ(tracer_duration(200), TRACER_LONGEST);
    // Visibility is sampled every 5 ms, so the tolerance is one frame plus a little for rounding:
    // for 40 m the last frame with a beam may fall at 0.065, 0.070 or 0.075 s.
    EXPECT_NEAR(tracer_seen_for(40), 0.070, 0.0051);
    EXPECT_NEAR(tracer_seen_for(4), 0.025, 0.0051);

    GroundVisuals visuals;
    // Shooter 1 is the pilot, whose id goes last into the update. The second shot is 0.4 m long,
    // between the limits of 0.36 m for a tracer and 0.45 m for a muzzle light, so it must give a
    // beam and no light.
    visuals.shots = { shot(1, { 0, 0, 1 }, { 10, 0, 1 }), shot(2, { 0, 0, 1 }, { 0.4, 0, 1 }) };
    engine::DrawList draw;
    update_ground_shot_visuals(visuals, draw, { 0, 0, 0 }, 0.01, 1);
    ASSERT_EQ(draw.lights.size(), 1u) << "a shot shorter than 0.45 m has no muzzle light";
    EXPECT_EQ(draw.lights[0].range, 2.0f);
    EXPECT_EQ(draw.lights[0].outer_cone, -1.0f);
    EXPECT_NEAR(draw.lights[0].intensity, 7.5f, 1e-4);
    // The light stands 0.4 m along the shot from its origin, not at the origin itself.
    EXPECT_EQ(draw.lights[0].position, glm::vec3(0.4f, 0, 1));
    ASSERT_EQ(draw.beams.size(), 2u) << "the short shot's head is past 0.36 m, so it shows";
    EXPECT_EQ(draw.beams[0].intensity, 3.2f) << "the pilot's own tracer is brighter";
    EXPECT_EQ(draw.beams[1].intensity, 2.5f);

    // Comparisons with NaN are false, so a record aged by such a frame could never be found too
    // old. The update has to drop it explicitly.
    update_ground_shot_visuals(visuals, draw, { 0, 0, 0 }, std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_TRUE(visuals.shots.empty()) << "a frame of no finite length ends every record";
}

TEST(GroundCombatHud, PointsNearTheScreenEdgeAreNotMarked)
{
    engine::Camera const camera = camera_over_origin();
    EXPECT_TRUE(project_to_screen(camera, { 0, 0, 0.9 }, 1280, 720));
    // A screen without width and a point at infinity both yield an empty result instead of a
    // position, so callers have to test it before use.
    EXPECT_FALSE(project_to_screen(camera, { 0, 0, 0.9 }, 0, 720));
    EXPECT_FALSE(project_to_screen(camera, { std::numeric_limits<double>::infinity(), 0, 0 }, 1280, 720));
    // Walk a point along the screen's horizontal until it is cut.
    double const half_width = 24.0 * 1280 / 720 / 2;
    // This axis is perpendicular to the viewing direction, so a point moved along it keeps its
    // depth and shifts only sideways on the screen.
    glm::dvec3 const right = glm::normalize(glm::cross(camera.forward, camera.up));
    auto at = [&](double share) { return glm::dvec3(0, 0, 0.9) + right * (half_width * share); };
    // Half the visible width is 24 * 1280 / 720 / 2 = 21.33 m. The point at 19.84 m is still
    // marked and the one at 20.27 m is not, so the cut lies between 93 and 95 percent of the way
    // to the edge.
    EXPECT_TRUE(project_to_screen(camera, at(0.93), 1280, 720));
    EXPECT_FALSE(project_to_screen(camera, at(0.95), 1280, 720));
}

TEST(GroundCombatHud, OneMarkerPerActorTheNewestShotHit)
{
    engine::Camera const camera = camera_over_origin();
    GroundVisuals visuals;
    // Shots are stored oldest first. Actor 8 is hit twice by the pilot and the second hit kills,
    // actor 9 is hit once, and the last shot comes from actor 2 and strikes the pilot. That last
    // one must not become a hit marker, but it is what the chevron needs.
    visuals.shots = { shot(1, { 0, 0, 1 }, { 3, 0, 1 }, 8), shot(1, { 0, 0, 1 }, { 3, 1, 1 }, 8, true),
        shot(1, { 0, 0, 1 }, { -3, 0, 1 }, 9), shot(2, { 5, 5, 1 }, { 0, 0, 1 }, 1) };
    auto const markers = hit_markers(visuals, camera, 1280, 720, 1);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_FALSE(markers[0].killed) << "the newest shot comes first: the other actor";
    EXPECT_TRUE(markers[1].killed) << "of the two at one actor, the newer killed it";

    character::CharacterState own = character::fixtures::standing_character();
    auto const chevron = damage_chevron(visuals, camera, 1280, 720, 1, own);
    ASSERT_TRUE(chevron) << "the alien's shot at the pilot";
    // The first counter is the health, so 0 means defeated.
    own.combat.counters[0] = 0;
    EXPECT_FALSE(damage_chevron(visuals, camera, 1280, 720, 1, own)) << "not once defeated";

    character::CharacterState strong = character::fixtures::standing_character();
    strong.combat.counters[0] = 150;
    EXPECT_EQ(health_share(strong), 1.0f) << "a full bar, never a longer one";
}

net::GroundObjectiveStatus status(net::GroundObjectivePhase phase, uint16_t guards = 0,
    std::optional<uint32_t> activator = {}, std::optional<uint64_t> end = {})
{
    net::GroundObjectiveStatus s;
    s.phase = phase;
    s.guards_remaining = guards;
    if (activator)
        s.activator = net::NetId { *activator };
    s.channel_end_tick = end;
    return s;
}

TEST(GroundMissionHud, TheObjectivePanelSaysWhatToDoNext)
{
    using P = net::GroundObjectivePhase;
    struct Case {
        const char* name;
        net::GroundObjectiveStatus status;
        double distance;
        std::vector<std::string> lines;
        std::optional<float> progress;
        bool button;
    };
    // Tick 1000 is the present and id 7 the pilot. An override ending at 1090 is 90 ticks away and
    // shows progress 0, one ending at 1000 is complete and shows 1. Guards still standing withhold
    // the button even at 1 m. The reach includes 2.5 m exactly, while 2.51 m takes the button away
    // and adds a distance line rounded to whole metres.
    Case const cases[] = {
        { "guards", status(P::RelayOnline, 3), 1, { "Eliminate the relay guards", "3 guards remaining" }, {}, false },
        { "the pilot's own override", status(P::RelayOnline, 0, 7, 1090), 1, { "Disabling relay" }, 0.0f, false },
        { "another's override, done", status(P::RelayOnline, 0, 8, 1000), 1, { "Relay override in progress" }, 1.0f, false },
        { "at exactly 2.5 m", status(P::RelayOnline), 2.5, { "Disable the relay" }, {}, true },
        { "at 2.51 m", status(P::RelayOnline), 2.51, { "Disable the relay", "Relay console  3 m" }, {}, false },
        { "the commander", status(P::CommanderActive), 9, { "Defeat the commander", "Command bay breached" }, {}, false },
        { "cleared", status(P::Cleared), 9,
            { "Extract to a friendly station", "Commander defeated", "Loose parts remain unsecured." }, {}, false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        GroundObjectiveState objective;
        objective.relay_position = net::Vec3 { c.distance, 0, 0 };
        objective.status = c.status;
        character::CharacterState character = character::fixtures::standing_character();
        character.tick = 1000;
        auto const model = objective_panel_model(objective, character, net::NetId { 7 }, true, std::chrono::steady_clock::now());
        ASSERT_TRUE(model);
        std::vector<std::string> lines;
        for (const HudLine& line : model->lines)
            lines.push_back(line.text);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(model->progress, c.progress);
        // Compares only whether there is a button, not whether it can be pressed.
        EXPECT_EQ(model->button_enabled.has_value(), c.button);
    }
    // Without a known relay position and status there is no panel at all, rather than an empty
    // one.
    GroundObjectiveState unknown;
    EXPECT_FALSE(objective_panel_model(unknown, character::fixtures::standing_character(), net::NetId { 7 }, true,
        std::chrono::steady_clock::now()));
    EXPECT_EQ(objective_panel_width(200, 12), 156.0f);
    EXPECT_EQ(objective_panel_width(100, 12), 100.0f) << "a narrow screen";
    EXPECT_EQ(objective_panel_width(1280, 12), 262.0f) << "a wide one";
}

TEST(GroundMissionHud, ADefeatedPilotCountsDownToTheReturn)
{
    struct Case {
        uint64_t since_defeat;
        uint64_t seconds;
        const char* label;
    };
    // The wait is 150 ticks at 30 a second, and a started second counts in full: 119 ticks after
    // the defeat 31 remain, which shows 2, while at 120 the remaining 30 show 1. The button opens
    // only when nothing remains, at 150.
    Case const cases[] = {
        { 0, 5, "Return to Boarding (5)" },
        { 119, 2, "Return to Boarding (2)" },
        { 120, 1, "Return to Boarding (1)" },
        { 149, 1, "Return to Boarding (1)" },
        { 150, 0, "Return to Boarding" },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.since_defeat);
        character::CharacterState defeated = character::fixtures::standing_character();
        defeated.combat.counters[0] = 0;
        defeated.combat.damage_tick = 1000;
        defeated.tick = 1000 + c.since_defeat;
        EXPECT_EQ(return_countdown_seconds(defeated), c.seconds);
        CombatPanelModel const model = combat_panel_model(defeated, false, false);
        EXPECT_EQ(model.return_label, std::optional<std::string>(c.label));
        EXPECT_EQ(model.return_enabled, c.seconds == 0);
        // The last argument says that the return was already asked for, which keeps the button
        // disabled even in the case where the countdown is over.
        EXPECT_FALSE(combat_panel_model(defeated, false, true).return_enabled) << "held after a click";
    }
    CombatPanelModel const alive = combat_panel_model(character::fixtures::standing_character(), true, false);
    EXPECT_EQ(alive.health, "100 HP");
    EXPECT_FALSE(alive.return_label);
    EXPECT_TRUE(alive.boarding_zone);
}

// Whether the toolkit keeps the pointer resting on the middle of the combat
// card of `own`, after the frames that lay the card out.
bool combat_card_takes_the_pointer(const character::CharacterState& own)
{
    // A new context becomes current only when no other one is, so it must be destroyed at the end
    // for the next call to get its own.
    ImGuiContext* ui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps window settings from being read from or written to disk, so no stored layout can
    // influence the result.
    io.IniFilename = nullptr;
    io.DisplaySize = { 1600, 900 };
    io.DeltaTime = 1.0f / 30;
    // No rendering backend prepares the fonts here, and the atlas has to be built before the first
    // frame starts.
    io.Fonts->Build();
    GroundVisuals visuals;
    bool taken = false;
    for (int frame = 0; frame < 4; ++frame) {
        io.MousePos = { 800, 900 - 28 - 20 };
        ImGui::NewFrame();
        // The toolkit decides this in NewFrame from the windows of earlier frames, so the first
        // frame cannot yet know the card. Only the value of the last frame is returned.
        taken = io.WantCaptureMouse;
        show_ground_combat_hud(visuals, ui, own, {}, {}, false);
        ImGui::Render();
    }
    ImGui::DestroyContext(ui);
    return taken;
}

TEST(GroundMissionHud, OnlyACardWithAButtonKeepsThePointerFromTheRifle)
{
    character::CharacterState alive = character::fixtures::standing_character();
    EXPECT_FALSE(combat_card_takes_the_pointer(alive)) << "held fire over the health card still fires";
    character::CharacterState defeated = alive;
    defeated.combat.counters[0] = 0;
    EXPECT_TRUE(combat_card_takes_the_pointer(defeated)) << "the Return to Boarding button takes its clicks";
}

} // namespace
} // namespace tervanix::client
