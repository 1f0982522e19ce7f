/*
 * Answers on-foot technology and suit colour requests against a pilot's record. Each technology
 * request must name the current visit and the record's current revision; it is then either refused
 * with a reason or applied to ranks and points. Applied changes go through `updated`, which raises
 * the revision, and both kinds of answer carry a full view built by technology_view_of. The rules
 * for buying and refunding a rank are shared between the view and the request handling, so what
 * the window offers agrees with what is accepted.
 */
#include "tests/support/universe/universe_technology.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace tervanix::test {

namespace {

namespace ccr = net::character_client_reliable;
namespace csr = net::character_server_reliable;

// Both pointers are set or both are null, so testing `node` is enough. They point into the
// catalogue, which must outlive them.
struct NodeAt {
    const sim::TechTreeDef* tree = nullptr;
    const sim::TechNodeDef* node = nullptr;
};

// Searches every tree and takes the first match. Ranks are kept by node id alone, without the
// tree, so ids need to be unique across the whole catalogue.
NodeAt find_node(const sim::TechCatalog& catalog, const std::string& id)
{
    for (const sim::TechTreeDef& tree : catalog.trees)
        for (const sim::TechNodeDef& node : tree.nodes)
            if (node.id == id)
                return { &tree, &node };
    return {};
}

// A node without an entry has rank 0, the same as one refunded down to 0, whose entry stays in the
// map. Looking up with `find` avoids adding entries while reading.
uint32_t rank_of(const PilotTechnology& pilot, const std::string& id)
{
    auto const found = pilot.ranks.find(id);
    return found == pilot.ranks.end() ? 0 : found->second;
}

uint64_t invested(const sim::TechNodeDef& node, uint32_t rank)
{
    // The rank is cut to the number of costs so that the sum cannot run past the end. With costs
    // 1, 2 and 3, rank 2 gives 1 + 2 = 3. The 64-bit start value makes the whole sum 64-bit.
    rank = std::min<uint32_t>(rank, uint32_t(node.rank_costs.size()));
    return std::accumulate(node.rank_costs.begin(), node.rank_costs.begin() + rank, uint64_t(0));
}

// Sums the points put into one tree at the pilot's ranks; `except` leaves out one node, which
// allocate_blocker uses for the tree minimum.
uint64_t spent_in(const sim::TechTreeDef& tree, const PilotTechnology& pilot, const std::string* except = nullptr)
{
    uint64_t spent = 0;
    for (const sim::TechNodeDef& node : tree.nodes)
        if (!except || node.id != *except)
            spent += invested(node, rank_of(pilot, node.id));
    return spent;
}

// Why the next rank cannot be bought; none when it can.
std::optional<std::string> allocate_blocker(
    const sim::TechTreeDef& tree, const sim::TechNodeDef& node, const PilotTechnology& pilot)
{
    uint32_t const rank = rank_of(pilot, node.id);
    // This test has to come first: it guarantees that `rank_costs[rank]`, read further down,
    // exists.
    if (rank >= node.rank_costs.size())
        return "Maximum rank reached";
    for (const sim::TechPrerequisite& prerequisite : node.prerequisites)
        if (rank_of(pilot, prerequisite.node) < prerequisite.rank) {
            // The name is looked up in this tree only, so a prerequisite from another tree is
            // named by its id. Its rank is still found, as ranks are not kept by tree.
            auto const other = std::ranges::find(tree.nodes, prerequisite.node, &sim::TechNodeDef::id);
            std::string const name = other == tree.nodes.end() ? prerequisite.node : other->display_name;
            return fmt::format("Requires {} rank {}", name, prerequisite.rank);
        }
    // The node's own points do not count towards its minimum. With a minimum of 5, 4 points in
    // other nodes and 2 in this one, the next rank stays blocked although the tree holds 6.
    if (spent_in(tree, pilot, &node.id) < node.min_tree_points)
        return fmt::format("Requires {} points in {}", node.min_tree_points, tree.display_name);
    if (pilot.available_points < node.rank_costs[rank])
        return "Not enough technology points";
    return std::nullopt;
}

// Whether another ranked node needs this node's current rank.
bool needed_by_another(const sim::TechCatalog& catalog, const sim::TechNodeDef& node, const PilotTechnology& pilot)
{
    // Callers make sure the rank is above 0. At rank 0 the comparison below would hold for every
    // prerequisite on this node, whatever rank it asks for.
    uint32_t const rank = rank_of(pilot, node.id);
    for (const sim::TechTreeDef& tree : catalog.trees)
        for (const sim::TechNodeDef& other : tree.nodes)
            if (rank_of(pilot, other.id) > 0)
                for (const sim::TechPrerequisite& prerequisite : other.prerequisites)
                    if (prerequisite.node == node.id && prerequisite.rank >= rank)
                        return true;
    return false;
}

net::TechnologyNodeView node_view(const sim::TechCatalog& catalog, const sim::TechTreeDef& tree,
    const sim::TechNodeDef& node, const PilotTechnology& pilot)
{
    uint32_t const rank = rank_of(pilot, node.id);
    uint32_t const max_rank = uint32_t(node.rank_costs.size());
    net::TechnologyNodeView view;
    view.id = node.id;
    view.display_name = node.display_name;
    view.description = node.description;
    view.rank = rank;
    view.max_rank = max_rank;
    view.invested_points = invested(node, rank);
    // The next cost sits at index `rank` and the refund at `rank - 1`. With costs 1, 2 and 3 at
    // rank 2, the next rank costs 3 and a refund returns 2. At either end the field that does not
    // apply keeps its default.
    if (rank < max_rank)
        view.next_rank_cost = node.rank_costs[rank];
    if (rank > 0)
        view.refund_points = node.rank_costs[rank - 1];
    view.min_tree_points = node.min_tree_points;
    for (const sim::TechPrerequisite& prerequisite : node.prerequisites)
        view.prerequisites.push_back({ prerequisite.node, prerequisite.rank });
    std::optional<std::string> const blocker = allocate_blocker(tree, node, pilot);
    view.can_allocate = !blocker;
    // A node at its top rank cannot be allocated either, but it shows no reason, since it is
    // finished rather than locked.
    if (blocker && rank < max_rank)
        view.locked_reason = blocker;
    view.can_refund = rank > 0 && !needed_by_another(catalog, node, pilot);
    return view;
}

net::CharacterServerReliable updated(
    const sim::TechCatalog& catalog, PilotTechnology& pilot, bool dev_controls, const net::WorldVisit& visit)
{
    // Callers change the record first. The revision goes up before the view is built, so the pilot
    // receives the number the next request has to name.
    ++pilot.revision;
    return csr::TechnologyUpdated { { visit, technology_view_of(catalog, pilot, dev_controls) } };
}

// Leaves the record and its revision untouched. The view sent along carries the current revision,
// so a pilot with an outdated one can try again.
net::CharacterServerReliable refused(const sim::TechCatalog& catalog, const PilotTechnology& pilot, bool dev_controls,
    const net::WorldVisit& visit, std::string reason)
{
    return csr::TechnologyRefused { visit, std::move(reason), technology_view_of(catalog, pilot, dev_controls) };
}

std::optional<net::CharacterServerReliable> change_rank(const sim::TechCatalog& catalog, PilotTechnology& pilot,
    bool dev_controls, const net::WorldVisit& visit, const net::character_client_reliable::NodeRank& request, bool allocate)
{
    // A request made from an outdated view is turned away before anything else is looked at, so
    // the same request sent twice cannot buy or refund two ranks.
    if (request.expected_revision != pilot.revision)
        return refused(catalog, pilot, dev_controls, visit, "The technology record changed; review it and try again");
    NodeAt const at = find_node(catalog, request.node_id);
    if (!at.node)
        return refused(catalog, pilot, dev_controls, visit, "Unknown technology");
    uint32_t const rank = rank_of(pilot, request.node_id);
    if (allocate) {
        // The request names the rank wanted, not a step: from rank 1, only 2 is accepted here, and
        // only 0 in the refund branch.
        if (request.rank != rank + 1)
            return refused(catalog, pilot, dev_controls, visit, "Ranks are allocated one at a time");
        if (auto const blocker = allocate_blocker(*at.tree, *at.node, pilot))
            return refused(catalog, pilot, dev_controls, visit, *blocker);
        // allocate_blocker has just checked that the points cover this cost, so the unsigned
        // subtraction cannot wrap.
        pilot.available_points -= at.node->rank_costs[rank];
        pilot.ranks[request.node_id] = rank + 1;
    } else {
        // Rank 0 is tested first because `rank - 1` would wrap to the largest uint32_t.
        if (rank == 0 || request.rank != rank - 1)
            return refused(catalog, pilot, dev_controls, visit, "No rank to refund");
        if (needed_by_another(catalog, *at.node, pilot))
            return refused(catalog, pilot, dev_controls, visit, "An allocated technology depends on this rank");
        // Returns exactly what the last rank cost. Lifetime points are left alone, as they count
        // points received, not spent.
        pilot.available_points += at.node->rank_costs[rank - 1];
        pilot.ranks[request.node_id] = rank - 1;
    }
    return updated(catalog, pilot, dev_controls, visit);
}

} // namespace

net::TechnologyView technology_view_of(const sim::TechCatalog& catalog, const PilotTechnology& pilot, bool dev_controls)
{
    net::TechnologyView view;
    view.available_points = pilot.available_points;
    view.lifetime_points = pilot.lifetime_points;
    view.revision = pilot.revision;
    view.dev_controls = dev_controls;
    for (const sim::TechTreeDef& tree : catalog.trees) {
        net::TechnologyTreeView shown;
        shown.kind = tree.id;
        shown.spent_points = spent_in(tree, pilot);
        for (const sim::TechNodeDef& node : tree.nodes)
            shown.nodes.push_back(node_view(catalog, tree, node, pilot));
        view.trees.push_back(std::move(shown));
    }
    return view;
}

std::optional<net::CharacterServerReliable> answer_technology_request(const sim::TechCatalog& catalog,
    PilotTechnology& pilot, bool dev_controls, const net::WorldVisit& visit, const net::CharacterClientReliable& request)
{
    // The checks shared by the three development requests, with none meaning go ahead. The order
    // decides which reason is given when several apply: visit, then development sign-in, then
    // revision.
    auto const dev_only = [&](const net::WorldVisit& asked, uint64_t revision) -> std::optional<net::CharacterServerReliable> {
        if (asked != visit)
            return refused(catalog, pilot, dev_controls, visit, "That visit has ended");
        if (!dev_controls)
            return refused(catalog, pilot, dev_controls, visit, "Development tools are not enabled");
        if (revision != pilot.revision)
            return refused(catalog, pilot, dev_controls, visit, "The technology record changed; review it and try again");
        return std::nullopt;
    };
    if (auto const* allocate = std::get_if<ccr::AllocateTechnology>(&request)) {
        if (allocate->visit != visit)
            return refused(catalog, pilot, dev_controls, visit, "That visit has ended");
        return change_rank(catalog, pilot, dev_controls, visit, *allocate, true);
    }
    if (auto const* refund = std::get_if<ccr::RefundTechnology>(&request)) {
        if (refund->visit != visit)
            return refused(catalog, pilot, dev_controls, visit, "That visit has ended");
        return change_rank(catalog, pilot, dev_controls, visit, *refund, false);
    }
    if (auto const* grant = std::get_if<ccr::GrantTechnologyPoints>(&request)) {
        if (auto refusal = dev_only(grant->visit, grant->expected_revision))
            return refusal;
        if (grant->points < 1 || grant->points > 1000)
            return refused(catalog, pilot, dev_controls, visit, "A grant is 1 to 1000 points");
        // A source key pays out once. A repeated key is answered as a success with the current
        // view, but adds no points and leaves the revision alone. The key is stored only after the
        // checks above, so a refused grant can be made again with the same key.
        if (!pilot.grant_keys.insert(grant->source_key).second)
            return csr::TechnologyUpdated { { visit, technology_view_of(catalog, pilot, dev_controls) } };
        pilot.available_points += grant->points;
        pilot.lifetime_points += grant->points;
        return updated(catalog, pilot, dev_controls, visit);
    }
    if (auto const* unlock = std::get_if<ccr::UnlockAllTechnology>(&request)) {
        if (auto refusal = dev_only(unlock->visit, unlock->expected_revision))
            return refusal;
        // Sets every node straight to its top rank; prerequisites and tree minimums are not
        // checked and no points are taken.
        for (const sim::TechTreeDef& tree : catalog.trees)
            for (const sim::TechNodeDef& node : tree.nodes)
                pilot.ranks[node.id] = uint32_t(node.rank_costs.size());
        return updated(catalog, pilot, dev_controls, visit);
    }
    if (auto const* refund_all = std::get_if<ccr::RefundAllTechnology>(&request)) {
        if (auto refusal = dev_only(refund_all->visit, refund_all->expected_revision))
            return refusal;
        // The points have to be added up before the ranks are cleared, because spent_in works them
        // out from the ranks. Trees holding 3 and 4 points give back 7.
        for (const sim::TechTreeDef& tree : catalog.trees)
            pilot.available_points += spent_in(tree, pilot);
        pilot.ranks.clear();
        return updated(catalog, pilot, dev_controls, visit);
    }
    return std::nullopt;
}

std::optional<net::CharacterServerReliable> answer_appearance_request(
    std::array<uint8_t, 3>& suit_rgb, const net::WorldVisit& visit, const net::CharacterClientReliable& request)
{
    auto const* update = std::get_if<ccr::UpdateAppearance>(&request);
    if (!update)
        return std::nullopt;
    // This refusal carries the visit the request named, while the technology refusals carry the
    // current one.
    if (update->visit != visit)
        return csr::AppearanceUpdateRefused { { update->visit, "That visit has ended" } };
    // Writes through to the caller's colour, and the confirmation is built from the stored value.
    // There is no revision here, so the last colour sent for the visit stands.
    suit_rgb = update->suit_rgb;
    return csr::AppearanceUpdated { visit, { suit_rgb } };
}

} // namespace tervanix::test
