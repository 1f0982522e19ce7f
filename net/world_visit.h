#pragma once
// One visit of the pilot's character to one character world: the world's key
// and the server's number for the visit. Every on-foot message in both
// directions names the visit it belongs to; a receiver compares visits for
// equality only.

#include "net/character_world_key.h"
#include "net/codec.h"

#include <cstdint>

namespace tervanix::net {

struct WorldVisit {
    CharacterWorldKey key;
    uint64_t epoch = 0; // successive visits of one world carry different epochs
    bool operator==(const WorldVisit&) const = default;
};
TERVANIX_RECORD(WorldVisit, field("key", &WorldVisit::key), field("epoch", &WorldVisit::epoch));

TERVANIX_WIRE_EXTERN(WorldVisit);

} // namespace tervanix::net
