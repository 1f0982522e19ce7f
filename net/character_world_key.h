#pragma once
// Which character world (a station interior, a private hangar, a region of a
// planet's surface) and where a ship stands in one. The welcome names the
// world a pilot joins in on foot; staged ships carry their placement.

#include "net/ids.h"
#include "net/wire_shapes.h"

#include <variant>

namespace tervanix::net {

namespace character_world_key {

using Station = Single<"Station", StationId>; // that station's interior
using Hangar = Single<"Hangar", HangarInstanceId>;

struct Surface {
    PlanetId planet;
    SurfaceRegionId region;
    bool operator==(const Surface&) const = default;
};
TERVANIX_RECORD(Surface, field("planet", &Surface::planet), field("region", &Surface::region));

using CharacterWorldKey = std::variant<Station, Hangar, Surface>;
TERVANIX_VARIANT(CharacterWorldKey);

} // namespace character_world_key

using character_world_key::CharacterWorldKey;

// A placement in a character world: position in metres, then yaw in radians;
// four f64 on the wire.
struct CharacterTransform {
    Vec3 pos;
    double yaw = 0;
    bool operator==(const CharacterTransform&) const = default;
};
TERVANIX_RECORD(CharacterTransform, field("pos", &CharacterTransform::pos), field("yaw", &CharacterTransform::yaw));

TERVANIX_WIRE_EXTERN(character_world_key::Surface);
TERVANIX_WIRE_EXTERN(CharacterWorldKey);
TERVANIX_WIRE_EXTERN(CharacterTransform);

} // namespace tervanix::net
