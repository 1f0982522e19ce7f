/*
 * Checks a parsed technology catalogue against the game rules and stops at the first broken one.
 * validate_tech_catalog first settles the stacking caps and hull lists, which the effect and
 * unlock checks rely on, then passes the trees one by one to validate_tech_tree_nodes. That runs
 * four stages over a tree, sharing an index from node id to position. Hull unlocks gather in one
 * map across the trees, so hulls without an unlock can be looked for only after the last tree.
 */
#include "sim/tech_catalog.h"

#include "common/debug_text.h"
#include "sim/rule_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace tervanix::sim {

namespace {

// Bounds both one node's rank costs and the points of a whole tree. The sums run in 64 bits, so
// the comparison sees an excess instead of a wrapped value.
constexpr uint64_t max_tree_points = std::numeric_limits<uint32_t>::max();

std::string tree_name(TechTreeId tree) { return std::string(enum_variant_name(tree)); }

// "Combat:deflector_grid".
std::string node_name(TechTreeId tree, std::string_view node) { return tree_name(tree) + ":" + std::string(node); }

std::unexpected<Error> node_error(TechTreeId tree, std::string_view node, std::string_view what)
{
    return make_error("tech node " + node_name(tree, node) + " " + std::string(what));
}

Result<void> check_stacking(const TechStackingRules& caps)
{
    // One bound may be zero but not both: 0 to 2500 passes, while 0 to 0 fails the first test.
    if (caps.min_percent_basis_points >= caps.max_percent_basis_points || caps.min_percent_basis_points > 0
        || caps.max_percent_basis_points < 0)
        return make_error("tech stacking: percentage bounds must straddle zero");
    // 9999 is the largest cap accepted, so a capped discount stays below the full price, which
    // would be 10000 basis points.
    if (caps.max_build_discount_basis_points == 0 || caps.max_build_discount_basis_points > 9999)
        return make_error("tech stacking: build discount cap must be in 1..10000 basis points");
    if (caps.max_launcher_magazine_bonus == 0)
        return make_error("tech stacking: launcher magazine cap must be positive");
    return {};
}

// Walks one hull list in file order: slugs only, each id once.
Result<HullIdSet> collect_hull_list(const std::vector<std::string>& ids, std::string_view label)
{
    HullIdSet set;
    for (std::string const& id : ids) {
        if (!is_lowercase_slug(id))
            return make_error(std::string(label) + " " + debug_quoted(id) + " is not a lowercase slug");
        if (!set.insert(id).second)
            return make_error(std::string(label) + " " + id + " is listed twice");
    }
    return set;
}

// Hull percentages split by stat: hit points, shields and their regeneration go to Combat, the
// other hull stats to Exploration. A HullPercent on CargoCapacity in the Combat tree is therefore
// refused.
bool tree_owns(TechTreeId tree, const TechEffect& effect)
{
    if (auto const* hull = std::get_if<HullPercent>(&effect)) {
        bool const durability = hull->stat == HullTechStat::HullHp || hull->stat == HullTechStat::HullRegen
            || hull->stat == HullTechStat::ShieldHp || hull->stat == HullTechStat::ShieldRegen;
        return durability ? tree == TechTreeId::Combat : tree == TechTreeId::Exploration;
    }
    if (std::holds_alternative<WeaponPercent>(effect) || std::holds_alternative<LauncherMagazine>(effect))
        return tree == TechTreeId::Combat;
    // Whatever the tests above do not name ends here, so a new alternative of TechEffect would
    // count as Crafting until it gets its own test.
    return tree == TechTreeId::Crafting; // BuildDiscount, UnlockHull
}

// Bounds the amount of one rank, not the sum over ranks. With the default caps 2500 passes and
// 2501 fails; three ranks of 1000 also pass, and tech_bonuses later cuts their total of 3000 to
// 2500.
bool percent_in_range(int32_t amount, const TechStackingRules& caps)
{
    return amount != 0 && amount >= caps.min_percent_basis_points && amount <= caps.max_percent_basis_points;
}

// Holds references only, so it must not outlive the arguments of validate_tech_tree_nodes. The
// checks write to unlocks and to no other member.
struct TreeContext {
    const TechCatalog& catalog;
    const TechTreeDef& tree;
    const HullIdSet& known_hulls;
    const HullIdSet& planned;
    const HullIdSet& always_unlocked;
    TechUnlockMap& unlocks;
};

Result<void> check_unlock(TreeContext& context, const TechNodeDef& node, const UnlockHull& unlock)
{
    TechTreeId const tree = context.tree.id;
    // add_effect ignores the rank when it unlocks a hull, so a second rank would cost points for
    // no further unlock.
    if (node.rank_costs.size() != 1)
        return make_error("UnlockHull node " + node_name(tree, node.id) + " must have one rank");
    if (!is_lowercase_slug(unlock.hull))
        return node_error(tree, node.id, "has invalid hull id " + unlock.hull);
    if (context.always_unlocked.contains(unlock.hull))
        return make_error("always-unlocked hull " + unlock.hull + " also has an UnlockHull node");
    if (!context.known_hulls.contains(unlock.hull) && !context.planned.contains(unlock.hull))
        return node_error(tree, node.id, "unlocks unknown hull " + unlock.hull);
    // The map carries the unlocks of earlier trees too, so a clash is found across trees as well
    // as within one.
    auto const earlier = context.unlocks.find(unlock.hull);
    if (earlier != context.unlocks.end())
        return make_error("hull " + unlock.hull + " is unlocked by both " + node_name(earlier->second.tree, earlier->second.node)
            + " and " + node_name(tree, node.id));
    context.unlocks.emplace(unlock.hull, TechUnlockSource { tree, node.id });
    return {};
}

Result<void> check_effect(TreeContext& context, const TechNodeDef& node, const TechEffect& effect)
{
    TechTreeId const tree = context.tree.id;
    TechStackingRules const& caps = context.catalog.stacking;
    if (!tree_owns(tree, effect))
        return node_error(tree, node.id, "has an effect owned by another tree");
    if (auto const* hull = std::get_if<HullPercent>(&effect); hull && !percent_in_range(hull->basis_points, caps))
        return node_error(tree, node.id, "has an out-of-range percentage effect");
    if (auto const* weapon = std::get_if<WeaponPercent>(&effect); weapon && !percent_in_range(weapon->basis_points, caps))
        return node_error(tree, node.id, "has an out-of-range percentage effect");
    if (auto const* magazine = std::get_if<LauncherMagazine>(&effect);
        magazine && (magazine->rounds == 0 || magazine->rounds > caps.max_launcher_magazine_bonus))
        return node_error(tree, node.id, "has an out-of-range magazine effect");
    if (auto const* discount = std::get_if<BuildDiscount>(&effect);
        discount && (discount->basis_points == 0 || discount->basis_points > caps.max_build_discount_basis_points))
        return node_error(tree, node.id, "has an out-of-range build discount");
    if (auto const* unlock = std::get_if<UnlockHull>(&effect))
        return check_unlock(context, node, *unlock);
    return {};
}

// Stage 1: each node on its own, in list order.
Result<void> check_nodes(TreeContext& context, std::unordered_map<std::string_view, size_t>& index)
{
    TechTreeId const tree = context.tree.id;
    for (size_t i = 0; i < context.tree.nodes.size(); ++i) {
        TechNodeDef const& node = context.tree.nodes[i];
        if (!is_lowercase_slug(node.id))
            return node_error(tree, node.id, "has an invalid id");
        // The keys are views of the node ids, so the tree must stay unchanged while the index is
        // in use. A repeated id would keep its first position; validate_tech_catalog turns repeats
        // away before this runs.
        index.try_emplace(node.id, i);
        if (is_blank(node.display_name) || is_blank(node.description))
            return node_error(tree, node.id, "needs a name and description");
        // Ranks are stored in a uint8_t, in TechRanks as in TechPrerequisite, so 255 is the
        // highest that can be held.
        if (node.rank_costs.empty() || node.rank_costs.size() > 255)
            return node_error(tree, node.id, "needs 1..=255 ranks");
        uint64_t sum = 0;
        for (uint32_t const cost : node.rank_costs) {
            sum += cost; // at most 255 entries below 2^32: no overflow in 64 bits
            if (cost == 0 || sum > max_tree_points)
                return node_error(tree, node.id, "has an invalid rank cost");
        }
        if (node.effects.empty())
            return node_error(tree, node.id, "has no effects");
        for (TechEffect const& effect : node.effects)
            TRY(check_effect(context, node, effect));
    }
    return {};
}

// Stage 2: every prerequisite names another node of this tree, once, at a rank it has.
Result<void> check_prerequisites(const TechTreeDef& tree, const std::unordered_map<std::string_view, size_t>& index)
{
    for (TechNodeDef const& node : tree.nodes) {
        std::set<std::string_view> named;
        for (TechPrerequisite const& prerequisite : node.prerequisites) {
            auto const found = index.find(prerequisite.node);
            if (found == index.end())
                return node_error(tree.id, node.id, "requires unknown node " + prerequisite.node);
            if (prerequisite.node == node.id)
                return node_error(tree.id, node.id, "requires itself");
            size_t const rank_count = tree.nodes[found->second].rank_costs.size();
            if (prerequisite.rank == 0 || prerequisite.rank > rank_count)
                return node_error(tree.id, node.id,
                    "requires invalid rank " + std::to_string(prerequisite.rank) + " of " + prerequisite.node);
            // A node named twice is refused even at different ranks, since the higher rank already
            // implies the lower.
            if (!named.insert(prerequisite.node).second)
                return node_error(tree.id, node.id, "repeats prerequisite " + prerequisite.node);
        }
    }
    return {};
}

// Stage 3: a depth-first walk with an explicit stack, so a long prerequisite
// chain cannot exhaust the thread's stack.
Result<void> check_cycles(const TechTreeDef& tree, const std::unordered_map<std::string_view, size_t>& index)
{
    // A node is in_progress exactly while it is on the stack, so meeting one again means the path
    // leads back to itself. If a requires b and b requires a, the walk marks a, then b, then finds
    // a in_progress and reports the cycle through a. A done node is not entered again.
    enum class Mark : uint8_t { unvisited, in_progress, done };
    std::vector<Mark> marks(tree.nodes.size(), Mark::unvisited);
    struct Frame {
        size_t node;
        size_t next_prerequisite;
    };
    std::vector<Frame> stack;
    for (size_t start = 0; start < tree.nodes.size(); ++start) {
        if (marks[start] == Mark::done)
            continue;
        marks[start] = Mark::in_progress;
        stack.push_back({ start, 0 });
        while (!stack.empty()) {
            // This reference may dangle once push_back grows the stack, so frame must not be used
            // after the push below.
            Frame& frame = stack.back();
            auto const& prerequisites = tree.nodes[frame.node].prerequisites;
            if (frame.next_prerequisite == prerequisites.size()) {
                marks[frame.node] = Mark::done;
                stack.pop_back();
                continue;
            }
            // The counter advances before the push, while frame is still valid. Stage 2 has shown
            // that the name exists, so at() cannot throw.
            size_t const next = index.at(prerequisites[frame.next_prerequisite++].node);
            if (marks[next] == Mark::done)
                continue;
            if (marks[next] == Mark::in_progress)
                return make_error("tech tree " + tree_name(tree.id) + " has a prerequisite cycle through "
                    + tree.nodes[next].id);
            marks[next] = Mark::in_progress;
            stack.push_back({ next, 0 });
        }
    }
    return {};
}

// Stage 4: a pilot who buys every rank that becomes buyable, pass after pass.
Result<void> check_reachability(const TechTreeDef& tree, const std::unordered_map<std::string_view, size_t>& index)
{
    size_t const count = tree.nodes.size();
    std::vector<size_t> ranks(count, 0);
    std::vector<uint64_t> spent(count, 0);
    uint64_t total = 0;
    bool bought = true;
    // One purchase order is enough: buying a rank never lowers another node's rank or the points
    // spent outside that node, so nothing buyable becomes blocked. Say A costs 2, then 3, and B,
    // next in the list, needs 5 points: pass one buys A's first rank, pass two its second, and B
    // opens in that same pass.
    while (bought) {
        bought = false;
        for (size_t i = 0; i < count; ++i) {
            TechNodeDef const& node = tree.nodes[i];
            if (ranks[i] >= node.rank_costs.size())
                continue;
            // Points spent on the node itself do not open its own gate: with 7 spent in the tree
            // and 3 of them here, a gate of 5 stays shut.
            uint64_t const others = total - spent[i]; // never negative: spent[i] is part of total
            if (others < node.min_tree_points)
                continue;
            bool const prerequisites_met = std::ranges::all_of(node.prerequisites,
                [&](const TechPrerequisite& p) { return ranks[index.at(p.node)] >= p.rank; });
            if (!prerequisites_met)
                continue;
            uint64_t const cost = node.rank_costs[ranks[i]];
            total += cost;
            // A tree that passes has had all its ranks bought, so this test also proves that its
            // full cost fits in 32 bits.
            if (total > max_tree_points)
                return make_error("tech tree point costs overflow u32");
            spent[i] += cost;
            ++ranks[i];
            bought = true;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (ranks[i] < tree.nodes[i].rank_costs.size())
            return node_error(tree.id, tree.nodes[i].id, "is unreachable with its prerequisites and tree-point gate");
    }
    return {};
}

} // namespace

// The order of the stages matters. Stage 1 fills the index, stage 2 proves the names that stages 3
// and 4 look up with at(), and stage 3 reports a cycle before stage 4 would call its nodes
// unreachable. Unlocks added in stage 1 stay in the map even when a later stage fails.
Result<void> validate_tech_tree_nodes(const TechCatalog& catalog, const TechTreeDef& tree, const HullIdSet& known_hulls,
    const HullIdSet& planned, const HullIdSet& always_unlocked, TechUnlockMap& unlocks)
{
    TreeContext context { catalog, tree, known_hulls, planned, always_unlocked, unlocks };
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(tree.nodes.size());
    TRY(check_nodes(context, index));
    TRY(check_prerequisites(tree, index));
    TRY(check_cycles(tree, index));
    TRY(check_reachability(tree, index));
    return {};
}

Result<void> validate_tech_catalog(const TechCatalog& catalog, const std::vector<std::string>& hull_ids)
{
    TRY(check_stacking(catalog.stacking));
    HullIdSet const known_hulls(hull_ids.begin(), hull_ids.end());
    HullIdSet const always_unlocked = TRY(collect_hull_list(catalog.always_unlocked_hulls, "always-unlocked hull"));
    HullIdSet const planned = TRY(collect_hull_list(catalog.planned_hulls, "planned hull"));
    for (std::string const& hull : always_unlocked) {
        if (!known_hulls.contains(hull))
            return make_error("always-unlocked hull " + hull + " is not in hulls.ron");
        if (planned.contains(hull))
            return make_error("hull " + hull + " is both always unlocked and planned");
    }

    std::set<TechTreeId> seen_trees;
    std::unordered_map<std::string_view, TechTreeId> node_owners;
    TechUnlockMap unlocks;
    for (TechTreeDef const& tree : catalog.trees) {
        if (!seen_trees.insert(tree.id).second)
            return make_error("tech tree " + tree_name(tree.id) + " is listed twice");
        if (is_blank(tree.display_name))
            return make_error("tech tree " + tree_name(tree.id) + " has no display name");
        // Ids are claimed across all trees here, ahead of the tree's own checks, because the index
        // built there would silently drop a repeat.
        for (TechNodeDef const& node : tree.nodes) {
            auto const [owner, inserted] = node_owners.try_emplace(node.id, tree.id);
            if (!inserted)
                return make_error("tech node id " + node.id + " is shared by " + tree_name(owner->second) + " and "
                    + tree_name(tree.id));
        }
        TRY(validate_tech_tree_nodes(catalog, tree, known_hulls, planned, always_unlocked, unlocks));
    }
    // A catalogue without trees is accepted at this point: the tests for missing trees and for
    // hulls without an unlock apply only once a tree is listed.
    if (catalog.trees.empty())
        return {};

    for (TechTreeId const tree : { TechTreeId::Exploration, TechTreeId::Crafting, TechTreeId::Combat }) {
        if (!seen_trees.contains(tree))
            return make_error("tech_tree.ron is missing the " + tree_name(tree) + " tree");
    }
    // Planned hulls need a source too. With known hulls a and b, planned c, and a always unlocked,
    // both b and c must have an UnlockHull node in some tree.
    HullIdSet must_unlock = known_hulls;
    must_unlock.insert(planned.begin(), planned.end());
    for (std::string const& hull : must_unlock) {
        if (!always_unlocked.contains(hull) && !unlocks.contains(hull))
            return make_error("nonstarter hull " + hull + " has no UnlockHull node");
    }
    return {};
}

} // namespace tervanix::sim
