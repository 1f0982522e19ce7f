#pragma once
// The real bindings of what the character world asks of the outside: the
// network thread's command channel and the engine's asset store. Tests bind
// recording stand-ins instead.
//
//   bind_character_world_network(ground.services, play.commands);
//   bind_character_world_assets(ground.services, store); // the store outlives the session

#include "client/ground/world_entry.h"
#include "client/net_thread.h"
#include "common/channel.h"
#include "engine/assets.h"
#include "engine/audio.h"

namespace tervanix::client {

// Reliable character messages and input datagrams go out without waiting;
// once the network thread has ended they are dropped.
void bind_character_world_network(CharacterWorldServices& services, Sender<NetCommand> commands);

// A set with only the network bound.
CharacterWorldServices character_world_services_of(Sender<NetCommand> commands);

void bind_character_world_assets(CharacterWorldServices& services, engine::AssetStore& store);

// The combat visuals' hooks (reset per prepared world, ground shot intake)
// and the pilot rig's asset set, all on `ground`'s own state; `ground` and
// the store outlive the bindings.
void bind_ground_visuals(CharacterPlayState& ground, engine::AssetStore& store);

// Door open and close cues as spatial sounds: once at full volume, heard
// from 1 m to 30 m; a cue that fails to play is dropped.
void bind_door_sounds(CharacterWorldServices& services, engine::AudioSystem& audio, engine::AssetStore& store);

} // namespace tervanix::client
