/*
 * Computes an edge's sort key and a cue's priority from the arguments alone; the edge sort
 * reorders the caller's span in place.
 */
#include "client/ui/sort_orders.h"

#include <algorithm>

namespace tervanix::client {

namespace {

constexpr uint64_t horizontal_edges_on_grid = 208; // 13 rows of 16
constexpr unsigned owner_priority_bonus = 20;

} // namespace

uint64_t interior_edge_order_key(const net::StationEdge& edge)
{
    uint64_t const x = edge.edge.x, y = edge.edge.y;
    // A row of 16 cells has 17 vertical edges: x 3, y 2 gives 208 + 34 + 3 = 245.
    if (edge.edge.axis == net::StationGridAxis::Vertical)
        return horizontal_edges_on_grid + 17 * y + x;
    return 16 * y + x;
}

void sort_interior_edges(std::span<net::StationEdge> edges)
{
    std::ranges::stable_sort(edges, {}, interior_edge_order_key);
}

uint8_t ground_audio_event_priority(GroundAudioCue cue, bool owner, std::span<const GroundAudioCueConfig> cues)
{
    auto const entry = std::ranges::find(cues, cue, &GroundAudioCueConfig::cue);
    unsigned priority = entry == cues.end() ? 0u : entry->priority;
    if (owner)
        priority += owner_priority_bonus;
    // Clamped before narrowing: 250 plus 20 is 270, which the cast alone would wrap to 14.
    return uint8_t(std::min(priority, 255u));
}

} // namespace tervanix::client
