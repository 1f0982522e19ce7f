#pragma once
// The engine's link to the audio engine: the four calls that the start-up and
// the frame make (init_audio, update_audio, update_listener and the
// ListenerPose they pass). The audio engine lives in engine/audio.h; while it
// is not part of the build, a silent stand-in with the same calls serves, so
// the window, GPU and frame work without it.
//
// Only engine/app.cpp and engine/frame.cpp include this header.

#if __has_include("engine/audio.h")
#include "engine/audio.h"
#else

#include <array>

namespace tervanix::engine {

struct ListenerPose {
    std::array<double, 3> position {};
    std::array<double, 3> forward { 0.0, 1.0, 0.0 };
    std::array<double, 3> up { 0.0, 0.0, 1.0 };
};

// Silent: no output device, no sounds.
struct AudioSystem {
    ListenerPose listener;
};

inline AudioSystem init_audio() { return {}; }
inline void update_audio(AudioSystem&) { }
inline void update_listener(AudioSystem& audio, ListenerPose const& pose) { audio.listener = pose; }

} // namespace tervanix::engine

#endif
