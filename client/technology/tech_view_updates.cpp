/*
 * Folds the server's answers into the window state and ignores those for a visit other than the
 * window's. Views and updates both end in store_technology_view, which repairs the selection
 * against the new view before holding it. A refusal leaves the selection alone and sets the
 * notice. Every accepted answer ends the pending state and disarms both confirmations.
 */
#include "client/technology/tech_view_updates.h"

#include <algorithm>

namespace tervanix::client::technology {

namespace {

// False for a closed window, which is why updates and refusals cannot open one.
bool holds_visit(const TechnologyWindowState& state, const net::WorldVisit& visit)
{
    return state.visit && *state.visit == visit;
}

bool names_node_of(const net::TechnologyView& view, net::TechTreeId tree, const std::optional<std::string>& node)
{
    const net::TechnologyTreeView* found = find_technology_tree(view, tree);
    return found && node && std::ranges::find(found->nodes, *node, &net::TechnologyNodeView::id) != found->nodes.end();
}

void end_pending(TechnologyWindowState& state)
{
    state.pending = false;
    state.unlock_all_armed = false;
    state.refund_all_armed = false;
}

} // namespace

void store_technology_view(TechnologyWindowState& state, net::TechnologyView view)
{
    // The tree is settled first because the node is then looked up in it. A view without trees
    // keeps the selected tree and ends with no node selected.
    if (!find_technology_tree(view, state.selected_tree) && !view.trees.empty())
        state.selected_tree = view.trees.front().kind;
    if (!names_node_of(view, state.selected_tree, state.selected_node))
        state.selected_node = first_technology_node(view, state.selected_tree);
    // Moved only after the checks above, which still read `view`.
    state.view = std::move(view);
    end_pending(state);
    state.notice.reset();
}

void apply_technology_view(TechnologyWindowState& state, const net::WorldVisit& visit, net::TechnologyView view)
{
    if (state.visit && !holds_visit(state, visit))
        return;
    state.visit = visit;
    store_technology_view(state, std::move(view));
}

void apply_technology_updated(TechnologyWindowState& state, const net::WorldVisit& visit, net::TechnologyView view)
{
    if (holds_visit(state, visit))
        store_technology_view(state, std::move(view));
}

void apply_technology_refused(TechnologyWindowState& state, const net::WorldVisit& visit, std::string reason,
    std::optional<net::TechnologyView> view)
{
    if (!holds_visit(state, visit))
        return;
    // Bypasses store_technology_view, so the selected tree and node stay as they were.
    if (view)
        state.view = std::move(*view);
    end_pending(state);
    state.notice = std::move(reason);
}

} // namespace tervanix::client::technology
