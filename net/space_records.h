#pragma once
// The preparation of a move into space: the transition, the destination zone,
// and every cooked asset the destination needs with its content hash, plus one
// hash over the whole list. The client answers each preparation once.

#include "common/content_hash.h"
#include "net/ids.h"
#include "net/wire_shapes.h"
#include "net/zone_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tervanix {

// A content hash on the wire is its 32 bytes with no length; its text form is
// "ContentHash([1, 2, ...])", the bytes in decimal.
void tervanix_wire_write(net::WireWriter& writer, const ContentHash& hash);
net::WireStatus tervanix_wire_read(net::WireReader& reader, ContentHash& out);
void tervanix_wire_text(std::string& out, const ContentHash& hash);

} // namespace tervanix

namespace tervanix::net {

// The identity of one preparation, echoed by the client's answer.
struct SpaceTransition {
    ZoneId zone; // the destination
    uint64_t epoch = 0;
    bool operator==(const SpaceTransition&) const = default;
};
TERVANIX_RECORD(SpaceTransition, field("zone", &SpaceTransition::zone), field("epoch", &SpaceTransition::epoch));

// The asset kinds a destination lists (asset kinds Prefab, Cubemap and Lut of
// the asset formats).
TERVANIX_ENUM(SpaceAssetKind, uint8_t, Prefab, Cubemap, Lut);

// The asset format's kind a requirement names, as its number in that format's
// kind list: the same kinds, ten places further on (Prefab is its eleventh).
// Whoever sees both lists turns it into the kind and checks the three agree.
constexpr uint8_t asset_kind_number(SpaceAssetKind kind)
{
    return static_cast<uint8_t>(static_cast<uint8_t>(kind) + 10);
}

struct SpaceAssetRequirement {
    SpaceAssetKind kind = SpaceAssetKind::Prefab;
    std::string id; // asset id
    ContentHash content_hash; // the hash the client's copy must have
    bool operator==(const SpaceAssetRequirement&) const = default;
};
TERVANIX_RECORD(SpaceAssetRequirement,
    field("kind", &SpaceAssetRequirement::kind),
    field("id", &SpaceAssetRequirement::id),
    field("content_hash", &SpaceAssetRequirement::content_hash));

struct PrepareSpace {
    SpaceTransition transition;
    ZoneInfo zone;           // the destination's description
    std::string environment; // asset id of its lighting environment
    std::string hull_prefab; // prefab asset id of the pilot's hull
    std::vector<SpaceAssetRequirement> assets; // in the server's order
    ContentHash content_hash; // the fold of the requirements' hashes in list order
    bool operator==(const PrepareSpace&) const = default;
};
TERVANIX_RECORD(PrepareSpace,
    field("transition", &PrepareSpace::transition),
    field("zone", &PrepareSpace::zone),
    field("environment", &PrepareSpace::environment),
    field("hull_prefab", &PrepareSpace::hull_prefab),
    field("assets", &PrepareSpace::assets),
    field("content_hash", &PrepareSpace::content_hash));

TERVANIX_WIRE_EXTERN(ContentHash);
TERVANIX_WIRE_EXTERN(SpaceTransition);
TERVANIX_WIRE_EXTERN(SpaceAssetKind);
TERVANIX_WIRE_EXTERN(SpaceAssetRequirement);
TERVANIX_WIRE_EXTERN(PrepareSpace);

} // namespace tervanix::net
