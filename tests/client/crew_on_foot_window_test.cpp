// A crewmate on foot in the graphical client, in a real window on an Xvfb
// server of the test's own, against the test universe over QUIC: the window's
// pilot docks at Vesta Exchange and walks into its concourse; a second pilot,
// driven by the test over a connection of its own, docks there too and steps
// a few metres away. The window then draws the second pilot's character
// where it stands, which the frame taken before it came in does not show.
// The crewmate undocks: within 3 s of the universe's ticks the spot is empty
// again. It docks once more and is drawn once, not beside a stale copy. And
// over a relay that loses 30 % of the datagrams each way, at whatever frame
// rate the window draws, neither the window nor the crewmate's client
// forgets the other pilot while both walk the concourse.
// The pictures go to build/artifacts/ground/window-*.png.

#include "tests/client/play_window_harness.h"

#include "assetfmt/asset_root.h"
#include "client/ground/character_prediction.h"
#include "client/ground/ground_combat_hud.h"
#include "client/ground/world_entry.h"
#include "client/net_thread.h"
#include "client/play/play_state.h"
#include "client/ui/account_backdrop.h"
#include "engine/camera.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/universe/bare_character_feed.h"
#include "tests/client/universe/universe_connection.h"
#include "tests/client/window_events.h"
#include "tests/character/character_fixtures.h"
#include "tests/support/lossy_relay.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tervanix::client::test {
namespace {

using namespace std::chrono_literals;
namespace csr = net::character_server_reliable;
namespace ccr = net::character_client_reliable;

constexpr char crewmate_name[] = "Wren_Crew";
// How far the crewmate steps from the concourse's spawn, north-east (up the
// screen, clear of the window's own pilot).
constexpr double crewmate_step_metres = 2.5;

// The second pilot: its connection and its walk.
struct Crewmate {
    tervanix::test::IoThread io;
    std::optional<LoopbackPilot> pilot;
    std::optional<net::WorldVisit> visit;
    uint64_t next_tick = 0;
    size_t walk_mark = 0; // where the messages of the current walk begin

    template<typename T>
    const T* of_this_walk() const
    {
        for (auto const* message : pilot->since<net::server_reliable::Character>(walk_mark))
            if (auto const* found = std::get_if<T>(&message->value))
                return found;
        return nullptr;
    }
    const csr::PrepareWorld* prepared() const { return of_this_walk<csr::PrepareWorld>(); }
    const csr::EnteredCharacterWorld* entered() const { return of_this_walk<csr::EnteredCharacterWorld>(); }

    // Metres from where it entered, by its own snapshots.
    double walked() const
    {
        auto const& own = pilot->walked;
        if (own.size() < 2)
            return 0;
        return std::hypot(own.back().state.x - own.front().state.x, own.back().state.y - own.front().state.y) / 1000;
    }

    // One frame's inputs: a few ticks towards the north-east, or standing still.
    void step(bool moving)
    {
        net::CharacterAction action;
        if (moving) {
            action.move_dir = { 0, 1 };
            action.look_yaw = float(std::numbers::pi / 4);
            action.face_look = true;
        }
        if (!pilot->walked.empty())
            next_tick = std::max(next_tick, pilot->walked.back().tick + 1);
        for (int i = 0; i < 3; ++i)
            pilot->walk(*visit, next_tick++, action);
    }
};

// The crewmate's character as the window draws it, else none.
std::optional<character::CharacterState> crewmate_as_drawn(PlayRun& run, net::NetId crewmate)
{
    const CharacterPredictor* walker = walking_character(run);
    if (!walker)
        return std::nullopt;
    auto const found = walker->remote_actors.find(crewmate.value);
    if (found == walker->remote_actors.end())
        return std::nullopt;
    return sample_actor_history(found->second, run.play()->character_play.view_clock);
}

// The share of pixels in a box round `at` whose colour differs clearly
// between the two pictures.
double changed_share(const RgbaImage& before, const RgbaImage& after, glm::vec2 at, int half)
{
    if (before.width != after.width || before.height != after.height)
        return 0;
    int changed = 0, total = 0;
    for (int y = int(at.y) - half; y <= int(at.y) + half; ++y)
        for (int x = int(at.x) - half; x <= int(at.x) + half; ++x) {
            if (x < 0 || y < 0 || x >= int(before.width) || y >= int(before.height))
                continue;
            size_t const i = (size_t(y) * before.width + size_t(x)) * 4;
            int difference = 0;
            for (size_t c = 0; c < 3; ++c)
                difference += std::abs(int(before.pixels[i + c]) - int(after.pixels[i + c]));
            changed += difference > 60 ? 1 : 0;
            ++total;
        }
    return total ? double(changed) / total : 0;
}

// What each frame of the window draws of the pilots: the bodies of the rig's
// mesh (the concourse's own crew among them), and whether a crewmate who left
// stays drawn past 3 s of the universe's ticks.
struct PilotsDrawn {
    size_t now = 0;
    size_t alone = 0;   // with the window's own pilot the only one walking
    size_t most = 0;    // since last reset
    std::optional<uint32_t> departed;
    bool overstayed = false;
};

// Three seconds of the universe's ticks.
constexpr uint64_t gone_within_ticks = 90;

void watch_pilots_drawn(PlayRun& run, std::shared_ptr<PilotsDrawn> watch)
{
    run.alter_frame = [&run, watch](engine::DrawList& draw) {
        auto const* walker = walking_character(run);
        if (!walker || !run.play()->character_play.visual_assets)
            return;
        auto const& rig = run.play()->character_play.visual_assets;
        watch->now = size_t(std::ranges::count(draw.skinned, rig->skinned_mesh, &engine::SkinnedInstance::handle));
        watch->most = std::max(watch->most, watch->now);
        if (!watch->departed || watch->overstayed)
            return;
        auto const found = walker->remote_actors.find(*watch->departed);
        if (found == walker->remote_actors.end() || found->second.empty())
            return;
        uint64_t const last_sent = found->second.back().first;
        if (walker->latest_server_tick >= last_sent + gone_within_ticks) {
            watch->overstayed = true;
            run.failures.push_back("the crewmate who undocked is still drawn "
                + std::to_string(walker->latest_server_tick - last_sent) + " server ticks after it was last sent");
        }
    };
}

// The crewmate docks at Vesta Exchange and walks into the concourse.
void crewmate_walks_in(PlayRun& run, std::shared_ptr<Crewmate> mate, std::shared_ptr<glm::dvec2> vesta)
{
    run.act("the crewmate docks at Vesta Exchange", [&run, mate, vesta] {
        mate->walk_mark = mate->pilot->received.size();
        if (!run.server->place_ship(crewmate_name, *vesta))
            return run.failures.push_back("the crewmate is in space at Vesta Exchange");
        mate->pilot->send(net::client_reliable::Dock {});
    });
    run.until("the crewmate's concourse is prepared", [mate] {
        mate->pilot->wait([] { return true; }, 0ms);
        if (!mate->prepared())
            return false;
        mate->pilot->send(net::client_reliable::Character {
            ccr::WorldReady { { mate->prepared()->visit, mate->prepared()->info.content_hash } } });
        return true;
    }, 30s);
    run.until("the crewmate walks in", [mate] {
        mate->pilot->wait([] { return true; }, 0ms);
        if (!mate->entered() || mate->pilot->walked.empty() || mate->pilot->walked.back().visit != mate->entered()->visit)
            return false;
        mate->visit = mate->entered()->visit;
        return true;
    }, 30s);
}

// The window's pilot flies to Vesta Exchange, docks and walks into its
// concourse; `vesta` gets where the station stands.
void window_pilot_walks_in(PlayRun& run, std::string pilot, std::shared_ptr<glm::dvec2> vesta)
{
    run.act("fly to Vesta Exchange and dock", [&run, pilot, vesta] {
        if (!run.play()->game.zone)
            return run.failures.push_back("the zone is known");
        auto const& stations = run.play()->game.zone->stations;
        auto const found = std::ranges::find(stations, std::string("Vesta Exchange"), &net::StationInfo::display);
        if (found == stations.end())
            return run.failures.push_back("Vesta Exchange is in the zone");
        *vesta = { found->pos.x, found->pos.y };
        if (!run.server->place_ship(pilot, *vesta))
            return run.failures.push_back("the window's ship is put at Vesta Exchange");
        send_dock(*run.shell().net);
    });
    run.until("walked into the concourse", [&run] { return walking_character(run) && walking_character(run)->state; });
}

void two_pilots_on_foot(PlayRun& run, std::shared_ptr<std::vector<RgbaImage>> frames)
{
    auto mate = std::make_shared<Crewmate>();
    auto vesta = std::make_shared<glm::dvec2>();
    auto pilots = std::make_shared<PilotsDrawn>();
    auto spot = std::make_shared<glm::vec2>();
    run.sign_in_and_enter("Crew_Walker", "Rook_Crew");
    window_pilot_walks_in(run, "Rook_Crew", vesta);
    run.until("the concourse's scene has loaded", [&run] {
        auto const* walker = walking_character(run);
        auto const& hash = run.play()->character_play.services.scene_content_hash;
        return walker && hash && hash(walker->scene).has_value();
    });
    run.act("watch the pilots drawn", [&run, pilots] { watch_pilots_drawn(run, pilots); });
    run.picture("one-pilot-on-foot");
    run.act("count the pilots drawn alone", [pilots] { pilots->alone = pilots->now; });

    run.act("the crewmate signs in", [&run, mate] {
        mate->pilot.emplace(mate->io, *run.server);
        mate->pilot->hello(HelloWithName { crewmate_name });
        if (!mate->pilot->wait_for<net::server_reliable::Welcome>(0))
            run.failures.push_back("the crewmate is in the world");
    });
    crewmate_walks_in(run, mate, vesta);
    run.until("the crewmate steps away from the spawn", [mate] {
        mate->pilot->wait([] { return true; }, 0ms);
        bool const far_enough = mate->walked() >= crewmate_step_metres;
        mate->step(!far_enough);
        return far_enough;
    }, 60s);
    run.until("the window draws the crewmate at rest where it stands", [&run, mate] {
        mate->pilot->wait([] { return true; }, 0ms);
        mate->step(false);
        auto const drawn = crewmate_as_drawn(run, mate->entered()->controlled_net_id);
        auto const& own = mate->pilot->walked.back().state;
        return drawn && std::hypot(drawn->position.x - own.x / 1000.0, drawn->position.y - own.y / 1000.0) < 0.1
            && std::hypot(drawn->velocity.x, drawn->velocity.y) < 0.05;
    }, 60s);
    run.picture("two-pilots-on-foot");
    run.act("the crewmate's character stands in the frame", [&run, mate, frames, spot] {
        if (frames->size() != 2)
            return run.failures.push_back("two frames were read back, not " + std::to_string(frames->size()));
        auto const drawn = crewmate_as_drawn(run, mate->entered()->controlled_net_id);
        int w = 0, h = 0;
        SDL_GetWindowSize(game_window(), &w, &h);
        engine::Camera const camera = engine::default_camera_looking_at(run.play()->character_play.camera.view);
        // The middle of the body, a metre above the feet.
        auto const at = drawn ? project_to_screen(camera, { drawn->position.x, drawn->position.y, drawn->position.z + 1.0 },
                                    uint32_t(w), uint32_t(h))
                              : std::nullopt;
        if (!at)
            return run.failures.push_back("the crewmate stands in view");
        *spot = *at;
        double const share = changed_share((*frames)[0], (*frames)[1], *at, 12);
        std::printf("crewmate at (%.0f, %.0f): %.0f%% of the box changed\n", at->x, at->y, share * 100);
        if (share < 0.3)
            run.failures.push_back("the crewmate's character is drawn where it stands: only "
                + std::to_string(int(share * 100)) + "% of the pixels there changed");
    });

    run.act("the crewmate undocks", [mate, pilots] {
        pilots->departed = mate->entered()->controlled_net_id.value;
        auto const pilot_id = mate->pilot->since<net::server_reliable::Welcome>(0).front()->pilot_id;
        mate->pilot->send(net::client_reliable::Undock { net::ShipId { pilot_id.value } });
    });
    run.until("the window draws the crewmate no more", [&run, pilots] {
        return pilots->now == pilots->alone && !crewmate_as_drawn(run, net::NetId { *pilots->departed });
    }, 60s);
    run.picture("crewmate-gone");
    run.act("the spot where the crewmate stood is as before it came", [&run, frames, spot] {
        if (frames->size() != 3)
            return run.failures.push_back("three frames were read back, not " + std::to_string(frames->size()));
        double const share = changed_share((*frames)[0], (*frames)[2], *spot, 12);
        std::printf("where the crewmate stood: %.0f%% of the box differs from before it came\n", share * 100);
        if (share > 0.1)
            run.failures.push_back("the spot where the crewmate stood is empty again: "
                + std::to_string(int(share * 100)) + "% of the pixels there differ from before it came");
    });

    crewmate_walks_in(run, mate, vesta);
    run.until("the window draws the crewmate who came back", [&run, mate, pilots] {
        mate->pilot->wait([] { return true; }, 0ms);
        return crewmate_as_drawn(run, mate->entered()->controlled_net_id) && pilots->now == pilots->alone + 1;
    }, 60s);
    run.act("count the pilots drawn from here", [pilots] { pilots->most = 0; });
    run.frames(30);
    run.act("the crewmate is drawn once", [&run, pilots] {
        auto const* walker = walking_character(run);
        if (!walker || walker->remote_actors.size() != 1 || pilots->most != pilots->alone + 1)
            run.failures.push_back("the crewmate who came back is drawn once: " + std::to_string(pilots->most)
                + " pilot bodies at most where " + std::to_string(pilots->alone + 1) + " walk");
    });
    run.act("the crewmate leaves", [&run, mate] {
        run.alter_frame = nullptr;
        mate->pilot.reset();
    });
}

using CrewOnFootWindow = PlayWindowTest;

TEST_F(CrewOnFootWindow, TheWindowShowsACrewmateWalkingTheSameConcourse)
{
    auto concourse = tervanix::test::cooked_station_interior(assetfmt::default_asset_root());
    ASSERT_TRUE(concourse) << concourse.error().one_line();
    auto frames = std::make_shared<std::vector<RgbaImage>>();
    EXPECT_EXIT(run_play_in_window({ .ok_line = "crew ok",
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.start_zone = "Vesta Reach";
                        universe.universe.station_interior = *concourse;
                    },
                    .script = [frames](PlayRun& run) { two_pilots_on_foot(run, frames); },
                    .pictures = 3,
                    .artifact_folder = "ground",
                    .picture_fault = [frames](const RgbaImage& image) {
                        frames->push_back(image);
                        return dark_world_picture(image);
                    } }),
        testing::ExitedWithCode(0), "crew ok");
}

// ---- the crewmate over a lossy link ----

// The relay of the running child process, between both pilots and the universe.
std::optional<tervanix::test::LossyRelay> crew_relay;

// Whether one pilot's client keeps the other in its remote characters, and
// a failure of the run each time it drops it.
struct KeptWatch {
    const char* who;
    bool present = true;
    uint64_t longest_unnamed = 0; // server ticks without a part naming it, while kept

    void look(PlayRun& run, const CharacterPredictor& predictor, uint32_t other)
    {
        auto const unnamed = ticks_unnamed(predictor, other);
        bool const now = unnamed.has_value();
        if (now)
            longest_unnamed = std::max(longest_unnamed, *unnamed);
        if (present && !now)
            run.failures.push_back(std::string(who) + " forgot the other pilot at server tick "
                + std::to_string(predictor.latest_server_tick) + " (the universe at " + std::to_string(run.server->tick())
                + ")");
        present = now;
    }
};

// The window's pilot and the crewmate stand in the concourse; then, with 30 %
// of the datagrams lost each way, the window's pilot walks to and fro on W
// and S while the crewmate walks too, for 20 s. Neither client may forget
// the other: the window's own predictor, looked at every frame, and the
// crewmate's, fed every character snapshot of its connection.
void crewmate_under_loss(PlayRun& run)
{
    auto mate = std::make_shared<Crewmate>();
    auto vesta = std::make_shared<glm::dvec2>();
    run.sign_in_and_enter("Crew_Watcher", "Rook_Loss");
    window_pilot_walks_in(run, "Rook_Loss", vesta);
    run.act("the crewmate signs in through the relay", [&run, mate] {
        mate->pilot.emplace(mate->io, crew_relay->address());
        mate->pilot->hello(HelloWithName { crewmate_name });
        if (!mate->pilot->wait_for<net::server_reliable::Welcome>(0))
            run.failures.push_back("the crewmate is in the world");
    });
    crewmate_walks_in(run, mate, vesta);
    run.until("the window keeps the crewmate", [&run, mate] {
        mate->pilot->wait([] { return true; }, 0ms);
        mate->step(false);
        auto const* walker = walking_character(run);
        return walker && walker->remote_actors.contains(mate->entered()->controlled_net_id.value);
    }, 60s);

    auto window = std::make_shared<KeptWatch>(KeptWatch { "the window" });
    auto crewmate = std::make_shared<KeptWatch>(KeptWatch { "the crewmate's client", false });
    auto kept = std::make_shared<std::optional<CharacterPredictor>>();
    run.act("both clients watch the other pilot", [&run, mate, window, crewmate, kept] {
        uint32_t const mate_id = mate->entered()->controlled_net_id.value;
        uint32_t const own_id = walking_character(run)->controlled_net_id.value;
        run.alter_frame = [&run, window, mate_id](engine::DrawList&) {
            if (auto const* walker = walking_character(run))
                window->look(run, *walker, mate_id);
        };
        auto made = new_character_predictor(*mate->entered(), mate->prepared()->info, 0, character::fixtures::flat_world());
        if (!made)
            return run.failures.push_back(std::string("the crewmate's predictor: ") + std::string(made.error()));
        kept->emplace(std::move(*made));
        mate->pilot->on_character_snapshot = [&run, crewmate, kept, own_id](const CharacterSnapshotMessage& message) {
            CharacterPredictor& predictor = **kept;
            (void)feed_bare_predictor(predictor, message);
            // Watched from the first part that names the window's pilot on.
            if (crewmate->present || predictor.remote_actors.contains(own_id))
                crewmate->look(run, predictor, own_id);
        };
    });
    run.act("30 % loss each way", [] { crew_relay->set_loss(0.3); });
    auto const started = std::make_shared<PlayClock::time_point>(PlayClock::now());
    auto held = std::make_shared<int>(-1);
    run.until("20 s of walking to and fro", [mate, started, held] {
        mate->pilot->wait([] { return true; }, 0ms);
        int const phase = int((PlayClock::now() - *started) / 2s % 2);
        mate->step(phase == 0);
        if (phase != *held) {
            push_key(SDL_SCANCODE_W, phase == 0);
            push_key(SDL_SCANCODE_S, phase == 1);
            *held = phase;
        }
        return PlayClock::now() - *started > 20s;
    }, 60s);
    run.act("the keys up and the loss over", [&run, window, crewmate] {
        push_key(SDL_SCANCODE_W, false);
        push_key(SDL_SCANCODE_S, false);
        crew_relay->set_loss(0.0);
        std::printf("under the loss the window kept the crewmate unnamed for at most %llu server ticks, the crewmate's "
                    "client the window's pilot for %llu\n",
            static_cast<unsigned long long>(window->longest_unnamed),
            static_cast<unsigned long long>(crewmate->longest_unnamed));
        if (!crewmate->present)
            run.failures.push_back("the crewmate's client keeps the window's pilot");
    });
    run.act("the crewmate leaves", [&run, mate] {
        run.alter_frame = nullptr;
        mate->pilot->on_character_snapshot = nullptr;
        mate->pilot.reset();
    });
}

TEST_F(CrewOnFootWindow, NeitherPilotForgetsTheOtherUnderThirtyPercentLoss)
{
    auto concourse = tervanix::test::cooked_station_interior(assetfmt::default_asset_root());
    ASSERT_TRUE(concourse) << concourse.error().one_line();
    EXPECT_EXIT(run_play_in_window({ .ok_line = "crew under loss ok",
                    .launch = [](LaunchOptions& options) {
                        crew_relay.emplace(play_run().server->address(), tervanix::test::LossyRelayOptions { .seed = 11 });
                        options.server_addr = crew_relay->address();
                    },
                    .universe = [&](tervanix::test::UniverseServerOptions& universe) {
                        universe.universe.start_zone = "Vesta Reach";
                        universe.universe.station_interior = *concourse;
                    },
                    .script = crewmate_under_loss,
                    .artifact_folder = "ground" }),
        testing::ExitedWithCode(0), "crew under loss ok");
}

} // namespace
} // namespace tervanix::client::test
