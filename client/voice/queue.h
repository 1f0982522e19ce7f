#pragma once
// What joins the voice threads: a bounded first-in first-out queue of
// fixed-size records that drops its oldest record rather than grow, and a
// parker a thread sleeps on until another thread wakes it or a time passes.
//
//     VoiceQueue<Packet> queue(8);
//     if (queue.push(packet) == VoicePush::QueuedDroppedOldest) ++dropped;
//     while (std::optional<Packet> next = queue.pop()) send(*next);

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tervanix::client::voice {

enum class VoicePush : uint8_t {
    Queued,
    QueuedDroppedOldest, // the queue was full; its oldest record made room
    Closed,              // refused: the record was not stored
};

// One mutex guards the records; storage for the whole bound is reserved up
// front, so push and pop never allocate.
template<typename T>
class VoiceQueue {
public:
    explicit VoiceQueue(size_t bound)
        : m_slots(bound == 0 ? 1 : bound)
    {
    }

    VoicePush push(T const& record)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return VoicePush::Closed;
        bool const full = m_count == m_slots.size();
        if (full) {
            m_head = next(m_head);
            --m_count;
        }
        m_slots[(m_head + m_count) % m_slots.size()] = record;
        ++m_count;
        return full ? VoicePush::QueuedDroppedOldest : VoicePush::Queued;
    }

    // The oldest record; a closed queue still yields what it holds.
    std::optional<T> pop()
    {
        std::lock_guard lock(m_mutex);
        if (m_count == 0)
            return std::nullopt;
        std::optional<T> record(std::move(m_slots[m_head]));
        m_head = next(m_head);
        --m_count;
        return record;
    }

    // Never reopened.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }

    bool closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    size_t bound() const { return m_slots.size(); }

private:
    size_t next(size_t index) const { return index + 1 == m_slots.size() ? 0 : index + 1; }

    mutable std::mutex m_mutex;
    std::vector<T> m_slots;
    size_t m_head = 0;
    size_t m_count = 0;
    bool m_closed = false;
};

// A thread parks here; any other thread unparks it. An unpark that comes
// before the park is kept, so the next park returns at once. Unparking takes
// no lock and never blocks, so the capture device's real-time callback may
// call it.
class Parker {
public:
    void park_for(std::chrono::nanoseconds limit);
    void unpark();

private:
    // 0 empty, 1 notified, -1 a thread is parked.
    std::atomic<int32_t> m_state { 0 };
};

} // namespace tervanix::client::voice
