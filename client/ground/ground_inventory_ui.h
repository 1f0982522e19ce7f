#pragma once
// What the inventory window and its weapon workbench show and decide, apart
// from drawing: the names and labels of parts, the filter, the window's
// place, the draft's parts and rules, the commit's reasons and requests, and
// the weapon stat lines. The window in inventory_window.h draws from these.
//
//   std::vector<net::GroundPartInstance> parts = resolve_draft_parts(state);
//   if (auto why = commit_block_reason(state, visit)) show_hover_text(button, *why);
//   else if (clicked) requests.push_back(*commit_weapon_draft(state, *visit, now));

#include "client/ground/ground_inventory.h"
#include "net/character_snapshots.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client {

struct InventoryColour {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const InventoryColour&) const = default;
};

inline constexpr std::array<std::string_view, 5> inventory_tab_names { "Carried", "Secured", "Weapons", "Ship Cargo",
    "Workbench" };
inline constexpr size_t carried_part_limit = 128;
inline constexpr size_t secured_part_limit = 64;
inline constexpr float inventory_two_column_width = 650;

// By definition index, which is also the slot index.
std::string_view ground_part_name(net::GroundPartDefinition definition);
std::string_view weapon_slot_name(size_t slot);
bool weapon_slot_required(size_t slot);
// "Frame *" for a required slot, "Stock" for another.
std::string weapon_slot_heading(size_t slot);
std::string_view part_quality_name(uint8_t quality);
InventoryColour part_quality_colour(uint8_t quality);

// "R2 Receiver  /  Refined  #12": names a part in the filter, the workbench
// slots and the weapon detail.
std::string ground_part_label(const net::GroundPartInstance& part);
// The two lines of a part's row: its name, then slot, quality and the id
// modulo 2^24 as at least six digits.
std::string ground_part_row_text(const net::GroundPartInstance& part);

// The filter as matched: trimmed, ASCII letters lowered, nothing else folded.
std::string inventory_filter_key(std::string_view filter);
// Whether an item's match text holds the filter (an empty filter matches all).
bool inventory_item_matches(std::string_view match_text, std::string_view filter);

struct InventoryWindowRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const InventoryWindowRect&) const = default;
};
// 12 points in from every screen edge, at most 1020 x 680, centred.
InventoryWindowRect inventory_window_rect(float screen_width, float screen_height);
bool inventory_uses_two_columns(float window_width);

// A click on a tab, the current one too: the tab becomes current, the filter
// empties and the selection is the tab's default.
void select_inventory_tab(GroundInventoryState& state, InventoryTab tab);

// The pool part chosen for each slot whose definition is that slot, in slot order.
std::vector<net::GroundPartInstance> resolve_draft_parts(const GroundInventoryState& state);
// A changed weapon's draft no longer matches the view it was loaded from.
bool draft_is_stale(const GroundInventoryState& state);
// Ready, and not stale while a weapon is being changed.
bool draft_editable(const GroundInventoryState& state);
// While a weapon is changed: the parts that leave it must fit secured storage
// once the secured parts it takes are gone.
bool secured_storage_rule_holds(const GroundInventoryState& state);

// Why the commit button is disabled, or nothing when it may be pressed.
std::optional<std::string_view> commit_block_reason(const GroundInventoryState& state,
    const std::optional<net::WorldVisit>& workbench);
// Checks again and, when the commit may go, builds BuildWeapon (new draft) or
// ModifyWeapon (changed weapon, which is then selected on the answer).
std::optional<net::GroundInventoryRequest> commit_weapon_draft(GroundInventoryState& state,
    const std::optional<net::WorldVisit>& workbench, InventoryInstant now);

// Each slot takes the best pool part: highest quality, then (changing a
// weapon) a part it already mounts, then the lowest id; the name stays.
void auto_fill_weapon_draft(GroundInventoryState& state);

// With a workbench visit, a ready inventory and the weapon in the view: the
// draft becomes that weapon, the window moves to the Workbench tab and the
// status line clears. Returns whether it loaded.
bool load_weapon_into_draft(GroundInventoryState& state, net::GroundWeaponId weapon,
    const std::optional<net::WorldVisit>& workbench);

// Why "Equip Gun" is disabled for this weapon, or nothing.
std::optional<std::string_view> equip_block_reason(const GroundInventoryState& state, net::GroundWeaponId weapon,
    const std::optional<net::WorldVisit>& workbench);
net::GroundInventoryRequest equip_weapon_request(GroundInventoryState& state, net::GroundWeaponId weapon,
    const net::WorldVisit& workbench, InventoryInstant now);

// ---- weapon stats ----

struct WeaponStatLine {
    std::string_view name;
    double value = 0;
};
// Damage, Fire rate (shots a second), Magazine and Range, in that order.
std::array<WeaponStatLine, 4> weapon_stat_lines(const net::GroundWeaponProfile& profile);
// The stats grid's value text of line i: "12", "6.0 / sec", "30", "35 m".
std::string weapon_stat_grid_text(size_t line, double value);
// The comparison grid's value text of line i: decimals and unit of the line.
std::string weapon_stat_comparison_text(size_t line, double value);
// The modifier lines a part's quality brings over a standard weapon with
// every slot filled ("Range +3.00 m"); "Standard specification" at quality 0.
std::vector<std::string> quality_modifier_lines(const net::GroundPartInstance& part);
// The mask with a bit per part's slot and zero qualities: how the preview
// draws a draft by its slots alone.
uint16_t draft_slot_mask(const std::vector<net::GroundPartInstance>& parts);

} // namespace tervanix::client
