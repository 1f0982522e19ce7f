#pragma once
// The two halves of an ordered byte stream as the framing sees them. The QUIC
// stream adapter implements them over a real stream; tests use an in-memory
// pipe (tests/support/memory_pipe.h).
//
// Every operation is a coroutine on the caller's Asio executor. A transport
// failure (stream reset by the peer, connection lost) is an Error carrying the
// transport's own description; a stream that the peer ended is not a failure.

#include "common/error.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tervanix::net {

class ByteStreamReader {
public:
    virtual ~ByteStreamReader() = default;

    // Fills the whole buffer unless the stream ends first. Returns how many
    // bytes were placed: buffer.size(), or fewer when the peer ended the stream
    // early (0 when it had already ended).
    virtual asio::awaitable<Result<size_t>> read_exact(std::span<uint8_t> buffer) = 0;

    // Waits for at least one byte and returns how many were placed, at most
    // buffer.size(); 0 means the stream has ended.
    virtual asio::awaitable<Result<size_t>> read_some(std::span<uint8_t> buffer) = 0;
};

class ByteStreamWriter {
public:
    virtual ~ByteStreamWriter() = default;

    // Returns once the stream has accepted every byte (it may wait for flow control).
    virtual asio::awaitable<Result<void>> write_all(std::span<const uint8_t> bytes) = 0;

    // Ends the stream cleanly after what was written.
    virtual asio::awaitable<Result<void>> finish() = 0;
};

} // namespace tervanix::net
