#pragma once
// The technology catalogue: the records of "tech_tree.ron". Three trees of
// nodes; each bought rank of a node grants its effects once more, within the
// catalogue's stacking caps. Amounts in basis points are 1/10000.
//
// The reader checks form and width only; ids, ranks, costs, amounts,
// prerequisites and hull unlocks are checked over the whole catalogue after
// reading.

#include "common/error.h"
#include "common/record.h"
#include "net/entity_records.h"
#include "net/technology_views.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::sim {

// The trees, whose order fixes their wire tags.
using net::TechTreeId;

// One per HullStats field but collision_radius and repair_cost.
TERVANIX_ENUM(HullTechStat, uint8_t, MaxSpeed, Accel, Drag, TurnRate, BoostMultiplier, HullHp, HullRegen, ShieldHp,
    ShieldRegen, CargoCapacity, MiningRange, MiningRate, WarpSpeed);

// The weapon stats the server names in a ship's combat profile.
using net::WeaponTechStat;

TERVANIX_ENUM(BuildCostKind, uint8_t, Credits, Resources);

// Caps on single effects and on their sums. The member defaults are the
// rules a catalogue without `stacking` gets; a written record gives all four.
struct TechStackingRules {
    int32_t min_percent_basis_points = -2500;
    int32_t max_percent_basis_points = 2500;
    uint16_t max_build_discount_basis_points = 2500;
    uint8_t max_launcher_magazine_bonus = 2;
    bool operator==(const TechStackingRules&) const = default;
};
TERVANIX_RECORD(TechStackingRules, field("min_percent_basis_points", &TechStackingRules::min_percent_basis_points),
    field("max_percent_basis_points", &TechStackingRules::max_percent_basis_points),
    field("max_build_discount_basis_points", &TechStackingRules::max_build_discount_basis_points),
    field("max_launcher_magazine_bonus", &TechStackingRules::max_launcher_magazine_bonus));

struct TechPrerequisite {
    std::string node; // a node id of the same tree
    uint8_t rank = 0; // the rank that node must hold
    bool operator==(const TechPrerequisite&) const = default;
};
TERVANIX_RECORD(TechPrerequisite, field("node", &TechPrerequisite::node), field("rank", &TechPrerequisite::rank));

// The effects of one rank.
struct HullPercent {
    HullTechStat stat = HullTechStat::MaxSpeed;
    int32_t basis_points = 0;
    bool operator==(const HullPercent&) const = default;
};
TERVANIX_RECORD(HullPercent, field("stat", &HullPercent::stat), field("basis_points", &HullPercent::basis_points));

struct WeaponPercent {
    WeaponTechStat stat = WeaponTechStat::LaserRange;
    int32_t basis_points = 0;
    bool operator==(const WeaponPercent&) const = default;
};
TERVANIX_RECORD(WeaponPercent, field("stat", &WeaponPercent::stat),
    field("basis_points", &WeaponPercent::basis_points));

struct LauncherMagazine {
    uint8_t rounds = 0; // extra rounds in a launcher's magazine
    bool operator==(const LauncherMagazine&) const = default;
};
TERVANIX_RECORD(LauncherMagazine, field("rounds", &LauncherMagazine::rounds));

struct BuildDiscount {
    BuildCostKind kind = BuildCostKind::Credits;
    uint16_t basis_points = 0;
    bool operator==(const BuildDiscount&) const = default;
};
TERVANIX_RECORD(BuildDiscount, field("kind", &BuildDiscount::kind), field("basis_points", &BuildDiscount::basis_points));

struct UnlockHull {
    std::string hull; // a hull id of "hulls.ron" or a planned hull
    bool operator==(const UnlockHull&) const = default;
};
TERVANIX_RECORD(UnlockHull, field("hull", &UnlockHull::hull));

using TechEffect = std::variant<HullPercent, WeaponPercent, LauncherMagazine, BuildDiscount, UnlockHull>;
TERVANIX_VARIANT(TechEffect);

struct TechNodeDef {
    std::string id; // a lowercase slug, unique across the catalogue
    std::string display_name;
    std::string description;
    std::vector<uint32_t> rank_costs; // entry k: tree points from rank k to k + 1
    uint32_t min_tree_points = 0;     // points spent on the tree's other nodes first
    std::vector<TechPrerequisite> prerequisites;
    std::vector<TechEffect> effects;
    bool operator==(const TechNodeDef&) const = default;
};
TERVANIX_RECORD(TechNodeDef, field("id", &TechNodeDef::id), field("display_name", &TechNodeDef::display_name),
    field("description", &TechNodeDef::description), field("rank_costs", &TechNodeDef::rank_costs),
    defaulted("min_tree_points", &TechNodeDef::min_tree_points),
    defaulted("prerequisites", &TechNodeDef::prerequisites), field("effects", &TechNodeDef::effects));

struct TechTreeDef {
    TechTreeId id = TechTreeId::Exploration;
    std::string display_name;
    std::vector<TechNodeDef> nodes;
    bool operator==(const TechTreeDef&) const = default;
};
TERVANIX_RECORD(TechTreeDef, field("id", &TechTreeDef::id), field("display_name", &TechTreeDef::display_name),
    field("nodes", &TechTreeDef::nodes));

// The root of "tech_tree.ron"; every field may be left out.
struct TechCatalog {
    std::vector<std::string> always_unlocked_hulls; // unlocked for every pilot
    std::vector<std::string> planned_hulls;         // may be unlocked though "hulls.ron" lacks them
    TechStackingRules stacking;
    std::vector<TechTreeDef> trees;
    bool operator==(const TechCatalog&) const = default;
};
TERVANIX_RECORD(TechCatalog, defaulted("always_unlocked_hulls", &TechCatalog::always_unlocked_hulls),
    defaulted("planned_hulls", &TechCatalog::planned_hulls), defaulted("stacking", &TechCatalog::stacking),
    defaulted("trees", &TechCatalog::trees));

// The whole text of "tech_tree.ron" to its catalogue; a reading error under
// "parsing tech_tree.ron".
Result<TechCatalog> read_tech_catalog_text(std::string_view text);

} // namespace tervanix::sim
