#pragma once
// The interior of a player station as a pilot entering it on foot receives
// it: whose station, whether this pilot may edit it, and the committed layout
// with its revision and digest.

#include "net/ids.h"
#include "net/station_layout.h"

namespace tervanix::net {

struct PlayerStationInteriorInfo {
    StationId station;
    PilotId owner;
    bool can_edit = false; // the receiving pilot may edit the interior
    StationLayoutRevision layout_revision;
    StationLayoutDigest layout_digest;
    StationLayout layout;
    bool operator==(const PlayerStationInteriorInfo&) const = default;
};
TERVANIX_RECORD(PlayerStationInteriorInfo,
    field("station", &PlayerStationInteriorInfo::station),
    field("owner", &PlayerStationInteriorInfo::owner),
    field("can_edit", &PlayerStationInteriorInfo::can_edit),
    field("layout_revision", &PlayerStationInteriorInfo::layout_revision),
    field("layout_digest", &PlayerStationInteriorInfo::layout_digest),
    field("layout", &PlayerStationInteriorInfo::layout));

TERVANIX_WIRE_EXTERN(PlayerStationInteriorInfo);

} // namespace tervanix::net
