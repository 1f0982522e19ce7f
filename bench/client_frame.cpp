// One in-world frame at 60 frames a second with 500 (and 2,000) ships moving
// about the own ship, their snapshots arriving at 30 a second: the network
// events, the frame's steps, the flight controls, the fixed-step sender, the
// flight render's draw list and the particles, with nothing drawn on a GPU.
// Last line: client_frame_ms=X client_frame_2000_ms=Y (the mean frame time of
// the fastest repetition with 500 and with 2,000 ships).

#include "client/hud/play_ui_binding.h"
#include "client/play/play_events.h"
#include "client/play/play_frame.h"
#include "client/play/flight_frame.h"
#include "engine/gpu.h"
#include "engine/input.h"
#include "tests/client/play_fixture.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace tervanix;
using namespace tervanix::client;
using namespace tervanix::client::play;
namespace sr = net::server_reliable;

constexpr double frame_dt = 1.0 / 60.0;

net::QuantEntity entity_at(uint32_t id, double x, double y, double vx, double vy)
{
    net::QuantEntity entity;
    entity.net_id = net::NetId { id };
    entity.dx = int32_t(std::lround(x * 100));
    entity.dy = int32_t(std::lround(y * 100));
    entity.vx = int16_t(std::lround(vx * 8));
    entity.vy = int16_t(std::lround(vy * 8));
    return entity;
}

// The client's play state together with a scripted server. Messages enter through
// `handle_play_event`, and the commands the client sends in return collect in `commands`, which
// the frame loop empties.
struct World {
    uint32_t ship_count = 0;
    Receiver<NetCommand> commands;
    PlayState play;
    PlayAssets assets = detached_play_assets();
    uint64_t tick = 100;
    PlayInstant now = PlayClock::now();

    // The order is that of joining a zone: the welcome names the own ship (id 1), the spawns
    // introduce the others (ids 2 to 501 for 500 ships), and only then does a snapshot move them.
    // Ids and zone must match those used in `snapshot`.
    explicit World(uint32_t ships) : ship_count(ships)
    {
        play = fixture::play_state(commands);
        play.particles = engine::new_particle_system(24301);

        sr::Welcome welcome;
        welcome.pilot_id = net::PilotId { 42 };
        welcome.pilot_name = "Ada";
        welcome.your_net_id = net::NetId { 1 };
        welcome.server_tick = tick;
        welcome.hull_stats.max_speed = 120;
        welcome.hull_stats.accel = 60;
        welcome.hull_stats.turn_rate = 1.5;
        welcome.hull_stats.collision_radius = 20;
        welcome.zone.id = net::ZoneId { 500 };
        welcome.zone.name = "Kestrel Reach";
        event(welcome);
        for (uint32_t i = 0; i < ship_count; ++i)
            event(sr::Spawn { net::NetId { i + 2 },
                net::entity_static::Ship { "skiff", "red", net::actor_identity::Player { net::PilotId { 9 }, "Rho" }, {} } });
        snapshot();
    }

    void event(net::ServerReliable message)
    {
        handle_play_event(play, assets, now, net_event::Reliable { std::move(message) });
    }

    // Every ship circles the own ship at its own radius.
    void snapshot()
    {
        // Advanced first, so even the first snapshot (101) is newer than the welcome's tick (100).
        ++tick;
        net::Snapshot snapshot;
        snapshot.zone = net::ZoneId { 500 };
        snapshot.tick = tick;
        snapshot.parts = 1;
        // Acknowledges input four ticks behind the client's: at input tick 10 it reports 6. Up to
        // 4 it reports 0, as the unsigned subtraction would wrap.
        snapshot.last_input_tick = play.input_tick > 4 ? play.input_tick - 4 : 0;
        snapshot.entities.reserve(ship_count + 1);
        snapshot.entities.push_back(entity_at(1, 0, 0, 0, 0));
        for (uint32_t i = 0; i < ship_count; ++i) {
            double const radius = 200 + 4.0 * i;
            // A turn of 0.2 radians a second at 30 ticks a second, with one radian between
            // neighbouring ships. The velocity below is the derivative of this position, so both
            // tell the same motion: ship 0, at radius 200, moves at 40.
            double const angle = double(tick) / 30.0 * 0.2 + i;
            snapshot.entities.push_back(entity_at(i + 2, std::cos(angle) * radius, std::sin(angle) * radius,
                -std::sin(angle) * radius * 0.2, std::cos(angle) * radius * 0.2));
        }
        handle_play_event(play, assets, now, net_event::Snapshot { std::move(snapshot) });
    }
};

// The world and the interface context are set up outside the timed loop and live through it, so an
// iteration is one more frame of a running session, not a fresh start.
void client_frame(benchmark::State& state, uint32_t ship_count)
{
    World world(ship_count);
    fixture::FakeEngine engine;
    // The interface is built on the CPU each frame (HUD, markers, panels); its
    // triangles are never rendered.
    engine.ui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = { 1600, 900 };
    io.IniFilename = nullptr; // no window layout file in the working folder
    io.DeltaTime = static_cast<float>(frame_dt);
    unsigned char* pixels = nullptr;
    int atlas_width = 0;
    int atlas_height = 0;
    // Asking for the pixels builds the font atlas, which ImGui needs before the first `NewFrame`.
    // The texture id is just a non-null marker, as no renderer ever reads it.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
    io.Fonts->SetTexID(reinterpret_cast<void*>(uintptr_t(1)));
    engine::FrameContext const frame = engine.context(frame_dt);
    InWorldSteps steps = default_in_world_steps();
    // Draws with the world's own assets at the same 1600 by 900 as the interface's display size.
    // It holds `world` by reference, so `steps` must not outlive it.
    steps.flight_view = [&world](PlayState& play, const engine::FrameContext& f, engine::DrawList& draw, PlayInstant now) {
        run_flight_frame(play, world.assets, { .now = now, .dt = f.dt, .width = 1600, .height = 900 }, draw);
    };
    steps.party_voice = {};
    steps.show_play_ui = hud::show_play_ui_with_hud;
    uint64_t frames = 0;
    size_t drawn = 0;
    for (auto _ : state) {
        // The clock moves before the snapshot is delivered, so the snapshot arrives at the time of
        // the frame that shows it. Even frames, starting with the first, get one, which makes 30 a
        // second.
        world.now += std::chrono::microseconds(16667);
        if (frames++ % 2 == 0)
            world.snapshot();
        engine::DrawList draw;
        ImGui::NewFrame();
        run_play_frame(world.play, frame, draw, steps, world.now);
        ImGui::Render();
        drawn += world.play.drawn_ships.size();
        // Nothing else takes the commands out, so without this the queue would grow with every
        // frame.
        while (world.commands.try_receive()) { }
        benchmark::DoNotOptimize(draw);
    }
    ImGui::DestroyContext(engine.ui);
    state.counters["drawn_ships"] = benchmark::Counter(double(drawn) / double(std::max<uint64_t>(frames, 1)));
}

// Prints as the console reporter does and also keeps the lowest time of each benchmark, since the
// fastest repetition is the one least disturbed by other load.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Without colours, so no escape sequence runs into the figure's line.
    Recorder()
        : ConsoleReporter(OO_Tabular)
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (Run const& run : runs) {
            // Repetitions also produce mean, median and deviation rows; they are skipped so that
            // only measured runs compete.
            if (run.run_type != Run::RT_Iteration)
                continue;
            // The value comes in the unit the benchmark was registered with, so changing
            // `kMillisecond` in `main` would change the printed figures.
            double const ms = run.GetAdjustedRealTime(); // time unit: ms
            // `operator[]` creates a missing entry as 0, which stands for no time yet. Repetitions
            // of 2.4, 2.1 and 2.6 leave 2.1. The function name carries no repetition suffix, so
            // `main` can look it up exactly.
            double& best = frame_ms[run.run_name.function_name];
            if (best == 0 || ms < best)
                best = ms;
        }
    }
    std::map<std::string, double> frame_ms;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("client_frame_500_ships", client_frame, 500)->Unit(benchmark::kMillisecond)->Repetitions(3);
    benchmark::RegisterBenchmark("client_frame_2000_ships", client_frame, 2000)->Unit(benchmark::kMillisecond)->Repetitions(3);
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    // A benchmark that did not run, for example because of a filter, prints as nan while the other
    // figure is still reported.
    auto const figure = [&](char const* name) {
        auto const found = recorder.frame_ms.find(name);
        return found == recorder.frame_ms.end() ? std::nan("") : found->second;
    };
    std::printf("client_frame_ms=%.3f client_frame_2000_ms=%.3f\n", figure("client_frame_500_ships"),
        figure("client_frame_2000_ships"));
    return 0;
}
