#pragma once
// A game connection to the loopback universe, greeted under a pilot's name:
// how the universe tests enter the world without the account screens; and
// LoopbackPilot, a connection that keeps everything the universe sends, for
// tests that drive one or more pilots step by step.

#include "client/connection.h"
#include "net/auth_messages.h"
#include "tests/support/io_thread.h"
#include "tests/support/universe/universe_server.h"

#include <asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// Sends one reliable message on the io thread; a failure fails the test.
inline void send_reliable_on(tervanix::test::IoThread& io, GameConnection& connection, net::ClientReliable message)
{
    auto sent = tervanix::test::run_on(io, [&]() -> asio::awaitable<Result<void>> {
        co_return co_await send_reliable_message(connection, message);
    });
    EXPECT_TRUE(sent) << sent.error().one_line();
}

inline void close_on(tervanix::test::IoThread& io, GameConnection& connection)
{
    tervanix::test::run_on(io, [&]() -> asio::awaitable<void> { co_await close_connection(connection); });
}

// Takes and drops what is queued; whether the queue has closed.
template<typename T>
bool drained_and_closed(Receiver<T>& queue)
{
    for (;;) {
        auto taken = queue.try_receive();
        if (!taken)
            return taken.error() == NothingTaken::closed;
    }
}

// Closes the connection, lets its tasks end and frees it, all while `io`
// still runs. A task waiting on the connection (a read, an accept, room in
// the chat queue) is held only by what it waits on, and that in turn by the
// task: a runtime stopped before the close has woken it leaves the task, the
// connection, its endpoint and its TLS session alive for good. The reading
// tasks hold the inbound and chat queues' senders, so the queues close once
// they have ended; the chat queue is emptied meanwhile, as a lane's task
// waits for room in it.
inline void close_and_free_on(tervanix::test::IoThread& io, std::optional<GameConnection>& connection)
{
    if (!connection)
        return;
    close_on(io, *connection);
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    for (;;) {
        bool const inbound_closed = drained_and_closed(connection->inbound);
        bool const chat_closed = drained_and_closed(connection->chat);
        ended = inbound_closed && chat_closed;
        if (ended || std::chrono::steady_clock::now() > until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(ended) << "the connection's tasks end within 10 s of its close";
    connection.reset();
    // The endpoint's close, and the wake-ups it posts, run before the runtime may stop.
    tervanix::test::run_on(io, []() -> asio::awaitable<void> { co_return; });
}

// A loopback universe of the default settings, changed by `change`.
inline std::unique_ptr<tervanix::test::UniverseServer> start_universe(
    const std::function<void(tervanix::test::UniverseSettings&)>& change = {})
{
    tervanix::test::UniverseServerOptions options;
    if (change)
        change(options.universe);
    auto started = tervanix::test::UniverseServer::start(std::move(options));
    EXPECT_TRUE(started) << started.error().one_line();
    return started ? std::move(*started) : nullptr;
}

// One pilot's connection: everything the universe sends is kept in arrival
// order, so a test can look at what came after a mark.
class LoopbackPilot {
public:
    LoopbackPilot(tervanix::test::IoThread& io, tervanix::test::UniverseServer& server)
        : LoopbackPilot(io, server.address())
    {
    }

    // Through whatever stands at `address` in front of the universe (a relay).
    LoopbackPilot(tervanix::test::IoThread& io, asio::ip::udp::endpoint address)
        : m_io(io)
    {
        // Named first: g++ 12 may destroy a co_await's temporaries twice.
        ConnectTarget const target { "localhost", address, true };
        auto opened = tervanix::test::run_on(io, [&]() -> asio::awaitable<Result<GameConnection>> {
            co_return co_await open_game_connection(target);
        });
        EXPECT_TRUE(opened) << opened.error().one_line();
        if (opened)
            m_connection.emplace(std::move(*opened));
    }

    ~LoopbackPilot() { close_and_free_on(m_io, m_connection); }

    void hello(HelloForm form)
    {
        auto sent = tervanix::test::run_on(m_io, [&]() -> asio::awaitable<Result<void>> {
            HelloForm named = std::move(form);
            co_return co_await send_hello(*m_connection, std::move(named));
        });
        EXPECT_TRUE(sent) << sent.error().one_line();
    }

    void send(net::ClientReliable message) { send_reliable_on(m_io, *m_connection, std::move(message)); }

    void send_station_request(net::StationRequest request)
    {
        send(net::client_reliable::PlayerStation { net::Box<net::StationRequest>(std::move(request)) });
    }

    void walk(const net::WorldVisit& visit, uint64_t tick, net::CharacterAction action)
    {
        EXPECT_TRUE(send_character_input(*m_connection, { visit, tick, action }));
    }

    // Takes what arrived until `done` holds; false when `limit` passed first.
    bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        for (auto const until = std::chrono::steady_clock::now() + limit;;) {
            while (auto event = m_connection->inbound.try_receive()) {
                if (auto* reliable = std::get_if<connection_event::Reliable>(&*event))
                    received.push_back(std::move(reliable->message));
                else if (auto* snapshot = std::get_if<connection_event::CharacterSnapshot>(&*event)) {
                    if (on_character_snapshot)
                        on_character_snapshot(snapshot->message);
                    if (auto const* owner = std::get_if<net::character_snapshot::Owner>(&snapshot->message))
                        walked.push_back(owner->value);
                    else if (auto const* remote = std::get_if<net::character_snapshot::Remote>(&snapshot->message))
                        others.push_back(remote->value);
                }
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The messages of type T that arrived from `mark` on.
    template<typename T>
    std::vector<const T*> since(size_t mark) const
    {
        std::vector<const T*> found;
        for (size_t i = mark; i < received.size(); ++i)
            if (auto const* message = std::get_if<T>(&received[i]))
                found.push_back(message);
        return found;
    }

    // The player station messages of variant T that arrived from `mark` on.
    template<typename T>
    std::vector<const T*> stations_since(size_t mark) const
    {
        std::vector<const T*> found;
        for (auto const* message : since<net::server_reliable::PlayerStation>(mark))
            if (message->value)
                if (auto const* variant = std::get_if<T>(&*message->value))
                    found.push_back(variant);
        return found;
    }

    // Where the first message of type T arrived from `mark` on.
    template<typename T>
    std::optional<size_t> first_since(size_t mark) const
    {
        for (size_t i = mark; i < received.size(); ++i)
            if (std::holds_alternative<T>(received[i]))
                return i;
        return std::nullopt;
    }

    template<typename T>
    bool wait_for(size_t mark, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return wait([&] { return first_since<T>(mark).has_value(); }, limit);
    }

    // A new account and pilot through the gateway, in the world; the mark of the welcome.
    size_t enter_as_new_pilot(const std::string& account, const std::string& name)
    {
        hello(HelloWithToken {});
        send(net::client_reliable::Auth { net::auth_request::CreateAccount { { account, SecretString("password1"), false } } });
        send(net::client_reliable::Auth { net::auth_request::CreatePilot { name } });
        EXPECT_TRUE(wait([&] { return pilot_id.has_value() || find_created_pilot(); }));
        return enter_again();
    }

    // Selects the pilot and waits for the welcome; the mark before it.
    size_t enter_again()
    {
        size_t const mark = received.size();
        send(net::client_reliable::Auth { net::auth_request::SelectPilot { { pilot_id.value_or(net::PilotId {}) } } });
        EXPECT_TRUE(wait_for<net::server_reliable::Welcome>(mark));
        return mark;
    }

    // Back to pilot select and in again, as the session menu does it.
    size_t leave_and_enter_again(tervanix::test::UniverseServer& server, const std::string& name)
    {
        send(net::client_reliable::Auth { net::auth_request::ReturnToPilotSelect {} });
        for (auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             server.pilot(name) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(server.pilot(name)) << "the pilot left the world";
        return enter_again();
    }

    std::vector<net::ServerReliable> received;
    std::vector<net::CharacterOwnerSnapshot> walked;          // the own character's snapshots
    std::vector<net::CharacterRemoteSnapshotPart> others;    // the other characters' snapshot parts
    std::optional<net::PilotId> pilot_id;
    // Shown every character snapshot as it is taken, in arrival order.
    std::function<void(const CharacterSnapshotMessage&)> on_character_snapshot;

private:
    bool find_created_pilot()
    {
        for (auto const* auth : since<net::server_reliable::Auth>(0))
            if (auto const* created = std::get_if<net::auth_server::PilotCreated>(&auth->value))
                pilot_id = created->value.id;
        return pilot_id.has_value();
    }

    tervanix::test::IoThread& m_io;
    std::optional<GameConnection> m_connection;
};

// A test over one named pilot's connection to a loopback universe: the
// universe is started and the pilot greeted; `run_until` hands what arrives
// to `take` (reliable messages are kept in `received` unless a fixture takes
// them otherwise) and calls `between_polls` until a condition holds.
class UniverseConnectionTest : public testing::Test {
protected:
    void connect(tervanix::test::UniverseServerOptions options, const std::string& name)
    {
        auto started = tervanix::test::UniverseServer::start(std::move(options));
        ASSERT_TRUE(started) << started.error().one_line();
        server = std::move(*started);
        auto opened = open_named_connection(io, server->address(), name);
        ASSERT_TRUE(opened) << opened.error().one_line();
        connection.emplace(std::move(*opened));
    }

    void TearDown() override { close_and_free_on(io, connection); }

    void send(net::ClientReliable message) { send_reliable_on(io, *connection, std::move(message)); }

    // Takes what arrived until `done` holds, looking every `poll`; false when
    // `limit` passed first.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
        std::chrono::milliseconds poll = std::chrono::milliseconds(5))
    {
        for (auto const until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
            while (auto event = connection->inbound.try_receive())
                take(*event);
            if (done())
                return true;
            between_polls();
            std::this_thread::sleep_for(poll);
        }
        return false;
    }

    virtual void take(ConnectionEvent& event)
    {
        if (auto* reliable = std::get_if<connection_event::Reliable>(&event))
            received.push_back(std::move(reliable->message));
    }

    virtual void between_polls() { }

    template<typename T>
    const T* last_of() const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (auto const* m = std::get_if<T>(&*it))
                return m;
        return nullptr;
    }

    template<typename T>
    size_t count_of() const
    {
        return size_t(std::ranges::count_if(received, [](const net::ServerReliable& m) { return std::holds_alternative<T>(m); }));
    }

    template<typename T>
    bool wait_for()
    {
        return run_until([&] { return last_of<T>() != nullptr; });
    }

    // The character message of this kind that came last.
    template<typename T>
    const T* last_character() const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (auto const* c = std::get_if<net::server_reliable::Character>(&*it))
                if (auto const* m = std::get_if<T>(&c->value))
                    return m;
        return nullptr;
    }

    tervanix::test::IoThread io;
    std::unique_ptr<tervanix::test::UniverseServer> server;
    std::optional<GameConnection> connection;
    std::vector<net::ServerReliable> received;
};

} // namespace tervanix::client
