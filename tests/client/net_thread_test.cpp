// The network thread as the main thread sees it, where no server is needed:
// the chat event loss marker, the drains, the handle's shutdown.
#include "client/net_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tervanix::client {
namespace {

using namespace std::chrono_literals;

ChatEvent opened(uint64_t generation)
{
    return chat_event::LaneOpened { generation };
}

// What the channel holds, as generations and "lost" for the marker.
std::vector<std::string> drain(Receiver<ChatEvent>& events)
{
    std::vector<std::string> out;
    while (auto event = events.try_receive()) {
        if (auto* lane = std::get_if<chat_event::LaneOpened>(&*event))
            out.push_back(std::to_string(lane->generation));
        else if (std::holds_alternative<chat_event::EventsLost>(*event))
            out.push_back("lost");
        else
            out.push_back("?");
    }
    return out;
}

TEST(ChatEventLossMarker, OneMarkerStandsForARunOfDroppedEvents)
{
    auto [tx, rx] = make_bounded_channel<ChatEvent>(CHAT_EVENT_CHANNEL);
    bool lost = false;
    for (uint64_t i = 1; i <= CHAT_EVENT_CHANNEL; ++i)
        push_chat_event(tx, lost, opened(i));
    EXPECT_FALSE(lost);
    for (uint64_t i = 129; i <= 140; ++i)
        push_chat_event(tx, lost, opened(i)); // dropped
    EXPECT_TRUE(lost);

    ASSERT_TRUE(rx.try_receive()); // two places free up
    ASSERT_TRUE(rx.try_receive());
    push_chat_event(tx, lost, opened(141));
    EXPECT_FALSE(lost);

    std::vector<std::string> const held = drain(rx);
    ASSERT_EQ(held.size(), CHAT_EVENT_CHANNEL);
    EXPECT_EQ(held[0], "3");
    EXPECT_EQ(held[125], "128");
    EXPECT_EQ(held[126], "lost") << "exactly one marker, before the first event that fit";
    EXPECT_EQ(held[127], "141");
}

TEST(ChatEventLossMarker, AMarkerThatFindsNoRoomDropsTheEventAndStaysDue)
{
    auto [tx, rx] = make_bounded_channel<ChatEvent>(2);
    bool lost = false;
    push_chat_event(tx, lost, opened(1));
    push_chat_event(tx, lost, opened(2));
    push_chat_event(tx, lost, opened(3)); // dropped: marker due
    ASSERT_TRUE(rx.try_receive());
    push_chat_event(tx, lost, opened(4)); // the marker takes the place; 4 finds none
    EXPECT_TRUE(lost);
    EXPECT_EQ(drain(rx), (std::vector<std::string> { "2", "lost" }));
    push_chat_event(tx, lost, opened(5)); // the marker again, then 5
    EXPECT_FALSE(lost);
    EXPECT_EQ(drain(rx), (std::vector<std::string> { "lost", "5" }));

    // A closed channel drops everything and keeps the marker due.
    rx.close();
    push_chat_event(tx, lost, opened(6));
    EXPECT_TRUE(lost);
}

TEST(NetThread, AServerNameTheTransportRefusesEndsTheSessionAtOnce)
{
    ConnectTarget target { "not a host name", { asio::ip::make_address("127.0.0.1"), 9 }, false };
    NetHandle handle = spawn_net_thread(target, std::nullopt);
    handle.thread.join(); // the session ends by itself

    auto event = try_recv_net_event(handle);
    ASSERT_TRUE(event);
    auto* disconnected = std::get_if<net_event::Disconnected>(&*event);
    ASSERT_TRUE(disconnected);
    EXPECT_EQ(disconnected->reason, "connect failed: invalid server name: not a host name")
        << "no \"connecting\": nothing was sent";

    // Drains after the end tell the closed channels apart from empty ones.
    EXPECT_EQ(try_recv_net_event(handle).error(), NothingTaken::closed);
    EXPECT_EQ(try_recv_chat_event(handle).error(), NothingTaken::closed);
    EXPECT_EQ(try_recv_voice_packet(handle).error(), NothingTaken::closed);

    // Pushes to an ended thread are dropped without a word; shutting down
    // again returns at once.
    send_dock(handle);
    auto const started = std::chrono::steady_clock::now();
    shutdown_net_thread(handle);
    shutdown_net_thread(handle);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// The names of this process's threads, as the system shows them.
std::vector<std::string> thread_names()
{
    std::vector<std::string> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        out.push_back(name);
    }
    return out;
}

TEST(NetThread, DrainsOfARunningThreadAreEmptyNotClosed)
{
    // A blackholed address: the attempt runs until the handle is closed.
    ConnectTarget target { "localhost", { asio::ip::make_address("127.0.0.1"), 9 }, false };
    NetHandle handle = spawn_net_thread(target, std::nullopt);
    EXPECT_EQ(try_recv_net_event(handle).error(), NothingTaken::empty);
    EXPECT_EQ(try_recv_chat_event(handle).error(), NothingTaken::empty);
    EXPECT_EQ(try_recv_voice_packet(handle).error(), NothingTaken::empty);

    bool named = false;
    for (int i = 0; i < 100 && !named; ++i) {
        auto const names = thread_names();
        named = std::find(names.begin(), names.end(), "net") != names.end();
        if (!named)
            std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(named) << "the thread is called \"net\"";
}

TEST(NetThread, ShutdownWhileConnectingReturnsAtOnceAndReportsNothing)
{
    ConnectTarget target { "localhost", { asio::ip::make_address("127.0.0.1"), 9 }, false };
    NetHandle handle = spawn_net_thread(target, std::nullopt);
    std::this_thread::sleep_for(100ms); // the attempt is under way
    auto const started = std::chrono::steady_clock::now();
    shutdown_net_thread(handle);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "not the idle timeout";
    EXPECT_FALSE(handle.thread.joinable());
    EXPECT_EQ(try_recv_net_event(handle).error(), NothingTaken::closed) << "a closed session reports nothing";
}

TEST(NetThread, DroppingARunningHandleShutsItDown)
{
    ConnectTarget target { "localhost", { asio::ip::make_address("127.0.0.1"), 9 }, false };
    auto const started = std::chrono::steady_clock::now();
    {
        NetHandle handle = spawn_net_thread(target, std::nullopt);
        NetHandle moved = std::move(handle);
        EXPECT_FALSE(handle.thread.joinable());
        EXPECT_TRUE(moved.thread.joinable());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

asio::awaitable<void> failing_session()
{
    throw std::runtime_error("broken invariant");
    co_return;
}

asio::awaitable<void> quiet_session()
{
    co_return;
}

TEST(NetThread, AFailedSessionReachesTheMainThreadAsDisconnected)
{
    auto [tx, rx] = make_unbounded_channel<NetEvent>();
    run_session_on_own_runtime(failing_session(), tx);
    auto event = rx.try_receive();
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<net_event::Disconnected>(*event));
    EXPECT_EQ(std::get<net_event::Disconnected>(*event).reason, "network thread ended");

    // A session that ended by itself has said what it had to say.
    run_session_on_own_runtime(quiet_session(), tx);
    EXPECT_EQ(rx.try_receive().error(), NothingTaken::empty);
}

} // namespace
} // namespace tervanix::client
