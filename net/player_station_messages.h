#pragma once
// PlayerStationServerMessage: everything the server tells a pilot about
// player stations, one message in ServerReliable's PlayerStation variant.
// The charter offer, pages of the pilot's own stations, placement previews
// and commits, exterior drafts and published exteriors, station records and
// their removal, the owner's management view, interior layout drafts and
// their history, evacuations, refusals and the station factory.
//
// The large views are held on the heap inside the message. The client only
// reads this family; the writer serves the loopback test server.

#include "net/bounded.h"
#include "net/codec.h"
#include "net/ids.h"
#include "net/player_station_records.h"
#include "net/station_layout.h"
#include "net/station_request_kind.h"
#include "net/station_requests.h"
#include "net/wire_shapes.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tervanix::net {

inline constexpr size_t directory_page_capacity = 64;
inline constexpr size_t placement_issue_capacity = 32;

TERVANIX_ENUM(EvacuationReason, uint8_t, Construction);

TERVANIX_ENUM(PlayerStationRefusalReason, uint8_t,
    InvalidRequest,
    AuthoredShipyardRequired,
    DockControlRequired,
    NotInSpace,
    NoShip,
    StationNotFound,
    NotOwner,
    AccessDenied,
    NoCharter,
    InsufficientCredits,
    InvalidName,
    NameTaken,
    InvalidPlacement,
    StalePlacement,
    StaleRevision,
    ConstructionMustBeClosed,
    Occupied,
    NotEmpty,
    DraftNotFound,
    DraftInvalid,
    LayoutRevisionNotFound,
    Internal,
    ExteriorInvalid,
    OutOfBuildRange);

// Why a site cannot take a station.
namespace placement_issue {

struct WrongSystem {
    ZoneId expected;
    ZoneId actual;
    bool operator==(const WrongSystem&) const = default;
};
TERVANIX_RECORD(WrongSystem, field("expected", &WrongSystem::expected), field("actual", &WrongSystem::actual));

using InvalidTransform = Unit<"InvalidTransform">;

struct TooFarFromShip {
    double maximum_distance = 0; // metres
    bool operator==(const TooFarFromShip&) const = default;
};
TERVANIX_RECORD(TooFarFromShip, field("maximum_distance", &TooFarFromShip::maximum_distance));

struct OutsideBuildBoundary {
    double maximum_radius = 0; // metres
    bool operator==(const OutsideBuildBoundary&) const = default;
};
TERVANIX_RECORD(OutsideBuildBoundary, field("maximum_radius", &OutsideBuildBoundary::maximum_radius));

struct SystemFull {
    uint16_t limit = 0;
    bool operator==(const SystemFull&) const = default;
};
TERVANIX_RECORD(SystemFull, field("limit", &SystemFull::limit));

struct StationClearance {
    StationId station;
    bool operator==(const StationClearance&) const = default;
};
TERVANIX_RECORD(StationClearance, field("station", &StationClearance::station));

struct GateClearance {
    GateId gate;
    bool operator==(const GateClearance&) const = default;
};
TERVANIX_RECORD(GateClearance, field("gate", &GateClearance::gate));

struct SiteClearance {
    uint16_t site = 0;
    bool operator==(const SiteClearance&) const = default;
};
TERVANIX_RECORD(SiteClearance, field("site", &SiteClearance::site));

struct ResourceFieldClearance {
    uint16_t field = 0;
    bool operator==(const ResourceFieldClearance&) const = default;
};
TERVANIX_RECORD(ResourceFieldClearance, field("field", &ResourceFieldClearance::field));

struct GasCloudClearance {
    uint16_t cloud = 0;
    bool operator==(const GasCloudClearance&) const = default;
};
TERVANIX_RECORD(GasCloudClearance, field("cloud", &GasCloudClearance::cloud));

struct LandingApproachOverlap {
    PlanetId planet;
    SurfaceRegionId region;
    bool operator==(const LandingApproachOverlap&) const = default;
};
TERVANIX_RECORD(LandingApproachOverlap,
    field("planet", &LandingApproachOverlap::planet),
    field("region", &LandingApproachOverlap::region));

using PlayerStationPlacementIssue = std::variant<WrongSystem, InvalidTransform, TooFarFromShip,
    OutsideBuildBoundary, SystemFull, StationClearance, GateClearance, SiteClearance, ResourceFieldClearance,
    GasCloudClearance, LandingApproachOverlap>;
TERVANIX_VARIANT(PlayerStationPlacementIssue);

} // namespace placement_issue

using placement_issue::PlayerStationPlacementIssue;
using PlacementIssues = FixedVec<PlayerStationPlacementIssue, placement_issue_capacity>;

// One page of the pilot's own stations.
struct OwnedStationDirectoryPage {
    uint64_t directory_revision = 0; // the same on every page of one listing
    std::optional<StationId> after;  // absent on the first page
    FixedVec<PlayerStationInfo, directory_page_capacity> stations;
    std::optional<StationId> next; // present when more stations follow
    bool operator==(const OwnedStationDirectoryPage&) const = default;
};
TERVANIX_RECORD(OwnedStationDirectoryPage,
    field("directory_revision", &OwnedStationDirectoryPage::directory_revision),
    field("after", &OwnedStationDirectoryPage::after),
    field("stations", &OwnedStationDirectoryPage::stations),
    field("next", &OwnedStationDirectoryPage::next));

namespace player_station_message {

struct CharterStatus {
    std::optional<StationRequestId> request; // the purchase this answers
    uint32_t count = 0;                      // unused charters the pilot holds
    int64_t price = 0;                       // credits for one charter
    int64_t credits = 0;                     // the pilot's balance
    bool operator==(const CharterStatus&) const = default;
};
TERVANIX_RECORD(CharterStatus,
    field("request", &CharterStatus::request),
    field("count", &CharterStatus::count),
    field("price", &CharterStatus::price),
    field("credits", &CharterStatus::credits));

using DirectoryPage = Single<"DirectoryPage", std::unique_ptr<OwnedStationDirectoryPage>>;

struct PlacementPreview {
    StationPlacementRequestId request;
    StationPlacement placement; // the placement that was checked
    PlacementIssues issues;     // empty for a valid placement
    bool operator==(const PlacementPreview&) const = default;
};
TERVANIX_RECORD(PlacementPreview,
    field("request", &PlacementPreview::request),
    field("placement", &PlacementPreview::placement),
    field("issues", &PlacementPreview::issues));

struct PlacementCommittedBody {
    StationPlacementRequestId request;
    PlayerStationInfo info;
    StationExteriorDraftView exterior; // the new station's first draft
    bool operator==(const PlacementCommittedBody&) const = default;
};
TERVANIX_RECORD(PlacementCommittedBody,
    field("request", &PlacementCommittedBody::request),
    field("info", &PlacementCommittedBody::info),
    field("exterior", &PlacementCommittedBody::exterior));

using PlacementCommitted = Named<"PlacementCommitted", PlacementCommittedBody>;
using ExteriorDraft = Single<"ExteriorDraft", std::unique_ptr<StationExteriorDraftView>>;
using ExteriorUpdated = Single<"ExteriorUpdated", std::unique_ptr<StationExteriorView>>;
using StationUpsert = Single<"StationUpsert", PlayerStationInfo>;

struct StationOnly {
    StationId station;
    bool operator==(const StationOnly&) const = default;
};
TERVANIX_RECORD(StationOnly, field("station", &StationOnly::station));

using StationRemoved = Named<"StationRemoved", StationOnly>;
using Management = Single<"Management", std::unique_ptr<StationManagementView>>;
using Draft = Single<"Draft", std::unique_ptr<StationDraftView>>;
using DraftDiscarded = Named<"DraftDiscarded", StationOnly>;
using History = Single<"History", std::unique_ptr<StationLayoutHistoryView>>;

struct ConstructionEvacuation {
    StationId station;
    EvacuationReason reason = EvacuationReason::Construction;
    int64_t deadline_unix_ms = 0;
    bool operator==(const ConstructionEvacuation&) const = default;
};
TERVANIX_RECORD(ConstructionEvacuation,
    field("station", &ConstructionEvacuation::station),
    field("reason", &ConstructionEvacuation::reason),
    field("deadline_unix_ms", &ConstructionEvacuation::deadline_unix_ms));

struct Refused {
    StationRequestKind request = StationRequestKind::PurchaseCharter;
    PlayerStationRefusalReason reason = PlayerStationRefusalReason::InvalidRequest;
    std::optional<StationId> station;
    bool operator==(const Refused&) const = default;
};
TERVANIX_RECORD(Refused,
    field("request", &Refused::request),
    field("reason", &Refused::reason),
    field("station", &Refused::station));

using Factory = Single<"Factory", std::unique_ptr<StationFactoryView>>;

struct FactoryRefused {
    StationId station;
    BoundedString<factory_reason_capacity> reason; // shown unchanged
    bool operator==(const FactoryRefused&) const = default;
};
TERVANIX_RECORD(FactoryRefused, field("station", &FactoryRefused::station), field("reason", &FactoryRefused::reason));

using PlayerStationServerMessage = std::variant<CharterStatus, DirectoryPage, PlacementPreview, PlacementCommitted,
    ExteriorDraft, ExteriorUpdated, StationUpsert, StationRemoved, Management, Draft, DraftDiscarded, History,
    ConstructionEvacuation, Refused, Factory, FactoryRefused>;
TERVANIX_VARIANT(PlayerStationServerMessage);

} // namespace player_station_message

using player_station_message::PlayerStationServerMessage;

// "Invalid station request", "Insufficient credits", ...
const char* refusal_reason_text(PlayerStationRefusalReason reason);
// What a refusal of this kind of request shows: the exterior builder words a
// stale revision its own way; every other pairing is the reason's text.
const char* refusal_text(StationRequestKind request, PlayerStationRefusalReason reason);

// Where a refusal is shown.
enum class RefusalAudience : uint8_t { ExteriorBuilder, FactorySection, StationScreens };
RefusalAudience refusal_audience(StationRequestKind request);

// "Wrong star system", "Keep within 500 m of your ship", "Outside 20 km build
// boundary", "System station limit reached (8)", ...
std::string placement_issue_text(const PlayerStationPlacementIssue& issue);

// "Station 7 evacuation in progress".
std::string evacuation_text(StationId station);

// The charter offer: the price as "2500 cr", whether a purchase may be
// offered (a positive price the credits cover), and "Insufficient credits"
// for a positive price they do not.
std::string charter_price_text(int64_t price);
bool can_purchase_charter(const player_station_message::CharterStatus& status);
std::optional<const char*> charter_shortfall_text(const player_station_message::CharterStatus& status);

// Pages of the owned-station directory, taken in order. A first page starts a
// listing; a later page of another revision, or one with no listing started,
// restarts it from the first page; a page with a next cursor asks for the
// page after it.
struct StationDirectory {
    std::optional<uint64_t> revision; // of the listing being taken in
    std::vector<PlayerStationInfo> stations;
    bool complete = false;

    // The request to send after taking the page in, if any.
    std::optional<station_request::RequestDirectory> take(const OwnedStationDirectoryPage& page);
    // Replaces the record with the same id wherever it is held.
    void upsert(const PlayerStationInfo& info);
    void remove(StationId station);
};

TERVANIX_WIRE_EXTERN(EvacuationReason);
TERVANIX_WIRE_EXTERN(PlayerStationRefusalReason);
TERVANIX_WIRE_EXTERN(PlayerStationPlacementIssue);
TERVANIX_WIRE_EXTERN(OwnedStationDirectoryPage);
TERVANIX_WIRE_EXTERN(PlayerStationServerMessage);

} // namespace tervanix::net
