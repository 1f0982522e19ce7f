#pragma once
// An in-memory byte stream for framing tests: one reading half, one writing
// half, and the far end's controls (send bytes, end the stream, reset it).
// Everything runs on one Asio executor; a reader waiting for bytes is woken by
// the next arrival.

#include "net/byte_stream.h"

#include <asio/any_io_executor.hpp>

#include <memory>
#include <string>

namespace tervanix::test {

struct PipeState;

class MemoryPipe {
public:
    explicit MemoryPipe(asio::any_io_executor executor);

    // The halves; each can be taken once.
    std::unique_ptr<net::ByteStreamReader> take_reader();
    std::unique_ptr<net::ByteStreamWriter> take_writer();

    // Bytes arriving from the far end, as one arrival.
    void push(std::span<const uint8_t> bytes);
    // The far end finishes the stream cleanly.
    void finish();
    // The transport fails: every later read and write fails with `description`.
    void fail(std::string description);
    // At most this many bytes per read_some (a packet size), 0 for no limit.
    void set_max_read(size_t bytes);

    // Bytes written and not yet read.
    std::vector<uint8_t> unread() const;
    bool finished() const;
    // Whether the reading half still exists (a reader task drops it when it ends).
    bool reader_alive() const;

private:
    std::shared_ptr<PipeState> m_state;
};

} // namespace tervanix::test
