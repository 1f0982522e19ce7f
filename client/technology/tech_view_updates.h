#pragma once
// The server's technology answers folded into the window state, between
// frames: a view (sent asked or unasked), an update after a change, and a
// refusal with its reason and maybe a fresh view. Each counts only for the
// window's own visit; a view alone may open a closed window on its visit.
//
//     apply_technology_view(play.technology_window, message.visit, message.view);

#include "client/technology/tech_tree_state.h"

#include <optional>
#include <string>

namespace tervanix::client::technology {

// Holds `view`, keeping the selection where it still names a node of the
// selected tree, else moving it to that tree's first node (and to the view's
// first tree when the selected one is missing); ends the pending state, the
// notice and both confirmations.
void store_technology_view(TechnologyWindowState& state, net::TechnologyView view);

// Taken while the window is closed (adopting the visit) or for its visit.
void apply_technology_view(TechnologyWindowState& state, const net::WorldVisit& visit, net::TechnologyView view);
// Taken only for the open window's visit.
void apply_technology_updated(TechnologyWindowState& state, const net::WorldVisit& visit, net::TechnologyView view);
// Taken only for the open window's visit: the view (when sent) replaces the
// held one as it is, the reason becomes the notice.
void apply_technology_refused(TechnologyWindowState& state, const net::WorldVisit& visit, std::string reason,
    std::optional<net::TechnologyView> view);

} // namespace tervanix::client::technology
