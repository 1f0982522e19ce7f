#pragma once
// Two sort orders other areas rely on, each applied with a stable sort so
// equal elements keep their order: the canonical order of a player-station
// interior's edge list (the Station Builder restores it after every edit and
// on every draft it receives), and the order in which the ground combat
// audio considers its queued events, highest effective priority first.
//
//     sort_interior_edges(layout.edges);
//     uint8_t p = ground_audio_event_priority(event.key.cue, event.owner, config.cues);

#include "client/audio/ground_audio_config.h"
#include "net/station_layout.h"

#include <cstdint>
#include <span>

namespace tervanix::client {

// A dense numbering of the 16 x 12 interior grid's edges: horizontal edges
// take 16 y + x (0 ... 207), vertical ones 208 + 17 y + x (208 ... 411), so
// every horizontal edge sorts first, each group row by row. Computed in 64
// bits: no coordinate wraps it. The edge's kind is ignored.
uint64_t interior_edge_order_key(const net::StationEdge& edge);
// Ascending key, stable.
void sort_interior_edges(std::span<net::StationEdge> edges);

// The cue's priority in the cue table (the first entry of that cue; 0 when
// the table has none), 20 more for an event of the pilot's own character,
// saturating at 255.
uint8_t ground_audio_event_priority(GroundAudioCue cue, bool owner, std::span<const GroundAudioCueConfig> cues);

} // namespace tervanix::client
