#pragma once
// Small bodies that windows of the ground and builder areas hand to their
// containers: the ground inventory's two panes (they pass the window's own
// body through unchanged), one row of the ship cargo list, the scope in which
// the navigation view shows its catalogue state, and the blank 24 x 24 button
// under the Station Builder's Undo and Redo arrows.
//
//     for (auto const& [name, units] : cargo) { show_ship_cargo_row(name, float(units)); }
//     UiResponse const undo = show_builder_icon_button_base(can_undo);
//     paint_arrow_over(undo.rect); show_hover_text(undo, "Undo");

#include "client/ui/ui_style.h"

#include <functional>
#include <string>
#include <string_view>

namespace tervanix::client {

inline constexpr std::string_view inventory_list_pane_id = "inventory-list";
inline constexpr std::string_view inventory_detail_pane_id = "inventory-details";
inline constexpr std::string_view inventory_list_narrow_pane_id = "inventory-list-narrow";
inline constexpr std::string_view inventory_detail_narrow_pane_id = "inventory-detail-narrow";
// What the ship cargo list shows when the hold has no line.
inline constexpr std::string_view empty_cargo_hold_text = "Empty cargo hold";

// The panes draw what the inventory window hands them, as it is.
void show_inventory_list_pane(const std::function<void()>& inventory_list);
void show_inventory_detail_pane(const std::function<void()>& item_detail);

// The amount rounded to a whole number ("{:.0}"): 12.6 reads "13", 0.4 "0".
std::string cargo_amount_text(float amount);
// The resource name as a plain label, the amount at the row's right edge in
// the Monospace role.
void show_ship_cargo_row(std::string_view resource_name, float amount);

// The navigation catalogue's state drawn under the panel text styles, on a
// private copy of the scope's style.
void show_navigation_catalog_scope(const std::function<void()>& catalog_state);

// A button with no text and no frame, exactly 24 x 24 points; drawn disabled
// when `enabled` is false (no hover effect, never a click).
UiResponse show_builder_icon_button_base(bool enabled, std::string_view id = "builder_icon");

} // namespace tervanix::client
