// The landing and world transition tracker: requests while one is under
// way, visits matched by kind, planet, region and epoch, the landing site
// pick at circle edges and ties, and the overlay's texts.

#include "client/play/world_transition.h"
#include "client/play/flight_controls.h"
#include "client/play/play_state.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tervanix::client::play {
namespace {

namespace cwk = net::character_world_key;
using State = WorldTransitionState;

// Builds the visit value the tracker tests match against. Steps that ask for a transition pass
// only its `.key`, so the epoch of 0 given there plays no part; preparation and readiness take the
// whole visit, epoch included.
net::WorldVisit surface(uint64_t planet, uint64_t region, uint64_t epoch)
{
    return { cwk::Surface { net::PlanetId { planet }, net::SurfaceRegionId { region } }, epoch };
}

// Counts landing requests by draining the channel. Commands of other kinds are taken out and
// dropped too, so a second call counts only what was sent since the first.
size_t land_requests(Receiver<NetCommand>& commands)
{
    size_t count = 0;
    while (auto command = commands.try_receive())
        if (auto const* reliable = std::get_if<net_command::Reliable>(&*command))
            count += std::holds_alternative<net::client_reliable::Land>(reliable->message);
    return count;
}

// Follows one accepted request and then a second one made while the first is still pending.
TEST(WorldTransition, LandingRequestSendsOnceAndClearsFlightInput)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    // These four fields start away from their cleared values, so the checks after the request show
    // that the request itself reset them.
    play.throttle_setting = 0.7f;
    play.current_input.fire = true;
    play.flight_notice = "refused";
    play.owned_station_list_open = true;

    request_landing(play, net::PlanetId { 4 }, net::SurfaceRegionId { 9 });
    // This count also empties the channel, which is what lets the later count of 0 speak for the
    // second request alone.
    EXPECT_EQ(land_requests(commands), 1u);
    EXPECT_EQ(play.world_transition.state, State::LandingRequested);
    EXPECT_EQ(play.world_transition.landing, (LandingSite { net::PlanetId { 4 }, net::SurfaceRegionId { 9 } }));
    EXPECT_EQ(play.throttle_setting, 0.0f);
    EXPECT_EQ(play.current_input, net::FlightInput {});
    EXPECT_FALSE(play.flight_notice);
    EXPECT_FALSE(play.owned_station_list_open);

    // Planet and region both differ from the first request, so a second call that overwrote the
    // pending site would show up as planet 5 instead of 4.
    request_landing(play, net::PlanetId { 5 }, net::SurfaceRegionId { 1 });
    EXPECT_EQ(land_requests(commands), 0u) << "a second request while one is pending sends nothing";
    EXPECT_EQ(play.world_transition.landing->planet, net::PlanetId { 4 });
}

// A refused request must leave the tracker Idle as well as send nothing; a state of
// LandingRequested with no request behind it would wait for an answer to a message that never went
// out.
TEST(WorldTransition, NoLandingUnderDrive)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    // The server's ship state is optional and has to be filled before the drive can be written
    // through it.
    play.game.own_ship_server = OwnShipServerState {};
    play.game.own_ship_server->state.drive = uint8_t(net::DriveMode::Cruise);
    request_landing(play, net::PlanetId { 4 }, net::SurfaceRegionId { 9 });
    EXPECT_EQ(land_requests(commands), 0u);
    EXPECT_EQ(play.world_transition.state, State::Idle);
}

// Runs each row as one step on its own tracker. Together the rows fix which states accept a step
// and which ignore it without changing state or leaving an error text.
TEST(WorldTransition, TrackerSteps)
{
    struct Case {
        const char* name;
        State before;
        std::function<void(WorldTransition&)> step;
        State after;
        // The whole optional is compared, so an empty value demands that no reason was stored, as
        // in the rows where the "late" cancel is dropped.
        std::optional<std::string> error;
    };
    // Every row starts from planet 1, region 2, epoch 7. The mismatched ready steps change one
    // part each, epoch 8 or region 3, so each proves that its part is compared. The hangar row
    // keeps epoch 7, which leaves the kind of world as the reason it is ignored.
    Case const cases[] = {
        { "surface visit assigned", State::Idle,
            [](auto& t) { request_world_transition(t, surface(1, 2, 0).key); }, State::VisitAssigned, {} },
        { "station visit goes idle", State::Preparing,
            [](auto& t) { request_world_transition(t, cwk::Station { net::StationId { 3 } }); }, State::Idle, {} },
        { "preparation of a surface", State::VisitAssigned,
            [](auto& t) { begin_world_preparation(t, surface(1, 2, 7)); }, State::Preparing, {} },
        { "preparation of a hangar ignored", State::VisitAssigned,
            [](auto& t) { begin_world_preparation(t, { cwk::Hangar { net::HangarInstanceId { 1 } }, 7 }); },
            State::VisitAssigned, {} },
        { "ready with the prepared epoch", State::Preparing, [](auto& t) { mark_world_ready(t, surface(1, 2, 7)); },
            State::Ready, {} },
        { "ready with another epoch ignored", State::Preparing,
            [](auto& t) { mark_world_ready(t, surface(1, 2, 8)); }, State::Preparing, {} },
        { "ready for another region ignored", State::Preparing,
            [](auto& t) { mark_world_ready(t, surface(1, 3, 7)); }, State::Preparing, {} },
        { "ready before preparation ignored", State::VisitAssigned,
            [](auto& t) { mark_world_ready(t, surface(1, 2, 7)); }, State::VisitAssigned, {} },
        { "cancel while preparing keeps the reason", State::Preparing,
            [](auto& t) { cancel_world_transition(t, "no clearance"); }, State::Idle, "no clearance" },
        { "cancel while requesting keeps the reason", State::LandingRequested,
            [](auto& t) { cancel_world_transition(t, "busy"); }, State::Idle, "busy" },
        { "cancel once ready is dropped", State::Ready, [](auto& t) { cancel_world_transition(t, "late"); },
            State::Ready, {} },
        { "cancel when idle is dropped", State::Idle, [](auto& t) { cancel_world_transition(t, "late"); },
            State::Idle, {} },
        { "reset", State::Ready, [](auto& t) { reset_world_transition(t); }, State::Idle, {} },
    };
    for (auto const& c : cases) {
        WorldTransition tracker;
        // The state is set directly instead of being reached through earlier calls, so a failing
        // row points at its own step.
        tracker.state = c.before;
        // The visit is filled in for every row, but the ready rows depend on it: readiness is
        // accepted only against this prepared visit.
        tracker.visit = surface(1, 2, 7);
        c.step(tracker);
        EXPECT_EQ(tracker.state, c.after) << c.name;
        EXPECT_EQ(tracker.error_text, c.error) << c.name;
    }
}

TEST(WorldTransition, NewRequestClearsTheLastReason)
{
    WorldTransition tracker;
    // The cancel has to start from a state that keeps its reason. From Idle or Ready it would be
    // dropped, and the final check would pass with nothing to clear.
    tracker.state = State::Preparing;
    cancel_world_transition(tracker, "refused");
    request_world_transition(tracker, surface(1, 2, 0).key);
    EXPECT_FALSE(tracker.error_text);
}

// Shared by the site pick, overlay and docking tests, so moving or resizing a site here changes
// the expected results of all three. Regions 1 and 7 are the same circle on different planets,
// which sets up the tie.
net::ZoneInfo zone_with_sites()
{
    // The generated name, such as "Site 5", is part of a title the overlay test expects.
    auto site = [](uint64_t region, double x, double y, double radius) {
        return net::LandingSiteInfo { net::SurfaceRegionId { region }, "Site " + std::to_string(region), { x, y }, radius };
    };
    net::ZoneInfo zone;
    // Listed with the larger planet id first, so ties are not won by list order.
    zone.planets.push_back({ net::PlanetId { 9 }, "Orin", {}, 100, { site(1, 0, 0, 100), site(2, 500, 0, -5) }, {} });
    // Region 4's infinite radius would take in every finite point, so the rows that expect no site
    // also show that it is skipped.
    zone.planets.push_back({ net::PlanetId { 3 }, "Vesk", {}, 100,
        { site(7, 0, 0, 100), site(4, 300, 0, std::numeric_limits<double>::infinity()), site(5, 200, 0, 50) }, {} });
    return zone;
}

TEST(WorldTransition, LandingSitePick)
{
    // A comparison with NaN is false, so a range test written as a rejection of distant points
    // could let this one through.
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double x, y;
        std::optional<LandingSite> expected;
    };
    // At (10, 0) regions 1 and 7 are both 10 away; planet 3 wins although its region number is the
    // larger, so the planet decides first. At (250, 0) the distance to region 5 is 250 - 200 = 50,
    // exactly its radius. (500, 0) is the very centre of region 2, where comparing squares would
    // accept radius -5, since 0 is below 25.
    Case const cases[] = {
        { "tie goes to the smaller planet id", 10, 0, LandingSite { net::PlanetId { 3 }, net::SurfaceRegionId { 7 } } },
        { "edge of the circle counts", 250, 0, LandingSite { net::PlanetId { 3 }, net::SurfaceRegionId { 5 } } },
        { "nearest wins", 160, 0, LandingSite { net::PlanetId { 3 }, net::SurfaceRegionId { 5 } } },
        { "negative and infinite radii never count", 500, 0, std::nullopt },
        { "outside every circle", 0, 400, std::nullopt },
        { "a point that is not finite", nan, 0, std::nullopt },
    };
    auto const zone = zone_with_sites();
    for (auto const& c : cases)
        EXPECT_EQ(find_landing_site_in_range(zone, c.x, c.y), c.expected) << c.name;
}

TEST(WorldTransition, OverlayTexts)
{
    // Wrapped in an optional because the text function also accepts having no zone, which one row
    // tries.
    auto const zone = std::optional(zone_with_sites());
    auto tracker_in = [](State state, std::optional<LandingSite> landing = {}) {
        WorldTransition tracker;
        tracker.state = state;
        tracker.landing = landing;
        return tracker;
    };
    LandingSite const known { net::PlanetId { 3 }, net::SurfaceRegionId { 5 } };
    // Region 5 exists on planet 3 but planet 77 is not in the zone, so a lookup by region alone
    // would wrongly find a name.
    LandingSite const unknown_planet { net::PlanetId { 77 }, net::SurfaceRegionId { 5 } };
    struct Case {
        const char* name;
        WorldTransition tracker;
        TransitionOverlayFacts facts;
        std::optional<net::ZoneInfo> zone;
        TransitionOverlayTexts expected;
    };
    // The facts take precedence over the tracker: Ready gives "Preparing takeoff" when the first
    // fact is set and "Entering world" when the facts are empty. Likewise Preparing takes the
    // title "Hub" from the facts and falls back to "Planetary surface" without it.
    Case const cases[] = {
        { "takeoff from a surface", tracker_in(State::Ready), { true, "Vesk Basin", true, {} }, zone,
            { "Vesk Basin", "Preparing takeoff" } },
        { "leaving a station interior", tracker_in(State::Idle), { true, "Hub", false, {} }, zone,
            { "Hub", "Preparing transition" } },
        { "exit without a world", tracker_in(State::Idle), { true, {}, false, {} }, zone,
            { "Character world", "Preparing transition" } },
        { "loading a world", tracker_in(State::Preparing), { false, {}, false, "Hub" }, zone,
            { "Hub", "Loading world content" } },
        { "landing at a named site", tracker_in(State::LandingRequested, known), {}, zone,
            { "Vesk / Site 5", "Requesting landing clearance" } },
        { "landing on an unknown planet", tracker_in(State::LandingRequested, unknown_planet), {}, zone,
            { "Planetary surface", "Requesting landing clearance" } },
        { "landing without a zone", tracker_in(State::LandingRequested, known), {}, std::nullopt,
            { "Planetary surface", "Requesting landing clearance" } },
        { "visit assigned", tracker_in(State::VisitAssigned), {}, zone, { "Planetary surface", "Rejoining world" } },
        { "preparing", tracker_in(State::Preparing), {}, zone, { "Planetary surface", "Loading world content" } },
        { "ready", tracker_in(State::Ready), {}, zone, { "Planetary surface", "Entering world" } },
        { "space assets pending", tracker_in(State::Idle), {}, zone, { "Character world", "Loading world content" } },
    };
    for (auto const& c : cases) {
        auto const texts = world_transition_texts(c.tracker, c.facts, c.zone);
        EXPECT_EQ(texts.title, c.expected.title) << c.name;
        EXPECT_EQ(texts.status, c.expected.status) << c.name;
    }
}

// F in flight: a docking circle wins over a landing site under it; a drive
// or no site in range sends nothing.
TEST(WorldTransition, DockOrLand)
{
    struct Case {
        const char* name;
        glm::dvec2 position;
        net::DriveMode drive;
        size_t docks;
        size_t lands;
    };
    // The station added below sits at (5000, 0) with radius 200, so (10, 0) is well outside it but
    // inside region 7's circle. The drive matters only for landing: Align still docks, while
    // Cruise over a site sends nothing.
    Case const cases[] = {
        { "inside a docking circle", { 5000, 0 }, net::DriveMode::None, 1, 0 },
        { "inside a docking circle under a drive", { 5000, 0 }, net::DriveMode::Align, 1, 0 },
        { "over a landing site", { 10, 0 }, net::DriveMode::None, 0, 1 },
        { "over a landing site under a drive", { 10, 0 }, net::DriveMode::Cruise, 0, 0 },
        { "nowhere", { 0, 3000 }, net::DriveMode::None, 0, 0 },
    };
    for (auto const& c : cases) {
        // A new channel and play state for each row keep a pending request or an unread command
        // from reaching the next one.
        Receiver<NetCommand> commands;
        PlayState play = fixture::play_state(commands);
        play.game.zone = zone_with_sites();
        play.game.zone->stations.push_back({ net::StationId { 1 }, "Hub", { 5000, 0 }, 200 });
        play.game.own_ship_server = OwnShipServerState {};
        play.game.own_ship_server->state.drive = uint8_t(c.drive);
        dock_or_land(play, c.position);
        // Both kinds are counted in one pass, because `land_requests` would throw away the dock
        // commands while draining the channel.
        size_t docks = 0, lands = 0;
        while (auto command = commands.try_receive())
            if (auto const* reliable = std::get_if<net_command::Reliable>(&*command)) {
                docks += std::holds_alternative<net::client_reliable::Dock>(reliable->message);
                lands += std::holds_alternative<net::client_reliable::Land>(reliable->message);
            }
        EXPECT_EQ(docks, c.docks) << c.name;
        EXPECT_EQ(lands, c.lands) << c.name;
        // The time of the dock request must be set exactly in the rows that dock; landing or doing
        // nothing leaves it empty.
        EXPECT_EQ(play.dock_requested_at.has_value(), c.docks == 1) << c.name;
    }
}

} // namespace
} // namespace tervanix::client::play
