#pragma once
// StationRequest: everything the pilot asks of player stations, one request
// a client reliable message. Buying a charter, previewing and committing a
// placement, paging through the pilot's stations, the exterior, the owner's
// metadata changes, the interior layout draft and its history, the factory.
// A refusal names a request by its StationRequestKind, which has the same
// variants in the same order.
//
// The request ids: a fresh random 128-bit StationRequestId for every charter
// purchase and placement commit; a StationPlacementRequestId from one
// process-wide counter (1 first) for every placement preview. The server
// echoes both, which is how its answers are matched.

#include "net/bounded.h"
#include "net/codec.h"
#include "net/ids.h"
#include "net/player_station_records.h"
#include "net/station_layout.h"
#include "net/station_name.h"
#include "net/station_exterior_document.h"
#include "net/station_request_kind.h"
#include "net/wire_shapes.h"

#include <chrono>
#include <memory>
#include <expected>
#include <optional>
#include <variant>

namespace tervanix::net {

// 128 bits, a varint on the wire (values of 2^64 and more take the 16-byte form).
struct StationRequestId {
    u128 value = 0;
    bool operator==(const StationRequestId&) const = default;
};
TERVANIX_NEWTYPE(StationRequestId, value);

struct StationPlacementRequestId {
    uint64_t value = 0;
    auto operator<=>(const StationPlacementRequestId&) const = default;
};
TERVANIX_NEWTYPE(StationPlacementRequestId, value);

// The site of a new station.
struct StationPlacement {
    ZoneId zone;
    Vec2 pos;           // metres in the zone's plane
    double heading = 0; // radians, kept in [0, 2 pi)
    bool operator==(const StationPlacement&) const = default;
};
TERVANIX_RECORD(StationPlacement,
    field("zone", &StationPlacement::zone),
    field("pos", &StationPlacement::pos),
    field("heading", &StationPlacement::heading));

namespace factory_action {
using Commission = Unit<"Commission">;
using LoadInputs = Unit<"LoadInputs">;
using UnloadInputs = Unit<"UnloadInputs">;
using CollectOutput = Unit<"CollectOutput">;
using SetEnabled = Single<"SetEnabled", bool>;
using FactoryAction = std::variant<Commission, LoadInputs, UnloadInputs, CollectOutput, SetEnabled>;
} // namespace factory_action

using factory_action::FactoryAction;
// Declared here, where lookup finds it: every alternative is a shape of this namespace.
TERVANIX_VARIANT(FactoryAction);

namespace station_request {

struct Target {
    StationId station;
    bool operator==(const Target&) const = default;
};
TERVANIX_RECORD(Target, field("station", &Target::station));

using PurchaseCharter = Single<"PurchaseCharter", StationRequestId>;

// The first page has both fields absent; a later page quotes the next cursor
// and the directory revision of the first page.
struct RequestDirectory {
    std::optional<StationId> after;
    std::optional<uint64_t> directory_revision;
    bool operator==(const RequestDirectory&) const = default;
};
TERVANIX_RECORD(RequestDirectory,
    field("after", &RequestDirectory::after),
    field("directory_revision", &RequestDirectory::directory_revision));

struct PreviewPlacement {
    StationPlacementRequestId request;
    StationPlacement placement;
    bool operator==(const PreviewPlacement&) const = default;
};
TERVANIX_RECORD(PreviewPlacement,
    field("request", &PreviewPlacement::request),
    field("placement", &PreviewPlacement::placement));

struct CommitPlacement {
    StationPlacementRequestId request; // of the preview the commit rests on
    StationRequestId commit_request;   // fresh for this commit
    StationPlacement placement;
    StationName name;
    StationAccess access = StationAccess::OwnerOnly;
    StationAllowlist allowlist; // empty unless access is Allowlist
    bool operator==(const CommitPlacement&) const = default;
};
TERVANIX_RECORD(CommitPlacement,
    field("request", &CommitPlacement::request),
    field("commit_request", &CommitPlacement::commit_request),
    field("placement", &CommitPlacement::placement),
    field("name", &CommitPlacement::name),
    field("access", &CommitPlacement::access),
    field("allowlist", &CommitPlacement::allowlist));

using RequestExterior = Named<"RequestExterior", Target>;

// The document is held on the heap; the request stays small in the outbox.
struct SaveExterior {
    StationId station;
    uint64_t revision = 0;       // of the last draft view taken in
    uint64_t draft_revision = 0; // of that view
    Box<Document> document;
    bool operator==(const SaveExterior&) const = default;
};
TERVANIX_RECORD(SaveExterior,
    field("station", &SaveExterior::station),
    field("revision", &SaveExterior::revision),
    field("draft_revision", &SaveExterior::draft_revision),
    field("document", &SaveExterior::document));

struct PublishExterior {
    StationId station;
    uint64_t revision = 0;
    uint64_t draft_revision = 0;
    bool operator==(const PublishExterior&) const = default;
};
TERVANIX_RECORD(PublishExterior,
    field("station", &PublishExterior::station),
    field("revision", &PublishExterior::revision),
    field("draft_revision", &PublishExterior::draft_revision));

using RequestManagement = Named<"RequestManagement", Target>;

struct SetAccess {
    StationId station;
    StationAccess access = StationAccess::OwnerOnly;
    uint64_t metadata_revision = 0;
    bool operator==(const SetAccess&) const = default;
};
TERVANIX_RECORD(SetAccess,
    field("station", &SetAccess::station),
    field("access", &SetAccess::access),
    field("metadata_revision", &SetAccess::metadata_revision));

struct SetAllowlist {
    StationId station;
    StationAllowlist allowlist;
    uint64_t metadata_revision = 0;
    bool operator==(const SetAllowlist&) const = default;
};
TERVANIX_RECORD(SetAllowlist,
    field("station", &SetAllowlist::station),
    field("allowlist", &SetAllowlist::allowlist),
    field("metadata_revision", &SetAllowlist::metadata_revision));

struct Rename {
    StationId station;
    StationName name;
    uint64_t metadata_revision = 0;
    bool operator==(const Rename&) const = default;
};
TERVANIX_RECORD(Rename,
    field("station", &Rename::station),
    field("name", &Rename::name),
    field("metadata_revision", &Rename::metadata_revision));

struct SetConstructionClosed {
    StationId station;
    bool closed = false;
    uint64_t metadata_revision = 0;
    bool operator==(const SetConstructionClosed&) const = default;
};
TERVANIX_RECORD(SetConstructionClosed,
    field("station", &SetConstructionClosed::station),
    field("closed", &SetConstructionClosed::closed),
    field("metadata_revision", &SetConstructionClosed::metadata_revision));

struct Decommission {
    StationId station;
    uint64_t metadata_revision = 0;
    bool operator==(const Decommission&) const = default;
};
TERVANIX_RECORD(Decommission,
    field("station", &Decommission::station),
    field("metadata_revision", &Decommission::metadata_revision));

using RequestDraft = Named<"RequestDraft", Target>;

// The layout is held on the heap, as the document of SaveExterior.
struct SaveDraft {
    StationId station;
    std::optional<StationDraftRevision> expected_draft_revision;
    Box<StationLayout> layout;
    bool operator==(const SaveDraft&) const = default;
};
TERVANIX_RECORD(SaveDraft,
    field("station", &SaveDraft::station),
    field("expected_draft_revision", &SaveDraft::expected_draft_revision),
    field("layout", &SaveDraft::layout));

struct DiscardDraft {
    StationId station;
    uint64_t revision = 0;
    bool operator==(const DiscardDraft&) const = default;
};
TERVANIX_RECORD(DiscardDraft, field("station", &DiscardDraft::station), field("revision", &DiscardDraft::revision));

struct CommitDraft {
    StationId station;
    StationDraftRevision draft_revision;
    StationLayoutRevision layout_revision; // the committed revision last learned
    bool operator==(const CommitDraft&) const = default;
};
TERVANIX_RECORD(CommitDraft,
    field("station", &CommitDraft::station),
    field("draft_revision", &CommitDraft::draft_revision),
    field("layout_revision", &CommitDraft::layout_revision));

using RequestHistory = Named<"RequestHistory", Target>;

struct RollbackLayout {
    StationId station;
    StationLayoutRevision revision;        // the one to return to
    StationLayoutRevision layout_revision; // the committed revision last learned
    bool operator==(const RollbackLayout&) const = default;
};
TERVANIX_RECORD(RollbackLayout,
    field("station", &RollbackLayout::station),
    field("revision", &RollbackLayout::revision),
    field("layout_revision", &RollbackLayout::layout_revision));

using RequestFactory = Named<"RequestFactory", Target>;

struct FactoryCommand {
    StationId station;
    uint64_t factory_revision = 0; // of the factory state it was issued from
    FactoryAction command;
    bool operator==(const FactoryCommand&) const = default;
};
TERVANIX_RECORD(FactoryCommand,
    field("station", &FactoryCommand::station),
    field("factory_revision", &FactoryCommand::factory_revision),
    field("command", &FactoryCommand::command));

using StationRequest = std::variant<PurchaseCharter, RequestDirectory, PreviewPlacement, CommitPlacement,
    RequestExterior, SaveExterior, PublishExterior, RequestManagement, SetAccess, SetAllowlist, Rename,
    SetConstructionClosed, Decommission, RequestDraft, SaveDraft, DiscardDraft, CommitDraft, RequestHistory,
    RollbackLayout, RequestFactory, FactoryCommand>;
TERVANIX_VARIANT(StationRequest);

} // namespace station_request

using station_request::StationRequest;

// The kind a refusal of this request names: its variant index.
StationRequestKind station_request_kind(const StationRequest& request);

// A fresh random id from this thread's generator, for a charter purchase or a
// placement commit.
StationRequestId next_station_request_id();
// The next value of the process-wide preview counter: 1, 2, 3, ...
StationPlacementRequestId next_placement_request_id();

// Headings closer than this, compared modulo a full turn, are the same.
inline constexpr double placement_heading_tolerance = 1e-9;

// Same zone, x and y exactly equal, headings within 1e-9 rad modulo 2 pi; a
// non-finite heading never matches.
bool placements_match(const StationPlacement& a, const StationPlacement& b);

// A heading in [0, 2 pi); a non-finite one becomes 0.
double normalize_station_heading(double heading);
// The heading turned by quarter turns (negative turns the other way).
double turn_station_heading(double heading, int quarter_turns);

// When the placement window may send its next preview: the placement differs
// from the last previewed one and 120 ms have passed since the last request.
struct PreviewThrottle {
    static constexpr std::chrono::milliseconds interval { 120 };

    std::optional<StationPlacement> last_placement;
    std::optional<std::chrono::steady_clock::time_point> last_sent;

    bool should_send(const StationPlacement& placement, std::chrono::steady_clock::time_point now) const;
    void sent(const StationPlacement& placement, std::chrono::steady_clock::time_point now);
};

// The "Pilot IDs, comma separated" field: pieces split at commas, spaces and
// line feeds, each trimmed of Unicode white space, empty pieces skipped; a
// piece is decimal digits after at most one "+"; repeats kept once, in
// first-seen order. The first failing piece decides: "invalid Pilot ID" (not
// a u64 pilot id) or "allowlist is full" (a 65th distinct pilot).
struct AllowlistError {
    const char* text;
};
std::expected<StationAllowlist, AllowlistError> parse_allowlist(std::string_view text);
// The allowlist as the field shows it: "12, 40, 7".
std::string allowlist_text(const StationAllowlist& allowlist);

TERVANIX_WIRE_EXTERN(StationRequestId);
TERVANIX_WIRE_EXTERN(StationPlacementRequestId);
TERVANIX_WIRE_EXTERN(StationPlacement);
TERVANIX_WIRE_EXTERN(FactoryAction);
TERVANIX_WIRE_EXTERN(StationRequest);

} // namespace tervanix::net
