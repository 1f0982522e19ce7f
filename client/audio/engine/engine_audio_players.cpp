/*
 * Forwards the music and ground-combat audio interfaces to the engine. The objects hold only
 * references to the audio system and asset store, so both must outlive them. A clip handle
 * obtained from request_audio is looked up again at each play, which fails with an error while the
 * store has no sound for it.
 */
#include "client/audio/engine/engine_audio_players.h"

namespace tervanix::client {

namespace {

// Both play calls go through this lookup, so an unloaded clip gives the same error for flat and
// spatial sounds.
Result<const engine::SoundData*> loaded_sound(const engine::AssetStore& store, uint32_t clip)
{
    const std::optional<engine::SoundData>& sound = engine::get_sound(store, clip);
    if (!sound)
        return make_error("ground audio recording is not loaded");
    return &*sound;
}

} // namespace

Result<void> EngineMusicPlayer::play_track(const std::filesystem::path& path, MusicDuration start, float volume,
    MusicDuration fade)
{
    return engine::play_music_track(m_audio, path, start, volume, fade);
}

bool EngineMusicPlayer::stop(MusicDuration fade)
{
    return engine::stop_music(m_audio, fade);
}

bool EngineMusicPlayer::seek(MusicDuration position)
{
    return engine::seek_music(m_audio, position);
}

std::optional<MusicDuration> EngineMusicPlayer::position()
{
    return engine::music_position(m_audio);
}

uint32_t EngineGroundClips::request_audio(std::string_view asset)
{
    return engine::request_audio(m_store, asset);
}

std::optional<GroundDuration> EngineGroundClips::loaded_length(uint32_t handle) const
{
    const std::optional<engine::SoundData>& sound = engine::get_sound(m_store, handle);
    // An empty result tells a clip that is not loaded apart from one with a length of zero.
    if (!sound)
        return std::nullopt;
    return engine::sound_duration(*sound);
}

bool EngineGroundOutput::is_live() const
{
    return engine::audio_is_live(m_audio);
}

void EngineGroundOutput::prune()
{
    engine::update_audio(m_audio);
}

Result<uint64_t> EngineGroundOutput::play_flat(uint32_t clip, double pitch, float gain)
{
    const engine::SoundData* sound = TRY(loaded_sound(m_store, clip));
    return engine::play_one_shot(m_audio, *sound, pitch, gain);
}

Result<uint64_t> EngineGroundOutput::play_spatial(uint32_t clip, const GroundEmitter& emitter)
{
    const engine::SoundData* sound = TRY(loaded_sound(m_store, clip));
    // The initialiser is positional, so pitch, gain and the two distances must stay in the
    // engine's order.
    engine::SpatialEmitterSpec const spec { { emitter.position.x, emitter.position.y, emitter.position.z }, emitter.pitch,
        emitter.gain, emitter.min_distance, emitter.max_distance, false };
    return engine::play_spatial(m_audio, *sound, spec);
}

void EngineGroundOutput::stop_flat(uint64_t id)
{
    engine::stop_one_shot(m_audio, id, engine::Duration::zero());
}

// Takes ids from play_spatial; those from play_flat go to stop_flat, since the engine stops the
// two kinds through different calls.
void EngineGroundOutput::stop_spatial(uint64_t id)
{
    engine::stop_emitter(m_audio, id, engine::Duration::zero());
}

} // namespace tervanix::client
