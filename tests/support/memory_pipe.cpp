/*
 * An in-memory byte stream whose two ends are handed out as a reader and a writer, while the pipe
 * itself can inject bytes, an end or a failure. All of them share one PipeState, which lives as
 * long as any of them holds it. Each change to the stream cancels a timer on which a waiting
 * reader sleeps, and the reader then looks at the state again. Nothing is locked, so all use must
 * stay on one thread or strand.
 */
#include "tests/support/memory_pipe.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <optional>

namespace tervanix::test {

struct PipeState {
    explicit PipeState(asio::any_io_executor executor)
        : wake(executor)
    {
    }

    std::deque<uint8_t> bytes;
    bool finished = false;
    std::optional<std::string> failure;
    // The most bytes one read may return; 0 sets no limit.
    size_t max_read = 0;
    bool reader_alive = false;
    bool reader_taken = false;
    bool writer_taken = false;
    asio::steady_timer wake; // a waiting reader sleeps on it until an arrival cancels it

    // Without a waiting reader this does nothing, and no arrival is missed: read_some() checks the
    // state before it sleeps.
    void notify() { wake.cancel(); }
};

namespace {

class PipeReader final : public net::ByteStreamReader {
public:
    explicit PipeReader(std::shared_ptr<PipeState> state)
        : m_state(std::move(state))
    {
        m_state->reader_alive = true;
    }
    ~PipeReader() override { m_state->reader_alive = false; }

    asio::awaitable<Result<size_t>> read_some(std::span<uint8_t> buffer) override
    {
        PipeState& state = *m_state;
        // The timer never expires by itself, so only notify() ends the wait. as_tuple returns the
        // cancellation as a value instead of throwing it. The loop checks again because a wake may
        // bring nothing, such as an empty push.
        while (!state.failure && state.bytes.empty() && !state.finished) {
            state.wake.expires_at(asio::steady_timer::time_point::max());
            co_await state.wake.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
        // A failure comes before bytes still queued, which are then no longer delivered.
        if (state.failure)
            co_return make_error(*state.failure);
        // A finished, drained stream gives 0, the sign of its end. With 8 bytes queued, room for
        // 10 and a limit of 3, the read returns 3.
        size_t count = std::min(buffer.size(), state.bytes.size());
        if (state.max_read != 0)
            count = std::min(count, state.max_read);
        std::copy_n(state.bytes.begin(), count, buffer.begin());
        state.bytes.erase(state.bytes.begin(), state.bytes.begin() + static_cast<ptrdiff_t>(count));
        co_return count;
    }

    asio::awaitable<Result<size_t>> read_exact(std::span<uint8_t> buffer) override
    {
        size_t filled = 0;
        while (filled < buffer.size()) {
            auto const got = co_await read_some(buffer.subspan(filled));
            if (!got)
                co_return std::unexpected(got.error());
            // The stream ended early, so the count is short: 3 bytes before the end give 3 for a
            // buffer of 4.
            if (*got == 0)
                break;
            filled += *got;
        }
        co_return filled;
    }

private:
    std::shared_ptr<PipeState> m_state;
};

class PipeWriter final : public net::ByteStreamWriter {
public:
    explicit PipeWriter(std::shared_ptr<PipeState> state)
        : m_state(std::move(state))
    {
    }

    asio::awaitable<Result<void>> write_all(std::span<const uint8_t> bytes) override
    {
        if (m_state->failure)
            co_return make_error(*m_state->failure);
        if (m_state->finished)
            co_return make_error("write after the stream was finished");
        // The queue has no bound, so a write completes at once and never waits for the reader.
        m_state->bytes.insert(m_state->bytes.end(), bytes.begin(), bytes.end());
        m_state->notify();
        co_return Result<void> {};
    }

    asio::awaitable<Result<void>> finish() override
    {
        if (m_state->failure)
            co_return make_error(*m_state->failure);
        // Bytes already queued can still be read; the reader sees the end after them.
        m_state->finished = true;
        m_state->notify();
        co_return Result<void> {};
    }

private:
    std::shared_ptr<PipeState> m_state;
};

} // namespace

MemoryPipe::MemoryPipe(asio::any_io_executor executor)
    : m_state(std::make_shared<PipeState>(std::move(executor)))
{
}

std::unique_ptr<net::ByteStreamReader> MemoryPipe::take_reader()
{
    // The flag is never reset, so a second call gives null even after the first reader is gone.
    if (m_state->reader_taken)
        return nullptr;
    m_state->reader_taken = true;
    return std::make_unique<PipeReader>(m_state);
}

std::unique_ptr<net::ByteStreamWriter> MemoryPipe::take_writer()
{
    if (m_state->writer_taken)
        return nullptr;
    m_state->writer_taken = true;
    return std::make_unique<PipeWriter>(m_state);
}

void MemoryPipe::push(std::span<const uint8_t> bytes)
{
    // Unlike the writer's write_all(), this does not check for an end or a failure first.
    m_state->bytes.insert(m_state->bytes.end(), bytes.begin(), bytes.end());
    m_state->notify();
}

void MemoryPipe::finish()
{
    m_state->finished = true;
    m_state->notify();
}

void MemoryPipe::fail(std::string description)
{
    m_state->failure = std::move(description);
    m_state->notify();
}

void MemoryPipe::set_max_read(size_t bytes)
{
    m_state->max_read = bytes;
}

std::vector<uint8_t> MemoryPipe::unread() const
{
    // A copy; the bytes stay queued for the reader.
    return { m_state->bytes.begin(), m_state->bytes.end() };
}

bool MemoryPipe::finished() const
{
    return m_state->finished;
}

bool MemoryPipe::reader_alive() const
{
    // Also false before take_reader() has been called.
    return m_state->reader_alive;
}

} // namespace tervanix::test
