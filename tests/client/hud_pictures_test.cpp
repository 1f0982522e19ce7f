// The flight HUD as a pilot sees it: a play session over QUIC against the
// test universe, its flight view rendered offscreen on llvmpipe, and the HUD
// drawn through the real UI with the project's fonts over that render. The
// pictures go to build/artifacts/hud/: a target selected, the flash after a
// jump and the destroyed card.

#include "assetfmt/asset_root.h"
#include "client/hud/flight_hud_layer.h"
#include "client/play/flight_frame.h"
#include "client/play/play_events.h"
#include "client/shell/shell.h"
#include "engine/offscreen.h"
#include "tests/client/account_ui_harness.h"
#include "tests/client/play_fixture.h"
#include "tests/engine/test_gpu.h"
#include "tests/support/universe/universe_server.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

namespace tervanix::client::hud {
namespace {

namespace se = shell_event;
using namespace std::chrono_literals;

// The graphical client's window.
constexpr uint32_t width = 1600;
// The same size is used for the flight frame, the offscreen target, the captured image and the UI,
// so the scene covers the HUD's screen pixel for pixel.
constexpr uint32_t height = 900;

// SetUp brings up the server, the GPU and the assets. `enter_world` must succeed before `frame`,
// `fly_until` or `picture` is used, because these dereference `shell` and `play`.
class HudPictures : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the body can rely on the
    // server, GPU and store.
    void SetUp() override
    {
        tervanix::test::UniverseServerOptions options;
        // The ship below names the same zone. It lies (200, -150) from the spawn point, a distance
        // of 250.
        options.universe.start_zone = "Kharon Drift";
        // A pirate parked beside the spawn point (-1200, 600), to lock.
        options.universe.npc_ships.push_back({ net::NpcIdentity { net::NpcId { 41 }, "Red Jackal",
                                                   net::NpcFaction::HollowCrown, net::NpcRole::Pirate },
            "Kharon Drift", { -1000, 450 }, 2.4 });
        auto started = tervanix::test::UniverseServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        auto context = engine::test::create_test_gpu();
        ASSERT_TRUE(context) << context.error().one_line();
        gpu.emplace(std::move(*context));
        auto opened = engine::open_asset_store(*gpu, assetfmt::default_asset_root());
        ASSERT_TRUE(opened) << opened.error().one_line();
        store.emplace(std::move(*opened));
        assets = play::play_assets_of(*store);
    }

    // Signs up a new account, creates a pilot and starts the play session, with scripted events in
    // place of a user's input.
    void enter_world()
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
        // Stands in for the account screens: it hands over the queued events in order and empties
        // the queue, so each is delivered once. It captures `this`, which is valid because the
        // shell is a member of the fixture.
        services.show_account_screens = [this](ShellState&) {
            std::vector<ShellEvent> events(std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
            pending.clear();
            return events;
        };
        shell.emplace(new_shell_state(launch, nullptr, std::move(services), ShellClock::now()));
        bool exit = false;
        // Runs shell frames until the condition holds or 20 s pass. The condition is checked after
        // a frame, so events queued beforehand have had a chance to be handled.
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
        // Waiting for `busy` to clear as well keeps the next events from being queued while a
        // request is still running.
        auto const at = [&](AccountScreen screen) { return shell->flow.screen == screen && !shell->flow.busy; };
        ASSERT_TRUE(until([&] { return at(AccountScreen::SignIn); }));
        pending.push_back(se::OpenCreateAccount {});
        pending.push_back(se::SubmitCreateAccount { "Hud_Test", SecretString("correct horse"), true });
        ASSERT_TRUE(until([&] { return at(AccountScreen::SaveRecoveryKey); }));
        pending.push_back(se::RecoveryKeySaved {});
        ASSERT_TRUE(until([&] { return at(AccountScreen::SelectPilot); }));
        pending.push_back(se::OpenCreatePilot {});
        pending.push_back(se::SubmitCreatePilot { "Vega_7" });
        // The pilot screen was already open before the pilot was created, so the roster size is
        // what shows that the creation went through.
        ASSERT_TRUE(until([&] { return at(AccountScreen::SelectPilot) && shell->flow.roster.size() == 1; }));
        pending.push_back(se::PlayPilot { *shell->flow.selected_pilot });
        // One frame delivers the play event. After it the shell is no longer stepped, and `frame`
        // reads the connection's events itself.
        shell_frame(*shell, { ShellClock::now(), exit });
        ASSERT_TRUE(shell->net);
        play.emplace(play::enter_play_session(shell->net->commands, shell->net->chat_requests, shell->net->voice_out,
            play::fixture::shipped_game_data(), assetfmt::default_asset_root()));
        play->autopilot = true;
        play->orbit.distance = 260;
    }

    // Advances the session by one step and returns its draw list, which stays empty while docked.
    // The step is a fixed 1/60 s, whatever time has really passed.
    engine::DrawList frame()
    {
        auto const now = play::PlayClock::now();
        // Empties the queue of network events before the flight frame and leaves out the Auth
        // messages. The check for Reliable comes first because `std::get` throws on another
        // alternative.
        while (auto event = try_recv_net_event(*shell->net))
            if (!std::holds_alternative<net_event::Reliable>(*event)
                || !std::holds_alternative<net::server_reliable::Auth>(std::get<net_event::Reliable>(*event).message))
                play::handle_play_event(*play, assets, now, std::move(*event));
        engine::update_asset_store(*store, *gpu);
        engine::DrawList draw;
        if (!play->game.docked)
            play::run_flight_frame(*play, assets, { .now = now, .dt = 1.0 / 60, .width = width, .height = height }, draw);
        return draw;
    }

    // Discards the draw lists and runs frames for their effect on the session. A condition that
    // returns false turns this into a timed wait.
    bool fly_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        auto const until = play::PlayClock::now() + limit;
        while (play::PlayClock::now() < until) {
            frame();
            if (done())
                return true;
            std::this_thread::sleep_for(16ms);
        }
        return false;
    }

    // The flight view rendered offscreen, then the HUD over it through the
    // UI; saved as build/artifacts/hud/<name>.png.
    void picture(const std::string& name, const std::function<void(play::PlayInstant)>& stage)
    {
        engine::DrawList const draw = frame();
        auto target = engine::create_offscreen(*gpu, *store, width, height);
        auto rendered = engine::wait_offscreen_capture(target, *gpu, *store, draw, 60s);
        ASSERT_TRUE(rendered) << rendered.error().one_line();
        RgbaImage scene { width, height, std::move(rendered->pixels) };
        // Sets every fourth byte, the alpha at 3, 7, 11 and so on, to opaque, so the scene does
        // not blend with what lies behind it.
        for (size_t p = 3; p < scene.pixels.size(); p += 4)
            scene.pixels[p] = 255;
        void* scene_texture = ui.register_texture(scene);
        // Taken after the capture, which may last up to 60 s, so the ages that `stage` sets are
        // not stretched by the rendering.
        play::PlayInstant const now = play::PlayClock::now();
        // Runs after `frame`, so incoming network events cannot overwrite the staged state before
        // it is drawn.
        stage(now);
        // ImGui windows that fit their content need an earlier frame to measure it, so the HUD is
        // drawn several times with the same `now` and painted after the last.
        for (int i = 0; i < 3; ++i)
            ui.frame([&] {
                ImGui::GetBackgroundDrawList()->AddImage(scene_texture, { 0, 0 }, { float(width), float(height) });
                HudFrame hud;
                hud.ui = ui.context;
                hud.size = { float(width), float(height) };
                hud.width_px = width;
                hud.height_px = height;
                hud.assets_loading = store->in_flight;
                hud.assets_failed = store->failed;
                hud.asset_bytes = store->texture_bytes;
                ImGuiCanvas canvas(ui.context);
                std::optional<play::PlayInstant> flash = play->jump_flash_start;
                show_flight_hud_elements(*play, canvas, context_font_access(), hud, now, {});
                play->jump_flash_start = flash; // the same moment on every frame of the picture
                return std::vector<ShellEvent> {};
            });
        RgbaImage const image = ui.paint();
        auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "hud" / (name + ".png");
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(test::write_png(path, image)) << path;
    }

    // Members are destroyed in reverse order: the play session goes before the shell whose
    // connection it uses, and the store before the GPU it was opened on.
    std::unique_ptr<tervanix::test::UniverseServer> server;
    std::optional<engine::GpuContext> gpu;
    std::optional<engine::AssetStore> store;
    play::PlayAssets assets;
    std::deque<ShellEvent> pending;
    std::optional<ShellState> shell;
    std::optional<play::PlayState> play;
    test::AccountUiHarness ui { float(width), float(height) };
};

// The nearest other ship, else the nearest deposit, for the lock.
std::optional<net::NetId> nearest_target(const play::PlayState& play)
{
    // Without an own position there is nothing to measure from, so no target is given.
    auto const own = play::own_position(play);
    if (!own)
        return std::nullopt;
    std::optional<net::NetId> best;
    // Has a meaning only once `best` is set. The `!best` test comes first in both loops, so the
    // first candidate is taken whatever its distance.
    double best_distance = 0;
    for (auto const& [id, position] : play.drawn_ships)
        if (id != play.game.own_net_id && (!best || glm::distance(position, *own) < best_distance)) {
            best = id;
            best_distance = glm::distance(position, *own);
        }
    if (best)
        return best;
    // Reached only when no other ship is drawn, so even a closer deposit does not displace a ship.
    for (auto const& [id, record] : play.game.entities)
        if (auto const* rock = std::get_if<net::entity_static::Scenery>(&record.static_data); rock && rock->deposit) {
            double const d = glm::distance(glm::dvec2(rock->transform.pos.x, rock->transform.pos.y), *own);
            if (!best || d < best_distance) {
                best = id;
                best_distance = d;
            }
        }
    return best;
}

TEST_F(HudPictures, TargetSelectedJumpFlashAndDestroyedCard)
{
    enter_world();
    // A failed assertion in `enter_world` leaves only that function, so the test has to check for
    // itself that the session exists.
    ASSERT_TRUE(play);
    ASSERT_TRUE(fly_until([&] { return play->world_ready && play->flight_control_active; }, 20s));
    fly_until([] { return false; }, 4s); // the autopilot moves off and the prefabs in view load
    play->target_lock = nearest_target(*play);
    ASSERT_TRUE(play->target_lock) << "nothing to lock in the start zone";
    // `nearest_target` may fall back to a deposit, which is not in `drawn_ships`, so this makes
    // sure that a ship was locked.
    ASSERT_NE(play->drawn_ships.find(*play->target_lock), play->drawn_ships.end()) << "the parked pirate is locked";
    fly_until([] { return false; }, 500ms);

    picture("flight_target_selected", [](play::PlayInstant) {});
    // The pictures are written but not compared with anything, so the target card is checked
    // through its view.
    EXPECT_TRUE(build_target_panel_view(*play, play::own_position(*play))) << "the card of the locked target";

    // The moment after a gate jump: the flash is 0.15 s old.
    picture("jump_flash", [&](play::PlayInstant now) { play->jump_flash_start = now - 150ms; });
    // `picture` puts the flash start back after each draw, so without this reset it would carry
    // over into the next picture.
    play->jump_flash_start.reset();

    // Destroyed by a pirate, recovery due in 8 s.
    picture("destroyed_card", [&](play::PlayInstant now) {
        play->game.death = DeathState { net::actor_identity::Npc { net::NpcIdentity {
            net::NpcId { 9 }, "Red Jackal", net::NpcFaction::HollowCrown, net::NpcRole::Pirate } } };
        // Destruction lies 2 s back and 8 s remain, so the 300 ticks stand for 10 s, or 30 ticks a
        // second.
        play->game.respawn_ticks = 300;
        play->destroyed_at = now - 2s;
    });
}

} // namespace
} // namespace tervanix::client::hud
