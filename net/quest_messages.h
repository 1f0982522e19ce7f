/*
 * Defines the values that carry a contract from offer to turn-in. A board lists offers; accepting
 * one quotes its id, the board's cycle and the visit. An accepted contract appears in the log as
 * an ActiveQuestView with an instance id of its own, and abandoning it or turning it in quotes
 * that id and the contract's revision. Tracking works on the log as a whole and quotes the log's
 * revision instead. The three server messages all carry a full log, so a receiver can replace its
 * copy rather than patch it.
 */
#pragma once
// Contracts: QuestServerMessage (a Contracts Agent's board with the pilot's
// log, a new log, or a refusal), read from ServerReliable's Quest variant, and
// QuestClientRequest, the four requests the client sends in ClientReliable's
// Quest variant.
//
// Boards and logs hold their offers and contracts in place with fixed bounds
// (6 offers, 3 active contracts); texts are held in place with byte bounds.

#include "net/bounded.h"
#include "net/codec.h"
#include "net/entity_records.h"
#include "net/ids.h"
#include "net/wire_shapes.h"
#include "net/world_visit.h"

#include <array>
#include <optional>
#include <string_view>
#include <variant>

namespace tervanix::net {

// Names an offer on a board. It is a separate type from QuestInstanceId though both wrap a u128,
// so the compiler rejects one passed where the other is meant.
struct QuestOfferId {
    u128 value = 0;
    auto operator<=>(const QuestOfferId&) const = default;
};
TERVANIX_NEWTYPE(QuestOfferId, value);

// Names one accepted contract. The log's tracked id and the abandon, turn-in and track requests
// use this id, not the offer's.
struct QuestInstanceId {
    u128 value = 0;
    auto operator<=>(const QuestInstanceId&) const = default;
};
TERVANIX_NEWTYPE(QuestInstanceId, value);

using QuestNameText = BoundedString<96>;      // display names and titles
using QuestResourceText = BoundedString<64>;  // a resource's id in the game data
using QuestBriefingText = BoundedString<384>;

struct QuestZoneView {
    ZoneId id;
    QuestNameText display;
    bool operator==(const QuestZoneView&) const = default;
};
// The field list is written by hand, while the defaulted operator== covers members by itself. A
// member added to a struct therefore needs its own entry in the record below it.
TERVANIX_RECORD(QuestZoneView, field("id", &QuestZoneView::id), field("display", &QuestZoneView::display));

// Carries its zone by value, so a station can be shown with its system's name without a further
// lookup.
struct QuestStationView {
    StationId id;
    QuestNameText display;
    QuestZoneView zone;
    bool operator==(const QuestStationView&) const = default;
};
TERVANIX_RECORD(QuestStationView,
    field("id", &QuestStationView::id),
    field("display", &QuestStationView::display),
    field("zone", &QuestStationView::zone));

struct QuestResourceView {
    QuestResourceText id;
    QuestNameText display;
    bool operator==(const QuestResourceView&) const = default;
};
TERVANIX_RECORD(QuestResourceView, field("id", &QuestResourceView::id), field("display", &QuestResourceView::display));

TERVANIX_ENUM(QuestTier, uint8_t, Routine, Frontier, Hazardous);

namespace quest_objective {

// The goal half of an extraction contract. quest_progress has a struct of the same name for the
// amount reached, which is why each set sits in its own namespace and only the variants are
// brought out.
struct Extract {
    QuestResourceView resource;
    QuestZoneView target; // the star system to mine in
    uint32_t units = 0;
    bool operator==(const Extract&) const = default;
};
TERVANIX_RECORD(Extract, field("resource", &Extract::resource), field("target", &Extract::target),
    field("units", &Extract::units));

// Unlike the other three objectives, this one names a station rather than a bare zone; the zone is
// found inside destination.
struct Supply {
    QuestResourceView resource;
    QuestStationView destination;
    uint32_t units = 0;
    bool operator==(const Supply&) const = default;
};
TERVANIX_RECORD(Supply, field("resource", &Supply::resource), field("destination", &Supply::destination),
    field("units", &Supply::units));

// The goal is count, compared with kills in quest_progress::Bounty; both are whole numbers of the
// same type.
struct Bounty {
    QuestZoneView target; // the star system to hunt in
    NpcFaction faction = NpcFaction::Civilian;
    std::optional<NpcRole> role; // absent: any role
    uint32_t count = 0;
    bool operator==(const Bounty&) const = default;
};
TERVANIX_RECORD(Bounty, field("target", &Bounty::target), field("faction", &Bounty::faction),
    field("role", &Bounty::role), field("count", &Bounty::count));

struct Survey {
    QuestZoneView target;
    // The braces zero both coordinates, so a default survey is centred on the origin. The
    // defaulted comparison is exact on these doubles, and a NaN makes a survey unequal even to
    // itself.
    std::array<double, 2> position {}; // metres in the system's plane
    double radius = 0;                 // metres
    uint32_t dwell_ms = 0;             // time to stay within the radius
    bool operator==(const Survey&) const = default;
};
TERVANIX_RECORD(Survey, field("target", &Survey::target), field("position", &Survey::position),
    field("radius", &Survey::radius), field("dwell_ms", &Survey::dwell_ms));

using QuestObjectiveView = std::variant<Extract, Supply, Bounty, Survey>;
// A default-constructed objective holds Extract, the first alternative. The order here is the same
// as in QuestProgressView; keep the two aligned, so that index() means the same kind in both.
TERVANIX_VARIANT(QuestObjectiveView);

} // namespace quest_objective

using quest_objective::QuestObjectiveView;

// Credits are signed and technology points are not, so take care when mixing the two in
// arithmetic: a negative credit value converted to uint64_t becomes a huge number.
struct QuestRewardView {
    int64_t credits = 0;
    uint64_t technology_points = 0;
    bool operator==(const QuestRewardView&) const = default;
};
TERVANIX_RECORD(QuestRewardView,
    field("credits", &QuestRewardView::credits),
    field("technology_points", &QuestRewardView::technology_points));

// Shared by offers and active contracts. Each holds its own copy, so an accepted contract can
// still be shown in full after the board that offered it has been replaced.
struct QuestDetailsView {
    QuestStationView issuer; // a contract is turned in at its issuer
    QuestNameText title;
    QuestBriefingText briefing;
    QuestTier tier = QuestTier::Routine;
    QuestObjectiveView objective;
    QuestRewardView reward;
    bool operator==(const QuestDetailsView&) const = default;
};
TERVANIX_RECORD(QuestDetailsView,
    field("issuer", &QuestDetailsView::issuer),
    field("title", &QuestDetailsView::title),
    field("briefing", &QuestDetailsView::briefing),
    field("tier", &QuestDetailsView::tier),
    field("objective", &QuestDetailsView::objective),
    field("reward", &QuestDetailsView::reward));

// The order is also the index into the table in quest_ineligible_text: a new reason needs a line
// at the same position there.
TERVANIX_ENUM(QuestIneligibleReason, uint8_t, AcceptedThisCycle, ActiveLimitReached, OverlapsActiveQuest);

namespace quest_eligibility {
using Eligible = Unit<"Eligible">;
using Ineligible = Single<"Ineligible", QuestIneligibleReason>;
} // namespace quest_eligibility

using QuestEligibility = std::variant<quest_eligibility::Eligible, quest_eligibility::Ineligible>;
// Eligible comes first, so a default-constructed offer counts as eligible until a value is
// assigned. The reason exists only in the Ineligible alternative; check which one is held before
// reading it.
TERVANIX_VARIANT(QuestEligibility);

struct QuestOfferView {
    QuestOfferId id;
    QuestDetailsView details;
    QuestEligibility eligibility;
    bool operator==(const QuestOfferView&) const = default;
};
TERVANIX_RECORD(QuestOfferView,
    field("id", &QuestOfferView::id),
    field("details", &QuestOfferView::details),
    field("eligibility", &QuestOfferView::eligibility));

inline constexpr size_t QUEST_BOARD_OFFERS_MAX = 6;
// The refusal text for ActiveLimitReached spells this limit out as "three", so a change here needs
// a change of that line too.
inline constexpr size_t QUEST_ACTIVE_MAX = 3;

struct QuestBoardView {
    QuestStationView station;
    uint64_t cycle = 0; // offers belong to one cycle; an acceptance quotes it
    // Milliseconds since the Unix epoch, a point in time and not a remaining duration; a countdown
    // has to subtract the current time.
    uint64_t refresh_at_unix_ms = 0;
    FixedVec<QuestOfferView, QUEST_BOARD_OFFERS_MAX> offers;
    bool operator==(const QuestBoardView&) const = default;
};
TERVANIX_RECORD(QuestBoardView,
    field("station", &QuestBoardView::station),
    field("cycle", &QuestBoardView::cycle),
    field("refresh_at_unix_ms", &QuestBoardView::refresh_at_unix_ms),
    field("offers", &QuestBoardView::offers));

namespace quest_progress {
// Progress is a double while the goal in quest_objective::Extract is a whole number, so fractions
// can be shown, such as 12.5 of 20 units.
struct Extract {
    double units = 0;
    bool operator==(const Extract&) const = default;
};
TERVANIX_RECORD(Extract, field("units", &Extract::units));
struct Supply {
    double available_units = 0;
    bool operator==(const Supply&) const = default;
};
TERVANIX_RECORD(Supply, field("available_units", &Supply::available_units));
struct Bounty {
    uint32_t kills = 0;
    bool operator==(const Bounty&) const = default;
};
TERVANIX_RECORD(Bounty, field("kills", &Bounty::kills));
// Milliseconds, the same unit as the goal's dwell_ms: 15000 against a goal of 60000 is a quarter
// of the stay.
struct Survey {
    uint32_t dwell_ms = 0;
    bool operator==(const Survey&) const = default;
};
TERVANIX_RECORD(Survey, field("dwell_ms", &Survey::dwell_ms));

using QuestProgressView = std::variant<Extract, Supply, Bounty, Survey>;
// Nothing in the types ties this alternative to the one in the contract's objective. Code that
// reads both must check each variant, not infer one from the other.
TERVANIX_VARIANT(QuestProgressView);
} // namespace quest_progress

using quest_progress::QuestProgressView;

TERVANIX_ENUM(QuestStatus, uint8_t, Active, ReadyToTurnIn);

// Keeps two ids: id for requests about this contract, offer_id for the offer it came from.
// accepted_cycle belongs with the latter, as offers are tied to a cycle.
struct ActiveQuestView {
    QuestInstanceId id;
    QuestOfferId offer_id;
    uint64_t accepted_cycle = 0;
    QuestDetailsView details;
    QuestProgressView progress;
    QuestStatus status = QuestStatus::Active;
    uint64_t revision = 0; // abandon and turn-in quote it
    bool operator==(const ActiveQuestView&) const = default;
};
TERVANIX_RECORD(ActiveQuestView,
    field("id", &ActiveQuestView::id),
    field("offer_id", &ActiveQuestView::offer_id),
    field("accepted_cycle", &ActiveQuestView::accepted_cycle),
    field("details", &ActiveQuestView::details),
    field("progress", &ActiveQuestView::progress),
    field("status", &ActiveQuestView::status),
    field("revision", &ActiveQuestView::revision));

struct QuestLogView {
    uint64_t revision = 0; // a track request quotes it
    // May hold an id that is absent from active, which the types do not prevent; find_active_quest
    // handles that case by returning null.
    std::optional<QuestInstanceId> tracked;
    FixedVec<ActiveQuestView, QUEST_ACTIVE_MAX> active;
    bool operator==(const QuestLogView&) const = default;
};
TERVANIX_RECORD(QuestLogView,
    field("revision", &QuestLogView::revision),
    field("tracked", &QuestLogView::tracked),
    field("active", &QuestLogView::active));

// Lists the kinds in the same order as the alternatives of QuestClientRequest. Refused uses it to
// say which request was turned down.
TERVANIX_ENUM(QuestRequestKind, uint8_t, Accept, Abandon, TurnIn, Track);

// The order is the index into the table in quest_refusal_text, which has one line for each of
// these reasons. Add, remove or move both together.
TERVANIX_ENUM(QuestRefusalReason, uint8_t, InvalidRequest, StaleVisit, ContractsAgentRequired, BoardUnavailable,
    StaleBoard, OfferNotFound, AcceptedThisCycle, ActiveLimitReached, OverlapsActiveQuest, QuestNotFound,
    StaleRevision, WrongIssuer, NotReady, InsufficientSupply, InvalidTrackingTarget, RewardOverflow, Internal);

namespace quest_server {

struct Board {
    WorldVisit visit; // the Contracts Agent visit the board belongs to
    QuestBoardView board;
    QuestLogView log;
    bool operator==(const Board&) const = default;
};
TERVANIX_RECORD(Board, field("visit", &Board::visit), field("board", &Board::board), field("log", &Board::log));

struct Log {
    QuestLogView log;
    bool operator==(const Log&) const = default;
};
TERVANIX_RECORD(Log, field("log", &Log::log));

// Visit and board are optional, but the log is not, so a refusal also brings the current
// contracts. An absent board says nothing about the offers and is not an empty board.
struct Refused {
    QuestRequestKind request = QuestRequestKind::Accept;
    QuestRefusalReason reason = QuestRefusalReason::InvalidRequest;
    std::optional<WorldVisit> visit;     // when the server names the visit
    std::optional<QuestBoardView> board; // the board as it stands now, when sent
    QuestLogView log;
    bool operator==(const Refused&) const = default;
};
TERVANIX_RECORD(Refused,
    field("request", &Refused::request),
    field("reason", &Refused::reason),
    field("visit", &Refused::visit),
    field("board", &Refused::board),
    field("log", &Refused::log));

using QuestServerMessage = std::variant<Board, Log, Refused>;
TERVANIX_VARIANT(QuestServerMessage);

} // namespace quest_server

using quest_server::QuestServerMessage;

namespace quest_request {

// The offer id alone is not enough: visit and cycle say which board the pilot was looking at, and
// StaleVisit and StaleBoard are the matching refusals.
struct Accept {
    WorldVisit visit;
    QuestOfferId offer;
    uint64_t cycle = 0; // of the board that showed the offer
    bool operator==(const Accept&) const = default;
};
TERVANIX_RECORD(Accept, field("visit", &Accept::visit), field("offer", &Accept::offer), field("cycle", &Accept::cycle));

struct Abandon {
    WorldVisit visit;
    QuestInstanceId quest;
    // Copied from ActiveQuestView::revision, not from the log's revision; both are plain uint64_t,
    // so the compiler will not catch a mix-up.
    uint64_t revision = 0;
    bool operator==(const Abandon&) const = default;
};
TERVANIX_RECORD(Abandon, field("visit", &Abandon::visit), field("quest", &Abandon::quest),
    field("revision", &Abandon::revision));

// Has the same members as Abandon, yet must stay a distinct type: the variant tells the two
// requests apart by type alone.
struct TurnIn {
    WorldVisit visit;
    QuestInstanceId quest;
    uint64_t revision = 0;
    bool operator==(const TurnIn&) const = default;
};
TERVANIX_RECORD(TurnIn, field("visit", &TurnIn::visit), field("quest", &TurnIn::quest),
    field("revision", &TurnIn::revision));

// Carries no visit, unlike the other three requests, so it can be built away from a Contracts
// Agent. log_revision comes from QuestLogView::revision.
struct Track {
    std::optional<QuestInstanceId> quest; // absent: stop tracking
    uint64_t log_revision = 0;
    bool operator==(const Track&) const = default;
};
TERVANIX_RECORD(Track, field("quest", &Track::quest), field("log_revision", &Track::log_revision));

using QuestClientRequest = std::variant<Accept, Abandon, TurnIn, Track>;
TERVANIX_VARIANT(QuestClientRequest);

} // namespace quest_request

using quest_request::QuestClientRequest;

// The lines the contract windows show.
std::string_view quest_ineligible_text(QuestIneligibleReason reason);
std::string_view quest_refusal_text(QuestRefusalReason reason);

// The contract the log tracks, when it tracks one that is in its active list.
const ActiveQuestView* find_active_quest(const QuestLogView& log);

// Each line here has a TERVANIX_WIRE_INSTANTIATE partner in the source file; keep the two lists
// the same.
TERVANIX_WIRE_EXTERN(QuestServerMessage);
TERVANIX_WIRE_EXTERN(QuestClientRequest);
TERVANIX_WIRE_EXTERN(QuestBoardView);
TERVANIX_WIRE_EXTERN(QuestLogView);
TERVANIX_WIRE_EXTERN(QuestDetailsView);

} // namespace tervanix::net
