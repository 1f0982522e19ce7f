#pragma once
// The whole-catalogue check of the technology tree: stacking caps, the hull
// lists, tree and node ids, ranks and costs, effect ownership and ranges,
// hull unlocks, prerequisites, cycles and reachability. The first rule
// broken ends the check with its one-line message.

#include "common/error.h"
#include "sim/tech_defs.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tervanix::sim {

// The tree and node id of a hull's UnlockHull effect.
struct TechUnlockSource {
    TechTreeId tree = TechTreeId::Exploration;
    std::string node;
};

// Hull id sets and maps of the check, ordered byte-wise.
using HullIdSet = std::set<std::string, std::less<>>;
using TechUnlockMap = std::map<std::string, TechUnlockSource, std::less<>>;

// `hull_ids`: the ids of every hull of "hulls.ron", in any order.
Result<void> validate_tech_catalog(const TechCatalog& catalog, const std::vector<std::string>& hull_ids);

// The checks of one tree; extends `unlocks` with the tree's UnlockHull effects.
Result<void> validate_tech_tree_nodes(const TechCatalog& catalog, const TechTreeDef& tree, const HullIdSet& known_hulls,
    const HullIdSet& planned, const HullIdSet& always_unlocked, TechUnlockMap& unlocks);

} // namespace tervanix::sim
