#pragma once
// Technology effects: the bonuses a pilot's bought ranks grant, capped by the
// catalogue's stacking rules, and their application to hull and weapon stats.
// A bonus of b basis points multiplies a stat by 1 + b / 10000.

#include "sim/hull_defs.h"
#include "sim/tech_defs.h"
#include "sim/weapon_defs.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tervanix::sim {

// The ranks a pilot holds: tree -> node id -> rank (1 to 255). No rank is 0
// and no tree has an empty inner map.
using TechRanks = std::map<TechTreeId, std::map<std::string, uint8_t, std::less<>>>;

struct TechBonuses {
    std::map<HullTechStat, int32_t> hull_basis_points;
    std::map<WeaponTechStat, int32_t> weapon_basis_points;
    std::map<BuildCostKind, uint16_t> build_discount_basis_points;
    std::set<std::string> unlocked_hulls;
    uint8_t launcher_magazine_bonus = 0;
    bool operator==(const TechBonuses&) const = default;
};

// The weapon part of a pilot's bonuses, as the server sends it.
using net::PilotCombatProfile;

// Rank 0 removes the node (and the tree when it was its last node); 1 to 255
// stores the rank.
void set_tech_rank(TechRanks& ranks, TechTreeId tree, std::string_view node, uint8_t rank);

// Sums every effect of every held node times its rank (64-bit, saturating),
// then caps the totals. Ranks naming a tree or node the catalogue lacks are
// skipped. Expects a catalogue that passed validate_tech_catalog.
TechBonuses tech_bonuses(const TechCatalog& catalog, const TechRanks& ranks);

// The bonuses of a pilot holding every rank of every node.
TechBonuses max_tech_bonuses(const TechCatalog& catalog);

// The factor of a bonus: 1 + b / 10000 in 64-bit floating point.
double tech_bonus_factor(int32_t basis_points);

// A copy of the stats with each of the thirteen bonus stats multiplied by its
// factor; collision_radius and repair_cost never change.
HullStats effective_hull_stats(const std::map<HullTechStat, int32_t>& hull_basis_points, const HullStats& stats);

// A copy of the weapon with the profile applied: slew rate, laser range and
// damage, launcher reload time and magazine (saturating at 255).
WeaponDef effective_weapon_stats(const PilotCombatProfile& profile, const WeaponDef& weapon);

} // namespace tervanix::sim
