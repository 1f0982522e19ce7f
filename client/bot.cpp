/*
 * Answers every launch with an error, without opening a connection.
 */
#include "client/bot.h"

namespace tervanix::client {

asio::awaitable<Result<BotReport>> run_bot(BotLaunch)
{
    co_return make_error("scripted bot client is not built yet");
}

} // namespace tervanix::client
