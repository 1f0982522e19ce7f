/*
 * Turns factory records into a status line and a progress fraction, each computed from its
 * argument alone. The list at the end pairs with the header's TERVANIX_WIRE_EXTERN lines, one per
 * record, so both lists change together.
 */
#include "net/player_station_records.h"

#include "net/wire_rules.h"

#include <algorithm>

namespace tervanix::net {

const char* factory_status_text(FactoryStatus status)
{
    switch (status) {
    case FactoryStatus::Uncommissioned: return "Awaiting commissioning";
    case FactoryStatus::NoInput: return "Waiting for inputs";
    case FactoryStatus::NoPower: return "Waiting for fuel";
    case FactoryStatus::OutputBlocked: return "Output full";
    case FactoryStatus::Running: return "Running";
    case FactoryStatus::Disabled: return "Disabled";
    }
    // Reached only by a value outside the enumerators, such as one cast from a raw number.
    return "";
}

const char* factory_view_text(const StationFactoryView& view)
{
    // Order matters: a view neither installed nor active reads as not installed, and its stored
    // status is ignored.
    if (!view.installed)
        return "Not installed";
    if (!view.active)
        return "Station inactive";
    return factory_status_text(view.state.status);
}

double factory_progress(const FactoryState& state)
{
    if (!state.work_in_progress)
        return 0;
    // Time past the cycle's end keeps the bar full: 15000 ms gives 0.5, 45000 ms gives 1.
    return std::min(1.0, static_cast<double>(state.progress_ms) / static_cast<double>(factory_cycle_ms));
}

TERVANIX_WIRE_INSTANTIATE(PlayerStationExteriorSummary);
TERVANIX_WIRE_INSTANTIATE(PlayerStationInfo);
TERVANIX_WIRE_INSTANTIATE(StationOccupancyView);
TERVANIX_WIRE_INSTANTIATE(StationExteriorDraftView);
TERVANIX_WIRE_INSTANTIATE(StationExteriorView);
TERVANIX_WIRE_INSTANTIATE(StationDraftSummary);
TERVANIX_WIRE_INSTANTIATE(StationManagementView);
TERVANIX_WIRE_INSTANTIATE(StationDraftView);
TERVANIX_WIRE_INSTANTIATE(StationLayoutRevisionView);
TERVANIX_WIRE_INSTANTIATE(StationLayoutHistoryView);
TERVANIX_WIRE_INSTANTIATE(FactoryState);
TERVANIX_WIRE_INSTANTIATE(StationFactoryView);

} // namespace tervanix::net
