#pragma once
// Length-prefixed frames on ordered byte streams.
//
// A frame is 4 bytes of payload length (u32, little endian) followed by that
// many bytes, one encoded message. Each stream has one payload limit, the same
// both ways and inclusive; it is an argument of every read and write.
//
// A frame reader task owns a stream's receiving half, turns its frames into
// FrameEvents and queues them for one consumer (FrameReceiver).

#include "common/secret.h"
#include "net/byte_stream.h"
#include "net/codec.h"

#include <asio/any_io_executor.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/use_awaitable.hpp>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::net {

// The payload limit of the game connection's reliable stream, both ways.
inline constexpr size_t MAX_FRAME_LEN = 1'048'576;
// How many events a bounded frame reader queues before it stops reading.
inline constexpr size_t BOUNDED_FRAME_QUEUE = 64;

// Writes the length and then the payload, as two writes on the stream. A
// payload over the limit fails with "frame too large: <length>" and writes
// nothing. A transport failure is returned as the transport described it.
asio::awaitable<Result<void>> write_frame(ByteStreamWriter& stream, std::span<const uint8_t> payload, size_t limit);

// The next payload; none when the stream ended cleanly (before or inside the
// 4 length bytes). An announced length over the limit fails with "incoming
// frame too large: <length>" before any buffer is made; an end inside the
// payload is a failure, never a clean end.
asio::awaitable<Result<std::optional<std::vector<uint8_t>>>> read_frame(ByteStreamReader& stream, size_t limit);

template<typename T>
struct FrameMessage {
    T message;
};
// The peer ended the stream cleanly between frames.
struct FrameClosed { };
// Reading failed, an announced length exceeded the limit, or a payload did not
// decode. Always the last event of its reader.
struct FrameFailed {
    std::string reason;
};

template<typename T>
using FrameEvent = std::variant<FrameMessage<T>, FrameClosed, FrameFailed>;

template<typename T>
using FrameDecoder = std::expected<T, CodecError> (*)(std::span<const uint8_t>);

// The reasons of a failed event: an error's own message without its causes,
// a codec error's display text.
FrameFailed frame_failure(const Error& error);
FrameFailed frame_failure(const CodecError& error);

// Reads one frame and turns it into its event.
template<typename T>
asio::awaitable<FrameEvent<T>> next_frame_event(ByteStreamReader& stream, size_t limit, FrameDecoder<T> decode)
{
    auto frame = co_await read_frame(stream, limit);
    if (!frame)
        co_return frame_failure(frame.error());
    if (!*frame)
        co_return FrameClosed {};
    auto message = decode(**frame);
    // A frame may have carried a secret (a gateway answer, a reconnect
    // lease): its bytes are wiped before the buffer is released.
    wipe_bytes(**frame);
    if (!message)
        co_return frame_failure(message.error());
    co_return FrameMessage<T> { std::move(*message) };
}

template<typename T>
using FrameChannel = asio::experimental::channel<void(asio::error_code, FrameEvent<T>)>;

// The consumer's end of a frame reader's queue. Dropping it tells the reader
// task to stop: its next event is dropped and it ends.
template<typename T>
class FrameReceiver {
public:
    explicit FrameReceiver(std::shared_ptr<FrameChannel<T>> channel)
        : m_channel(std::move(channel))
    {
    }
    FrameReceiver(FrameReceiver&&) noexcept = default;
    FrameReceiver& operator=(FrameReceiver&& other) noexcept
    {
        release();
        m_channel = std::move(other.m_channel);
        return *this;
    }
    ~FrameReceiver() { release(); }

    // Waits for the next event. A reader's last event is FrameClosed or
    // FrameFailed; nothing comes after it.
    asio::awaitable<FrameEvent<T>> receive()
    {
        auto [error, event] = co_await m_channel->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (error)
            co_return FrameFailed { "frame reader stopped: " + error.message() };
        co_return std::move(event);
    }

    // The next queued event without waiting, if there is one.
    std::optional<FrameEvent<T>> try_receive()
    {
        std::optional<FrameEvent<T>> out;
        m_channel->try_receive([&](asio::error_code error, FrameEvent<T> event) {
            if (!error)
                out = std::move(event);
        });
        return out;
    }

private:
    void release()
    {
        if (!m_channel)
            return;
        // Cancelling wakes a reader waiting for room; closing refuses its later sends.
        m_channel->cancel();
        m_channel->close();
        m_channel.reset();
    }

    std::shared_ptr<FrameChannel<T>> m_channel;
};

// The frame reader task: one event per frame until the stream's end or first
// failure, queued on `channel`. It ends after its last event or when the
// consumer is gone, and drops its stream then.
template<typename T>
asio::awaitable<void> run_frame_reader(std::unique_ptr<ByteStreamReader> stream, size_t limit, FrameDecoder<T> decode,
    std::shared_ptr<FrameChannel<T>> channel)
{
    for (;;) {
        FrameEvent<T> event = co_await next_frame_event<T>(*stream, limit, decode);
        bool const last = !std::holds_alternative<FrameMessage<T>>(event);
        auto [error] = co_await channel->async_send(asio::error_code {}, std::move(event),
            asio::experimental::as_tuple(asio::use_awaitable));
        if (error || last)
            co_return;
    }
}

template<typename T>
FrameReceiver<T> spawn_frame_reader_with(asio::any_io_executor executor, std::unique_ptr<ByteStreamReader> stream,
    size_t limit, size_t queue_capacity, FrameDecoder<T> decode)
{
    auto channel = std::make_shared<FrameChannel<T>>(executor, queue_capacity);
    asio::co_spawn(executor, run_frame_reader<T>(std::move(stream), limit, decode, channel), asio::detached);
    return FrameReceiver<T>(std::move(channel));
}

// A reader with an unbounded queue and the limit MAX_FRAME_LEN (the reliable
// stream): it keeps reading however far its consumer falls behind.
template<typename T>
FrameReceiver<T> spawn_frame_reader(asio::any_io_executor executor, std::unique_ptr<ByteStreamReader> stream,
    FrameDecoder<T> decode = &decode_message<T>)
{
    return spawn_frame_reader_with<T>(std::move(executor), std::move(stream), MAX_FRAME_LEN,
        std::numeric_limits<size_t>::max(), decode);
}

// A reader with a queue of BOUNDED_FRAME_QUEUE events and the caller's limit
// (a chat lane): with a full queue it stops reading, and the stream's flow
// control holds the peer back.
template<typename T>
FrameReceiver<T> spawn_bounded_frame_reader(asio::any_io_executor executor, std::unique_ptr<ByteStreamReader> stream,
    size_t limit, FrameDecoder<T> decode = &decode_message<T>)
{
    return spawn_frame_reader_with<T>(std::move(executor), std::move(stream), limit, BOUNDED_FRAME_QUEUE, decode);
}

} // namespace tervanix::net
