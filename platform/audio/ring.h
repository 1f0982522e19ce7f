#pragma once
// A lock-free ring of values between exactly one producer thread and exactly
// one consumer thread.
//
// make_spsc_ring<T>(capacity) returns the two ends. Each end is move-only and
// may live on its own thread; neither push nor pop takes a lock or allocates.
// Each end can tell whether the other one still exists, which is how a
// producer learns that nobody will read its samples any more.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace tervanix::audio {

namespace detail {

// Keeps the producer's and the consumer's indices on separate cache lines.
inline constexpr size_t cache_line = 64;

template<typename T>
struct RingCore {
    explicit RingCore(size_t capacity)
        : slot_count(capacity + 1)
        , slots(std::make_unique<T[]>(capacity + 1))
    {
    }

    // One slot stays empty, so "read == write" means empty and
    // "write + 1 == read" means full without a shared counter.
    size_t const slot_count;
    std::unique_ptr<T[]> const slots;
    alignas(cache_line) std::atomic<size_t> write { 0 };
    alignas(cache_line) std::atomic<size_t> read { 0 };
    std::atomic<bool> producer_alive { true };
    std::atomic<bool> consumer_alive { true };

    size_t next(size_t index) const { return index + 1 == slot_count ? 0 : index + 1; }

    // Values waiting, as seen at this instant; safe from any thread.
    size_t size() const
    {
        size_t const w = write.load(std::memory_order_acquire);
        size_t const r = read.load(std::memory_order_acquire);
        return w >= r ? w - r : w + slot_count - r;
    }
};

// What both ends share: the core, this end's cached view of the other end's
// index, and the flag that tells the other end this one is gone.
template<typename T, std::atomic<bool> RingCore<T>::*alive>
class RingEnd {
public:
    RingEnd() = default;
    explicit RingEnd(std::shared_ptr<RingCore<T>> core)
        : m_core(std::move(core))
    {
    }
    RingEnd(RingEnd&& other) noexcept
        : m_core(std::move(other.m_core))
        , m_cached(other.m_cached)
    {
    }
    RingEnd& operator=(RingEnd&& other) noexcept
    {
        if (this != &other) {
            release();
            m_core = std::move(other.m_core);
            m_cached = other.m_cached;
        }
        return *this;
    }
    ~RingEnd() { release(); }

    bool valid() const { return m_core != nullptr; }
    size_t capacity() const { return m_core ? m_core->slot_count - 1 : 0; }

protected:
    void release()
    {
        if (m_core)
            ((*m_core).*alive).store(false, std::memory_order_release);
        m_core.reset();
    }

    std::shared_ptr<RingCore<T>> m_core;
    // The producer's view of `read`, or the consumer's view of `write`.
    size_t m_cached = 0;
};

} // namespace detail

// Watches how full a ring is from a third thread (tests, diagnostics).
template<typename T>
class RingObserver {
public:
    RingObserver() = default;
    explicit RingObserver(std::shared_ptr<detail::RingCore<T>> core)
        : m_core(std::move(core))
    {
    }
    size_t size() const { return m_core ? m_core->size() : 0; }
    size_t capacity() const { return m_core ? m_core->slot_count - 1 : 0; }

private:
    std::shared_ptr<detail::RingCore<T>> m_core;
};

template<typename T>
class RingProducer : public detail::RingEnd<T, &detail::RingCore<T>::producer_alive> {
    using Base = detail::RingEnd<T, &detail::RingCore<T>::producer_alive>;
    using Base::m_cached;
    using Base::m_core;

public:
    using Base::Base;

    // False when the ring is full; the value is then not written.
    bool push(T const& value)
    {
        auto& core = *m_core;
        size_t const write = core.write.load(std::memory_order_relaxed);
        size_t const next = core.next(write);
        if (next == m_cached) {
            // Looks full with the old view: refresh where the consumer is.
            m_cached = core.read.load(std::memory_order_acquire);
            if (next == m_cached)
                return false;
        }
        core.slots[write] = value;
        core.write.store(next, std::memory_order_release);
        return true;
    }

    // True when the next push will succeed.
    bool has_space()
    {
        auto& core = *m_core;
        size_t const next = core.next(core.write.load(std::memory_order_relaxed));
        if (next != m_cached)
            return true;
        m_cached = core.read.load(std::memory_order_acquire);
        return next != m_cached;
    }

    bool consumer_alive() const { return m_core && m_core->consumer_alive.load(std::memory_order_acquire); }
    RingObserver<T> observer() const { return RingObserver<T>(m_core); }
};

template<typename T>
class RingConsumer : public detail::RingEnd<T, &detail::RingCore<T>::consumer_alive> {
    using Base = detail::RingEnd<T, &detail::RingCore<T>::consumer_alive>;
    using Base::m_cached;
    using Base::m_core;

public:
    using Base::Base;

    // The oldest value, or nothing when the ring is empty.
    std::optional<T> pop()
    {
        T const* value = peek();
        if (!value)
            return std::nullopt;
        T out = *value;
        discard_one();
        return out;
    }

    // The oldest value without taking it; valid until the next pop or discard.
    T const* peek()
    {
        auto& core = *m_core;
        size_t const read = core.read.load(std::memory_order_relaxed);
        if (read == m_cached) {
            m_cached = core.write.load(std::memory_order_acquire);
            if (read == m_cached)
                return nullptr;
        }
        return &core.slots[read];
    }

    // Drops the value that peek() returned.
    void discard_one()
    {
        auto& core = *m_core;
        size_t const read = core.read.load(std::memory_order_relaxed);
        core.read.store(core.next(read), std::memory_order_release);
    }

    // Drops everything the producer has written so far.
    void clear()
    {
        auto& core = *m_core;
        m_cached = core.write.load(std::memory_order_acquire);
        core.read.store(m_cached, std::memory_order_release);
    }

    // Refreshes this side's view of the producer before answering.
    bool empty()
    {
        auto& core = *m_core;
        m_cached = core.write.load(std::memory_order_acquire);
        return core.read.load(std::memory_order_relaxed) == m_cached;
    }

    bool producer_alive() const { return m_core && m_core->producer_alive.load(std::memory_order_acquire); }
};

template<typename T>
struct SpscRing {
    RingProducer<T> producer;
    RingConsumer<T> consumer;
};

// capacity: how many values the ring holds when full (at least 1).
template<typename T>
SpscRing<T> make_spsc_ring(size_t capacity)
{
    auto core = std::make_shared<detail::RingCore<T>>(capacity < 1 ? 1 : capacity);
    return SpscRing<T> { RingProducer<T>(core), RingConsumer<T>(core) };
}

} // namespace tervanix::audio
