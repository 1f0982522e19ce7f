#pragma once
// The scripted bot client: one headless pilot session driven by a script.

#include "client/bot_report.h"
#include "common/error.h"

#include <asio/awaitable.hpp>

namespace tervanix::client {

// Flies one bot for its time and returns what it counted, or the error of the
// connection, the hello or a send.
asio::awaitable<Result<BotReport>> run_bot(BotLaunch launch);

} // namespace tervanix::client
