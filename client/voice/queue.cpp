/*
 * Puts a thread to sleep on a Linux futex until another thread wakes it or a time limit passes.
 * Parking lowers the word by one, so notified becomes empty and empty becomes parked. Only one
 * thread may park at a time, since a second would take the word below parked.
 */
#include "client/voice/queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

namespace tervanix::client::voice {

namespace {

constexpr int32_t empty = 0;
constexpr int32_t notified = 1;
constexpr int32_t parked = -1;

void futex_wait(std::atomic<int32_t>& word, int32_t expected, std::chrono::nanoseconds limit)
{
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    timespec timeout { static_cast<time_t>(seconds.count()), static_cast<long>((limit - seconds).count()) };
    // The kernel sleeps only if the word still equals expected, so an unpark just before this call
    // is not lost.
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void futex_wake(std::atomic<int32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

void Parker::park_for(std::chrono::nanoseconds limit)
{
    // A pending unpark is taken and the park ends at once.
    if (m_state.fetch_sub(1, std::memory_order_acquire) == notified)
        return;
    if (limit > std::chrono::nanoseconds::zero())
        futex_wait(m_state, parked, limit);
    // Timeout and wake both end here, and a notification that came during the wait is used up.
    m_state.exchange(empty, std::memory_order_acquire);
}

void Parker::unpark()
{
    if (m_state.exchange(notified, std::memory_order_release) == parked)
        futex_wake(m_state);
}

} // namespace tervanix::client::voice
