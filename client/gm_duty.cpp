/*
 * Answers every launch with an error, without reading the launch options.
 */
#include "client/gm_duty.h"

namespace tervanix::client {

Result<void> run_gm_duty_client(GmDutyLaunch)
{
    return make_error("GM duty console is not built yet");
}

} // namespace tervanix::client
