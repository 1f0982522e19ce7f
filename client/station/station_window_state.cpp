/*
 * Moves the station window's state through the life of a request: sending marks it pending, and an
 * update, refusal, dock or respawn clears that mark. A sale is remembered until the next update,
 * where the rise over the tracked credits becomes the credits notice. The tracked credits belong
 * to the caller and are replaced only after that comparison. Notices carry the time they were
 * shown and are removed by a separate expiry step that is given the current time.
 */
#include "client/station/station_window_state.h"

namespace tervanix::client::station {

namespace {

constexpr std::chrono::seconds error_notice_life { 3 };
constexpr std::chrono::milliseconds credits_notice_life { 1500 };

} // namespace

std::string_view station_tab_label(StationTab tab)
{
    switch (tab) {
    case StationTab::Hangar:
        return "Hangar";
    case StationTab::DroneBay:
        return "Drone Bay";
    case StationTab::Cargo:
        return "Cargo";
    case StationTab::Market:
        return "Market";
    case StationTab::Shipyard:
        return "Shipyard";
    case StationTab::Control:
        return "Control";
    }
    return "Hangar";
}

net::ClientReliable to_client_message(StationAction action)
{
    // The explicit return type is needed because std::visit requires the same result type for
    // every alternative.
    return std::visit([](auto&& value) -> net::ClientReliable { return std::move(value); }, std::move(action));
}

void mark_station_request_sent(StationWindowState& state, const StationAction& action)
{
    state.pending = true;
    // Assigned for every action, so a request that is not a sale clears the mark of an earlier
    // one.
    state.pending_sale = std::holds_alternative<SellResource>(action);
}

void apply_station_updated(StationWindowState& state, std::optional<int64_t>& tracked_credits,
    const net::StationView* view, StationInstant now)
{
    state.pending = false;
    state.error_notice.reset();
    // Tracked credits of 1000 and a view with 1250 give a notice of 250. Without an earlier
    // amount, or when the credits did not rise, no new notice is raised.
    if (state.pending_sale && tracked_credits && view && view->credits > *tracked_credits) {
        int64_t gain = 0;
        // A difference past the range shows the largest amount rather than a wrapped one.
        if (__builtin_sub_overflow(view->credits, *tracked_credits, &gain))
            gain = INT64_MAX;
        state.credits_notice = { gain, now };
    }
    // Cleared after one update, so that a later rise in credits is not shown as the proceeds of
    // this sale.
    state.pending_sale = false;
    if (view)
        tracked_credits = view->credits;
    else
        tracked_credits.reset();
}

void apply_station_refused(StationWindowState& state, std::string reason, StationInstant now)
{
    state.pending = false;
    // A new refusal replaces the earlier notice and starts its own display time.
    state.error_notice = StationErrorNotice { std::move(reason), now };
}

void apply_docked(StationWindowState& state, std::optional<int64_t>& tracked_credits, const net::StationView* view,
    StationInstant now, bool first_dock)
{
    // Runs on every dock, so a request left pending from before cannot keep the buttons disabled.
    apply_station_updated(state, tracked_credits, view, now);
    if (!first_dock)
        return;
    state.load_quantities.clear();
    state.buy_quantities.clear();
    state.hull_colors.clear();
    state.ship_names.clear();
}

void apply_station_respawn(StationWindowState& state)
{
    state.pending = false;
    state.pending_sale = false;
    state.error_notice.reset();
    // Clearing the time is enough to hide the notice; the amount may stay. Typed quantities,
    // colours and names are left for apply_docked to forget.
    state.credits_notice.shown_at.reset();
}

void expire_station_notices(StationWindowState& state, StationInstant now)
{
    if (state.error_notice) {
        // Rounding down to whole seconds keeps the notice at 2.999 s and drops it at 3 s.
        auto const whole_seconds = std::chrono::floor<std::chrono::seconds>(now - state.error_notice->shown_at);
        if (whole_seconds >= error_notice_life)
            state.error_notice.reset();
    }
    if (state.credits_notice.shown_at && now - *state.credits_notice.shown_at >= credits_notice_life)
        state.credits_notice.shown_at.reset();
}

void select_station_tab_for_service(
    StationWindowState& state, net::CharacterService service, std::optional<bool> dock_control_can_edit)
{
    using S = net::CharacterService;
    // The tab is stored without checking that the station offers it; available_tab_or_hangar
    // settles that against the list of tabs.
    switch (service) {
    case S::Cargo:
        state.selected_tab = StationTab::Cargo;
        return;
    case S::Market:
        state.selected_tab = StationTab::Market;
        return;
    case S::ShipyardRepair:
        state.selected_tab = StationTab::Shipyard;
        return;
    case S::HangarElevator:
    case S::Boarding:
        state.selected_tab = StationTab::Hangar;
        return;
    case S::DockControl:
        // This tests whether a value is present, not what it is: an optional holding false still
        // passes and selects Hangar.
        if (dock_control_can_edit)
            state.selected_tab = *dock_control_can_edit ? StationTab::Control : StationTab::Hangar;
        return;
    case S::PilotServices:
    case S::Technology:
    case S::Contracts:
    case S::GroundWorkbench:
    case S::Jukebox:
        return;
    }
}

} // namespace tervanix::client::station
