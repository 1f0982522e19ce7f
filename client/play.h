#pragma once
// The in-world play session: the graphical client's start.

#include "client/launch_options.h"
#include "common/error.h"

namespace tervanix::client {

// Loads the game data from "data" inside the assets folder, opens the window
// and runs the client until the window closes; returns the engine's result.
Result<void> load_client_game_data(LaunchOptions options);

} // namespace tervanix::client
