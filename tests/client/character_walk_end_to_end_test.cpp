// A docked pilot walks the station concourse against the test universe over
// QUIC on loopback: the universe announces the interior, the client builds
// its collision world on the loader thread, checks the content and answers
// once, then predicts its character for 20 s of walking while the universe
// steps the same character with the shared controller; every owner snapshot
// is reconciled and the largest correction is measured. Then the pilot
// opens the station's screens at the dock control and undocks from them, and
// no on-foot state remains.
// The same visit is then made through the play session as the client runs it:
// the shell signs the pilot in, the play event handler takes the network's
// events and the in-world frame runs with its default steps, and the game and
// play state are checked after each step.

#include "assetfmt/asset_root.h"
#include "assetfmt/scene.h"
#include "character/scene_collision.h"
#include "client/connection.h"
#include "client/ground/character_messages.h"
#include "client/ground/ground_ticks.h"
#include "client/ground/world_entry.h"
#include "client/ground/world_readiness.h"
#include "client/play/ground_play.h"
#include "client/play/play_events.h"
#include "client/play/play_frame.h"
#include "client/play/play_owners.h"
#include "client/shell/shell.h"
#include "engine/gpu.h"
#include "engine/input.h"
#include "tests/client/play_fixture.h"
#include "tests/character/character_fixtures.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/support/io_thread.h"
#include "tests/support/universe/universe_server.h"

#include <asio/post.hpp>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <deque>
#include <cmath>
#include <numbers>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace sr = net::server_reliable;
namespace csr = net::character_server_reliable;

// The id the interior announces for its console and the one the tests interact with; the two must
// agree.
constexpr uint64_t dock_control = 1;
// One name serves as the manifest key, the announced scene and collision, and the id under which
// the asset store lists the scene, so a change here reaches all of them.
std::string const concourse = "interiors/concourse";

const assetfmt::Manifest& manifest()
{
    // A local static is filled on the first call, so the manifest is read once and shared by the
    // helpers below.
    static const assetfmt::Manifest loaded = *assetfmt::load_manifest(assetfmt::default_asset_root() / "manifest.ron");
    return loaded;
}

// The render scene's content hash text, as the asset store would hold it.
std::string render_scene_hash()
{
    auto const* entry = manifest().get(assetfmt::AssetKind::Scene, concourse);
    EXPECT_NE(entry, nullptr);
    auto scene = assetfmt::load_scene_def(assetfmt::default_asset_root() / entry->path);
    EXPECT_TRUE(scene) << scene.error().one_line();
    return scene ? scene->content_hash : std::string();
}

// Given to the universe as its world builder. It reads the same cooked scene as the client's
// loader, so that both sides walk against the same walls; a difference would show up as prediction
// error.
character::CharacterCollisionWorld concourse_world()
{
    auto built = character::build_collision_world_from_scene(assetfmt::default_asset_root(), manifest(), concourse, {}, {}, false);
    EXPECT_TRUE(built) << built.error().one_line();
    return std::move(built->world);
}

test::StationInteriorSettings interior()
{
    test::StationInteriorSettings settings;
    // Built here for its content hash alone; the universe makes the world it steps through
    // build_world.
    auto built = character::build_collision_world_from_scene(assetfmt::default_asset_root(), manifest(), concourse, {}, {}, false);
    EXPECT_TRUE(built);
    settings.info.display = "Concourse";
    settings.info.scene = concourse;
    settings.info.collision = concourse;
    // The client compares this hash with that of the content it has loaded before it answers, so
    // it must come from the same files.
    settings.info.content_hash = built ? built->content_hash : ContentHash {};
    // The announced controller settings are what the client predicts with; the universe must step
    // with the same ones or each snapshot would correct the walk.
    settings.info.controller = character::fixtures::test_config();
    net::CharacterInteractableInfo exit;
    exit.id = net::InteractableId { dock_control };
    exit.actor = "Console_0";
    exit.position = { 3, 12, 0.8 };
    exit.radius = 1.5f;
    exit.service = net::CharacterService::DockControl;
    settings.info.interactables = { exit };
    settings.build_world = concourse_world;
    settings.spawn = { 0.5, 12, 0 }; // a free lane between the benches and the console
    return settings;
}

// The test thread plays the client's frame loop while the connection lives on the thread of io.
// What arrives is taken from the connection's inbound queue in frame(), and what is sent is handed
// over to that thread.
class CharacterWalk : public testing::Test {
protected:
    void SetUp() override
    {
        test::UniverseServerOptions options;
        options.universe.station_interior = interior();
        // The universe has to be listening before the connection is opened, since its address is
        // known only then.
        auto started = test::UniverseServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        auto opened = open_named_connection(io, server->address(), "Walker");
        ASSERT_TRUE(opened) << opened.error().one_line();
        connection.emplace(std::move(*opened));

        ground.collision_loader = spawn_collision_loader(assetfmt::default_asset_root());
        std::string const scene_hash = render_scene_hash();
        // No asset store runs in this fixture: the scene gets handle 1 and its hash is there at
        // once, so readiness does not have to wait for a render scene.
        ground.services.request_scene = [](std::string_view) { return 1u; };
        // The hash is captured by value because the service outlives SetUp and its local string.
        ground.services.scene_content_hash = [scene_hash](uint32_t) { return std::optional(scene_hash); };
        ground.services.send = [this](net::CharacterClientReliable message) {
            send(net::client_reliable::Character { std::move(message) });
        };
        ground.services.send_input = [this](const CharacterInputMessage& message) {
            // Copied into a datagram of its own, since the message is a reference that may be gone
            // by the time the posted work runs.
            net::client_datagram::CharacterInput const datagram { message.visit, message.tick, message.input };
            // Posted without waiting, unlike send(), so that input does not hold up a frame. The
            // result is dropped: datagrams may be lost on the way in any case.
            asio::post(io.io(), [this, datagram] { (void)send_character_input(*connection, datagram); });
        };
    }
    void TearDown() override
    {
        // The connection is empty if SetUp stopped early. Closing is done on the I/O thread, which
        // is the one that uses the connection.
        if (connection)
            test::run_on(io, [&]() -> asio::awaitable<void> { co_await close_connection(*connection); });
    }

    void send(net::ClientReliable message)
    {
        // Waits until the coroutine has finished, which is what lets it capture the message by
        // reference.
        auto sent = test::run_on(io, [&]() -> asio::awaitable<Result<void>> {
            co_return co_await send_reliable_message(*connection, message);
        });
        EXPECT_TRUE(sent) << sent.error().one_line();
    }

    // The client's share of one frame: the network's news, readiness, the ticks.
    void frame(double dt)
    {
        // The queue is emptied before any tick is run, so that the ticks build on the newest
        // authority. Events other than reliable messages and character snapshots are dropped.
        while (auto event = connection->inbound.try_receive()) {
            if (auto* reliable = std::get_if<connection_event::Reliable>(&*event))
                on_reliable(std::move(reliable->message));
            else if (auto* snapshot = std::get_if<connection_event::CharacterSnapshot>(&*event))
                on_snapshot(snapshot->message);
        }
        // Readiness comes after the messages and before the ticks, so an announcement taken in
        // this frame is worked on at once.
        advance_character_world_readiness(ground, Clock::now());
        run_character_ticks(ground, dt);
    }

    void on_reliable(net::ServerReliable message)
    {
        if (auto* welcome = std::get_if<sr::Welcome>(&message)) {
            // A welcome in space ends the walk, as the play events end it.
            if (this->welcome)
                reset_character_world_state(ground);
            // The local pointer hides the member of the same name, hence this->.
            this->welcome = *welcome;
            ++welcomes;
        } else if (std::holds_alternative<sr::Docked>(message)) {
            ++docked;
            reset_character_world_state(ground);
        } else if (auto* character = std::get_if<sr::Character>(&message)) {
            // Read before the value is moved into the handler below. The flag follows the latest
            // interaction result, so a later result of another kind clears it.
            if (auto const* result = std::get_if<csr::InteractionResult>(&character->value))
                transition_pending = std::holds_alternative<net::character_interaction_result::TransitionPending>(
                    result->result);
            apply_character_server_message(ground, std::move(character->value), Clock::now());
        }
    }

    // Each applied owner snapshot corrects the prediction by the distance
    // between the predicted and the reconciled position of the same tick.
    void on_snapshot(const net::CharacterSnapshot& snapshot)
    {
        CharacterPredictor const* predictor = active_predictor(ground);
        std::optional<net::Vec3> before;
        std::optional<uint64_t> authority;
        // Before the first authority there is no predicted position to compare with, so the first
        // snapshot is not counted as a correction.
        if (predictor && predictor->state) {
            before = predictor->state->position;
            authority = predictor->authority_tick;
        }
        feed_character_prediction(ground, snapshot);
        // Fetched again, because feeding a snapshot may change which predictor is active or leave
        // none.
        predictor = active_predictor(ground);
        // An unchanged authority tick means the snapshot was not applied; counting it would add
        // corrections of zero and flatter the totals.
        if (!before || !predictor || predictor->authority_tick == authority)
            return;
        // Feeding runs no new input, so this position belongs to the same input tick as the one
        // saved before and their distance is the correction alone.
        auto const& after = predictor->state->position;
        double const error = std::hypot(after.x - before->x, after.y - before->y, after.z - before->z);
        worst_error = std::max(worst_error, error);
        ++corrections;
    }

    // Runs frames at about 60 a second in real time, each with the time that really passed, and
    // asks done after each one. It returns false at the limit, so a condition that is always false
    // simply lets the client run for that long.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        auto const until = Clock::now() + limit;
        auto last = Clock::now();
        while (Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / 60.0));
            auto const now = Clock::now();
            frame(std::chrono::duration<double>(now - last).count());
            last = now;
            if (done())
                return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so io, declared first, outlives the connection that
    // works on its thread.
    test::IoThread io;
    std::unique_ptr<test::UniverseServer> server;
    std::optional<GameConnection> connection;
    CharacterPlayState ground;
    std::optional<sr::Welcome> welcome;
    int docked = 0;
    int welcomes = 0;
    bool transition_pending = false;
    double worst_error = 0;
    int corrections = 0;
};

TEST_F(CharacterWalk, APilotWalksTheConcourseWithPredictionAndLeaves)
{
    ASSERT_TRUE(run_until([&] { return welcome.has_value(); }, 10s));
    ASSERT_FALSE(welcome->zone.stations.empty());
    auto const& station = welcome->zone.stations[0];
    // Puts the ship at the station's own position, so that the dock request does not need a flight
    // there first.
    ASSERT_TRUE(server->place_ship("Walker", { station.pos.x, station.pos.y }));
    send(net::client_reliable::Dock {});
    ASSERT_TRUE(run_until([&] { return docked == 1; }, 10s));

    ASSERT_TRUE(server->enter_station_interior("Walker"));
    // A predictor exists before its first owner snapshot, so both it and its state are waited for.
    // The long limit leaves room for the collision build on the loader thread.
    ASSERT_TRUE(run_until([&] { return active_predictor(ground) && active_predictor(ground)->state; }, 20s))
        << "entered the interior: " << (ground.notice ? *ground.notice : "no notice");
    EXPECT_TRUE(server->pilot("Walker")->on_foot);

    // 20 s of walking: up and down the lane, a side step now and then, facing +y.
    auto const start = Clock::now();
    // Facing pi/2 turns forward into +y, along the lane, so the move directions below read as up
    // and down it.
    ground.input.look_yaw = static_cast<float>(std::numbers::pi / 2);
    ground.input.face_look = true;
    ASSERT_TRUE(run_until(
        [&] {
            double const t = std::chrono::duration<double>(Clock::now() - start).count();
            // Legs last 2.5 s, which makes eight in 20 s. Even legs go up and odd ones down; legs
            // 1 and 5 add the side step. At t = 6 s the leg is 2, so straight up.
            int const leg = static_cast<int>(t / 2.5);
            // Set in the condition, which runs after each frame, so a new direction takes effect
            // in the next one.
            ground.input.move_dir = { leg % 4 == 1 ? 0.5f : 0.0f, leg % 2 == 0 ? 1.0f : -1.0f };
            return t >= 20;
        },
        25s));
    ground.input = {};
    // Half a second of frames with no movement lets the last inputs be acknowledged before the
    // pending list is measured.
    run_until([] { return false; }, 500ms);

    CharacterPredictor const& predictor = *active_predictor(ground);
    EXPECT_GT(corrections, 400) << "owner snapshots applied over the walk";
    EXPECT_LT(worst_error, 0.05) << "the worst prediction error over 20 s of walking, metres";
    // Without acknowledgements a walk this long would fill the history to its bound of 256 ticks;
    // a short list shows that snapshots keep trimming it.
    EXPECT_LT(predictor.pending.size(), 30u) << "inputs are acknowledged as they go";
    // The notice is read only when the check fails, which is when there is one.
    EXPECT_FALSE(ground.notice) << *ground.notice;
    std::printf("worst prediction error %.6f m over %d corrections\n", worst_error, corrections);

    // The dock control opens the station's screens on foot; undocking from
    // them leaves no on-foot state.
    net::WorldVisit const visit = predictor.visit;
    ground.services.send(net::character_client_reliable::Interact { visit, net::InteractableId { dock_control } });
    ASSERT_TRUE(run_until([&] {
        return ground.active_service && ground.active_service->service == net::CharacterService::DockControl;
    }, 10s));
    // Opening the screens must not count as leaving: the character stays in the interior while the
    // service is open.
    EXPECT_FALSE(transition_pending);
    EXPECT_TRUE(server->pilot("Walker")->on_foot) << "the screens open on foot";

    send(net::client_reliable::Undock { net::ShipId { welcome->pilot_id.value } });
    // Both conditions are needed. The universe undocks the pilot first; the client clears its
    // on-foot state when the second welcome reaches it, and the checks below would be too early
    // before that.
    ASSERT_TRUE(run_until([&] { return !server->pilot("Walker")->docked && welcomes == 2; }, 10s));
    EXPECT_TRUE(std::holds_alternative<character_world_slot::None>(ground.world_slot));
    EXPECT_FALSE(ground.loaded_collision);
    EXPECT_FALSE(ground.pending_entry);
    EXPECT_FALSE(ground.prepared_visit);
    EXPECT_FALSE(ground.doors.visit);
    EXPECT_FALSE(server->pilot("Walker")->on_foot);
    // A tenth of a second is long enough for ticks to fall due, so zero shows that there is no
    // character left to step.
    EXPECT_EQ(run_character_ticks(ground, 0.1), 0u) << "nothing is sent on foot after leaving";
}


// The play session as the client runs it, with nothing drawn: the shell signs
// in, the play event handler takes the network's events with the character
// world's owners bound, and the in-world frame runs with its default steps
// and an interface built on the CPU.
class CharacterWorldInPlay : public testing::Test {
protected:
    // The pause between frames, and the length given to the first frame, which has no earlier one
    // to measure from.
    static constexpr double frame_dt = 1.0 / 60.0;

    void SetUp() override
    {
        test::UniverseServerOptions options;
        options.universe.station_interior = interior();
        auto started = test::UniverseServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);

        engine.ui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // The interface needs a display size and a built font atlas before its first frame, even
        // with nothing drawn. A null settings name keeps it from writing a file, and the texture
        // id only has to be non-null.
        io.DisplaySize = { 1600, 900 };
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->SetTexID(reinterpret_cast<void*>(uintptr_t(1)));
        // Owners and assets are taken from this fixture's store and audio, which the play session
        // uses through them.
        owners = play::play_event_owners_of(store, engine.audio);
        assets = play::play_assets_of(store);
        scene_hash = render_scene_hash();
    }
    void TearDown() override
    {
        // The play session was made from the shell's network channels, so it goes first. The
        // interface context goes last, after everything that may use it.
        play.reset();
        shell.reset();
        ImGui::DestroyContext(engine.ui);
    }

    // Through the account gateway to the chosen pilot; the play session takes
    // the connection from there.
    void sign_in()
    {
        LaunchOptions launch;
        launch.tls_server_name = "localhost";
        launch.server_addr = server->address();
        launch.insecure = true;
        ShellServices services;
        services.login_store = std::make_unique<MemoryLoginStore>(std::make_shared<MemoryCredentials>(), "localhost:1");
        services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
            return spawn_net_thread(std::move(target), std::move(token));
        };
        // In place of drawn screens this returns what the test has queued. The events are moved
        // out and the queue cleared, so each is delivered once.
        services.show_account_screens = [this](ShellState&) {
            std::vector<ShellEvent> events(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
            pending.clear();
            return events;
        };
        shell.emplace(new_shell_state(launch, nullptr, std::move(services), ShellClock::now()));
        bool exit = false;
        // Keeps the shell's frames running while it waits, because the shell takes in network
        // answers and queued events only as its frames run.
        auto const until = [&](const std::function<bool()>& done) {
            auto const limit = ShellClock::now() + 20s;
            while (ShellClock::now() < limit) {
                shell_frame(*shell, { ShellClock::now(), exit });
                if (done())
                    return true;
                std::this_thread::sleep_for(5ms);
            }
            return false;
        };
        // A screen counts as reached when no request is under way; an event queued while one is
        // running might meet a screen about to change.
        auto const at = [&](AccountScreen screen) { return shell->flow.screen == screen && !shell->flow.busy; };
        namespace se = shell_event;
        ASSERT_TRUE(until([&] { return at(AccountScreen::SignIn); }));
        // The two events are taken in one frame and in this order: the form has to be open before
        // it is submitted.
        pending.push_back(se::OpenCreateAccount {});
        pending.push_back(se::SubmitCreateAccount { "Walk_Test", SecretString("correct horse"), true });
        ASSERT_TRUE(until([&] { return at(AccountScreen::SaveRecoveryKey); }));
        pending.push_back(se::RecoveryKeySaved {});
        ASSERT_TRUE(until([&] { return at(AccountScreen::SelectPilot); }));
        pending.push_back(se::OpenCreatePilot {});
        pending.push_back(se::SubmitCreatePilot { std::string(pilot) });
        // This screen was already showing before the pilot was made, so the roster's size is what
        // tells that the creation is done.
        ASSERT_TRUE(until([&] { return at(AccountScreen::SelectPilot) && shell->flow.roster.size() == 1; }));
        pending.push_back(se::PlayPilot { *shell->flow.selected_pilot });
        // One frame takes the play event and is expected to leave the network in place, from which
        // the session gets its channels.
        shell_frame(*shell, { ShellClock::now(), exit });
        ASSERT_TRUE(shell->net);
        play.emplace(play::enter_play_session(shell->net->commands, shell->net->chat_requests, shell->net->voice_out,
            play::fixture::shipped_game_data(), assetfmt::default_asset_root()));
    }

    // The store here has no loader (nothing is drawn on a GPU): the interior's
    // render scene, once requested, is installed as the store installs a
    // loaded scene, with the cooked scene's content hash.
    void install_requested_scenes()
    {
        // Only the concourse's empty slot is filled, so a scene is installed once. A request made
        // during one frame's play step is met in the next frame.
        for (auto const& [id, handle] : store.scene_ids)
            if (id == concourse && handle < store.scenes.size() && !store.scenes[handle])
                store.scenes[handle] = engine::SceneAsset { id, {}, {}, {}, scene_hash };
    }

    // One client frame: the network's events, then the in-world frame.
    void frame()
    {
        auto const now = play::PlayClock::now();
        // Account messages stay out of the play session: a reliable Auth message is taken from the
        // queue and dropped. The test for Reliable comes first, as std::get would throw on another
        // kind of event.
        while (auto event = try_recv_net_event(*shell->net))
            if (!std::holds_alternative<net_event::Reliable>(*event)
                || !std::holds_alternative<net::server_reliable::Auth>(std::get<net_event::Reliable>(*event).message))
                play::handle_play_event(*play, assets, now, std::move(*event), owners);
        install_requested_scenes();
        // A long stall, such as a load, counts as 0.1 s at most, so that the frame after it does
        // not run a burst of steps.
        double const dt = last_frame ? std::min(std::chrono::duration<double>(now - *last_frame).count(), 0.1) : frame_dt;
        last_frame = now;
        // The interface requires a time above zero, and two frames can fall close together on the
        // clock.
        ImGui::GetIO().DeltaTime = static_cast<float>(std::max(dt, 1e-4));
        // The play frame builds its interface between NewFrame and Render, so the two must enclose
        // it in each frame, even with the result unused.
        ImGui::NewFrame();
        engine::DrawList draw;
        play::run_play_frame(*play, engine.context(dt), draw, steps, now);
        ImGui::Render();
    }

    // Passes no time on to frame(), which measures its own, and sleeps after the check so that a
    // met condition returns at once.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        auto const until = Clock::now() + limit;
        while (Clock::now() < until) {
            frame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::duration<double>(frame_dt));
        }
        return false;
    }

    // Nothing of a character world is left in the play state.
    void expect_off_foot(const char* step) const
    {
        // Names the stage in each failure, since the same checks run in space, docked and after
        // undocking. They are EXPECTs, so that one run shows everything left behind.
        SCOPED_TRACE(step);
        CharacterPlayState const& ground = play->character_play;
        EXPECT_FALSE(play->game.character_world);
        EXPECT_TRUE(std::holds_alternative<character_world_slot::None>(ground.world_slot));
        EXPECT_FALSE(ground.loaded_collision);
        EXPECT_FALSE(ground.collision_failure);
        EXPECT_FALSE(ground.pending_entry);
        EXPECT_FALSE(ground.prepared_visit);
        EXPECT_FALSE(ground.doors.visit);
        EXPECT_FALSE(ground.active_service);
        EXPECT_FALSE(ground.pending_request);
        EXPECT_FALSE(ground.transition_pending);
        EXPECT_FALSE(ground.staged_ship);
        EXPECT_TRUE(ground.parked_ship_colliders.empty());
        EXPECT_EQ(ground.tick_accumulator, 0);
        EXPECT_FALSE(ground.owned_frame);
        EXPECT_FALSE(play->frame.on_foot_owned_frame);
        EXPECT_FALSE(play->frame.character_world_loading);
        EXPECT_EQ(play->world_transition.state, play::WorldTransitionState::Idle);
        EXPECT_FALSE(ground.notice) << *ground.notice;
    }

    std::string const pilot = "Vega_7";
    std::unique_ptr<test::UniverseServer> server;
    std::deque<ShellEvent> pending;
    play::fixture::FakeEngine engine;
    // Bound to the engine's own store, so engine has to be declared before it.
    engine::AssetStore& store = engine.assets;
    play::InWorldSteps const steps = play::default_in_world_steps();
    play::PlayEventOwners owners;
    play::PlayAssets assets;
    std::string scene_hash;
    std::optional<play::PlayInstant> last_frame;
    // Shell and play are empty until sign_in() makes them, and TearDown empties them again before
    // the members they refer to are destroyed.
    std::optional<ShellState> shell;
    std::optional<play::PlayState> play;
};

TEST_F(CharacterWorldInPlay, DocksWalksIntoTheStationLeavesAndUndocksWithNoStaleState)
{
    sign_in();
    ASSERT_TRUE(play);
    ASSERT_TRUE(run_until([&] { return play->world_ready && play->flight_control_active; }, 15s)) << "in space";
    expect_off_foot("in space");

    // Docked.
    ASSERT_FALSE(play->game.zone->stations.empty());
    auto const& station = play->game.zone->stations[0];
    ASSERT_TRUE(server->place_ship(pilot, { station.pos.x, station.pos.y }));
    send_dock(*shell->net);
    ASSERT_TRUE(run_until([&] { return play->game.docked.has_value(); }, 10s));
    // Some further frames, so that state set late by the docking messages would be there for the
    // checks to find.
    run_until([] { return false; }, 200ms);
    expect_off_foot("docked");
    EXPECT_FALSE(play->predictor) << "no flight while docked";

    // Into the station: the world is prepared, checked, answered and entered.
    ASSERT_TRUE(server->enter_station_interior(pilot));
    // Waits for the frame's flag as well as the predictor: the character may be ready one step
    // before the in-world frame hands itself over to it.
    ASSERT_TRUE(run_until([&] {
        auto const* predictor = active_predictor(play->character_play);
        return predictor && predictor->state && play->frame.on_foot_owned_frame;
    }, 20s)) << (play->character_play.notice ? *play->character_play.notice : "no notice");
    {
        CharacterPlayState const& ground = play->character_play;
        ASSERT_TRUE(play->game.character_world);
        EXPECT_TRUE(std::holds_alternative<net::character_world_key::Station>(*play->game.character_world));
        EXPECT_EQ(pending_world(play->character_play), nullptr);
        EXPECT_FALSE(ground.loaded_collision) << "the entry took the collision world";
        EXPECT_FALSE(ground.pending_entry);
        // Entering clears the pending entry but keeps the prepared visit, which lasts until the
        // character leaves. The doors must follow that same visit, or they would move to another
        // world's ticks.
        EXPECT_TRUE(ground.prepared_visit);
        EXPECT_EQ(ground.doors.visit, active_predictor(ground)->visit);
        EXPECT_FALSE(play->frame.character_world_loading);
        EXPECT_EQ(play::space_music_context(*play), play::MusicContext::Station);
        EXPECT_TRUE(server->pilot(pilot)->on_foot);
    }

    // A walk up the lane with W and A held (north on the screen): the inputs
    // go out and come back acknowledged.
    net::Vec3 const start = active_predictor(play->character_play)->state->position;
    engine.input.held_keys = { engine::KeyId { 26 }, engine::KeyId { 4 } };
    run_until([] { return false; }, 2s);
    engine.input.held_keys.clear();
    run_until([] { return false; }, 300ms);
    {
        CharacterPredictor const& predictor = *active_predictor(play->character_play);
        net::Vec3 const& at = predictor.state->position;
        EXPECT_GT(at.y - start.y, 1.0) << "walked up the lane";
        // Two keys held together would drift sideways if the turn from screen to world directions
        // were off, so x is held to 5 cm.
        EXPECT_LT(std::abs(at.x - start.x), 0.05) << "straight north";
        EXPECT_LT(predictor.pending.size(), 30u) << "inputs are acknowledged as they go";
        EXPECT_FALSE(play->character_play.notice) << *play->character_play.notice;
        EXPECT_TRUE(play->frame.on_foot_owned_frame);
        EXPECT_FALSE(play->predictor) << "no flight on foot";
    }

    // The dock control opens the station's screens on foot, with the docked view.
    net::WorldVisit const visit = active_predictor(play->character_play)->visit;
    play->character_play.services.send(net::character_client_reliable::Interact { visit, net::InteractableId { dock_control } });
    // Waits for the panel too: the service becoming active and the panel being shown are separate
    // pieces of state.
    ASSERT_TRUE(run_until([&] {
        auto const& service = play->character_play.active_service;
        return service && service->service == net::CharacterService::DockControl && play->character_play.service_panel_open;
    }, 10s));
    EXPECT_TRUE(play->game.character_world);
    EXPECT_TRUE(play->game.docked);
    EXPECT_TRUE(server->pilot(pilot)->on_foot);

    // Undocked from the screens: flying again, nothing of the interior left.
    send_client_message(*shell->net, net::client_reliable::Undock { play->game.docked->ship.id });
    // Waits for flight control as well as the end of docking, since the client must get both back
    // before the leftovers are checked.
    ASSERT_TRUE(run_until([&] { return !play->game.docked && play->flight_control_active; }, 10s));
    run_until([] { return false; }, 200ms);
    expect_off_foot("undocked");
    EXPECT_FALSE(server->pilot(pilot)->on_foot);
    // The counterpart of the check made inside: the station's music must stop with the visit.
    EXPECT_NE(play::space_music_context(*play), play::MusicContext::Station);
    EXPECT_TRUE(play->predictor);
    EXPECT_FALSE(server->pilot(pilot)->docked);
}

} // namespace
} // namespace tervanix::client
