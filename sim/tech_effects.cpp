/*
 * Turns the ranks a pilot holds into capped bonuses and applies such bonuses to hull and weapon
 * stats. tech_bonuses looks up each held node, add_effect sums its effects into Totals, and the
 * caps are applied once the sums are complete. The two effective_ functions work from the finished
 * basis points, turn them into factors with tech_bonus_factor and change a copy, so the base
 * definitions stay as they were.
 */
#include "sim/tech_effects.h"
#include "common/saturating.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

namespace tervanix::sim {

namespace {

// Totals are summed in 64 bits and saturate, so no number of ranks or size
// of amount can overflow them.
struct Totals {
    // Percentages may be negative, so their sums are signed; discounts and magazine rounds only
    // add up. A key appears when an effect first names it and starts at zero.
    std::map<HullTechStat, int64_t> hull;
    std::map<WeaponTechStat, int64_t> weapon;
    std::map<BuildCostKind, uint64_t> discount;
    uint64_t magazine = 0;
};

// The result points into the catalogue and is valid only while its vectors stay unchanged. Null
// means that the tree or the node is absent.
const TechNodeDef* find_node(const TechCatalog& catalog, TechTreeId tree_id, std::string_view node_id)
{
    auto const tree = std::ranges::find(catalog.trees, tree_id, &TechTreeDef::id);
    if (tree == catalog.trees.end())
        return nullptr;
    auto const node = std::ranges::find(tree->nodes, node_id, &TechNodeDef::id);
    return node == tree->nodes.end() ? nullptr : &*node;
}

// An effect's amount is what one rank grants, so it is multiplied by the rank: 300 basis points at
// rank 4 add 1200.
void add_effect(Totals& totals, std::set<std::string>& unlocked, const TechEffect& effect, uint8_t rank)
{
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, HullPercent>) {
                // |basis_points| < 2^31 and rank < 2^8: the product fits.
                auto& total = totals.hull[e.stat];
                total = saturating_add(total, int64_t { e.basis_points } * rank);
            } else if constexpr (std::is_same_v<E, WeaponPercent>) {
                auto& total = totals.weapon[e.stat];
                total = saturating_add(total, int64_t { e.basis_points } * rank);
            } else if constexpr (std::is_same_v<E, LauncherMagazine>) {
                totals.magazine = saturating_add(totals.magazine, uint64_t { e.rounds } * rank);
            } else if constexpr (std::is_same_v<E, BuildDiscount>) {
                auto& total = totals.discount[e.kind];
                total = saturating_add(total, uint64_t { e.basis_points } * rank);
            } else {
                // Only UnlockHull is left here. A new alternative of TechEffect would also land in
                // this branch and fail to compile if it has no hull member.
                unlocked.insert(e.hull);
            }
        },
        effect);
}

int32_t cap_percent(int64_t total, const TechStackingRules& caps)
{
    // A validated catalogue has min < max; the order of the two tests keeps
    // any other catalogue from reaching std::clamp with reversed bounds.
    int64_t const capped = std::max<int64_t>(std::min<int64_t>(total, caps.max_percent_basis_points),
        caps.min_percent_basis_points);
    // The result lies within the range of the two 32-bit bounds, so the cast loses nothing.
    return static_cast<int32_t>(capped);
}

} // namespace

void set_tech_rank(TechRanks& ranks, TechTreeId tree, std::string_view node, uint8_t rank)
{
    if (rank == 0) {
        auto const found_tree = ranks.find(tree);
        if (found_tree == ranks.end())
            return;
        auto const found_node = found_tree->second.find(node);
        if (found_node != found_tree->second.end())
            found_tree->second.erase(found_node);
        // Dropping the emptied tree keeps the rule that no inner map is empty, so two TechRanks
        // with the same held ranks compare equal.
        if (found_tree->second.empty())
            ranks.erase(found_tree);
        return;
    }
    ranks[tree].insert_or_assign(std::string(node), rank);
}

TechBonuses tech_bonuses(const TechCatalog& catalog, const TechRanks& ranks)
{
    TechBonuses bonuses;
    bonuses.unlocked_hulls.insert(catalog.always_unlocked_hulls.begin(), catalog.always_unlocked_hulls.end());
    Totals totals;
    for (auto const& [tree_id, nodes] : ranks) {
        for (auto const& [node_id, rank] : nodes) {
            const TechNodeDef* const node = find_node(catalog, tree_id, node_id);
            if (node == nullptr)
                continue;
            for (TechEffect const& effect : node->effects)
                add_effect(totals, bonuses.unlocked_hulls, effect, rank);
        }
    }
    // Capping waits for the full sums so that gains and losses offset each other first: with a cap
    // of 2500, +3000 and -1000 give 2000, where capping along the way would give 1500.
    TechStackingRules const& caps = catalog.stacking;
    for (auto const& [stat, total] : totals.hull)
        bonuses.hull_basis_points[stat] = cap_percent(total, caps);
    for (auto const& [stat, total] : totals.weapon)
        bonuses.weapon_basis_points[stat] = cap_percent(total, caps);
    for (auto const& [kind, total] : totals.discount)
        bonuses.build_discount_basis_points[kind]
            = static_cast<uint16_t>(std::min<uint64_t>(total, caps.max_build_discount_basis_points));
    bonuses.launcher_magazine_bonus
        = static_cast<uint8_t>(std::min<uint64_t>(totals.magazine, caps.max_launcher_magazine_bonus));
    return bonuses;
}

TechBonuses max_tech_bonuses(const TechCatalog& catalog)
{
    TechRanks ranks;
    for (TechTreeDef const& tree : catalog.trees) {
        for (TechNodeDef const& node : tree.nodes) {
            // The number of rank costs is the node's highest rank. The limit of 255 keeps the cast
            // from wrapping, and a node without rank costs gives 0, which set_tech_rank does not
            // store.
            auto const rank = static_cast<uint8_t>(std::min<size_t>(node.rank_costs.size(), 255));
            set_tech_rank(ranks, tree.id, node.id, rank);
        }
    }
    return tech_bonuses(catalog, ranks);
}

// 2500 gives 1.25 and -2500 gives 0.75. Zero gives exactly 1, so a stat without a bonus keeps its
// value. Regrouping the arithmetic can change the last bit of the result.
double tech_bonus_factor(int32_t basis_points)
{
    return static_cast<double>(basis_points) / 10000.0 + 1.0;
}

HullStats effective_hull_stats(const std::map<HullTechStat, int32_t>& hull_basis_points, const HullStats& stats)
{
    HullStats out = stats;
    for (auto const& [stat, basis_points] : hull_basis_points) {
        double const factor = tech_bonus_factor(basis_points);
        // There is no default case: a stat added to HullTechStat leaves its field unscaled until
        // it gets a case here.
        switch (stat) {
        case HullTechStat::MaxSpeed: out.max_speed *= factor; break;
        case HullTechStat::Accel: out.accel *= factor; break;
        case HullTechStat::Drag: out.drag *= factor; break;
        case HullTechStat::TurnRate: out.turn_rate *= factor; break;
        case HullTechStat::BoostMultiplier: out.boost_mult *= factor; break;
        case HullTechStat::HullHp: out.hull_hp *= factor; break;
        case HullTechStat::HullRegen: out.hull_regen *= factor; break;
        case HullTechStat::ShieldHp: out.shield_hp *= factor; break;
        case HullTechStat::ShieldRegen: out.shield_regen *= factor; break;
        case HullTechStat::CargoCapacity: out.cargo_capacity *= factor; break;
        case HullTechStat::MiningRange: out.mining_range *= factor; break;
        case HullTechStat::MiningRate: out.mining_rate *= factor; break;
        case HullTechStat::WarpSpeed: out.warp_speed *= factor; break;
        }
    }
    return out;
}

WeaponDef effective_weapon_stats(const PilotCombatProfile& profile, const WeaponDef& weapon)
{
    // A stat missing from the profile counts as 0 basis points, which makes its factor 1.
    auto const factor = [&](WeaponTechStat stat) {
        auto const found = profile.weapon_basis_points.find(stat);
        return tech_bonus_factor(found == profile.weapon_basis_points.end() ? 0 : found->second);
    };
    WeaponDef out = weapon;
    out.slew_rate_deg *= factor(WeaponTechStat::TurretSlewRate);
    if (auto* const laser = std::get_if<Laser>(&out.kind)) {
        laser->range *= factor(WeaponTechStat::LaserRange);
        laser->dps *= factor(WeaponTechStat::LaserDps);
    } else if (auto* const launcher = std::get_if<Launcher>(&out.kind)) {
        // The sum is formed as unsigned, so 254 rounds plus 2 become 256 and are cut to 255
        // instead of wrapping to 0.
        launcher->magazine
            = static_cast<uint8_t>(std::min(unsigned { launcher->magazine } + profile.launcher_magazine_bonus, 255u));
        // A faster reload needs a negative bonus: -1000 basis points turn 2 seconds into 1.8.
        launcher->reload_s *= factor(WeaponTechStat::LauncherReloadTime);
    }
    return out;
}

} // namespace tervanix::sim
