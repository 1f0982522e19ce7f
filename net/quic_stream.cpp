/*
 * Adapts the receive and send halves of a QUIC stream to the ByteStreamReader and ByteStreamWriter
 * interfaces. Each factory moves its half into a heap-allocated adapter that owns it from then on,
 * and the adapter hands calls and results through unchanged.
 */
#include "net/quic_stream.h"

namespace tervanix::net {

namespace {

class QuicStreamReader final : public ByteStreamReader {
public:
    explicit QuicStreamReader(quic::RecvStream stream)
        : m_stream(std::move(stream))
    {
    }

    asio::awaitable<Result<size_t>> read_exact(std::span<uint8_t> buffer) override
    {
        co_return co_await m_stream.read_exact(buffer);
    }

    asio::awaitable<Result<size_t>> read_some(std::span<uint8_t> buffer) override
    {
        co_return co_await m_stream.read_some(buffer);
    }

private:
    quic::RecvStream m_stream;
};

class QuicStreamWriter final : public ByteStreamWriter {
public:
    explicit QuicStreamWriter(quic::SendStream stream)
        : m_stream(std::move(stream))
    {
    }

    asio::awaitable<Result<void>> write_all(std::span<const uint8_t> bytes) override
    {
        co_return co_await m_stream.write_all(bytes);
    }

    // Nothing is awaited here, yet co_return makes this a coroutine like the others: the stream is
    // finished only when the returned awaitable is awaited, not at the call.
    asio::awaitable<Result<void>> finish() override { co_return m_stream.finish(); }

private:
    quic::SendStream m_stream;
};

} // namespace

std::unique_ptr<ByteStreamReader> byte_stream_reader(quic::RecvStream stream)
{
    return std::make_unique<QuicStreamReader>(std::move(stream));
}

std::unique_ptr<ByteStreamWriter> byte_stream_writer(quic::SendStream stream)
{
    return std::make_unique<QuicStreamWriter>(std::move(stream));
}

} // namespace tervanix::net
