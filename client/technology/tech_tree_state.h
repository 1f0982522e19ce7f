#pragma once
// The Technology Specialist window's state, kept in the play state for as
// long as the pilot is in the world, and the facts every part of the window
// shares: the trees' names and accent colours, the tree lookup and the
// record of what a frame drew (for tests and the window's pictures).
//
//     TechnologyWindowState state;              // closed, Exploration selected
//     sync_technology_visit(state, visit);      // the window opens for a visit
//     const net::TechnologyTreeView* tree = find_technology_tree(*state.view, state.selected_tree);

#include "client/ui/account_backdrop.h"
#include "net/character_client_messages.h"
#include "net/technology_views.h"
#include "net/world_visit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client::technology {

struct TechnologyWindowState {
    std::optional<net::WorldVisit> visit; // none: closed
    std::optional<net::TechnologyView> view; // none: synchronizing
    net::TechTreeId selected_tree = net::TechTreeId::Exploration;
    std::optional<std::string> selected_node;
    std::optional<std::string> notice; // the server's last refusal
    bool pending = false; // a request is out and no answer for the visit came
    uint64_t points_to_grant = 1; // the development tools' grant field; never reset
    bool unlock_all_armed = false;
    bool refund_all_armed = false;
    bool operator==(const TechnologyWindowState&) const = default;
};

// The one request a frame of the window may send; a later writer replaces
// what an earlier one wrote.
using TechnologyRequestSlot = std::optional<net::CharacterClientReliable>;

// What a frame drew: the window, its texts, its buttons (label, place and
// whether enabled) and the graph's node boxes.
struct DrawnTechnologyButton {
    std::string label;
    UiRect rect;
    bool enabled = true;
};
struct DrawnTechnologyNode {
    std::string id;
    UiRect rect;
};
struct TechnologyWindowDrawn {
    std::optional<UiRect> window;
    std::vector<std::string> texts;
    std::vector<DrawnTechnologyButton> buttons;
    std::vector<DrawnTechnologyNode> nodes;
    const DrawnTechnologyButton* button(std::string_view label) const;
    bool shows(std::string_view text) const;
};
// The parts of the window record into `drawn` while it is set.
void record_technology_drawing(TechnologyWindowDrawn* drawn);
TechnologyWindowDrawn* technology_drawing_record();
void record_technology_text(std::string_view text);
void record_technology_button(std::string_view label, const UiRect& rect, bool enabled);

// "Exploration", "Crafting", "Combat" and the same in capitals.
std::string_view tech_tree_name(net::TechTreeId tree);
std::string tech_tree_caps(net::TechTreeId tree);
// The tree's accent colour (a toolkit colour, opaque).
uint32_t tech_tree_accent(net::TechTreeId tree);

// The view's first tree of that kind is net::find_technology_tree.
using net::find_technology_tree;

// The id of the tree's first node; none without the tree or without nodes.
std::optional<std::string> first_technology_node(const net::TechnologyView& view, net::TechTreeId tree);

// Server text as the window shows it (no control or bidirectional
// formatting characters, bounded).
std::string technology_display_text(std::string_view text);

} // namespace tervanix::client::technology
