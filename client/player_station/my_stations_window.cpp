/*
 * Draws the directory window from the session on each call and turns clicks into session changes,
 * queued requests or a returned result. show_owned_station_directory frames the window and runs
 * the sections from top to bottom: charters, form, status, station rows, then the chosen station.
 * Nothing waits for the server: Details stores the selection and queues a request, and the
 * decommission section appears on a later frame, once the management view held is for that
 * station. Placement and warping are returned to the caller instead of being carried out here.
 */
#include "client/player_station/my_stations_window.h"

#include "client/player_station/station_placement.h"
#include "client/player_station/station_screen_widgets.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>

namespace tervanix::client {

namespace {

namespace msr = my_stations_result;

constexpr size_t station_name_chars = 32;
constexpr size_t allowlist_chars = 1000;

void show_charter_row(PlayerStationSession& session)
{
    station_text(fmt::format("{} charter(s)", session.charter_count));
    if (session.directory_refreshing) {
        ImGui::SameLine();
        station_spinner();
    }
    ImGui::SameLine();
    // Refreshing empties the owned stations at once, so the table has no rows until the first page
    // arrives.
    if (station_button(true, "\xe2\x86\xbb", "Refresh directory"))
        restart_station_directory(session);
}

bool show_charter_form(PlayerStationSession& session, const MyStationsInputs& inputs)
{
    // Without a charter the form is left out entirely, though text typed earlier stays in the
    // session.
    if (session.charter_count == 0)
        return false;
    bool const open = ImGui::CollapsingHeader("New Station Charter", ImGuiTreeNodeFlags_DefaultOpen);
    // Noted before the early return, so a collapsed header is still logged.
    note_ui_text("New Station Charter");
    if (!open)
        return false;
    station_text_field("##charter_name", "Station name", session.charter_name_text, station_name_chars, 260);
    station_text("Access");
    ImGui::SameLine();
    station_access_radios(session.charter_access);
    // Switching to another access hides this field but keeps its text, so switching back brings
    // the list back.
    if (session.charter_access == net::StationAccess::Allowlist)
        station_text_field("##charter_allowlist", "Pilot IDs, comma separated", session.charter_allowlist_text,
            allowlist_chars, 360);
    station_text("400 x 400 m construction zone");
    ImGui::SameLine();
    return station_button(place_building_zone_enabled(session, inputs), "Place Building Zone");
}

MyStationsResult show_station_rows(PlayerStationSession& session, const MyStationsInputs& inputs)
{
    MyStationsResult result = msr::Nothing {};
    // ImGui wants EndTable only after a BeginTable that returned true, hence the return before any
    // other table call.
    if (!ImGui::BeginTable("owned_station_rows", 6, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg))
        return result;
    // The number of headers must match the six columns given to BeginTable. The two blank ones
    // stand over the buttons.
    for (const char* header : { "Station", "System", "Access", "Layout", "", "" })
        ImGui::TableSetupColumn(header);
    ImGui::TableHeadersRow();
    // The loop only remembers the clicked row; the selection and its request follow once the table
    // is closed.
    std::optional<net::StationId> details;
    for (auto const& [id, info] : session.owned_stations) {
        // Every row has buttons with the same labels, so the station's id is pushed to keep their
        // ImGui ids apart.
        ImGui::PushID(int(id.value));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        station_text(station_display_text(info.name.view()));
        ImGui::TableNextColumn();
        station_text(station_display_text(station_system_name(inputs.catalog, info.zone)));
        ImGui::TableNextColumn();
        station_text(station_access_summary(info.access));
        ImGui::TableNextColumn();
        station_text(fmt::format("r{}", info.layout_revision.value));
        ImGui::TableNextColumn();
        // Warp works only within the ship's current zone. An unknown own_zone is an empty
        // optional, which equals no zone and leaves the button disabled.
        if (station_button(inputs.own_zone == info.zone, "Warp"))
            result = msr::WarpToStation { id };
        ImGui::TableNextColumn();
        if (station_button(true, "Details"))
            details = id;
        ImGui::PopID();
    }
    ImGui::EndTable();
    if (details) {
        session.selected_station = details;
        // Queues nothing when this station's view is already held or on its way, so repeated
        // clicks are harmless.
        request_station_management(session, *details);
    }
    return result;
}

void show_exterior_section(
    PlayerStationSession& session, const net::PlayerStationInfo& info, const MyStationsInputs& inputs)
{
    if (!info.exterior)
        return;
    station_text(info.exterior->published ? "Exterior: Published" : "Exterior: Unpublished construction site");
    bool const here = inputs.own_zone == info.zone;
    // One exterior request runs at a time for the whole session, so a wait for one station
    // disables the button on the others too.
    bool const enabled = inputs.open_flight && here && !session.exterior_request;
    // Revision 0 reads "Resume Construction", any other revision "Build Exterior". The button call
    // comes first in the condition so that it is drawn whatever the builder's state.
    if (station_button(enabled, info.exterior->revision != 0 ? "Build Exterior" : "Resume Construction",
            "Requires your ship within 2 km of the site")
        && !session.exterior_builder) {
        // The mark is set by hand because queue_station_request keeps no pending mark for exterior
        // kinds. Without it apply_exterior_draft would drop the answer. There is no expected
        // revision, as this opens a draft and does not save one.
        session.exterior_request = PendingExteriorRequest { .expected = std::nullopt, .station = info.id,
            .kind = net::StationRequestKind::RequestExterior };
        session.status_message.reset();
        queue_station_request(session, net::station_request::RequestExterior { { info.id } });
    }
    if (!here)
        station_text("Station is in another system");
    // Compares the station so that the spinner does not show under another station's section.
    if (session.exterior_request && session.exterior_request->station == info.id)
        station_spinner();
}

void show_decommission_section(PlayerStationSession& session, const net::StationManagementView& view)
{
    station_heading(station_display_text(view.info.name.view()));
    auto const& occupancy = view.occupancy;
    // A stored amount that is not finite is shown as 0. Visitors are the sum of both groups: 2
    // active and 1 offline read as 3.
    station_text(fmt::format("{} ship(s) \xc2\xb7 {:.0f} stored units \xc2\xb7 {} visitor(s)", occupancy.hangared_ships,
        std::isfinite(occupancy.stored_units) ? occupancy.stored_units : 0.0,
        int(occupancy.active_visitors) + int(occupancy.offline_visitors)));
    // The tick lives in the session and is cleared by load_management_forms when another station's
    // view arrives, so it does not carry over.
    bool const clicked = ImGui::Checkbox("Confirm decommission", &session.decommission_confirmed);
    note_ui_item("Confirm decommission", last_item_response(clicked));
    // Sends the metadata revision of the view on screen, which apply_station_upsert keeps current
    // while the view is held.
    if (station_button(session.decommission_confirmed && occupancy.can_decommission, "Decommission"))
        queue_station_request(session, net::station_request::Decommission { view.info.id, view.info.metadata_revision });
    if (!occupancy.can_decommission)
        station_text("Station must have no ships, cargo, visitors, or draft");
}

} // namespace

std::string station_system_name(const net::UniverseCatalogInfo* catalog, net::ZoneId zone)
{
    // A null catalogue and a zone missing from it both end at the numbered name.
    if (catalog)
        for (const net::UniverseSystemInfo& system : catalog->systems)
            if (system.id == zone)
                return system.name;
    return fmt::format("System {}", zone.value);
}

bool place_building_zone_enabled(const PlayerStationSession& session, const MyStationsInputs& inputs)
{
    return inputs.open_flight && charter_form_valid(session);
}

MyStationsResult show_owned_station_directory(
    ImGuiContext* ui, PlayerStationSession& session, const MyStationsInputs& inputs)
{
    // Returns before any ImGui call, so no Begin is left without its End. directory_open is
    // untouched, and the window can return after a placement.
    if (!session.directory_open || session.placement || session.exterior_builder)
        return msr::Nothing {};
    // The context has to be current before GetIO and everything after it.
    ImGui::SetCurrentContext(ui);
    MyStationsResult result = msr::Nothing {};
    bool open = true;
    ImGuiIO const& io = ImGui::GetIO();
    // Centred at half the width and 40% of the height, so (960, 432) on a 1920 x 1080 display. It
    // applies only on appearing, which leaves the player free to drag the window.
    ImGui::SetNextWindowPos({ io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.4f }, ImGuiCond_Appearing, { 0.5f, 0.5f });
    // A fixed width; the height follows the rows and the selected station's
    // sections up to most of the screen, then the window scrolls.
    ImGui::SetNextWindowSizeConstraints({ 600, 0 }, { 600, io.DisplaySize.y * 0.9f });
    ScopedUiStyle const look = station_window_style();
    if (ImGui::Begin("My Stations###owned_station_directory", &open,
            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        show_charter_row(session);
        if (show_charter_form(session, inputs))
            result = msr::StartPlacement {};
        station_status_line(session.status_message);
        if (session.evacuation_notice)
            station_coloured_text(station_warning_colour, net::evacuation_text(session.evacuation_notice->station));
        // A row without a click returns Nothing and must not wipe out a StartPlacement from the
        // form above.
        if (auto row = show_station_rows(session, inputs); !std::holds_alternative<msr::Nothing>(row))
            result = row;
        if (session.selected_station) {
            // A refresh clears the map while the selection stays, so the station may be missing
            // for a few frames and is looked up each time.
            if (auto found = session.owned_stations.find(*session.selected_station); found != session.owned_stations.end())
                show_exterior_section(session, found->second, inputs);
            // The view held may still belong to the station chosen before, until the new answer
            // arrives.
            if (session.management && session.management->info.id == *session.selected_station)
                show_decommission_section(session, *session.management);
        }
    }
    // Unlike EndTable, End is due even when Begin returned false.
    ImGui::End();
    if (!open)
        session.directory_open = false;
    return result;
}

} // namespace tervanix::client
