/*
 * Drives one building-zone placement, held in session.placement, from the charter form to the
 * queued claim. Submitting the form creates it and queues a first preview; moving or turning
 * changes the current spot and queues another when maybe_preview_placement allows. A claim is
 * queued only while the last preview is answered, free of issues and matches the current spot.
 * Once commit_pending is set, moving, turning, cancelling and submitting again do nothing here.
 */
#include "client/player_station/station_placement.h"

#include <cmath>
#include <numbers>

namespace tervanix::client {

namespace {

using PlacementKind = net::StationRequestKind;

net::StationPlacement placement_of(const PlacementSpot& spot)
{
    return net::StationPlacement { spot.zone, net::Vec2 { spot.x, spot.y }, spot.heading };
}

bool same_spot(const PlacementSpot& a, const PlacementSpot& b)
{
    return net::placements_match(placement_of(a), placement_of(b));
}

// The text counts only for Allowlist access, so a malformed list left in the field does not block
// the other choices.
bool allowlist_ok(net::StationAccess access, std::string_view text)
{
    return access != net::StationAccess::Allowlist || net::parse_allowlist(text).has_value();
}

// Keeps the spot asked about beside a fresh id, so a later move shows up as a difference and a
// claim can name the preview it rests on. Clearing the issues means an empty list is approval only
// when placement_preview_current holds as well.
void queue_preview(PlayerStationSession& session, PlacementSession& placement, StationTime now)
{
    placement.preview_id = net::next_placement_request_id();
    placement.preview_state = PreviewState::Requested;
    placement.previewed = placement.current;
    placement.preview_pending = true;
    placement.issues.clear();
    placement.last_preview_at = now;
    queue_station_request(session, net::station_request::PreviewPlacement { placement.preview_id,
                                       placement_of(placement.current) });
}

} // namespace

bool charter_form_valid(const PlayerStationSession& session)
{
    return net::validate_station_name(session.charter_name_text).has_value()
        && allowlist_ok(session.charter_access, session.charter_allowlist_text);
}

void submit_station_charter(
    PlayerStationSession& session, net::ZoneId zone, double ship_x, double ship_y, double ship_heading, StationTime now)
{
    if ((session.placement && session.placement->commit_pending) || session.exterior_builder)
        return;
    // The name is checked before the allowlist; the first failure sets the status line and leaves
    // an existing placement as it was.
    if (!net::validate_station_name(session.charter_name_text)) {
        session.status_message = "Enter a valid station name";
        return;
    }
    if (session.charter_access == net::StationAccess::Allowlist) {
        if (auto const parsed = net::parse_allowlist(session.charter_allowlist_text); !parsed) {
            session.status_message = parsed.error().text;
            return;
        }
    }
    double const heading = net::normalize_station_heading(ship_heading);
    PlacementSession placement;
    // The heading is an angle from the x axis: at a normalized heading of 0, a ship at (100, 50)
    // starts the zone at (800, 50).
    placement.current = PlacementSpot { ship_x + std::cos(heading) * placement_start_ahead,
        ship_y + std::sin(heading) * placement_start_ahead, heading, zone };
    placement.name = session.charter_name_text;
    placement.allowlist_text = session.charter_allowlist_text;
    placement.access = session.charter_access;
    session.placement = std::move(placement);
    queue_preview(session, *session.placement, now);
    session.directory_open = false;
    session.status_message.reset();
}

bool maybe_preview_placement(PlayerStationSession& session, StationTime now)
{
    auto& placement = session.placement;
    if (!placement || placement->commit_pending)
        return false;
    if (placement->preview_state == PreviewState::Requested && same_spot(placement->previewed, placement->current))
        return false;
    // After a preview at 1000 ms, a call at 1100 ms is refused and one at 1120 ms passes. Nothing
    // is scheduled, so a later call has to pick up the moved spot. If now lies before the last
    // preview, the spacing does not apply.
    if (placement->last_preview_at && now >= *placement->last_preview_at
        && now - *placement->last_preview_at < placement_preview_spacing)
        return false;
    queue_preview(session, *placement, now);
    return true;
}

void move_station_placement(PlayerStationSession& session, double x, double y, StationTime now)
{
    auto& placement = session.placement;
    if (!placement || placement->commit_pending)
        return;
    // A bad pair keeps the old centre, yet the call below still runs, so a preview held back by
    // the spacing can go out.
    if (std::isfinite(x) && std::isfinite(y)) {
        placement->current.x = x;
        placement->current.y = y;
    }
    maybe_preview_placement(session, now);
}

void rotate_station_placement(PlayerStationSession& session, int quarter_turns, StationTime now)
{
    auto& placement = session.placement;
    if (!placement || placement->commit_pending)
        return;
    placement->current.heading = net::turn_station_heading(placement->current.heading, quarter_turns);
    // Makes a preview due even when turns cancel out, such as one forward and one back within the
    // spacing; the claim stays disabled until it is answered.
    placement->preview_state = PreviewState::Needed;
    maybe_preview_placement(session, now);
}

bool placement_preview_current(const PlacementSession& placement)
{
    return placement.preview_state == PreviewState::Requested && !placement.preview_pending
        && same_spot(placement.previewed, placement.current);
}

bool claim_site_enabled(const PlacementSession& placement)
{
    return !placement.commit_pending && placement_preview_current(placement) && placement.issues.empty()
        && net::validate_station_name(placement.name).has_value()
        && allowlist_ok(placement.access, placement.allowlist_text);
}

void commit_station_placement(PlayerStationSession& session, const StationRequestIdSource& fresh_id)
{
    auto& placement = session.placement;
    // This repeats the button's own test, so the name and any allowlist parsed below are already
    // known to be valid.
    if (!placement || !claim_site_enabled(*placement))
        return;
    auto name = net::validate_station_name(placement->name);
    net::StationAllowlist allowlist;
    if (placement->access == net::StationAccess::Allowlist)
        allowlist = net::parse_allowlist(placement->allowlist_text).value_or(net::StationAllowlist {});
    // From here claim_site_enabled is false, so a second click queues nothing and draws no further
    // id.
    placement->commit_pending = true;
    queue_station_request(session, net::station_request::CommitPlacement {
                                       .request = placement->preview_id,
                                       .commit_request = fresh_id(),
                                       .placement = placement_of(placement->current),
                                       .name = std::move(*name),
                                       .access = placement->access,
                                       .allowlist = std::move(allowlist),
                                   });
}

void cancel_station_placement(PlayerStationSession& session)
{
    if (!session.placement || session.placement->commit_pending)
        return;
    session.placement.reset();
    if (session.pending_request == PlacementKind::PreviewPlacement || session.pending_request == PlacementKind::CommitPlacement)
        session.pending_request.reset();
    session.status_message.reset();
    // Queued requests must go too, or they would still ask about a placement that is gone. Those
    // already taken from the outbox are not recalled.
    std::erase_if(session.outbox, [](const net::StationRequest& request) {
        auto const kind = net::station_request_kind(request);
        return kind == PlacementKind::PreviewPlacement || kind == PlacementKind::CommitPlacement;
    });
}

} // namespace tervanix::client
