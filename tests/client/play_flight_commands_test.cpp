// The flight view's command keys: each key's order or flag under its
// conditions, the target lock around the 60-pixel circle, the free camera and
// the docked camera's slow orbit.

#include "client/play/flight_commands.h"
#include "client/play/view_geometry.h"
#include "client/settings/input_bindings.h"
#include "tests/client/game_fixture.h"
#include "tests/client/play_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tervanix::client::play {
namespace {

namespace es = net::entity_static;
namespace cr = net::client_reliable;
namespace cf = client::fixture;

// The ids differ from one another and their numbers show up in expected text: an engage order at
// other_ship reads "DroneCommand::Engage(20)", one at foreign_drone "DroneCommand::Engage(31)".
// Changing a number here means changing those strings too.
constexpr net::NetId other_ship { 20 };
constexpr net::NetId own_drone { 30 };
constexpr net::NetId foreign_drone { 31 };
constexpr net::NetId rock { 40 };

// The orders sent, by their wire names ("Jump", "DroneCommand::Deploy").
std::vector<std::string> orders(Receiver<NetCommand>& commands)
{
    // Reading empties the channel, so a second call on the same receiver returns just what was
    // sent since the first.
    std::vector<std::string> names;
    while (auto command = commands.try_receive()) {
        // Commands that are not Reliable, such as a ShipInput, are dropped without a name; the
        // tests here compare orders alone.
        auto const* reliable = std::get_if<net_command::Reliable>(&*command);
        if (!reliable)
            continue;
        std::visit(
            [&](auto const& message) {
                using T = std::decay_t<decltype(message)>;
                // A drone command wraps a second variant holding the order itself, so it takes a
                // nested visit to name it. The branches build std::string rather than return bare
                // literals because std::visit needs the same return type from each alternative.
                if constexpr (std::is_same_v<T, cr::DroneCommand>)
                    names.push_back(std::visit(
                        [](auto const& order) {
                            using O = std::decay_t<decltype(order)>;
                            // Whatever is neither Deploy nor Recall is named as Engage and must
                            // carry a target id in value. A new kind of drone order needs its own
                            // branch here, or it either fails to compile or is reported as Engage.
                            if constexpr (std::is_same_v<O, net::drone_order::Deploy>)
                                return std::string("DroneCommand::Deploy");
                            else if constexpr (std::is_same_v<O, net::drone_order::Recall>)
                                return std::string("DroneCommand::Recall");
                            else
                                return "DroneCommand::Engage(" + std::to_string(order.value.value) + ")";
                        },
                        message.value));
                else if constexpr (std::is_same_v<T, cr::Jump>)
                    names.push_back("Jump");
                else if constexpr (std::is_same_v<T, cr::CancelWarp>)
                    names.push_back("CancelWarp");
                else if constexpr (std::is_same_v<T, cr::Dock>)
                    names.push_back("Dock");
                else
                    names.push_back("other");
            },
            reliable->message);
    }
    return names;
}

// Assigning through operator[] replaces an existing record with the same id, so a test can
// redefine an entity. The id goes in both as the map key and inside the record, which keeps the
// two in agreement.
void add_entity(PlayState& play, net::NetId id, net::EntityStatic data)
{
    play.game.entities[id] = EntityRecord { id, {}, std::move(data), std::nullopt };
}

// A pilot in zone() flying at the origin in a hull with a drone bay; another
// ship at (100, 0), a rock at (-100, 0).
struct Flight {
    // This must stay declared before play. Members are initialised in declaration order, and the
    // initialiser of play moves the receiving end of a new channel into commands, which has to be
    // constructed by then.
    Receiver<NetCommand> commands;
    PlayState play = fixture::play_state(commands);

    Flight()
    {
        play.game.zone = cf::zone();
        play.game.own_net_id = cf::own_id;
        // The drive cases write through own_ship_server, so it must hold a value before their
        // setup runs.
        play.game.own_ship_server = OwnShipServerState {};
        add_entity(play, cf::own_id, cf::ship("Ada"));
        add_entity(play, other_ship, cf::ship("Bea"));
        add_entity(play, rock, cf::asteroid(-100, 0, 20));
        // A drone bay is a condition for the R key. It is fitted here so that the other refusals
        // of R come from their own cause; the case without a bay swaps in a plain hull.
        auto hull = std::make_shared<sim::HullDef>();
        hull->drone_bay = sim::DroneBayDef {};
        play.visuals.ships[cf::own_id].hull = hull;
        // The two ships get drawn positions, while the rock's place is given just in its entity
        // data. The targets lie 100 m to either side of the own ship, far enough apart on screen
        // for the lock test to tell them from each other.
        play.drawn_ships[cf::own_id] = { 0, 0 };
        play.drawn_ships[other_ship] = { 100, 0 };
        // The expected pan and zoom figures are worked out from this distance of 300. The aspect
        // has to match the 1280 by 720 view that apply and screen_of pass, or projected points and
        // cursor positions would not agree.
        play.orbit.distance = 300;
        play.orbit.pitch = 60;
        play.orbit.aspect = 1280.0 / 720.0;
    }
    void drone_out(net::NetId id, net::NetId owner) { add_entity(play, id, es::Drone { "mining_drone", owner, 0 }); }
    // The own position is handed over separately and does not move the drawn ship, which stays at
    // the origin. The step of 0.5 s is long for a frame but keeps the pan arithmetic round.
    void apply(const FlightCommandKeys& keys, glm::dvec2 own = { 0, 0 })
    {
        apply_flight_commands(play, keys, { .width = 1280, .height = 720, .dt = 0.5, .own_position = own });
    }
    std::optional<glm::vec2> screen_of(glm::dvec2 p) const { return project_to_screen(play.orbit, p.x, p.y, 1280, 720); }
};

TEST(FlightCommands, OrdersByKeyAndCondition)
{
    struct Case {
        const char* name;
        FlightCommandKeys keys;
        std::function<void(Flight&)> setup;
        glm::dvec2 own;
        std::vector<std::string> expected;
    };
    // Captures nothing, since the ship to lock is a constant; the setup for a locked ship calls it
    // after putting a drone out.
    auto const lock_other = [](Flight& f) { f.play.target_lock = other_ship; };
    // Each refusal is set up so that one condition is missing and the rest hold. The jump under a
    // drive, for instance, is tried at (20050, 0), where the first case shows that J does send an
    // order.
    Case const cases[] = {
        { "J inside the gate's radius", { .jump = true }, nullptr, { 20050, 0 }, { "Jump" } },
        { "J outside every gate", { .jump = true }, nullptr, { 0, 0 }, {} },
        { "J under a drive", { .jump = true },
            [](Flight& f) { f.play.game.own_ship_server->state.drive = uint8_t(net::DriveMode::Align); }, { 20050, 0 }, {} },
        { "X under Align cancels the drive", { .cancel_drive = true },
            [](Flight& f) { f.play.game.own_ship_server->state.drive = uint8_t(net::DriveMode::Align); }, {}, { "CancelWarp" } },
        { "X outside a drive", { .cancel_drive = true }, nullptr, {}, {} },
        { "R with no drone out deploys", { .drones = true }, nullptr, {}, { "DroneCommand::Deploy" } },
        { "R with an own drone out recalls", { .drones = true }, [](Flight& f) { f.drone_out(own_drone, cf::own_id); }, {},
            { "DroneCommand::Recall" } },
        { "R with only another ship's drone out deploys", { .drones = true },
            [](Flight& f) { f.drone_out(foreign_drone, other_ship); }, {}, { "DroneCommand::Deploy" } },
        { "R without a drone bay", { .drones = true },
            [](Flight& f) { f.play.visuals.ships[cf::own_id].hull = std::make_shared<sim::HullDef>(); }, {}, {} },
        { "R with the station list open", { .drones = true }, [](Flight& f) { f.play.owned_station_list_open = true; }, {},
            {} },
        { "R while dead", { .drones = true }, [](Flight& f) { f.play.game.death = DeathState {}; }, {}, {} },
        { "G at a locked ship", { .engage = true },
            [&](Flight& f) {
                // Engaging needs both an own drone out and a lock, so both are set here; two later
                // cases take away one of them in turn.
                f.drone_out(own_drone, cf::own_id);
                lock_other(f);
            },
            {}, { "DroneCommand::Engage(20)" } },
        { "G at a foreign drone", { .engage = true },
            [](Flight& f) {
                // The own drone meets the condition for engaging, the foreign one is the target.
                // With the foreign drone alone there would be nobody to give the order to.
                f.drone_out(own_drone, cf::own_id);
                f.drone_out(foreign_drone, other_ship);
                f.play.target_lock = foreign_drone;
            },
            {}, { "DroneCommand::Engage(31)" } },
        { "G at an own drone", { .engage = true },
            [](Flight& f) {
                // With a drone out and a lock set, what is left to stop the order is that the
                // target belongs to the pilot.
                f.drone_out(own_drone, cf::own_id);
                f.play.target_lock = own_drone;
            },
            {}, {} },
        { "G at a rock", { .engage = true },
            [](Flight& f) {
                // As above, the drone is out so that the refusal comes from the rock not being a
                // valid target, although it can be locked.
                f.drone_out(own_drone, cf::own_id);
                f.play.target_lock = rock;
            },
            {}, {} },
        { "G without a drone out", { .engage = true }, lock_other, {}, {} },
        { "G without a lock", { .engage = true }, [](Flight& f) { f.drone_out(own_drone, cf::own_id); }, {}, {} },
        { "F inside the docking circle", { .dock_or_land = true }, nullptr, { 1000, 50 }, { "Dock" } },
        { "docked: J, R and F send nothing", { .drones = true, .dock_or_land = true, .jump = true },
            [](Flight& f) { f.play.game.docked = net::StationView {}; }, { 20050, 0 }, {} },
    };
    // A fresh session for each case keeps locks, drones and unread orders from reaching the next
    // one.
    for (auto const& c : cases) {
        Flight f;
        // A case written with nullptr holds an empty std::function, and calling that would throw.
        if (c.setup)
            c.setup(f);
        f.apply(c.keys, c.own);
        // The whole list is compared, so an extra order, a repeated one or one named "other" fails
        // the case as surely as a missing one.
        EXPECT_EQ(orders(f.commands), c.expected) << c.name;
    }
}

TEST(FlightCommands, JumpSetsItsMarkerAndClearsTheNotice)
{
    Flight f;
    // An arbitrary tick that is easy to recognise: the jump marker must take the input tick
    // current at the key press.
    f.play.input_tick = 77;
    f.play.flight_notice = "Travel refused";
    f.apply({ .jump = true }, { 20050, 0 });
    EXPECT_EQ(f.play.flight_view.jump_requested_at, 77u);
    EXPECT_FALSE(f.play.flight_notice);
}

TEST(FlightCommands, FlagsFlipWhereTheyApply)
{
    Flight f;
    f.apply({ .debug_overlay = true, .station_list = true });
    EXPECT_TRUE(f.play.flight_view.debug_overlay);
    EXPECT_TRUE(f.play.owned_station_list_open);

    // Both flags are on from the first press. Docked, the second press turns the overlay off
    // again, while the list stays open because M is not handled.
    f.play.game.docked = net::StationView {};
    f.apply({ .debug_overlay = true, .station_list = true });
    EXPECT_FALSE(f.play.flight_view.debug_overlay) << "F3 works docked";
    EXPECT_TRUE(f.play.owned_station_list_open) << "M does not";

    Flight placing;
    apply_flight_commands(placing.play, { .debug_overlay = true, .station_list = true }, { .placement_preview = true });
    EXPECT_TRUE(placing.play.flight_view.debug_overlay);
    EXPECT_FALSE(placing.play.owned_station_list_open) << "a placement preview keeps the flight keys";

    // With the controls inactive even F3 does nothing, unlike when docked or placing.
    Flight blocked;
    apply_flight_commands(blocked.play, { .debug_overlay = true }, { .controls_active = false });
    EXPECT_FALSE(blocked.play.flight_view.debug_overlay);
}

TEST(FlightCommands, FreeCameraStoresItsTargetPansAndSnapsBack)
{
    Flight f;
    // Starts as true so that the reset to false on leaving the free camera can be seen.
    f.play.camera_initialised = true;
    f.play.orbit.target_x = 10;
    f.play.orbit.target_y = 20;
    f.apply({ .free_camera = true });
    ASSERT_TRUE(f.play.free_camera);
    EXPECT_EQ(f.play.free_camera_position, glm::dvec2(10, 20));

    f.apply({ .pan = { 1, -1 } }); // 300 m x 1.5 x 0.5 s
    EXPECT_DOUBLE_EQ(f.play.orbit.target_x, 10 + 225);
    EXPECT_DOUBLE_EQ(f.play.orbit.target_y, 20 - 225);

    // Leaving does not put the stored target back: target_x is still 235 below. Clearing
    // camera_initialised is what asks for the snap to the ship.
    f.apply({ .free_camera = true });
    EXPECT_FALSE(f.play.free_camera);
    EXPECT_FALSE(f.play.camera_initialised) << "the chase camera snaps back once";
    f.apply({ .pan = { 1, 0 } });
    EXPECT_DOUBLE_EQ(f.play.orbit.target_x, 235) << "arrows move only the free camera";
}

// Zooming needs pointer_free set and pointer_busy clear. Two wheel steps divide the distance by
// 1.15 twice, so 300 becomes about 226.8; a positive wheel moves closer.
TEST(FlightCommands, WheelZoomsOnlyWhenThePointerIsTheGames)
{
    struct Case {
        const char* name;
        bool pointer_free, pointer_busy;
        double expected;
    };
    Case const cases[] = {
        { "free", true, false, 300 * std::pow(1.15, -2) },
        { "UI wants it", false, false, 300 },
        { "over the chat", true, true, 300 },
    };
    for (auto const& c : cases) {
        Flight f;
        apply_flight_commands(f.play, { .wheel = 2 }, { .pointer_busy = c.pointer_busy, .pointer_free = c.pointer_free });
        EXPECT_NEAR(f.play.orbit.distance, c.expected, 1e-9) << c.name;
    }
}

// The offsets of 59 and 61 pixels sit on either side of the limit. A press with no candidate in
// reach clears an existing lock, and a press on the locked target clears it as well.
TEST(FlightCommands, TabLocksWithinSixtyPixels)
{
    struct Case {
        const char* name;
        std::optional<net::NetId> locked;
        glm::dvec2 offset; // of the cursor from the other ship, pixels
        std::optional<net::NetId> expected;
    };
    Case const cases[] = {
        { "on the ship", std::nullopt, { 0, 0 }, other_ship },
        { "59 pixels away", std::nullopt, { 59, 0 }, other_ship },
        { "61 pixels away", std::nullopt, { 0, 61 }, std::nullopt },
        { "61 pixels away releases a lock", rock, { 0, 61 }, std::nullopt },
        { "the locked ship again releases it", other_ship, { 0, 0 }, std::nullopt },
    };
    for (auto const& c : cases) {
        Flight f;
        f.play.target_lock = c.locked;
        // The cursor is placed from the projected ship, so the distances hold in pixels whatever
        // the camera's pitch and distance.
        auto const screen = f.screen_of({ 100, 0 });
        ASSERT_TRUE(screen);
        toggle_target_lock(f.play, glm::dvec2(*screen) + c.offset, 1280, 720);
        EXPECT_EQ(f.play.target_lock, c.expected) << c.name;
    }

    Flight f;
    auto const own = f.screen_of({ 0, 0 });
    toggle_target_lock(f.play, glm::dvec2(*own), 1280, 720);
    EXPECT_FALSE(f.play.target_lock) << "the own ship is never a candidate";
    auto const stone = f.screen_of({ -100, 0 });
    toggle_target_lock(f.play, glm::dvec2(*stone), 1280, 720);
    EXPECT_EQ(f.play.target_lock, rock) << "rocks are candidates";
    // The first of these two presses releases the rock locked above, the second takes it again.
    toggle_target_lock(f.play, glm::dvec2(*stone), 1280, 720);
    toggle_target_lock(f.play, glm::dvec2(*stone), 1280, 720);
    EXPECT_EQ(f.play.target_lock, rock) << "Tab again locks it again";

}

// A lock stays while its target is known; one whose target left the world is
// released with a word to the pilot, but only once the session has had a
// snapshot: before it the world is not described yet.
TEST(FlightCommands, AVanishedTargetReleasesTheLockVisibly)
{
    struct Case {
        const char* name;
        bool target_known;
        uint64_t snapshots;
        bool kept;
    };
    Case const cases[] = {
        { "a known target", true, 5, true },
        { "a vanished target", false, 5, false },
        { "before the session's first snapshot", false, 0, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Flight f;
        f.play.target_lock = rock;
        // The count decides whether a missing entity means anything: with 0 the lock survives even
        // though the rock is erased.
        f.play.game.snapshots_applied = c.snapshots;
        if (!c.target_known)
            f.play.game.entities.erase(rock);
        release_vanished_lock(f.play);
        EXPECT_EQ(f.play.target_lock.has_value(), c.kept);
        // A lock that is kept must leave no notice behind.
        EXPECT_EQ(f.play.flight_notice, c.kept ? std::nullopt : std::optional<std::string>("Target lost"));
    }

    // Told each time, even when the last notice said the same.
    Flight f;
    f.play.game.snapshots_applied = 1;
    f.play.flight_notice = "Target lost";
    // The same text was seen ten seconds ago, so the notice string alone would not change. The
    // release has to clear this record as well.
    f.play.hud.notice_seen.emplace("Target lost", PlayClock::now() - std::chrono::seconds(10));
    f.play.target_lock = rock;
    f.play.game.entities.erase(rock);
    release_vanished_lock(f.play);
    EXPECT_FALSE(f.play.hud.notice_seen) << "the notice is shown afresh";
}

TEST(FlightCommands, DockedCameraCirclesTheStation)
{
    Flight f;
    f.play.game.docked = net::StationView {};
    f.play.game.docked->station = f.play.game.zone->stations.at(0).id;
    // Taken once and passed in, so the time since docking is exactly ten seconds and the yaw does
    // not depend on how fast the test runs.
    auto const now = PlayClock::now();
    f.play.docked_since = now - std::chrono::seconds(10);
    f.play.orbit.distance = 100;
    update_docked_camera(f.play, now);
    EXPECT_EQ(f.play.orbit.target_x, 1000);
    EXPECT_EQ(f.play.orbit.target_y, 0);
    // 0.8 after ten seconds comes to 0.08 for each second docked.
    EXPECT_NEAR(f.play.orbit.yaw, 0.8, 1e-9);
    EXPECT_EQ(f.play.orbit.pitch_goal, 60);
    EXPECT_EQ(f.play.orbit.distance, 260) << "the first docked frame backs off";
    // The distance is put below 260 again and the time is unchanged, so it is what the first call
    // left behind in the session that stops a second back-off.
    f.play.orbit.distance = 120;
    update_docked_camera(f.play, now);
    EXPECT_EQ(f.play.orbit.distance, 120) << "only the first frame";

    Flight unknown;
    unknown.play.game.docked = net::StationView {};
    unknown.play.game.docked->station = net::StationId { 999 };
    unknown.play.orbit.target_x = 5;
    update_docked_camera(unknown.play, now);
    EXPECT_EQ(unknown.play.orbit.target_x, 5) << "an unknown station leaves the camera";
}

TEST(FlightCommands, KeysReadFromTheWindowLayer)
{
    engine::InputState input;
    // Command keys are read from the keys pressed this frame and panning from the keys held, so
    // that holding an arrow keeps the camera moving while holding F3 does not flicker the overlay.
    input.pressed_keys = { key_to_window_key_code(BindingKey::F3), key_to_window_key_code(BindingKey::Tab),
        key_to_window_key_code(BindingKey::KeyJ) };
    input.held_keys = { key_to_window_key_code(BindingKey::ArrowLeft), key_to_window_key_code(BindingKey::ArrowUp) };
    input.wheel = 1;
    FlightCommandKeys keys = read_flight_command_keys(input);
    EXPECT_TRUE(keys.debug_overlay && keys.target_lock && keys.jump);
    EXPECT_FALSE(keys.station_list || keys.engage || keys.dock_or_land);
    // Left is negative x and up is positive y, giving (-1, 1).
    EXPECT_EQ(keys.pan, glm::dvec2(-1, 1));
    EXPECT_EQ(keys.wheel, 1);

    // Keyboard and pointer are withheld separately: the wheel still reads 1 here and drops to 0
    // once the UI wants the pointer too.
    input.ui_wants_keyboard = true;
    keys = read_flight_command_keys(input);
    EXPECT_FALSE(keys.debug_overlay || keys.target_lock || keys.jump) << "the UI holds the keyboard";
    EXPECT_EQ(keys.wheel, 1);
    input.ui_wants_pointer = true;
    EXPECT_EQ(read_flight_command_keys(input).wheel, 0);
}

} // namespace
} // namespace tervanix::client::play
