#pragma once
// A plain stand-in for the in-world window whose full form is still to come:
// the station exterior builder. It is called where the finished window will
// be, does the least its callers rely on (it closes) and says what it is.
//
//     show_exterior_builder_placeholder(play, ui);

#include "client/play/play_state.h"

struct ImGuiContext;

namespace tervanix::client::play {

inline constexpr const char* exterior_builder_window_name = "STATION EXTERIOR BUILDER";

// While the builder is open; "CLOSE" leaves it.
void show_exterior_builder_placeholder(PlayState& play, ImGuiContext* ui);

} // namespace tervanix::client::play
