#pragma once
// Small steps of the play session that run every frame beside the in-world
// interface: the SESSION INTERRUPTED modal once the session has ended, the
// ground inventory window with the requests it makes, and the flush of the
// queued player-station requests onto the command channel.
//
//     show_disconnected_modal(play, ui, [&] { detach_party_voice(...); });
//     flush_station_requests(play); // last thing of every in-world frame

#include "client/play/play_state.h"
#include "net/ground_inventory.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ImGuiContext;

namespace tervanix::engine {
struct FrameContext;
}

namespace tervanix::client::play {

inline constexpr const char* disconnected_modal_id = "disconnected_modal";
inline constexpr float disconnected_modal_width = 420;

// The modal's lines, top to bottom, before its button: the small line, the
// heading, the notice and the tinted line. None without a session-ended notice.
std::optional<std::vector<std::string>> disconnected_modal_lines(const PlayState& play);

// While the session-ended notice stands, a modal over the view that offers
// only "Quit to Desktop": pressing it detaches party voice and asks to quit.
// Returns whether the modal was drawn.
bool show_disconnected_modal(PlayState& play, ImGuiContext* ui, const std::function<void()>& detach_party_voice);

// Sends every queued player-station request, oldest first, as a
// player-station message; the queue is empty afterwards. Requests meet a gone
// network thread silently dropped.
void flush_station_requests(PlayState& play);

// ---- ground inventory window ----

using CargoList = std::vector<std::pair<std::string, double>>; // resource id, units

struct InventoryPreviewResult {
    std::vector<net::GroundInventoryRequest> requests;
    bool closed = false; // the window was closed this frame
};

// What the inventory window step asks of the on-foot play.
struct InventoryWindowCallees {
    // The visit of the workbench interaction in progress, if any.
    std::function<std::optional<net::WorldVisit>(const PlayState&)> workbench_visit;
    // Draws the inventory window over the cargo and returns what the user asked for.
    std::function<InventoryPreviewResult(PlayState&, ImGuiContext*, const CargoList& cargo,
        const std::optional<net::WorldVisit>& workbench)>
        update_inventory_preview;
    // Ends the workbench interaction.
    std::function<void(PlayState&)> leave_character_world;
};
// The inventory window of the ground inventory, at the active workbench
// service's visit; closing it there ends that service.
InventoryWindowCallees default_inventory_window_callees(const engine::FrameContext* frame = nullptr,
    PlayInstant now = PlayClock::now());

// The cargo the window lists: the docked ship's when docked, else the hold.
CargoList inventory_cargo(const PlayState& play);

// While the inventory is open: draws it, sends its requests as ground
// inventory messages and, when it was closed at a workbench, ends that
// interaction.
void update_inventory_window(PlayState& play, ImGuiContext* ui, const InventoryWindowCallees& callees);

} // namespace tervanix::client::play
