// Placing a station's building zone from the flight view: where the zone's
// centre goes for a cursor point, what a frame's pointer and keys do to an
// open placement, how often the server is asked to check it, the neutral
// ship input while it is open, and the box and the location marker the
// flight render draws.

#include "client/play/flight_frame.h"
#include "client/play/flight_placement.h"
#include "client/play/play_events.h"
#include "client/player_station/station_placement.h"
#include "client/settings/input_bindings.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <numbers>
#include <vector>

namespace tervanix::client::play {
namespace {

namespace cf = client::fixture;
using namespace std::chrono_literals;
constexpr double pi = std::numbers::pi;

// The distance from ship to centre is clamped to 500..2000 m while the direction to the cursor is
// kept. The ship's heading matters only when the cursor gives no direction: no point at all, or a
// point on the ship itself.
TEST(PlacementCentre, HeldBetween500And2000MetresAlongTheCursor)
{
    // Away from the origin, so a result computed from the cursor's absolute position instead of
    // its offset from the ship fails.
    glm::dvec2 const ship { 1000, -500 };
    struct Case {
        const char* name;
        double heading;
        std::optional<glm::dvec2> point;
        glm::dvec2 expected;
    };
    // The 5 km offset (-3000, -4000) is 5000 long and is scaled by 2000/5000 to (-1200, -1600).
    // The offset (300, 400) is exactly 500 long and stays as it is. The last two cases follow the
    // heading: pi/2 points along +y, pi along -x. A zero offset has no direction to normalise, so
    // the heading replaces it at the minimum distance.
    Case const cases[] = {
        { "100 m away: 500 m", 0, ship + glm::dvec2(0, 100), ship + glm::dvec2(0, 500) },
        { "5 km away: 2000 m", 0, ship + glm::dvec2(-3000, -4000), ship + glm::dvec2(-1200, -1600) },
        { "1200 m away: there", 0, ship + glm::dvec2(1200, 0), ship + glm::dvec2(1200, 0) },
        { "exactly 500 m", 0, ship + glm::dvec2(300, 400), ship + glm::dvec2(300, 400) },
        { "no point: 700 m ahead", pi / 2, std::nullopt, ship + glm::dvec2(0, 700) },
        { "the ship's own spot: 500 m ahead", pi, ship, ship + glm::dvec2(-500, 0) },
    };
    for (auto const& c : cases) {
        glm::dvec2 const centre = placement_centre(ship, c.heading, c.point);
        EXPECT_NEAR(centre.x, c.expected.x, 1e-6) << c.name;
        EXPECT_NEAR(centre.y, c.expected.y, 1e-6) << c.name;
    }
}

// Drives the placement functions directly on a play state with no server behind it. What they
// would ask of the server collects in the player station's outbox, and the tests read that back
// through previews() and claims().
class StationPlacementTest : public ::testing::Test {
protected:
    StationPlacementTest() : m_play(fixture::play_state(m_commands)) { }

    // A placement whose spot the server has just approved.
    void open_placement(double heading = 0)
    {
        // Having `previewed` equal `current` is what makes the spot approved. Any later change to
        // the position or heading breaks that match and calls for a new check.
        PlacementSession placement;
        placement.current = { 700, 0, heading, cf::home_zone };
        placement.previewed = placement.current;
        placement.name = "Outpost Nine";
        m_play.player_station.placement = placement;
        // Requests left by an earlier case would otherwise be counted in the next one.
        m_play.player_station.outbox.clear();
    }

    // Scans the outbox again on each call and returns copies in the order the requests were
    // queued, so index 0 is the oldest check since the outbox was last cleared.
    std::vector<net::station_request::PreviewPlacement> previews() const
    {
        std::vector<net::station_request::PreviewPlacement> out;
        for (auto const& request : m_play.player_station.outbox)
            if (auto const* preview = std::get_if<net::station_request::PreviewPlacement>(&request))
                out.push_back(*preview);
        return out;
    }

    // Counts commits queued since the outbox was last cleared; queuing one is how a claim shows
    // here.
    int claims() const
    {
        return int(std::ranges::count_if(m_play.player_station.outbox, [](auto const& request) {
            return std::holds_alternative<net::station_request::CommitPlacement>(request);
        }));
    }

    // Declared before m_play because members are initialised in declaration order and m_play is
    // built from it.
    Receiver<NetCommand> m_commands;
    PlayState m_play;
    // At the origin with heading 0, so a cursor point is also its offset from the ship. The opened
    // spot (700, 0) lies within 500..2000 m, so pointing at it leaves it in place.
    sim::ShipPose const m_ship { { 0, 0 }, 0 };
    // Read once, so the tests step time by exact offsets from it and don't depend on how fast they
    // run.
    PlayInstant const m_now = PlayClock::now();
};

TEST_F(StationPlacementTest, PointerAndKeysMoveTurnAndClaim)
{
    struct Case {
        const char* name;
        PlacementInput input;
        glm::dvec2 centre;
        double heading;
        int claims;
    };
    // 3000 m from the ship, so a free pointer puts the centre at the 2000 m limit, (0, 2000).
    glm::dvec2 const far_point { 0, 3000 };
    // The input's fields are the cursor point, whether the pointer is free, whether it was
    // clicked, and the quarter turns. Turning works even with a busy pointer, while moving and
    // claiming need a free one. A click that also moves the centre claims nothing, since the new
    // spot no longer matches the approved one. One turn back from 0 is -pi/2, which is kept as 3 *
    // pi / 2.
    Case const cases[] = {
        { "the pointer moves the centre", { far_point, true, false, 0 }, { 0, 2000 }, 0, 0 },
        { "a busy pointer leaves it", { far_point, false, false, 0 }, { 700, 0 }, 0, 0 },
        { "a click on the approved spot claims", { glm::dvec2 { 700, 0 }, true, true, 0 }, { 700, 0 }, 0, 1 },
        { "a click that moves the zone waits for its preview", { far_point, true, true, 0 }, { 0, 2000 }, 0, 0 },
        { "a click over the UI claims nothing", { far_point, false, true, 0 }, { 700, 0 }, 0, 0 },
        { "E turns forward", { far_point, false, false, 1 }, { 700, 0 }, pi / 2, 0 },
        { "Q turns back", { far_point, false, false, -1 }, { 700, 0 }, 3 * pi / 2, 0 },
        { "E with the pointer free", { far_point, true, false, 1 }, { 0, 2000 }, pi / 2, 0 },
    };
    for (auto const& c : cases) {
        // Reopened for each case, so no move, turn or claim carries over to the next.
        open_placement();
        apply_station_placement(m_play, c.input, m_ship, m_now);
        auto const& spot = m_play.player_station.placement->current;
        EXPECT_NEAR(spot.x, c.centre.x, 1e-9) << c.name;
        EXPECT_NEAR(spot.y, c.centre.y, 1e-9) << c.name;
        EXPECT_NEAR(spot.heading, c.heading, 1e-12) << c.name;
        EXPECT_EQ(claims(), c.claims) << c.name;
    }

    // With no placement open, an input that moves, clicks and turns at once must neither queue a
    // claim nor open a placement.
    m_play.player_station.placement.reset();
    m_play.player_station.outbox.clear();
    apply_station_placement(m_play, { far_point, true, true, 1 }, m_ship, m_now);
    EXPECT_FALSE(m_play.player_station.placement);
    EXPECT_EQ(claims(), 0) << "no placement, nothing to claim";
}

TEST_F(StationPlacementTest, NonFiniteCentreKeepsThePlace)
{
    open_placement();
    // Only x is not a number, yet the finite y of 5 is dropped too: a point is taken whole or not
    // at all. A NaN stored in the spot would compare unequal to everything, itself included, so it
    // could never match an approved one.
    move_station_placement(m_play, { std::nan(""), 5 }, m_now);
    EXPECT_EQ(m_play.player_station.placement->current.x, 700);
    EXPECT_EQ(m_play.player_station.placement->current.y, 0);
}

TEST_F(StationPlacementTest, ChecksAskedAtMostEvery120Milliseconds)
{
    open_placement();
    // The first move is asked at once, as no earlier check holds it back.
    move_station_placement(m_play, { 0, 800 }, m_now);
    ASSERT_EQ(previews().size(), 1u);
    EXPECT_EQ(previews()[0].placement, (net::StationPlacement { cf::home_zone, { 0, 800 }, 0 }));
    EXPECT_TRUE(m_play.player_station.placement->preview_pending);

    // 50 ms is inside the interval, so this check is held back. The same point at exactly 120 ms
    // is asked, so the limit is inclusive and the held-back check is not lost. No answer arrives
    // in this test, which shows that a pending check doesn't block a newer one.
    move_station_placement(m_play, { 0, 900 }, m_now + 50ms);
    EXPECT_EQ(previews().size(), 1u) << "50 ms after the last check";
    move_station_placement(m_play, { 0, 900 }, m_now + 120ms);
    ASSERT_EQ(previews().size(), 2u);
    EXPECT_EQ(previews()[1].placement.pos, (net::Vec2 { 0, 900 })) << "the later position";
    EXPECT_GT(previews()[1].request, previews()[0].request);

    // 880 ms after the last check, so the interval is not what stops this one.
    move_station_placement(m_play, { 0, 900 }, m_now + 1s);
    EXPECT_EQ(previews().size(), 2u) << "the same placement is not asked again";
    // The position is unchanged; the new heading alone calls for a check.
    rotate_station_placement(m_play, 1, m_now + 2s);
    ASSERT_EQ(previews().size(), 3u);
    EXPECT_NEAR(previews()[2].placement.heading, pi / 2, 1e-12);
}

// A still pointer over space gives a centre that differs in its last bits
// from frame to frame; the approved spot stays approved (and claimable), and
// only a move a player makes asks again.
TEST_F(StationPlacementTest, AStillPointerKeepsTheApprovedSpot)
{
    open_placement();
    auto const& placement = *m_play.player_station.placement;
    // Offsets of up to 0.4 mm count as still, while the 1 cm further down counts as a move.
    glm::dvec2 const wanders[] = { { 700 + 1e-10, 2e-11 }, { 700 - 3e-11, -1e-11 }, { 700 + 4e-4, 0 } };
    auto at = m_now;
    for (auto const point : wanders) {
        // Longer than the 120 ms interval, so an empty outbox means no check was wanted, not that
        // one was held back.
        at += 200ms;
        apply_station_placement(m_play, { point, true, false, 0 }, m_ship, at);
        // Compared exactly: the wandering point must not be stored even in the last bits, or small
        // shifts could add up over many frames.
        EXPECT_EQ(placement.current.x, 700);
        EXPECT_EQ(placement.current.y, 0);
    }
    EXPECT_TRUE(previews().empty());
    EXPECT_TRUE(placement_preview_current(placement));
    apply_station_placement(m_play, { wanders[0], true, true, 0 }, m_ship, at + 200ms);
    EXPECT_EQ(claims(), 1) << "a click under the still pointer claims";

    open_placement();
    apply_station_placement(m_play, { glm::dvec2 { 700.01, 0 }, true, false, 0 }, m_ship, at + 400ms);
    ASSERT_EQ(previews().size(), 1u) << "a centimetre is a move";
    EXPECT_EQ(previews()[0].placement.pos, (net::Vec2 { 700.01, 0 }));

    // Set by hand to a check that is due but not yet asked. The next point differs from the stored
    // one by only 1e-10 m, so the request comes from the due state and not from a move.
    m_play.player_station.placement->preview_state = PreviewState::Needed;
    m_play.player_station.placement->preview_pending = false;
    m_play.player_station.outbox.clear();
    apply_station_placement(m_play, { glm::dvec2 { 700.01, 1e-10 }, true, false, 0 }, m_ship, at + 600ms);
    EXPECT_EQ(previews().size(), 1u) << "a check still due is asked under a still pointer";
}

TEST_F(StationPlacementTest, ShipHoldsANeutralInputWhileAPlacementIsOpen)
{
    fixture::RecordingAssets assets;
    PlayAssets const bound = assets.bind();
    handle_play_event(m_play, bound, m_now, net_event::Reliable { cf::welcome_in_space() });
    // Everything set from here on differs from its neutral value, so a field that was merely never
    // touched can't pass for one that was neutralised.
    m_play.target_lock = net::NetId { 77 };
    m_play.launch_counter = 5;
    m_play.current_input.aim_x = 12;
    m_play.current_input.aim_y = -4;
    m_play.render_tick = 300;
    open_placement();

    FlightFrameInput input;
    input.now = m_now;
    input.dt = 0.1;
    // The keys are held down to show that an open placement overrides them. Aim and the launch
    // counter are carried over instead of zeroed: launch_seq stays at 5, where a launch would have
    // changed it.
    input.keys.throttle_up = input.keys.turn_left = input.keys.boost = input.keys.fire = input.keys.mine = true;
    input.keys.launch = true;
    engine::DrawList draw;
    run_flight_frame(m_play, bound, input, draw);

    net::FlightInput const& ship = m_play.current_input;
    EXPECT_FALSE(ship.target);
    EXPECT_EQ(ship.throttle, 0.0f);
    EXPECT_EQ(ship.turn, 0.0f);
    EXPECT_FALSE(ship.boost || ship.fire || ship.mine);
    EXPECT_EQ(ship.launch_seq, 5) << "the missile counter copied, no launch";
    EXPECT_EQ(ship.aim_x, 12);
    EXPECT_EQ(ship.aim_y, -4);
    EXPECT_EQ(ship.view_tick, 0u);
    EXPECT_EQ(ship.view_frac, 0);
}

TEST_F(StationPlacementTest, InputReadFromTheWindowLayer)
{
    engine::InputState input;
    input.pressed_keys = { key_to_window_key_code(BindingKey::KeyQ), key_to_window_key_code(BindingKey::KeyE) };
    FlightCommandContext context;
    // The exact centre of the 1280 x 720 view set below.
    context.cursor = glm::dvec2(640, 360);
    context.width = 1280;
    context.height = 720;
    m_play.orbit.distance = 300;
    PlacementInput read = read_placement_input(input, m_play, context);
    EXPECT_EQ(read.quarter_turns, 0) << "Q and E in one frame";
    EXPECT_FALSE(read.claim);
    EXPECT_TRUE(read.pointer_free);
    ASSERT_TRUE(read.cursor_point) << "the screen centre meets the flight plane";

    input.pressed_keys = { key_to_window_key_code(BindingKey::KeyQ) };
    input.pressed_buttons = { { engine::ButtonKind::Left } };
    read = read_placement_input(input, m_play, context);
    EXPECT_EQ(read.quarter_turns, -1);
    EXPECT_TRUE(read.claim);
    // Holding the keyboard suppresses only the turn keys. The pointer is governed separately by
    // the context's two flags, and either one alone is enough to make it not free, so each is
    // tested with the other cleared.
    input.ui_wants_keyboard = true;
    EXPECT_EQ(read_placement_input(input, m_play, context).quarter_turns, 0) << "the UI holds the keyboard";
    context.pointer_busy = true;
    EXPECT_FALSE(read_placement_input(input, m_play, context).pointer_free);
    context.pointer_busy = false;
    context.pointer_free = false;
    EXPECT_FALSE(read_placement_input(input, m_play, context).pointer_free);
}

TEST(PlacementPreviewView, TheLastAnsweredCheckColoursTheBox)
{
    PlacementSession answered;
    answered.current = { 100, 200, 0.5, net::ZoneId { 5 } };
    // One full turn more than the current heading, so the two match only if headings are compared
    // modulo 2 * pi.
    answered.previewed = { 100, 200, 0.5 + 2 * pi, net::ZoneId { 5 } };
    struct Case {
        const char* name;
        std::function<void(PlacementSession&)> change;
        glm::vec3 expected;
    };
    // The valid colour needs all of it at once: an answer for the current spot, no check pending
    // or needed, and no issues. Each later case breaks one of these.
    Case const cases[] = {
        { "answered and clean", [](PlacementSession&) {}, placement_valid_color },
        { "a newer check under way", [](PlacementSession& p) { p.preview_pending = true; }, placement_invalid_color },
        { "a new check needed", [](PlacementSession& p) { p.preview_state = PreviewState::Needed; },
            placement_invalid_color },
        { "issues",
            [](PlacementSession& p) { p.issues.push_back(net::placement_issue::GateClearance { net::GateId { 1 } }); },
            placement_invalid_color },
    };
    for (auto const& c : cases) {
        PlayerStationSession session;
        // A fresh copy, so one case's change doesn't reach the next.
        session.placement = answered;
        c.change(*session.placement);
        auto const view = placement_preview_view(session);
        ASSERT_TRUE(view) << c.name;
        EXPECT_EQ(view->current, (net::StationPlacement { net::ZoneId { 5 }, { 100, 200 }, 0.5 })) << c.name;
        EXPECT_EQ(placement_box_color(*view), c.expected) << c.name;
    }
    EXPECT_FALSE(placement_preview_view(PlayerStationSession {}));
}

// The flight render draws the open placement's box and the tracked
// location's ring in its own zone.
class FlightWorldMarkersTest : public ::testing::Test {
protected:
    // m_bound is bound to m_assets, so m_assets must be declared before it, just as m_commands
    // comes before m_play.
    FlightWorldMarkersTest() : m_play(fixture::play_state(m_commands)), m_bound(m_assets.bind())
    {
        handle_play_event(m_play, m_bound, PlayClock::now(), net_event::Reliable { cf::welcome_in_space() });
        m_play.game.zone = cf::zone();
        m_frame.orbit.distance = 300;
        m_frame.width = 1280;
        m_frame.height = 720;
    }
    engine::DrawList render()
    {
        engine::DrawList draw;
        // Calls the render step alone, with no fixed steps or network events in between, so the
        // counts of two renders can be compared.
        submit_flight_render(m_play, m_bound, m_frame, draw, own_ship_visual_pose(m_play));
        return draw;
    }
    static size_t beams_of(const engine::DrawList& draw, glm::vec3 color)
    {
        // Beams carry no label here, so they are told apart by exact colour. This works only while
        // nothing else in the scene uses the placement colours.
        return size_t(std::ranges::count_if(draw.beams, [&](auto const& beam) { return beam.color == color; }));
    }

    Receiver<NetCommand> m_commands;
    PlayState m_play;
    fixture::RecordingAssets m_assets;
    PlayAssets m_bound;
    FlightFrame m_frame;
};

TEST_F(FlightWorldMarkersTest, PlacementBoxAtTheProposal)
{
    EXPECT_EQ(beams_of(render(), placement_invalid_color), 0u) << "no placement, no box";
    PlacementSession placement;
    placement.current = { 900, -300, 0, cf::home_zone };
    placement.preview_pending = true;
    m_play.player_station.placement = placement;
    engine::DrawList const draw = render();
    ASSERT_EQ(beams_of(draw, placement_invalid_color), 8u) << "unchecked: red";
    auto const first = std::ranges::find_if(draw.beams, [](auto const& beam) { return beam.color == placement_invalid_color; });
    // The corner at the box's lower x and y: (900 - 200, -300 - 200) = (700, -500), at height 2.
    // It goes through the orbit camera's conversion because beams are compared in camera-relative
    // coordinates. The count asserted above also guarantees that `first` points at a beam.
    glm::vec3 const corner = engine::orbit_relative_position(m_frame.orbit, { 900 - 200.0, -300 - 200.0, 2.0 });
    EXPECT_NEAR(glm::distance(first->start, corner), 0.0f, 0.01f) << "half-size 200 around the proposal";

    m_play.player_station.placement->previewed = m_play.player_station.placement->current;
    m_play.player_station.placement->preview_pending = false;
    EXPECT_EQ(beams_of(render(), placement_valid_color), 8u) << "checked and clean: green";
}

TEST_F(FlightWorldMarkersTest, LocationMarkerOnlyInItsOwnZone)
{
    // The scene may have particles of its own, so the cases compare against this count and not
    // against zero.
    size_t const without = render().particles.size();
    struct Case {
        const char* name;
        std::optional<LocationMarker> marker;
        size_t added;
    };
    Case const cases[] = {
        { "in this zone", LocationMarker { { 50, 60 }, 80, cf::home_zone }, 17 },
        { "in another zone", LocationMarker { { 50, 60 }, 80, net::ZoneId { 9 } }, 0 },
        { "nothing tracked", std::nullopt, 0 },
    };
    for (auto const& c : cases) {
        // Captures the case by reference, so it is valid only while this iteration's case exists;
        // it is replaced before each later render.
        m_play.flight_view.location_marker = [&](const PlayState&) { return c.marker; };
        EXPECT_EQ(render().particles.size(), without + c.added) << c.name;
    }
    // The marker names the home zone, but with no current zone to match it against, nothing is
    // drawn.
    m_play.game.zone.reset();
    m_play.flight_view.location_marker = [&](const PlayState&) { return cases[0].marker; };
    EXPECT_EQ(render().particles.size(), without) << "no zone known";
}

} // namespace
} // namespace tervanix::client::play
