#include "client/client_main.h"

#include "client/bots/bot.h"
#include "client/bots/headless.h"
#include "client/gm/gm_duty.h"
#include "client/launch_config.h"
#include "client/launch_options.h"
#include "client/play.h"
#include "common/logging.h"
#include "platform/os/fault_report.h"
#include "platform/os/paths.h"
#include "platform/os/thread_name.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <iostream>
#include <system_error>
#include <thread>
#include <vector>

namespace tervanix::client {

namespace {

// Prints the help or the usage error and ends the process with its status.
[[noreturn]] void exit_for_command_line(const CommandLineExit& exit)
{
    std::FILE* stream = exit.status == help_exit_status ? stdout : stderr;
    std::fwrite(exit.text.data(), 1, exit.text.size(), stream);
    std::fflush(stream);
    std::exit(exit.status);
}

// The first SIGINT or SIGTERM ends the run as if the bots' time were up:
// they say goodbye and the reports and the summary are printed. A second one
// ends the process at once, by the signal's own default action.
void watch_interrupts(asio::signal_set& signals, std::shared_ptr<std::atomic<bool>> stop)
{
    signals.async_wait([&signals, stop](asio::error_code error, int signal_number) {
        if (error)
            return;
        if (stop->exchange(true)) {
            std::signal(signal_number, SIG_DFL);
            std::raise(signal_number);
            std::_Exit(128 + signal_number);
        }
        constexpr std::string_view notice = "interrupted: every bot ends its run (interrupt again to quit at once)\n";
        std::fwrite(notice.data(), 1, notice.size(), stderr);
        watch_interrupts(signals, stop);
    });
}

// A multi-thread runtime: one io_context run by as many threads as the bots
// need, at most one per core. The calling thread blocks until the runner
// returns; then the runtime shuts down, dropping whatever bot tasks are still
// pending.
Result<void> run_headless_mode(Args args, std::string server_text)
{
    unsigned const workers = headless_worker_count(args.count, std::thread::hardware_concurrency());
    std::promise<Result<void>> finished;
    std::future<Result<void>> runner_result = finished.get_future();
    std::vector<std::thread> threads;
    std::optional<asio::io_context> runtime;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::optional<asio::signal_set> interrupts;
    auto const stop = std::make_shared<std::atomic<bool>>(false);
    try {
        runtime.emplace(static_cast<int>(workers));
        // Keeps the worker threads in run() until the runner's result is in.
        work.emplace(runtime->get_executor());
        interrupts.emplace(*runtime, SIGINT, SIGTERM);
        watch_interrupts(*interrupts, stop);
        asio::co_spawn(*runtime,
            run_headless_bots(std::move(args), std::move(server_text), run_bot, HeadlessOutput { std::cout, std::cerr },
                HeadlessControls { .stop = stop }),
            [&finished](std::exception_ptr failure, Result<void> result) {
                if (failure)
                    finished.set_exception(failure);
                else
                    finished.set_value(std::move(result));
            });
        for (unsigned i = 0; i < workers; ++i) {
            threads.emplace_back([&runtime] {
                os::prepare_thread_for_fault_reports();
                os::set_current_thread_name("bot-runtime");
                runtime->run();
            });
        }
    } catch (const std::system_error& error) {
        if (runtime)
            runtime->stop();
        for (std::thread& thread : threads)
            thread.join();
        return make_error(error.what());
    }

    runner_result.wait();
    runtime->stop();
    for (std::thread& thread : threads)
        thread.join();
    // A runner that threw is a fault of the program: get() rethrows, and the
    // uncaught exception becomes a panic.
    return runner_result.get();
}

} // namespace

Result<ClientMode> choose_client_mode(const Args& args)
{
    constexpr std::string_view gm_conflict = "--gm-duty cannot be combined with headless or multi-client mode";
    if (args.headless) {
        if (args.gm_duty)
            return make_error(std::string(gm_conflict));
        return ClientMode::headless;
    }
    if (args.gm_duty) {
        if (args.count > 1)
            return make_error(std::string(gm_conflict));
        return ClientMode::gm_duty;
    }
    if (args.count > 1)
        return ClientMode::headless;
    return ClientMode::graphical;
}

std::string choose_server_text(const Args& args, const std::optional<std::string>& packaged_server)
{
    if (args.server)
        return *args.server;
    if (packaged_server)
        return *packaged_server;
    return std::string(default_server_text);
}

Result<void> client_main(std::span<const std::string> arguments)
{
    if (!log::install_logging())
        os::panic("Unable to install global subscriber");

    auto parsed = parse_command_line(arguments);
    if (!parsed)
        exit_for_command_line(parsed.error());
    Args args = std::move(*parsed);

    std::filesystem::path const executable = TRY(with_context(os::current_executable_path(), "locating client executable"));
    std::filesystem::path const folder = TRY(executable_folder(executable));
    // Read and checked in every mode, even when --server is given.
    std::optional<std::string> const packaged_server = TRY(read_packaged_server(folder));
    bool const packaged = packaged_server.has_value();
    std::string server_text = choose_server_text(args, packaged_server);

    ClientMode const mode = TRY(choose_client_mode(args));
    if (mode == ClientMode::headless)
        return run_headless_mode(std::move(args), std::move(server_text));

    ResolvedServer const server = TRY(resolve_tls_server_name(server_text, args.server_name));
    TRY(check_insecure_mode("graphical", args.insecure, args.dev_auth, server.address));
    std::filesystem::path assets_dir = TRY(resolve_assets_dir(executable, args.assets, packaged));

    if (mode == ClientMode::gm_duty) {
        return run_gm_duty_client(GmDutyLaunch {
            .tls_server_name = server.tls_server_name,
            .server_addr = server.address,
            .insecure = args.insecure,
            .assets_dir = std::move(assets_dir),
        });
    }
    return load_client_game_data(LaunchOptions {
        .tls_server_name = server.tls_server_name,
        .server_addr = server.address,
        .assets_dir = std::move(assets_dir),
        .cruise_ticks = seconds_to_ticks(args.cruise_seconds),
        .insecure = args.insecure,
        .account_ui = args.account_ui,
        .autopilot = args.autopilot,
        .hostile = args.hostile,
        .miner = args.miner,
        .jumper = args.jumper,
        .camera = args.camera,
        .zoom = args.zoom,
    });
}

} // namespace tervanix::client
