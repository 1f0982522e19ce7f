#pragma once
// Everything the client knows and wants about the pilot's player stations
// between frames. The server's answers arrive one at a time through
// apply_player_station_message; requests leave only through the outbox, which
// the play session drains at the end of every frame. Every player-station
// screen reads this record, edits its form fields and queues into its outbox.
//
//     apply_player_station_message(session, message, play.game.pilot_id);
//     drain_station_outbox(session, [&](net::StationRequest r) { send(std::move(r)); });

#include "client/player_station/station_builder_hooks.h"
#include "net/player_station_messages.h"
#include "net/station_requests.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client {

using StationClock = std::chrono::steady_clock;
using StationTime = StationClock::time_point;

// How long an outstanding request may wait for its answer before the screens
// stop waiting for it; the server is never asked twice on its account.
inline constexpr std::chrono::seconds station_request_time_limit { 20 };

enum class PreviewState : uint8_t { Needed, Requested };

// Where the zone is, or was when a preview was asked.
struct PlacementSpot {
    double x = 0;       // metres
    double y = 0;       // metres
    double heading = 0; // radians, [0, 2 pi)
    net::ZoneId zone;
    bool operator==(const PlacementSpot&) const = default;
};

// A building zone being placed in the flight view.
struct PlacementSession {
    PreviewState preview_state = PreviewState::Requested;
    net::StationPlacementRequestId preview_id;
    PlacementSpot previewed;
    std::string name;           // the charter form's name, as typed
    std::string allowlist_text; // the charter form's allowlist, as typed
    net::StationAccess access = net::StationAccess::OwnerOnly;
    std::vector<net::PlayerStationPlacementIssue> issues; // of the last accepted preview
    std::optional<StationTime> last_preview_at;
    PlacementSpot current;
    bool preview_pending = false;
    bool commit_pending = false;
};

struct PendingExteriorRequest {
    std::optional<std::pair<uint64_t, uint64_t>> expected; // exterior revision, draft revision
    net::StationId station;
    net::StationRequestKind kind = net::StationRequestKind::RequestExterior;
};

struct StationMarker {
    net::StationId station;
    StationTime at;
};

struct PendingFactoryCommand {
    net::StationId station;
    uint64_t factory_revision = 0;
};

struct EvacuationNotice {
    net::StationId station;
    int64_t deadline_unix_ms = 0;
};

struct LastExterior {
    net::StationId station;
    uint64_t revision = 0;
    uint64_t draft_revision = 0;
};

// When each outstanding marker was first seen by the frame's expiry step.
struct StationMarkerTimes {
    std::optional<std::pair<net::StationRequestKind, StationTime>> pending_request;
    std::optional<std::pair<net::StationId, StationTime>> management_requested;
    std::optional<StationTime> pending_factory_command;
    std::optional<StationTime> exterior_request;
};

struct PlayerStationSession {
    std::optional<uint64_t> directory_revision;
    bool directory_refreshing = false;
    bool directory_open = false;
    std::map<net::StationId, net::PlayerStationInfo> owned_stations;
    std::optional<net::StationId> selected_station;

    uint32_t charter_count = 0;
    int64_t charter_price = 0; // 0 or less: no charter offered
    int64_t credits = 0;
    std::string charter_name_text;
    std::string charter_allowlist_text;
    net::StationAccess charter_access = net::StationAccess::OwnerOnly;

    std::optional<PlacementSession> placement;

    std::optional<net::StationManagementView> management;
    std::optional<net::StationId> management_requested;
    std::optional<net::StationId> management_form_station;
    std::string rename_text;
    std::string allowlist_text;
    bool decommission_confirmed = false;

    std::optional<net::StationFactoryView> factory;
    std::optional<StationMarker> factory_requested;
    std::optional<StationMarker> factory_last_request;
    std::optional<PendingFactoryCommand> pending_factory_command;
    std::optional<std::string> factory_message;

    std::optional<EvacuationNotice> evacuation_notice;
    std::optional<PendingExteriorRequest> exterior_request;
    std::optional<LastExterior> last_exterior;
    std::unique_ptr<OpenStationBuilder> exterior_builder;
    std::unique_ptr<OpenStationBuilder> interior_builder;
    std::optional<std::filesystem::path> assets_root;

    std::optional<std::string> status_message;
    std::optional<net::StationRequestKind> pending_request;
    std::deque<net::StationRequest> outbox;

    StationMarkerTimes marker_times;
    // Filled by the builder windows; the defaults keep a bare record of the
    // open builder so the session's rules hold before any window draws it.
    StationBuilderHooks builders = default_station_builder_hooks();
};

// ---- Queueing ----

// Pushes at the back of the outbox; the kinds that await an answer also
// become the pending request.
void queue_station_request(PlayerStationSession& session, net::StationRequest request);

// "Purchase Charter": a fresh random request id; nothing while a request is pending.
void queue_charter_purchase(PlayerStationSession& session);
bool can_queue_charter_purchase(const PlayerStationSession& session);

// Empties the table and walks the directory again from its first page.
void restart_station_directory(PlayerStationSession& session);
// The "STATIONS" card: opens "My Stations" and restarts the walk.
void open_station_directory(PlayerStationSession& session);

// Asks for the station's management view unless it is held or already asked.
void request_station_management(PlayerStationSession& session, net::StationId station);

// Pops every request, oldest first, and hands each to `send`.
void drain_station_outbox(
    PlayerStationSession& session, const std::function<void(net::StationRequest)>& send);

// Drops the placement and the exterior builder with their requests (death,
// jump, respawn, blocking states); other queued requests stay in order.
void clear_player_station_session(PlayerStationSession& session);

// A new connection (or a lost one): every outstanding marker ends, since no
// answer to it will come.
void reset_station_requests(PlayerStationSession& session);

// Ends markers older than the time limit so no screen waits for ever; a
// pending request that ran out shows "Station service unavailable".
void expire_station_requests(PlayerStationSession& session, StationTime now);

// ---- Server messages ----

void apply_player_station_message(PlayerStationSession& session, const net::PlayerStationServerMessage& message,
    std::optional<net::PilotId> own_pilot);

// Loads the owner panel's rename and allowlist fields from a view of a
// station other than the one they were last loaded from.
void load_management_forms(PlayerStationSession& session, const net::StationManagementView& view);

// ---- Texts ----

// Server text as the station screens show it: no control or bidirectional
// formatting characters, at most 256 bytes.
std::string station_display_text(std::string_view text);

// "Owner only", "Allowlist", "Public".
const char* station_access_summary(net::StationAccess access);

} // namespace tervanix::client
