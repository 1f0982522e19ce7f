#pragma once
// A play session for tests: the shipped game data, a command channel whose
// receiving end the test reads, and stand-in assets that hand out handles
// in order, remember what was asked and report the prefabs a test installs.

#include "client/play/play_state.h"
#include "common/channel.h"
#include "engine/audio.h"
#include "engine/frame.h"
#include "engine/gpu.h"
#include "engine/input.h"
#include "sim/game_data.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client::play::fixture {

struct RecordingAssets {
    std::vector<std::string> prefab_requests;
    std::vector<std::string> environment_requests;
    std::map<engine::AssetHandle, engine::PrefabAsset> loaded; // installed by the test
    std::map<std::string, engine::AssetHandle> handles;
    float part_radius = 1.0f;
    // The station kit: a handle per shape and paint, counted as asked; none
    // at all while the kit is not available.
    bool kit_available = true;
    size_t exterior_part_requests = 0;

    static engine::AssetHandle exterior_part_handle(station_exterior::Shape shape, station_exterior::Paint paint)
    {
        return engine::AssetHandle(1000 + 16 * uint32_t(shape) + uint32_t(paint));
    }

    engine::AssetHandle handle_of(std::string_view id)
    {
        auto [it, added] = handles.try_emplace(std::string(id), engine::AssetHandle(handles.size() + 1));
        return it->second;
    }

    PlayAssets bind()
    {
        return PlayAssets {
            .request_prefab = [this](std::string_view id) {
                prefab_requests.emplace_back(id);
                return handle_of(id);
            },
            .request_environment = [this](std::string_view id) {
                environment_requests.emplace_back(id);
                return handle_of(id);
            },
            .loaded_prefab = [this](engine::AssetHandle handle) -> const engine::PrefabAsset* {
                auto const found = loaded.find(handle);
                return found == loaded.end() ? nullptr : &found->second;
            },
            .part_radius = [this](engine::AssetHandle) { return part_radius; },
            .exterior_part = [this](station_exterior::Shape shape,
                                 station_exterior::Paint paint) -> std::optional<engine::AssetHandle> {
                ++exterior_part_requests;
                if (!kit_available)
                    return std::nullopt;
                return exterior_part_handle(shape, paint);
            },
        };
    }
};

// What an in-world frame needs from the engine, without a GPU: the frame's
// steps only read the input, the assets and the audio, and draw through the
// UI context when a test gives one.
struct FakeEngine {
    engine::InputState input;
    engine::AssetStore assets;
    engine::AudioSystem audio = engine::silent_audio_system();
    engine::OrbitCamera orbit;
    bool exit = false;
    engine::GpuContext gpu {};
    std::optional<engine::Camera> camera_override;
    std::optional<engine::ListenerPose> listener_override;
    ImGuiContext* ui = nullptr; // none: the steps draw nothing

    engine::FrameContext context(double dt = 1.0 / 60.0)
    {
        return engine::FrameContext {
            .input = input,
            .assets = assets,
            .audio = audio,
            .ui = ui,
            .orbit = orbit,
            .exit = exit,
            .gpu = gpu,
            .camera_override = camera_override,
            .listener_override = listener_override,
            .dt = dt,
            .frame_time = dt,
            .surface_size = { 1600, 900 },
        };
    }
};

inline std::shared_ptr<const sim::GameData> shipped_game_data()
{
    static auto const data = [] {
        auto loaded = sim::load_game_data(std::filesystem::path(TERVANIX_SOURCE_DIR) / "data");
        return std::make_shared<const sim::GameData>(std::move(loaded.value()));
    }();
    return data;
}

// A play state whose commands land in `commands_out`.
inline PlayState play_state(Receiver<NetCommand>& commands_out)
{
    auto [tx, rx] = make_unbounded_channel<NetCommand>();
    commands_out = std::move(rx);
    PlayState play;
    play.commands = std::move(tx);
    play.game_data = shipped_game_data();
    play.status_text = "connecting\u2026";
    return play;
}

inline size_t drain(Receiver<NetCommand>& commands, std::vector<uint64_t>* ticks = nullptr)
{
    size_t count = 0;
    while (auto command = commands.try_receive()) {
        ++count;
        if (ticks)
            if (auto const* input = std::get_if<net_command::ShipInput>(&*command))
                ticks->push_back(input->tick);
    }
    return count;
}

} // namespace tervanix::client::play::fixture
