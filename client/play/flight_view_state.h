#pragma once
// The flight view's command and drawing state that the play state carries
// beside its older flight fields: the debug overlay, the jump request marker,
// the docked camera's first frame and the ships' resolved colour variants.

#include "client/play/world_transition.h"
#include "engine/assets.h"
#include "net/ids.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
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

struct FlightViewState {
    bool debug_overlay = false;                // F3
    std::optional<uint64_t> jump_requested_at; // the input tick of the last jump request
    bool docked_camera_initialised = false;    // the slow station orbit has taken the camera
    std::map<net::NetId, ColorVariant> color_variants;
    // What the character world's owner knows for the transition overlay (an
    // exit or a load under way); unset, only the tracker speaks.
    std::function<TransitionOverlayFacts(const PlayState&)> transition_facts;
};

} // namespace tervanix::client::play
