#pragma once
// CharacterClientReliable: the client's reliable requests while the pilot is
// on foot, carried whole by the Character variant of ClientReliable. Every
// request begins with the visit of the world it is meant for; the client only
// ever fills in the visit of the world it holds. The per-tick input travels
// apart, as the character input datagram (net/client_messages.h).
//
// The requests that need a decision first (which interactable, which rank,
// whether the relay may be activated) are made by the helpers of
// net/character_world_rules.h and net/ground_play_rules.h; the technology
// and appearance requests by their windows in the client.

#include "common/content_hash.h"
#include "net/ids.h"
#include "net/space_records.h"
#include "net/wire_shapes.h"
#include "net/world_visit.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace tervanix::net {

// The prepared world is loaded and carries the content hash it was prepared
// with.
struct CharacterWorldReady {
    WorldVisit visit;
    ContentHash content_hash;
    bool operator==(const CharacterWorldReady&) const = default;
};
TERVANIX_RECORD(CharacterWorldReady,
    field("visit", &CharacterWorldReady::visit),
    field("content_hash", &CharacterWorldReady::content_hash));

namespace character_client_reliable {

using WorldReady = Single<"WorldReady", CharacterWorldReady>;

struct TextRequest { // in the format; this client never sends it
    WorldVisit visit;
    std::string text;
    bool operator==(const TextRequest&) const = default;
};
TERVANIX_RECORD(TextRequest, field("visit", &TextRequest::visit), field("text", &TextRequest::text));

struct Interact {
    WorldVisit visit;
    InteractableId target;
    bool operator==(const Interact&) const = default;
};
TERVANIX_RECORD(Interact, field("visit", &Interact::visit), field("target", &Interact::target));

// Requests that carry the visit alone.
struct VisitOnly {
    WorldVisit visit;
    bool operator==(const VisitOnly&) const = default;
};
TERVANIX_RECORD(VisitOnly, field("visit", &VisitOnly::visit));

using EndInteraction = Named<"EndInteraction", VisitOnly>;

struct UpdateAppearance {
    WorldVisit visit;
    std::array<uint8_t, 3> suit_rgb {}; // three raw bytes
    bool operator==(const UpdateAppearance&) const = default;
};
TERVANIX_RECORD(UpdateAppearance, field("visit", &UpdateAppearance::visit), field("suit_rgb", &UpdateAppearance::suit_rgb));

// One rank of one node, against the view revision the player acted on.
struct NodeRank {
    WorldVisit visit;
    std::string node_id;
    uint32_t rank = 0; // the rank the node shall have afterwards
    uint64_t expected_revision = 0;
    bool operator==(const NodeRank&) const = default;
};
TERVANIX_RECORD(NodeRank,
    field("visit", &NodeRank::visit),
    field("node_id", &NodeRank::node_id),
    field("rank", &NodeRank::rank),
    field("expected_revision", &NodeRank::expected_revision));

using AllocateTechnology = Named<"AllocateTechnology", NodeRank>;
using RefundTechnology = Named<"RefundTechnology", NodeRank>;

struct GrantTechnologyPoints {
    WorldVisit visit;
    uint64_t points = 0;
    std::string source_key; // names this one grant: technology_grant_source_key
    uint64_t expected_revision = 0;
    bool operator==(const GrantTechnologyPoints&) const = default;
};
TERVANIX_RECORD(GrantTechnologyPoints,
    field("visit", &GrantTechnologyPoints::visit),
    field("points", &GrantTechnologyPoints::points),
    field("source_key", &GrantTechnologyPoints::source_key),
    field("expected_revision", &GrantTechnologyPoints::expected_revision));

struct VisitRevision {
    WorldVisit visit;
    uint64_t expected_revision = 0;
    bool operator==(const VisitRevision&) const = default;
};
TERVANIX_RECORD(VisitRevision,
    field("visit", &VisitRevision::visit),
    field("expected_revision", &VisitRevision::expected_revision));

using UnlockAllTechnology = Named<"UnlockAllTechnology", VisitRevision>;
using RefundAllTechnology = Named<"RefundAllTechnology", VisitRevision>;
using ReturnToBoarding = Named<"ReturnToBoarding", VisitOnly>;
using ActivateRelay = Named<"ActivateRelay", VisitOnly>;

struct SelectStationMusic {
    WorldVisit visit;
    InteractableId target; // the jukebox that opened the service
    std::string track_id;
    bool operator==(const SelectStationMusic&) const = default;
};
TERVANIX_RECORD(SelectStationMusic,
    field("visit", &SelectStationMusic::visit),
    field("target", &SelectStationMusic::target),
    field("track_id", &SelectStationMusic::track_id));

using CharacterClientReliable = std::variant<
    WorldReady,
    TextRequest,
    Interact,
    EndInteraction,
    UpdateAppearance,
    AllocateTechnology,
    RefundTechnology,
    GrantTechnologyPoints,
    UnlockAllTechnology,
    RefundAllTechnology,
    ReturnToBoarding,
    ActivateRelay,
    SelectStationMusic>;
TERVANIX_VARIANT(CharacterClientReliable);

} // namespace character_client_reliable

using character_client_reliable::CharacterClientReliable;

TERVANIX_WIRE_EXTERN(CharacterWorldReady);
TERVANIX_WIRE_EXTERN(CharacterClientReliable);

} // namespace tervanix::net
