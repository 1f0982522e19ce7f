// Frames over the in-memory pipe.
#include "net/framing.h"
#include "tests/net/allocation_probe.h"
#include "tests/support/memory_pipe.h"
#include "tests/support/wire_sample.h"

#include <asio/io_context.hpp>

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;
using test::MemoryPipe;

// Builds a frame by hand, four length bytes with the lowest first and then the payload, so the
// reader is tested against bytes that write_frame did not make. A payload of 300 bytes starts with
// 0x2C 0x01 0x00 0x00.
Bytes frame_bytes(const Bytes& payload)
{
    auto const length = static_cast<uint32_t>(payload.size());
    Bytes out { uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24) };
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::string event_text(const FrameEvent<sample::Command>& event)
{
    if (auto const* message = std::get_if<FrameMessage<sample::Command>>(&event))
        return wire_text(message->message);
    if (std::holds_alternative<FrameClosed>(event))
        return "closed";
    // The two tests above leave only FrameFailed; std::get would throw for an alternative not
    // handled before it.
    return "failed: " + std::get<FrameFailed>(event).reason;
}

// A consumer that waits for each event until the reader's last.
asio::awaitable<void> consume(FrameReceiver<sample::Command>& receiver, std::vector<std::string>& events)
{
    for (;;) {
        // Both arguments are references, so the receiver and the list must outlive this coroutine.
        // The last event is recorded before the return, so the list shows how the stream ended.
        auto const event = co_await receiver.receive();
        events.push_back(event_text(event));
        if (!std::holds_alternative<FrameMessage<sample::Command>>(event))
            co_return;
    }
}

// Nothing runs in the background: coroutines advance only inside settle(), which run() and drain()
// call. A test can therefore push bytes, look at the pipe and push more with the reader parked at
// a known point.
class Framing : public ::testing::Test {
protected:
    // Runs a coroutine to completion on the test's executor.
    template<typename T>
    T run(asio::awaitable<T> task)
    {
        // Stays empty if the task never finishes, which tells a stuck coroutine from one that
        // returned a default value. The completion handler writes to this local, so the task has
        // to finish within settle().
        std::optional<T> result;
        asio::co_spawn(io, std::move(task), [&](std::exception_ptr, T value) { result = std::move(value); });
        settle();
        EXPECT_TRUE(result.has_value()) << "the coroutine is still waiting";
        // After a failed expectation this gives a default value, where value() would throw.
        return std::move(result).value_or(T {});
    }

    // Runs everything that is ready; waiting readers stay parked.
    void settle()
    {
        for (int round = 0; round < 8; ++round) {
            // A context that has run out of work is stopped, and poll() would then return without
            // running anything until restart() is called.
            io.restart();
            io.poll();
        }
    }

    // The events queued so far, as text.
    std::vector<std::string> drain(FrameReceiver<sample::Command>& receiver)
    {
        // Lets the reader turn the pushed bytes into events first. An empty result means only that
        // nothing is queued; a reader that has ended shows as a "closed" or "failed" text.
        settle();
        std::vector<std::string> out;
        while (auto event = receiver.try_receive())
            out.push_back(event_text(*event));
        return out;
    }

    // Declared before the pipe, which takes its executor while being constructed; members are
    // built in this order and destroyed in reverse.
    asio::io_context io;
    MemoryPipe pipe { io.get_executor() };
};

TEST_F(Framing, PayloadOfExactlyTheLimitTravelsBothWays)
{
    auto writer = pipe.take_writer();
    auto reader = pipe.take_reader();
    Bytes payload(MAX_FRAME_LEN);
    // Since 7 is odd, the pattern goes through all 256 byte values before repeating, so a shifted
    // or swapped piece of the payload would show.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);

    ASSERT_TRUE(run(write_frame(*writer, payload, MAX_FRAME_LEN)));
    Bytes const sent = pipe.unread();
    ASSERT_EQ(sent.size(), MAX_FRAME_LEN + 4);
    // The limit is 1048576, or 0x00100000, so only the third length byte is set.
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes { 0x00, 0x00, 0x10, 0x00 }));

    auto const frame = run(read_frame(*reader, MAX_FRAME_LEN));
    ASSERT_TRUE(frame) << frame.error().one_line();
    // The result has two layers: the outer one tells success from failure, the inner one a frame
    // from a clean end of the stream.
    ASSERT_TRUE(frame->has_value());
    EXPECT_EQ(**frame, payload);
}

TEST_F(Framing, OneByteOverTheLimitIsRefusedBothWays)
{
    auto writer = pipe.take_writer();
    auto reader = pipe.take_reader();
    Bytes const payload(MAX_FRAME_LEN + 1);
    auto const written = run(write_frame(*writer, payload, MAX_FRAME_LEN));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().one_line(), "frame too large: 1048577");
    EXPECT_TRUE(pipe.unread().empty()) << "nothing may be written";
    // The stream stays usable.
    ASSERT_TRUE(run(write_frame(*writer, Bytes { 1, 2 }, MAX_FRAME_LEN)));
    // Exactly these six bytes also prove that the refused frame left no length header behind.
    EXPECT_EQ(pipe.unread(), (Bytes { 2, 0, 0, 0, 1, 2 }));

    // A second pipe, because the first still holds the six bytes of the small frame.
    MemoryPipe incoming(io.get_executor());
    auto incoming_reader = incoming.take_reader();
    incoming.push(frame_bytes(payload));
    auto const refused = run(read_frame(*incoming_reader, MAX_FRAME_LEN));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().one_line(), "incoming frame too large: 1048577");
    // The four length bytes are consumed and all 1048577 payload bytes remain, so the refusal
    // rests on the length alone.
    EXPECT_EQ(incoming.unread().size(), payload.size()) << "no payload byte may be read";
}

TEST_F(Framing, HugeAnnouncedLengthMakesNoBuffer)
{
    auto reader = pipe.take_reader();
    pipe.push(Bytes { 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3 });
    // Made after the push, so that the pipe's own storage for the incoming bytes is not counted.
    test::AllocationProbe probe;
    auto const refused = run(read_frame(*reader, MAX_FRAME_LEN));
    // Taken before the assertions, whose error texts may allocate too.
    size_t const largest = probe.largest();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().one_line(), "incoming frame too large: 4294967295");
    EXPECT_LT(largest, 4096u) << "a buffer was made for the announced length";
    EXPECT_EQ(pipe.unread(), (Bytes { 1, 2, 3 }));
}

TEST_F(Framing, LengthBytesAreLittleEndian)
{
    auto writer = pipe.take_writer();
    ASSERT_TRUE(run(write_frame(*writer, Bytes(300, 9), MAX_FRAME_LEN)));
    Bytes const sent = pipe.unread();
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes { 0x2C, 0x01, 0x00, 0x00 }));
}

TEST_F(Framing, EmptyFrameIsReadAndHandedToTheDecoder)
{
    auto writer = pipe.take_writer();
    ASSERT_TRUE(run(write_frame(*writer, Bytes {}, MAX_FRAME_LEN)));
    EXPECT_EQ(pipe.unread(), (Bytes { 0, 0, 0, 0 }));

    auto receiver = spawn_frame_reader<sample::Command>(io.get_executor(), pipe.take_reader());
    // A length of zero is a frame, not an end of stream. The decoder gets no bytes and fails for
    // want of the first one.
    EXPECT_EQ(drain(receiver), (std::vector<std::string> { "failed: decode failed: UnexpectedEnd { additional: 1 }" }));
    EXPECT_FALSE(pipe.reader_alive()) << "the task drops its stream when it ends";
}

TEST_F(Framing, EndWithinTheLengthIsACleanEnd)
{
    // Stops at 3 because four zero bytes would be a complete length, that of an empty frame.
    for (size_t header_bytes = 0; header_bytes <= 3; ++header_bytes) {
        SCOPED_TRACE(header_bytes);
        MemoryPipe cut(io.get_executor());
        cut.push(frame_bytes(Bytes { 2 }));
        cut.push(Bytes(header_bytes, 0));
        cut.finish();
        auto reader = cut.take_reader();
        auto const first = run(read_frame(*reader, MAX_FRAME_LEN));
        // The whole frame is taken first, so the second read starts exactly at the cut length.
        ASSERT_TRUE(first && first->has_value());
        auto const second = run(read_frame(*reader, MAX_FRAME_LEN));
        ASSERT_TRUE(second) << second.error().one_line();
        EXPECT_FALSE(second->has_value());
    }

    pipe.push(Bytes { 1, 0, 0, 0, 2 });
    // The same cut seen through the reader task: half a length followed by the end gives "closed",
    // not a failure.
    pipe.push(Bytes { 5, 0 });
    pipe.finish();
    auto receiver = spawn_frame_reader<sample::Command>(io.get_executor(), pipe.take_reader());
    EXPECT_EQ(drain(receiver), (std::vector<std::string> { "Leave", "closed" }));
}

TEST_F(Framing, EndInsideAPayloadIsAFailure)
{
    // Once the length is complete its payload is owed: 10 bytes are announced and 2 arrive, so
    // this end is a failure.
    pipe.push(Bytes { 10, 0, 0, 0, 1, 2 });
    pipe.finish();
    auto receiver = spawn_frame_reader<sample::Command>(io.get_executor(), pipe.take_reader());
    EXPECT_EQ(drain(receiver), (std::vector<std::string> { "failed: stream ended inside a frame: 2 of 10 payload bytes" }));
}

TEST_F(Framing, TransportFailuresCarryTheTransportsDescription)
{
    auto writer = pipe.take_writer();
    auto receiver = spawn_frame_reader<sample::Command>(io.get_executor(), pipe.take_reader());
    pipe.push(frame_bytes(encode_message(sample::Command { sample::Ping { 1 } })));
    // Half a length is pending when the transport fails. A plain end here would count as clean,
    // but a transport error must still be reported.
    pipe.push(Bytes { 9, 0 });
    EXPECT_EQ(drain(receiver), (std::vector<std::string> { "Ping { sequence: 1 }" }));
    pipe.fail("stream reset by peer (code 7)");
    EXPECT_EQ(drain(receiver), (std::vector<std::string> { "failed: stream reset by peer (code 7)" }));
    auto const written = run(write_frame(*writer, Bytes { 1 }, MAX_FRAME_LEN));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().one_line(), "stream reset by peer (code 7)");
}

// The same three frames, arriving three ways, give the same events.
TEST_F(Framing, ArrivalPatternsDoNotChangeTheEvents)
{
    Bytes stream;
    for (const sample::Command& command :
        { sample::Command { sample::Ping { 300 } }, sample::Command { sample::Move { NetId { 4 }, { 1.0, 2.0 } } },
            sample::Command { sample::Leave {} } }) {
        Bytes const frame = frame_bytes(encode_message(command));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    std::vector<std::string> const expected {
        "Ping { sequence: 300 }", "Move { target: NetId(4), point: [1.0, 2.0] }", "Leave", "closed"
    };

    struct Arrival {
        const char* what;
        size_t piece;    // bytes per push, 0 for all at once
        size_t max_read; // bytes per read, 0 for all available
    };
    for (Arrival const arrival : { Arrival { "all frames in one write", 0, 0 }, Arrival { "byte by byte", 1, 0 },
             Arrival { "3-byte packets, 2-byte reads", 3, 2 } }) {
        SCOPED_TRACE(arrival.what);
        MemoryPipe one(io.get_executor());
        one.set_max_read(arrival.max_read);
        auto receiver = spawn_frame_reader<sample::Command>(io.get_executor(), one.take_reader());
        std::vector<std::string> events;
        // Zero means one push of the whole stream; it must be replaced here, since a step of zero
        // would never end the loop.
        size_t const piece = arrival.piece == 0 ? stream.size() : arrival.piece;
        for (size_t at = 0; at < stream.size(); at += piece) {
            one.push(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
            // Drained after each push, so the reader has to keep a partly received length or
            // payload across the pauses. With 3-byte pieces, even the first four-byte length spans
            // two pushes.
            for (auto& event : drain(receiver))
                events.push_back(std::move(event));
        }
        one.finish();
        for (auto& event : drain(receiver))
            events.push_back(std::move(event));
        EXPECT_EQ(events, expected);
    }
}

TEST_F(Framing, ReceiveWaitsForTheNextEvent)
{
    auto receiver = spawn_frame_reader<sample::Command>(io.get_executor(), pipe.take_reader());
    std::vector<std::string> events;
    asio::co_spawn(io, consume(receiver, events), asio::detached);
    settle();
    // With no bytes in the pipe the consumer must be parked in receive(), not given an empty or
    // closing event.
    EXPECT_TRUE(events.empty());
    pipe.push(frame_bytes(Bytes { 2 }));
    settle();
    EXPECT_EQ(events, (std::vector<std::string> { "Leave" }));
    pipe.finish();
    settle();
    EXPECT_EQ(events, (std::vector<std::string> { "Leave", "closed" }));
}

// The buffer of the frame being decoded, watched from inside the decoder.
std::optional<test::ReleaseWatch> g_frame_watch;

std::expected<sample::Command, CodecError> decode_watching(std::span<const uint8_t> frame)
{
    // Noted before decoding, while the span still points into the frame's buffer. The watch is a
    // global because the decoder is passed as a plain function, which cannot capture one.
    g_frame_watch.emplace(frame.data(), frame.size());
    return decode_message<sample::Command>(frame);
}

TEST_F(Framing, AFrameIsWipedBeforeItsBufferIsReleased)
{
    // One frame that decodes and one that does not.
    for (const Bytes& payload : { Bytes { 0, 251, 44, 1 }, Bytes { 0, 9, 9 } }) {
        SCOPED_TRACE(payload.size());
        MemoryPipe stream(io.get_executor());
        stream.push(frame_bytes(payload));
        auto reader = stream.take_reader();
        // The event is dropped on purpose: both outcomes must treat the buffer alike.
        run(next_frame_event<sample::Command>(*reader, MAX_FRAME_LEN, &decode_watching));
        // Shows that the decoder was reached; otherwise there would be no watch to ask.
        ASSERT_TRUE(g_frame_watch);
        EXPECT_TRUE(g_frame_watch->released());
        EXPECT_TRUE(g_frame_watch->zeroed());
        // Cleared so that the next payload cannot pass on this one's watch.
        g_frame_watch.reset();
    }
}

TEST_F(Framing, UndecodablePayloadEndsTheReader)
{
    pipe.push(frame_bytes(Bytes { 2, 0 }));
    pipe.push(frame_bytes(Bytes { 2 }));
    auto receiver = spawn_frame_reader<sample::Command>(io.get_executor(), pipe.take_reader());
    // The first byte alone is a complete Leave, so the second is left over, and a frame must be
    // used up entirely.
    EXPECT_EQ(drain(receiver), (std::vector<std::string> { "failed: decode failed: 1 trailing bytes" }));
    EXPECT_EQ(pipe.unread(), frame_bytes(Bytes { 2 })) << "the rest of the stream is not read";
}

TEST_F(Framing, BoundedReaderStopsWhenItsQueueIsFullAndEndsWithoutItsConsumer)
{
    Bytes const leave = frame_bytes(Bytes { 2 });
    // More than the 65 frames the reader can take before it stalls, so 5 of the 70 stay in the
    // pipe.
    for (int i = 0; i < 70; ++i)
        pipe.push(leave);
    auto receiver = spawn_bounded_frame_reader<sample::Command>(io.get_executor(), pipe.take_reader(), 8192);
    settle();
    // 64 queued, one more read and waiting for room, the rest left in the stream.
    EXPECT_EQ(pipe.unread().size(), 5 * leave.size());

    ASSERT_TRUE(receiver.try_receive().has_value());
    settle();
    // Taking one event makes room for the waiting frame, and the reader then fetches exactly one
    // more.
    EXPECT_EQ(pipe.unread().size(), 4 * leave.size());

    { auto gone = std::move(receiver); }
    settle();
    EXPECT_FALSE(pipe.reader_alive()) << "the task must end once its consumer is gone";
}

TEST_F(Framing, BoundedReaderTakesTheCallersLimit)
{
    // One byte over the limit passed below but far under MAX_FRAME_LEN, so the refusal shows which
    // limit applies.
    pipe.push(frame_bytes(Bytes(8193, 0)));
    auto receiver = spawn_bounded_frame_reader<sample::Command>(io.get_executor(), pipe.take_reader(), 8192);
    EXPECT_EQ(drain(receiver), (std::vector<std::string> { "failed: incoming frame too large: 8193" }));
}

TEST_F(Framing, UnboundedReaderKeepsReadingAndStopsAfterItsConsumerLeaves)
{
    Bytes const ping = frame_bytes(encode_message(sample::Command { sample::Ping { 5 } }));
    // Well past the 64 events at which the bounded reader stops, so an empty pipe shows that this
    // one does not wait for its consumer.
    for (int i = 0; i < 200; ++i)
        pipe.push(ping);
    // Optional, so that the receiver can be destroyed in the middle of the test.
    std::optional<FrameReceiver<sample::Command>> receiver;
    receiver.emplace(spawn_frame_reader<sample::Command>(io.get_executor(), pipe.take_reader()));
    settle();
    EXPECT_TRUE(pipe.unread().empty());
    receiver.reset();
    // The reader is checked only after one more frame, so it may end either when the receiver goes
    // or when it next has an event to hand over.
    pipe.push(ping);
    settle();
    EXPECT_FALSE(pipe.reader_alive());
}

} // namespace
} // namespace tervanix::net
