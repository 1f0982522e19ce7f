#pragma once
// The headless bot runner: starts scripted bots against one server as
// concurrent tasks, collects their reports in start order and prints them with
// a one-line summary.

#include "client/bots/bot_report.h"
#include "client/command_line.h"
#include "common/error.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client {

// One bot's whole run, as an asynchronous task of its own.
using BotFunction = std::function<asio::awaitable<Result<BotReport>>(BotLaunch)>;

// Where the runner prints: reports and the summary on `out`, the "kicked: " and
// "bot failed: " lines on `err`; always one whole line at a time.
struct HeadlessOutput {
    std::ostream& out;
    std::ostream& err;
};

// The sums over the bots that returned a report.
struct HeadlessTotals {
    uint64_t ok = 0;
    uint64_t snapshots = 0;
    double worst = 0; // largest max_error; NaN never taken
    std::vector<double> errors; // each bot's max_error, NaN left out, in report order
    uint64_t deaths = 0;
    uint64_t kills = 0;
    uint64_t launches = 0;
    uint64_t warps = 0;
    uint64_t jumps = 0;
    uint64_t docks = 0;
    uint64_t sales = 0;
    int64_t credits = 0;
    double mined = 0;
};

// How many threads run the headless runtime for `count` bots on `cores` cores:
// one per headless_bots_per_worker bots, at least one, at most one per core.
// A bot costs a worker a few per mille of its time, and idle workers cost
// more than they give: every wake-up of one is a trip through the kernel.
inline constexpr uint64_t headless_bots_per_worker = 256;
unsigned headless_worker_count(uint64_t count, unsigned cores);

// Whether `count` bots of `seconds` each can be flown as one run. They start
// 10 ms apart: a run whose starts alone outlast its seconds would still be
// starting bots after the first ones have finished, so no more than fit in
// the seconds are taken (one bot always fits). Each bot holds one connection,
// an open file, for its whole run: no more than the process may open, less a
// reserve for its own files, are taken either. None and one bot always pass;
// without a known file limit only the time is checked.
inline constexpr uint64_t headless_reserved_files = 64;
Result<void> check_bot_run(uint64_t count, double seconds, std::optional<uint64_t> open_file_limit);
// The process's limit of open files (the soft one); none when unlimited or unknown.
std::optional<uint64_t> open_file_limit();

// Seconds to inputs of 1/30 s: rounded half away from zero, NaN and negative
// values to 0, values past the u64 range to its largest value.
uint64_t seconds_to_ticks(double seconds);

// The pilot name of bot `index` of `count`: `base` alone for a single bot,
// else base + "_" + index.
std::string bot_name(std::string_view base, uint64_t count, uint64_t index);

// Adds one report to the totals (integer sums saturate).
void add_report(HeadlessTotals& totals, const BotReport& report);

// The share-th quantile of the bots' worst errors by nearest rank (the
// smallest error that at least that share of the bots stayed within): 0.5
// the median, 0.99 the 99th percentile; 0 without a bot.
double error_quantile(const HeadlessTotals& totals, double share);

// "bots ok: 2/3  snapshots: ...  worst prediction error: 1.235 m  median
// error: 0.617 m  99th percentile error: 1.235 m  ...  mined: 12", without
// the line break.
std::string summary_line(const HeadlessTotals& totals, uint64_t count);

// What the caller of a run may hand it besides the command line.
struct HeadlessControls {
    // Set once (the first interrupt): the runner starts no more bots and every
    // running bot ends as if its time were up.
    std::shared_ptr<std::atomic<bool>> stop;
    // The game configuration every bot shares; none: the runner builds it
    // once for --insecure. (Tests hand in one that trusts their own server.)
    std::optional<quic::ClientConfig> client_config;
};

// A bot failed when it returned an error, when its connection ended before
// its time was up, or when it flew without a single snapshot (unless it was
// kicked): the reason, or none for a bot that flew its run.
std::optional<std::string> bot_failure(const Result<BotReport>& result);

// Resolves the server once (--server-name plays no part), builds the game
// configuration once, starts `count` bots 10 ms apart with `run_bot`, waits
// for each in start order and prints as it goes. A failed bot is printed ("bot
// failed: " and the reason) and counted out. After the summary the run fails ("2 of 3 bots finished their run") when
// fewer than `count` bots are ok. Fails at once on an unusable server, a
// refused insecure mode, or a bot task that died (exception); before anything,
// a run that cannot be flown (check_bot_run) is refused.
asio::awaitable<Result<void>> run_headless_bots(Args args, std::string server_text, BotFunction run_bot,
    HeadlessOutput output, HeadlessControls controls = {});

} // namespace tervanix::client
