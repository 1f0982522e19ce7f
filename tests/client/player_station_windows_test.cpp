// The player-station windows driven headless: "My Stations", "Station
// Placement" and the owner operations panel with its fabricator. What they
// show, which buttons they enable and what they queue; each leaves a picture
// under artifacts/player_station/.

#include "client/player_station/my_stations_window.h"
#include "client/player_station/station_management_panel.h"
#include "client/player_station/station_placement.h"
#include "client/player_station/station_placement_window.h"
#include "tests/client/ui_harness.h"
#include "tests/support/station_samples.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace tervanix::client {
namespace {

namespace req = net::station_request;
namespace samples = net::samples;
using Kind = net::StationRequestKind;
using namespace std::chrono_literals;

// Draws the player-station windows through a headless harness and calls the session functions
// behind them, checking the text shown, the buttons enabled and the requests queued. The
// PlayerStationSession is the shared state: windows read it, clicks and rule functions append to
// its outbox, and apply_player_station_message brings server replies back in. Tests change the
// session, draw another frame and then read the result. Time is handed in as plain values counted
// from this start, so preview spacing and poll delays are stepped by hand without waiting.
StationTime const windows_t0 = StationClock::time_point {} + 2h;

// Lists the kinds in queue order and leaves the outbox as it is, so a test that wants just the
// newest requests clears it first.
std::vector<Kind> queued_kinds(const PlayerStationSession& session)
{
    std::vector<Kind> kinds;
    for (const net::StationRequest& request : session.outbox)
        kinds.push_back(net::station_request_kind(request));
    return kinds;
}

// Knows zone 3 alone, so a station in zone 8 has no name to show and appears as "System 8".
net::UniverseCatalogInfo one_system_catalog()
{
    net::UniverseCatalogInfo catalog;
    catalog.systems.push_back({ net::ZoneId { 3 }, "Vessel Reach", "Core", {}, net::SecurityLevel::High });
    return catalog;
}

// Sets up an open directory with two charters and two owned stations. Station 21 stays in the
// sample's zone and 22 moves to zone 8, which the catalogue lacks, so one table shows both a named
// system and the fallback.
class MyStationsWindowTest : public ::testing::Test {
protected:
    MyStationsWindowTest()
    {
        session.directory_open = true;
        session.charter_count = 2;
        for (uint64_t id : { 21, 22 }) {
            net::PlayerStationInfo info = samples::player_station_info(id);
            if (id == 22)
                info.zone = net::ZoneId { 8 };
            session.owned_stations.emplace(info.id, info);
        }
    }

    // The closure reads session and inputs afresh on each frame, so a test can change them between
    // frames without building a new one. Each frame overwrites result.
    std::function<void()> draw()
    {
        return [this] { result = show_owned_station_directory(ui.context(), session, inputs); };
    }

    test::UiHarness ui { 1280, 800 };
    PlayerStationSession session;
    net::UniverseCatalogInfo catalog = one_system_catalog();
    // Holds a pointer to the catalog member above, which lives as long as the fixture; a temporary
    // catalogue here would leave it dangling.
    MyStationsInputs inputs { .open_flight = true, .own_zone = net::ZoneId { 3 }, .catalog = &catalog };
    MyStationsResult result;
};

TEST_F(MyStationsWindowTest, TableFormAndWarp)
{
    auto const frame = draw();
    ui.frames(3, frame, true);
    EXPECT_TRUE(ui.log().has_text("2 charter(s)"));
    EXPECT_TRUE(ui.log().has_text("New Station Charter"));
    EXPECT_TRUE(ui.log().has_text("Vessel Reach"));
    EXPECT_TRUE(ui.log().has_text("System 8")) << "a zone the catalogue lacks";
    EXPECT_TRUE(ui.log().has_text("Allowlist"));
    EXPECT_TRUE(ui.log().has_text("r5"));
    // A missing item and a disabled one are different outcomes: the lookup is tested first, both
    // to tell them apart and because the next line dereferences it.
    ASSERT_TRUE(ui.item("Place Building Zone"));
    EXPECT_FALSE(ui.item("Place Building Zone")->enabled) << "no name yet";

    // Two characters are too few and 33 too many. The valid name comes last on purpose of order:
    // it stays in the session, so the allowlist alone decides the checks after the loop.
    std::pair<std::string, bool> const names[] = { { "ab", false }, { std::string(33, 'a'), false },
        { "Outpost Nine", true } };
    for (auto const& [name, enabled] : names) {
        session.charter_name_text = name;
        ui.frame(frame, true);
        EXPECT_EQ(ui.item("Place Building Zone")->enabled, enabled) << name;
    }
    session.charter_access = net::StationAccess::Allowlist;
    // "pilot" is not a number, and one bad entry is enough to refuse the whole list, although 12
    // is fine.
    session.charter_allowlist_text = "12, pilot";
    ui.frame(frame, true);
    EXPECT_FALSE(ui.item("Place Building Zone")->enabled) << "an allowlist that does not parse";
    session.charter_allowlist_text = "12, 40";
    ASSERT_TRUE(ui.click("Place Building Zone", frame, true));
    // Checked straight after the click, since the next frame drawn would replace result.
    EXPECT_TRUE(std::holds_alternative<my_stations_result::StartPlacement>(result));
    ui.save_picture("player_station", "my_stations");

    session.charter_count = 0;
    ui.frame(frame, true);
    EXPECT_FALSE(ui.log().has_text("New Station Charter")) << "no charters, no form";
}

TEST_F(MyStationsWindowTest, DetailsExteriorAndDecommission)
{
    // Leaves a single row, so "Details" names just one button.
    session.owned_stations.erase(net::StationId { 22 });
    auto const frame = draw();
    ui.frames(2, frame, true);
    ASSERT_TRUE(ui.click("Details", frame, true));
    EXPECT_EQ(session.selected_station, net::StationId { 21 });
    EXPECT_EQ(queued_kinds(session), std::vector { Kind::RequestManagement });

    net::StationManagementView view;
    view.info = session.owned_stations.at(net::StationId { 21 });
    view.occupancy.hangared_ships = 1;
    // Shown as 13 below: the amount is rounded to a whole unit, not cut to 12.
    view.occupancy.stored_units = 12.6;
    apply_player_station_message(session,
        net::player_station_message::Management { std::make_unique<net::StationManagementView>(view) },
        net::PilotId { 42 });
    ui.frames(2, frame, true);
    EXPECT_TRUE(ui.log().has_text("Exterior: Published"));
    EXPECT_TRUE(ui.log().has_text("1 ship(s) \xc2\xb7 13 stored units \xc2\xb7 0 visitor(s)"));
    EXPECT_TRUE(ui.log().has_text("Station must have no ships, cargo, visitors, or draft"));
    EXPECT_FALSE(ui.item("Decommission")->enabled);

    ASSERT_TRUE(ui.click("Build Exterior", frame, true));
    ASSERT_TRUE(session.exterior_request) << "the click was taken";
    // The exterior request has a slot of its own, apart from pending_request. It is still
    // unanswered when Decommission is clicked further down, and does not block it.
    EXPECT_EQ(session.exterior_request->kind, Kind::RequestExterior);
    ui.frame(frame, true);
    EXPECT_FALSE(ui.item("Build Exterior")->enabled) << "one exterior request at a time";

    // The ship and the stored units are still in the view, so the button follows this flag and not
    // the counts. The player's confirmation is a second, separate condition.
    session.management->occupancy.can_decommission = true;
    ui.frame(frame, true);
    EXPECT_FALSE(ui.item("Decommission")->enabled) << "not confirmed";
    session.decommission_confirmed = true;
    ASSERT_TRUE(ui.click("Decommission", frame, true));
    EXPECT_EQ(session.pending_request, Kind::Decommission);
    EXPECT_EQ(std::get<req::Decommission>(session.outbox.back()), (req::Decommission { net::StationId { 21 }, 12 }));
}

// Takes one placement through its stages: location being checked, blocked, valid, claim sent,
// claim refused and cancelled.
TEST(StationPlacementWindow, VerdictClaimAndCancel)
{
    test::UiHarness ui { 1280, 800 };
    PlayerStationSession session;
    session.charter_name_text = "Outpost Nine";
    // The site starts 700 m from the given point along the heading. With heading 0 that is 100 +
    // 700 = 800 in x, and y stays 200.
    submit_station_charter(session, net::ZoneId { 3 }, 100, 200, 0, windows_t0);
    auto const frame = [&] { show_station_placement_window(ui.context(), session); };
    ui.frames(2, frame, true);
    EXPECT_TRUE(ui.log().has_text("Position 800, 200 m"));
    EXPECT_TRUE(ui.log().has_text("Heading 0\xc2\xb0"));
    EXPECT_TRUE(ui.log().has_text("Access: Owner only"));
    EXPECT_TRUE(ui.log().has_text("Checking location"));
    EXPECT_FALSE(ui.item("Claim Site")->enabled);

    // Stands in for the server's answer to the preview. Claim Site needs both an answered preview
    // and an empty issue list, so each is tested in turn.
    session.placement->preview_pending = false;
    session.placement->issues = { net::placement_issue::TooFarFromShip { 2000 },
        net::placement_issue::OutsideBuildBoundary { 25000 } };
    ui.frames(2, frame, true); // the window takes its new height on the frame after its rows grow
    EXPECT_TRUE(ui.log().has_text("Keep within 2000 m of your ship"));
    EXPECT_TRUE(ui.log().has_text("Outside 25 km build boundary"));
    EXPECT_FALSE(ui.item("Claim Site")->enabled);
    ui.save_picture("player_station", "placement_blocked");

    session.placement->issues.clear();
    ui.frame(frame, true);
    EXPECT_TRUE(ui.log().has_text("VALID PLACEMENT"));
    // Drops the preview request queued by the charter, so the claim is the one entry left and the
    // front of the queue.
    session.outbox.clear();
    ASSERT_TRUE(ui.click("Claim Site", frame, true));
    ASSERT_EQ(queued_kinds(session), std::vector { Kind::CommitPlacement });
    // Refers into the outbox, so it is read before anything more is queued.
    auto const& claim = std::get<req::CommitPlacement>(session.outbox.front());
    EXPECT_EQ(claim.name.view(), "Outpost Nine");
    EXPECT_EQ(claim.placement.pos, (net::Vec2 { 800, 200 }));
    ui.frame(frame, true);
    EXPECT_TRUE(ui.item("Claiming Site"));
    EXPECT_FALSE(ui.item("Cancel")->enabled) << "the claim is on its way";
    ui.save_picture("player_station", "placement_claiming");

    apply_player_station_message(session,
        net::player_station_message::Refused { Kind::CommitPlacement, net::PlayerStationRefusalReason::NameTaken,
            std::nullopt },
        net::PilotId { 42 });
    // This request and the pending Rename play the part of another screen at work, to show that
    // Cancel clears nothing but the placement's own state.
    queue_station_request(session, req::RequestManagement { { net::StationId { 4 } } });
    session.pending_request = Kind::Rename;
    ui.frame(frame, true); // the refusal's line moves the buttons down before anyone can click them
    EXPECT_TRUE(ui.log().has_text("That name is already used in this system"));
    EXPECT_TRUE(ui.item("Cancel")->enabled) << "the refused claim is no longer on its way";
    ASSERT_TRUE(ui.click("Cancel", frame, true));
    EXPECT_FALSE(session.placement);
    EXPECT_EQ(session.pending_request, Kind::Rename) << "cancel leaves another screen's request";
    // The refused claim has left the queue too, and the unrelated request remains.
    EXPECT_EQ(queued_kinds(session), std::vector { Kind::RequestManagement });
}

TEST(StationPlacementRules, ThrottleTurnsAndClaimGating)
{
    PlayerStationSession session;
    session.charter_name_text = "Outpost Nine";
    submit_station_charter(session, net::ZoneId { 3 }, 0, 0, 0, windows_t0);
    ASSERT_EQ(session.outbox.size(), 1u) << "the first preview leaves at once";

    // One turn each way brings the heading back to 0. Both fall within the spacing, so nothing is
    // sent, but the need for a new preview is remembered.
    rotate_station_placement(session, 1, windows_t0 + 10ms);
    rotate_station_placement(session, -1, windows_t0 + 20ms);
    EXPECT_EQ(session.outbox.size(), 1u) << "inside the 120 ms spacing";
    EXPECT_EQ(session.placement->current.heading, 0);
    // The position (700, 0) is where the site already stands, so the move itself changes nothing.
    // At exactly 120 ms the spacing is over and the remembered preview goes out.
    move_station_placement(session, 700, 0, windows_t0 + 120ms);
    EXPECT_EQ(session.outbox.size(), 2u) << "a turn left the preview needed even back at the start";

    session.placement->preview_pending = false;
    int claims_made = 0;
    // Counts its calls, so a refused claim can be shown to take no request id, and returns a fixed
    // id that the sent claim can be matched against.
    StationRequestIdSource const fixed_id = [&] {
        ++claims_made;
        return net::StationRequestId { 0xabcdef };
    };
    session.placement->name = "x";
    commit_station_placement(session, fixed_id);
    EXPECT_EQ(claims_made, 0) << "an invalid name claims nothing";
    session.placement->name = "Outpost Nine";
    session.placement->access = net::StationAccess::Allowlist;
    // A plus sign without digits is refused, while "+2" below is read as pilot 2, giving two
    // entries.
    session.placement->allowlist_text = "1, +";
    commit_station_placement(session, fixed_id);
    EXPECT_EQ(claims_made, 0) << "an allowlist that does not parse claims nothing";
    session.placement->allowlist_text = "1, +2";
    commit_station_placement(session, fixed_id);
    ASSERT_EQ(claims_made, 1);
    auto const& claim = std::get<req::CommitPlacement>(session.outbox.back());
    EXPECT_EQ(claim.commit_request, net::StationRequestId { 0xabcdef });
    EXPECT_EQ(claim.allowlist.size(), 2u);
    EXPECT_EQ(session.pending_request, Kind::CommitPlacement);

    // At one second the 120 ms spacing is long past, so it is the claim under way that holds the
    // site at 700 and the heading at 0.
    move_station_placement(session, 900, 0, windows_t0 + 1s);
    EXPECT_EQ(session.placement->current.x, 700) << "the zone stays put while claiming";
    rotate_station_placement(session, 1, windows_t0 + 1s);
    EXPECT_EQ(session.placement->current.heading, 0);

    // The same rules apply before a placement exists: a refused charter creates none and leaves
    // its reason in status_message.
    PlayerStationSession refused;
    submit_station_charter(refused, net::ZoneId { 3 }, 0, 0, 0, windows_t0);
    EXPECT_FALSE(refused.placement);
    EXPECT_EQ(refused.status_message, "Enter a valid station name");
    refused.charter_name_text = "Outpost Nine";
    refused.charter_access = net::StationAccess::Allowlist;
    // Leading digits are not enough; the trailing letter makes the entry invalid.
    refused.charter_allowlist_text = "7a";
    submit_station_charter(refused, net::ZoneId { 3 }, 0, 0, 0, windows_t0);
    EXPECT_EQ(refused.status_message, "invalid Pilot ID");
}

// Starts with the management view of station 7 already delivered. The factory view is only
// prepared here, and reaches the session when a test calls give_factory.
class OwnerPanelTest : public ::testing::Test {
protected:
    OwnerPanelTest()
    {
        net::StationManagementView view;
        view.info = samples::player_station_info(7);
        view.allowlist = { net::PilotId { 12 } };
        apply_player_station_message(session,
            net::player_station_message::Management { std::make_unique<net::StationManagementView>(view) },
            net::PilotId { 42 });
        factory.station = net::StationId { 7 };
        factory.installed = factory.active = true;
        factory.inventory_ore = 500;
        factory.inventory_gas = 200;
        factory.inventory_parts = 40;
        factory.state.revision = 3;
    }

    // Reads now on each frame, so adding to that member moves the panel's clock.
    std::function<void()> draw()
    {
        return [this] { show_station_management_panel(session, ui.context(), net::StationId { 7 }, now); };
    }

    // Sends a copy of factory as it stands. Edits to the member have no effect on the session
    // until this is called again.
    void give_factory()
    {
        apply_player_station_message(session,
            net::player_station_message::Factory { std::make_unique<net::StationFactoryView>(factory) },
            net::PilotId { 42 });
    }

    test::UiHarness ui { 1280, 800 };
    PlayerStationSession session;
    net::StationFactoryView factory;
    StationTime now = windows_t0;
};

TEST_F(OwnerPanelTest, RenameAccessAndBuildMode)
{
    auto const frame = draw();
    ui.frames(2, frame, true);
    EXPECT_TRUE(ui.log().has_text("Quell Spire 7"));
    EXPECT_TRUE(ui.log().has_text("Station 7 \xc2\xb7 r5"));
    // The edit fields were filled from the view, so the owner starts from the current name and
    // allowlist.
    EXPECT_EQ(session.rename_text, "Quell Spire 7");
    EXPECT_EQ(session.allowlist_text, "12");
    EXPECT_TRUE(ui.item("Build Mode")) << "closed for construction and nobody inside";

    session.rename_text = "Quell Harbour";
    session.outbox.clear();
    ASSERT_TRUE(ui.click("Rename", frame, true));
    EXPECT_EQ(std::get<req::Rename>(session.outbox.back()).name.view(), "Quell Harbour");
    EXPECT_EQ(session.pending_request, Kind::Rename);
    ui.frame(frame, true);
    EXPECT_FALSE(ui.item("Build Mode")->enabled) << "disabled while a request is pending";

    session.rename_text = "x";
    ui.frame(frame, true);
    EXPECT_FALSE(ui.item("Rename")->enabled);
    session.allowlist_text = "12, nope";
    ui.frame(frame, true);
    EXPECT_FALSE(ui.item("Apply Allowlist")->enabled);

    // The rename is still unanswered, yet this click goes through: a pending request disables
    // Build Mode but not the access buttons.
    ASSERT_TRUE(ui.click("Public", frame, true));
    EXPECT_EQ(std::get<req::SetAccess>(session.outbox.back()),
        (req::SetAccess { net::StationId { 7 }, net::StationAccess::Public, 12 }));
    ASSERT_TRUE(ui.click("Reopen Station", frame, true));
    EXPECT_EQ(std::get<req::SetConstructionClosed>(session.outbox.back()).closed, false);

    session.management->occupancy.active_visitors = 1;
    ui.frame(frame, true);
    EXPECT_FALSE(ui.item("Build Mode")) << "absent while a pilot visits";
}

TEST_F(OwnerPanelTest, AnotherStationsViewShowsASpinnerAndAsksOnce)
{
    // The session holds station 7's view, so the panel for station 8 has no controls to offer and
    // asks for the view. Three frames are drawn to show the request is not repeated on each one.
    PlayerStationSession& s = session;
    s.outbox.clear();
    auto const other = [&] { show_station_management_panel(s, ui.context(), net::StationId { 8 }, now); };
    ui.frames(3, other, true);
    EXPECT_EQ(queued_kinds(s), std::vector { Kind::RequestManagement });
    EXPECT_FALSE(ui.item("Rename"));
}

TEST_F(OwnerPanelTest, FactoryPollCommissionAndCommands)
{
    auto const frame = draw();
    session.outbox.clear();
    ui.frame(frame, true);
    EXPECT_EQ(queued_kinds(session), std::vector { Kind::RequestFactory });
    now += 500ms;
    ui.frame(frame, true);
    EXPECT_EQ(session.outbox.size(), 1u) << "an unanswered poll is not repeated before 5 s";
    give_factory();
    // The second is counted from the first poll, not from its answer: 500 + 600 = 1100 ms have
    // passed since the poll, but just 600 since the reply.
    now += 600ms;
    ui.frame(frame, true);
    EXPECT_EQ(session.outbox.size(), 2u) << "answered: polled again after a second";

    EXPECT_TRUE(ui.log().has_text("Awaiting commissioning"));
    EXPECT_TRUE(ui.log().has_text("80 ore + 30 gas + 5 fuel gas / 50 parts / 30 s"));
    EXPECT_TRUE(ui.log().has_text("Station stock: 500 ore / 200 gas / 40 parts"));
    EXPECT_TRUE(ui.log().has_text("Commissioning: 100 ore + 20 parts"));
    ASSERT_TRUE(ui.item("Commission"));
    EXPECT_TRUE(ui.item("Commission")->enabled);
    // One short of the 100 ore that commissioning costs; the 40 parts still cover the 20 needed.
    factory.inventory_ore = 99;
    give_factory();
    ui.frame(frame, true);
    ASSERT_TRUE(ui.item("Commission"));
    EXPECT_FALSE(ui.item("Commission")->enabled) << "99 ore in stock";
    factory.inventory_ore = 500;
    give_factory();
    ui.frame(frame, true);
    ASSERT_TRUE(ui.click("Commission", frame, true));
    // The command carries the revision of the view it was based on.
    EXPECT_EQ(session.pending_factory_command->factory_revision, 3u);
    auto const outbox_size = session.outbox.size();
    // Two seconds exceed the poll interval and the last poll has been answered, so the outstanding
    // command alone keeps the panel quiet.
    now += 2s;
    ui.frame(frame, true);
    EXPECT_EQ(session.outbox.size(), outbox_size) << "no poll while a command is outstanding";

    // Revision 4 is newer than the command's 3, and the arrival of this view settles the pending
    // command.
    factory.state.revision = 4;
    factory.state.commissioned = true;
    factory.state.enabled = true;
    // These amounts fill both input buffers, so there is something to unload and no room to load.
    factory.state.ore = 800;
    factory.state.gas = 350;
    factory.state.work_in_progress = true;
    factory.state.progress_ms = 12000;
    factory.state.status = net::FactoryStatus::Running;
    give_factory();
    EXPECT_FALSE(session.pending_factory_command);
    ui.frames(2, frame, true);
    EXPECT_TRUE(ui.log().has_text("Running"));
    EXPECT_TRUE(ui.log().has_text("12.0 / 30.0 s"));
    ASSERT_TRUE(ui.item("Load Inputs") && ui.item("Unload Inputs") && ui.item("Collect Output"));
    EXPECT_FALSE(ui.item("Load Inputs")->enabled) << "both buffers full";
    EXPECT_TRUE(ui.item("Unload Inputs")->enabled);
    EXPECT_FALSE(ui.item("Collect Output")->enabled) << "nothing made yet";
    ui.save_picture("player_station", "owner_panel_factory");

    ASSERT_TRUE(ui.click("Enabled", frame, true));
    auto const& toggle = std::get<req::FactoryCommand>(session.outbox.back());
    // The switch sends the opposite of the state shown: the factory was enabled, so the command
    // asks for false.
    EXPECT_EQ(toggle.command, net::FactoryAction(net::factory_action::SetEnabled { false }));
    ui.frame(frame, true);
    EXPECT_FALSE(ui.item("Unload Inputs")->enabled) << "the row waits for the command";
    EXPECT_FALSE(ui.item("Enabled")->enabled);
}

TEST(StationFactoryRules, LoadNeedsRoomAndStock)
{
    net::StationFactoryView view;
    view.installed = view.active = true;
    view.state.ore = 800;
    view.state.gas = 350;
    view.inventory_ore = view.inventory_gas = 100;
    EXPECT_FALSE(factory_load_enabled(view)) << "full";
    // One unit of room in one buffer is enough, even with the ore buffer full.
    view.state.gas = 349;
    EXPECT_TRUE(factory_load_enabled(view));
    // Only gas has room, and half a unit of it in stock is too little to load. The 100 ore do not
    // help, as their buffer is full.
    view.inventory_gas = 0.5;
    EXPECT_FALSE(factory_load_enabled(view)) << "no stock to load";
    // Emptying the ore buffer makes loading possible again by room and stock, so the refusal below
    // comes from the inactive station alone.
    view.state.ore = 0;
    view.active = false;
    EXPECT_FALSE(factory_load_enabled(view)) << "inactive";
    EXPECT_EQ(factory_status_text(view), "Station inactive");
    // The view is now both inactive and not installed, and the missing installation is what gets
    // reported.
    view.installed = false;
    EXPECT_EQ(factory_status_text(view), "Not installed");
}

} // namespace
} // namespace tervanix::client
