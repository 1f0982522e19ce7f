#pragma once
// The music controller's player and the ground combat audio's output and
// recordings over the engine: its streamed music, one-shots and spatial
// emitters, and the asset store's audio table. The play session builds these
// around its own AudioSystem and AssetStore each frame.
//
//     EngineMusicPlayer player { audio };
//     update_music(music, player, target, round_trip, now);

#include "client/audio/ground_combat_audio.h"
#include "client/audio/station_music.h"
#include "engine/assets.h"
#include "engine/audio.h"

namespace tervanix::client {

class EngineMusicPlayer final : public MusicPlayer {
public:
    explicit EngineMusicPlayer(engine::AudioSystem& audio) : m_audio(audio) { }

    Result<void> play_track(const std::filesystem::path& path, MusicDuration start, float volume,
        MusicDuration fade) override;
    bool stop(MusicDuration fade) override;
    bool seek(MusicDuration position) override;
    std::optional<MusicDuration> position() override;

private:
    engine::AudioSystem& m_audio;
};

// The recordings of the asset store's audio table, by handle.
class EngineGroundClips final : public GroundClipSource {
public:
    explicit EngineGroundClips(engine::AssetStore& store) : m_store(store) { }

    uint32_t request_audio(std::string_view asset) override;
    std::optional<GroundDuration> loaded_length(uint32_t handle) const override;

    engine::AssetStore& store() const { return m_store; }

private:
    engine::AssetStore& m_store;
};

class EngineGroundOutput final : public GroundAudioOutput {
public:
    EngineGroundOutput(engine::AudioSystem& audio, const engine::AssetStore& store) : m_audio(audio), m_store(store) { }

    bool is_live() const override;
    void prune() override;
    Result<uint64_t> play_flat(uint32_t clip, double pitch, float gain) override;
    Result<uint64_t> play_spatial(uint32_t clip, const GroundEmitter& emitter) override;
    void stop_flat(uint64_t id) override;
    void stop_spatial(uint64_t id) override;

private:
    engine::AudioSystem& m_audio;
    const engine::AssetStore& m_store;
};

} // namespace tervanix::client
