/*
 * Reads the weapon and missile lists from text and, as a separate step, turns each list into a
 * map.
 */
#include "sim/weapon_defs.h"

#include "sim/game_data_reading.h"

namespace tervanix::sim {

Result<std::vector<WeaponDef>> read_weapons_file(std::string_view text)
{
    return detail::read_game_data_text<std::vector<WeaponDef>>(text, detail::parsing_line(weapons_file));
}

Result<std::vector<MissileDef>> read_missiles_file(std::string_view text)
{
    return detail::read_game_data_text<std::vector<MissileDef>>(text, detail::parsing_line(missiles_file));
}

// Takes the list by rvalue, so a caller must move a named vector in and not rely on its contents
// afterwards.
WeaponDefMap index_weapon_defs(std::vector<WeaponDef>&& weapons) { return detail::index_defs(std::move(weapons)); }

MissileDefMap index_missile_defs(std::vector<MissileDef>&& missiles)
{
    return detail::index_defs(std::move(missiles));
}

} // namespace tervanix::sim
