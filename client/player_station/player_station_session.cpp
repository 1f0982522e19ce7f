/*
 * Holds the client's half of the station dialogue with the server. Requests go through
 * queue_station_request into the outbox, which drain_station_outbox empties into a sender, while
 * marks in the session record which answers are awaited. apply_player_station_message hands each
 * server message to one apply function, which updates the session, opens or closes builders and
 * clears the marks it settles; placement and exterior answers that match no mark are dropped.
 * expire_station_requests has to be called regularly, as it is what ends a wait the server never
 * answers. All state sits in the session passed in.
 */
#include "client/player_station/player_station_session.h"

#include "common/logging.h"
#include "common/utf8.h"
#include "station_exterior/construction.h"
#include "sim/flight_model.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

namespace psm = net::player_station_message;
namespace req = net::station_request;
using SessionKind = net::StationRequestKind;

constexpr const char* invalid_exterior_text = "The server returned an invalid exterior draft";
constexpr const char* stale_exterior_text = "Exterior changed; close and reopen the builder to reload";
constexpr const char* draft_saved_text = "Draft saved";
constexpr const char* timed_out_text = "Station service unavailable";
constexpr size_t display_text_bytes = 256;

spdlog::logger& station_log()
{
    return log::logger("client::player_station");
}

// The kinds whose answer the station screens wait for.
bool sets_pending_request(SessionKind kind)
{
    // The remaining kinds are tracked elsewhere: exterior requests in exterior_request, management
    // in management_requested, the directory walk in directory_refreshing, previews in the
    // placement and factory work in its own fields.
    switch (kind) {
    case SessionKind::PurchaseCharter:
    case SessionKind::CommitPlacement:
    case SessionKind::SetAccess:
    case SessionKind::SetAllowlist:
    case SessionKind::Rename:
    case SessionKind::SetConstructionClosed:
    case SessionKind::Decommission:
    case SessionKind::RequestDraft:
    case SessionKind::SaveDraft:
    case SessionKind::CommitDraft:
    case SessionKind::RequestHistory:
    case SessionKind::RollbackLayout:
        return true;
    default:
        return false;
    }
}

// The requests that belong to the placement or the exterior builder.
bool is_placement_or_exterior(SessionKind kind)
{
    // CommitPlacement is also a pending kind, so clear_player_station_session has to drop the
    // pending mark as well when it uses this test.
    return kind == SessionKind::PreviewPlacement || kind == SessionKind::CommitPlacement || kind == SessionKind::RequestExterior
        || kind == SessionKind::SaveExterior || kind == SessionKind::PublishExterior;
}

bool is_exterior(SessionKind kind)
{
    return kind == SessionKind::RequestExterior || kind == SessionKind::SaveExterior || kind == SessionKind::PublishExterior;
}

bool is_factory(SessionKind kind)
{
    return kind == SessionKind::RequestFactory || kind == SessionKind::FactoryCommand;
}


bool same_heading(double a, double b)
{
    // The difference is wrapped before its size is taken, so headings on either side of the wrap
    // point still compare as close. A heading that is not finite matches nothing.
    return std::isfinite(a) && std::isfinite(b) && std::abs(sim::wrap_angle(a - b)) < net::placement_heading_tolerance;
}

bool session_same_spot(const PlacementSpot& spot, const net::StationPlacement& placement)
{
    // Position must be exactly equal and only the heading has a tolerance, so a preview for even a
    // slightly different spot is not taken for this one.
    return spot.zone == placement.zone && spot.x == placement.pos.x && spot.y == placement.pos.y
        && same_heading(spot.heading, placement.heading);
}

bool builder_for(const std::unique_ptr<OpenStationBuilder>& builder, net::StationId station)
{
    return builder && builder->station == station;
}

void show_exterior_builder_text(PlayerStationSession& session, const std::string& text)
{
    if (!session.exterior_builder)
        return;
    // Every text shown this way ends a wait, by refusal, timeout or a bad draft, so the builder is
    // released along with it.
    session.exterior_builder->busy = false;
    session.exterior_builder->status_line = text;
}

void close_exterior_builder(PlayerStationSession& session)
{
    session.exterior_builder.reset();
}

bool exterior_document_fits(const net::Footprint& footprint, const net::Document& document)
{
    // Only the verdict is used; callers go on with the document as it arrived.
    return station_exterior::validate_document(footprint, document).has_value();
}

std::string owned_station_name(const PlayerStationSession& session, net::StationId station, std::string fallback)
{
    if (auto const found = session.owned_stations.find(station); found != session.owned_stations.end())
        return std::string(found->second.name.view());
    return fallback;
}

// ---- the answers, one function per variant ----

void apply_charter_status(PlayerStationSession& session, const psm::CharterStatus& status)
{
    session.charter_count = status.count;
    session.charter_price = status.price;
    session.credits = status.credits;
    // Ends the pending wait whatever its kind, as PurchaseCharter has no answer of its own in the
    // dispatch.
    session.pending_request.reset();
}

void apply_directory_page(PlayerStationSession& session, const net::OwnedStationDirectoryPage& page)
{
    // A page without a cursor is the first of a walk: it empties the map and fixes the revision
    // that later pages must carry. If the walk began at revision 7 and a following page says 8,
    // the rows gathered so far may be outdated.
    if (!page.after) {
        session.owned_stations.clear();
        session.directory_revision = page.directory_revision;
    } else if (session.directory_revision != page.directory_revision) {
        // The directory changed during the walk: start again from the top.
        restart_station_directory(session);
        // The restart has already cleared the map and queued a new first page; going on would mix
        // these rows into the new walk.
        return;
    }
    // A station update may have added the same station during the walk, so entries are
    // overwritten, not assumed new.
    for (const net::PlayerStationInfo& info : page.stations)
        session.owned_stations.insert_or_assign(info.id, info);
    // The next page is asked for with the walk's own revision. The refreshing flag falls only on
    // the last page, so the spinner covers the whole walk.
    if (page.next)
        queue_station_request(
            session, req::RequestDirectory { .after = page.next, .directory_revision = session.directory_revision });
    else
        session.directory_refreshing = false;
}

void apply_placement_preview(PlayerStationSession& session, const psm::PlacementPreview& preview)
{
    auto& placement = session.placement;
    // A placement that has since been closed, moved on or timed out no longer wants this answer.
    if (!placement || placement->preview_state != PreviewState::Requested || !placement->preview_pending)
        return;
    // Both the id and the spot must be those of the latest preview, otherwise issues found at an
    // earlier position would be shown for the current one.
    if (preview.request != placement->preview_id || !session_same_spot(placement->previewed, preview.placement))
        return;
    // The state stays at Requested, which apply_placement_committed later demands; only the wait
    // ends.
    placement->preview_pending = false;
    placement->issues.assign(preview.issues.begin(), preview.issues.end());
}

// An accepted exterior view for a station: open or reload the builder.
void take_exterior_draft(PlayerStationSession& session, const net::StationExteriorDraftView& view)
{
    // Shared exit for a document that does not fit its footprint: the wait ends and the same text
    // goes to the directory window and to an open builder.
    auto const fail = [&] {
        session.exterior_request.reset();
        session.status_message = invalid_exterior_text;
        show_exterior_builder_text(session, invalid_exterior_text);
    };
    // Checked before any builder sees the document, so a bad one neither opens a builder nor
    // replaces what an open one shows.
    if (!exterior_document_fits(view.footprint, view.document))
        return fail();
    if (!session.exterior_builder) {
        std::string const name = owned_station_name(session, view.station, view.document.name);
        if (auto opened = session.builders.open_exterior_builder(
                session, view.station, name, view.document, view.footprint);
            !opened) {
            // A failed opening ends the wait and shows the error. It returns before last_exterior
            // and directory_open change, so the directory stays open to show it.
            session.exterior_request.reset();
            session.status_message = station_display_text(opened.error().one_line());
            return;
        }
    } else if (session.exterior_builder->station == view.station) {
        // The builder is already open on this station, so the view replaces its document in place.
        session.builders.reload_exterior_builder_document(session, view);
        session.exterior_builder->busy = false;
        session.exterior_builder->status_line = draft_saved_text;
    }
    // Reached only after a successful opening or reload, so the recorded revisions do not come
    // from a rejected view.
    session.last_exterior = LastExterior { view.station, view.revision, view.draft_revision };
    session.exterior_request.reset();
    session.directory_open = false;
    session.status_message.reset();
}

void apply_exterior_draft(PlayerStationSession& session, const net::StationExteriorDraftView& view)
{
    // Drafts nobody asked for, or for another station than the one awaited, are ignored.
    auto const& request = session.exterior_request;
    if (!request || request->station != view.station)
        return;
    switch (request->kind) {
    case SessionKind::RequestExterior:
        // An opened draft must have a draft revision above 0; this answer is treated like an
        // invalid document.
        if (view.draft_revision == 0) {
            session.exterior_request.reset();
            session.status_message = invalid_exterior_text;
            show_exterior_builder_text(session, invalid_exterior_text);
            return;
        }
        break;
    case SessionKind::SaveExterior:
        // A save is confirmed by the same published revision with a higher draft revision. With
        // {4, 9} expected, {4, 10} is accepted, while {4, 9} is the old draft and {5, 1} rests on
        // another publish. A mismatch leaves the mark in place, and the wait goes on until a
        // fitting answer, a refusal or the timeout.
        if (!request->expected || view.revision != request->expected->first
            || view.draft_revision <= request->expected->second)
            return;
        break;
    // A publish is answered by an exterior update, not by a draft, so a draft arriving meanwhile
    // must not end that wait.
    default:
        return;
    }
    take_exterior_draft(session, view);
}

void apply_exterior_updated(PlayerStationSession& session, const net::StationExteriorView& view)
{
    // Only the publish this client is waiting for closes the builder; other updates leave it and
    // its unsaved work alone.
    auto const& request = session.exterior_request;
    if (!request || request->kind != SessionKind::PublishExterior || !request->expected || request->station != view.station)
        return;
    // Any later revision will do: with 4 expected, both 5 and 7 pass and 4 does not. A view
    // without a document proves nothing and is skipped.
    if (request->expected->first >= view.revision || !view.document)
        return;
    if (!exterior_document_fits(view.footprint, *view.document))
        return;
    // The server may have normalised the document; the flight view shows the
    // published one, so the builder closes on any newer publish of its station.
    close_exterior_builder(session);
    // The remembered draft revisions belong to the builder just closed.
    session.last_exterior.reset();
    session.exterior_request.reset();
    session.status_message.reset();
}

void apply_placement_committed(PlayerStationSession& session, const psm::PlacementCommittedBody& commit,
    std::optional<net::PilotId> own_pilot)
{
    auto const& placement = session.placement;
    // The wait must still be on: expire_station_requests clears commit_pending, so a claim
    // arriving after the timeout is not applied here.
    if (!placement || placement->preview_state != PreviewState::Requested || !placement->commit_pending)
        return;
    // The commit carries the id of the preview it was based on, which ties the answer to the spot
    // the player saw.
    if (commit.request != placement->preview_id)
        return;
    // An unknown own pilot counts as a mismatch, since ownership cannot be confirmed. The marks
    // stay set and run into the timeout.
    if (!own_pilot || *own_pilot != commit.info.owner) {
        station_log().warn("a claim for another pilot was dropped");
        return;
    }
    // The server's values win: a station it placed slightly elsewhere or named
    // otherwise is still ours, and only the difference is worth a log line.
    PlacementSpot const placed { commit.info.pos.x, commit.info.pos.y, commit.info.heading, commit.info.zone };
    if (!(placed.zone == placement->current.zone && placed.x == placement->current.x
            && placed.y == placement->current.y && same_heading(placed.heading, placement->current.heading)))
        station_log().warn("the claimed site differs from the placement shown; the server's is kept");
    // The typed text may not be a valid name at all, so it is validated before the comparison, and
    // a failure counts as a difference.
    auto const name = net::validate_station_name(placement->name);
    if (!name || name->view() != commit.info.name.view())
        station_log().warn("the claimed station's name differs from the one typed; the server's is kept");
    // Only logged here: the station is still taken over, and the foreign exterior is left aside
    // further down.
    if (commit.exterior.station != commit.info.id)
        station_log().warn("the claim's exterior names another station");

    session.owned_stations.insert_or_assign(commit.info.id, commit.info);
    // The local name placement refers to this optional, so everything needed from it must be read
    // before this line.
    session.placement.reset();
    session.pending_request.reset();
    // The form returns to its defaults so that the next charter does not start with this station's
    // name and access.
    session.charter_name_text.clear();
    session.charter_allowlist_text.clear();
    session.charter_access = net::StationAccess::OwnerOnly;
    if (commit.exterior.station != commit.info.id)
        return;
    // No request is sent. The mark stands in for one, so that the draft delivered with the claim
    // passes the station and kind checks in apply_exterior_draft and opens the builder by the
    // usual path.
    session.exterior_request = PendingExteriorRequest { .expected = std::nullopt, .station = commit.info.id,
        .kind = SessionKind::RequestExterior };
    apply_exterior_draft(session, commit.exterior);
}

void apply_station_upsert(
    PlayerStationSession& session, const net::PlayerStationInfo& info, std::optional<net::PilotId> own_pilot)
{
    // Own stations are added or updated. Others are updated only if already listed, so strangers'
    // stations do not enter the directory.
    if (own_pilot && *own_pilot == info.owner)
        session.owned_stations.insert_or_assign(info.id, info);
    else if (auto found = session.owned_stations.find(info.id); found != session.owned_stations.end())
        found->second = info;
    // Keeps the metadata revision current, which the decommission request sends along.
    if (session.management && session.management->info.id == info.id)
        session.management->info = info;
    // Commits and rollbacks of a layout have no message of their own; a station update while one
    // of them is pending is taken as its success. An empty pending_request equals neither kind.
    bool const layout_change_done = session.pending_request == SessionKind::CommitDraft
        || session.pending_request == SessionKind::RollbackLayout;
    if (builder_for(session.interior_builder, info.id) && layout_change_done) {
        session.interior_builder.reset();
        session.pending_request.reset();
        // Clears an older mark first, so that a fresh request can go out for this station. If its
        // management view is already held, the info was updated above and no request is needed.
        session.management_requested.reset();
        if (!(session.management && session.management->info.id == info.id)) {
            session.management_requested = info.id;
            queue_station_request(session, req::RequestManagement { { info.id } });
        }
    }
}

void apply_station_removed(PlayerStationSession& session, net::StationId station)
{
    session.owned_stations.erase(station);
    // A removal is the success answer to a decommission, so the wait and its message end here.
    if (session.pending_request == SessionKind::Decommission) {
        session.pending_request.reset();
        session.status_message.reset();
    }
    if (session.selected_station == station)
        session.selected_station.reset();
    // The view, its request mark and the pending command go together, otherwise a command could
    // wait on a station that is gone.
    if (session.factory && session.factory->station == station) {
        session.factory.reset();
        session.factory_requested.reset();
        session.pending_factory_command.reset();
    }
    if (session.management && session.management->info.id == station)
        session.management.reset();
    if (builder_for(session.interior_builder, station))
        session.interior_builder.reset();
    // Any of the three may exist without the others, for example a request still waiting before a
    // builder has opened. The test is made before the resets below change what it reads.
    bool const exterior_here = builder_for(session.exterior_builder, station)
        || (session.last_exterior && session.last_exterior->station == station)
        || (session.exterior_request && session.exterior_request->station == station);
    if (exterior_here) {
        close_exterior_builder(session);
        session.last_exterior.reset();
        session.exterior_request.reset();
    }
}

void apply_management(PlayerStationSession& session, const net::StationManagementView& view)
{
    session.management_requested.reset();
    // Rename and access changes have no message of their own in the dispatch, so a management view
    // ends their wait.
    session.pending_request.reset();
    load_management_forms(session, view);
    session.management = view;
}

void apply_draft(PlayerStationSession& session, const net::StationDraftView& draft)
{
    // The name comes from the management view if it is for this station, then from the owned
    // stations, and is plain "Station" if neither knows it.
    std::string name = "Station";
    if (session.management && session.management->info.id == draft.station)
        name = std::string(session.management->info.name.view());
    else
        name = owned_station_name(session, draft.station, name);
    // A builder already open on this station takes the new draft in place; otherwise one is
    // opened.
    if (builder_for(session.interior_builder, draft.station))
        session.builders.replace_builder_draft(session, draft);
    else
        session.builders.open_interior_builder(session, draft, std::move(name), session.assets_root);
    session.pending_request.reset();
}

void apply_history(PlayerStationSession& session, const net::StationLayoutHistoryView& history)
{
    if (builder_for(session.interior_builder, history.station))
        session.builders.show_builder_history(session, history);
    // Cleared even when no builder shows the history, or the screens would keep waiting for an
    // answer that has come.
    session.pending_request.reset();
}

void apply_refused(PlayerStationSession& session, const psm::Refused& refused)
{
    std::string text = net::refusal_reason_text(refused.reason);
    // Refusals take one of three routes, exterior, factory or the rest, each touching only its own
    // marks and message, so a refused factory command does not end a pending rename.
    if (is_exterior(refused.request)) {
        auto const& request = session.exterior_request;
        // Station and kind must both match the open request; a late refusal of an earlier one
        // would otherwise cancel the current wait.
        if (!request || !refused.station || *refused.station != request->station || refused.request != request->kind)
            return;
        if (refused.reason == net::PlayerStationRefusalReason::StaleRevision)
            text = stale_exterior_text;
        session.exterior_request.reset();
        session.status_message = text;
        show_exterior_builder_text(session, text);
        return;
    }
    if (is_factory(refused.request)) {
        session.factory_message = text;
        session.pending_factory_command.reset();
        session.factory_requested.reset();
        return;
    }
    session.status_message = text;
    session.pending_request.reset();
    session.management_requested.reset();
    if (auto& placement = session.placement) {
        // A refused preview, or a commit refused because of the spot itself, makes the last
        // preview worthless. Any other commit refusal leaves the preview standing, so the player
        // can try again without a new one.
        bool const preview_again = refused.request == SessionKind::PreviewPlacement
            || (refused.request == SessionKind::CommitPlacement
                && (refused.reason == net::PlayerStationRefusalReason::InvalidPlacement
                    || refused.reason == net::PlayerStationRefusalReason::StalePlacement));
        if (refused.request == SessionKind::CommitPlacement)
            placement->commit_pending = false;
        if (preview_again) {
            placement->preview_state = PreviewState::Needed;
            placement->preview_pending = false;
            placement->last_preview_at.reset();
        }
    }
    // The interior builder shows the text too, but only if the refusal names its station.
    if (refused.station && builder_for(session.interior_builder, *refused.station))
        session.builders.show_builder_notice(session, text);
}

void apply_factory(PlayerStationSession& session, const net::StationFactoryView& view)
{
    if (session.factory_requested && session.factory_requested->station == view.station)
        session.factory_requested.reset();
    // A command counts as done once the factory's revision differs from the one it was issued at:
    // issued at 12, a view at 12 keeps it waiting and one at 13 ends it.
    if (auto const& command = session.pending_factory_command;
        command && command->station == view.station && command->factory_revision != view.state.revision)
        session.pending_factory_command.reset();
    // Stored whatever station it is for, replacing the previous view.
    session.factory = view;
}

void apply_factory_refused(PlayerStationSession& session, const psm::FactoryRefused& refused)
{
    // This reason is text from the server, so it goes through station_display_text, unlike the
    // fixed texts of apply_refused.
    session.factory_message = station_display_text(refused.reason.view());
    if (session.pending_factory_command && session.pending_factory_command->station == refused.station)
        session.pending_factory_command.reset();
    session.factory_requested.reset();
}

} // namespace

// ---- queueing ----

void queue_station_request(PlayerStationSession& session, net::StationRequest request)
{
    // Read before the request is moved into the outbox.
    SessionKind const kind = net::station_request_kind(request);
    // There is one mark for all these kinds, so a second request replaces the first as the one
    // being waited for.
    if (sets_pending_request(kind))
        session.pending_request = kind;
    session.outbox.push_back(std::move(request));
}

bool can_queue_charter_purchase(const PlayerStationSession& session)
{
    // A price of 0 blocks the purchase whatever the credits. At a price of 500, 500 credits are
    // enough and 499 are not.
    return !session.pending_request && session.charter_price > 0 && session.credits >= session.charter_price;
}

void queue_charter_purchase(PlayerStationSession& session)
{
    // Stops a double click from buying twice. Price and credits are not looked at here;
    // can_queue_charter_purchase answers for them.
    if (session.pending_request)
        return;
    queue_station_request(session, req::PurchaseCharter { net::next_station_request_id() });
}

void restart_station_directory(PlayerStationSession& session)
{
    session.owned_stations.clear();
    session.directory_refreshing = true;
    // With no revision held, the walk takes its revision from the first page.
    session.directory_revision.reset();
    queue_station_request(session, req::RequestDirectory {});
}

void open_station_directory(PlayerStationSession& session)
{
    session.directory_open = true;
    restart_station_directory(session);
}

void request_station_management(PlayerStationSession& session, net::StationId station)
{
    if (session.management && session.management->info.id == station)
        return;
    // The same station is not asked for twice while an answer is due. expire_station_requests
    // lifts the mark if none comes, and then it can be asked for again.
    if (session.management_requested == station)
        return;
    session.management_requested = station;
    queue_station_request(session, req::RequestManagement { { station } });
}

void drain_station_outbox(PlayerStationSession& session, const std::function<void(net::StationRequest)>& send)
{
    while (!session.outbox.empty()) {
        net::StationRequest request = std::move(session.outbox.front());
        // Removed before sending, so send may itself queue requests: they join the end and go out
        // in this same loop, in order.
        session.outbox.pop_front();
        send(std::move(request));
    }
}

void clear_player_station_session(PlayerStationSession& session)
{
    // Ends the placement and the exterior builder with all they wait for. Owned stations,
    // management, factory and the interior builder stay.
    session.placement.reset();
    close_exterior_builder(session);
    session.exterior_request.reset();
    session.last_exterior.reset();
    if (session.pending_request && is_placement_or_exterior(*session.pending_request)) {
        session.pending_request.reset();
        session.status_message.reset();
    }
    // Requests not yet sent are withdrawn too, or their answers would come for screens already
    // closed.
    std::erase_if(session.outbox,
        [](const net::StationRequest& request) { return is_placement_or_exterior(net::station_request_kind(request)); });
}

// Forgets every awaited answer but keeps the screens and their contents. Builders become usable
// again and a placement asks for a new preview. The outbox is left as it is.
void reset_station_requests(PlayerStationSession& session)
{
    session.pending_request.reset();
    session.management_requested.reset();
    session.factory_requested.reset();
    session.factory_last_request.reset();
    session.pending_factory_command.reset();
    session.exterior_request.reset();
    session.directory_refreshing = false;
    if (session.placement) {
        session.placement->commit_pending = false;
        session.placement->preview_pending = false;
        session.placement->preview_state = PreviewState::Needed;
        session.placement->last_preview_at.reset();
    }
    if (session.exterior_builder)
        session.exterior_builder->busy = false;
    if (session.interior_builder)
        session.interior_builder->busy = false;
    // The start times go with the marks; a new request of the same kind could otherwise inherit an
    // old start and expire early.
    session.marker_times = {};
}

void expire_station_requests(PlayerStationSession& session, StationTime now)
{
    // Each wait follows the same three steps: no mark forgets the time, a new mark starts it, and
    // an old one is checked against the limit. The clock thus starts at the first call that sees
    // the mark, not when the request was queued, and a wait of exactly the limit counts as
    // expired.
    StationMarkerTimes& times = session.marker_times;
    auto const expired = [&](StationTime since) { return now - since >= station_request_time_limit; };

    if (!session.pending_request)
        times.pending_request.reset();
    else if (!times.pending_request || times.pending_request->first != *session.pending_request)
        times.pending_request = std::pair { *session.pending_request, now };
    else if (expired(times.pending_request->second)) {
        // Frees the placement for another attempt; its preview stays valid.
        if (session.pending_request == SessionKind::CommitPlacement && session.placement)
            session.placement->commit_pending = false;
        if (session.interior_builder) {
            session.interior_builder->busy = false;
            session.interior_builder->status_line = timed_out_text;
        }
        session.pending_request.reset();
        session.status_message = timed_out_text;
        times.pending_request.reset();
    }

    // Ends without a message. The time is kept per station, so choosing another one starts a fresh
    // wait.
    if (!session.management_requested)
        times.management_requested.reset();
    else if (!times.management_requested || times.management_requested->first != *session.management_requested)
        times.management_requested = std::pair { *session.management_requested, now };
    else if (expired(times.management_requested->second)) {
        session.management_requested.reset();
        times.management_requested.reset();
    }

    if (!session.pending_factory_command)
        times.pending_factory_command.reset();
    else if (!times.pending_factory_command)
        times.pending_factory_command = now;
    else if (expired(*times.pending_factory_command)) {
        session.pending_factory_command.reset();
        times.pending_factory_command.reset();
    }

    if (!session.exterior_request)
        times.exterior_request.reset();
    else if (!times.exterior_request)
        times.exterior_request = now;
    else if (expired(*times.exterior_request)) {
        session.exterior_request.reset();
        // Only an open builder shows this text. If the wait was for opening one, it ends quietly
        // and the directory's button becomes available again.
        show_exterior_builder_text(session, timed_out_text);
        times.exterior_request.reset();
    }

    // Previews carry their own send time, so no marker is needed. Going back to Needed asks for
    // the preview once more.
    if (session.placement && session.placement->preview_pending && session.placement->last_preview_at
        && expired(*session.placement->last_preview_at)) {
        session.placement->preview_pending = false;
        session.placement->preview_state = PreviewState::Needed;
    }
}

// ---- server messages ----

void apply_player_station_message(PlayerStationSession& session, const net::PlayerStationServerMessage& message,
    std::optional<net::PilotId> own_pilot)
{
    // The branches are chosen at compile time, and a message type without a branch is silently
    // ignored. Messages whose body may be absent are tested first and dropped when empty.
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, psm::CharterStatus>)
                apply_charter_status(session, value);
            else if constexpr (std::is_same_v<T, psm::DirectoryPage>) {
                if (value.value)
                    apply_directory_page(session, *value.value);
            } else if constexpr (std::is_same_v<T, psm::PlacementPreview>)
                apply_placement_preview(session, value);
            else if constexpr (std::is_same_v<T, psm::PlacementCommitted>)
                apply_placement_committed(session, value, own_pilot);
            else if constexpr (std::is_same_v<T, psm::ExteriorDraft>) {
                if (value.value)
                    apply_exterior_draft(session, *value.value);
            } else if constexpr (std::is_same_v<T, psm::ExteriorUpdated>) {
                if (value.value)
                    apply_exterior_updated(session, *value.value);
            } else if constexpr (std::is_same_v<T, psm::StationUpsert>)
                apply_station_upsert(session, value.value, own_pilot);
            else if constexpr (std::is_same_v<T, psm::StationRemoved>)
                apply_station_removed(session, value.station);
            else if constexpr (std::is_same_v<T, psm::Management>) {
                if (value.value)
                    apply_management(session, *value.value);
            } else if constexpr (std::is_same_v<T, psm::Draft>) {
                if (value.value)
                    apply_draft(session, *value.value);
            } else if constexpr (std::is_same_v<T, psm::DraftDiscarded>) {
                if (builder_for(session.interior_builder, value.station))
                    session.interior_builder.reset();
                // Cleared whether or not the builder was open on this station, since the server
                // has answered.
                session.pending_request.reset();
            } else if constexpr (std::is_same_v<T, psm::History>) {
                if (value.value)
                    apply_history(session, *value.value);
            } else if constexpr (std::is_same_v<T, psm::ConstructionEvacuation>)
                session.evacuation_notice = EvacuationNotice { value.station, value.deadline_unix_ms };
            else if constexpr (std::is_same_v<T, psm::Refused>)
                apply_refused(session, value);
            else if constexpr (std::is_same_v<T, psm::Factory>) {
                if (value.value)
                    apply_factory(session, *value.value);
            } else if constexpr (std::is_same_v<T, psm::FactoryRefused>)
                apply_factory_refused(session, value);
        },
        message);
}

void load_management_forms(PlayerStationSession& session, const net::StationManagementView& view)
{
    // Later views of the same station leave the fields alone, so a refresh does not overwrite what
    // the player is typing.
    if (session.management_form_station == view.info.id)
        return;
    session.rename_text = std::string(view.info.name.view());
    session.allowlist_text = net::allowlist_text(view.allowlist);
    session.management_form_station = view.info.id;
    // A confirmation given for one station must not count for the next.
    session.decommission_confirmed = false;
}

// ---- texts ----

std::string station_display_text(std::string_view text)
{
    std::string scratch;
    // The result may point into scratch, so it is copied into a string of its own before scratch
    // goes out of scope.
    return std::string(display_safe_text(text, scratch, display_text_bytes));
}

const char* station_access_summary(net::StationAccess access)
{
    switch (access) {
    case net::StationAccess::OwnerOnly: return "Owner only";
    case net::StationAccess::Allowlist: return "Allowlist";
    case net::StationAccess::Public: return "Public";
    }
    // Reached only by a value outside the enumeration, which then reads as the most restrictive
    // access.
    return "Owner only";
}

} // namespace tervanix::client
