#pragma once
// The kind of a player-station request, named by the server when it refuses
// one. One kind per request variant, in the request variants' wire order; on
// the wire it is the index alone, and its text form is its name.

#include "net/codec.h"

namespace tervanix::net {

TERVANIX_ENUM(StationRequestKind, uint8_t,
    PurchaseCharter,
    RequestDirectory,
    PreviewPlacement,
    CommitPlacement,
    RequestExterior,
    SaveExterior,
    PublishExterior,
    RequestManagement,
    SetAccess,
    SetAllowlist,
    Rename,
    SetConstructionClosed,
    Decommission,
    RequestDraft,
    SaveDraft,
    DiscardDraft,
    CommitDraft,
    RequestHistory,
    RollbackLayout,
    RequestFactory,
    FactoryCommand);

// The kind for a variant index already read as a u32; an index of 21 or more
// is the out-of-range variant error ("... variant index 0 <= i < 21").
WireResult<StationRequestKind> read_station_request_kind_tag(uint32_t index);

TERVANIX_WIRE_EXTERN(StationRequestKind);

} // namespace tervanix::net
