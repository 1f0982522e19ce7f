// Channels between threads and coroutines, and the waiting helpers.
#include "common/channel.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace tervanix {
namespace {

using namespace std::chrono_literals;

// Runs a coroutine on its own io_context until the context has nothing left
// to do, and returns what it returned.
template<typename T>
T run(asio::io_context& io, asio::awaitable<T> body)
{
    // The context runs dry before get is called, so get does not block; it also rethrows what the
    // coroutine threw. The context is left stopped, so each call needs a fresh one.
    auto result = asio::co_spawn(io, std::move(body), asio::use_future);
    io.run();
    return result.get();
}

TEST(Channel, OffersAndTakesTellFullEmptyAndClosed)
{
    auto [tx, rx] = make_bounded_channel<std::string>(2);
    EXPECT_EQ(rx.try_receive().error(), NothingTaken::empty);
    EXPECT_TRUE(tx.try_send("a"));
    EXPECT_TRUE(tx.try_send("b"));

    // A refused send hands the item back with the reason, so the caller can keep it or try again.
    auto refused = tx.try_send("c");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().refusal, SendRefusal::full);
    EXPECT_EQ(refused.error().text(), "no available capacity");
    EXPECT_EQ(refused.error().item, "c");

    EXPECT_EQ(*rx.try_receive(), "a");
    EXPECT_TRUE(tx.try_send("c"));
    tx.reset(); // the last sender: closed, but what was queued still comes out in order
    EXPECT_EQ(*rx.try_receive(), "b");
    EXPECT_EQ(*rx.try_receive(), "c");
    // Closed is reported only once the queue is empty; until then the receiver still gets items.
    EXPECT_EQ(rx.try_receive().error(), NothingTaken::closed);
}

TEST(Channel, ClosesWhenTheLastSenderOrTheReceiverIsGone)
{
    auto [tx, rx] = make_unbounded_channel<int>();
    {
        // Resetting tx gives up one of two senders. The channel closes at the end of this block,
        // when the copy goes too.
        Sender<int> copy = tx;
        tx.reset();
        EXPECT_FALSE(rx.is_closed()) << "a copy still holds it open";
        EXPECT_TRUE(copy.try_send(1));
    }
    EXPECT_TRUE(rx.is_closed());
    EXPECT_EQ(*rx.try_receive(), 1);
    EXPECT_EQ(rx.try_receive().error(), NothingTaken::closed);

    auto [tx2, rx2] = make_unbounded_channel<int>();
    {
        // The receiver moves into this scope and ends with it, which closes the channel from the
        // receiving side.
        Receiver<int> gone = std::move(rx2);
    }
    auto refused = tx2.try_send(7);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().refusal, SendRefusal::closed);
    EXPECT_EQ(refused.error().text(), "channel closed");
    EXPECT_EQ(refused.error().item, 7);

    // A sender made without a channel answers like one whose channel has closed.
    Sender<int> detached;
    EXPECT_EQ(detached.try_send(1).error().refusal, SendRefusal::closed);
}

TEST(Channel, ReceiverCloseRefusesNewItemsButKeepsQueuedOnes)
{
    auto [tx, rx] = make_unbounded_channel<int>();
    EXPECT_TRUE(tx.try_send(1));
    // Unlike a destroyed receiver, a closed one can still be read, so the queued 1 comes out
    // before the end is reported.
    rx.close();
    EXPECT_EQ(tx.try_send(2).error().refusal, SendRefusal::closed);
    EXPECT_EQ(*rx.try_receive(), 1);
    EXPECT_EQ(rx.try_receive().error(), NothingTaken::closed);
}

TEST(Channel, ReceiveWakesOnAPushFromAnotherThread)
{
    asio::io_context io;
    auto [tx, rx] = make_unbounded_channel<int>();
    // The thread holds a sender of its own, and the channel closes when that one is gone.
    std::thread pusher([tx = tx]() mutable {
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(tx.try_send(5));
        EXPECT_TRUE(tx.try_send(6));
    });
    // Has to come before the run: while this sender lives, the loop below never sees the end and
    // run never returns.
    tx.reset();
    auto const received = run(io, [](Receiver<int>& rx) -> asio::awaitable<std::vector<int>> {
        std::vector<int> out;
        while (auto item = co_await rx.receive())
            out.push_back(*item);
        co_return out;
    }(rx));
    pusher.join();
    EXPECT_EQ(received, (std::vector<int> { 5, 6 })) << "then the end, once the pusher's sender was gone";
}

TEST(Channel, SendWaitsForRoomAndIsRefusedOnlyWhenClosed)
{
    asio::io_context io;
    auto [tx, rx] = make_bounded_channel<int>(1);
    // Fills the only slot, so the send of 2 has to wait until the taker makes room.
    EXPECT_TRUE(tx.try_send(1));
    std::thread taker([&rx] {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(*rx.try_receive(), 1);
    });
    auto const sent = run(io, tx.send(2));
    // Joined before rx is used again, so two threads never take from it at once.
    taker.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(*rx.try_receive(), 2);

    // A sender waiting on a full channel learns of the receiver's end.
    asio::io_context io2;
    // Fills the slot again so that the send of 4 has to wait. It runs on io2 because the first
    // context was left stopped.
    EXPECT_TRUE(tx.try_send(3));
    std::thread dropper([rx = std::move(rx)]() mutable {
        std::this_thread::sleep_for(20ms);
        // The receiver dies with this thread's function while the send is waiting. That send must
        // end with closed and give the 4 back.
        Receiver<int> gone = std::move(rx);
    });
    auto const refused = run(io2, tx.send(4));
    dropper.join();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().refusal, SendRefusal::closed);
    EXPECT_EQ(refused.error().item, 4);
}

TEST(Channel, ManyThreadsKeepEachSendersOrder)
{
    constexpr int threads = 4;
    constexpr int per_thread = 5000;
    asio::io_context io;
    // Room for 16 items against 20000 sent, so the pushers can run into a full queue and have to
    // retry.
    auto [tx, rx] = make_bounded_channel<std::pair<int, int>>(16);
    std::vector<std::thread> pushers;
    for (int t = 0; t < threads; ++t) {
        pushers.emplace_back([tx = tx, t]() mutable {
            for (int i = 0; i < per_thread; ++i) {
                std::pair<int, int> item { t, i };
                while (true) {
                    // The same item is offered until it is taken, so no index is skipped when the
                    // queue is full.
                    auto sent = tx.try_send(item);
                    if (sent)
                        break;
                    std::this_thread::yield();
                }
            }
        });
    }
    tx.reset();
    auto const last_seen = run(io, [](Receiver<std::pair<int, int>>& rx) -> asio::awaitable<std::map<int, int>> {
        std::map<int, int> last;
        while (auto item = co_await rx.receive()) {
            auto const [thread, index] = *item;
            // A thread's first item must be 0 and each later one follows the last: after 41 comes
            // 42. How the threads interleave is left open.
            int const expected = last.contains(thread) ? last[thread] + 1 : 0;
            EXPECT_EQ(index, expected) << "thread " << thread;
            last[thread] = index;
        }
        co_return last;
    }(rx));
    for (auto& pusher : pushers)
        pusher.join();
    ASSERT_EQ(last_seen.size(), size_t(threads));
    // With the unbroken count checked above, a last index of 4999 shows that nothing was lost or
    // doubled.
    for (auto const& [thread, index] : last_seen)
        EXPECT_EQ(index, per_thread - 1) << "thread " << thread;
}

TEST(WaitAny, ReturnsOnTheFirstAndCancelsTheRest)
{
    asio::io_context io;
    auto [tx_a, rx_a] = make_unbounded_channel<int>();
    auto [tx_b, rx_b] = make_unbounded_channel<int>();
    // The thread gets a copy, and the original tx_b lives on, so the wait on b ends because of the
    // item and not because the channel closed.
    std::thread pusher([tx = tx_b]() mutable {
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(tx.try_send(1));
    });
    auto const started = std::chrono::steady_clock::now();
    run(io, [](Receiver<int>& a, Receiver<int>& b) -> asio::awaitable<void> {
        std::vector<asio::awaitable<void>> waits;
        waits.push_back(a.wait_ready());
        waits.push_back(b.wait_ready());
        // Can end only by being cancelled; if wait_any left it behind, run would not return.
        waits.push_back(wait_forever());
        co_await wait_any(std::move(waits));
    }(rx_a, rx_b));
    pusher.join();
    // run() returned, so no wait was left behind holding the context busy.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(rx_a.try_receive().error(), NothingTaken::empty);
    // Waiting for readiness takes nothing, so the item that ended the wait is still queued.
    EXPECT_EQ(*rx_b.try_receive(), 1);

    // A cancelled wait takes nothing: a later item is still there.
    EXPECT_TRUE(tx_a.try_send(2));
    EXPECT_EQ(*rx_a.try_receive(), 2);
}

TEST(WaitAny, ItemsAlreadyQueuedEndItAtOnce)
{
    asio::io_context io;
    auto [tx, rx] = make_unbounded_channel<int>();
    EXPECT_TRUE(tx.try_send(1));
    run(io, [](Receiver<int>& rx) -> asio::awaitable<void> {
        std::vector<asio::awaitable<void>> waits;
        // The endless wait is listed first, so the ready one must be noticed in any position. Its
        // item was queued before the wait began, so no later push will wake it.
        waits.push_back(wait_forever());
        waits.push_back(rx.wait_ready());
        co_await wait_any(std::move(waits));
    }(rx));
    EXPECT_EQ(*rx.try_receive(), 1);
}

// An inner wait_any for the nested case. Cancelling it from outside has to reach both channel
// waits, or it never ends.
asio::awaitable<void> wait_for_either(Receiver<int>& a, Receiver<int>& b)
{
    std::vector<asio::awaitable<void>> waits;
    waits.push_back(a.wait_ready());
    waits.push_back(b.wait_ready());
    co_await wait_any(std::move(waits));
}

TEST(WaitAny, CancelsNestedWaits)
{
    asio::io_context io;
    auto [tx_a, rx_a] = make_unbounded_channel<int>();
    auto [tx_b, rx_b] = make_unbounded_channel<int>();
    auto const started = std::chrono::steady_clock::now();
    run(io, [](Receiver<int>& a, Receiver<int>& b) -> asio::awaitable<void> {
        std::vector<asio::awaitable<void>> waits;
        waits.push_back(wait_for_either(a, b));
        // Both channels stay open and empty, so this sleep is the only wait that can end by
        // itself.
        waits.push_back(sleep_for(20ms));
        co_await wait_any(std::move(waits));
    }(rx_a, rx_b));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the inner wait ended when cancelled";
}

TEST(Channel, ACancelledReceiveThrowsOperationAborted)
{
    asio::io_context io;
    auto [tx, rx] = make_unbounded_channel<int>();
    bool aborted = run(io, [](Receiver<int>& rx) -> asio::awaitable<bool> {
        asio::cancellation_signal signal;
        auto const executor = co_await asio::this_coro::executor;
        // Spawned apart from this coroutine so that the receive has its own cancellation slot. The
        // signal stays in this frame, which outlives the receive.
        auto receiving = asio::co_spawn(executor, rx.receive(),
            asio::bind_cancellation_slot(signal.slot(), asio::use_future));
        // Gives the spawned receive time to start and suspend before the signal is sent.
        co_await sleep_for(10ms);
        signal.emit(asio::cancellation_type::terminal);
        // The receive has to finish during this pause: get blocks the only thread that runs the
        // context, so an unfinished one could never complete.
        co_await sleep_for(10ms);
        try {
            receiving.get();
        } catch (const std::system_error& error) {
            co_return error.code() == asio::error::operation_aborted;
        }
        co_return false;
    }(rx));
    EXPECT_TRUE(aborted);
}

TEST(WaitAny, WorksOnAMultiThreadedContext)
{
    asio::io_context io(4);
    auto [tx, rx] = make_unbounded_channel<int>();
    std::atomic<int> rounds = 0;
    constexpr int total = 300;
    // Coroutine lambdas here take what they use as parameters: the closure is
    // gone once the first suspension is reached.
    auto consumer = asio::co_spawn(io, [](Receiver<int>& rx, std::atomic<int>& rounds) -> asio::awaitable<void> {
        for (int i = 0; i < total; ++i) {
            for (;;) {
                // Taking comes first and is repeated after each wait, because wait_any may have
                // ended through the 1 ms sleep with nothing queued.
                if (rx.try_receive())
                    break;
                std::vector<asio::awaitable<void>> waits;
                waits.push_back(rx.wait_ready());
                waits.push_back(sleep_for(1ms));
                waits.push_back(wait_forever());
                co_await wait_any(std::move(waits));
            }
            ++rounds;
        }
    }(rx, rounds), asio::use_future);
    std::thread producer([tx = tx]() mutable {
        for (int i = 0; i < total; ++i) {
            EXPECT_TRUE(tx.try_send(i));
            // Short pauses, after items 0, 16, 32 and so on, make the consumer switch between
            // finding items and having to wait.
            if (i % 16 == 0)
                std::this_thread::sleep_for(1ms);
        }
    });
    std::vector<std::thread> workers;
    // Four threads run the same context, so the waits of one round may finish on different threads
    // at once.
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&io] { io.run(); });
    producer.join();
    // The workers return when the consumer is done and the context has no work left, so a wait
    // that was not cancelled would hang here.
    for (auto& worker : workers)
        worker.join();
    consumer.get();
    EXPECT_EQ(rounds, total);
}

TEST(RandomOrder, IsAPermutationThatPutsEveryIndexFirst)
{
    std::array<int, 5> firsts {};
    for (int i = 0; i < 500; ++i) {
        auto order = random_order<5>();
        auto sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::array<size_t, 5> { 0, 1, 2, 3, 4 }));
        ++firsts[order[0]];
    }
    // A fair order puts each index first about 100 times in 500 rounds. The limit of 20 is so far
    // below that chance alone will hardly ever fail it.
    for (int count : firsts)
        EXPECT_GT(count, 20);
}

TEST(PeriodicTimer, FirstTickAtOnceThenMissedTicksOneAfterAnother)
{
    asio::io_context io;
    constexpr auto period = 100ms;
    PeriodicTimer timer(io.get_executor(), period);
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(timer.try_tick()) << "the first tick is due at once";
    EXPECT_FALSE(timer.try_tick());

    // Passes the ticks at 100, 200 and 300 ms but stops short of the one at 400 ms.
    std::this_thread::sleep_for(350ms);
    int burst = 0;
    while (timer.try_tick())
        ++burst;
    auto const elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(burst, 3) << "ticks at 100, 200 and 300 ms were missed";
    // Elapsed time is measured after the burst, so a slow machine raises the limit too: 350 ms
    // allow 3 ticks, 420 ms allow 4.
    EXPECT_LE(burst, elapsed / period);

    // After the burst the rhythm goes on: the next tick waits.
    run(io, timer.tick());
    // After a burst of 3 the next tick belongs at 400 ms. A timer that counted anew from the burst
    // would also pass, but one that fired at once would not.
    EXPECT_GE(std::chrono::steady_clock::now() - start, (burst + 1) * period);
}

} // namespace
} // namespace tervanix
