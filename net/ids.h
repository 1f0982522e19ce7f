#pragma once
// Identifier newtypes of the wire catalogue. Each is a distinct type over one
// unsigned integer and is exactly that integer on the wire. Their text form is
// the type name with the number in parentheses ("NetId(9)"); net, pilot and
// station ids also have a display form, the type name, "#" and the number
// ("PilotId#42").

#include "common/record.h"

#include <compare>
#include <cstdint>
#include <string>

namespace tervanix::net {

#define TERVANIX_WIRE_ID(Type, Integer)                                 \
    struct Type {                                                       \
        Integer value = 0;                                              \
        auto operator<=>(const Type&) const = default;                  \
    };                                                                  \
    TERVANIX_NEWTYPE(Type, value)

TERVANIX_WIRE_ID(NetId, uint32_t);
TERVANIX_WIRE_ID(ZoneId, uint32_t);
TERVANIX_WIRE_ID(PilotId, uint64_t);
TERVANIX_WIRE_ID(StationId, uint64_t);
TERVANIX_WIRE_ID(GateId, uint64_t);
TERVANIX_WIRE_ID(PlanetId, uint64_t);
TERVANIX_WIRE_ID(ShipId, uint64_t);
TERVANIX_WIRE_ID(NpcId, uint64_t);
TERVANIX_WIRE_ID(InteractableId, uint64_t);
TERVANIX_WIRE_ID(SurfaceRegionId, uint64_t);

// Server messages (alphabetical).
TERVANIX_WIRE_ID(GroundLootContainerId, uint64_t);
TERVANIX_WIRE_ID(GroundPartId, uint64_t);
TERVANIX_WIRE_ID(GroundWeaponId, uint64_t);
TERVANIX_WIRE_ID(HangarInstanceId, uint64_t);
TERVANIX_WIRE_ID(StationLayoutRevision, uint64_t);

#undef TERVANIX_WIRE_ID

// "NetId#9", "PilotId#42", "StationId#7".
std::string display_text(NetId id);
std::string display_text(PilotId id);
std::string display_text(StationId id);

} // namespace tervanix::net
