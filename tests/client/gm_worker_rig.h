/*
 * Builds four channels, gives the worker coroutine one end of each and keeps the opposite ends as
 * public members, so a test pushes commands in and pulls events and feed messages out from its own
 * thread. The constructor starts the worker; the destructor asks it to stop through the shutdown
 * channel and waits on the future. Events can be read whole, or as short names that a test
 * compares as text.
 */
#pragma once
// A GM duty worker on its own io_context thread, and the console's ends of
// its queues: how a test goes on duty, observes and acts as a GM console
// would, without the console's window.

#include "client/gm/gm_duty_worker.h"
#include "tests/support/io_thread.h"

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tervanix::client {

class WorkerRig {
public:
    explicit WorkerRig(GmConnectSettings settings)
    {
        auto [commands_tx, commands_rx] = make_bounded_channel<GmDutyCommand>(GM_COMMAND_QUEUE_CAPACITY);
        auto [events_tx, events_rx] = make_unbounded_channel<GmDutyEvent>();
        auto [feed_tx, feed_rx] = make_bounded_channel<net::GmServerMessage>(GM_WORLD_FEED_CAPACITY);
        auto [shutdown_tx, shutdown_rx] = make_unbounded_channel<bool>();
        commands = std::move(commands_tx);
        events = std::move(events_rx);
        feed = std::move(feed_rx);
        shutdown = std::move(shutdown_tx);
        // use_future turns the coroutine's completion into the future the destructor waits on. An
        // exception leaving the worker is stored there and shows only to a caller of get().
        done = asio::co_spawn(io.io(),
            run_gm_duty_worker(GmWorkerInputs { std::move(settings), std::move(commands_rx), std::move(events_tx),
                std::move(feed_tx), std::move(shutdown_rx) }),
            asio::use_future);
    }

    ~WorkerRig()
    {
        (void)shutdown.try_send(true);
        // The wait is bounded, so a worker that does not stop costs five seconds here instead of
        // blocking without end.
        done.wait_for(std::chrono::seconds(5));
    }

    // A refused send records a fatal failure, but ASSERT_TRUE returns from send alone; the calling
    // test runs on.
    void send(GmDutyCommand command) { ASSERT_TRUE(commands.try_send(std::move(command))); }

    // Polls every 2 ms until the deadline and gives nullopt after it. The deadline is checked
    // before the queue, so a wait of zero returns nothing even when an event is queued.
    std::optional<GmDutyEvent> next_event(std::chrono::milliseconds wait = std::chrono::seconds(8))
    {
        auto const until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            if (auto event = events.try_receive())
                return std::move(*event);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

    // The name of the next event: "Session Connecting", "Server ObserverAttached", "ConnectionLost"...
    std::string next_event_name(std::chrono::milliseconds wait = std::chrono::seconds(8))
    {
        auto event = next_event(wait);
        if (!event)
            return "(none)";
        return describe_event(*event);
    }

    static std::string describe_event(const GmDutyEvent& event)
    {
        if (auto* session = std::get_if<gm_event::Session>(&event))
            return "Session " + std::string(gm_session_state_name(session->state));
        if (auto* server = std::get_if<gm_event::Server>(&event))
            return "Server " + std::string(variant_name(server->message));
        if (std::holds_alternative<gm_event::HeartbeatAcknowledged>(event))
            return "HeartbeatAcknowledged";
        // Whatever is none of the three kinds above gets this name, so a new alternative of
        // GmDutyEvent needs its own branch.
        return "ConnectionLost";
    }

    static std::string_view variant_name(const net::GmServerMessage& message)
    {
        return std::visit([](const auto& m) { return describe<std::remove_cvref_t<decltype(m)>>().name; }, message);
    }

    // Each event has its own wait of up to eight seconds, and a missing one becomes "(none)", so
    // the result has count entries and a comparison shows where the sequence stopped.
    std::vector<std::string> events_named(size_t count)
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i)
            names.push_back(next_event_name());
        return names;
    }

    // Declared first and so destroyed last: the queue ends and the future go before the thread
    // that runs the worker.
    tervanix::test::IoThread io;
    Sender<GmDutyCommand> commands;
    Receiver<GmDutyEvent> events;
    Receiver<net::GmServerMessage> feed;
    Sender<bool> shutdown;
    std::future<void> done;
};

} // namespace tervanix::client
