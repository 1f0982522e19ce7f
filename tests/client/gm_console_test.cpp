// The duty console's rules, without a window: reports to status and notice,
// the pairing field, the command queue, arrow-key camera steps, NPC input
// pacing, the map transform and both picks, the inspector rows and the pilot
// action request.
#include "client/gm/gm_console.h"
#include "client/gm/gm_inspector.h"
#include "client/gm/gm_tactical_map.h"

#include <gtest/gtest.h>

#include <limits>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
namespace gs = net::gm_server;
namespace es = net::entity_static;

net::GmPresenceProjection full_presence()
{
    net::GmPresenceProjection presence;
    presence.session_id = net::GmPresenceSessionId { 17 };
    presence.operator_id = 4;
    for (size_t i = 0; i < describe<net::GmCapability>().variant_count; ++i)
        presence.capabilities.push_back(static_cast<net::GmCapability>(i));
    return presence;
}

struct ConsoleRig {
    ConsoleRig()
    {
        auto [commands_tx, commands_rx] = make_bounded_channel<GmDutyCommand>(GM_COMMAND_QUEUE_CAPACITY);
        auto [events_tx, events_rx] = make_unbounded_channel<GmDutyEvent>();
        auto [feed_tx, feed_rx] = make_bounded_channel<net::GmServerMessage>(GM_WORLD_FEED_CAPACITY);
        commands = std::move(commands_rx);
        console = make_gm_duty_console(GmDutyQueues { std::move(events_rx), std::move(feed_rx), std::move(commands_tx) },
            "127.0.0.1:7777", false, GmWorldView {}, start);
    }
    void on_duty() { apply_gm_duty_event(console, gm_event::Session { gm_session::OnDuty { full_presence() } }, start); }
    std::vector<GmDutyCommand> taken()
    {
        std::vector<GmDutyCommand> out;
        while (auto command = commands.try_receive())
            out.push_back(std::move(*command));
        return out;
    }

    GmClock::time_point start = GmClock::now();
    Receiver<GmDutyCommand> commands;
    GmDutyConsole console;
};

TEST(GmConsoleEvents, StatusAndNoticeFollowTheReports)
{
    struct Case {
        std::string name;
        std::function<GmDutyEvent()> event;
        std::string_view status;
        std::optional<std::string> notice;
        bool healthy;
    };
    std::vector<Case> const cases = {
        { "connecting", [] { return GmDutyEvent(gm_event::Session { gm_session::Connecting {} }); }, "Connecting", std::nullopt, true },
        { "ended", [] { return GmDutyEvent(gm_event::Session { gm_session::Ended {} }); }, "Duty ended", std::nullopt, false },
        { "refused", [] { return GmDutyEvent(gm_event::Session { gm_session::Refused { net::GmRefusalCode::PairingUsed, "used" } }); }, "Refused",
            std::nullopt, false },
        { "revoked", [] { return GmDutyEvent(gm_event::Session { gm_session::Revoked { net::GmRefusalCode::DutyRevoked } }); }, "Revoked",
            std::nullopt, false },
        { "lost", [] { return GmDutyEvent(gm_event::ConnectionLost {}); }, "Connection lost", std::nullopt, false },
        { "heartbeat", [] { return GmDutyEvent(gm_event::HeartbeatAcknowledged {}); }, "On duty", std::nullopt, true },
        { "server refusal", [] { return GmDutyEvent(gm_event::Server { gs::Refused { net::GmRefusalCode::RateLimited, "slow down" } }); }, "On duty",
            "slow down (RateLimited)", true },
        { "possession", [] { return GmDutyEvent(gm_event::Server { gs::NpcPossessionStarted { net::NpcId { 7011 }, 0 } }); }, "On duty",
            "Possessing NPC #7011", true },
        { "possession ended", [] { return GmDutyEvent(gm_event::Server { gs::NpcPossessionEnded { net::NpcId { 9 },
                                         net::GmPossessionEndReason::LeaseExpired } }); },
            "On duty", "NPC #9 released (LeaseExpired)", true },
        { "action result", [] { return GmDutyEvent(gm_event::Server { gs::PilotActionResult { "gm-ui-17-5-repair-1", net::PilotId { 5 },
                                      net::GmSupportAction::Repair, net::GmActionOutcome::AlreadyApplied } }); },
            "On duty", "Repair for Pilot #5: Already applied", true },
        { "other message", [] { return GmDutyEvent(gm_event::Server { gs::ObserverDetached {} }); }, "On duty", std::nullopt, true },
    };
    for (auto const& c : cases) {
        ConsoleRig rig;
        rig.on_duty();
        rig.console.notice = "old";
        rig.console.selection = 3;
        apply_gm_duty_event(rig.console, c.event(), rig.start + 1s);
        EXPECT_EQ(gm_status_label(rig.console.status), c.status) << c.name;
        EXPECT_EQ(rig.console.notice, c.notice) << c.name;
        EXPECT_EQ(rig.console.presence_healthy_at.has_value(), c.healthy) << c.name;
        if (c.status != "On duty") {
            EXPECT_FALSE(rig.console.selection) << c.name << ": leaving duty clears the selection";
        }
    }
}

TEST(GmConsoleEvents, ReconnectIsOfferedOnlyAfterLosingADuty)
{
    ConsoleRig rig;
    rig.on_duty();
    apply_gm_duty_event(rig.console, gm_event::ConnectionLost {}, rig.start);
    EXPECT_TRUE(rig.console.was_on_duty);
    apply_gm_duty_event(rig.console, gm_event::Session { gm_session::Refused {} }, rig.start);
    EXPECT_FALSE(rig.console.was_on_duty);
    EXPECT_EQ(gm_status_color(rig.console.status), (Rgb { 220, 176, 82 }));
}

TEST(GmConsolePairing, FieldFormatting)
{
    struct Case {
        std::string_view typed, shown;
    };
    Case const cases[] = {
        { "abcde", "ABCDE" },
        { "abcdef", "ABCDE-F" },
        { "ab-cd e f--gh", "ABCDE-FGH" },
        { "abcdefghjkmnpqrstvwxyz0", "ABCDE-FGHJK-MNPQR-STVWX" },
        { "OOOOO-IIIII", "OOOOO-IIIII" },
        { "é!?", "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(format_pairing_code_input(c.typed), c.shown) << c.typed;
}

TEST(GmConsolePairing, SubmitQueuesTheCanonicalCodeAndWipesTheField)
{
    ConsoleRig rig;
    rig.console.pairing_text = "ABCDE-FGHJK-MNPQR-STVWO";
    submit_gm_pairing_code(rig.console);
    EXPECT_EQ(rig.console.notice, "Enter a complete valid pairing code");
    EXPECT_TRUE(rig.taken().empty());

    rig.console.pairing_text = "abcde-fghjk-mnpqr-stvwx";
    submit_gm_pairing_code(rig.console);
    EXPECT_TRUE(rig.console.pairing_text.empty());
    EXPECT_TRUE(rig.console.pairing_masked);
    EXPECT_EQ(gm_status_label(rig.console.status), "Connecting");
    auto commands = rig.taken();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(std::get<gm_command::Pair>(commands[0]).code.reveal(), "ABCDE-FGHJK-MNPQR-STVWX");
}

TEST(GmConsoleQueue, TheNinthCommandIsRefusedAsBusy)
{
    ConsoleRig rig;
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(enqueue_gm_duty_command(rig.console, gm_command::DetachObserver {}));
    rig.console.pairing_text = "ABCDE-FGHJK-MNPQR-STVWX";
    submit_gm_pairing_code(rig.console);
    EXPECT_EQ(rig.console.notice, "Duty command queue is busy");
    EXPECT_EQ(rig.console.pairing_text, "ABCDE-FGHJK-MNPQR-STVWX");
    EXPECT_EQ(gm_status_label(rig.console.status), "Ready");
}

TEST(GmConsoleCamera, StepAndClamp)
{
    struct Case {
        std::string name;
        net::GmCameraPosition from;
        GmArrowKeys keys;
        double distance, dt;
        std::optional<net::GmCameraPosition> to;
    };
    double const diagonal = 100.0 * 150.0 * 0.1 / std::sqrt(2.0);
    std::vector<Case> const cases = {
        { "nothing held", {}, {}, 100, 0.1, std::nullopt },
        { "left and right cancel", {}, { true, true, false, false }, 100, 0.1, std::nullopt },
        { "right", {}, { false, true, false, false }, 100, 0.1, net::GmCameraPosition { 1500, 0 } },
        { "dt capped at 0.1 s", {}, { false, true, false, false }, 100, 3.0, net::GmCameraPosition { 1500, 0 } },
        { "negative dt moves nothing", { 5, 5 }, { false, false, true, false }, 100, -1.0, net::GmCameraPosition { 5, 5 } },
        { "diagonal keeps the speed", {}, { false, true, true, false }, 100, 0.1,
            net::GmCameraPosition { std::llround(diagonal), std::llround(diagonal) } },
        { "clamped", { 1'999'999'000, -1'999'999'000 }, { false, true, false, true }, 900, 0.1,
            net::GmCameraPosition { 2'000'000'000, -2'000'000'000 } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(gm_camera_step(c.from, c.keys, c.distance, c.dt), c.to) << c.name;
}

TEST(GmConsoleCamera, PanningWaitsFiftyFiveMillisecondsAndUsesTheTimeSinceTheLastMove)
{
    ConsoleRig rig;
    rig.on_duty();
    GmArrowKeys const right { false, true, false, false };
    auto const first = pan_gm_camera(rig.console, right, 100, rig.start);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->x_cm, 1500); // 100 ms since the console was made
    EXPECT_FALSE(pan_gm_camera(rig.console, right, 100, rig.start + 54ms));
    auto const second = pan_gm_camera(rig.console, right, 100, rig.start + 60ms);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->x_cm, 1500 + 900);
    auto const commands = rig.taken();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(std::get<gm_command::MoveCamera>(commands[1]).sequence, 2u);
}

TEST(GmConsoleNpc, InputsArePacedAndNeedPossessionAndTheCapability)
{
    ConsoleRig rig;
    net::GmControlKeys const forward { true, false, false, false, false, false };
    EXPECT_FALSE(steer_gm_npc(rig.console, forward, false, rig.start)) << "not possessing";
    rig.on_duty();
    apply_gm_duty_event(rig.console, gm_event::Server { gs::NpcPossessionStarted { net::NpcId { 3 }, 0 } }, rig.start);
    struct Step {
        std::chrono::milliseconds at;
        bool sends;
    };
    for (auto const& step : { Step { 0ms, true }, Step { 30ms, false }, Step { 54ms, false }, Step { 55ms, true },
             Step { 100ms, false }, Step { 120ms, true } })
        EXPECT_EQ(steer_gm_npc(rig.console, forward, false, rig.start + step.at), step.sends) << step.at.count();
    auto const commands = rig.taken();
    ASSERT_EQ(commands.size(), 3u);
    auto const& input = std::get<gm_command::NpcInput>(commands[0]);
    EXPECT_EQ(input.sequence, 1u);
    EXPECT_EQ(input.input.throttle, 1000);

    auto presence = full_presence();
    std::erase(presence.capabilities, net::GmCapability::NpcPossess);
    rig.console.status = gm_status::OnDuty { presence };
    EXPECT_FALSE(steer_gm_npc(rig.console, forward, false, rig.start + 1s)) << "without the capability";
}

GmObservedZone zone_with(std::vector<std::pair<uint32_t, net::EntityStatic>> records,
    std::vector<std::pair<uint32_t, glm::dvec2>> states)
{
    GmObservedZone zone;
    zone.observing = true;
    for (auto& [id, record] : records)
        zone.records.emplace(id, record);
    for (auto [id, at] : states) {
        net::EntityState state;
        state.net_id = net::NetId { id };
        state.position = { at.x, at.y };
        zone.states.emplace(id, state);
    }
    return zone;
}

es::Ship npc_ship(uint64_t npc, net::NpcFaction faction = net::NpcFaction::Civilian)
{
    return es::Ship { "skiff", "slate", net::actor_identity::Npc { net::NpcIdentity { net::NpcId { npc }, "N", faction, {} } }, {} };
}

TEST(GmPicking, TiesGoToTheLowerNetIdAndTheEdgeIsInclusive)
{
    // Ground metres are screen pixels here; 9 lies behind the camera.
    GmProjector const identity = [](glm::dvec2 p) -> std::optional<glm::dvec2> {
        if (p.x < -1000)
            return std::nullopt;
        return p;
    };
    struct Case {
        std::string name;
        std::vector<std::pair<uint32_t, glm::dvec2>> at;
        glm::dvec2 cursor;
        std::optional<uint32_t> picked;
    };
    std::vector<Case> const cases = {
        { "tie", { { 7, { 10, 0 } }, { 4, { -10, 0 } } }, { 0, 0 }, 4u },
        { "strictly nearer wins", { { 7, { 5, 0 } }, { 4, { -10, 0 } } }, { 0, 0 }, 7u },
        { "at 28 px", { { 7, { 28, 0 } } }, { 0, 0 }, 7u },
        { "beyond 28 px", { { 7, { 28.01, 0 } } }, { 0, 0 }, std::nullopt },
        { "behind the camera", { { 9, { -2000, 0 } } }, { -2000, 0 }, std::nullopt },
    };
    for (auto const& c : cases) {
        std::vector<std::pair<uint32_t, net::EntityStatic>> records;
        for (auto const& [id, at] : c.at)
            records.emplace_back(id, npc_ship(id));
        GmObservedZone const zone = zone_with(records, c.at);
        EXPECT_EQ(pick_gm_entity(zone, identity, c.cursor), c.picked) << c.name;
    }
}

TEST(GmTacticalMap, TransformAndPickTies)
{
    GmMapFrame const frame = gm_map_frame({ 0, 0 }, { 400, 360 }, { 10'000, -5'000 }, 4000);
    EXPECT_DOUBLE_EQ(frame.scale, 360.0 / 8000.0);
    glm::dvec2 const centre = gm_map_point(frame, { 100, -50 });
    EXPECT_DOUBLE_EQ(centre.x, 200);
    EXPECT_DOUBLE_EQ(centre.y, 180);
    glm::dvec2 const north = gm_map_point(frame, { 100, 950 });
    EXPECT_DOUBLE_EQ(north.y, 180 - 45) << "north is up";
    EXPECT_EQ(gm_map_ground_cm(frame, north), (net::GmCameraPosition { 10'000, 95'000 }));

    GmObservedZone const zone = zone_with({ { 12, npc_ship(2) }, { 11, npc_ship(1, net::NpcFaction::HollowCrown) },
                                              { 13, es::Ship { "skiff", "slate", net::actor_identity::Player {}, {} } },
                                              { 14, npc_ship(4) } },
        { { 12, { 100 + 100, -50 } }, { 11, { 100 - 100, -50 } }, { 13, { 100, -50 } }, { 14, { 90'000, 0 } } });
    auto const markers = gm_map_markers(zone, frame);
    ASSERT_EQ(markers.size(), 3u) << "the one outside the canvas is not drawn";
    EXPECT_EQ(markers[0].net_id, 11u);
    EXPECT_EQ(markers[0].color, (Rgb { 230, 90, 80 }));
    EXPECT_EQ(markers[2].color, (Rgb { 100, 220, 150 }));
    // Both NPC ships are 4.5 points from the centre: the one drawn first wins.
    EXPECT_EQ(gm_map_pick(markers, { 200, 180 }), net::NpcId { 1 });
    EXPECT_EQ(gm_map_pick(markers, { 200, 100 }), std::nullopt);
    EXPECT_EQ(gm_map_status_text(GmObservedZone {}), "OBSERVER DETACHED");
}

TEST(GmTacticalMap, RangeRowHoldsFiveHundredToTwelveThousandMetres)
{
    struct Case {
        double given, held;
    };
    const Case cases[] = {
        { 500, 500 }, { 12000, 12000 }, { 4000, 4000 }, { 499.9, 500 }, { 12000.5, 12000 }, { -3, 500 },
        { 1e300, 12000 }, { std::numeric_limits<double>::infinity(), 12000 },
        { -std::numeric_limits<double>::infinity(), 500 }, { std::numeric_limits<double>::quiet_NaN(), 500 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(clamp_gm_map_range(c.given), c.held) << c.given;
    // At either end the map's shorter side spans twice the range.
    EXPECT_DOUBLE_EQ(gm_map_frame({ 0, 0 }, { 400, 300 }, {}, 500).scale, 300.0 / 1000.0);
    EXPECT_DOUBLE_EQ(gm_map_frame({ 0, 0 }, { 400, 300 }, {}, 12000).scale, 300.0 / 24000.0);
}

TEST(GmInspector, RowsPerKind)
{
    net::EntityState state;
    state.position = { 10, 20 };
    state.heading = 3.14159265358979 / 2;
    state.velocity = { 3, 4 };
    state.hp = 0.5f;
    state.shield = 1.0f;
    state.drive = 2;
    state.target = net::NetId { 8 };
    auto labels = [](const GmEntityTable& table) {
        std::string out;
        for (auto const& [value, label] : table.rows)
            out += label + "=" + value + ";";
        return out;
    };
    struct Case {
        std::string name;
        net::EntityStatic record;
        bool with_state;
        std::string title, rows;
    };
    std::vector<Case> const cases = {
        { "player ship", es::Ship { "skiff", "rust", net::actor_identity::Player { net::PilotId { 5 }, "Ada" }, {} }, true,
            "Ada",
            "Hull=skiff;Livery=rust;Pilot=#5;Position=10.0, 20.0;Heading=90.0 deg;Speed=5.0 m/s;Shield charge=100%;"
            "Hull integrity=50%;Drive=Cruise;Target=Net #8;" },
        { "npc ship without state", npc_ship(7, net::NpcFaction::StarwardVigil), false, "N",
            "Hull=skiff;Livery=slate;NPC=#7;Faction=StarwardVigil;Role=Miner;" },
        { "missile", es::Missile { "dart", net::NetId { 3 } }, true, "Missile #40",
            "Type=dart;Owner=Net #3;Position=10.0, 20.0;Heading=90.0 deg;Speed=5.0 m/s;" },
        { "drone in slot 0", es::Drone { "wasp", net::NetId { 3 }, 0 }, false, "Drone #40",
            "Type=wasp;Owner=Net #3;Bay slot=1;" },
        { "scenery", es::Scenery { net::SceneryKind::Asteroid, "rock", 12.25, 1, { { 1, 2 }, 0 }, net::DepositInfo { "ore", 0.5f } },
            false, "Asteroid #40", "Prefab=rock;Radius=12.2 m;Resource=ore;Remaining=50%;Position=1.0, 2.0;" },
        { "gas cloud", es::GasCloud { { { 1, 2 }, 0 }, 300, "gas", 0.25f }, false, "Gas cloud #40",
            "Resource=gas;Radius=300.0 m;Remaining=25%;Position=1.0, 2.0;" },
        { "wreck", es::Wreck { "hulk", { { 1, 2 }, 0 }, 8, { { "ore", 2.0f } }, 900 }, false, "Wreck #40",
            "Prefab=hulk;Radius=8.0 m;Cargo kinds=1;Expires tick=900;Position=1.0, 2.0;" },
    };
    for (auto const& c : cases) {
        GmEntityTable const table = build_gm_entity_table(40, c.record, c.with_state ? &state : nullptr);
        EXPECT_EQ(table.title, c.title) << c.name;
        EXPECT_EQ(labels(table), c.rows) << c.name;
    }
}

TEST(GmPilotAction, ReasonValidity)
{
    struct Case {
        std::string reason;
        bool valid;
    };
    std::string three_byte;
    for (int i = 0; i < 400; ++i)
        three_byte += "\xe2\x82\xac";
    std::vector<Case> const cases = {
        { "", false },
        { "stuck", true },
        { "stuck ", false },
        { "stuck\n", false },
        { " stuck", false },
        { std::string(1024, 'a'), true },
        { std::string(1025, 'a'), false },
        { three_byte, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(gm_reason_valid(c.reason), c.valid) << c.reason.size();
}

TEST(GmPilotAction, RequestIdsCountUpAndABusyQueueKeepsTheDraft)
{
    ConsoleRig rig;
    rig.on_duty();
    GmEntityTable table;
    table.title = "Ada";
    table.pilot = net::PilotId { 5 };
    table.rows = { { "skiff", "Hull" }, { "rust", "Livery" }, { "1.0, 2.0", "Position" } };
    for (int i = 0; i < 2; ++i) {
        set_gm_pilot_action_draft(rig.console, table, net::GmSupportAction::Rescue);
        ASSERT_TRUE(rig.console.action_draft);
        EXPECT_EQ(rig.console.action_draft->rows.size(), 2u) << "Hull and Position only";
        rig.console.action_draft->reason = "stuck";
        EXPECT_TRUE(confirm_gm_pilot_action(rig.console));
        rig.console.pending_action.reset();
    }
    auto commands = rig.taken();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(std::get<gm_command::PilotAction>(commands[0]).request_id, "gm-ui-17-5-rescue-1");
    EXPECT_EQ(std::get<gm_command::PilotAction>(commands[1]).request_id, "gm-ui-17-5-rescue-2");

    for (int i = 0; i < 8; ++i)
        enqueue_gm_duty_command(rig.console, gm_command::DetachObserver {});
    set_gm_pilot_action_draft(rig.console, table, net::GmSupportAction::Repair);
    rig.console.action_draft->reason = "hull";
    EXPECT_FALSE(confirm_gm_pilot_action(rig.console));
    ASSERT_TRUE(rig.console.action_draft) << "the window stays open";
    EXPECT_EQ(rig.console.notice, "Duty command queue is busy");
    rig.taken();
    EXPECT_TRUE(confirm_gm_pilot_action(rig.console));
    EXPECT_EQ(rig.console.pending_action->request_id, "gm-ui-17-5-repair-4") << "the refused one used number 3";

    // A result for another request leaves the pending one waiting.
    apply_gm_duty_event(rig.console, gm_event::Server { gs::PilotActionResult { "other", net::PilotId { 5 },
                                         net::GmSupportAction::Repair, net::GmActionOutcome::Applied } },
        rig.start);
    EXPECT_TRUE(rig.console.pending_action);
    apply_gm_duty_event(rig.console, gm_event::Server { gs::PilotActionResult { "gm-ui-17-5-repair-4", net::PilotId { 5 },
                                         net::GmSupportAction::Repair, net::GmActionOutcome::Applied } },
        rig.start);
    EXPECT_FALSE(rig.console.pending_action);
}

TEST(GmWorldViewZone, SnapshotsPruneShipsAndAttachEmpties)
{
    GmObservedZone zone;
    apply_gm_zone_message(zone, gs::ObserverAttached { net::ZoneId { 1 }, { 100, 200 } });
    EXPECT_TRUE(zone.observing);
    auto spawn = [&](uint32_t id, net::EntityStatic data, uint32_t zone_id = 1) {
        apply_gm_zone_message(zone, gs::ZoneReliable { net::ZoneId { zone_id }, net::server_reliable::Spawn { net::NetId { id }, data } });
    };
    spawn(1, npc_ship(1));
    spawn(2, es::Missile { "dart", net::NetId { 1 } });
    spawn(3, npc_ship(3), 2); // another zone
    EXPECT_EQ(zone.records.size(), 2u);
    net::Snapshot snapshot;
    snapshot.zone = net::ZoneId { 1 };
    snapshot.tick = 5;
    snapshot.parts = 1;
    apply_gm_zone_message(zone, gs::ZoneSnapshot { snapshot });
    EXPECT_EQ(zone.snapshot_count, 1u);
    EXPECT_FALSE(zone.records.contains(1)) << "a ship missing from a complete snapshot goes";
    EXPECT_TRUE(zone.records.contains(2)) << "a missile stays until its despawn";
    apply_gm_zone_message(zone, gs::CameraMoved { 1, { 7, 8 } });
    EXPECT_EQ(zone.camera_cm, (net::GmCameraPosition { 7, 8 }));
    apply_gm_zone_message(zone, gs::ObserverDetached {});
    EXPECT_FALSE(zone.observing);
    EXPECT_TRUE(zone.records.empty());
    EXPECT_EQ(zone.camera_cm, (net::GmCameraPosition { 7, 8 }));
}

TEST(GmWorldViewZone, ZeroStarDirectionStaysZero)
{
    EXPECT_EQ(make_gm_zone_visual("s", { 0, 0, 0 }, { 1, 1, 1 }, 2).star_direction, glm::vec3(0.0f));
    auto const visual = make_gm_zone_visual("s", { 0, 0, 2 }, { 1, 0.5f, 0 }, 2);
    EXPECT_EQ(visual.star_direction, glm::vec3(0, 0, -1));
    EXPECT_EQ(visual.star_color, glm::vec3(2, 1, 0));
}

} // namespace
} // namespace tervanix::client
