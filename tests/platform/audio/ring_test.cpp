/*
 * Checks the two channels that carry data between threads: a ring that queues each value for one
 * producer and one consumer, and a cell that keeps just the latest value. Each is first stepped
 * through on one thread, then run with a second thread writing at full speed.
 */
#include "platform/audio/ring.h"
#include "platform/audio/shared_value.h"

#include <gtest/gtest.h>

#include <thread>

namespace tervanix::audio::tests {
namespace {

TEST(SpscRing, HoldsExactlyItsCapacity)
{
    auto ring = make_spsc_ring<float>(4);
    EXPECT_EQ(ring.producer.capacity(), 4u);
    for (float value : { 1.0f, 2.0f, 3.0f, 4.0f })
        EXPECT_TRUE(ring.producer.push(value));
    EXPECT_FALSE(ring.producer.has_space());
    EXPECT_FALSE(ring.producer.push(5.0f));
    // One pop frees one slot, so the next push lands behind the older values and must come out
    // last.
    EXPECT_EQ(ring.consumer.pop(), 1.0f);
    EXPECT_TRUE(ring.producer.push(5.0f));
    for (float expected : { 2.0f, 3.0f, 4.0f, 5.0f })
        EXPECT_EQ(ring.consumer.pop(), expected);
    EXPECT_EQ(ring.consumer.pop(), std::nullopt);
    EXPECT_TRUE(ring.consumer.empty());
}

TEST(SpscRing, ClearDropsWhatWasWritten)
{
    auto ring = make_spsc_ring<int>(3);
    ring.producer.push(1);
    ring.producer.push(2);
    ring.consumer.clear();
    EXPECT_TRUE(ring.consumer.empty());
    // After the clear the ring takes new values, and none of the old ones comes out before them.
    EXPECT_TRUE(ring.producer.push(3));
    EXPECT_EQ(ring.consumer.pop(), 3);
}

TEST(SpscRing, EachEndSeesWhetherTheOtherExists)
{
    auto ring = make_spsc_ring<int>(2);
    EXPECT_TRUE(ring.producer.consumer_alive());
    EXPECT_TRUE(ring.consumer.producer_alive());
    auto moved = std::move(ring.producer);
    EXPECT_TRUE(ring.consumer.producer_alive()) << "moving is not dropping";
    // Assigning an empty producer destroys the live end, which is what the consumer must notice.
    moved = RingProducer<int>();
    EXPECT_FALSE(ring.consumer.producer_alive());

    auto other = make_spsc_ring<int>(2);
    other.consumer = RingConsumer<int>();
    EXPECT_FALSE(other.producer.consumer_alive());
}

TEST(SpscRing, CarriesEveryValueInOrderAcrossThreads)
{
    constexpr int count = 200000;
    auto ring = make_spsc_ring<int>(64);
    std::thread producer([&] {
        // i advances only when the push succeeds; a full ring makes the loop try the same value
        // again. With 64 slots the 200000 values go round the ring 3125 times.
        for (int i = 0; i < count;)
            if (ring.producer.push(i))
                ++i;
    });
    int expected = 0;
    while (expected < count) {
        if (auto value = ring.consumer.pop()) {
            ASSERT_EQ(*value, expected);
            ++expected;
        }
    }
    producer.join();
}

TEST(SharedValue, ReaderTakesOnlyNewerWholeValues)
{
    struct Pair {
        double a = 0;
        double b = 0;
    };
    SharedValue<Pair> cell;
    // Marks the last version this reader took; read_newer compares against it and moves it on.
    uint32_t seen = 0;
    Pair out;
    EXPECT_FALSE(cell.read_newer(seen, out));
    cell.write({ 1, 2 });
    ASSERT_TRUE(cell.read_newer(seen, out));
    EXPECT_EQ(out.a, 1);
    EXPECT_EQ(out.b, 2);
    EXPECT_FALSE(cell.read_newer(seen, out)) << "taken once";

    // Under concurrent writes a reader never sees half of one value.
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 1; i <= 200000; ++i)
            cell.write({ double(i), double(-i) });
        done = true;
    });
    while (!done) {
        if (cell.read_newer(seen, out)) {
            // The writer keeps b at -a, so a mix of two writes would break the equality. The first
            // value, { 1, 2 }, was already taken above and cannot turn up here.
            ASSERT_EQ(out.a, -out.b);
        }
    }
    writer.join();
    // The loop may end before or after it took the last write, so either that value is still
    // unread or out already holds it.
    ASSERT_TRUE(cell.read_newer(seen, out) || out.a == 200000);
}

} // namespace
} // namespace tervanix::audio::tests
