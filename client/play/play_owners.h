#pragma once
// The owners the play event handler hands messages to, bound to the modules
// that hold them in the running client: every owner the handler knows is
// bound here, so nothing the server sends is dropped for want of one.

#include "client/play/play_events.h"
#include "engine/assets.h"

namespace tervanix::engine {
struct AudioSystem; // engine/audio.h
} // namespace tervanix::engine

namespace tervanix::client::play {

// The store and the audio system must outlive the returned owners (the
// engine's run owns both).
PlayEventOwners play_event_owners_of(engine::AssetStore& store, engine::AudioSystem& audio);

} // namespace tervanix::client::play
