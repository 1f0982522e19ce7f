#pragma once
// The entity inspector's table: the selected entity of the observed zone as
// labelled rows by kind, with the pilot or NPC that flies a ship; and the
// pilot support draft made from it (Rescue, Repair), which keeps the rows of
// the moment it was made.
//
//     GmEntityTable table = build_gm_entity_table(net_id, record, state);
//     for (auto& [value, label] : table.rows) show(label, value);
//     set_gm_pilot_action_draft(console, table, GmSupportAction::Rescue);

#include "client/gm/gm_console.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tervanix::client {

struct GmEntityTable {
    std::string title;
    std::string kind; // "Ship", "Scenery", "Missile", "Drone", "Gas cloud", "Wreck"
    std::vector<std::pair<std::string, std::string>> rows; // (value, label) in display order
    std::optional<net::PilotId> pilot;
    std::optional<net::NpcId> npc;
    uint32_t net_id = 0;
};

GmEntityTable build_gm_entity_table(uint32_t net_id, const net::EntityStatic& record,
    const net::EntityState* state);

// Makes (or replaces) the draft for the table's pilot; nothing without a pilot.
void set_gm_pilot_action_draft(GmDutyConsole& console, const GmEntityTable& table, net::GmSupportAction action);

} // namespace tervanix::client
