#pragma once
// The details column of the Technology Specialist window: one node's rank,
// description, progress, the requirements the server reports and why it is
// locked, and the two buttons that raise or lower it by one rank. Every
// permission and cost is the server's; the column shows them and asks.
//
//     TechRankButtons const buttons = tech_rank_buttons(node, busy);
//     show_technology_details(tree, shown_technology_node(tree, selected), busy, slot, visit, revision, width, height);

#include "client/technology/tech_tree_state.h"

#include <optional>
#include <string>
#include <vector>

namespace tervanix::client::technology {

// The node the column shows: the selected one of this tree, else the tree's
// first node; none for a tree without nodes.
const net::TechnologyNodeView* shown_technology_node(
    const net::TechnologyTreeView& tree, const std::optional<std::string>& selected_node);

// How the two rank buttons read. The tooltips show enabled or disabled.
struct TechRankButtons {
    std::string allocate_text; // "Apply 3 pt", or "Apply" without a next rank cost
    bool allocate_enabled = false;
    std::optional<std::string> allocate_tooltip;
    std::string refund_text; // "Refund +2 pt", or "Refund" without refund points
    bool refund_enabled = false;
    std::optional<std::string> refund_tooltip;
    bool operator==(const TechRankButtons&) const = default;
};
TechRankButtons tech_rank_buttons(const net::TechnologyNodeView& node, bool busy);

// The next rank up (none past the largest u32) and the rank below (none at
// rank 0), against the view's revision.
std::optional<net::CharacterClientReliable> allocate_technology_request(
    const net::WorldVisit& visit, const net::TechnologyNodeView& node, uint64_t revision);
std::optional<net::CharacterClientReliable> refund_technology_request(
    const net::WorldVisit& visit, const net::TechnologyNodeView& node, uint64_t revision);

// "{spent} / {required} POINTS IN {TREE}" and whether it is met; none when
// the node asks for no tree points.
struct TechRequirementLine {
    std::string text;
    bool met = false;
    bool operator==(const TechRequirementLine&) const = default;
};
std::optional<TechRequirementLine> tree_points_line(const net::TechnologyTreeView& tree, const net::TechnologyNodeView& node);
// "{name} {rank}/{required}" per prerequisite, in order.
std::vector<TechRequirementLine> prerequisite_lines(const net::TechnologyTreeView& tree, const net::TechnologyNodeView& node);
// rank / max_rank, 0 for max_rank 0, at most 1.
float technology_rank_fraction(const net::TechnologyNodeView& node);

// The two buttons; a click writes its request into `slot`.
void show_tech_rank_panel(const net::TechnologyNodeView& node, bool busy, TechnologyRequestSlot& slot,
    const net::WorldVisit& visit, uint64_t revision);

// The whole column, D x H at the cursor. `window_slot` receives the column's
// request only while it is still empty.
void show_technology_details(const net::TechnologyTreeView& tree, const std::optional<std::string>& selected_node,
    bool pending, TechnologyRequestSlot& window_slot, const net::WorldVisit& visit, uint64_t revision, float width,
    float height);

} // namespace tervanix::client::technology
