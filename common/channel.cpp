/*
 * Keeps the lists of coroutines suspended on a channel, and the helpers that race waits, sleep and
 * tick. A wait registers a completion under the channel's mutex; a push, a take or the close moves
 * the waiting list out under that lock and runs the completions after releasing it. A completion
 * posts its coroutine back to that coroutine's own executor. Waking promises nothing but a reason
 * to look again, so callers retry in a loop. The race helper is itself built on such a channel,
 * through which its waits report their ends.
 */
#include "common/channel.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <random>

namespace tervanix {

std::string_view send_refusal_text(SendRefusal refusal)
{
    switch (refusal) {
    case SendRefusal::full: return "no available capacity";
    case SendRefusal::closed: break;
    }
    return "channel closed";
}

namespace channel_detail {

ChannelState::ChannelState(size_t capacity)
    : m_capacity(capacity)
{
}

void ChannelState::add_sender()
{
    std::lock_guard lock(m_mutex);
    ++m_senders;
}

void ChannelState::drop_sender()
{
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(m_mutex);
        // The count is unsigned, so a drop needs an earlier add_sender: from 1 it reaches 0 and
        // closes the channel, but from 0 it would wrap to a huge value.
        if (--m_senders == 0)
            waiters = close_locked();
    }
    // Completions run outside the lock, since the mutex is not recursive and a completion may come
    // back to this channel.
    wake(std::move(waiters));
}

void ChannelState::close()
{
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(m_mutex);
        waiters = close_locked();
    }
    wake(std::move(waiters));
}

bool ChannelState::is_closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool ChannelState::ready_locked(Readiness readiness) const
{
    // Closed counts as ready both ways, so a waiter returns and learns of the close from its next
    // try.
    if (m_closed)
        return true;
    return readiness == Readiness::readable ? m_count > 0 : m_count < m_capacity;
}

std::vector<ChannelState::Waiter> ChannelState::take_waiters_locked(Readiness readiness)
{
    std::vector<Waiter> out;
    // Whoever removes a waiter under the lock completes it; emptying the list here keeps a later
    // cancel from completing it a second time.
    out.swap(readiness == Readiness::readable ? m_readers : m_writers);
    return out;
}

std::vector<ChannelState::Waiter> ChannelState::close_locked()
{
    m_closed = true;
    std::vector<Waiter> out = take_waiters_locked(Readiness::readable);
    std::vector<Waiter> writers = take_waiters_locked(Readiness::writable);
    std::move(writers.begin(), writers.end(), std::back_inserter(out));
    return out;
}

void ChannelState::wake(std::vector<Waiter> waiters)
{
    // Every waiter wakes and looks again: one that was cancelled meanwhile
    // must not swallow the chance of another.
    for (Waiter& waiter : waiters)
        waiter.complete(true);
}

uint64_t ChannelState::add_waiter(Readiness readiness, Completion complete)
{
    {
        std::lock_guard lock(m_mutex);
        // Testing and registering under one lock leaves no gap in which a push could wake the list
        // just before this waiter joins it and leave it asleep.
        if (!ready_locked(readiness)) {
            // Ids start at 1, which leaves 0 to mean that the completion has already run.
            uint64_t const id = ++m_next_waiter_id;
            (readiness == Readiness::readable ? m_readers : m_writers).push_back({ id, std::move(complete) });
            return id;
        }
    }
    complete(true);
    return 0;
}

void ChannelState::cancel_waiter(Readiness readiness, uint64_t id)
{
    Completion complete;
    {
        std::lock_guard lock(m_mutex);
        auto& waiters = readiness == Readiness::readable ? m_readers : m_writers;
        auto const found = std::find_if(waiters.begin(), waiters.end(), [&](const Waiter& w) { return w.id == id; });
        if (found == waiters.end())
            return; // already woken
        complete = std::move(found->complete);
        waiters.erase(found);
    }
    complete(false);
}

namespace {

// The cancellation handler of one registered wait.
struct CancelWait {
    std::shared_ptr<ChannelState> channel;
    ChannelState::Readiness readiness;
    uint64_t id;

    void operator()(asio::cancellation_type type)
    {
        if (type != asio::cancellation_type::none)
            channel->cancel_waiter(readiness, id);
    }
};

} // namespace

asio::awaitable<void> ChannelState::wait(Readiness readiness)
{
    // The initiation captures nothing that a destructor must release: g++ 12
    // may destroy the temporaries of a co_await expression twice.
    std::shared_ptr<ChannelState> const keep_alive = shared_from_this();
    // The raw pointer stays valid because keep_alive sits in this coroutine's frame until the wait
    // ends.
    ChannelState* const state = this;
    auto token = asio::experimental::as_tuple(asio::use_awaitable);
    co_await asio::async_initiate<decltype(token), void(asio::error_code)>(
        [state, readiness](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            // The waiting coroutine keeps its io_context busy, as a timer would.
            auto executor = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
            Completion complete = [handler = std::move(handler), executor, slot](bool woken) mutable {
                // The coroutine resumes on its own executor, whatever thread woke it.
                asio::post(executor, [handler = std::move(handler), slot, woken]() mutable {
                    // Frees the CancelWait and its hold on the channel before the coroutine goes
                    // on to its next operation.
                    if (slot.is_connected())
                        slot.clear();
                    std::move(handler)(woken ? asio::error_code {} : asio::error_code(asio::error::operation_aborted));
                });
            };
            uint64_t const id = state->add_waiter(readiness, std::move(complete));
            // With id 0 the completion has already been posted, so there is nothing left to
            // cancel.
            if (id != 0 && slot.is_connected())
                slot.template emplace<CancelWait>(CancelWait { state->shared_from_this(), readiness, id });
        },
        token);
}

} // namespace channel_detail

namespace {

asio::awaitable<void> race(std::vector<asio::awaitable<void>> waits)
{
    // Cancellation of the race cancels every wait; the race still waits for
    // them all to end before it returns, so nothing outlives its signals.
    co_await asio::this_coro::throw_if_cancelled(false);
    auto executor = co_await asio::this_coro::executor;
    auto [ended, ends] = make_unbounded_channel<size_t>();
    std::vector<asio::cancellation_signal> signals(waits.size());
    for (size_t i = 0; i < waits.size(); ++i) {
        // The exception is ignored, so a wait that threw counts as ended; the unbounded channel
        // has room for its report.
        asio::co_spawn(executor, std::move(waits[i]),
            asio::bind_cancellation_slot(signals[i].slot(), [ended = ended, i](std::exception_ptr) mutable {
                (void)ended.try_send(i);
            }));
    }
    ended.reset();

    size_t running = waits.size();
    {
        asio::cancellation_state const cancellation = co_await asio::this_coro::cancellation_state;
        for (;;) {
            if (ends.try_receive()) {
                --running;
                break;
            }
            if (cancellation.cancelled() != asio::cancellation_type::none)
                break;
            co_await ends.wait_ready();
        }
    }
    co_await asio::this_coro::reset_cancellation_state();
    for (auto& signal : signals)
        signal.emit(asio::cancellation_type::terminal);
    // Of three waits, one end seen above leaves two to collect; after an outside cancellation all
    // three are still counted.
    while (running > 0) {
        if (ends.try_receive())
            --running;
        else
            co_await ends.wait_ready();
    }
}

} // namespace

asio::awaitable<void> wait_any(std::vector<asio::awaitable<void>> waits)
{
    if (waits.empty())
        co_return;
    auto const executor = co_await asio::this_coro::executor;
    // The waits, their end reports and the cancel signals share one strand, since an Asio
    // cancellation signal must not be used from two threads at once.
    co_await asio::co_spawn(asio::make_strand(executor), race(std::move(waits)), asio::use_awaitable);
}

asio::awaitable<void> wait_forever()
{
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

void shuffle_indices(std::span<size_t> indices)
{
    // One generator per thread, so shuffling needs no lock.
    thread_local std::minstd_rand generator { std::random_device {}() };
    std::shuffle(indices.begin(), indices.end(), generator);
}

PeriodicTimer::PeriodicTimer(asio::any_io_executor executor, std::chrono::steady_clock::duration period)
    : m_timer(std::move(executor))
    , m_period(period)
    , m_next(std::chrono::steady_clock::now())
{
}

bool PeriodicTimer::try_tick()
{
    if (std::chrono::steady_clock::now() < m_next)
        return false;
    // Counting from the due time, not from now, keeps missed ticks: with a 10 ms period and a
    // first call 35 ms late, the ticks for 0, 10, 20 and 30 are taken in a row, then 40 is
    // awaited.
    m_next += m_period;
    return true;
}

asio::awaitable<void> PeriodicTimer::wait_due()
{
    if (std::chrono::steady_clock::now() >= m_next)
        co_return;
    m_timer.expires_at(m_next);
    co_await m_timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> PeriodicTimer::tick()
{
    asio::cancellation_state const cancellation = co_await asio::this_coro::cancellation_state;
    while (!try_tick()) {
        co_await wait_due();
        // wait_due also returns normally when its timer is cancelled, so without this check the
        // loop would go back to waiting for the same tick.
        if (cancellation.cancelled() != asio::cancellation_type::none)
            co_return;
    }
}

} // namespace tervanix
