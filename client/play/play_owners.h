#pragma once
// The owners the play event handler hands messages to, bound to the modules
// that hold them in the running client. Areas not built yet stay unbound and
// their messages are dropped by the handler.

#include "client/play/play_events.h"
#include "engine/assets.h"

namespace tervanix::client::play {

// The store must outlive the returned owners (the window's asset store does).
PlayEventOwners play_event_owners_of(engine::AssetStore& store);

} // namespace tervanix::client::play
