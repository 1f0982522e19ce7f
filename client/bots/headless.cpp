#include "client/bots/headless.h"

#include "client/launch_config.h"
#include "common/saturating.h"
#include "common/utf8.h"
#include "net/quic_config.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <ostream>
#include <variant>
#include <vector>

#include <sys/resource.h>

namespace tervanix::client {

namespace {

constexpr double ticks_per_second = 30.0;
constexpr auto start_spacing = std::chrono::milliseconds(10);

// How a bot task ended: the bot's own result, or the task died with the text
// of its exception.
struct TaskDied {
    std::string reason;
};
using BotOutcome = std::variant<Result<BotReport>, TaskDied>;
using OutcomeChannel = asio::experimental::concurrent_channel<void(asio::error_code, BotOutcome)>;

std::string exception_text(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "exception of unknown type";
    }
}

// Starts one bot as its own task; its outcome arrives on the returned channel.
std::shared_ptr<OutcomeChannel> start_bot(const asio::any_io_executor& executor, const BotFunction& run_bot, BotLaunch launch)
{
    auto done = std::make_shared<OutcomeChannel>(executor, 1);
    auto deliver = [done](BotOutcome outcome) { done->try_send(asio::error_code {}, std::move(outcome)); };
    asio::awaitable<Result<BotReport>> task;
    try {
        task = run_bot(std::move(launch));
    } catch (...) {
        deliver(TaskDied { exception_text(std::current_exception()) });
        return done;
    }
    asio::co_spawn(executor, std::move(task), [deliver](std::exception_ptr failure, Result<BotReport> result) {
        if (failure)
            deliver(TaskDied { exception_text(failure) });
        else
            deliver(std::move(result));
    });
    return done;
}

void write_line(std::ostream& stream, std::string line)
{
    line += '\n';
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    stream.flush();
}

std::string float_text(double value, int decimals)
{
    if (std::isnan(value))
        return "NaN";
    return fmt::format("{:.{}f}", value, decimals);
}

} // namespace

unsigned headless_worker_count(uint64_t count, unsigned cores)
{
    uint64_t const wanted = count / headless_bots_per_worker + (count % headless_bots_per_worker != 0 ? 1 : 0);
    return static_cast<unsigned>(std::clamp<uint64_t>(wanted, 1, std::max(1u, cores)));
}

Result<void> check_bot_run(uint64_t count, double seconds, std::optional<uint64_t> file_limit)
{
    if (count <= 1)
        return {};
    // Starts fitting in the seconds; the small slack keeps 0.29 s at 29 bots.
    double const fitting = std::floor(seconds * 1000.0 / double(start_spacing.count()) + 1e-9);
    uint64_t const starts = fitting >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max()
                                                               : std::max<uint64_t>(1, static_cast<uint64_t>(fitting));
    if (count > starts)
        return make_error(fmt::format("--count {} cannot be flown in --seconds {}: bots start {} ms apart, so at most {} "
                                      "start within the run; ask for fewer bots or more seconds",
            count, seconds, start_spacing.count(), starts));
    if (file_limit) {
        uint64_t const connections = *file_limit > headless_reserved_files ? *file_limit - headless_reserved_files : 0;
        if (count > connections)
            return make_error(fmt::format("--count {} cannot be flown: each bot holds a connection open, and this "
                                          "process may open {} files (ulimit -n), enough for {} bots",
                count, *file_limit, connections));
    }
    return {};
}

std::optional<uint64_t> open_file_limit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<uint64_t>(limit.rlim_cur);
}

uint64_t seconds_to_ticks(double seconds)
{
    double const ticks = std::round(seconds * ticks_per_second);
    if (std::isnan(ticks) || ticks <= 0)
        return 0;
    // 2^64 is exactly representable; anything at or above it saturates.
    if (ticks >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(ticks);
}

std::string bot_name(std::string_view base, uint64_t count, uint64_t index)
{
    if (count == 1)
        return std::string(base);
    return std::string(base) + "_" + std::to_string(index);
}

void add_report(HeadlessTotals& totals, const BotReport& report)
{
    totals.ok = saturating_add(totals.ok, uint64_t { 1 });
    if (!std::isnan(report.max_error) && report.max_error > totals.worst)
        totals.worst = report.max_error;
    if (!std::isnan(report.max_error))
        totals.errors.push_back(report.max_error);
    totals.snapshots = saturating_add(totals.snapshots, report.snapshots);
    totals.deaths = saturating_add(totals.deaths, report.deaths);
    totals.kills = saturating_add(totals.kills, report.kills);
    totals.launches = saturating_add(totals.launches, report.launches);
    totals.warps = saturating_add(totals.warps, report.warps);
    totals.jumps = saturating_add(totals.jumps, report.jumps);
    totals.docks = saturating_add(totals.docks, report.docks);
    totals.sales = saturating_add(totals.sales, report.sales);
    totals.credits = saturating_add(totals.credits, report.credits);
    totals.mined += report.mined;
}

std::optional<std::string> bot_failure(const Result<BotReport>& result)
{
    if (!result)
        return result.error().one_line();
    // The run was cut short: whatever it counted, the bot did not fly its time.
    if (result->closed)
        return *result->closed;
    // Welcomed, yet shown nothing of the world: the bot flew blind. A kick
    // says for itself why the run ended.
    if (result->snapshots == 0 && !result->kicked)
        return "no snapshot during the run";
    return std::nullopt;
}

double error_quantile(const HeadlessTotals& totals, double share)
{
    if (totals.errors.empty())
        return 0;
    std::vector<double> sorted = totals.errors;
    std::ranges::sort(sorted);
    double const rank = std::ceil(std::clamp(share, 0.0, 1.0) * double(sorted.size()));
    size_t const index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

std::string summary_line(const HeadlessTotals& totals, uint64_t count)
{
    return fmt::format("bots ok: {}/{}  snapshots: {}  worst prediction error: {} m  median error: {} m"
                       "  99th percentile error: {} m  deaths: {}  kills: {}"
                       "  missiles launched: {}  warps: {}  jumps: {}  docks: {}  sales: {}  credits: {}  mined: {}",
        totals.ok, count, totals.snapshots, float_text(totals.worst, 3), float_text(error_quantile(totals, 0.5), 3),
        float_text(error_quantile(totals, 0.99), 3), totals.deaths, totals.kills,
        totals.launches, totals.warps, totals.jumps, totals.docks, totals.sales, totals.credits,
        float_text(totals.mined, 0));
}

asio::awaitable<Result<void>> run_headless_bots(Args args, std::string server_text, BotFunction run_bot,
    HeadlessOutput output, HeadlessControls controls)
{
    // Refused before any look-up: nothing of such a run could be flown.
    if (auto flyable = check_bot_run(args.count, args.seconds, open_file_limit()); !flyable)
        co_return std::unexpected(std::move(flyable).error());
    // --server-name is for the window and the GM console: every bot presents
    // the server text's host, whatever the override says.
    auto resolved = resolve_tls_server_name(server_text, std::nullopt);
    if (!resolved)
        co_return std::unexpected(std::move(resolved).error());
    SocketAddress const server_addr = resolved->address;
    if (auto allowed = check_insecure_mode("headless", args.insecure, args.dev_auth, server_addr); !allowed)
        co_return std::unexpected(std::move(allowed).error());
    // One configuration for every bot: building it reads the system trust
    // store, a few megabytes that each bot would otherwise hold a copy of.
    if (!controls.client_config) {
        auto config = net::game_client_config(args.insecure);
        if (!config)
            co_return std::unexpected(std::move(config).error());
        controls.client_config = std::move(*config);
    }
    auto const stopped = [&controls] { return controls.stop && controls.stop->load(); };

    asio::any_io_executor const executor = co_await asio::this_coro::executor;
    uint64_t const cruise_ticks = seconds_to_ticks(args.cruise_seconds);
    std::vector<std::shared_ptr<OutcomeChannel>> tasks;
    for (uint64_t index = 0; index < args.count && !stopped(); ++index) {
        BotLaunch launch {
            .name = bot_name(args.name, args.count, index),
            .server_addr = server_addr,
            .tls_server_name = resolved->tls_server_name,
            .seconds = args.seconds,
            .cruise_ticks = cruise_ticks,
            .insecure = args.insecure,
            .single = args.count == 1,
            .hostile = args.hostile,
            .miner = args.miner,
            .jumper = args.jumper,
            .client_config = *controls.client_config,
            .stop = controls.stop,
        };
        tasks.push_back(start_bot(executor, run_bot, std::move(launch)));
        // Spreads the handshakes of large runs; the pause follows the last start too.
        if (args.count >= 2) {
            asio::steady_timer pause(executor, start_spacing);
            co_await pause.async_wait(asio::use_awaitable);
        }
    }

    HeadlessTotals totals;
    for (const auto& task : tasks) {
        BotOutcome outcome = co_await task->async_receive(asio::use_awaitable);
        if (auto* died = std::get_if<TaskDied>(&outcome))
            co_return std::unexpected(Error::msg(died->reason).context("bot task failed"));
        Result<BotReport>& result = std::get<Result<BotReport>>(outcome);
        // What a single bot saw is worth showing even when its run was cut short.
        if (result && args.count == 1)
            write_line(output.out, bot_report_pretty(*result));
        // Reasons carry the server's texts and names from the command line:
        // escaped, none of them can start a line of its own.
        if (auto const failure = bot_failure(result)) {
            write_line(output.err, "bot failed: " + escape_control_characters(*failure));
            continue;
        }
        add_report(totals, *result);
        if (result->kicked)
            write_line(output.err, "kicked: " + escape_control_characters(*result->kicked));
    }
    write_line(output.out, summary_line(totals, args.count));
    // A script running the bots sees from the exit status alone whether they all flew.
    if (totals.ok < args.count)
        co_return make_error(fmt::format("{} of {} bots finished their run", totals.ok, args.count));
    co_return Result<void> {};
}

} // namespace tervanix::client
