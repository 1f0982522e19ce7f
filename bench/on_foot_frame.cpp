// The on-foot frame's own work without a GPU: a pilot walking a player
// station whose interior fills the whole grid (192 cells), with 7 other
// characters about. Each iteration is one 60 Hz frame: the fixed ticks with
// prediction and the sent inputs, the doors and the view clock, the follow
// camera, the station kit drawn into the draw list with its lights, the
// service point in reach and its labels, and every character sampled for
// drawing. The figure is the time of one frame in milliseconds.

#include "bench/bench_report.h"
#include "character/scene_collision.h"
#include "client/ground/actor_drawing.h"
#include "client/ground/ground_interactions.h"
#include "client/ground/ground_scenery.h"
#include "client/ground/ground_ticks.h"
#include "tests/character/character_fixtures.h"

#include <cmath>
#include <cstdio>

namespace {

using namespace tervanix;
using namespace tervanix::client;

constexpr int other_characters = 7;
constexpr double frame_seconds = 1.0 / 60.0;

net::StationLayout full_interior()
{
    net::StationLayout layout;
    for (uint8_t y = 0; y < 12; ++y)
        for (uint8_t x = 0; x < 16; ++x)
            layout.floors.push_back({ x, y });
    for (uint8_t i = 0; i < 6; ++i)
        layout.props.push_back({ { uint8_t(2 + 2 * i), 8 }, net::StationPropKind::Console, net::StationRotation::North });
    return layout;
}

struct Station {
    CharacterPlayState ground;
    engine::AssetStore store;
    size_t sent = 0;

    Station()
    {
        net::StationLayout const layout = full_interior();
        net::CharacterWorldInfo info;
        info.controller = character::fixtures::test_config();
        net::PlayerStationInteriorInfo interior;
        interior.layout = layout;
        info.player_station = interior;
        for (uint64_t i = 0; i < 6; ++i) {
            net::CharacterInteractableInfo point;
            point.id = net::InteractableId { i + 1 };
            point.position = { -20.0 + 8.0 * double(i), 6, 0.8 };
            point.radius = 1.5f;
            point.service = net::CharacterService::Market;
            info.interactables.push_back(point);
        }
        auto world = character::build_station_collision_world(layout);
        if (!world) {
            std::fprintf(stderr, "%s\n", world.error().one_line().c_str());
            std::exit(1);
        }
        net::WorldVisit const visit { net::character_world_key::Station { net::StationId { 9 } }, 1 };
        auto predictor = new_character_predictor({ visit, net::NetId { 1 }, 100 }, info, 0, std::move(*world));
        predictor->state = character::fixtures::standing_character(0, 0);
        predictor->authority_tick = 100; // as after the first owner snapshot
        for (int c = 0; c < other_characters; ++c)
            for (uint64_t tick = 90; tick <= 100; ++tick)
                ground_actor_slot(predictor->remote_actors, uint32_t(2 + c), tick,
                    character::fixtures::standing_character(-12 + 3.0 * c, 4 + 0.05 * double(tick - 90)));
        ground.world_slot = character_world_slot::Active { std::make_unique<CharacterPredictor>(std::move(*predictor)) };
        ground.next_tick = 101;
        ground.view_clock = 98;

        // Every kit prefab stands loaded as one part.
        engine::PrefabAsset piece;
        piece.parts = { { glm::mat4(1.0f), 1, assetfmt::PartRole::Static } };
        store.prefabs = { piece };
        store.scenes = { engine::SceneAsset {} };
        auto built = build_station_kit_visuals([](std::string_view) { return 0u; }, layout, KitClock::now());
        if (!built) {
            std::fprintf(stderr, "%s\n", built.error().c_str());
            std::exit(1);
        }
        ground.kit_visuals = std::move(*built);
        ground.services.send_input = [this](const CharacterInputMessage&) { ++sent; };
    }
};

void on_foot_frame(benchmark::State& state)
{
    Station station;
    CharacterPlayState& ground = station.ground;
    uint64_t frame = 0;
    for (auto _ : state) {
        CharacterPredictor& predictor = *active_predictor(ground);
        float const phase = float(frame % 600) * (6.2831855f / 600.0f);
        ground.input.move_dir = { 0.6f * std::sin(phase), 0.8f * std::cos(phase) };
        ground.input.face_look = true;
        run_character_ticks(ground, frame_seconds);
        // The server acknowledges what it stepped, so the history stays short.
        while (predictor.pending.size() > 8)
            predictor.pending.pop_front();
        predictor.latest_server_tick = ground.next_tick > 3 ? ground.next_tick - 3 : 0;
        advance_door_colliders(ground.doors, predictor.latest_server_tick, predictor.world);
        ground.view_clock = advance_view_clock(ground.view_clock, predictor.latest_server_tick, frame_seconds);
        auto const pose = blend_local_character_pose(predictor, ground.tick_accumulator / ON_FOOT_TICK_SECONDS);
        if (pose)
            follow_character(ground.camera, { pose->position.x, pose->position.y, pose->position.z + 0.9 },
                frame == 0, frame_seconds);
        engine::Camera const camera = engine::default_camera_looking_at(ground.camera.view);
        engine::DrawList draw;
        draw_ground_scenery(ground, station.store, draw, camera.eye);
        draw_character_world_actors(ground, station.store, draw, camera.eye, float(frame_seconds));
        auto const prompt = interaction_prompt(ground);
        auto const labels = collect_world_interactables(ground, camera, 1920, 1080);
        benchmark::DoNotOptimize(prompt);
        benchmark::DoNotOptimize(labels);
        benchmark::DoNotOptimize(draw.rigid.data());
        if (draw.rigid.size() < 192)
            state.SkipWithError("the interior was not drawn");
        ++frame;
    }
    // A tick is due every second frame.
    if (frame >= 4 && station.sent == 0)
        state.SkipWithError("no input was sent");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("on_foot_frame_192_cells_8_actors", on_foot_frame)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    auto const found = seconds.lower_bound("on_foot_frame_192_cells_8_actors");
    if (found == seconds.end() || !found->first.starts_with("on_foot_frame_192_cells_8_actors")) {
        std::printf("on_foot_frame_ms=nan\n");
        return 1;
    }
    std::printf("on_foot_frame_ms=%.3f\n", found->second * 1e3);
    return 0;
}
