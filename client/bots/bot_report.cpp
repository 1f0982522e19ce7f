/*
 * Formats a bot's report as text by handing it to debug_pretty.
 */
#include "client/bots/bot_report.h"

#include "common/debug_text.h"

namespace tervanix::client {

std::string bot_report_pretty(const BotReport& report)
{
    return debug_pretty(report);
}

} // namespace tervanix::client
