#pragma once
// The GM duty console: observes and acts in the universe without a player login.

#include "client/launch_options.h"
#include "common/error.h"

namespace tervanix::client {

// Runs the GM duty console until its window closes; returns the engine's result.
Result<void> run_gm_duty_client(GmDutyLaunch launch);

} // namespace tervanix::client
