/*
 * Places the nodes of one technology tree in rows by prerequisite depth, then paints them as
 * clickable boxes joined by links. An iterative depth-first walk yields the depths, the layout
 * turns them into boxes relative to the content's corner, and the drawing code shifts those to the
 * screen. Depths and layout are worked out again on each draw. The only state changed for the
 * caller is the selected node id, apart from the boxes noted in the drawing record when there is
 * one.
 */
#include "client/technology/tech_graph.h"

#include "client/ui/panel_palette.h"
#include "client/ui/ui_fonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace tervanix::client::technology {

namespace {

namespace pp = panel_palette;

constexpr ImU32 graph_fill = IM_COL32(6, 8, 11, 255);
constexpr ImU32 ranked_fill = IM_COL32(18, 26, 27, 255);

using NodeIndex = std::unordered_map<std::string_view, size_t>;

NodeIndex index_nodes(const net::TechnologyTreeView& tree)
{
    // The keys are views into the node ids, so the index is valid only while the tree lives and
    // its nodes stay unchanged.
    NodeIndex index;
    index.reserve(tree.nodes.size());
    for (size_t i = 0; i < tree.nodes.size(); ++i)
        index.emplace(tree.nodes[i].id, i); // the first node of an id keeps it
    return index;
}

uint32_t one_deeper(uint32_t depth)
{
    // Stays at the largest value instead of wrapping to 0, which would send the deepest node to
    // the top row.
    return depth == std::numeric_limits<uint32_t>::max() ? depth : depth + 1;
}

// `InProgress` means the node is on the walk's stack, which is how a cycle is recognised; `Done`
// means its depth is final and can be reused.
enum class Walk : uint8_t { Unseen, InProgress, Done };

// What a recursive call would hold: the node, the prerequisite to resume with, and the greatest
// depth found among those already handled.
struct WalkFrame {
    size_t node;
    size_t next_prerequisite = 0;
    uint32_t deepest = 0;
};

// Depth-first over the prerequisites with an explicit stack.
void walk_depths(const net::TechnologyTreeView& tree, const NodeIndex& index, size_t start, std::vector<Walk>& marks,
    std::vector<uint32_t>& depths)
{
    // If B needs A, and C needs A and B, a walk from C first finishes A at 0. It then enters B,
    // reuses A's depth and finishes B at 1, so C ends at 2.
    std::vector<WalkFrame> stack { { start } };
    marks[start] = Walk::InProgress;
    while (!stack.empty()) {
        WalkFrame& top = stack.back();
        auto const& prerequisites = tree.nodes[top.node].prerequisites;
        if (top.next_prerequisite < prerequisites.size()) {
            // The position moves on before anything is pushed, so the frame resumes with its next
            // prerequisite.
            auto const found = index.find(prerequisites[top.next_prerequisite++].node_id);
            if (found == index.end())
                continue; // another tree's node or an unknown id: depth 0
            size_t const other = found->second;
            if (marks[other] == Walk::Done)
                top.deepest = std::max(top.deepest, depths[other]);
            else if (marks[other] == Walk::Unseen) {
                // Marked before the push so that a way back to it is seen as a cycle and not
                // walked again. The push may move the stack's storage and leave `top` dangling, so
                // `top` is not touched after it.
                marks[other] = Walk::InProgress;
                stack.push_back({ other });
            }
            // InProgress: a cycle back into the walk counts as depth 0.
            continue;
        }
        // Having prerequisites at all puts a node at depth 1 or more, even if none of them is in
        // this tree.
        uint32_t const depth = prerequisites.empty() ? 0 : one_deeper(top.deepest);
        depths[top.node] = depth;
        marks[top.node] = Walk::Done;
        stack.pop_back();
        if (!stack.empty())
            stack.back().deepest = std::max(stack.back().deepest, depth);
    }
}

UiRect offset_rect(const UiRect& r, ImVec2 origin)
{
    return { r.x0 + origin.x, r.y0 + origin.y, r.x1 + origin.x, r.y1 + origin.y };
}

struct BoxLook {
    ImU32 fill;
    ImU32 border;
};

BoxLook box_look(const net::TechnologyNodeView& node, bool selected, ImU32 tree_accent)
{
    // An unranked node that can be raised has the accent border whether selected or not; there
    // only the thicker line drawn by the caller marks the selection.
    if (node.rank == 0) {
        if (node.can_allocate)
            return { pp::surface, pp::accent };
        return { graph_fill, selected ? pp::accent : pp::line_faint };
    }
    return { ranked_fill, selected || node.can_allocate ? pp::accent : tree_accent };
}

void paint_centred_text(ImDrawList* draw, float centre_x, float top, std::string_view family, float size, ImU32 colour,
    std::string_view text)
{
    ImVec2 const extent = ui_text_size(family, size, text);
    ImFont* font = ui_font(family, size);
    draw->AddText(font, size, { centre_x - extent.x / 2, top }, colour, text.data(), text.data() + text.size());
}

void paint_link(ImDrawList* draw, const UiRect& from, const UiRect& to, ImU32 colour, float width)
{
    float const from_x = (from.x0 + from.x1) / 2;
    float const to_x = (to.x0 + to.x1) / 2;
    // The link turns halfway between the two boxes. From row 0, whose boxes end at 76, to row 1,
    // whose boxes start at 110, the level stretch lies at 93.
    float const middle = (from.y1 + to.y0) / 2;
    ImVec2 const points[] = { { from_x, from.y1 }, { from_x, middle }, { to_x, middle }, { to_x, to.y0 } };
    draw->AddPolyline(points, 4, colour, ImDrawFlags_None, width);
}

} // namespace

std::vector<uint32_t> technology_node_depths(const net::TechnologyTreeView& tree)
{
    NodeIndex const index = index_nodes(tree);
    std::vector<Walk> marks(tree.nodes.size(), Walk::Unseen);
    std::vector<uint32_t> depths(tree.nodes.size(), 0);
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        // `at` cannot fail, as the index was built from these same nodes. `marks` is shared by all
        // walks, so a node finished in an earlier one is not walked again.
        size_t const first = index.at(tree.nodes[i].id);
        if (marks[first] == Walk::Unseen)
            walk_depths(tree, index, first, marks, depths);
        depths[i] = depths[first];
    }
    return depths;
}

uint32_t technology_node_depth(const net::TechnologyTreeView& tree, std::string_view id, TechDepthMemo& memo)
{
    // The memo is keyed by id alone and a hit is returned without looking at the tree, so it must
    // be emptied when the tree changes and not be shared between trees.
    if (auto const found = memo.find(id); found != memo.end())
        return found->second;
    std::vector<uint32_t> const depths = technology_node_depths(tree);
    for (size_t i = 0; i < tree.nodes.size(); ++i)
        memo.emplace(tree.nodes[i].id, depths[i]);
    auto const found = memo.find(id);
    return found == memo.end() ? 0 : found->second;
}

TechGraphLayout layout_technology_graph(const net::TechnologyTreeView& tree, float width, float height)
{
    TechGraphLayout layout;
    std::vector<uint32_t> const depths = technology_node_depths(tree);
    for (size_t i = 0; i < tree.nodes.size(); ++i)
        layout.rows[depths[i]].push_back(i);
    size_t longest = 1;
    for (auto const& [depth, row] : layout.rows)
        longest = std::max(longest, row.size());
    float const n = float(longest);
    // Wide enough for the longest row at the smallest gap. In a column 300 wide, two boxes need 2
    // * 150 + 3 * 18 = 354, more than the 288 on offer, so the content becomes 354 and scrolls
    // sideways.
    layout.content_width = std::max(width - tech_content_margin, n * tech_box_width + (n + 1) * tech_min_gap);
    // The map is ordered, so its last key is the greatest depth. Depth 3 gives 4 * 96 + 24 = 408.
    float const rows_height
        = layout.rows.empty() ? 120.0f : (float(layout.rows.rbegin()->first) + 1) * tech_row_pitch + 24;
    layout.content_height = std::max(height - tech_content_margin, rows_height);
    for (auto const& [depth, row] : layout.rows) {
        float const k = float(row.size());
        // Spare width is shared equally between the boxes and both ends. With content 588 wide, a
        // row of two has gaps of (588 - 300) / 3 = 96 and boxes at 96 and 342; a single box sits
        // at 219.
        float const gap = std::max((layout.content_width - k * tech_box_width) / (k + 1), tech_min_gap);
        for (size_t i = 0; i < row.size(); ++i) {
            float const x = gap + float(i) * (tech_box_width + gap);
            float const y = tech_first_row + float(depth) * tech_row_pitch;
            layout.boxes.insert_or_assign(tree.nodes[row[i]].id, UiRect { x, y, x + tech_box_width, y + tech_box_height });
        }
    }
    return layout;
}

bool technology_prerequisite_met(const net::TechnologyTreeView& tree, const net::TechPrerequisiteView& prerequisite)
{
    auto const found = std::ranges::find(tree.nodes, prerequisite.node_id, &net::TechnologyNodeView::id);
    uint32_t const rank = found == tree.nodes.end() ? 0 : found->rank;
    return rank >= prerequisite.required_rank;
}

void show_technology_graph(
    const net::TechnologyTreeView& tree, std::optional<std::string>& selected_node, float width, float height)
{
    TechGraphLayout const layout = layout_technology_graph(tree, width, height);
    ImU32 const tree_accent = tech_tree_accent(tree.kind);
    ImGui::PushID(int(tree.kind));
    // Must come before `BeginChild`, since it applies to the next window begun and sets how far
    // that one scrolls.
    ImGui::SetNextWindowContentSize({ layout.content_width, layout.content_height });
    ImGui::BeginChild("technology-graph-v2", { width, height }, false, ImGuiWindowFlags_HorizontalScrollbar);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The cursor's screen position already includes the scroll offset, so everything placed from
    // `origin` scrolls with the content.
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    draw->AddRectFilled(origin, { origin.x + layout.content_width, origin.y + layout.content_height }, graph_fill, 3);
    draw->AddRect(origin, { origin.x + layout.content_width, origin.y + layout.content_height }, pp::line, 3);

    // Links are painted before the boxes so that the boxes cover any link passing behind them.
    for (const net::TechnologyNodeView& node : tree.nodes) {
        auto const to = layout.boxes.find(node.id);
        if (to == layout.boxes.end())
            continue;
        for (const net::TechPrerequisiteView& prerequisite : node.prerequisites) {
            auto const from = layout.boxes.find(prerequisite.node_id);
            if (from == layout.boxes.end())
                continue;
            bool const met = technology_prerequisite_met(tree, prerequisite);
            paint_link(draw, offset_rect(from->second, origin), offset_rect(to->second, origin),
                met ? tree_accent : pp::line_faint, met ? 1.5f : 1.0f);
        }
    }

    TechnologyWindowDrawn* drawn = technology_drawing_record();
    for (const net::TechnologyNodeView& node : tree.nodes) {
        // The layout stores a box for every node id, so `at` finds one.
        UiRect const box = offset_rect(layout.boxes.at(node.id), origin);
        ImVec2 const min { box.x0, box.y0 };
        ImVec2 const max { box.x1, box.y1 };
        if (!ImGui::IsRectVisible(min, max))
            continue; // a long tree paints only what shows
        ImGui::SetCursorScreenPos(min);
        // Every button is named "node", so the node's id has to tell them apart.
        ImGui::PushID(node.id.c_str(), node.id.c_str() + node.id.size());
        if (ImGui::InvisibleButton("node", { tech_box_width, tech_box_height }))
            selected_node = node.id;
        if (ImGui::IsItemHovered() && !node.description.empty()) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(technology_display_text(node.description).c_str());
            ImGui::EndTooltip();
        }
        ImGui::PopID();
        // Read after the button, so a clicked box is highlighted in the same frame. A previously
        // selected box painted earlier in the loop keeps its highlight until the next frame. With
        // nothing selected, the comparison is false.
        bool const selected = selected_node == node.id;
        BoxLook const look = box_look(node, selected, tree_accent);
        draw->AddRectFilled(min, max, look.fill, 3);
        draw->AddRect(min, max, look.border, 3, ImDrawFlags_None, selected ? 2.0f : 1.0f);
        float const centre = (box.x0 + box.x1) / 2;
        std::string const name = technology_display_text(node.display_name);
        paint_centred_text(draw, centre, box.y0 + 11, body_strong_family, 12, pp::text_bright, name);
        std::string const rank = fmt::format("RANK {} / {}", node.rank, node.max_rank);
        float const rank_height = ui_text_size(mono_medium_family, 10, rank).y;
        paint_centred_text(draw, centre, box.y1 - 9 - rank_height, mono_medium_family, 10,
            node.rank == node.max_rank ? pp::success : pp::text_muted, rank);
        // Boxes scrolled out of view were skipped above, so the record holds only those painted,
        // in screen coordinates.
        if (drawn)
            drawn->nodes.push_back({ node.id, box });
    }
    // The loop left the cursor at the last visible box. Going back to the corner and claiming the
    // full size makes the content's extent independent of which boxes were drawn.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({ layout.content_width, layout.content_height });
    ImGui::EndChild();
    ImGui::PopID();
}

} // namespace tervanix::client::technology
