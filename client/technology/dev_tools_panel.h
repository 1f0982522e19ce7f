#pragma once
// The development tools strip of the Technology Specialist window, shown
// only while the server's view allows it: grant points, unlock every node,
// refund every rank. The two mass actions ask for a second, explicit click;
// every action is a request the server may refuse.
//
//     if (view.dev_controls) slot = show_dev_tools_panel(visit, view, state);

#include "client/technology/tech_tree_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tervanix::client::technology {

inline constexpr uint64_t technology_grant_min = 1;
inline constexpr uint64_t technology_grant_max = 1000;

// "technology-ui:{epoch}:{revision}:{points}", each in decimal: the same
// grant asked twice against one view names itself the same way.
std::string technology_grant_source_key(uint64_t epoch, uint64_t revision, uint64_t points);

// The grant field keeps 1 to 1000.
uint64_t clamp_points_to_grant(uint64_t points);

// The panel's buttons.
enum class DevToolsClick : uint8_t {
    GrantPoints,
    UnlockAll,
    ConfirmUnlockAll,
    CancelUnlockAll,
    RefundAll,
    ConfirmRefundAll,
    CancelRefundAll,
};

// What a click does to the confirmations (at most one armed) and the
// request it makes, if any.
std::optional<net::CharacterClientReliable> apply_dev_tools_click(
    TechnologyWindowState& state, const net::WorldVisit& visit, uint64_t revision, DevToolsClick click);

// Draws the strip; the request of this frame's click, if any.
std::optional<net::CharacterClientReliable> show_dev_tools_panel(
    const net::WorldVisit& visit, const net::TechnologyView& view, TechnologyWindowState& state);

} // namespace tervanix::client::technology
