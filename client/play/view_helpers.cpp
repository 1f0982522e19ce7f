/*
 * Turns game state into short texts and small lists for the in-world UI. The functions read the
 * records and tables passed in and return fresh values, with fallbacks where data is missing, such
 * as an unknown resource kind or a drone without a latest record.
 */
#include "client/play/view_helpers.h"

#include "common/utf8.h"

#include <cmath>
#include <cstdio>

namespace tervanix::client::play {

namespace {

// A cut name is 21 characters plus three dots, so it is as long as the longest uncut one, 24.
constexpr size_t callsign_whole_limit = 24; // characters shown uncut
constexpr size_t callsign_cut_length = 21;  // characters kept before "..."

std::string fixed_decimals(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string_view role_text(net::NpcRole role)
{
    switch (role) {
    case net::NpcRole::Miner: return "MINER";
    case net::NpcRole::Hauler: return "HAULER";
    case net::NpcRole::Pirate: return "PIRATE";
    case net::NpcRole::Police: return "POLICE";
    }
    // Reached for a value outside the listed roles, which then shows as empty text.
    return "";
}

// The views point at string literals, so they outlive the call and npc_label can hand `standing`
// on as a view.
struct FactionLook {
    std::string_view text;
    std::string_view standing;
    std::array<uint8_t, 4> color;
};

FactionLook faction_look(net::NpcFaction faction)
{
    switch (faction) {
    case net::NpcFaction::Civilian: return { "CIVILIAN", "PROTECTED TRAFFIC", { 118, 184, 137, 255 } };
    case net::NpcFaction::HollowCrown: return { "HOLLOW CROWN", "OUTLAW", { 211, 103, 92, 255 } };
    case net::NpcFaction::StarwardVigil: return { "STARWARD VIGIL", "AUTHORITY", { 100, 181, 207, 255 } };
    }
    return { "", "", { 255, 255, 255, 255 } };
}

// The first `count` characters of valid UTF-8 text.
std::string_view first_characters(std::string_view text, size_t count)
{
    // Steps by whole characters, taking each sequence's length from its first byte, so the cut
    // does not split a character of valid text.
    size_t bytes = 0;
    for (size_t taken = 0; taken < count && bytes < text.size(); ++taken)
        bytes += utf8_sequence_length(static_cast<uint8_t>(text[bytes]));
    // A last sequence cut short could carry the count past the end, hence the clamp.
    return text.substr(0, std::min(bytes, text.size()));
}

// The smaller of two values where a NaN operand is ignored.
float min_ignoring_nan(float a, float b)
{
    return std::fmin(a, b);
}

} // namespace

std::string format_range(std::optional<glm::dvec2> own_position, double x, double y)
{
    if (!own_position)
        return "RANGE --";
    double distance = std::hypot(x - own_position->x, y - own_position->y);
    // Written as a negation so that NaN, for which the comparison is false, also becomes 0.
    if (!(distance > 0))
        distance = 0;
    // A distance of 1234 gives 1.234 and shows as "1.2 KM".
    if (distance >= 1000)
        return fixed_decimals(distance / 1000, 1) + " KM";
    return fixed_decimals(distance, 0) + " M";
}

NpcLabel npc_label(const net::NpcIdentity& identity)
{
    NpcLabel label;
    if (count_utf8_characters(identity.callsign) <= callsign_whole_limit)
        label.name = identity.callsign;
    else
        label.name = std::string(first_characters(identity.callsign, callsign_cut_length)) + "...";
    FactionLook const look = faction_look(identity.faction);
    label.subtitle = std::string(role_text(identity.role)) + " · " + std::string(look.text);
    label.standing = look.standing;
    label.standing_color = look.color;
    return label;
}

std::string resource_display_name(const sim::GameData& data, std::string_view kind_id)
{
    auto const kind = sim::find_resource_kind(data, kind_id);
    if (!kind || *kind >= data.resource_kinds.size())
        return std::string(kind_id);
    return data.resource_kinds[*kind]->display;
}

std::vector<std::string> collect_catalog_display_names(
    const sim::GameData& data, const std::vector<net::CargoLine>& cargo)
{
    std::vector<std::string> names;
    names.reserve(cargo.size());
    for (auto const& [kind_id, amount] : cargo)
        names.push_back(resource_display_name(data, kind_id));
    return names;
}

std::vector<glm::dvec2> other_ship_positions(
    const DrawnTable<glm::dvec2>& drawn_ships, std::optional<net::NetId> own_net_id)
{
    // An empty own_net_id compares unequal to every id, so nothing is left out then.
    std::vector<glm::dvec2> positions;
    for (auto const& [net_id, position] : drawn_ships)
        if (net_id != own_net_id)
            positions.push_back(position);
    return positions;
}

std::vector<OwnDroneStatus> own_drone_status(
    const std::map<net::NetId, EntityRecord>& entities, net::NetId own_net_id, const sim::GameData& data)
{
    std::vector<OwnDroneStatus> drones;
    for (auto const& [net_id, record] : entities) {
        auto const* drone = std::get_if<net::entity_static::Drone>(&record.static_data);
        if (!drone || drone->owner != own_net_id)
            continue;
        OwnDroneStatus status { .slot = drone->slot };
        // Without a latest record the drone is still listed, with the default full health and no
        // target.
        if (record.latest) {
            auto const def = sim::find_drone_def(data, drone->drone);
            bool const shielded = def && def->stats.shield_hp > 0;
            // A shielded drone shows the lower of hull and shield, so hp 1.0 with shield 0.4 gives
            // 0.4. Without shields, or with an unknown definition, 1.0 takes the shield's place:
            // hp 0.7 gives 0.7. If one side is NaN, the other is used.
            status.health = min_ignoring_nan(record.latest->hp, shielded ? record.latest->shield : 1.0f);
            status.has_target = record.latest->target.has_value();
            status.firing = (record.latest->firing & 1) != 0;
        }
        drones.push_back(status);
    }
    return drones;
}

} // namespace tervanix::client::play
