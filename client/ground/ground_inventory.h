#pragma once
// The pilot's ground inventory as the play session holds it: the last view
// the server sent, the one request that may wait for its answer, and the
// periodic Refresh after a request went unanswered. Requests never wait: the
// caller sends them and the answers come back as ground inventory messages,
// matched by request id.
//
//   GroundInventoryState inventory = new_ground_inventory_state(unix_ms);
//   uint64_t const id = begin_inventory_request(inventory, now); // then send the request with id
//   apply_ground_inventory_message(inventory, message);          // per message from the server
//   if (auto again = expire_inventory_request(inventory, now))    // once a frame
//       send(*again);
//
// Main thread only.

#include "net/ground_inventory.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::client {

using InventoryClock = std::chrono::steady_clock;
using InventoryInstant = InventoryClock::time_point;

struct PendingInventoryRequest {
    uint64_t request_id = 0;
    InventoryInstant sent_at {};
};

// After a weapon change: the weapon to select once that request is answered.
struct PendingWeaponSelect {
    uint64_t request_id = 0;
    net::GroundWeaponId weapon_id;
};

// The inventory window's tabs, in the order the tab row shows them.
enum class InventoryTab : uint8_t { Carried, Secured, Weapons, ShipCargo, Workbench };

// What the detail pane shows: nothing, a part (looked up among the secured
// then the carried parts) or a weapon.
struct NoInventorySelection {
    bool operator==(const NoInventorySelection&) const = default;
};
using InventorySelection = std::variant<NoInventorySelection, net::GroundPartId, net::GroundWeaponId>;

// The weapon a workbench draft was loaded from, as it was then.
struct WeaponDraftBase {
    std::string name;
    std::vector<net::GroundPartInstance> parts;
    net::GroundWeaponId weapon_id;
    uint64_t revision = 0; // the view's revision at load time
};

inline constexpr const char* default_weapon_draft_name = "Custom Rifle";
inline constexpr size_t weapon_slot_count = 8;

// The item preview's bookkeeping that the play session keeps between
// frames; the renderer's target and texture live with the preview itself.
struct ItemPreviewResources;

// The request bookkeeping of the ground inventory. Idle: nothing pending and
// no refresh due; Waiting: a request is pending; Refreshing: a request timed
// out and Refresh is repeated until a view ends it.
struct GroundInventoryState {
    std::optional<net::GroundInventoryView> view; // absent until the first one arrives
    std::optional<std::string> status;             // a refusal's reason or the time-out text
    std::optional<PendingInventoryRequest> pending;
    std::optional<PendingWeaponSelect> pending_select;
    bool refresh_due = false;
    std::optional<InventoryInstant> last_refresh; // when the last periodic Refresh went out
    uint64_t next_request_id = 0;                 // seeded from the wall clock

    // The window's own state; it outlives closing the window.
    InventoryTab tab = InventoryTab::Carried;
    InventorySelection selection;
    std::string filter; // the "Filter items" box
    // The workbench draft: a name, the part chosen for each weapon slot, and
    // the weapon being changed (absent while a new one is assembled).
    std::string draft_name = default_weapon_draft_name;
    std::array<std::optional<net::GroundPartId>, weapon_slot_count> draft_slots {};
    std::optional<WeaponDraftBase> draft_base;
    // The item preview: its turn about the vertical axis (radians, never
    // wrapped, kept when the item changes) and what the renderer holds for it.
    float preview_rotation = 0;
    std::shared_ptr<ItemPreviewResources> preview;
};

inline constexpr const char* inventory_timeout_text = "Request timed out. Refreshing inventory.";

// A fresh state whose request ids start from the wall clock (milliseconds
// since the epoch), so that a new session does not reuse the ids of an
// earlier one.
GroundInventoryState new_ground_inventory_state(int64_t unix_ms);

// Back to a new draft: no base weapon, every slot empty, the default name.
// The status line, tab and selection stay.
void reset_weapon_draft(GroundInventoryState& state);

// The selection a tab starts with: the equipped (else the first) weapon on
// Weapons, the first secured part on Secured, the first carried part on
// Carried; nothing on Ship Cargo and Workbench or with an empty list.
void default_selection(GroundInventoryState& state);

// The parts a draft may mount: the secured parts, then, while a weapon is
// being changed, that weapon's parts as the view has them now.
std::vector<net::GroundPartInstance> draft_part_pool(const GroundInventoryState& state);

// Takes the next request id, marks it pending since `now` and drops a
// pending weapon selection; returns the id (1 to 2^62 - 1).
uint64_t begin_inventory_request(GroundInventoryState& state, InventoryInstant now);

// A view is held, nothing is pending and no refresh is due: the requests
// that change the inventory may be sent.
bool inventory_ready(const GroundInventoryState& state);

// What applying a message did beyond the bookkeeping.
struct InventoryMessageOutcome {
    bool view_replaced = false;
    // The weapon a pending weapon selection asked for, when the answer still lists it.
    std::optional<net::GroundWeaponId> weapon_to_select;
};

// Checks the message (a refused one changes nothing) and applies Snapshot,
// Changed and Refused to the bookkeeping and the view; a view older than the
// one held is dropped. The loot snapshots are not the inventory's.
InventoryMessageOutcome apply_ground_inventory_message(GroundInventoryState& state,
    const net::GroundInventoryMessage& message);

// The time-out, once a frame with the frame's time: a request unanswered for
// 10 whole seconds is abandoned and Refresh is returned; after that Refresh
// is returned again every 10 whole seconds until a view ends the refresh.
std::optional<net::GroundInventoryRequest> expire_inventory_request(GroundInventoryState& state, InventoryInstant now);

} // namespace tervanix::client
