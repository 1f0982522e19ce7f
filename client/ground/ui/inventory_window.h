#pragma once
// The ground inventory window: header, tab row, status line, the part and
// weapon lists with their filter, the ship cargo list, the weapon workbench
// and the detail pane with the item preview. Drawn once a frame while open;
// what the pilot asks of the server comes back as requests for the caller to
// send in order.
//
//   InventoryWindowResult r = run_inventory_window(play.ground_inventory, { ui, &frame, visit, cargo, now });
//   for (auto& request : r.requests) send(request);
//   if (r.closed) ...;

#include "client/ground/ground_inventory.h"
#include "net/ground_inventory.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ImGuiContext;

namespace tervanix::engine {
struct FrameContext;
}

namespace tervanix::client {

inline constexpr const char* inventory_window_id = "ground_inventory";

struct InventoryWindowInput {
    ImGuiContext* ui = nullptr;
    // The renderer's frame for the item preview; without one the preview
    // area stays on its placeholder.
    const engine::FrameContext* frame = nullptr;
    // The visit of the active character world while its open service is the
    // weapon workbench.
    std::optional<net::WorldVisit> workbench;
    const std::vector<std::pair<std::string, double>>* cargo = nullptr; // resource name, units
    InventoryInstant now {};
};

struct InventoryWindowResult {
    std::vector<net::GroundInventoryRequest> requests; // in the order they are to be sent
    bool closed = false;                               // the close button was pressed
};

// One frame of the open window: default selection, preview, time-out, then
// the window itself.
InventoryWindowResult run_inventory_window(GroundInventoryState& state, const InventoryWindowInput& input);

} // namespace tervanix::client
