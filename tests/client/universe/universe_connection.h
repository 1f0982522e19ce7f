#pragma once
// A game connection to the loopback universe, greeted under a pilot's name:
// how the universe tests enter the world without the account screens.

#include "client/connection.h"
#include "tests/support/io_thread.h"

#include <asio/ip/udp.hpp>

#include <string>

namespace tervanix::client {

inline Result<GameConnection> open_named_connection(
    tervanix::test::IoThread& io, asio::ip::udp::endpoint address, std::string name)
{
    return tervanix::test::run_on(io, [&]() -> asio::awaitable<Result<GameConnection>> {
        // Named first: g++ 12 may destroy a co_await's temporaries twice.
        ConnectTarget const target { "localhost", address, true };
        auto connection = co_await open_game_connection(target);
        if (!connection)
            co_return connection;
        HelloForm hello_form = HelloWithName { name };
        auto hello = co_await send_hello(*connection, std::move(hello_form));
        if (!hello)
            co_return std::unexpected(std::move(hello).error());
        co_return connection;
    });
}

} // namespace tervanix::client
