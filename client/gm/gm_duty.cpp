#include "client/gm/gm_duty.h"

#include "client/gm/gm_console_ui.h"
#include "common/logging.h"
#include "platform/os/thread_name.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <thread>

namespace tervanix::client {

namespace {

std::string address_text(const asio::ip::udp::endpoint& address)
{
    std::string const host = address.address().to_string();
    if (address.address().is_v6())
        return "[" + host + "]:" + std::to_string(address.port());
    return host + ":" + std::to_string(address.port());
}

// The console's ends of the runtime that are not the console's queues.
struct GmDutyHandle {
    Sender<bool> shutdown;
    Receiver<bool> done;
    std::optional<std::thread> thread;
    // Shared with the runtime's thread. A wake sent from this thread posts to
    // the runtime, and the worker can end while that post is under way, so
    // the runtime must not go before the queue ends: its last owner drops it.
    std::shared_ptr<asio::io_context> runtime;
};

// Asks the worker to end the duty, waits at most 500 ms for it, joins the
// thread only when it reported, and drops the queue ends in order, then its
// share of the runtime.
void shutdown_gm_duty(GmDutyHandle& handle, GmDutyQueues& queues)
{
    (void)handle.shutdown.try_send(true);
    auto const until = GmClock::now() + GM_DUTY_SHUTDOWN_WAIT;
    bool done = false;
    while (!done && GmClock::now() < until) {
        auto reported = handle.done.try_receive();
        done = reported.has_value();
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done && handle.thread) {
        handle.thread->join();
    } else if (handle.thread) {
        TLOG_WARN("client::gm_duty", "the duty worker did not end within {} ms; leaving it", GM_DUTY_SHUTDOWN_WAIT.count());
        handle.thread->detach();
    }
    handle.thread.reset();
    queues.commands.reset();
    queues.events = {};
    queues.world_feed = {};
    handle.shutdown.reset();
    handle.done = {};
    handle.runtime.reset();
}

class GmDutyGame final : public engine::EngineGame {
public:
    GmDutyGame(GmDutyConsole console, GmDutyHandle handle, GmDutyRunHooks& hooks)
        : m_console(std::move(console))
        , m_handle(std::move(handle))
        , m_hooks(hooks)
    {
    }
    ~GmDutyGame() override { shutdown_gm_duty(m_handle, m_console.duty); }

    void frame(const engine::FrameContext& frame, engine::DrawList& draw) override
    {
        show_gm_duty_console(m_console, frame, draw);
        if (m_hooks.after_frame)
            m_hooks.after_frame(m_console, frame);
    }

private:
    GmDutyConsole m_console;
    GmDutyHandle m_handle;
    GmDutyRunHooks& m_hooks;
};

class GmDutyFactory final : public engine::GameFactory {
public:
    GmDutyFactory(GmDutyQueues queues, GmDutyHandle handle, std::string address, bool insecure, GmWorldView view,
        GmDutyRunHooks& hooks)
        : m_queues(std::move(queues))
        , m_handle(std::move(handle))
        , m_address(std::move(address))
        , m_insecure(insecure)
        , m_view(std::move(view))
        , m_hooks(hooks)
    {
    }
    // Never called: the handle still runs the shutdown.
    ~GmDutyFactory() override
    {
        if (!m_made)
            shutdown_gm_duty(m_handle, m_queues);
    }

    Result<std::unique_ptr<engine::EngineGame>> make(const engine::GpuContext&, engine::AssetStore&) override
    {
        m_made = true;
        GmDutyConsole console
            = make_gm_duty_console(std::move(m_queues), m_address, m_insecure, std::move(m_view), GmClock::now());
        return std::make_unique<GmDutyGame>(std::move(console), std::move(m_handle), m_hooks);
    }

private:
    GmDutyQueues m_queues;
    GmDutyHandle m_handle;
    std::string m_address;
    bool m_insecure = false;
    GmWorldView m_view;
    GmDutyRunHooks& m_hooks;
    bool m_made = false;
};

void run_gm_duty_runtime_thread(std::shared_ptr<asio::io_context> runtime, GmWorkerInputs inputs, Sender<bool> done)
{
    os::set_current_thread_name("gm-duty");
    asio::co_spawn(*runtime, run_gm_duty_worker(std::move(inputs)),
        [&runtime](std::exception_ptr) { runtime->stop(); });
    runtime->run();
    (void)done.try_send(true);
    // The receive task, if any, goes with the runtime, once the console's
    // handle has let go of it too.
}

} // namespace

Result<void> run_gm_duty_client(GmDutyLaunch launch)
{
    return run_gm_duty_client(std::move(launch), {});
}

Result<void> run_gm_duty_client(GmDutyLaunch launch, GmDutyRunHooks hooks)
{
    GmConnectSettings settings { launch.server_addr, launch.tls_server_name, launch.insecure };
    auto runtime = std::make_shared<asio::io_context>(1);

    auto [commands_tx, commands_rx] = make_bounded_channel<GmDutyCommand>(GM_COMMAND_QUEUE_CAPACITY);
    auto [events_tx, events_rx] = make_unbounded_channel<GmDutyEvent>();
    auto [feed_tx, feed_rx] = make_bounded_channel<net::GmServerMessage>(GM_WORLD_FEED_CAPACITY);
    auto [shutdown_tx, shutdown_rx] = make_unbounded_channel<bool>();
    auto [done_tx, done_rx] = make_unbounded_channel<bool>();

    GmWorkerInputs inputs { std::move(settings), std::move(commands_rx), std::move(events_tx), std::move(feed_tx),
        std::move(shutdown_rx) };
    GmDutyQueues queues { std::move(events_rx), std::move(feed_rx), std::move(commands_tx) };
    GmDutyHandle handle { std::move(shutdown_tx), std::move(done_rx), std::nullopt, runtime };
    try {
        handle.thread.emplace(run_gm_duty_runtime_thread, std::move(runtime), std::move(inputs), std::move(done_tx));
    } catch (const std::system_error& error) {
        return std::unexpected(Error::msg(error.what()).context("starting GM duty runtime"));
    }

    auto view = load_gm_world_view_data(launch.assets_dir);
    if (!view) {
        shutdown_gm_duty(handle, queues);
        return std::unexpected(std::move(view).error());
    }
    engine::AppConfig config { std::string(GM_DUTY_WINDOW_TITLE), launch.assets_dir, GM_DUTY_WINDOW_WIDTH,
        GM_DUTY_WINDOW_HEIGHT };
    auto factory = std::make_unique<GmDutyFactory>(std::move(queues), std::move(handle),
        address_text(launch.server_addr), launch.insecure, std::move(*view), hooks);
    if (hooks.observer)
        return engine::run_engine_observed(std::move(config), std::move(factory), hooks.observer);
    return engine::run_engine(std::move(config), std::move(factory));
}

} // namespace tervanix::client
