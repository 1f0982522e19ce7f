/*
 * Draws the owner's panel for one station and turns clicks into queued requests. Each frame it
 * works from the management and factory views held in the session, asking for whichever is absent
 * and showing a spinner meanwhile. Clicks do not edit those views; they queue requests carrying
 * the revision the owner was looking at. The factory section polls for fresh views, but a factory
 * command in flight stops the polling and disables the factory controls until its marker is gone.
 * Text fields live in the session, so they outlast the frame.
 */
#include "client/player_station/station_management_panel.h"

#include "client/player_station/station_screen_widgets.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

namespace req = net::station_request;
namespace fa = net::factory_action;

constexpr size_t rename_chars = 32;
constexpr size_t management_allowlist_chars = 1000;

// Keeps NaN and infinities out of the formatted amounts, which then read 0.
double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// True when the marker no longer holds back a new request: absent, for another station, or at
// least `limit` old. With a limit of 5 s, a marker set at 100 s still holds at 104 s and is stale
// at 105 s. A marker later than `now` also counts as stale, so it cannot block requests.
bool stale(const std::optional<StationMarker>& marker, net::StationId station, StationTime now,
    std::chrono::seconds limit)
{
    return !marker || marker->station != station || now - marker->at >= limit || now < marker->at;
}

// A button whose text sits after four spaces, with a small arrow painted in
// that indent: down for what goes in, up for what comes out.
bool arrow_button(bool enabled, const char* text, bool down, std::string_view hover = {})
{
    bool const clicked = station_button(enabled, std::string("    ") + text, hover);
    note_ui_item(text, last_item_response(clicked)); // logged by its name, without the indent
    // ImGui reports the rectangle of the last submitted item, so it must be read before anything
    // else is drawn.
    ImVec2 const min = ImGui::GetItemRectMin();
    ImVec2 const max = ImGui::GetItemRectMax();
    ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    if (!enabled) {
        ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
        colour = ImGui::ColorConvertFloat4ToU32({ c.x * 0.4f, c.y * 0.4f, c.z * 0.4f, c.w });
    }
    float const x = min.x + 8 + 4;
    float const mid = (min.y + max.y) / 2;
    // Screen y grows downwards. For a button from y 100 to 120, mid is 110; a down arrow runs from
    // 106 to its tip at 114, and its two barbs end at 111.
    float const tip = down ? mid + 4 : mid - 4;
    float const tail = down ? mid - 4 : mid + 4;
    float const back = down ? -3 : 3;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddLine({ x, tail }, { x, tip }, colour, 1.2f);
    draw->AddLine({ x, tip }, { x - 3, tip + back }, colour, 1.2f);
    draw->AddLine({ x, tip }, { x + 3, tip + back }, colour, 1.2f);
    return clicked;
}

void show_factory_controls(PlayerStationSession& session, const net::StationFactoryView& view)
{
    net::FactoryState const& state = view.state;
    bool const pending = session.pending_factory_command.has_value();
    if (ImGui::BeginTable("factory_buffers", 3)) {
        auto const row = [](const char* name, uint32_t value, uint32_t capacity) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            station_text(name);
            ImGui::TableNextColumn();
            station_text(std::to_string(value));
            ImGui::TableNextColumn();
            station_text(fmt::format("/ {}", capacity));
        };
        row("Ore input", state.ore, factory_ore_capacity);
        row("Gas + fuel", state.gas, factory_gas_capacity);
        row("Parts output", state.output, factory_output_capacity);
        ImGui::EndTable();
    }
    // Progress counts only while a batch is being worked on; otherwise the bar is empty. The bar's
    // fraction is capped at 1, while the text shows the time as reported.
    double const progress_ms = state.work_in_progress ? double(state.progress_ms) : 0.0;
    float const fraction = float(std::min(progress_ms / double(factory_batch_ms), 1.0));
    std::string const progress = fmt::format("{:.1f} / {:.1f} s", progress_ms / 1000.0, double(factory_batch_seconds));
    ImGui::ProgressBar(fraction, { 260, 0 }, progress.c_str());
    note_ui_text(progress);

    bool const running = view.installed && view.active;
    // The controls only record a choice, and a single command is queued after they are all drawn,
    // so one frame sends at most one.
    std::optional<net::FactoryAction> command;
    ImGui::BeginDisabled(pending);
    if (arrow_button(!pending && factory_load_enabled(view), "Load Inputs", true))
        command = fa::LoadInputs {};
    ImGui::SameLine();
    if (arrow_button(!pending && state.output != 0, "Collect Output", false))
        command = fa::CollectOutput {};
    ImGui::SameLine();
    if (arrow_button(!pending && (state.ore != 0 || state.gas != 0), "Unload Inputs", false,
            "Return unused inputs to station storage"))
        command = fa::UnloadInputs {};
    ImGui::SameLine();
    // The checkbox edits a local copy. Its new value goes out in the command, and the next frame
    // draws the box from the held view again.
    bool enabled = state.enabled;
    ImGui::BeginDisabled(!running);
    bool const toggled = ImGui::Checkbox("Enabled", &enabled);
    note_ui_item("Enabled", last_item_response(toggled));
    ImGui::EndDisabled();
    if (toggled && running && !pending)
        command = fa::SetEnabled { enabled };
    ImGui::EndDisabled();
    if (command)
        queue_factory_command(session, view, std::move(*command));
}

void show_factory_section(PlayerStationSession& session, net::StationId station, StationTime now)
{
    if (!session.pending_factory_command)
        poll_station_factory(session, station, now);
    station_heading("Parts Fabricator");
    if (session.pending_factory_command) {
        ImGui::SameLine();
        station_spinner();
    }
    if (session.factory_message)
        station_coloured_text(station_error_colour, station_display_text(*session.factory_message));
    // A view of another station may still be held after switching, so it is not shown under this
    // station's heading.
    if (!session.factory || session.factory->station != station) {
        station_spinner();
        return;
    }
    net::StationFactoryView const view = *session.factory;
    station_text(factory_status_text(view));
    station_text(fmt::format("{} ore + {} gas + {} fuel gas / {} parts / {} s", factory_batch_ore, factory_batch_gas,
        factory_batch_fuel, factory_batch_parts, factory_batch_seconds));
    station_text(fmt::format("Station stock: {:.0f} ore / {:.0f} gas / {:.0f} parts", finite_or_zero(view.inventory_ore),
        finite_or_zero(view.inventory_gas), finite_or_zero(view.inventory_parts)));
    // A commissioned factory gets its controls, an installed one gets the commissioning cost and
    // button, and one not installed shows just the texts above.
    if (view.state.commissioned) {
        show_factory_controls(session, view);
    } else if (view.installed) {
        station_text(fmt::format("Commissioning: {:.0f} ore + {:.0f} parts", factory_commission_ore,
            factory_commission_parts));
        if (station_button(factory_commission_enabled(view, session.pending_factory_command.has_value()), "Commission"))
            queue_factory_command(session, view, fa::Commission {});
    }
}

void show_owner_controls(PlayerStationSession& session, const net::StationManagementView& view)
{
    net::PlayerStationInfo const& info = view.info;
    // The radios work on a copy, so the allowlist field below still follows the access in the held
    // view, not a choice made this frame.
    net::StationAccess access = info.access;
    if (station_access_radios(access))
        queue_station_request(session, req::SetAccess { info.id, access, info.metadata_revision });

    station_text_field("##rename", "Station name", session.rename_text, rename_chars, 210);
    ImGui::SameLine();
    // Checked each frame against the text as typed. The second test of `name` beside the click
    // guards the dereference.
    auto name = net::validate_station_name(session.rename_text);
    if (station_button(name.has_value(), "Rename") && name)
        queue_station_request(session, req::Rename { info.id, std::move(*name), info.metadata_revision });

    if (info.access == net::StationAccess::Allowlist) {
        station_text_field("##allowlist", "Pilot IDs, comma separated", session.allowlist_text, management_allowlist_chars, 300);
        ImGui::SameLine();
        auto parsed = net::parse_allowlist(session.allowlist_text);
        if (station_button(parsed.has_value(), "Apply Allowlist") && parsed)
            queue_station_request(session, req::SetAllowlist { info.id, std::move(*parsed), info.metadata_revision });
    }

    auto const& occupancy = view.occupancy;
    station_text(fmt::format("{} active \xc2\xb7 {} offline visitor(s)", occupancy.active_visitors,
        occupancy.offline_visitors));
    station_text(fmt::format("{} hangared ship(s) \xc2\xb7 {:.0f} stored units", occupancy.hangared_ships,
        finite_or_zero(occupancy.stored_units)));

    bool const closed = info.lifecycle == net::StationLifecycle::ClosedForConstruction;
    // Sends the opposite of the current state: a closed station sends false and reopens, any other
    // lifecycle sends true.
    if (station_button(true, closed ? "Reopen Station" : "Close for Construction"))
        queue_station_request(session, req::SetConstructionClosed { info.id, !closed, info.metadata_revision });
    if (build_mode_offered(view)) {
        ImGui::SameLine();
        if (station_button(!session.pending_request, "Build Mode"))
            queue_station_request(session, req::RequestDraft { { info.id } });
    }
}

} // namespace

// Installation and station activity outrank the reported status, so a factory marked Running in an
// inactive station reads "Station inactive".
std::string factory_status_text(const net::StationFactoryView& view)
{
    if (!view.installed)
        return "Not installed";
    if (!view.active)
        return "Station inactive";
    switch (view.state.status) {
    case net::FactoryStatus::Uncommissioned: return "Awaiting commissioning";
    case net::FactoryStatus::NoInput: return "Waiting for inputs";
    case net::FactoryStatus::NoPower: return "Waiting for fuel";
    case net::FactoryStatus::OutputBlocked: return "Output full";
    case net::FactoryStatus::Running: return "Running";
    case net::FactoryStatus::Disabled: return "Disabled";
    }
    // Reached only by a value outside the enumerators, and keeps the function from ending without
    // a return.
    return "Disabled";
}

// One loadable input is enough: with the ore buffer full, room for gas and 3 gas in stock, this is
// true. Stock below one whole unit, such as 0.6, does not count.
bool factory_load_enabled(const net::StationFactoryView& view)
{
    if (!view.installed || !view.active)
        return false;
    bool const ore_fits = view.state.ore < factory_ore_capacity && view.inventory_ore >= 1;
    bool const gas_fits = view.state.gas < factory_gas_capacity && view.inventory_gas >= 1;
    return ore_fits || gas_fits;
}

// A NaN stock fails its comparison and leaves the button disabled. Installation is not tested
// here; the panel checks it before offering the button.
bool factory_commission_enabled(const net::StationFactoryView& view, bool command_pending)
{
    return view.inventory_ore >= factory_commission_ore && view.inventory_parts >= factory_commission_parts
        && view.active && !command_pending;
}

// Offline visitors do not prevent build mode; only active ones do.
bool build_mode_offered(const net::StationManagementView& view)
{
    return view.info.lifecycle == net::StationLifecycle::ClosedForConstruction
        && view.occupancy.active_visitors == 0;
}

// Called every frame, and sends only when both markers are stale. With a retry of 5 s and an
// interval of 2 s, say, a request at 10 s is followed by one at 15 s if factory_requested still
// stands, or at 12 s if it has been cleared. Changing station makes both stale, so the new one is
// asked at once.
void poll_station_factory(PlayerStationSession& session, net::StationId station, StationTime now)
{
    if (session.pending_factory_command)
        return;
    if (!stale(session.factory_requested, station, now, factory_poll_retry)
        || !stale(session.factory_last_request, station, now, factory_poll_interval))
        return;
    queue_station_request(session, req::RequestFactory { { station } });
    session.factory_requested = StationMarker { station, now };
    session.factory_last_request = StationMarker { station, now };
}

// Lets one command out at a time, whatever state the buttons were in. The marker and the request
// take the same station and revision from the view acted on, and an earlier factory message is
// cleared so it is not read as the answer to this command.
void queue_factory_command(
    PlayerStationSession& session, const net::StationFactoryView& view, net::FactoryAction command)
{
    if (session.pending_factory_command)
        return;
    session.factory_message.reset();
    session.pending_factory_command = PendingFactoryCommand { view.station, view.state.revision };
    queue_station_request(session, req::FactoryCommand { view.station, view.state.revision, std::move(command) });
}

void show_station_management_panel(
    PlayerStationSession& session, ImGuiContext* ui, net::StationId station, StationTime now)
{
    ImGui::SetCurrentContext(ui);
    if (!session.management || session.management->info.id != station) {
        // Runs on every frame until the view arrives, relying on the callee to ask only once. The
        // factory is not polled before then.
        request_station_management(session, station);
        station_spinner();
        return;
    }
    // A copy, so the controls below keep one consistent view while they change the session.
    net::StationManagementView const view = *session.management;
    // Must come before the fields are drawn, or they would show text loaded for the previous
    // station.
    load_management_forms(session, view);
    station_heading(station_display_text(view.info.name.view()));
    station_text(fmt::format("Station {} \xc2\xb7 r{}", station.value, view.info.layout_revision.value));
    station_status_line(session.status_message);
    show_factory_section(session, station, now);
    ImGui::Separator();
    show_owner_controls(session, view);
}

} // namespace tervanix::client
