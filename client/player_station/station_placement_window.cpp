/*
 * Draws the placement window while session.placement holds a value and turns its two buttons into
 * a cancel or a claim. What it shows is read afresh from the session each frame, and the code here
 * keeps no state of its own. Clicks are only noted while drawing and carried out after the window
 * has ended.
 */
#include "client/player_station/station_placement_window.h"

#include "client/player_station/station_placement.h"
#include "client/player_station/station_screen_widgets.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>

namespace tervanix::client {

namespace {

constexpr double degrees_per_radian = 57.29577951308232;

// Whole metres, "-" for a value that has none.
std::string whole(double value)
{
    return std::isfinite(value) ? fmt::format("{:.0f}", value) : "-";
}

// Currency is tested first because the issue list is also empty while an answer is awaited;
// testing the list first would show an unanswered spot as valid.
void show_verdict(const PlacementSession& placement)
{
    if (!placement_preview_current(placement)) {
        station_spinner("Checking location");
        return;
    }
    if (placement.issues.empty()) {
        station_coloured_text(station_valid_colour, "VALID PLACEMENT");
        return;
    }
    for (const net::PlayerStationPlacementIssue& issue : placement.issues)
        station_coloured_text(station_error_colour, net::placement_issue_text(issue));
}

} // namespace

void show_station_placement_window(ImGuiContext* ui, PlayerStationSession& session)
{
    if (!session.placement)
        return;
    ImGui::SetCurrentContext(ui);
    PlacementSession const& placement = *session.placement;
    ImGuiIO const& io = ImGui::GetIO();
    ImGui::SetNextWindowPos({ 16, io.DisplaySize.y * 0.25f }, ImGuiCond_Appearing);
    // A fixed width; the height follows the rows, so a refusal line never
    // pushes the Cancel / Claim Site row out of the window.
    ImGui::SetNextWindowSizeConstraints({ 330, 0 }, { 330, FLT_MAX });
    // The clicks wait in these flags because cancelling resets session.placement, which the
    // placement reference above points into and the remaining rows still read.
    bool cancel = false;
    bool claim = false;
    ScopedUiStyle const look = station_window_style();
    if (ImGui::Begin("Station Placement###player_station_placement", nullptr,
            ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize)) {
        station_text(fmt::format("Position {}, {} m", whole(placement.current.x), whole(placement.current.y)));
        // The heading is held in radians, so 1.5708 shows as 90; the escaped bytes are the degree
        // sign in UTF-8.
        station_text(fmt::format("Heading {}\xc2\xb0", whole(placement.current.heading * degrees_per_radian)));
        station_heading(station_display_text(placement.name));
        station_text(fmt::format("Access: {}", station_access_summary(placement.access)));
        station_text("Building zone: 400 x 400 m");
        if (placement.access == net::StationAccess::Allowlist)
            station_text(fmt::format("Pilot IDs: {}", station_display_text(placement.allowlist_text)));
        show_verdict(placement);
        station_status_line(session.status_message);
        cancel = station_button(!placement.commit_pending, "Cancel");
        ImGui::SameLine();
        if (placement.commit_pending)
            station_button(false, "Claiming Site");
        else
            claim = station_button(claim_site_enabled(placement), "Claim Site");
    }
    // ImGui needs End after every Begin, even one that returned false, so it stands outside the
    // block.
    ImGui::End();
    if (cancel)
        cancel_station_placement(session);
    else if (claim)
        commit_station_placement(session);
}

} // namespace tervanix::client
