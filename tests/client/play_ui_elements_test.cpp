// The in-world interface's element rules: travel requests only while the own
// ship is idle, the station placement outline and its status, the on-foot
// HUD's texts and places, the session-ended modal and the outgoing queues.
#include "client/play/foot_hud.h"
#include "client/play/play_notices.h"
#include "client/play/play_ui.h"
#include "client/play/station_overlay.h"
#include "client/play/travel_requests.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <numbers>

namespace tervanix::client::play {
namespace {

constexpr double pi = std::numbers::pi;

// Empties the channel without waiting and keeps just the reliable messages, in sending order;
// other commands are dropped. Because it drains, a second call reports only what was sent since
// the first, which the landing test relies on.
std::vector<net::ClientReliable> sent_messages(Receiver<NetCommand>& commands)
{
    std::vector<net::ClientReliable> out;
    while (auto command = commands.try_receive())
        if (auto* reliable = std::get_if<net_command::Reliable>(&*command))
            out.push_back(std::move(reliable->message));
    return out;
}

// No value and DriveMode::None are different states: the first removes the server's status for the
// own ship altogether, the second stores one whose drive byte says none.
void set_drive(PlayState& play, std::optional<net::DriveMode> drive)
{
    if (!drive) {
        play.game.own_ship_server.reset();
        return;
    }
    OwnShipServerState own;
    own.state.drive = uint8_t(*drive);
    play.game.own_ship_server = own;
}

net::PoiTarget station_target()
{
    return net::poi_target::Station { net::StationId { 4 } };
}

// Each drive state is tried with both travel and jump on a fresh PlayState. A request that goes
// out closes the map, clears the old notice and stamps the request; a refused one sends nothing
// and leaves the map open and the notice standing.
TEST(TravelRequests, OnlyWhileTheOwnShipIsIdle)
{
    struct Case {
        const char* name;
        std::optional<net::DriveMode> drive;
        bool sent;
    };
    const Case cases[] = {
        { "no status", std::nullopt, true },
        { "idle", net::DriveMode::None, true },
        { "aligning", net::DriveMode::Align, false },
        { "in warp", net::DriveMode::Cruise, false },
        { "jumping", net::DriveMode::Jump, false },
    };
    const NavigationAction actions[] = { navigation_action::Travel { station_target() }, navigation_action::Jump {} };
    for (const Case& c : cases) {
        for (const NavigationAction& action : actions) {
            Receiver<NetCommand> commands;
            PlayState play = fixture::play_state(commands);
            set_drive(play, c.drive);
            // The stamp is the count of inputs sent, not a time, so the checks below expect 40.
            play.inputs_sent = 40;
            play.flight_notice = "Travel refused";
            play.play_ui.navigation_map_open = true;
            apply_navigation_action(play, action);
            std::vector<net::ClientReliable> const sent = sent_messages(commands);
            EXPECT_EQ(sent.size(), c.sent ? 1u : 0u) << c.name << " / " << action.index();
            EXPECT_EQ(play.play_ui.navigation_map_open, !c.sent) << c.name;
            EXPECT_EQ(play.flight_notice.has_value(), !c.sent) << c.name;
            // index() is the position in the NavigationAction variant, where Travel sits at 1, not
            // the position in actions. Reordering the variant's alternatives would send rows into
            // the wrong branch.
            if (action.index() == 1) {
                EXPECT_EQ(play.play_ui.travel_request_sent_at, c.sent ? std::optional<uint64_t>(40) : std::nullopt);
                EXPECT_EQ(play.play_ui.travel_target.has_value(), c.sent) << c.name;
                if (c.sent) {
                    EXPECT_EQ(sent[0], net::ClientReliable(net::client_reliable::Warp { station_target() }));
                }
            } else {
                EXPECT_EQ(play.play_ui.jump_request_sent_at, c.sent ? std::optional<uint64_t>(40) : std::nullopt);
                if (c.sent) {
                    EXPECT_EQ(sent[0], net::ClientReliable(net::client_reliable::Jump {}));
                }
            }
        }
    }
}

TEST(TravelRequests, LandingGoesThroughTheWorldTransition)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    play.play_ui.navigation_map_open = true;
    // Landing has to drop an older travel target and the throttle, so both are set beforehand.
    play.play_ui.travel_target = station_target();
    play.throttle_setting = 0.7f;
    LandingSite const site { net::PlanetId { 2 }, net::SurfaceRegionId { 5 } };
    apply_navigation_action(play, navigation_action::Land { site });
    EXPECT_EQ(play.world_transition.state, WorldTransitionState::LandingRequested);
    EXPECT_FALSE(play.play_ui.navigation_map_open);
    EXPECT_FALSE(play.play_ui.travel_target);
    EXPECT_EQ(play.throttle_setting, 0.0f);
    // Reading the queue here also empties it, so the later check sees only what the second request
    // sent.
    EXPECT_EQ(sent_messages(commands).size(), 1u);

    // A transition under way takes no second one.
    play.play_ui.navigation_map_open = true;
    // The state is still LandingRequested from the first call, and that turns the second one away
    // before it closes the map or sends a message.
    apply_navigation_action(play, navigation_action::Land { site });
    EXPECT_TRUE(play.play_ui.navigation_map_open);
    EXPECT_TRUE(sent_messages(commands).empty());
}

TEST(TravelRequests, MapInputsLeaveOutTheOwnShip)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    auto add_ship = [&](uint32_t id, double x) {
        EntityRecord record;
        record.net_id = net::NetId { id };
        record.static_data = net::entity_static::Ship {};
        record.latest = net::EntityState {};
        record.latest->position = { x, 0 };
        play.game.entities.emplace(record.net_id, std::move(record));
    };
    // Added out of id order; the listing has to come back in ascending id whatever the order of
    // arrival.
    add_ship(3, 30);
    add_ship(1, 10);
    add_ship(2, 20);
    NavigationMapInputs inputs = navigation_map_inputs(play);
    EXPECT_EQ(inputs.other_ships.size(), 3u) << "before the own ship is known, all are listed";
    ASSERT_EQ(inputs.listed_records.size(), 3u);
    EXPECT_EQ(inputs.listed_records[0]->net_id, net::NetId { 1 });
    EXPECT_EQ(inputs.listed_records[2]->net_id, net::NetId { 3 });
    EXPECT_EQ(inputs.catalog, nullptr);

    // Once id 2 is the own ship its position, 20, drops out and 10 and 30 remain, still by id.
    play.game.own_net_id = net::NetId { 2 };
    inputs = navigation_map_inputs(play);
    ASSERT_EQ(inputs.other_ships.size(), 2u);
    EXPECT_EQ(inputs.other_ships[0], glm::dvec2(10, 0));
    EXPECT_EQ(inputs.other_ships[1], glm::dvec2(30, 0));
}

// ---- station placement ----

StationPlacementProposal proposal(double heading = 0.5)
{
    return { 1000, -250, heading, net::ZoneId { 9 } };
}

// A check that echoes every field of the proposal and lists no issues, which counts as ready
// unless another check is pending. The changed rows of the status table start from it and alter
// one field each.
StationPlacementCheck matching_check(const StationPlacementProposal& p)
{
    return { p.x, p.y, p.heading, p.zone, {} };
}

TEST(StationPlacement, StatusTable)
{
    StationPlacementProposal const p = proposal();
    auto with = [&](auto change) {
        StationPlacementCheck check = matching_check(p);
        change(check);
        return std::optional(check);
    };
    struct Case {
        const char* name;
        std::optional<StationPlacementCheck> check;
        bool pending;
        PlacementStatus expected;
    };
    using enum PlacementStatus;
    // Headings are compared as angles with a tolerance between 5e-10 and 1e-6: 0.5 and 0.5 + 2 pi
    // are the same, and a NaN does not match. A shift in x of 0.001 already counts as moved, and
    // while a check is pending even a matching one does not count.
    const Case cases[] = {
        { "matching", matching_check(p), false, Ready },
        { "no check", std::nullopt, false, CheckingOrBlocked },
        { "check pending", matching_check(p), true, CheckingOrBlocked },
        { "heading a full turn apart", with([](auto& c) { c.heading += 2 * pi; }), false, Ready },
        { "heading within 1e-9", with([](auto& c) { c.heading += 5e-10; }), false, Ready },
        { "heading off by 1e-6", with([](auto& c) { c.heading += 1e-6; }), false, CheckingOrBlocked },
        { "non-finite heading", with([](auto& c) { c.heading = NAN; }), false, CheckingOrBlocked },
        { "one issue", with([](auto& c) { c.issues = { "overlaps a safe zone" }; }), false, CheckingOrBlocked },
        { "moved", with([](auto& c) { c.x += 0.001; }), false, CheckingOrBlocked },
        { "another zone", with([](auto& c) { c.zone = net::ZoneId { 8 }; }), false, CheckingOrBlocked },
    };
    for (const Case& c : cases)
        EXPECT_EQ(placement_status(p, c.check, c.pending), c.expected) << c.name;
    EXPECT_EQ(placement_label(Ready), "400 x 400 m  |  READY");
    EXPECT_EQ(placement_label(CheckingOrBlocked), "400 x 400 m  |  CHECKING / BLOCKED");
}

TEST(StationPlacement, CornersTurnWithTheHeading)
{
    // The square reaches 200 each way. A quarter turn sends (x, y) to (-y, x), so the first corner
    // (-200, -200) becomes (200, -200), and adding the centre (100, 50) gives (300, -150). The
    // corners keep their order through the turn.
    auto const corners = placement_corners({ 100, 50, pi / 2, net::ZoneId { 1 } });
    glm::dvec2 const expected[] = { { 300, -150 }, { 300, 250 }, { -100, 250 }, { -100, -150 } };
    for (size_t i = 0; i < 4; ++i) {
        // A tolerance is needed because the cosine of pi / 2 does not come out as exactly zero in
        // floating point.
        EXPECT_NEAR(corners[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1e-9) << i;
    }
}

TEST(StationPlacement, OverlayProjectsOrIsSkipped)
{
    StationPlacementProposal const p { 0, 0, 0, net::ZoneId { 1 } };
    // Screen y grows downwards: world y is flipped, so the label sits over
    // the corners of greatest world y; on a tie the earlier corner.
    ProjectToPixels const flat = [](double x, double y) { return std::optional(glm::vec2(float(x) + 600, 400 - float(y))); };
    // Projected pixels are divided by the UI scale: corner 0 at world (-200, -200) lands on pixel
    // (400, 600), which at scale 2 is the point (200, 300).
    auto const overlay = placement_overlay(p, matching_check(p), false, flat, 2.0f);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->corners[0], glm::vec2(200, 300));
    EXPECT_EQ(overlay->label_anchor, glm::vec2(400, 90)) << "corner 2, (800, 200) / 2, 10 points above";
    EXPECT_EQ(overlay->label, "400 x 400 m  |  READY");

    int calls = 0;
    // Fails just the third projection, after two good ones. A single corner that cannot be
    // projected drops the whole overlay.
    ProjectToPixels const one_behind = [&](double x, double y) -> std::optional<glm::vec2> {
        return ++calls == 3 ? std::nullopt : flat(x, y);
    };
    EXPECT_FALSE(placement_overlay(p, std::nullopt, false, one_behind, 1.0f));

    // A UI scale below 0.1 counts as 0.1.
    auto const tiny = placement_overlay(p, std::nullopt, false, flat, 0.0f);
    ASSERT_TRUE(tiny);
    // Corner 0 is at pixel x 400, and 400 / 0.1 gives 4000; a scale of 0 taken as it is would
    // divide by zero.
    EXPECT_FLOAT_EQ(tiny->corners[0].x, 4000);
}

TEST(StationPlacement, DirectoryTravelOnlyWhileIdle)
{
    for (bool warping : { false, true }) {
        Receiver<NetCommand> commands;
        PlayState play = fixture::play_state(commands);
        set_drive(play, warping ? std::optional(net::DriveMode::Cruise) : std::nullopt);
        play.owned_station_list_open = true;
        play.inputs_sent = 12;
        apply_directory_action(play, directory_action::Travel { station_target() }, PlayInstant {},
            default_station_overlay_callees());
        EXPECT_EQ(sent_messages(commands).size(), warping ? 0u : 1u) << warping;
        EXPECT_EQ(play.owned_station_list_open, warping) << warping;
        EXPECT_EQ(play.play_ui.travel_request_sent_at.has_value(), !warping) << warping;
        EXPECT_EQ(play.play_ui.travel_target.has_value(), !warping) << warping;
    }
}

TEST(StationPlacement, MayActTable)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    EXPECT_TRUE(station_directory_may_act(play));
    set_drive(play, net::DriveMode::Align);
    EXPECT_FALSE(station_directory_may_act(play));
    // Each obstacle is undone before the next is set, so every refusal has a single cause: the
    // drive, then the death, then a placement under way.
    set_drive(play, net::DriveMode::None);
    play.game.death = DeathState {};
    EXPECT_FALSE(station_directory_may_act(play));
    play.game.death.reset();
    play.player_station.placement.emplace();
    EXPECT_FALSE(station_directory_may_act(play));
}

TEST(StationPlacement, CharterBringsTheShipToRest)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    StationOverlayCallees callees = default_station_overlay_callees();
    std::optional<net::ZoneId> chartered;
    // Replaces the submit step. It notes the zone it was given, which also tells whether it was
    // called at all, and opens a placement as its effect.
    callees.submit_station_charter = [&](PlayState& p, net::ZoneId zone, const sim::ShipPose&, PlayInstant) {
        chartered = zone;
        p.player_station.placement.emplace();
    };
    play.current_input.throttle = 1;
    play.current_input.fire = true;
    play.current_input.target = net::NetId { 5 };
    play.throttle_setting = 0.8f;
    play.launch_counter = 7;

    // Without a zone or a predictor nothing happens.
    apply_directory_action(play, directory_action::Charter {}, PlayInstant {}, callees);
    EXPECT_FALSE(chartered);
    EXPECT_EQ(play.throttle_setting, 0.8f);

    play.game.zone = net::ZoneInfo { .id = net::ZoneId { 3 } };
    play.predictor.emplace();
    apply_directory_action(play, directory_action::Charter {}, PlayInstant {}, callees);
    EXPECT_EQ(chartered, net::ZoneId { 3 });
    // Rest is a default FlightInput except for launch_seq, which keeps the launch counter's 7.
    // Coming to rest must not wind the launch count back.
    net::FlightInput rest;
    rest.launch_seq = 7;
    EXPECT_EQ(play.current_input, rest);
    EXPECT_EQ(play.throttle_setting, 0.0f);
}

// ---- on-foot HUD ----

TEST(FootHud, LocationTexts)
{
    struct Case {
        const char* name;
        std::optional<std::string> world;
        bool surface;
        LocationTexts expected;
    };
    // A missing name falls back to "Character world", the middle line appears on a surface only,
    // and the prompt is passed through unchanged.
    const Case cases[] = {
        { "unnamed", std::nullopt, false, { "Character world", std::nullopt, "E · CARGO SERVICES" } },
        { "landing site", "Kestrel Flats", true, { "Kestrel Flats", "PLANETARY SURFACE", "E · CARGO SERVICES" } },
        { "station", "Harbour", false, { "Harbour", std::nullopt, "E · CARGO SERVICES" } },
    };
    for (const Case& c : cases) {
        FootHudFacts facts;
        facts.world_name = c.world;
        facts.on_surface = c.surface;
        EXPECT_EQ(location_texts(facts, "E · CARGO SERVICES"), c.expected) << c.name;
    }
}

TEST(FootHud, PlacesBesideOrBelowTheParty)
{
    struct Case {
        const char* name;
        std::optional<size_t> members;
        bool invite;
        float width;
        std::optional<float> remembered;
        float location;
        glm::vec2 objective;
    };
    // The card sits at 12 when alone and moves right to 272 beside a party or a pending invite.
    // The objective stays under it at y 92 while the width allows, as at 504; at 480 it goes back
    // to x 12 below the party. There an invite adds 100 (204 to 304), and a remembered value of
    // 150 replaces the computed one, giving 150 + 12 = 162.
    const Case cases[] = {
        { "alone", std::nullopt, false, 1280, std::nullopt, 12, { 12, 92 } },
        { "party, wide screen", 3, false, 504, std::nullopt, 272, { 272, 92 } },
        { "party, narrow", 3, false, 480, std::nullopt, 272, { 12, 204 } },
        { "party and invite, narrow", 3, true, 480, std::nullopt, 272, { 12, 304 } },
        { "invite only, narrow", std::nullopt, true, 480, std::nullopt, 272, { 12, 160 } },
        { "remembered party HUD", 3, false, 480, 150.0f, 272, { 12, 162 } },
    };
    for (const Case& c : cases) {
        FootHudFacts facts;
        facts.party_members = c.members;
        facts.party_invite_pending = c.invite;
        EXPECT_EQ(location_card_offset(facts), c.location) << c.name;
        EXPECT_EQ(objective_panel_position(facts, c.width, c.remembered), c.objective) << c.name;
    }
}

TEST(FootHud, TheObjectiveKeepsBelowTheLocationCardAsItsPromptComesAndGoes)
{
    struct Case {
        const char* name;
        std::optional<size_t> members;
        float width;
        bool surface;
        std::optional<std::string> prompt;
        glm::vec2 objective;
    };
    const Case cases[] = {
        { "no prompt", std::nullopt, 1280, false, std::nullopt, { 12, 92 } },
        { "a prompt grows the card", std::nullopt, 1280, false, "E · DOCK CONTROL", { 12, 118 } },
        { "on a surface with a prompt", std::nullopt, 1280, true, "E · DOCK CONTROL", { 12, 132 } },
        { "beside the party, with a prompt", 3, 504, false, "E · DOCK CONTROL", { 272, 118 } },
        { "under the party, the card to the right", 3, 480, false, "E · DOCK CONTROL", { 12, 204 } },
    };
    for (const Case& c : cases) {
        FootHudFacts facts;
        facts.party_members = c.members;
        facts.on_surface = c.surface;
        // The texts come first: which lines the card holds decides how far down it reaches, and
        // the panel is placed from that.
        LocationTexts const texts = location_texts(facts, c.prompt);
        EXPECT_EQ(objective_panel_below_location(objective_panel_position(facts, c.width, std::nullopt), facts, texts),
            c.objective)
            << c.name;
    }
}

TEST(FootHud, ServiceLabels)
{
    using S = net::CharacterService;
    // Some labels do not follow the enumerator's name, such as SHIP PAD for HangarElevator, so the
    // table spells out each pair.
    std::pair<S, std::string_view> const labels[] = { { S::Cargo, "CARGO" }, { S::Market, "MARKET" },
        { S::ShipyardRepair, "SHIPYARD + REPAIR" }, { S::PilotServices, "PILOT SERVICES" },
        { S::Technology, "TECHNOLOGY" }, { S::Contracts, "CONTRACTS" }, { S::HangarElevator, "SHIP PAD" },
        { S::Boarding, "BOARD SHIP" }, { S::DockControl, "DOCK CONTROL" }, { S::GroundWorkbench, "WORKBENCH" },
        { S::Jukebox, "JUKEBOX" } };
    for (auto const& [service, label] : labels)
        EXPECT_EQ(service_label(service), label);
}

// Replaces some of the HUD's calls with ones that answer from the fields set by the test and note
// what was shown. The bound callees hold a pointer to the recorder, so it must outlive them and
// stay where it is; in return, a field changed between frames takes effect without binding again.
struct FootHudRecorder {
    FootHudFacts facts;
    std::vector<ServicePoint> points;
    std::vector<std::string> cards;
    std::vector<float> card_alphas; // the style's alpha as each service label was drawn
    std::optional<PilotFigure> pilot;
    std::vector<bool> objective_interactive;
    bool objective_clicked = false;
    int interactions = 0;

    FootHudCallees bind()
    {
        // Starting from the defaults leaves each callee not replaced below with its usual
        // behaviour.
        FootHudCallees c = default_foot_hud_callees();
        c.facts = [this](const PlayState&) { return facts; };
        c.collect_world_interactables = [this](const PlayState&, uint32_t, uint32_t) { return points; };
        c.show_character_location = [this](ImGuiContext*, float, const LocationTexts& texts) {
            cards.push_back("location:" + texts.title);
        };
        c.show_ground_station_objective = [this](PlayState&, ImGuiContext*, glm::vec2, bool interactive) {
            objective_interactive.push_back(interactive);
            return objective_clicked;
        };
        c.try_start_interaction = [this](PlayState&) { ++interactions; };
        c.show_range_card = [this](ImGuiContext*, const std::string& id, std::string_view label, glm::vec2 at, bool,
                                float opacity) {
            // Only x is noted, cut to a whole number, so an entry reads like
            // "character_service_label11:MARKET@400".
            cards.push_back(id + ":" + std::string(label) + "@" + std::to_string(int(at.x)));
            // Pushed together with the label's entry, so the alphas follow the order in which the
            // labels were drawn; location and error entries have none.
            card_alphas.push_back(opacity);
        };
        c.pilot_figure = [this](const PlayState&, uint32_t, uint32_t) { return pilot; };
        c.show_character_error = [this](ImGuiContext*, const std::string& text) { cards.push_back("error:" + text); };
        return c;
    }
};

TEST(FootHud, CardsAndTheObjectivePanel)
{
    test::AccountUiHarness harness { 1280, 720 };
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    FootHudRecorder recorder;
    recorder.facts.own_character_exists = true;
    recorder.facts.character_error = "weapon rack unavailable";
    // Two points with the same service show that the labels are told apart by point id, 11 and 12,
    // and not by their text.
    recorder.points = { { 11, { 400, 300 }, net::CharacterService::Market, true },
        { 12, { 800, 300 }, net::CharacterService::Market, false } };
    recorder.objective_clicked = true;
    auto run = [&] {
        FootHudCallees const callees = recorder.bind();
        harness.frame([&] {
            show_foot_hud(play, { harness.context, 1280, 720 }, callees);
            return std::vector<ShellEvent> {};
        });
    };
    run();
    // The order matters: the location card first, the labels in the order of the points, the error
    // last.
    std::vector<std::string> const expected { "location:Character world", "character_service_label11:MARKET@400",
        "character_service_label12:MARKET@800", "error:weapon rack unavailable" };
    EXPECT_EQ(recorder.cards, expected);
    EXPECT_EQ(recorder.objective_interactive, std::vector<bool> { true });
    EXPECT_EQ(recorder.interactions, 1);

    // With the contract log open the panel shows but does not react.
    play.menu.contract_log_open = true;
    // The click is taken back, so the count staying at 1 shows that merely drawing the panel
    // starts nothing.
    recorder.objective_clicked = false;
    run();
    EXPECT_EQ(recorder.objective_interactive.back(), false);
    EXPECT_EQ(recorder.interactions, 1);

    // Without the own character there is no panel.
    recorder.facts.own_character_exists = false;
    recorder.objective_interactive.clear();
    run();
    EXPECT_TRUE(recorder.objective_interactive.empty());
}

// A label standing over the pilot fades so that the pilot shows through it;
// one beside or below the pilot stays opaque.
TEST(FootHud, ALabelOverThePilotFades)
{
    test::AccountUiHarness harness { 1280, 720 };
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    FootHudRecorder recorder;
    recorder.facts.own_character_exists = true;
    // The pilot's figure: 40 px tall, its feet at (640, 400).
    recorder.pilot = PilotFigure { { 636, 360 }, { 644, 400 } };
    // Only point 1 lies close enough: 10 px to the side and 20 px below the feet at (640, 400).
    // Point 2 is 260 px to the side, point 3 is above the head at y 360, and point 4 is 80 px
    // below the feet.
    recorder.points = { { 1, { 650, 420 }, net::CharacterService::Market, true },
        { 2, { 900, 420 }, net::CharacterService::Cargo, false },
        { 3, { 640, 340 }, net::CharacterService::Jukebox, false },
        { 4, { 600, 480 }, net::CharacterService::Contracts, false } };
    FootHudCallees const callees = recorder.bind();
    harness.frame([&] {
        show_foot_hud(play, { harness.context, 1280, 720 }, callees);
        return std::vector<ShellEvent> {};
    });
    std::vector<float> const expected { covering_label_alpha, 1.0f, 1.0f, 1.0f };
    EXPECT_EQ(recorder.card_alphas, expected) << "only the label just in front of the pilot";

    // The same callees serve both frames; they read the pilot through the recorder, so the reset
    // reaches them.
    recorder.pilot.reset();
    recorder.card_alphas.clear();
    harness.frame([&] {
        show_foot_hud(play, { harness.context, 1280, 720 }, callees);
        return std::vector<ShellEvent> {};
    });
    EXPECT_EQ(recorder.card_alphas, (std::vector<float>(4, 1.0f))) << "no figure, nothing fades";
}

// ---- notices and queues ----

TEST(PlayNotices, DisconnectedModal)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    // Without a session_ended text there is nothing to show, and the modal must neither draw nor
    // ask for an exit.
    EXPECT_FALSE(disconnected_modal_lines(play));
    test::AccountUiHarness harness { 1280, 720 };
    bool drawn = true;
    harness.frame([&] {
        drawn = show_disconnected_modal(play, harness.context, {});
        return std::vector<ShellEvent> {};
    });
    EXPECT_FALSE(drawn);
    EXPECT_EQ(play.frame.exit_request, exit_request_none);

    play.session_ended = "kicked: duplicate login";
    auto const lines = disconnected_modal_lines(play);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<std::string> { "Connection lost", "SESSION INTERRUPTED", "kicked: duplicate login",
                          "The live session has ended and cannot continue." }));

    // Pressing "Quit to Desktop" detaches voice and asks to quit.
    int detached = 0;
    auto frame = [&] {
        harness.frame([&] {
            show_disconnected_modal(play, harness.context, [&] { ++detached; });
            return std::vector<ShellEvent> {};
        });
    };
    // The window is laid out over the first frames, so its position and size are read only after a
    // few have run.
    for (int i = 0; i < 3; ++i)
        frame();
    // The modal itself, not its tinted child frame (whose name starts the same).
    ImGui::SetCurrentContext(harness.context);
    ImGuiWindow const* modal = ImGui::FindWindowByName(disconnected_modal_id);
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->Size.x, disconnected_modal_width);
    // The button fills the bottom of the window.
    harness.move_pointer(modal->Pos.x + modal->Size.x / 2, modal->Pos.y + modal->Size.y - 18 - 20);
    // The pointer's move, the press and the release each get their own frame. ImGui has to see the
    // button hovered before the press, and a button by default acts on release.
    frame();
    harness.pointer_down(true);
    frame();
    harness.pointer_down(false);
    frame();
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(play.frame.exit_request, exit_request_quit);
}

// The in-world layer's own modal: its "Quit to Desktop" takes the session's
// voice off the engine's audio before the client quits.
TEST(PlayNotices, TheLayersDisconnectedModalDetachesTheSessionsVoiceOnQuit)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    play.session_ended = "connection lost";
    // Voice is put in an active state first, with one speaker and live capture, so the emptied
    // fields at the end show that it was detached.
    play.voice.speaking = { 3 };
    play.voice.capture_live = true;
    fixture::FakeEngine engine;
    // The layer's frame holds a pointer to this context, so it has to live until the last frame
    // has run.
    engine::FrameContext const engine_frame = engine.context();
    test::AccountUiHarness harness { 1280, 720 };
    // The step is taken from the layer's default callees rather than called by hand with a
    // callback, so the test covers the wiring between the quit button and the voice.
    PlayUiStep const modal = default_play_ui_callees().show_disconnected_modal;
    auto const frame = [&] {
        harness.frame([&] {
            modal(play, PlayUiFrame { .ui = harness.context, .engine_frame = &engine_frame });
            return std::vector<ShellEvent> {};
        });
    };
    for (int i = 0; i < 3; ++i)
        frame();
    ImGui::SetCurrentContext(harness.context);
    ImGuiWindow const* window = ImGui::FindWindowByName(disconnected_modal_id);
    ASSERT_NE(window, nullptr);
    harness.move_pointer(window->Pos.x + window->Size.x / 2, window->Pos.y + window->Size.y - 18 - 20);
    frame();
    harness.pointer_down(true);
    frame();
    harness.pointer_down(false);
    frame();
    EXPECT_EQ(play.frame.exit_request, exit_request_quit);
    EXPECT_TRUE(play.voice.speaking.empty()) << "voice is detached";
    EXPECT_FALSE(play.voice.capture_live);
}

TEST(PlayNotices, StationRequestsFlushOldestFirst)
{
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);
    flush_station_requests(play);
    EXPECT_TRUE(sent_messages(commands).empty());

    play.player_station.outbox.push_back(net::station_request::RequestDirectory {});
    // The two requests differ in content, which makes their order visible: the one carrying
    // station 4 was queued last and must arrive last.
    play.player_station.outbox.push_back(net::station_request::RequestDirectory { net::StationId { 4 }, 2 });
    flush_station_requests(play);
    EXPECT_TRUE(play.player_station.outbox.empty());
    std::vector<net::ClientReliable> const sent = sent_messages(commands);
    ASSERT_EQ(sent.size(), 2u);
    auto const& second = std::get<net::client_reliable::PlayerStation>(sent[1]);
    EXPECT_EQ(*second.value, net::StationRequest(net::station_request::RequestDirectory { net::StationId { 4 }, 2 }));

    // A gone network thread drops them without a word.
    commands = Receiver<NetCommand> {};
    // The queue is emptied even though nobody can receive, so requests do not pile up after the
    // network thread is gone.
    play.player_station.outbox.push_back(net::station_request::RequestDirectory {});
    flush_station_requests(play);
    EXPECT_TRUE(play.player_station.outbox.empty());
}

TEST(PlayNotices, InventoryWindow)
{
    struct Case {
        const char* name;
        bool docked;
        bool workbench;
        std::string first_resource;
        int leaves;
    };
    // The list comes from the hold in flight and from the docked ship's cargo when docked. Only
    // the row with a workbench visit has a character world to leave when the window closes.
    const Case cases[] = {
        { "in flight, closed", false, false, "ore", 0 },
        { "docked lists the docked ship", true, false, "ice", 0 },
        { "closed at a workbench", false, true, "ore", 1 },
    };
    for (const Case& c : cases) {
        Receiver<NetCommand> commands;
        PlayState play = fixture::play_state(commands);
        play.game.hold = { { "ore", 3.0f } };
        if (c.docked) {
            play.game.hold.clear();
            play.game.docked = net::StationView {};
            play.game.docked->ship.cargo = { { "ice", 5.0 } };
        }
        play.frame.inventory_open = true;
        CargoList listed;
        int leaves = 0;
        InventoryWindowCallees callees {
            .workbench_visit = [&](const PlayState&) -> std::optional<net::WorldVisit> {
                if (!c.workbench)
                    return std::nullopt;
                return net::WorldVisit { net::character_world_key::Station { net::StationId { 1 } }, 1 };
            },
            .update_inventory_preview = [&](PlayState&, ImGuiContext*, const CargoList& cargo,
                                            const std::optional<net::WorldVisit>&) {
                listed = cargo;
                // The replaced preview hands back one request and reports the window closed in the
                // same frame, so a single update has to send the request, close the window and, at
                // a workbench, leave.
                InventoryPreviewResult result;
                result.requests.push_back(net::ground_inventory_request::Refresh {});
                result.closed = true;
                return result;
            },
            .leave_character_world = [&](PlayState&) { ++leaves; },
        };
        update_inventory_window(play, nullptr, callees);
        ASSERT_EQ(listed.size(), 1u) << c.name;
        EXPECT_EQ(listed[0].first, c.first_resource) << c.name;
        EXPECT_EQ(leaves, c.leaves) << c.name;
        EXPECT_FALSE(play.frame.inventory_open) << c.name;
        std::vector<net::ClientReliable> const sent = sent_messages(commands);
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_TRUE(std::holds_alternative<net::client_reliable::GroundInventory>(sent[0])) << c.name;

        // Closed, the step does nothing.
        listed.clear();
        // inventory_open is false by now, so the preview must not be called, and listed stays as
        // empty as it was just cleared.
        update_inventory_window(play, nullptr, callees);
        EXPECT_TRUE(listed.empty()) << c.name;
    }
}

} // namespace
} // namespace tervanix::client::play
