#pragma once
// The flight view's command and drawing state that the play state carries
// beside its older flight fields: the debug overlay, the jump request marker,
// the docked camera's first frame, the ships' resolved colour variants and
// the player stations' built exteriors.

#include "client/play/world_transition.h"
#include "engine/assets.h"
#include "net/ids.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace tervanix::client::play {

struct PlayState;

// A ship's hull drawn in its colour: the prefab and colour the handle was
// asked for, so a net id re-used by another ship never inherits it.
struct ColorVariant {
    engine::AssetHandle prefab = 0;
    std::string color;
    engine::AssetHandle handle = 0;
};

// A player station's exterior built from one published revision.
struct BuiltExterior {
    uint64_t revision = 0;
    engine::PrefabAsset prefab; // kit parts, core at the origin
};

// The built exteriors by station id, and the revisions whose documents did
// not fit their plots (warned once, never built).
struct StationExteriorCache {
    std::map<uint64_t, BuiltExterior> built;
    std::set<std::pair<uint64_t, uint64_t>> refused; // (station, revision)
};

// A tracked location the flight view marks with a ring of sparks.
struct LocationMarker {
    glm::dvec2 position { 0, 0 };
    double radius = 0; // metres
    net::ZoneId zone;
};

struct FlightViewState {
    bool debug_overlay = false;                // F3
    std::optional<uint64_t> jump_requested_at; // the input tick of the last jump request
    bool docked_camera_initialised = false;    // the slow station orbit has taken the camera
    std::map<net::NetId, ColorVariant> color_variants;
    StationExteriorCache exteriors;
    // What the character world's owner knows for the transition overlay (an
    // exit or a load under way); unset, only the tracker speaks.
    std::function<TransitionOverlayFacts(const PlayState&)> transition_facts;
    // The tracked record's location marker, from its owner; unset, none.
    std::function<std::optional<LocationMarker>(const PlayState&)> location_marker;
};

} // namespace tervanix::client::play
