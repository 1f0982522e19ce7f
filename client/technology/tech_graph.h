#pragma once
// The graph column of the Technology Specialist window: one tree drawn as
// layered boxes, each node in the row of its longest prerequisite chain,
// with right-angled links from a prerequisite down to the node that needs
// it. A click on a box selects that node; the graph sends nothing.
//
//     TechGraphLayout const layout = layout_technology_graph(tree, width, height);
//     show_technology_graph(tree, state.selected_node, width, height);

#include "client/technology/tech_tree_state.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client::technology {

// Points.
inline constexpr float tech_box_width = 150;
inline constexpr float tech_box_height = 62;
inline constexpr float tech_row_pitch = 96;
inline constexpr float tech_first_row = 14;
inline constexpr float tech_min_gap = 18;
inline constexpr float tech_content_margin = 12;

using TechDepthMemo = std::map<std::string, uint32_t, std::less<>>;

// The depth of every node of the tree, in node order: 0 without
// prerequisites, else one more than the deepest prerequisite. A prerequisite
// naming no node of this tree counts as depth 0; a node named twice takes
// the first one's depth. The walk keeps its own stack, so a chain of any
// length cannot overflow the thread's; a prerequisite that leads back to a
// node still being walked (a cycle, which the catalogue forbids) counts as
// depth 0 there.
std::vector<uint32_t> technology_node_depths(const net::TechnologyTreeView& tree);

// The depth of one node (0 for an unknown id), with every depth computed
// stored in `memo`.
uint32_t technology_node_depth(const net::TechnologyTreeView& tree, std::string_view id, TechDepthMemo& memo);

// Where the boxes go, relative to the content's top-left corner.
struct TechGraphLayout {
    float content_width = 0;
    float content_height = 0;
    std::map<uint32_t, std::vector<size_t>> rows; // depth -> node indexes in tree order
    std::map<std::string, UiRect, std::less<>> boxes; // node id -> box (a later same id wins)
};
// `width` and `height` are the column's size (G x H).
TechGraphLayout layout_technology_graph(const net::TechnologyTreeView& tree, float width, float height);

// Whether the prerequisite's node in this tree holds the required rank
// (an unknown node holds rank 0).
bool technology_prerequisite_met(const net::TechnologyTreeView& tree, const net::TechPrerequisiteView& prerequisite);

// Draws the column, G x H, at the cursor; a click on a box sets `selected_node`.
void show_technology_graph(
    const net::TechnologyTreeView& tree, std::optional<std::string>& selected_node, float width, float height);

} // namespace tervanix::client::technology
