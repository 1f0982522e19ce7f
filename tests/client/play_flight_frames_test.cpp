// The flight view against the test universe over QUIC on loopback: a pilot
// signs in through the shell, enters the world through the play session,
// flies on the autopilot for 10 s of fixed steps, warps over a planet and
// docks twice; frames of the flight view in space, near a station and over a
// planet are rendered offscreen with the real renderer and saved under
// build/artifacts/play/ for a person to look at.

#include "assetfmt/asset_root.h"
#include "client/play/flight_frame.h"
#include "client/play/play_events.h"
#include "client/play/transitions.h"
#include "client/shell/shell.h"
#include "engine/offscreen.h"
#include "tests/client/play_fixture.h"
#include "tests/engine/png_file.h"
#include "tests/engine/test_gpu.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <thread>

namespace tervanix::client::play {
namespace {

namespace se = shell_event;
using namespace std::chrono_literals;

constexpr uint32_t frame_width = 960;
constexpr uint32_t frame_height = 540;
constexpr double frame_dt = 1.0 / 60.0;
// Enough frames for the six cube faces of each of a zone's planets (up to
// four), one face a frame, and the frame that first draws the last of them.
constexpr int max_capture_frames = 6 * 4 + 1;

class PlayFlightFrames : public testing::Test {
protected:
    void SetUp() override
    {
        test::UniverseServerOptions options;
        options.universe.start_zone = "Kharon Drift";
        auto started = test::UniverseServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);

        auto context = engine::test::create_test_gpu();
        ASSERT_TRUE(context) << context.error().one_line();
        gpu.emplace(std::move(*context));
        auto opened = engine::open_asset_store(*gpu, assetfmt::default_asset_root());
        ASSERT_TRUE(opened) << opened.error().one_line();
        store.emplace(std::move(*opened));
        assets = play_assets_of(*store);
    }

    // Through the account gateway to the moment the pilot is chosen; the
    // play session takes the connection from there.
    void sign_in_and_choose_pilot()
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
        services.show_account_screens = [this](ShellState&) {
            std::vector<ShellEvent> events(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
            pending.clear();
            return events;
        };
        shell.emplace(new_shell_state(launch, nullptr, std::move(services), ShellClock::now()));
        auto const reach = [&](AccountScreen screen) {
            auto const until = ShellClock::now() + 15s;
            bool exit = false;
            while (ShellClock::now() < until) {
                shell_frame(*shell, { ShellClock::now(), exit });
                if (shell->flow.screen == screen && !shell->flow.busy)
                    return true;
                std::this_thread::sleep_for(5ms);
            }
            return false;
        };
        ASSERT_TRUE(reach(AccountScreen::SignIn));
        pending.push_back(se::OpenCreateAccount {});
        pending.push_back(se::SubmitCreateAccount { "Flight_Test", SecretString("correct horse"), true });
        ASSERT_TRUE(reach(AccountScreen::SaveRecoveryKey));
        pending.push_back(se::RecoveryKeySaved {});
        ASSERT_TRUE(reach(AccountScreen::SelectPilot));
        pending.push_back(se::OpenCreatePilot {});
        pending.push_back(se::SubmitCreatePilot { "Vega_7" });
        auto const until = ShellClock::now() + 15s;
        bool exit = false;
        while (!(shell->flow.screen == AccountScreen::SelectPilot && !shell->flow.busy && shell->flow.roster.size() == 1)) {
            ASSERT_LT(ShellClock::now(), until);
            shell_frame(*shell, { ShellClock::now(), exit });
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(shell->flow.selected_pilot);
        pending.push_back(se::PlayPilot { *shell->flow.selected_pilot });
        // This frame sends the choice; the answer is read by the play session.
        shell_frame(*shell, { ShellClock::now(), exit });
        ASSERT_TRUE(shell->net);
        play.emplace(enter_play_session(shell->net->commands, shell->net->chat_requests, shell->net->voice_out,
            fixture::shipped_game_data(), assetfmt::default_asset_root()));
        play->autopilot = true;
        play->cruise_ticks = 120;
        play->orbit.distance = 350; // far enough out to see the station
    }

    // One frame: the network events, the asset store, the flight frame.
    engine::DrawList frame()
    {
        auto const now = PlayClock::now();
        while (auto event = try_recv_net_event(*shell->net))
            if (!std::holds_alternative<net_event::Reliable>(*event)
                || !std::holds_alternative<net::server_reliable::Auth>(std::get<net_event::Reliable>(*event).message))
                handle_play_event(*play, assets, now, std::move(*event));
        engine::update_asset_store(*store, *gpu);
        engine::DrawList draw;
        if (!play->game.docked)
            run_flight_frame(*play, assets, { .now = now, .dt = frame_dt, .width = frame_width, .height = frame_height },
                draw);
        return draw;
    }

    // Runs frames at the frame rate until `done` or `limit`.
    bool fly_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        auto const until = PlayClock::now() + limit;
        while (PlayClock::now() < until) {
            frame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::duration<double>(frame_dt));
        }
        return false;
    }

    // Lets the prefabs in view load, renders frames until the planets are
    // baked and drawn (one cube face a frame; a planet is drawn from the
    // frame after its sixth) and saves the last; returns its draw list. The
    // renderer lives as long as the test, as a window's does.
    engine::DrawList capture(const std::string& name)
    {
        fly_until([] { return false; }, 1500ms);
        if (!target)
            target = engine::create_offscreen(*gpu, *store, frame_width, frame_height);
        engine::DrawList draw;
        Result<engine::OffscreenPixels> image = make_error("no frame rendered");
        for (int rendered = 0; rendered < max_capture_frames; ++rendered) {
            draw = frame();
            // Faces of 256 texels: quick to bake on a software renderer.
            for (auto& planet : draw.planets)
                planet.map_size = 256;
            image = engine::wait_offscreen_capture(*target, *gpu, *store, draw, 600s); // a planet face bakes per frame, slowly on a busy software renderer
            // A frame that baked no face found every listed planet ready, and drew those in view.
            if (!image || target->renderer.stats.planet_faces_baked == 0)
                break;
        }
        EXPECT_TRUE(image) << image.error().one_line();
        if (!image)
            return draw;
        EXPECT_FALSE(draw.rigid.empty()) << name << ": nothing solid in view";
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "play" / (name + ".png");
        EXPECT_TRUE(engine::test::write_rgba_png(path, image->pixels.data(), image->width, image->height)) << path;
        return draw;
    }

    std::optional<glm::dvec2> own_position() const
    {
        auto const pose = own_ship_visual_pose(*play);
        return pose ? std::optional(pose->position) : std::nullopt;
    }

    std::unique_ptr<test::UniverseServer> server;
    std::optional<engine::GpuContext> gpu;
    std::optional<engine::AssetStore> store;
    std::optional<engine::OffscreenTarget> target;
    PlayAssets assets;
    std::deque<ShellEvent> pending;
    std::optional<ShellState> shell;
    std::optional<PlayState> play;
};

TEST_F(PlayFlightFrames, FliesTheAutopilotNearAStationOverAPlanetAndDocksTwice)
{
    sign_in_and_choose_pilot();
    ASSERT_TRUE(play);
    ASSERT_TRUE(fly_until([&] { return play->world_ready && play->flight_control_active; }, 15s))
        << "no welcome and first snapshot";
    EXPECT_EQ(play->status_text, "in Kharon Drift");
    EXPECT_FALSE(play->visuals.statics.empty()) << "the station and the rocks in view were resolved";
    engine::DrawList const near = capture("near_station");
    EXPECT_GT(near.rigid.size(), 20u) << "the ship and the station's modules";
    play->orbit.distance = 100;

    // The spawn point lies in the station's docking circle: dock, undock and
    // dock again; the first stay's instant is kept.
    send_dock(*shell->net);
    ASSERT_TRUE(fly_until([&] { return play->game.docked.has_value(); }, 10s)) << "the first docking";
    ASSERT_TRUE(play->docked_since);
    auto const first_stay = *play->docked_since;
    EXPECT_FALSE(play->predictor);
    EXPECT_GE(play->particles.particles.size(), docking_burst_particles);
    send_client_message(*shell->net, net::client_reliable::Undock { play->game.docked->ship.id });
    ASSERT_TRUE(fly_until([&] { return !play->game.docked && play->flight_control_active; }, 10s)) << "the undocking";
    send_dock(*shell->net);
    ASSERT_TRUE(fly_until([&] { return play->game.docked.has_value(); }, 10s)) << "the second docking";
    EXPECT_EQ(play->docked_since, first_stay);
    send_client_message(*shell->net, net::client_reliable::Undock { play->game.docked->ship.id });
    ASSERT_TRUE(fly_until([&] { return !play->game.docked && play->flight_control_active; }, 10s));

    // Ten seconds of fixed steps on the autopilot, counted in steps: a busy
    // machine runs fewer frames a second, not shorter steps.
    glm::dvec2 const start = own_position().value();
    uint64_t const inputs_before = play->inputs_sent;
    uint64_t const ten_seconds_of_steps = 300;
    ASSERT_TRUE(fly_until([&] { return play->inputs_sent - inputs_before >= ten_seconds_of_steps; }, 50s))
        << play->inputs_sent - inputs_before << " inputs sent";
    // The frame that crosses the count may run a few steps at once (its time
    // is capped at 0.1 s; with the leftover of the last frame, four steps),
    // each sending two inputs at most while the lead catches up.
    EXPECT_LE(play->inputs_sent - inputs_before, ten_seconds_of_steps + 8) << "no more than a frame's inputs past the count";
    ASSERT_TRUE(server->pilot("Vega_7"));
    EXPECT_TRUE(fly_until([&] { return server->pilot("Vega_7")->last_input_tick > 200u; }, 10s))
        << "the universe received the inputs";
    EXPECT_GT(play->acked_input_tick, 0u);
    EXPECT_GT(glm::length(own_position().value() - start), 30.0) << "the autopilot flew";
    capture("in_space");

    // A warp over the nearest planet.
    auto const& zone = *play->game.zone;
    ASSERT_FALSE(zone.planets.empty());
    send_warp(*shell->net, net::poi_target::Planet { zone.planets[0].id });
    ASSERT_TRUE(fly_until([&] { return play->own_ship_from_snapshots; }, 10s)) << "the warp never started";
    ASSERT_TRUE(fly_until([&] { return !play->own_ship_from_snapshots; }, 30s)) << "the warp never ended";
    glm::dvec2 const planet_at { zone.planets[0].pos.x, zone.planets[0].pos.y };
    EXPECT_LT(glm::length(own_position().value() - planet_at), zone.planets[0].radius);
    ASSERT_FALSE(play->planets.planets.empty());
    engine::DrawList const over = capture("over_planet");
    EXPECT_FALSE(over.planets.empty()) << "the planet below is in the draw list";
    EXPECT_GT(target->renderer.stats.planets_drawn, 0u) << "and baked and drawn";
}

} // namespace
} // namespace tervanix::client::play
