/*
 * Turns an entity's fixed record and, if there is one, its current state into rows of ready text,
 * and copies some of those rows into a support draft. The record settles kind, title and identity;
 * the state adds movement and condition. Labels and kinds are plain strings that later steps
 * compare, so changing a text in one place also changes which rows appear or are kept.
 */
#include "client/gm/gm_inspector.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace tervanix::client {

namespace {

namespace es = net::entity_static;

// Indexed by the drive number of the state, so the order matters.
constexpr std::array<std::string_view, 4> drive_names { "None", "Align", "Cruise", "Jump" };
// The rows a pilot action draft keeps.
constexpr std::array<std::string_view, 5> draft_labels { "Hull", "Drive", "Speed", "Position", "Hull integrity" };

// Does not limit its input: 0.42 gives "42%" and 1.2 gives "120%".
std::string percent(double fraction)
{
    return fmt::format("{:.0f}%", fraction * 100.0);
}

// The value comes first and the label second, as in the stored pairs. Both are strings, so swapped
// arguments can go unnoticed.
void add(GmEntityTable& table, std::string value, std::string_view label)
{
    table.rows.emplace_back(std::move(value), std::string(label));
}

// Kind, title and the rows of the kind; a fixed object's own position.
std::optional<glm::dvec2> describe_record(GmEntityTable& table, uint32_t net_id, const net::EntityStatic& record)
{
    if (auto const* ship = std::get_if<es::Ship>(&record)) {
        table.kind = "Ship";
        add(table, ship->hull, "Hull");
        add(table, ship->color, "Livery");
        // Only a player's ship sets the pilot, and only an NPC's ship sets the NPC.
        // set_gm_pilot_action_draft relies on this to tell whether there is a pilot to help.
        if (auto const* player = std::get_if<net::actor_identity::Player>(&ship->actor)) {
            table.title = player->name;
            table.pilot = player->pilot;
            add(table, fmt::format("#{}", player->pilot.value), "Pilot");
        } else {
            auto const& npc = std::get<net::actor_identity::Npc>(ship->actor).value;
            table.title = npc.callsign;
            table.npc = npc.id;
            add(table, fmt::format("#{}", npc.id.value), "NPC");
            add(table, std::string(enum_variant_name(npc.faction)), "Faction");
            add(table, std::string(enum_variant_name(npc.role)), "Role");
        }
        // No position is returned for things that fly; the caller takes it from the state instead.
        return std::nullopt;
    }
    if (auto const* scenery = std::get_if<es::Scenery>(&record)) {
        table.kind = "Scenery";
        table.title = fmt::format("{} #{}", enum_variant_name(scenery->kind), net_id);
        add(table, scenery->prefab, "Prefab");
        add(table, fmt::format("{:.1f} m", scenery->radius), "Radius");
        if (scenery->deposit) {
            add(table, scenery->deposit->kind, "Resource");
            add(table, percent(scenery->deposit->fraction), "Remaining");
        }
        return glm::dvec2(scenery->transform.pos.x, scenery->transform.pos.y);
    }
    if (auto const* missile = std::get_if<es::Missile>(&record)) {
        table.kind = "Missile";
        table.title = fmt::format("Missile #{}", net_id);
        add(table, missile->missile, "Type");
        add(table, fmt::format("Net #{}", missile->owner.value), "Owner");
        return std::nullopt;
    }
    if (auto const* drone = std::get_if<es::Drone>(&record)) {
        table.kind = "Drone";
        table.title = fmt::format("Drone #{}", net_id);
        add(table, drone->drone, "Type");
        add(table, fmt::format("Net #{}", drone->owner.value), "Owner");
        add(table, std::to_string(drone->slot == 255 ? 255 : drone->slot + 1), "Bay slot");
        return std::nullopt;
    }
    if (auto const* cloud = std::get_if<es::GasCloud>(&record)) {
        table.kind = "Gas cloud";
        table.title = fmt::format("Gas cloud #{}", net_id);
        add(table, cloud->kind, "Resource");
        add(table, fmt::format("{:.1f} m", cloud->radius), "Radius");
        add(table, percent(cloud->fraction), "Remaining");
        return glm::dvec2(cloud->transform.pos.x, cloud->transform.pos.y);
    }
    // Whatever is left must be a wreck: std::get throws for another alternative, so a new kind of
    // record needs its own branch above.
    auto const& wreck = std::get<es::Wreck>(record);
    table.kind = "Wreck";
    table.title = fmt::format("Wreck #{}", net_id);
    add(table, wreck.prefab, "Prefab");
    add(table, fmt::format("{:.1f} m", wreck.radius), "Radius");
    // Counts the entries of the cargo, not the amounts in them.
    add(table, std::to_string(wreck.cargo.size()), "Cargo kinds");
    add(table, std::to_string(wreck.expires_tick), "Expires tick");
    return glm::dvec2(wreck.transform.pos.x, wreck.transform.pos.y);
}

} // namespace

// The state may be null. A ship without one shows only its identity rows, while scenery still gets
// the position from its record.
GmEntityTable build_gm_entity_table(uint32_t net_id, const net::EntityStatic& record, const net::EntityState* state)
{
    GmEntityTable table;
    table.net_id = net_id;
    std::optional<glm::dvec2> position = describe_record(table, net_id, record);
    // The record's own position wins; the state fills in only where the record gave none.
    if (!position && state)
        position = glm::dvec2(state->position.x, state->position.y);
    if (!position)
        return table;
    add(table, fmt::format("{:.1f}, {:.1f}", position->x, position->y), "Position");
    if (!state)
        return table;
    // The heading is converted from radians and not wrapped: pi/2 reads "90.0 deg", and a negative
    // angle stays negative.
    add(table, fmt::format("{:.1f} deg", state->heading * 180.0 / std::numbers::pi), "Heading");
    // Speed is the length of the velocity vector, so (3, 4) reads "5.0 m/s".
    add(table, fmt::format("{:.1f} m/s", std::hypot(state->velocity.x, state->velocity.y)), "Speed");
    // Compares the kind texts set in describe_record; the two places must agree.
    if (table.kind == "Ship" || table.kind == "Drone") {
        add(table, percent(state->shield), "Shield charge");
        add(table, percent(state->hp), "Hull integrity");
        // A drive number past the table is held to the last entry, so 7 shows "Jump" instead of
        // reading out of bounds.
        add(table, std::string(drive_names[std::min<size_t>(state->drive, 3)]), "Drive");
        add(table, state->target ? fmt::format("Net #{}", state->target->value) : "None", "Target");
    }
    return table;
}

// Without a pilot it returns before changing anything, so an earlier draft and the last result
// both stay.
void set_gm_pilot_action_draft(GmDutyConsole& console, const GmEntityTable& table, net::GmSupportAction action)
{
    if (!table.pilot)
        return;
    GmPilotActionDraft draft;
    // Labels are compared whole, so "Hull" does not also match "Hull integrity". Rows are copied
    // in table order, not in that of draft_labels: a player's ship with a state gives Hull,
    // Position, Speed, Hull integrity, Drive.
    for (auto const& row : table.rows)
        if (std::find(draft_labels.begin(), draft_labels.end(), row.second) != draft_labels.end())
            draft.rows.push_back(row);
    // The result of an earlier action is cleared so that it does not stand beside the new draft.
    console.last_action_result.reset();
    draft.target = table.title;
    draft.pilot = *table.pilot;
    draft.action = action;
    console.action_draft = std::move(draft);
}

} // namespace tervanix::client
