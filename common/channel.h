#pragma once
// Queues between threads and coroutines, and the few waiting helpers that
// code built on them needs.
//
// A channel is a multi-producer queue that delivers its items in the order
// they were pushed. It has any number of Senders (copyable) and one Receiver
// (move-only). It closes when its last Sender is gone, when its Receiver is
// gone, or when the Receiver closes it. A closed channel refuses new items;
// its Receiver still takes what was queued before it learns of the end.
//
//     auto [tx, rx] = make_bounded_channel<Packet>(8);
//     if (auto refused = tx.try_send(packet); !refused)   // never waits
//         log(refused.error().text());                    // "no available capacity"
//     std::optional<Packet> next = co_await rx.receive(); // none once closed and empty
//
// Offers and takes never block a thread. The waiting forms (receive, send and
// the readiness waits) are Asio coroutines: a push, a take or the close, made
// on any thread, wakes them on their own executor. While a coroutine waits
// here its io_context counts as busy, as it would for a timer. Every wait can
// be cancelled through Asio's per-operation cancellation.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tervanix {

// Why an offer was refused.
enum class SendRefusal : uint8_t {
    full,   // "no available capacity"
    closed, // "channel closed"
};

std::string_view send_refusal_text(SendRefusal refusal);

// A refused offer hands its item back.
template<typename T>
struct Refused {
    SendRefusal refusal = SendRefusal::closed;
    T item;

    std::string_view text() const { return send_refusal_text(refusal); }
};

template<typename T>
using SendResult = std::expected<void, Refused<T>>;

// Why a take found nothing.
enum class NothingTaken : uint8_t {
    empty,  // the channel is open; more may come
    closed, // the channel is closed and everything queued has been taken
};

template<typename T>
using TakeResult = std::expected<T, NothingTaken>;

inline constexpr size_t unbounded_capacity = std::numeric_limits<size_t>::max();

namespace channel_detail {

// Everything of a channel but its items: the ends, the capacity and the
// coroutines waiting on it. Shared by the ends through a shared_ptr.
class ChannelState : public std::enable_shared_from_this<ChannelState> {
public:
    enum class Readiness : uint8_t {
        readable, // an item is queued, or the channel is closed
        writable, // there is room, or the channel is closed
    };
    // Runs once: woken (true) or cancelled (false).
    using Completion = std::move_only_function<void(bool woken)>;

    explicit ChannelState(size_t capacity);
    ChannelState(const ChannelState&) = delete;
    ChannelState& operator=(const ChannelState&) = delete;
    virtual ~ChannelState() = default;

    void add_sender();
    void drop_sender(); // the last one closes the channel
    void close();
    bool is_closed() const;

    // Returns once the channel is ready for the direction (at once when it
    // already is). Cancellable.
    asio::awaitable<void> wait(Readiness readiness);

    // For the waits: registers `complete` unless the channel is ready (then it
    // runs at once and the result is 0); the id cancels it.
    uint64_t add_waiter(Readiness readiness, Completion complete);
    void cancel_waiter(Readiness readiness, uint64_t id);

protected:
    struct Waiter {
        uint64_t id = 0;
        Completion complete;
    };

    bool ready_locked(Readiness readiness) const;
    // Takes the waiters of a direction (lock held) to wake them after the
    // lock is released.
    std::vector<Waiter> take_waiters_locked(Readiness readiness);
    // Closes (lock held); the waiters to wake come out.
    std::vector<Waiter> close_locked();
    static void wake(std::vector<Waiter> waiters);

    mutable std::mutex m_mutex;
    size_t const m_capacity;
    size_t m_count = 0; // items queued
    size_t m_senders = 0;
    bool m_closed = false;
    uint64_t m_next_waiter_id = 0;
    std::vector<Waiter> m_readers;
    std::vector<Waiter> m_writers;
};

template<typename T>
class Channel final : public ChannelState {
public:
    using ChannelState::ChannelState;

    SendResult<T> offer(T&& item)
    {
        std::vector<Waiter> readers;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return std::unexpected(Refused<T> { SendRefusal::closed, std::move(item) });
            if (m_count >= m_capacity)
                return std::unexpected(Refused<T> { SendRefusal::full, std::move(item) });
            m_items.push_back(std::move(item));
            ++m_count;
            readers = take_waiters_locked(Readiness::readable);
        }
        wake(std::move(readers));
        return {};
    }

    TakeResult<T> take()
    {
        std::vector<Waiter> writers;
        std::optional<T> item;
        {
            std::lock_guard lock(m_mutex);
            if (m_items.empty())
                return std::unexpected(m_closed ? NothingTaken::closed : NothingTaken::empty);
            item.emplace(std::move(m_items.front()));
            m_items.pop_front();
            --m_count;
            if (!m_closed)
                writers = take_waiters_locked(Readiness::writable);
        }
        wake(std::move(writers));
        return std::move(*item);
    }

    // The receiver is gone: nothing queued can be taken any more.
    void drop_receiver()
    {
        std::deque<T> dropped;
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(m_mutex);
            waiters = close_locked();
            dropped.swap(m_items);
            m_count = 0;
        }
        // Items are destroyed outside the lock: one may hold an end of this
        // or another channel.
        dropped.clear();
        wake(std::move(waiters));
    }

private:
    std::deque<T> m_items;
};

} // namespace channel_detail

template<typename T>
class Receiver;

// A sending end. Copies share the channel; the channel closes when the last
// one is gone. A default-made Sender has no channel and refuses as closed.
template<typename T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::Channel<T>> channel)
        : m_channel(std::move(channel))
    {
        if (m_channel)
            m_channel->add_sender();
    }
    Sender(const Sender& other)
        : Sender(other.m_channel)
    {
    }
    Sender(Sender&& other) noexcept
        : m_channel(std::move(other.m_channel))
    {
    }
    Sender& operator=(Sender other) noexcept
    {
        release();
        m_channel = std::move(other.m_channel);
        return *this;
    }
    ~Sender() { release(); }

    // Queues the item now, or hands it back with the reason.
    SendResult<T> try_send(T item)
    {
        if (!m_channel)
            return std::unexpected(Refused<T> { SendRefusal::closed, std::move(item) });
        return m_channel->offer(std::move(item));
    }

    // Waits for room, then queues the item; refused only when the channel is
    // closed (the item comes back).
    asio::awaitable<SendResult<T>> send(T item)
    {
        for (;;) {
            auto sent = try_send(std::move(item));
            if (sent || sent.error().refusal == SendRefusal::closed)
                co_return sent;
            item = std::move(sent.error().item);
            co_await m_channel->wait(channel_detail::ChannelState::Readiness::writable);
        }
    }

    bool is_closed() const { return !m_channel || m_channel->is_closed(); }
    // Lets go of the channel now rather than at destruction.
    void reset() { release(); }

private:
    void release()
    {
        if (m_channel)
            m_channel->drop_sender();
        m_channel.reset();
    }

    std::shared_ptr<channel_detail::Channel<T>> m_channel;
};

// The receiving end; there is one per channel.
template<typename T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::Channel<T>> channel)
        : m_channel(std::move(channel))
    {
    }
    Receiver(Receiver&& other) noexcept
        : m_channel(std::move(other.m_channel))
    {
    }
    Receiver& operator=(Receiver&& other) noexcept
    {
        release();
        m_channel = std::move(other.m_channel);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // The oldest queued item, or why there is none.
    TakeResult<T> try_receive()
    {
        if (!m_channel)
            return std::unexpected(NothingTaken::closed);
        return m_channel->take();
    }

    // Waits for the oldest item; none once the channel is closed and empty.
    asio::awaitable<std::optional<T>> receive()
    {
        for (;;) {
            auto taken = try_receive();
            if (taken)
                co_return std::move(*taken);
            if (taken.error() == NothingTaken::closed)
                co_return std::nullopt;
            co_await wait_ready();
        }
    }

    // Returns once an item is queued or the channel is closed.
    asio::awaitable<void> wait_ready()
    {
        if (!m_channel)
            return ready_now();
        return m_channel->wait(channel_detail::ChannelState::Readiness::readable);
    }

    // Refuses new items; what is queued can still be taken.
    void close()
    {
        if (m_channel)
            m_channel->close();
    }

    bool is_closed() const { return !m_channel || m_channel->is_closed(); }

private:
    static asio::awaitable<void> ready_now() { co_return; }

    void release()
    {
        if (m_channel)
            m_channel->drop_receiver();
        m_channel.reset();
    }

    std::shared_ptr<channel_detail::Channel<T>> m_channel;
};

template<typename T>
struct ChannelEnds {
    Sender<T> sender;
    Receiver<T> receiver;
};

// A channel that holds at most `capacity` items (at least 1).
template<typename T>
ChannelEnds<T> make_bounded_channel(size_t capacity)
{
    auto channel = std::make_shared<channel_detail::Channel<T>>(capacity == 0 ? 1 : capacity);
    return { Sender<T>(channel), Receiver<T>(channel) };
}

template<typename T>
ChannelEnds<T> make_unbounded_channel()
{
    return make_bounded_channel<T>(unbounded_capacity);
}

// ---- waiting helpers ----

// Waits until the first of the waits has completed, then cancels the others
// and returns once all have ended. The waits run on a strand of the caller's
// executor, so this is safe on a multi-threaded io_context too. No waits:
// returns at once.
asio::awaitable<void> wait_any(std::vector<asio::awaitable<void>> waits);

// Completes only when cancelled: stands in for a source that will never be
// ready again.
asio::awaitable<void> wait_forever();

// A one-shot sleep on the caller's executor.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

// The indices 0..count-1 in a fresh random order, so that a loop trying
// several ready sources in turn passes none of them over for long.
void shuffle_indices(std::span<size_t> indices);

template<size_t N>
std::array<size_t, N> random_order()
{
    std::array<size_t, N> order;
    for (size_t i = 0; i < N; ++i)
        order[i] = i;
    shuffle_indices(order);
    return order;
}

// A tick every period. The first tick is due at once; ticks missed while no
// one took them are due one after another (each a period after the one
// before), so a loop that was busy catches up before the rhythm goes on.
class PeriodicTimer {
public:
    PeriodicTimer(asio::any_io_executor executor, std::chrono::steady_clock::duration period);

    // Takes the next tick if it is due.
    bool try_tick();
    // Returns once the next tick is due. Cancellable.
    asio::awaitable<void> wait_due();
    // Waits for the next tick and takes it (returns without one when cancelled).
    asio::awaitable<void> tick();

private:
    asio::steady_timer m_timer;
    std::chrono::steady_clock::duration m_period;
    std::chrono::steady_clock::time_point m_next;
};

} // namespace tervanix
