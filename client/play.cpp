/*
 * Returns the same error on each call, whatever the launch options.
 */
#include "client/play.h"

namespace tervanix::client {

Result<void> load_client_game_data(LaunchOptions)
{
    return make_error("graphical client is not built yet");
}

} // namespace tervanix::client
