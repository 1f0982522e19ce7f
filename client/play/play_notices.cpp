/*
 * Draws the session-ended modal and the ground inventory window with Dear ImGui, and passes what
 * the pilot asks for on to the network or to the play state. The modal depends on the
 * session_ended notice alone and reports its button through the frame's exit request. The
 * inventory window reaches the on-foot play through a set of callees, so its own step holds just
 * the sequence: find the workbench visit, draw, send, then close. Station requests are drained
 * from their outbox into reliable messages.
 */
#include "client/play/play_notices.h"

#include "client/ground/ui/inventory_window.h"
#include "client/play/ground_inventory_steps.h"
#include "client/play/ground_play.h"
#include "client/ui/ground_panels.h"
#include "client/ui/ui_fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tervanix::client::play {

namespace {

constexpr ImU32 heading_colour = IM_COL32(236, 240, 246, 255);
constexpr ImU32 small_line_colour = IM_COL32(240, 120, 90, 255);
constexpr ImU32 body_colour = IM_COL32(196, 204, 216, 255);
constexpr ImU32 tint_fill = IM_COL32(76, 26, 20, 140);

// Draws one wrapped line in the given font and colour. The wrap position 0 means the right edge of
// the window's content, and the pops undo the pushes in reverse order, so nothing leaks into the
// next widget.
void text_line(std::string_view family, float size, ImU32 colour, const std::string& text)
{
    bake_letters_of(text);
    ImGui::PushFont(ui_font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

} // namespace

std::optional<std::vector<std::string>> disconnected_modal_lines(const PlayState& play)
{
    if (!play.session_ended)
        return std::nullopt;
    return std::vector<std::string> { "Connection lost", "SESSION INTERRUPTED", *play.session_ended,
        "The live session has ended and cannot continue." };
}

bool show_disconnected_modal(PlayState& play, ImGuiContext* ui, const std::function<void()>& detach_party_voice)
{
    auto const lines = disconnected_modal_lines(play);
    if (!lines)
        return false;
    ImGui::SetCurrentContext(ui);
    // The popup is opened just when it is not open yet, so if ImGui closes it while the notice
    // stands, the next frame brings it back.
    if (!ImGui::IsPopupOpen(disconnected_modal_id))
        ImGui::OpenPopup(disconnected_modal_id);
    ImGuiIO const& io = ImGui::GetIO();
    // Height 0 lets the window fit its content. The pivot of 0.5 puts its centre on the given
    // point, so a 1920 by 1080 display centres it at 960, 540, and it follows a resized display.
    ImGui::SetNextWindowSize({ disconnected_modal_width, 0 });
    ImGui::SetNextWindowPos({ io.DisplaySize.x / 2, io.DisplaySize.y / 2 }, ImGuiCond_Always, { 0.5f, 0.5f });
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 20, 18 });
    ImGui::PushStyleColor(ImGuiCol_PopupBg, IM_COL32(16, 20, 28, 245));
    ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 140));
    bool const open = ImGui::BeginPopupModal(disconnected_modal_id, nullptr,
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove
            | ImGuiWindowFlags_NoSavedSettings);
    if (open) {
        text_line(body_strong_family, 12, small_line_colour, (*lines)[0]);
        text_line(display_family, 22, heading_colour, (*lines)[1]);
        text_line(body_family, 14, body_colour, (*lines)[2]);
        ImGui::Dummy({ 0, 6 });
        ImGui::PushStyleColor(ImGuiCol_ChildBg, tint_fill);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, { 10, 8 });
        ImGui::BeginChild("disconnected_modal_frame", { 0, 44 }, true);
        text_line(body_family, 14, body_colour, (*lines)[3]);
        // ImGui wants EndChild after BeginChild whatever that returned, which is why the result is
        // not tested.
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        ImGui::Dummy({ 0, 16 });
        ImGui::PushFont(ui_font(body_strong_family, 15));
        bool const quit = ImGui::Button("Quit to Desktop", { -1, 40 });
        ImGui::PopFont();
        if (quit) {
            // An empty std::function throws when called, so callers may pass none. Voice is
            // detached before the exit request is set.
            if (detach_party_voice)
                detach_party_voice();
            play.frame.exit_request = exit_request_quit;
        }
        ImGui::EndPopup();
    }
    // These pops match the pushes made before BeginPopupModal, so they run whether or not it
    // returned true; EndPopup belongs to the true case alone.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
    return true;
}

void flush_station_requests(PlayState& play)
{
    // Each request is moved out of the outbox into its message, and send_reliable reports no
    // failure back here.
    drain_station_outbox(play.player_station, [&play](net::StationRequest request) {
        send_reliable(play,
            net::client_reliable::PlayerStation { net::Box<net::StationRequest>(std::move(request)) });
    });
}

InventoryWindowCallees default_inventory_window_callees(const engine::FrameContext* frame, PlayInstant now)
{
    // The frame pointer and the time are captured by value when the callees are built, so a set
    // kept for later frames would go on using the old time, and the frame must outlive the set.
    return {
        .workbench_visit = [](const PlayState& play) -> std::optional<net::WorldVisit> {
            auto const& service = play.character_play.active_service;
            if (!service || service->service != net::CharacterService::GroundWorkbench)
                return std::nullopt;
            return service->visit;
        },
        .update_inventory_preview = [frame, now](PlayState& play, ImGuiContext* ui, const CargoList& cargo,
                                        const std::optional<net::WorldVisit>& workbench) {
            InventoryWindowResult window = run_inventory_window(play.ground_inventory,
                { .ui = ui, .frame = frame, .workbench = workbench, .cargo = &cargo, .now = now });
            return InventoryPreviewResult { std::move(window.requests), window.closed };
        },
        .leave_character_world = [](PlayState& play) { close_character_service(play.character_play); },
    };
}

CargoList inventory_cargo(const PlayState& play)
{
    if (play.game.docked)
        return play.game.docked->ship.cargo;
    // Undocked, the hold's unit counts are widened to double to match the list's type: 12 units
    // become 12.0.
    CargoList cargo;
    cargo.reserve(play.game.hold.size());
    for (auto const& [resource, units] : play.game.hold)
        cargo.emplace_back(resource, double(units));
    return cargo;
}

void update_inventory_window(PlayState& play, ImGuiContext* ui, const InventoryWindowCallees& callees)
{
    if (!play.frame.inventory_open)
        return;
    // The visit is read once, before drawing, so the window and the closing step below work from
    // the same answer.
    std::optional<net::WorldVisit> const workbench = callees.workbench_visit(play);
    InventoryPreviewResult result = callees.update_inventory_preview(play, ui, inventory_cargo(play), workbench);
    // Requests go out before the close is handled, so those made in the closing frame are still
    // sent while the workbench service is active.
    for (net::GroundInventoryRequest& request : result.requests)
        send_ground_inventory_request(play, std::move(request));
    if (result.closed) {
        play.frame.inventory_open = false;
        if (workbench)
            callees.leave_character_world(play);
    }
}

} // namespace tervanix::client::play
