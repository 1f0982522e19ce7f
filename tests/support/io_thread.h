#pragma once
// An io_context running on a thread of its own, and a way to run a coroutine
// there from a test and wait for its result.

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tervanix::test {

class IoThread {
public:
    IoThread()
        : m_thread([this] { m_io.run(); })
    {
    }
    ~IoThread()
    {
        m_work.reset();
        m_io.stop();
        m_thread.join();
    }
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    asio::io_context& io() { return m_io; }
    asio::any_io_executor executor() { return m_io.get_executor(); }

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work { m_io.get_executor() };
    std::thread m_thread;
};

// Starts a coroutine function on the thread; its future gives the result.
template<typename F>
auto spawn_on(IoThread& thread, F&& function)
{
    return asio::co_spawn(thread.io(), std::forward<F>(function), asio::use_future);
}

// Runs a coroutine function on the thread and waits for its result. A
// coroutine still running after a minute means a hung test: the process stops
// rather than wait for ever.
template<typename F>
auto run_on(IoThread& thread, F&& function)
{
    auto future = spawn_on(thread, std::forward<F>(function));
    if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::fputs("run_on: the coroutine did not finish within a minute\n", stderr);
        std::abort();
    }
    return future.get();
}

} // namespace tervanix::test
