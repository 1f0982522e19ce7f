/*
 * Fills the std::function hooks of CharacterWorldServices, so the character world can reach the
 * network, assets, combat visuals and audio without knowing them. Each bind function sets its own
 * group of hooks and leaves the others alone, so they can be called in any order. The network
 * hooks own a copy of the sender, while the rest hold raw pointers to the objects they were given.
 */
#include "client/ground/ground_services.h"

namespace tervanix::client {

void bind_character_world_network(CharacterWorldServices& services, Sender<NetCommand> commands)
{
    // Each hook keeps its own sender copy, so neither depends on the caller's. The try_send result
    // is discarded: a refused message is lost and the caller is not told.
    services.send = [commands](net::CharacterClientReliable message) mutable {
        (void)commands.try_send(NetCommand { net_command::Reliable { net::client_reliable::Character { std::move(message) } } });
    };
    services.send_input = [commands](const CharacterInputMessage& message) mutable {
        (void)commands.try_send(NetCommand { net_command::CharacterInput {
            net::client_datagram::CharacterInput { message.visit, message.tick, message.input } } });
    };
}

CharacterWorldServices character_world_services_of(Sender<NetCommand> commands)
{
    CharacterWorldServices services;
    bind_character_world_network(services, std::move(commands));
    return services;
}

void bind_character_world_assets(CharacterWorldServices& services, engine::AssetStore& store)
{
    engine::AssetStore* const s = &store;
    services.request_scene = [s](std::string_view id) { return engine::request_scene(*s, id); };
    services.request_prefab = [s](std::string_view id) { return engine::request_prefab(*s, id); };
    services.request_audio = [s](std::string_view id) { return engine::request_audio(*s, id); };
    services.request_animation = [s](std::string_view id) { return engine::request_animation(*s, id); };
    // An out-of-range handle and a scene that has not loaded both give nullopt, so the caller
    // cannot tell them apart.
    services.scene_content_hash = [s](uint32_t scene) -> std::optional<std::string> {
        if (scene >= s->scenes.size() || !s->scenes[scene])
            return std::nullopt;
        return s->scenes[scene]->content_hash;
    };
    services.prefab_load_error = [s](uint32_t prefab) { return engine::prefab_load_error(*s, prefab); };
    // Pending means a valid slot, still empty, with no load error. An out-of-range handle is
    // therefore not pending.
    services.prefab_pending = [s](uint32_t prefab) {
        return prefab < s->prefabs.size() && !s->prefabs[prefab] && !engine::prefab_load_error(*s, prefab);
    };
}

void bind_ground_visuals(CharacterPlayState& ground, engine::AssetStore& store)
{
    // The hooks live inside `ground` and point back at it, so moving or copying the state would
    // leave them working on the old object.
    CharacterPlayState* const g = &ground;
    engine::AssetStore* const s = &store;
    ground.services.reset_combat_visuals = [g, s](const net::WorldVisit& visit, bool encounter) {
        reset_ground_visuals(g->combat_visuals, engine_visual_requests(*s), visit, encounter);
    };
    ground.services.take_ground_shot = [g](const net::WorldVisit& visit, const net::GroundShotEvent& shot) {
        return apply_ground_shot(g->combat_visuals, visit, shot);
    };
    // Stores the rig's asset set before returning a copy of its clip handles. draw_ambient_crew
    // draws nobody until that set exists.
    ground.services.load_visual_clips = [g, s] {
        g->visual_assets = load_weapon_visuals(engine_visual_requests(*s));
        return std::map<std::string, uint32_t>(g->visual_assets->clips.begin(), g->visual_assets->clips.end());
    };
}

void bind_door_sounds(CharacterWorldServices& services, engine::AudioSystem& audio, engine::AssetStore& store)
{
    engine::AudioSystem* const a = &audio;
    engine::AssetStore* const s = &store;
    services.play_door_sound = [a, s](uint32_t sound, const net::Vec3& position) {
        // Handles index the store's sounds; one past the end is ignored.
        if (sound >= s->sounds.size())
            return;
        engine::SpatialEmitterSpec spec;
        spec.position = { position.x, position.y, position.z };
        spec.pitch = 1.0;
        spec.gain = 1.0f;
        spec.min_distance = 1.0f;
        spec.max_distance = 30.0f;
        spec.looping = false;
        (void)engine::play_spatial_cue(*a, s->sounds, sound, spec);
    };
}

} // namespace tervanix::client
