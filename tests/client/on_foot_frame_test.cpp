// The pure rules of the on-foot frame: the fixed-tick budget, the view clock,
// the facing from the right stick and the mouse cursor, the movement relative
// to the screen, dry fire and the follow camera.

#include "client/ground/on_foot_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace tervanix::client {
namespace {

// Checks the on-foot rules as plain functions that take a frame's values and give back the next
// state, so no window, world or server is needed. The tick budget, the view clock and dry fire run
// through tables of named cases. The facing tests place a camera over the origin and project world
// points to pixels, so the expected angles follow from geometry and not from typed coordinates.
// update_facing keeps no state between calls: the test carries its outcome into the next inputs by
// hand. This NaN stands for broken input, which must leave the state as it was.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The follow camera over a character standing at the origin, on a 1280 x 720 surface.
engine::Camera camera_over(glm::dvec3 feet)
{
    // The target lies 0.9 above the feet, the same point that the facing test projects as the
    // middle of the character. The aspect must match the 1280 x 720 passed to cursor_yaw and
    // update_facing, or the projected pixels would not map back.
    engine::FollowCamera follow;
    follow.target = feet + glm::dvec3(0, 0, 0.9);
    follow.aspect = 1280.0 / 720.0;
    return engine::default_camera_looking_at(follow);
}

// Where a world point lands on the 1280 x 720 surface.
glm::dvec2 screen_of(const engine::Camera& camera, glm::dvec3 point)
{
    // The matrix works relative to the eye, so the eye is subtracted first, and in doubles, before
    // the result is narrowed to float.
    glm::vec4 const clip = engine::camera_view_proj(camera) * glm::vec4(glm::vec3(point - camera.eye), 1.0f);
    // Dividing by w gives -1 to 1 on each axis, and y is flipped because pixels count downwards:
    // (0, 0) lands on (640, 360), and y = 1 on the top row.
    return { (clip.x / clip.w + 1) / 2 * 1280, (1 - clip.y / clip.w) / 2 * 720 };
}

TEST(OnFootTicks, AFrameMakesItsTicksDueWithAtMostASecondOfBacklog)
{
    struct Case {
        const char* name;
        double accumulator;
        double dt;
        uint32_t ticks;
        double left;
    };
    // The backlog is capped at thirty ticks. 0.03 + 1.0 = 1.03 s is over the cap, so thirty come
    // due and nothing is left. Below the cap the rest is carried: 0.01 + 0.25 = 0.26 s holds seven
    // ticks of about 0.0333 s and leaves about 0.0267 s.
    Case const cases[] = {
        { "a 1 s frame is a hair short of thirty ticks", 0, 1.0, 29, 1.0 - 29 * ON_FOOT_TICK_SECONDS },
        { "a 3 s stall gives thirty ticks and leaves nothing", 0, 3.0, 30, 0 },
        { "a backlog of almost a tick and a 1 s frame give thirty", 0.03, 1.0, 30, 0 },
        { "a frame at 4 frames a second gives seven and carries the rest", 0.01, 0.25, 7, 0.26 - 7 * ON_FOOT_TICK_SECONDS },
        { "a frame at 3 frames a second gives nine and carries the rest", 0, 1.0 / 3.0, 9, 1.0 / 3.0 - 9 * ON_FOOT_TICK_SECONDS },
        { "0.02 s gives none", 0, 0.02, 0, 0.02 },
        { "a second 0.02 s gives one", 0.02, 0.02, 1, 0.04 - ON_FOOT_TICK_SECONDS },
        { "a negative frame adds nothing", 0.01, -1, 0, 0.01 },
        { "a frame of no finite length adds nothing", 0.01, nan, 0, 0.01 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TickBudget const budget = take_due_ticks(c.accumulator, c.dt);
        EXPECT_EQ(budget.ticks, c.ticks);
        EXPECT_NEAR(budget.accumulator, c.left, 1e-12);
    }
    EXPECT_EQ(take_due_ticks(0, 3.0).accumulator, 0.0) << "thirty ticks are exactly the backlog";
    EXPECT_NEAR(take_due_ticks(0.02, 0.02).accumulator, 0.0067, 1e-4);
}

TEST(OnFootViewClock, FollowsTheServerTwoTicksBehindAndSnapsBack)
{
    struct Case {
        const char* name;
        double clock;
        uint64_t server;
        double dt;
        double after;
    };
    // With the server at 1000 the base is 998. From 996, 0.1 s adds three ticks and gives 999; a
    // whole second would add thirty, but the clock is held at 1003. A clock at 990 or 1002 jumps
    // to 998, while 994 still runs. With the server at 1, two less would wrap around in an
    // unsigned number, so the base stays at 0.
    Case const cases[] = {
        { "far behind snaps to the server less two", 990, 1000, 0.1, 998 },
        { "inside the window runs at 30 ticks a second", 996, 1000, 0.1, 999 },
        { "never more than three ahead", 996, 1000, 1.0, 1003 },
        { "ahead of the window snaps back", 1002, 1000, 0.1, 998 },
        { "at the window's low edge still runs", 994, 1000, 0.1, 997 },
        { "near the start of time the base is 0", 50, 1, 0.1, 0 },
        { "a frame of no finite length holds it", 999, 1000, nan, 999 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(advance_view_clock(c.clock, c.server, c.dt), c.after, 1e-9);
    }
}

TEST(OnFootFacing, TheStickAndTheCursorTurnTheCharacter)
{
    glm::dvec3 const feet { 0, 0, 0 };
    engine::Camera const camera = camera_over(feet);
    glm::dvec2 const centre = screen_of(camera, feet + glm::dvec3(0, 0, 0.9));
    double const yaw = engine::default_camera_yaw();

    EXPECT_NEAR(*stick_yaw(yaw, { 0, 1 }), yaw, 1e-6) << "stick up faces up the screen";
    EXPECT_FALSE(stick_yaw(yaw, { 0, 1e-5 })) << "a stick at rest turns nothing";
    EXPECT_FALSE(stick_yaw(yaw, { nan, 1 }));

    // A point north-east of the character is up the screen.
    auto const east = cursor_yaw(camera, screen_of(camera, { 4, 0, 1.2 }), 1280, 720, feet);
    ASSERT_TRUE(east);
    EXPECT_NEAR(*east, 0.0f, 1e-3);
    // (10, 10) is about 14.1 px from the centre and too close to give a direction. The next line
    // shows that the limit itself, 16 px, already counts.
    EXPECT_FALSE(cursor_yaw(camera, centre + glm::dvec2(10, 10), 1280, 720, feet)) << "within 16 px of the chest";
    EXPECT_TRUE(cursor_yaw(camera, centre + glm::dvec2(16, 0), 1280, 720, feet)) << "16 px away counts";
    EXPECT_FALSE(cursor_yaw(camera, { -1, 100 }, 1280, 720, feet)) << "left of the window";
    EXPECT_FALSE(cursor_yaw(camera, { 100, 721 }, 1280, 720, feet)) << "below the window";
    EXPECT_FALSE(cursor_yaw(camera, { nan, 100 }, 1280, 720, feet));
}

TEST(OnFootFacing, TheCursorTakesTheFacingBackFromTheStickOnlyOnceItMoves)
{
    glm::dvec3 const feet { 0, 0, 0 };
    engine::Camera const camera = camera_over(feet);
    glm::dvec2 const east = screen_of(camera, { 4, 0, 1.2 });
    FacingInputs in;
    in.feet = feet;
    in.input_active = true;
    // Cursor and baseline start on the same pixel, which means that the mouse has not moved.
    in.cursor = east;
    in.cursor_baseline = east;

    in.look_stick = { -1, 0 }; // stick left
    FacingOutcome after_stick = update_facing(in, camera, 1280, 720);
    ASSERT_TRUE(after_stick.facing_override);
    EXPECT_TRUE(after_stick.stick_facing);
    float const stick_facing = *after_stick.facing_override;
    // The cursor points to yaw 0, so a facing more than 1 radian away can only come from the
    // stick.
    EXPECT_GT(std::abs(stick_facing), 1.0f);

    in.look_stick = { 0, 0 };
    // The outcome goes back in as the next frame's input. Without the flag and the baseline, a
    // mouse at rest could not be told from one that has moved.
    in.facing_override = after_stick.facing_override;
    in.stick_facing = true;
    in.cursor_baseline = after_stick.cursor_baseline;
    FacingOutcome const resting = update_facing(in, camera, 1280, 720);
    EXPECT_EQ(resting.facing_override, stick_facing) << "a resting mouse leaves the stick's facing";
    EXPECT_TRUE(resting.stick_facing);

    in.cursor = east + glm::dvec2(0.4, 0);
    FacingOutcome const nudged = update_facing(in, camera, 1280, 720);
    EXPECT_EQ(nudged.facing_override, stick_facing) << "0.4 px is not a move";

    // Moves are measured from the baseline, so it is set to east again and 0.6 px is the whole
    // distance. The limit lies between 0.4 and 0.6 px.
    in.cursor_baseline = east;
    in.cursor = east + glm::dvec2(0.6, 0);
    FacingOutcome const moved = update_facing(in, camera, 1280, 720);
    ASSERT_TRUE(moved.facing_override);
    EXPECT_NEAR(*moved.facing_override, 0.0f, 1e-2) << "moving the mouse turns the character to it";
    EXPECT_FALSE(moved.stick_facing);

    // With the stick's hold released, the cursor would turn the character to about 0. That the
    // facing stays at 1.0 is therefore due to the open panel, and further down to the pointer
    // being taken.
    in.stick_facing = false;
    in.panel_open = true;
    in.facing_override = 1.0f;
    EXPECT_EQ(update_facing(in, camera, 1280, 720).facing_override, 1.0f) << "an open panel freezes the facing";
    in.panel_open = false;
    in.pointer_taken = true;
    EXPECT_EQ(update_facing(in, camera, 1280, 720).facing_override, 1.0f) << "the pointer over the interface";
}

TEST(OnFootMovement, TheKeysMoveRelativeToTheScreen)
{
    float const camera_yaw = float(engine::default_camera_yaw());
    // W (screen up) with the character facing east: the controller reads x to
    // the right and y forward, so the world direction is (y, -x) facing east.
    auto const w_facing_east = screen_relative_move({ 0, 1 }, 0.0f, camera_yaw);
    EXPECT_NEAR(w_facing_east[1], std::sqrt(0.5), 1e-6) << "world east";
    EXPECT_NEAR(-w_facing_east[0], std::sqrt(0.5), 1e-6) << "world north";
    // The input has length 1 already, and rounding in the rotation could carry it just above. The
    // result must not exceed 1.
    auto const diagonal = screen_relative_move({ std::sqrt(0.5), std::sqrt(0.5) }, 0.3f, camera_yaw);
    EXPECT_LE(std::hypot(diagonal[0], diagonal[1]), 1.0f);
}

TEST(OnFootDryFire, OnePressWithAnEmptyMagazineClicksOnce)
{
    // In this set every condition for the click holds. Each refused case below changes one fact of
    // it, so a failure names the condition that was missed.
    DryFireFacts const ready { .fire = true, .fire_was_held = false, .hostile = true, .alive = true,
        .magazine_empty = true, .weapon_in_hands = true, .weapon_action_running = false, .has_encounter = true,
        .outside_protected_zone = true };
    struct Case {
        const char* name;
        DryFireFacts facts;
        bool clicks;
    };
    // Works on a copy, so no case sees the change made for another.
    auto with = [&](auto change) {
        DryFireFacts f = ready;
        change(f);
        return f;
    };
    Case const cases[] = {
        { "the press", ready, true },
        { "held from the frame before", with([](auto& f) { f.fire_was_held = true; }), false },
        { "inside the protected zone", with([](auto& f) { f.outside_protected_zone = false; }), false },
        { "rounds in the magazine", with([](auto& f) { f.magazine_empty = false; }), false },
        { "a neutral world", with([](auto& f) { f.hostile = false; }), false },
        { "reloading", with([](auto& f) { f.weapon_action_running = true; }), false },
        { "holstered", with([](auto& f) { f.weapon_in_hands = false; }), false },
        { "defeated", with([](auto& f) { f.alive = false; }), false },
        { "no encounter", with([](auto& f) { f.has_encounter = false; }), false },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dry_fire_due(c.facts), c.clicks);
    }
}

TEST(OnFootCamera, SnapsOnTheFirstFrameThenEases)
{
    OnFootCamera camera;
    follow_character(camera, { 10, 0, 0.9 }, true, 0.016);
    EXPECT_EQ(camera.view.target, glm::dvec3(10, 0, 0.9));
    // Without the snap flag the view covers only a part of the way: 0.12 s gives 1 - e^-1, about
    // 0.632, so x goes from 10 to about 10.632. desired_target takes the full 11 at once.
    follow_character(camera, { 11, 0, 0.9 }, false, 0.12);
    EXPECT_NEAR(camera.view.target.x, 10 + (1 - std::exp(-1.0)), 1e-9);
    EXPECT_EQ(camera.desired_target, glm::dvec3(11, 0, 0.9));
    glm::dvec3 const before = camera.view.target;
    // Even with the snap flag set, a target that is not finite is ignored, and both the view and
    // desired_target keep their last good values.
    follow_character(camera, { nan, 0, 0 }, true, nan);
    EXPECT_EQ(camera.view.target, before) << "the camera never moves on non-finite input";
    EXPECT_EQ(camera.desired_target, glm::dvec3(11, 0, 0.9));

    // Ten steps would shrink the height of 24 to about 5.9, below the lower limit.
    zoom_on_foot_camera(camera, 10);
    EXPECT_EQ(camera.view.view_height, 10.0) << "24 x 1.15^-10 is clamped to 10";
    zoom_on_foot_camera(camera, nan);
    EXPECT_EQ(camera.view.view_height, 10.0);
}

} // namespace
} // namespace tervanix::client
