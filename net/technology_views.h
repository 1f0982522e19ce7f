#pragma once
// The pilot's technology record as the server shows it: points, the trees
// open to the pilot and, per node, the pilot's rank and the server's verdicts
// (may allocate, may refund, why locked). The client computes none of it; it
// shows the record and asks for changes (net/character_client_messages.h).

#include "net/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::net {

// The technology trees, in the order that fixes their tags; the game data's
// catalogue names its trees with the same enum.
TERVANIX_ENUM(TechTreeId, uint8_t, Exploration, Crafting, Combat);

struct TechPrerequisiteView {
    std::string node_id;
    uint32_t required_rank = 0;
    bool operator==(const TechPrerequisiteView&) const = default;
};
TERVANIX_RECORD(TechPrerequisiteView,
    field("node_id", &TechPrerequisiteView::node_id),
    field("required_rank", &TechPrerequisiteView::required_rank));

struct TechnologyNodeView {
    std::string id; // requests and the window's selection name the node by it
    std::string display_name;
    std::string description;
    uint32_t rank = 0; // 0 when none is held
    uint32_t max_rank = 0;
    uint64_t invested_points = 0;
    std::optional<uint64_t> next_rank_cost; // absent: no next rank
    std::optional<uint64_t> refund_points;  // absent: nothing to refund
    uint64_t min_tree_points = 0;
    std::vector<TechPrerequisiteView> prerequisites;
    bool can_allocate = false;
    bool can_refund = false;
    std::optional<std::string> locked_reason;
    bool operator==(const TechnologyNodeView&) const = default;
};
TERVANIX_RECORD(TechnologyNodeView,
    field("id", &TechnologyNodeView::id),
    field("display_name", &TechnologyNodeView::display_name),
    field("description", &TechnologyNodeView::description),
    field("rank", &TechnologyNodeView::rank),
    field("max_rank", &TechnologyNodeView::max_rank),
    field("invested_points", &TechnologyNodeView::invested_points),
    field("next_rank_cost", &TechnologyNodeView::next_rank_cost),
    field("refund_points", &TechnologyNodeView::refund_points),
    field("min_tree_points", &TechnologyNodeView::min_tree_points),
    field("prerequisites", &TechnologyNodeView::prerequisites),
    field("can_allocate", &TechnologyNodeView::can_allocate),
    field("can_refund", &TechnologyNodeView::can_refund),
    field("locked_reason", &TechnologyNodeView::locked_reason));

struct TechnologyTreeView {
    TechTreeId kind = TechTreeId::Exploration;
    uint64_t spent_points = 0;
    std::vector<TechnologyNodeView> nodes;
    bool operator==(const TechnologyTreeView&) const = default;
};
TERVANIX_RECORD(TechnologyTreeView,
    field("kind", &TechnologyTreeView::kind),
    field("spent_points", &TechnologyTreeView::spent_points),
    field("nodes", &TechnologyTreeView::nodes));

struct TechnologyView {
    uint64_t available_points = 0;
    uint64_t lifetime_points = 0;
    uint64_t revision = 0; // echoed by every request made from this view
    bool dev_controls = false; // the window also offers its development tools
    std::vector<TechnologyTreeView> trees; // a tree not listed is unavailable
    bool operator==(const TechnologyView&) const = default;
};
TERVANIX_RECORD(TechnologyView,
    field("available_points", &TechnologyView::available_points),
    field("lifetime_points", &TechnologyView::lifetime_points),
    field("revision", &TechnologyView::revision),
    field("dev_controls", &TechnologyView::dev_controls),
    field("trees", &TechnologyView::trees));

// The tree of that kind in the view; nothing when the view does not list it.
const TechnologyTreeView* find_technology_tree(const TechnologyView& view, TechTreeId kind);

TERVANIX_WIRE_EXTERN(TechTreeId);
TERVANIX_WIRE_EXTERN(TechPrerequisiteView);
TERVANIX_WIRE_EXTERN(TechnologyNodeView);
TERVANIX_WIRE_EXTERN(TechnologyTreeView);
TERVANIX_WIRE_EXTERN(TechnologyView);

} // namespace tervanix::net
