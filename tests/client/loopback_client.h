/*
 * Starts a loopback server, builds the target a client connects to, and waits for what the client
 * reports, with a time limit on each wait. A test on the connection's executor awaits
 * `next_event_within`; a test on an ordinary thread polls a channel with `poll`, which blocks that
 * thread between tries. Both try to take an item before they look at the clock, so something
 * already queued is returned even with a limit of zero. The `describe` overloads turn events into
 * text for assertion messages and keep just the generation or the reason.
 */
#pragma once
// What the connection and network thread tests share: the loopback test
// server with a client target for it, waiting for events with a limit, and
// short text forms of events for failure messages.

#include "tests/client/client_test_namespace.h"
#include "client/connection.h"
#include "client/net_thread.h"
#include "common/channel.h"
#include "tests/support/io_thread.h"
#include "tests/support/test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tervanix::client::test {

using namespace std::chrono_literals;
using tervanix::test::TestConnection;
using tervanix::test::TestServer;
using tervanix::test::TestServerOptions;

// Returns null after recording the failure, so a caller must check the pointer before using it.
// ADD_FAILURE is used because the fatal assertions return without a value, which this return type
// does not allow.
inline std::unique_ptr<TestServer> start_server(TestServerOptions options = {})
{
    auto server = TestServer::start(std::move(options));
    if (!server) {
        ADD_FAILURE() << "test server: " << server.error().one_line();
        return nullptr;
    }
    return std::move(*server);
}

// The test server's certificate is self-signed, so the client takes it only
// in the insecure mode.
inline ConnectTarget target_of(const TestServer& server, bool insecure = true)
{
    // The address is asked of the running server, so no port has to be agreed beforehand.
    return { "localhost", server.address(), insecure };
}

inline std::string describe(const ConnectionEvent& event)
{
    return std::visit(
        [](const auto& item) -> std::string {
            using Item = std::decay_t<decltype(item)>;
            // The chain has to be `if constexpr`: `item.generation` and `item.reason` exist in
            // some alternatives only, and a plain `if` would compile every branch for each type.
            // The last branch takes whatever is left, so a new alternative needs a branch of its
            // own or it is labelled "Ended".
            if constexpr (std::is_same_v<Item, connection_event::Reliable>)
                return "Reliable";
            else if constexpr (std::is_same_v<Item, connection_event::Snapshot>)
                return "Snapshot";
            else if constexpr (std::is_same_v<Item, connection_event::CharacterSnapshot>)
                return "CharacterSnapshot";
            else if constexpr (std::is_same_v<Item, connection_event::Voice>)
                return "Voice";
            else if constexpr (std::is_same_v<Item, connection_event::ChatLaneOpened>)
                return "ChatLaneOpened(" + std::to_string(item.generation) + ")";
            else if constexpr (std::is_same_v<Item, connection_event::Chat>)
                return "Chat(" + std::to_string(item.generation) + ")";
            else if constexpr (std::is_same_v<Item, connection_event::ChatLaneClosed>)
                return "ChatLaneClosed(" + std::to_string(item.generation) + ", " + item.reason + ")";
            else
                return "Ended(" + item.reason + ")";
        },
        event);
}

inline std::string describe(const NetEvent& event)
{
    return std::visit(
        [](const auto& item) -> std::string {
            using Item = std::decay_t<decltype(item)>;
            // As above, the final branch stands for the one alternative not named, here the
            // disconnect with its reason.
            if constexpr (std::is_same_v<Item, net_event::Reliable>)
                return "Reliable";
            else if constexpr (std::is_same_v<Item, net_event::Connected>)
                return "Connected";
            else if constexpr (std::is_same_v<Item, net_event::Snapshot>)
                return "Snapshot";
            else if constexpr (std::is_same_v<Item, net_event::CharacterSnapshot>)
                return "CharacterSnapshot";
            else if constexpr (std::is_same_v<Item, net_event::RoundTripTime>)
                return "RoundTripTime";
            else
                return "Disconnected(" + item.reason + ")";
        },
        event);
}

inline std::string describe(const ChatEvent& event)
{
    return std::visit(
        [](const auto& item) -> std::string {
            using Item = std::decay_t<decltype(item)>;
            // Generations are printed so that a failure shows which opening of the lane an event
            // belongs to.
            if constexpr (std::is_same_v<Item, chat_event::Message>)
                return "Message(" + std::to_string(item.generation) + ")";
            else if constexpr (std::is_same_v<Item, chat_event::LaneOpened>)
                return "LaneOpened(" + std::to_string(item.generation) + ")";
            else if constexpr (std::is_same_v<Item, chat_event::LaneClosed>)
                return "LaneClosed(" + std::to_string(item.generation) + ", " + item.reason + ")";
            else if constexpr (std::is_same_v<Item, chat_event::EventsLost>)
                return "EventsLost";
            else
                return "RequestFailed(" + item.reason + ")";
        },
        event);
}

// The next connection event, or none after `limit`. Runs on the connection's
// executor.
inline asio::awaitable<std::optional<ConnectionEvent>> next_event_within(GameConnection& connection,
    std::chrono::milliseconds limit)
{
    // Fixed once before the loop, so waking without an event does not extend the limit.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::optional<ConnectionEvent> event = try_next_connection_event(connection);
        if (event)
            co_return event;
        auto const left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s)
            co_return std::nullopt;
        // Built anew on each round, because an awaitable can be awaited once only and `wait_any`
        // takes the list over.
        std::vector<asio::awaitable<void>> waits;
        waits.push_back(wait_for_connection_event(connection));
        waits.push_back(sleep_for(left));
        // Which wait ended does not matter: the loop tries to take an event again and then looks
        // at the time left. An event that arrives together with the time-out is therefore still
        // returned.
        co_await wait_any(std::move(waits));
    }
}

// Polls a channel from the main thread, as the shell does once per frame,
// until an item comes, the channel closes or `limit` passes.
template<typename T>
TakeResult<T> poll(Receiver<T>& channel, std::chrono::milliseconds limit = 5s)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        TakeResult<T> item = channel.try_receive();
        // A closed channel ends the wait at once. After a time-out the result holds an error other
        // than `closed`, so the caller can tell the two apart.
        if (item || item.error() == NothingTaken::closed || std::chrono::steady_clock::now() > deadline)
            return item;
        std::this_thread::sleep_for(1ms);
    }
}

// The next network event that is not a round-trip report.
inline TakeResult<NetEvent> poll_past_round_trips(NetHandle& handle, std::chrono::milliseconds limit = 5s)
{
    for (;;) {
        // The limit starts anew after each report that is skipped; it bounds the wait for one
        // event, not the whole call.
        TakeResult<NetEvent> event = poll(handle.events, limit);
        if (!event || !std::holds_alternative<net_event::RoundTripTime>(*event))
            return event;
    }
}

} // namespace tervanix::client::test
