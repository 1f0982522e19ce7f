#pragma once
// The Technology Specialist window: where a pilot on foot at a station's
// technology specialist spends technology points. It shows the last view the
// server sent for the current visit (header, tree cards, development tools,
// graph and details) and returns at most one request a frame, which the
// caller sends at once. The client computes no rank, cost or eligibility.
//
//     if (auto request = show_technology_specialist(ui, visit, play.technology_window)) send(*request);
//     else if (!technology_open) close_technology_window(play.technology_window);

#include "client/technology/tech_tree_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ImGuiContext;

namespace tervanix::client::technology {

// The window's default rectangle in `screen` (R): R less 12 points a side,
// at most 1180 x 760, centred on it.
UiRect technology_window_rect(const UiRect& screen);

// Column sizes from the width and height left under the header (points).
struct TechnologyColumns {
    float graph_width = 0;   // G
    float details_width = 0; // D
    float height = 0;        // H
    bool operator==(const TechnologyColumns&) const = default;
};
TechnologyColumns technology_columns(float available_width, float available_height);

// "EXPLORATION  //  4 SPENT"
std::string tree_card_text(net::TechTreeId tree, const net::TechnologyView& view);
// "{} POINTS AVAILABLE" and "{} LIFETIME" (+ "  //  PROCESSING" while pending).
std::string points_available_text(const net::TechnologyView& view);
std::string lifetime_points_text(const net::TechnologyView& view, bool pending);

// A new or other visit resets everything but the grant amount; the same
// visit changes nothing.
void sync_technology_visit(TechnologyWindowState& state, const net::WorldVisit& visit);
// In frames in which the technology service is not open.
void close_technology_window(TechnologyWindowState& state);
// A tree card's click: that tree and its first node; both confirmations off.
void select_technology_tree(TechnologyWindowState& state, net::TechTreeId tree);
// A request left this frame.
void mark_technology_request_sent(TechnologyWindowState& state);

// The framed notice: the title in the accent colour over the body text.
void show_notice_panel(std::string_view title, std::string_view body, uint32_t accent);

// Draws the window for one frame; the request to send, if any. `drawn`
// (when given) receives what the frame drew.
std::optional<net::CharacterClientReliable> show_technology_specialist(ImGuiContext* ui, const net::WorldVisit& visit,
    TechnologyWindowState& state, TechnologyWindowDrawn* drawn = nullptr);

} // namespace tervanix::client::technology
