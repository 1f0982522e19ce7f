// The play event handler's effects on the play state: the welcome's messages
// and its predictor by where the pilot starts, the state change table, the
// interaction results and the owners it hands messages to.

#include "client/play/play_events.h"

#include "client/hud/hud_models.h"
#include "client/play/fixed_input.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tervanix::client::play {
namespace {

using namespace std::chrono_literals;
namespace sr = net::server_reliable;
namespace cr = net::client_reliable;
namespace gf = tervanix::client::fixture;

// Holds one play state joined to a command receiver: a test feeds a message in with apply(), then
// looks at the changed state and, through sent(), at the messages that went out. Tests that need a
// second state, or an event other than a reliable message, call handle_play_event themselves.
class PlayEventsTest : public testing::Test {
protected:
    void SetUp() override { play = fixture::play_state(commands); }

    // The message is taken by value and moved into the event, so a table that applies the same
    // message again has to build it each time.
    void apply(net::ServerReliable message, const PlayEventOwners& owners = no_play_event_owners())
    {
        handle_play_event(play, assets.bind(), now, net_event::Reliable { std::move(message) }, owners);
    }

    // The reliable messages sent, by their variant index.
    std::vector<size_t> sent()
    {
        // Reading empties the queue: a second call returns only what was sent since the first, and
        // commands that are not reliable messages are dropped on the way. A test can therefore
        // call it just to discard what its preparation sent.
        std::vector<size_t> out;
        while (auto command = commands.try_receive())
            if (auto const* reliable = std::get_if<net_command::Reliable>(&*command))
                out.push_back(reliable->message.index());
        return out;
    }

    Receiver<NetCommand> commands;
    PlayState play;
    fixture::RecordingAssets assets;
    // One fixed instant goes into each apply(), so a test can compare stored times such as a
    // notice's shown_at with it exactly.
    PlayInstant const now = PlayClock::time_point {} + 500s;
};

// A ship of a hull the shipped game data knows.
net::EntityStatic skiff(std::string pilot)
{
    return net::entity_static::Ship { "skiff", "", net::actor_identity::Player { net::PilotId { 9 }, std::move(pilot) }, {} };
}

// Positions in the client's reliable message variant, as sent() reports them. An alternative
// inserted before one of them shifts the number, which then has to be changed here too.
size_t constexpr ground_inventory = 26;
size_t constexpr welcome_ack = 0;

TEST_F(PlayEventsTest, TheWelcomeAsksForTheInventoryThenAcknowledgesAndStartsByPlace)
{
    apply(gf::welcome_in_space());
    // The comparison includes the order: the inventory request has to leave before the
    // acknowledgement.
    EXPECT_EQ(sent(), (std::vector<size_t> { ground_inventory, welcome_ack }));
    EXPECT_TRUE(play.world_ready);
    EXPECT_TRUE(play.predictor) << "in open space";
    EXPECT_EQ(play.input_tick, 102u);
    EXPECT_EQ(play.chat.own_pilot, play.game.pilot_id);
    EXPECT_EQ(play.status_text, "in Kestrel Reach");

    PlayState docked = fixture::play_state(commands);
    handle_play_event(docked, assets.bind(), now, net_event::Reliable { gf::welcome_docked() });
    EXPECT_FALSE(docked.predictor) << "docked";

    PlayState on_foot = fixture::play_state(commands);
    // These flags are set as if left over from earlier play, so that the check below shows the
    // welcome clearing them and not merely finding them false.
    on_foot.own_ship_from_snapshots = on_foot.predictor_seeded = true;
    on_foot.owned_station_list_open = true;
    sr::Welcome welcome = gf::welcome_in_space();
    // This is the welcome in space from above with a character world added. That one field has to
    // decide that no predictor is made.
    welcome.character_world = net::CharacterWorldKey { net::character_world_key::Surface {} };
    handle_play_event(on_foot, assets.bind(), now, net_event::Reliable { std::move(welcome) });
    EXPECT_FALSE(on_foot.predictor);
    EXPECT_FALSE(on_foot.own_ship_from_snapshots || on_foot.predictor_seeded || on_foot.owned_station_list_open);
    EXPECT_NE(on_foot.world_transition.state, WorldTransitionState::Idle) << "the landing on the surface is asked for";
}

// A resumed session runs on a new play state that keeps the server's last
// word of the session before, and its server may count its ticks afresh. The
// speed gauge reads the new ship's own snapshots from the first one on,
// whichever way the server moves the ship, never a figure left from before.
TEST_F(PlayEventsTest, AResumedSessionsGaugeReadsTheSpeedOfItsOwnSnapshots)
{
    struct Case {
        const char* name;
        uint64_t welcome_tick;
        net::DriveMode drive;
        double before_speed; // m/s, the session before's last word
        double speed;        // m/s, the resumed ship's first snapshot
    };
    // The session before ends at tick 8010. A welcome at 9000 carries on past that, while one at
    // 100 starts far behind it, where an old word judged by its tick alone would seem newer than
    // the resumed ship's own snapshots.
    const Case cases[] = {
        { "flying on, the tick counted on", 9000, net::DriveMode::None, 0, 40 },
        { "flying on, the tick counted afresh", 100, net::DriveMode::None, 0, 40 },
        { "come back at rest", 100, net::DriveMode::None, 45, 0 },
        { "aligning for a warp", 100, net::DriveMode::Align, 0, 40 },
        { "cruising", 100, net::DriveMode::Cruise, 0, 2000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayState before = fixture::play_state(commands);
        sr::Welcome first = gf::welcome_in_space();
        // The ship of the session before has its own net id, so the word carried over was given
        // for this id and not for the one the resumed session's snapshots use.
        first.your_net_id = net::NetId { 77 };
        first.server_tick = 8000;
        handle_play_event(before, assets.bind(), now, net_event::Reliable { std::move(first) });
        handle_play_event(before, assets.bind(), now,
            net_event::Snapshot { gf::snapshot(8010, { gf::entity_at(77, 0, 0, c.before_speed, 0) }) });
        // Without a last word there would be nothing to carry over, and the rest of the case would
        // pass without testing anything.
        ASSERT_TRUE(before.own_ship_last_word);

        play = fixture::play_state(commands);
        // The order matters: the old word is already in the new state when the welcome and the
        // first snapshot are handled, which is the situation where it could leak into the gauge.
        carry_over_server_word(play, before);
        sr::Welcome again = gf::welcome_in_space();
        again.server_tick = c.welcome_tick;
        apply(std::move(again));
        net::QuantEntity own = gf::entity_at(gf::own_id.value, 500, 0, c.speed, 0);
        own.drive = static_cast<uint8_t>(c.drive);
        handle_play_event(play, assets.bind(), now, net_event::Snapshot { gf::snapshot(c.welcome_tick + 3, { own }) });
        EXPECT_NEAR(hud::build_flight_hud_view(play, {}, false).speed, c.speed, 0.5) << "at the first snapshot";

        // A few steps on, the next snapshot acknowledging the first of them.
        send_fixed_inputs(play, 4 * fixed_step_seconds + 0.001, now);
        // With a welcome at tick 100 this is snapshot 106 acknowledging input 103, so the later
        // inputs are still open and the gauge reads a prediction that runs ahead of the server's
        // word.
        handle_play_event(play, assets.bind(), now,
            net_event::Snapshot { gf::snapshot(c.welcome_tick + 6, { own }, c.welcome_tick + 3) });
        // At throttle 0 the predicted ship slows down from the server's word.
        float const later = hud::build_flight_hud_view(play, {}, false).speed;
        // The bounds scale with the row: a ship at 40 m/s may read from 20 to 40.5, and one at
        // rest from 0 to 0.5, which leaves no room for the 45 m/s of the session before.
        EXPECT_GE(later, 0.5 * c.speed) << "a few steps on";
        EXPECT_LE(later, c.speed + 0.5) << "a few steps on";
    }
}

// Inputs going out while the snapshots keep coming and acknowledge none of
// them: after 3 s the pilot is told on the HUD's error line, and the next
// acknowledgement takes the notice away. Docked, no input is owed.
TEST_F(PlayEventsTest, InputsUnacknowledgedForThreeSecondsAreToldWhileTheWorldComes)
{
    using namespace std::chrono_literals;
    apply(gf::welcome_in_space());
    uint64_t tick = 20;
    PlayInstant at = now;
    // The tick rises with each snapshot whatever it acknowledges. That separates a world that
    // keeps coming from inputs that are not taken.
    auto const snapshot = [&](uint64_t acknowledged) {
        handle_play_event(play, assets.bind(), at,
            net_event::Snapshot { gf::snapshot(++tick, { gf::entity_at(gf::own_id.value, 0, 0, 0, 0) }, acknowledged) });
    };
    // Flies in rounds of 100 ms, each sending a tenth of a second of input and then delivering a
    // snapshot that repeats the old acknowledgement. The end is fixed before the first round,
    // while the shared clock moves on and keeps its place between calls: fly(2900ms) makes 29
    // rounds.
    auto const fly = [&](std::chrono::milliseconds lasts) {
        for (auto const until = at + lasts; at < until;) {
            at += 100ms;
            send_fixed_inputs(play, 0.1, at);
            snapshot(play.acked_input_tick); // the world comes, the inputs are not taken
        }
    };
    snapshot(0);
    // Preconditions for the rest of the test: the silence is to be judged for a pilot who is
    // flying and waiting for snapshots of space.
    ASSERT_TRUE(play.flight_control_active);
    ASSERT_TRUE(awaits_space_snapshots(play));
    // One healthy round, in which the newest input is acknowledged. The silence measured below
    // starts from this moment.
    at += 100ms;
    send_fixed_inputs(play, 0.1, at);
    snapshot(play.input_tick);
    EXPECT_FALSE(input_silence_notice(play, at));

    // 2.9 s after the last acknowledgement there is still no notice. The 200 ms flown next bring
    // it to 3.1 s, so the two calls close in on the limit from both sides.
    fly(2900ms);
    EXPECT_FALSE(input_silence_notice(play, at)) << "under 3 s";
    EXPECT_FALSE(hud::error_notice(play, at));
    fly(200ms);
    std::string const told = "The universe acknowledged no input in 3 seconds.";
    EXPECT_EQ(input_silence_notice(play, at), told);
    auto const notice = hud::error_notice(play, at);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, told);
    EXPECT_EQ(notice->tone, hud::NoticeTone::Danger);

    // A single further input is acknowledged, although many sent after it are still open, and no
    // time passes. Progress alone has to end the notice, not catching up.
    snapshot(play.acked_input_tick + 1);
    EXPECT_FALSE(input_silence_notice(play, at)) << "an input taken";
    // The silence is built up again first, so that a notice is there to disappear when the docked
    // view is set.
    fly(3500ms);
    EXPECT_TRUE(input_silence_notice(play, at));
    play.game.docked = net::StationView {};
    EXPECT_FALSE(input_silence_notice(play, at)) << "docked";
}

TEST_F(PlayEventsTest, StateChangesTable)
{
    // A row prepares the state, builds its message and checks the result, in that order. The step
    // before may be left empty. These are std::function and not plain pointers because several
    // rows capture the fixture or the view helper.
    struct Case {
        std::string name;
        std::function<void(PlayState&)> before;
        std::function<net::ServerReliable(PlayState&)> message;
        std::function<void(const PlayState&)> check;
    };
    auto const view = [](int64_t credits) {
        net::StationView v;
        v.credits = credits;
        return v;
    };
    std::vector<Case> const cases {
        { "kick", {}, [](PlayState&) { return sr::Kick { sr::Reason { "x" } }; },
            [](const PlayState& p) { EXPECT_EQ(p.session_ended, "kicked: x"); } },
        { "travel refused", [](PlayState& p) { p.dock_requested_at = 5; p.jump_start = PlayInstant {}; },
            [](PlayState&) { return sr::TravelRefused { sr::Reason { "too far" } }; },
            [&](const PlayState& p) {
                EXPECT_EQ(p.flight_notice, "too far");
                EXPECT_EQ(p.frame.travel_notice_at, now);
                // The refusal has to end both waiting requests, the dock and the jump, since the
                // message gives a reason but does not name which of them it answers.
                EXPECT_FALSE(p.dock_requested_at || p.jump_start);
            } },
        { "station refused", [](PlayState& p) { p.frame.pending_cargo_request = p.station_window.pending = true; },
            [](PlayState&) { return sr::StationRefused { sr::Reason { "no room" } }; },
            [&](const PlayState& p) {
                ASSERT_TRUE(p.station_window.error_notice);
                EXPECT_EQ(p.station_window.error_notice->text, "no room");
                EXPECT_EQ(p.station_window.error_notice->shown_at, now);
                EXPECT_FALSE(p.frame.pending_cargo_request || p.station_window.pending);
            } },
        { "a sale that raised the credits",
            [&](PlayState& p) {
                p.game.docked = view(100);
                p.remembered_credits = 100;
                // The notice depends on this flag together with the credits remembered from
                // before: the view brings 130 against the remembered 100, so the notice shows 30
                // and 130 becomes the new remembered figure.
                p.station_window.pending_sale = true;
            },
            [&](PlayState&) { return sr::StationUpdated { sr::View { view(130) } }; },
            [&](const PlayState& p) {
                ASSERT_TRUE(p.station_window.credits_notice.shown_at);
                EXPECT_EQ(p.station_window.credits_notice.amount, 30);
                EXPECT_FALSE(p.station_window.pending_sale);
                EXPECT_EQ(p.remembered_credits, 130);
            } },
        { "a sale whose credits did not rise",
            [&](PlayState& p) {
                p.game.docked = view(100);
                p.remembered_credits = 100;
                p.station_window.pending_sale = true;
            },
            [&](PlayState&) { return sr::StationUpdated { sr::View { view(100) } }; },
            [&](const PlayState& p) {
                // The view again brings 100, a rise of 0, so no credits notice may appear even
                // though a sale was pending.
                EXPECT_FALSE(p.station_window.credits_notice.shown_at);
                EXPECT_FALSE(p.station_window.pending_sale) << "the flag clears anyway";
            } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new state and its own welcome, so nothing a previous row changed can
        // satisfy the next one's check.
        play = fixture::play_state(commands);
        apply(gf::welcome_in_space());
        // An empty std::function throws when it is called, and the kick row leaves this step
        // empty.
        if (c.before)
            c.before(play);
        apply(c.message(play));
        c.check(play);
    }
}

TEST_F(PlayEventsTest, DespawnOfAShipWhoseDestructionIsPendingKeepsItsRecord)
{
    apply(gf::welcome_in_space());
    apply(gf::spawn(7, skiff("Vega")));
    ASSERT_TRUE(play.visuals.ships.contains(net::NetId { 7 }));
    // A destruction still to be shown is an entry in flight_events under the ship's id. While it
    // is there, the despawn has to leave the visual record in place.
    play.game.flight_events.emplace(net::NetId { 7 }, FlightEvent {});
    apply(sr::Despawn { net::NetId { 7 } });
    EXPECT_TRUE(play.visuals.ships.contains(net::NetId { 7 }));
    // The counter-example uses a second ship with no entry, because ship 7 has already had its
    // despawn.
    play.game.flight_events.clear();
    apply(gf::spawn(8, skiff("Rho")));
    apply(sr::Despawn { net::NetId { 8 } });
    EXPECT_FALSE(play.visuals.ships.contains(net::NetId { 8 }));
}

TEST_F(PlayEventsTest, RespawnTakesThePendingPreparationsZoneFirst)
{
    apply(gf::welcome_in_space());
    // Discards what the welcome sent, so the check further down sees the respawn's messages alone.
    sent();
    std::vector<std::string> calls;
    PlayEventOwners owners;
    // Each owner writes its name into the list, which makes the order of the calls testable. The
    // pending zone has to be asked for before the preparation is cleared, because it comes from
    // that preparation.
    owners.pending_space_zone = [&](const PlayState&) {
        calls.push_back("pending zone");
        return std::optional(gf::zone(net::ZoneId { 9 }, "Vesk"));
    };
    owners.clear_space_preparation = [&](PlayState&) { calls.push_back("clear preparation"); };
    owners.reset_character_world_state = [&](PlayState&) { calls.push_back("reset character world"); };
    owners.clear_player_station_session = [&](PlayState&) { calls.push_back("clear player station"); };
    play.destroyed_at = now;
    net::server_reliable::Respawn respawn;
    respawn.your_net_id = gf::own_id;
    respawn.server_tick = 300;
    respawn.hull_stats = gf::hull_stats();
    apply(std::move(respawn), owners);
    EXPECT_EQ(calls, (std::vector<std::string> { "pending zone", "clear preparation", "reset character world",
                         "clear player station" }));
    ASSERT_TRUE(play.game.zone);
    // The respawn message is given no zone here, so this name can only come from the owner's
    // answer.
    EXPECT_EQ(play.game.zone->name, "Vesk");
    EXPECT_EQ(sent(), std::vector<size_t> { ground_inventory });
    EXPECT_TRUE(play.predictor);
    EXPECT_FALSE(play.destroyed_at);
    // Inputs restart two ticks ahead of the server: 300 in the message gives 302.
    EXPECT_EQ(play.input_tick, 302u);
}

// What the pilot typed in the station window lasts the play session through
// jumps; only a new life (a respawn) starts the next dock afresh.
TEST_F(PlayEventsTest, AJumpKeepsTheStationWindowsTypedValuesAndARespawnDropsThem)
{
    // Builds a new message at each call, since apply() consumes the one it is given.
    auto const docked = [] { return net::ServerReliable { sr::Docked { sr::View { *gf::welcome_docked().docked } } }; };
    apply(gf::welcome_docked());
    apply(docked());
    play.station_window.ship_names["skiff"] = "Lucky Strike";
    play.station_window.buy_quantities["iron_ore"] = 12;

    apply(sr::Jumped { gf::zone(net::ZoneId { 501 }, "Vesk"), gf::own_id, 400, gf::hull_stats() });
    // The pilot docks again before the values are read, so neither the jump nor the new docking
    // may clear them.
    apply(docked());
    EXPECT_EQ(play.station_window.ship_names["skiff"], "Lucky Strike") << "after a jump";
    EXPECT_EQ(play.station_window.buy_quantities["iron_ore"], 12);

    // The same docking follows as after the jump, which leaves the respawn as the step that must
    // drop the typed values. The checks use empty() because reading with [] would insert an entry.
    apply(sr::Respawn { gf::own_id, 500, gf::hull_stats() });
    apply(docked());
    EXPECT_TRUE(play.station_window.ship_names.empty()) << "a respawn starts afresh";
    EXPECT_TRUE(play.station_window.buy_quantities.empty());
}

TEST_F(PlayEventsTest, LeavingTheOnFootWorldResetsItOnce)
{
    namespace csr = net::character_server_reliable;
    net::WorldVisit const station { net::character_world_key::Station { net::StationId { 4 } }, 1 };
    auto const docked = [] { return net::ServerReliable { sr::Docked { sr::View { *gf::welcome_docked().docked } } }; };
    auto const updated = [] {
        return net::ServerReliable { sr::StationUpdated { sr::View { *gf::welcome_docked().docked } } };
    };
    auto const in_space = [] { return net::ServerReliable { gf::welcome_in_space() }; };
    auto const respawn = [] {
        sr::Respawn message;
        message.your_net_id = gf::own_id;
        message.server_tick = 300;
        message.hull_stats = gf::hull_stats();
        return net::ServerReliable { std::move(message) };
    };
    // The resets are counted and not just noted, so a message that reset the on-foot world twice
    // would fail its row too.
    struct Case {
        const char* name;
        bool on_foot;
        std::function<net::ServerReliable()> message;
        int resets;
    };
    Case const cases[] = {
        { "docked from the interior", true, docked, 1 },
        { "docked from space", false, docked, 0 },
        { "a welcome in space while on foot", true, in_space, 1 },
        { "a respawn resets once", true, respawn, 1 },
        { "a station update keeps the interior", true, updated, 0 },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        play = fixture::play_state(commands);
        apply(gf::welcome_docked());
        int resets = 0;
        PlayEventOwners owners;
        owners.reset_character_world_state = [&](PlayState&) { ++resets; };
        // The counting owner is already in place while the pilot goes on foot, so entering the
        // interior must not count as a reset. The station update row, which expects 0, would show
        // it.
        if (c.on_foot)
            apply(sr::Character { net::CharacterServerReliable { csr::PrepareWorld { station, {} } } }, owners);
        // Makes sure the row really starts on foot or not; otherwise a count of 0 could mean that
        // there was nothing to leave.
        ASSERT_EQ(play.game.character_world.has_value(), c.on_foot);
        apply(c.message(), owners);
        EXPECT_EQ(resets, c.resets);
        sent();
    }
}

TEST_F(PlayEventsTest, InteractionResultsOpenTheirPanels)
{
    namespace csr = net::character_server_reliable;
    namespace cir = net::character_interaction_result;
    using Service = net::CharacterService;
    using Tab = station::StationTab;
    struct Case {
        Service service;
        Tab tab;
        bool inventory;
    };
    // Control stands for "unchanged": no case here opens it.
    for (Case const c : { Case { Service::Cargo, Tab::Cargo, false }, Case { Service::Market, Tab::Market, false },
             Case { Service::ShipyardRepair, Tab::Shipyard, false }, Case { Service::Boarding, Tab::Hangar, false },
             Case { Service::HangarElevator, Tab::Hangar, false }, Case { Service::DockControl, Tab::Control, false },
             Case { Service::Jukebox, Tab::Control, false }, Case { Service::Technology, Tab::Control, false },
             Case { Service::GroundWorkbench, Tab::Control, true } }) {
        play = fixture::play_state(commands);
        // Planted so that a service without a station tab, such as the jukebox, can be seen to
        // leave the choice alone. For the dock control the row cannot tell an opened Control tab
        // from an unchanged one.
        play.station_window.selected_tab = Tab::Control; // unchanged unless the service says so
        csr::InteractionResult result;
        result.result = cir::Authorized { c.service };
        apply(sr::Character { net::CharacterServerReliable { result } });
        EXPECT_EQ(play.station_window.selected_tab, c.tab) << int(c.service);
        EXPECT_EQ(play.frame.inventory_open, c.inventory) << int(c.service);
        EXPECT_EQ(sent().size(), c.inventory ? 1u : 0u) << "the workbench asks for the inventory";
    }
    // Reads the state left by the last pass of the loop, so the workbench row has to stay last in
    // the list.
    EXPECT_EQ(play.ground_inventory.tab, InventoryTab::Workbench);

    bool cleared = false;
    PlayEventOwners owners;
    // A refusal has to drop the preparation under way, and the owner's call is the sign of it.
    owners.clear_space_preparation = [&](PlayState&) { cleared = true; };
    csr::InteractionResult refused;
    refused.result = cir::Refused { "busy" };
    apply(sr::Character { net::CharacterServerReliable { refused } }, owners);
    EXPECT_TRUE(cleared);
}

TEST_F(PlayEventsTest, WreckColourIsItsFirstCargoLinesResource)
{
    EntityRecord record;
    record.static_data = gf::wreck(0, 0, 5);
    EXPECT_FALSE(wreck_cargo_colour(record, *play.game_data)) << "no cargo";
    // This reference points into the variant and is valid only until static_data is assigned again
    // below, so it must not be used after that.
    auto& wreck = std::get<net::entity_static::Wreck>(record.static_data);
    // A cargo line with an unknown resource still gives a colour, white. An empty result is kept
    // for records that have no cargo or are not wrecks.
    wreck.cargo = { { "no such resource", 1.0f } };
    EXPECT_EQ(wreck_cargo_colour(record, *play.game_data), glm::vec3(1.0f)) << "unknown kind: white";
    record.static_data = gf::ship("Vega");
    EXPECT_FALSE(wreck_cargo_colour(record, *play.game_data)) << "not a wreck";
}

} // namespace
} // namespace tervanix::client::play

namespace tervanix::client::play {
namespace {

TEST_F(PlayEventsTest, ThePartyRecordFollowsThePartyStateAndVoiceIsSyncedAfterIt)
{
    std::vector<std::optional<uint64_t>> synced; // the party each voice sync saw
    PlayEventOwners owners = no_play_event_owners();
    // Notes the party as it stands at the moment of the call. If voice were synced before the
    // record changed, the first entry would be empty instead of 7.
    owners.sync_party_voice = [&](PlayState& p) {
        synced.push_back(p.party ? std::optional(p.party->id.value) : std::nullopt);
    };
    net::PartySnapshot party;
    party.id = net::PartyId { 7 };
    party.leader = net::PilotId { 9 };
    party.members.push_back({ .pilot = net::PilotId { 9 }, .name = "Lyra_9" });

    apply(sr::Party { net::party_server::State { party } }, owners);
    ASSERT_TRUE(play.party.has_value());
    EXPECT_EQ(play.party->members.size(), 1u);
    EXPECT_EQ(play.chat.party, net::PartyId { 7 }) << "the chat learns the party too";

    apply(sr::Party { net::party_server::Notice { "Orin joined" } }, owners);
    EXPECT_TRUE(play.party.has_value()) << "other party messages leave the record";

    // A state message without a party is how the record is removed, while the notice above leaves
    // it as it was.
    apply(sr::Party { net::party_server::State { std::nullopt } }, owners);
    EXPECT_FALSE(play.party.has_value());
    // Three messages give three syncs: the notice causes one as well, and it sees party 7
    // unchanged.
    EXPECT_EQ(synced, (std::vector<std::optional<uint64_t>> { 7, 7, std::nullopt }));
}

} // namespace
} // namespace tervanix::client::play

#include "client/play/play_owners.h"
#include "tests/client/fake_capture_host.h"

namespace tervanix::client::play {
namespace {

// The owners the running client binds: voice follows the party message at
// once and a lost connection closes the microphone.
TEST_F(PlayEventsTest, TheClientsOwnersSyncVoiceAfterThePartyAndDetachItWhenTheConnectionEnds)
{
    // Declared before the owners that are made from its assets and audio, so the engine is still
    // there for as long as they are used.
    fixture::FakeEngine engine;
    PlayEventOwners const owners = play_event_owners_of(engine.assets, engine.audio);
    auto host = std::make_shared<test::FakeCaptureHost>();
    host->devices = { { "mic", "Mic" } };
    play.voice.host = host;
    // Makes Lyra_9 the pilot's own entry in the party. Voice has to leave that one out of the
    // peers, so of the members 9 and 4 only 4 remains to be attached.
    play.game.pilot_id = net::PilotId { 9 };
    net::PartySnapshot party;
    party.id = net::PartyId { 7 };
    party.leader = net::PilotId { 9 };
    party.members.push_back({ .pilot = net::PilotId { 9 }, .name = "Lyra_9", .presence = net::PartyPresence {} });
    party.members.push_back({ .pilot = net::PilotId { 4 }, .name = "Orin_4", .presence = net::PartyPresence {} });

    // This one call has to bring voice all the way up: the party is recorded, capture starts on
    // the fake host's device and the other member is attached.
    apply(sr::Party { net::party_server::State { party } }, owners);
    EXPECT_EQ(play.voice.party, 7u) << "no frame ran in between";
    EXPECT_TRUE(play.voice.media) << "capture started for the party";
    EXPECT_EQ(play.voice.voice_peers, (std::set<uint64_t> { 4 }));
    EXPECT_EQ(play.voice.attached.size(), 1u);

    // A lost connection is an event of its own and not a reliable message, so apply() cannot carry
    // it. The same owners are passed again, because closing the microphone goes through them.
    handle_play_event(play, assets.bind(), now, net_event::Disconnected { "the server went away" }, owners);
    EXPECT_FALSE(play.voice.media) << "the microphone closes with the connection";
    EXPECT_TRUE(play.voice.attached.empty());
    EXPECT_EQ(play.session_ended, std::optional<std::string>("the server went away"));
}

} // namespace
} // namespace tervanix::client::play
