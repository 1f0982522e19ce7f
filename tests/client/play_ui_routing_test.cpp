// The in-world interface layer's routing: which presentation a frame gets and
// the order of its calls, recorded through stand-ins for every element the
// layer does not draw itself.
#include "client/play/play_ui.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tervanix::client::play {
namespace {

using S = net::CharacterService;

// Call-recording stand-ins over facts the test sets.
struct Recorder {
    // Names in the order the layer made the calls. RoutingTest::frame() empties it first, so after
    // a frame it holds that frame's calls and nothing older.
    std::vector<std::string> calls;
    CharacterUiFacts facts;
    // What the close button reports while it is drawn. It stays set until the test clears it, so a
    // second frame would count as another click.
    bool close_clicked = false;
    bool tracker_clicked = false;
    NavigationAction navigation = navigation_action::None {};

    // Compares whole strings, so a call recorded with an argument has to be asked for with it:
    // "tracker@52" matches, "tracker" alone does not.
    bool called(std::string_view name) const { return std::find(calls.begin(), calls.end(), name) != calls.end(); }

    // Builds the callee table for show_play_ui_with. The lambdas hold a pointer to this recorder
    // and read its fields when called, so the recorder must outlive the table and stay at the same
    // address, while changes to the fields take effect without binding again.
    PlayUiCallees bind()
    {
        auto step = [this](std::string name) {
            return [this, name](PlayState&, const PlayUiFrame&) { calls.push_back(name); };
        };
        // The same for callees that take the play state without a frame.
        auto note = [this](std::string name) { return [this, name](PlayState&) { calls.push_back(name); }; };
        PlayUiCallees c;
        // Designated initialisers must follow the order in which the struct declares its members,
        // so a new entry has to go in at the matching place.
        c.services = {
            .character_facts = [this](const PlayState&) { return facts; },
            .show_close_service_button = [this](ImGuiContext*) {
                calls.push_back("close_button");
                return close_clicked;
            },
            .close_character_service = [this](PlayState&) {
                calls.push_back("close_service");
                // Closing changes the facts themselves, so a character_facts call later in the
                // same frame already reports no open service. The tracker's position in the
                // closing test depends on this.
                facts.service_window_open = false;
                facts.authorised_service.reset();
            },
            .show_contract_tracker = [this](PlayState& play, ImGuiContext*, float offset) {
                // The offset becomes part of the name, cut to a whole number, so a test can tell a
                // tracker drawn at 12 from one drawn at 52.
                calls.push_back("tracker@" + std::to_string(int(offset)));
                // A click opens the log in the play state as well as returning true, so tests can
                // check both the flag and the calls that follow.
                if (tracker_clicked)
                    play.menu.contract_log_open = true;
                return tracker_clicked;
            },
            .show_contract_log = [this](PlayState&, ImGuiContext*, PlayInstant) -> std::optional<ContractRequest> {
                calls.push_back("contract_log");
                return std::nullopt;
            },
            .show_contracts_agent = [this](PlayState&, ImGuiContext*, const net::WorldVisit&, PlayInstant)
                -> std::optional<ContractRequest> {
                calls.push_back("contracts_agent");
                return std::nullopt;
            },
            .reset_contracts_agent_views = [this](PlayState& play) {
                calls.push_back("reset_agent");
                contracts::open_contract_visit(play.play_ui.contracts, std::nullopt);
            },
            .clear_contracts_agent_offer = note("clear_offer"),
            .send_jukebox_request = [this](PlayState&, ImGuiContext*) { calls.push_back("jukebox"); },
            .show_pilot_services = [this](PlayState&, ImGuiContext*, const net::WorldVisit&, uint32_t colour)
                -> std::optional<net::ClientReliable> {
                // The colour is written in decimal, so 0x3366cc is recorded as
                // pilot_services#3368652 and 0xff0000 as pilot_services#16711680.
                calls.push_back("pilot_services#" + std::to_string(colour));
                return std::nullopt;
            },
            .reset_pilot_services = note("reset_pilot_services"),
            .show_technology_specialist = [this](PlayState&, ImGuiContext*, const net::WorldVisit&)
                -> std::optional<net::ClientReliable> {
                calls.push_back("technology");
                return std::nullopt;
            },
            .apply_service_view_if_open_a = note("technology_bookkeeping"),
            .show_station_operations = [this](PlayState&, ImGuiContext*, const net::StationView&)
                -> std::optional<net::ClientReliable> {
                calls.push_back("station_operations");
                return std::nullopt;
            },
        };
        c.stations = {
            .show_stations_button = [this](PlayState&, ImGuiContext*) { calls.push_back("stations_button"); },
            .show_station_placement_window = [this](PlayState&, ImGuiContext*) { calls.push_back("placement_window"); },
            .show_owned_station_directory = [this](PlayState&, ImGuiContext*, const DirectoryInputs&) -> DirectoryAction {
                calls.push_back("directory");
                return directory_action::Nothing {};
            },
            .submit_station_charter = [this](PlayState&, net::ZoneId, const sim::ShipPose&, PlayInstant) {
                calls.push_back("charter");
            },
        };
        // The on-foot HUD starts from the default callees and just two entries are replaced, so
        // the rest of it runs its default code during these tests.
        c.foot = default_foot_hud_callees();
        // Asking for the facts is what leaves "foot_hud" in the list; the name stands for the HUD
        // having been reached, not for a particular card being drawn.
        c.foot.facts = [this](const PlayState&) {
            calls.push_back("foot_hud");
            return FootHudFacts {};
        };
        // Replaced by an empty function that records nothing, so the location card does not show
        // up in the expected lists.
        c.foot.show_character_location = [](ImGuiContext*, float, const LocationTexts&) {};
        c.flight = {
            .show_navigation_map = [this](PlayState&, const PlayUiFrame&, const NavigationMapInputs&) {
                calls.push_back("navigation_map");
                return navigation;
            },
            .survey_waypoint_marker = step("survey_marker"),
            .selected_target_model = step("target_model"),
            .world_markers = step("world_markers"),
            .flight_hud = step("flight_hud"),
            .jump_flash = step("jump_flash"),
            .destroyed_modal = step("destroyed_modal"),
            .debug_window = step("debug_window"),
        };
        c.handle_station_builder_result = step("builder");
        c.show_disconnected_modal = step("disconnected_modal");
        c.flush_station_requests = note("flush");
        return c;
    }
};

// The visit used throughout: station 7 at epoch 3. The pilot services test makes an older visit to
// the same station by lowering the epoch to 2.
net::WorldVisit station_visit()
{
    return { net::character_world_key::Station { net::StationId { 7 } }, 3 };
}

// Facts for a character standing in the station. The window flag and the authorised service both
// come from the one argument, so they agree: nullopt gives a closed window and no service. A test
// that needs them to differ changes the result afterwards.
CharacterUiFacts on_foot(std::optional<S> service)
{
    CharacterUiFacts facts;
    facts.in_character_world = true;
    facts.visit = station_visit();
    facts.service_window_open = service.has_value();
    facts.authorised_service = service;
    facts.own_character_exists = true;
    facts.own_suit_colour = 0x3366cc;
    return facts;
}

// A docked view of the same station 7 that station_visit() names. The display text lets a test
// check that this view is the one passed on.
net::StationView docked_view()
{
    net::StationView view;
    view.station = net::StationId { 7 };
    view.display = "Harbour";
    return view;
}

// Play state and recorder last for a whole test, so what one frame changes is still there in the
// next. The receiver is declared before the play state because members are built in that order and
// play_state() takes the receiver.
struct RoutingTest : ::testing::Test {
    test::AccountUiHarness harness { 1280, 720 };
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    Recorder recorder;

    // Runs one interface frame and returns a copy of its calls. The recorder's own list stays
    // filled too, so called() can be used afterwards until the next frame.
    std::vector<std::string> frame()
    {
        recorder.calls.clear();
        PlayUiCallees const callees = recorder.bind();
        harness.frame([&] {
            // The projection passes world coordinates through as pixels, and the instant is a
            // default value, so nothing here depends on the clock.
            PlayUiFrame const ui_frame { harness.context, 1280, 720,
                [](double x, double y) { return std::optional(glm::vec2(float(x), float(y))); }, PlayInstant {}, nullptr };
            show_play_ui_with(play, ui_frame, callees);
            return std::vector<ShellEvent> {};
        });
        return recorder.calls;
    }
};

// Checks the choice by itself, without drawing. Station operations win when docked in flight, or
// when docked with an open market, cargo, shipyard or dock control window; the builder flag counts
// only at dock control, and is ignored in flight.
TEST(PlayUiPresentation, ChoiceTable)
{
    struct Case {
        const char* name;
        CharacterUiFacts facts;
        bool docked;
        bool builder;
        PlayPresentation expected;
    };
    // The service is still authorised but its window is shut, a pairing on_foot() cannot produce.
    // It shows that authorisation alone does not bring up the station screens.
    CharacterUiFacts market_closed_window = on_foot(S::Market);
    market_closed_window.service_window_open = false;
    const Case cases[] = {
        { "flight", {}, false, false, PlayPresentation::Flight },
        { "docked in flight", {}, true, false, PlayPresentation::StationOperations },
        { "on foot, nothing open", on_foot(std::nullopt), false, false, PlayPresentation::OnFoot },
        { "on foot while docked, nothing open", on_foot(std::nullopt), true, false, PlayPresentation::OnFoot },
        { "docked, market", on_foot(S::Market), true, false, PlayPresentation::StationOperations },
        { "docked, cargo", on_foot(S::Cargo), true, false, PlayPresentation::StationOperations },
        { "docked, shipyard", on_foot(S::ShipyardRepair), true, false, PlayPresentation::StationOperations },
        { "docked, dock control", on_foot(S::DockControl), true, false, PlayPresentation::StationOperations },
        { "docked, technology", on_foot(S::Technology), true, false, PlayPresentation::OnFoot },
        { "docked, market window closed", market_closed_window, true, false, PlayPresentation::OnFoot },
        { "market at a landing site", on_foot(S::Market), false, false, PlayPresentation::OnFoot },
        { "builder at dock control", on_foot(S::DockControl), true, true, PlayPresentation::Builder },
        { "builder with another service", on_foot(S::Market), true, true, PlayPresentation::StationOperations },
        { "builder in flight", {}, false, true, PlayPresentation::Flight },
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_presentation(c.facts, c.docked, c.builder), c.expected) << c.name;
}

TEST_F(RoutingTest, FlightCallsItsElementsInOrderAndFlushes)
{
    play.flight_view.debug_overlay = true;
    // The whole list is compared, so an extra, missing or moved call fails. The flush comes last,
    // after every element has had its chance to run.
    std::vector<std::string> const expected { "stations_button", "placement_window", "directory", "reset_agent",
        "tracker@12", "contract_log", "jukebox", "reset_pilot_services", "technology_bookkeeping", "navigation_map",
        "survey_marker", "target_model", "world_markers", "flight_hud", "jump_flash", "destroyed_modal",
        "debug_window", "disconnected_modal", "flush" };
    EXPECT_EQ(frame(), expected);
    // The same state without the overlay flag; the debug window is the one element of this list
    // the test ties to a setting.
    play.flight_view.debug_overlay = false;
    frame();
    EXPECT_FALSE(recorder.called("debug_window"));
}

TEST_F(RoutingTest, DockedInFlightShowsOnlyTheStationScreens)
{
    play.game.docked = docked_view();
    std::vector<std::string> const calls = frame();
    // Against the flight list, the station shortcut, placement window, directory, map, markers and
    // flight HUD are gone, while the contract and reset calls still run before the station screen.
    std::vector<std::string> const expected { "reset_agent", "tracker@12", "contract_log", "jukebox",
        "reset_pilot_services", "technology_bookkeeping", "station_operations", "disconnected_modal", "flush" };
    EXPECT_EQ(calls, expected);
}

TEST_F(RoutingTest, OnFootPathsEndWithTheFlush)
{
    struct Case {
        const char* name;
        std::optional<S> service;
        bool docked;
        // Names that must and must not appear in the frame. Their order is not checked here, apart
        // from the flush at the end.
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        { "docked, market open", S::Market, true, { "close_button", "station_operations", "disconnected_modal" },
            { "foot_hud", "navigation_map", "stations_button" } },
        { "docked, technology open", S::Technology, true, { "technology", "foot_hud" },
            { "station_operations", "technology_bookkeeping", "disconnected_modal" } },
        { "docked, nothing open", std::nullopt, true, { "foot_hud", "technology_bookkeeping" },
            { "station_operations", "close_button" } },
        { "landing site, pilot services", S::PilotServices, false, { "pilot_services#3368652", "foot_hud" },
            { "reset_pilot_services", "flight_hud" } },
    };
    for (const Case& c : cases) {
        // The play state is shared by the cases, so docking is set or cleared for each one;
        // otherwise the landing site case would still be docked from the case before.
        play.game.docked = c.docked ? std::optional(docked_view()) : std::nullopt;
        recorder.facts = on_foot(c.service);
        std::vector<std::string> const calls = frame();
        // Stops the test before back() is called on an empty vector, which would be undefined
        // behaviour.
        ASSERT_FALSE(calls.empty()) << c.name;
        EXPECT_EQ(calls.back(), "flush") << c.name;
        // Being last does not rule out an earlier flush in the same frame, so the number is
        // checked as well.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush"), 1) << c.name;
        for (const std::string& name : c.present)
            EXPECT_TRUE(recorder.called(name)) << c.name << ": " << name;
        for (const std::string& name : c.absent)
            EXPECT_FALSE(recorder.called(name)) << c.name << ": " << name;
    }
}

TEST_F(RoutingTest, BuilderAtDockControlDrawsNothingElse)
{
    play.game.docked = docked_view();
    play.frame.exterior_builder_open = true;
    recorder.facts = on_foot(S::DockControl);
    // Even the tracker, the contract log and the disconnected modal are left out, and the flag
    // survives the frame, so the builder stays open while the character remains at dock control.
    EXPECT_EQ(frame(), (std::vector<std::string> { "builder", "flush" }));
    EXPECT_TRUE(play.frame.exterior_builder_open);

    // Any other situation drops the builder session.
    recorder.facts = on_foot(S::Market);
    // The open flag from the first frame is still set on entry. With the market as the service,
    // this frame clears it and shows the station screens instead.
    std::vector<std::string> const calls = frame();
    EXPECT_FALSE(play.frame.exterior_builder_open);
    EXPECT_FALSE(recorder.called("builder"));
    EXPECT_TRUE(recorder.called("station_operations"));
}

TEST_F(RoutingTest, ClosingTheServiceMovesTheTrackerUp)
{
    recorder.facts = on_foot(S::Market);
    recorder.close_clicked = true;
    std::vector<std::string> const calls = frame();
    EXPECT_TRUE(recorder.called("close_service"));
    // An open service puts the tracker at 52, below the close button's row, and no service puts it
    // at 12. Seeing 12 in the very frame of the click means the close is handled before the
    // tracker is placed.
    EXPECT_TRUE(recorder.called("tracker@12"));
    EXPECT_FALSE(recorder.called("tracker@52"));

    recorder.close_clicked = false;
    // The first frame's close_service emptied the window flag and the service, so the facts have
    // to be set up again before the open position can be checked.
    recorder.facts = on_foot(S::Market);
    frame();
    EXPECT_TRUE(recorder.called("tracker@52"));
}

TEST_F(RoutingTest, ContractsAgentAndTheLog)
{
    recorder.facts = on_foot(S::Contracts);
    std::vector<std::string> calls = frame();
    EXPECT_TRUE(recorder.called("tracker@52"));
    EXPECT_TRUE(recorder.called("contracts_agent"));
    EXPECT_FALSE(recorder.called("reset_agent"));

    // The tracker's click ends the agent's service and the log takes its place.
    recorder.tracker_clicked = true;
    // The facts still name the contracts service, since nothing closed it in the first frame. The
    // click closes it during this frame, before the agent's window would have been drawn.
    calls = frame();
    EXPECT_TRUE(recorder.called("close_service"));
    EXPECT_TRUE(recorder.called("contract_log"));
    EXPECT_FALSE(recorder.called("contracts_agent"));
    EXPECT_TRUE(play.menu.contract_log_open);
}

TEST_F(RoutingTest, LeavingTheAgentKeepsOnlyATrackingRequest)
{
    struct Case {
        const char* name;
        ContractRequest request;
        bool kept;
    };
    const Case cases[] = {
        { "accept", net::quest_request::Accept {}, false },
        { "abandon", net::quest_request::Abandon {}, false },
        { "turn in", net::quest_request::TurnIn {}, false },
        { "track", net::quest_request::Track {}, true },
    };
    // Tracking comes last because its request is the one that stays pending; no later case starts
    // with it left over.
    for (const Case& c : cases) {
        contracts::note_contract_request(play.play_ui.contracts, c.request, PlayClock::now());
        // Set by hand, as if the agent had been open in the previous frame. The market facts below
        // then make this the frame in which the agent is left.
        play.play_ui.contracts.agent_visit = station_visit();
        recorder.facts = on_foot(S::Market);
        frame();
        EXPECT_EQ(play.play_ui.contracts.pending.has_value(), c.kept) << c.name;
        // The visit is cleared in each case, including the one where the request is kept.
        EXPECT_FALSE(play.play_ui.contracts.agent_visit) << c.name;
    }
}

TEST_F(RoutingTest, PilotServicesStartsFromTheColourOfThisVisit)
{
    recorder.facts = on_foot(S::PilotServices);
    // A change asked for in an earlier visit is not this visit's.
    net::WorldVisit earlier = station_visit();
    earlier.epoch = 2;
    // The world is the same but the epoch is 2 instead of 3, so the change is passed over and the
    // window starts from the character's own suit colour, 0x3366cc, which is 3368652.
    play.play_ui.pending_appearance_change = AppearanceChange { 0xff0000, earlier };
    frame();
    EXPECT_TRUE(recorder.called("pilot_services#3368652"));

    // Now the visit matches, so the pending 0xff0000 (16711680) replaces the suit colour as the
    // starting point. The preview is separate: 0x00ff00 goes to appearance_preview and not to the
    // window's argument.
    play.play_ui.pending_appearance_change = AppearanceChange { 0xff0000, station_visit() };
    play.play_ui.pilot_services_preview = 0x00ff00;
    frame();
    EXPECT_TRUE(recorder.called("pilot_services#16711680"));
    EXPECT_EQ(play.play_ui.appearance_preview, 0x00ff00u);

    // Another service drops the preview.
    recorder.facts = on_foot(S::Market);
    frame();
    EXPECT_FALSE(play.play_ui.appearance_preview);
    EXPECT_TRUE(recorder.called("reset_pilot_services"));
}

TEST_F(RoutingTest, TechnologyWithoutAVisitRunsNeither)
{
    recorder.facts = on_foot(S::Technology);
    // The service is open but there is no visit to hand to its window, so the window is skipped.
    // The bookkeeping is skipped too, because it belongs to frames in which another service, or
    // none, is open.
    recorder.facts.visit.reset();
    frame();
    EXPECT_FALSE(recorder.called("technology"));
    EXPECT_FALSE(recorder.called("technology_bookkeeping"));
}

TEST_F(RoutingTest, StationOperationsRequestMarksWhatIsPending)
{
    play.game.docked = docked_view();
    // Bound once here instead of through frame(), since each case swaps in its own station
    // operations callee and frame() would bind the recorder's version again.
    PlayUiCallees callees = recorder.bind();
    struct Case {
        const char* name;
        net::ClientReliable message;
        bool sale;
    };
    const Case cases[] = {
        { "sell", net::client_reliable::Sell { "ore" }, true },
        { "repair", net::client_reliable::Repair {}, false },
    };
    for (const Case& c : cases) {
        // Both flags are cleared for each case, or the sale flag set by "sell" would still be true
        // when "repair" expects it to be false.
        play.station_window.pending = false;
        play.station_window.pending_sale = false;
        // Capturing by reference is fine because the callee is used inside this pass of the loop,
        // while the case it refers to still exists.
        callees.services.show_station_operations = [&](PlayState&, ImGuiContext*, const net::StationView& view)
            -> std::optional<net::ClientReliable> {
            EXPECT_EQ(view.display, "Harbour");
            return c.message;
        };
        harness.frame([&] {
            show_play_ui_with(play, { harness.context, 1280, 720, {}, PlayInstant {}, nullptr }, callees);
            return std::vector<ShellEvent> {};
        });
        EXPECT_TRUE(play.station_window.pending) << c.name;
        EXPECT_EQ(play.station_window.pending_sale, c.sale) << c.name;
        // Takes the command out of the channel, so the next case reads its own message. The
        // assertion below must come before the result is dereferenced.
        auto const sent = commands.try_receive();
        ASSERT_TRUE(sent) << c.name;
        EXPECT_EQ(std::get<net_command::Reliable>(*sent).message, c.message) << c.name;
    }
}

} // namespace
} // namespace tervanix::client::play
