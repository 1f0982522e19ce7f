#include "client/bots/bot.h"

#include "client/bots/bot_steering.h"
#include "client/connection.h"
#include "common/channel.h"
#include "common/logging.h"
#include "common/saturating.h"
#include "common/utf8.h"
#include "platform/os/fault_report.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tervanix::client {

namespace {

namespace sc = state_change;
namespace cr = net::client_reliable;

constexpr uint64_t dock_retry_inputs = 30;
constexpr uint64_t jump_retry_inputs = 30;
constexpr uint64_t warp_retry_inputs = 60;
constexpr uint64_t launch_interval_inputs = 45;
constexpr double default_mining_range = 250;
constexpr double tiny_error = 0.05;

// Whether `interval` inputs have passed since the attempt (none: at once).
bool may_retry(const std::optional<uint64_t>& attempt, uint64_t bot_tick, uint64_t interval)
{
    return !attempt || (bot_tick > *attempt ? bot_tick - *attempt : 0) >= interval;
}

// NaN never replaces the kept value.
double larger(double kept, double value)
{
    return value > kept ? value : kept;
}

SteeringPilot pilot_of(const BotState& bot, const OwnShipPredictor& predictor)
{
    return SteeringPilot {
        .id = bot.id,
        .bot_tick = bot.bot_tick,
        .cruise_ticks = bot.cruise_ticks,
        .position = predictor.pose.position,
        .heading = predictor.pose.heading,
    };
}

// Only the drive and the aim survive while the server moves the ship.
void hold_controls(net::FlightInput& input)
{
    input.throttle = 0;
    input.turn = 0;
    input.boost = false;
    input.fire = false;
    input.mine = false;
    input.view_frac = 0;
}

// The hull stats the game state has just taken from the server's message.
// The messages carry them by construction, so a game state without them
// here is a fault of the program, which stops it.
const net::HullStats& hull_stats_from_message(const BotState& bot, std::string_view missing)
{
    if (!bot.game.hull_stats)
        os::panic(missing);
    return *bot.game.hull_stats;
}

// After a respawn or a jump the own ship starts afresh.
void restart_flight(BotState& bot, std::string_view missing_stats)
{
    bot.predictor = init_own_ship_predictor({ 0, 0 }, 0, hull_stats_from_message(bot, missing_stats));
    bot.input_tick = saturating_add(bot.game.server_tick, 2);
    bot.synced = false;
    bot.reset_pending = false;
    bot.request_pending = false;
    bot.bot_tick = 0;
    bot.acked_tick = 0;
    bot.speedups = 0;
    bot.skips = 0;
    bot.lead_stall = {};
    bot.dock_attempt.reset();
    bot.warp_attempt.reset();
    bot.jump_attempt.reset();
    bot.retry_at.reset();
}

void on_welcome(BotState& bot)
{
    bot.welcomed = true;
    if (bot.game.docked) {
        bot.predictor.reset();
        bot.synced = false;
    } else {
        bot.predictor = init_own_ship_predictor({ 0, 0 }, 0, hull_stats_from_message(bot, "welcome carries stats"));
        // A new predictor knows no server state yet: reconciling it against
        // the next snapshot would count its distance from the origin as an
        // error.
        bot.synced = false;
        bot.reset_pending = false;
    }
    bot.input_tick = saturating_add(bot.game.server_tick, 2);
    bot.acked_tick = 0;
    bot.speedups = 0;
    bot.skips = 0;
    bot.lead_stall = {};
}

void on_hold(BotState& bot)
{
    float const volume = hold_used_volume(bot.game);
    if (volume > bot.previous_hold)
        bot.report.mined += static_cast<double>(volume - bot.previous_hold);
    bot.previous_hold = volume;
    bot.dock_attempt.reset();
}

void on_station_view(BotState& bot, bool was_docked, int64_t credits_before)
{
    if (!was_docked)
        ++bot.report.docks;
    if (bot.game.credits > credits_before)
        ++bot.report.sales;
    bot.predictor.reset();
    bot.synced = false;
    bot.request_pending = false;
    bot.reset_pending = false;
    bot.dock_attempt.reset();
    bot.warp_attempt.reset();
    bot.jump_attempt.reset();
    bot.retry_at.reset();
    float cargo = 0;
    if (bot.game.docked)
        for (auto const& line : bot.game.docked->ship.cargo)
            cargo += static_cast<float>(line.second);
    bot.previous_hold = cargo;
}

// A warp toward the zone's point, when the point exists.
bool queue_warp(BotState& bot, uint16_t point_index, BotOutbox& out)
{
    auto const& pois = bot.game.zone->pois;
    if (point_index >= pois.size())
        return false;
    out.emplace_back(std::in_place_type<net::ClientReliable>, cr::Warp { pois[point_index].target });
    bot.warp_attempt = bot.bot_tick;
    ++bot.report.warps;
    return true;
}

// The behaviour's input for this step, with the requests it makes.
net::FlightInput choose_input(BotState& bot, const OwnShipPredictor& predictor, BotOutbox& out)
{
    SteeringPilot const pilot = pilot_of(bot, predictor);
    net::FlightInput input;

    if (bot.hostile) {
        std::vector<TargetShip> const targets = collect_target_ships(bot.game);
        input = choose_bot_heading(pilot, targets);
        bool const has_rounds = bot.game.own_ship_server && bot.game.own_ship_server->state.rounds != 0;
        if (has_rounds && input.fire && bot.bot_tick % launch_interval_inputs == 0) {
            ++bot.launch_seq;
            ++bot.report.launches;
        }
        input.launch_seq = bot.launch_seq;
    } else if (bot.miner) {
        WorldCircles const circles = collect_world_circles(bot.game);
        bool const full = is_hold_full(bot.game);
        double const range = bot.game.hull_stats ? bot.game.hull_stats->mining_range : default_mining_range;
        input = choose_nearest_waypoint(pilot, circles, full, range);
        if (may_retry(bot.dock_attempt, bot.bot_tick, dock_retry_inputs) && full && bot.drive == 0
            && point_in_any_circle(bot.game, pilot.position.x, pilot.position.y)) {
            out.emplace_back(std::in_place_type<net::ClientReliable>, cr::Dock {});
            bot.dock_attempt = bot.bot_tick;
        }
        if (!bot.jumper && bot.drive == 0 && bot.bot_tick >= bot.cruise_ticks && bot.game.zone) {
            WarpChoice const warp = find_nearest_entity_of_kind(*bot.game.zone, pilot.position.x, pilot.position.y, full,
                !circles.deposits.empty());
            if (warp.far && may_retry(bot.warp_attempt, bot.bot_tick, warp_retry_inputs))
                queue_warp(bot, warp.point_index, out);
        }
    } else if (bot.jumper) {
        input = net::FlightInput {};
    } else {
        input = wander_steering(pilot);
    }

    if (bot.jumper && bot.drive == 0 && bot.game.zone) {
        std::optional<std::string_view> const arrived_from = bot.previous_zone
            ? std::optional<std::string_view>(*bot.previous_zone)
            : std::nullopt;
        GateStep const step = choose_gate_step(*bot.game.zone, arrived_from, pilot.position, pilot.heading);
        if (auto const* steer = std::get_if<gate_step::Steer>(&step)) {
            input = steer->input;
        } else if (std::holds_alternative<gate_step::Jump>(step)) {
            if (may_retry(bot.jump_attempt, bot.bot_tick, jump_retry_inputs)) {
                out.emplace_back(std::in_place_type<net::ClientReliable>, cr::Jump {});
                bot.jump_attempt = bot.bot_tick;
            }
            input = net::FlightInput {};
        } else if (auto const* warp = std::get_if<gate_step::Warp>(&step)) {
            if (may_retry(bot.warp_attempt, bot.bot_tick, warp_retry_inputs))
                queue_warp(bot, warp->point_index, out);
            input = net::FlightInput {};
        }
    }
    return input;
}

// One input: chosen, predicted and queued.
void send_one_input(BotState& bot, BotOutbox& out)
{
    OwnShipPredictor& predictor = *bot.predictor;
    bot.input_tick = saturating_add(bot.input_tick, 1);
    bot.drive = static_cast<uint8_t>(own_ship_mode(bot.game));

    net::FlightInput input = choose_input(bot, predictor, out);
    if (bot.drive == 1 || bot.drive == 2)
        hold_controls(input);

    bot.bot_tick = saturating_add(bot.bot_tick, 1);
    input.view_tick = bot.game.server_tick;
    if (!bot.reset_pending) {
        // The server pushes the ship out of the scenery it meets; so must the
        // prediction. Gathering the circles walks the entity table, so it is
        // done again only after a reliable message or a long way.
        glm::dvec2 const here = predictor.pose.position;
        if (!bot.obstacles_at || glm::distance(*bot.obstacles_at, here) > obstacle_refresh_distance) {
            predictor.collision_circles = nearby_obstacle_circles(bot.game, here);
            bot.obstacles_at = here;
        }
        step_own_ship_predictor(predictor, bot.input_tick, input);
    }
    out.push_back(net::client_datagram::ShipInput { bot.input_tick, input });
    ++bot.report.inputs_sent;
}

// A run longer than this is never cut short by the clock.
constexpr double endless_run_seconds = 1e9;
// Whole seconds past this do not fit a clock's signed count of them.
constexpr double clock_limit_seconds = 9223372036854775808.0;

// The command line lets through only finite seconds that are not negative;
// anything else reaching here is a fault of the program.
BotInstant deadline_after(BotInstant now, double seconds)
{
    if (std::isnan(seconds))
        os::panic(fmt::format("cannot run a bot for {} seconds: the value is not a number", seconds));
    if (seconds < 0)
        os::panic(fmt::format("cannot run a bot for {} seconds: the value is negative", seconds));
    if (seconds >= clock_limit_seconds)
        os::panic(fmt::format("cannot run a bot for {} seconds: the value overflows the clock", seconds));
    if (seconds >= endless_run_seconds)
        return BotInstant::max();
    return now + std::chrono::duration_cast<BotClock::duration>(std::chrono::duration<double>(seconds));
}

bool server_moves_ship(net::DriveMode drive)
{
    return drive == net::DriveMode::Align || drive == net::DriveMode::Cruise;
}

} // namespace

BotState start_bot_state(const BotLaunch& launch, BotInstant now)
{
    BotState bot;
    bot.name = launch.name;
    bot.id = fnv1a_hash_bytes(launch.name);
    bot.cruise_ticks = launch.cruise_ticks;
    bot.single = launch.single;
    bot.hostile = launch.hostile;
    bot.miner = launch.miner;
    bot.jumper = launch.jumper;
    bot.deadline = deadline_after(now, launch.seconds);
    bot.welcome_deadline = now + bot_welcome_time_limit;
    bot.game.keep_entity_tracks = false; // a bot draws nothing between snapshots
    return bot;
}

BotFlow bot_on_reliable(BotState& bot, net::ServerReliable message, BotInstant now, BotOutbox& out)
{
    std::optional<std::string> const zone_before = bot.game.zone ? std::optional(bot.game.zone->name) : std::nullopt;
    bool const was_docked = bot.game.docked.has_value();
    int64_t const credits_before = bot.game.credits;

    StateChange change = apply_server_reliable(bot.game, std::move(message));
    // Spawns, despawns and new predictors all come by reliable messages.
    bot.obstacles_at.reset();
    if (auto* kick = std::get_if<sc::Kick>(&change)) {
        bot.report.kicked = std::move(kick->reason);
        return BotFlow::finish;
    }
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, sc::Welcome>) {
                on_welcome(bot);
            } else if constexpr (std::is_same_v<Kind, sc::Spawn>) {
                ++bot.report.spawns;
            } else if constexpr (std::is_same_v<Kind, sc::YouDied>) {
                ++bot.report.deaths;
            } else if constexpr (std::is_same_v<Kind, sc::Respawn>) {
                restart_flight(bot, "respawn carries stats");
                ++bot.report.respawns;
            } else if constexpr (std::is_same_v<Kind, sc::Jumped>) {
                ++bot.report.jumps;
                bot.previous_zone = zone_before;
                restart_flight(bot, "jump carries hull stats");
            } else if constexpr (std::is_same_v<Kind, sc::TravelRefused>) {
                bot.warp_attempt.reset();
                bot.jump_attempt.reset();
            } else if constexpr (std::is_same_v<Kind, sc::Hold>) {
                on_hold(bot);
            } else if constexpr (std::is_same_v<Kind, sc::Docked> || std::is_same_v<Kind, sc::StationUpdated>) {
                on_station_view(bot, was_docked, credits_before);
            } else if constexpr (std::is_same_v<Kind, sc::StationRefused>) {
                bot.request_pending = false;
                bot.retry_at = now + station_retry_delay;
            }
        },
        change);
    bot_station_service(bot, now, out);
    return BotFlow::run;
}

void bot_on_snapshot(BotState& bot, net::Snapshot snapshot)
{
    if (!apply_snapshot(bot.game, std::move(snapshot)))
        return;
    ++bot.report.snapshots;
    bot.report.peak_visible = std::max<uint64_t>(bot.report.peak_visible, bot.game.entities.size());
    if (!bot.predictor || !bot.game.own_ship_server)
        return;

    OwnShipPredictor& predictor = *bot.predictor;
    OwnShipServerState const& own = *bot.game.own_ship_server;
    bot.acked_tick = std::max(bot.acked_tick, own.last_input_tick);
    if (server_moves_ship(net::drive_mode(own.state.drive))) {
        reset_own_ship_predictor(predictor, own.state);
        bot.reset_pending = true;
        bot.synced = true;
    } else if (bot.reset_pending) {
        reset_own_ship_predictor(predictor, own.state);
        bot.reset_pending = false;
    } else if (bot.synced) {
        double const error = reconcile_own_ship(predictor, own.state, own.last_input_tick);
        bot.report.max_error = larger(bot.report.max_error, error);
        if (error < tiny_error)
            ++bot.report.tiny_errors;
    } else {
        seed_own_ship_predictor(predictor, own.state);
        bot.synced = true;
    }
}

BotFlow bot_on_tick(BotState& bot, std::chrono::nanoseconds rtt, BotInstant now, BotOutbox& out)
{
    if (bot.game.docked)
        bot_station_service(bot, now, out);

    if (bot.predictor && bot.synced) {
        InputLead const lead = hold_input_lead(bot.input_tick, bot.acked_tick, rtt, now, bot.lead_stall);
        if (lead.speedup)
            ++bot.speedups;
        if (lead.skip)
            ++bot.skips;
        for (uint32_t i = 0; i < lead.count; ++i)
            send_one_input(bot, out);
        glm::dvec2& offset = bot.predictor->visual_offset;
        offset -= offset / 3.0;
    }

    if (!bot.welcomed && now >= bot.welcome_deadline)
        return BotFlow::finish;
    return now >= bot.deadline ? BotFlow::finish : BotFlow::run;
}

void bot_station_service(BotState& bot, BotInstant now, BotOutbox& out)
{
    if (!bot.game.docked || bot.request_pending || (bot.retry_at && now < *bot.retry_at))
        return;
    net::StationView const& station = *bot.game.docked;
    if (!station.ship.cargo.empty() || !station.warehouse.empty())
        out.emplace_back(std::in_place_type<net::ClientReliable>, cr::Sell { std::nullopt });
    else
        out.emplace_back(std::in_place_type<net::ClientReliable>, cr::Undock { station.ship.id });
    bot.request_pending = true;
    bot.retry_at.reset();
}

void bot_on_connection_ended(BotState& bot, std::string reason)
{
    bot.report.closed = std::move(reason);
}

std::optional<std::string> bot_welcome_failure(const BotState& bot, BotInstant now)
{
    if (bot.welcomed || bot.report.kicked || bot.report.closed)
        return std::nullopt;
    if (now >= bot.welcome_deadline)
        return fmt::format("not welcomed within {} s",
            std::chrono::duration_cast<std::chrono::seconds>(bot_welcome_time_limit).count());
    return "not welcomed before the run ended";
}

std::optional<std::string> bot_status_text(const BotState& bot, std::chrono::nanoseconds rtt)
{
    if (!bot.single || !bot.predictor)
        return std::nullopt;
    glm::dvec2 const position = bot.predictor->pose.position;
    auto const rtt_ms = std::chrono::duration_cast<std::chrono::milliseconds>(rtt).count();
    // Adding 0 turns a rounded -0 into 0.
    return fmt::format("name={} pos=({}, {}) visible={} err={:.3f} lead={} rtt_ms={}",
        escape_control_characters(bot.name), std::round(position.x) + 0.0,
        std::round(position.y) + 0.0, bot.game.entities.size(), bot.predictor->last_correction,
        input_lead(bot.input_tick, bot.acked_tick), rtt_ms);
}

BotReport finish_bot_report(BotState& bot, std::chrono::nanoseconds rtt)
{
    BotReport& report = bot.report;
    if (bot.predictor) {
        report.snaps = bot.predictor->hard_corrections;
        report.reconciles = bot.predictor->reconciles;
        DVec2 const position { bot.predictor->pose.position.x, bot.predictor->pose.position.y };
        report.final_pos = position;
        if (!report.first_pos)
            report.first_pos = position;
    }
    report.speedups = bot.speedups;
    report.skips = bot.skips;
    report.rtt_ms = std::chrono::duration<double, std::milli>(rtt).count();
    report.credits = bot.game.credits;
    std::string const prefix = bot.name + " destroyed ";
    report.kills = static_cast<uint64_t>(std::count_if(bot.game.kill_feed.begin(), bot.game.kill_feed.end(),
        [&](const std::string& line) { return line.starts_with(prefix); }));
    return report;
}

bool bot_says_goodbye(const BotReport& report)
{
    return !report.kicked && !report.closed;
}

bool BotClocks::take_tick(BotInstant now)
{
    if (now < next_tick)
        return false;
    next_tick = now - next_tick > late_tick ? now + bot_tick_period : next_tick + bot_tick_period;
    return true;
}

bool BotClocks::take_status(BotInstant now)
{
    if (now < next_status)
        return false;
    next_status += bot_status_period;
    return true;
}

BotInstant BotClocks::next_due() const
{
    return std::min(next_tick, next_status);
}

// ---- the bot's task ----

namespace {

constexpr auto goodbye_linger = std::chrono::milliseconds(150);

// Ends the bot's idle wait on its connection when a clock falls due. The
// timer's handler and the bot share the bot's strand, so the handler sees the
// bot either waiting (and cuts the wait short) or busy (and leaves it: the bot
// looks at its clocks before it waits again).
struct Alarm {
    explicit Alarm(asio::any_io_executor executor)
        : timer(executor)
    {
    }

    asio::steady_timer timer;
    std::optional<BotClock::time_point> armed_for;
    asio::cancellation_signal wake;
    bool waiting = false;
};

// The alarms of all bots ring on a common grid a little after their clocks
// fall due: the runtime's timer queue then finds most new alarms behind one it
// already waits for, instead of re-arming the operating system's timer for
// each (a tick taken up to this late keeps its rhythm, see late_tick).
constexpr auto alarm_grid = std::chrono::milliseconds(2);

BotClock::time_point on_alarm_grid(BotClock::time_point due)
{
    auto const since = due.time_since_epoch();
    auto const grid = std::chrono::duration_cast<BotClock::duration>(alarm_grid);
    auto const rounded = (since + grid - BotClock::duration(1)) / grid * grid;
    return BotClock::time_point(rounded);
}

void arm(const std::shared_ptr<Alarm>& alarm, BotClock::time_point next_due, const asio::any_io_executor& executor)
{
    BotClock::time_point const due = on_alarm_grid(next_due);
    if (alarm->armed_for == due)
        return;
    alarm->armed_for = due;
    alarm->timer.expires_at(due);
    alarm->timer.async_wait(asio::bind_executor(executor, [alarm, due](asio::error_code error) {
        if (error || alarm->armed_for != due)
            return;
        alarm->armed_for.reset();
        if (alarm->waiting)
            alarm->wake.emit(asio::cancellation_type::terminal);
    }));
}

// Sends what a step queued, in order; the first failure ends the bot.
asio::awaitable<Result<void>> send_outbox(GameConnection& connection, BotOutbox& out)
{
    for (BotSend const& item : out) {
        if (auto const* message = std::get_if<net::ClientReliable>(&item)) {
            if (auto sent = co_await send_reliable_message(connection, *message); !sent)
                co_return sent;
        } else {
            auto const& input = std::get<net::client_datagram::ShipInput>(item);
            if (auto sent = send_ship_input(connection, input.tick, input.input); !sent)
                co_return sent;
        }
    }
    out.clear();
    co_return Result<void> {};
}

BotFlow on_connection_event(BotState& bot, ConnectionEvent event, BotOutbox& out)
{
    if (auto* reliable = std::get_if<connection_event::Reliable>(&event))
        return bot_on_reliable(bot, std::move(reliable->message), BotClock::now(), out);
    if (auto* snapshot = std::get_if<connection_event::Snapshot>(&event)) {
        bot_on_snapshot(bot, std::move(snapshot->snapshot));
        return BotFlow::run;
    }
    if (auto* ended = std::get_if<connection_event::Ended>(&event)) {
        bot_on_connection_ended(bot, std::move(ended->reason));
        return BotFlow::finish;
    }
    // Characters, voice and chat are not for the bots.
    return BotFlow::run;
}

void log_status(const BotState& bot, std::chrono::nanoseconds rtt)
{
    static spdlog::logger& status_logger = log::logger("client::bot");
    if (!status_logger.should_log(log::to_spdlog_level(log::Level::info)))
        return;
    if (auto const text = bot_status_text(bot, rtt))
        TLOG_INFO("client::bot", "bot {}", *text);
}

// The whole run, on the bot's own strand; `alarm` cuts its idle waits short.
asio::awaitable<Result<BotReport>> fly_bot(BotLaunch launch, std::shared_ptr<Alarm> alarm)
{
    ConnectTarget const target { launch.tls_server_name, launch.server_addr, launch.insecure };
    Result<GameConnection> opened;
    if (launch.client_config.state)
        opened = co_await open_game_connection(target, launch.client_config);
    else
        opened = co_await open_game_connection(target);
    if (!opened)
        co_return std::unexpected(std::move(opened).error());
    GameConnection connection = std::move(*opened);
    // Arguments of a co_await are named first: g++ 12 may destroy the
    // temporaries of a co_await expression twice.
    HelloForm hello_form = HelloWithName { launch.name };
    if (auto hello = co_await send_hello(connection, std::move(hello_form)); !hello)
        co_return std::unexpected(std::move(hello).error());

    auto const executor = co_await asio::this_coro::executor;
    // However the run ends, the alarm's pending wait ends with it.
    struct Disarm {
        Alarm& alarm;
        ~Disarm()
        {
            alarm.armed_for.reset();
            alarm.timer.cancel();
        }
    } const disarm { *alarm };
    BotClock::time_point const start = BotClock::now();
    BotState bot = start_bot_state(launch, start);
    BotClocks clocks { start, start };
    BotOutbox out;

    for (BotFlow flow = BotFlow::run; flow == BotFlow::run;) {
        // A stopped run ends the bot as its deadline would.
        if (launch.stop && launch.stop->load(std::memory_order_relaxed))
            break;
        // One ready source per turn, tried in a fresh random order so that a
        // busy connection never starves the ticks, nor the ticks the connection.
        BotClock::time_point const now = BotClock::now();
        bool handled = false;
        for (size_t source : random_order<3>()) {
            if (source == 0) {
                std::optional<ConnectionEvent> event = try_next_connection_event(connection);
                if (!event)
                    continue;
                flow = on_connection_event(bot, std::move(*event), out);
            } else if (source == 1) {
                if (!clocks.take_tick(now))
                    continue;
                flow = bot_on_tick(bot, round_trip_estimate(connection), BotClock::now(), out);
            } else {
                if (!clocks.take_status(now))
                    continue;
                log_status(bot, round_trip_estimate(connection));
            }
            handled = true;
            break;
        }
        if (handled) {
            // A failed send leaves at once: no goodbye, and dropping the
            // connection releases it.
            if (auto sent = co_await send_outbox(connection, out); !sent)
                co_return std::unexpected(std::move(sent).error());
            continue;
        }
        // Nothing to do until the server sends something or a clock falls
        // due. The reliable messages and snapshots come on the inbound queue;
        // the chat and voice queues are only looked at when the bot is awake
        // anyway, at the latest at its next tick.
        arm(alarm, clocks.next_due(), executor);
        alarm->waiting = true;
        co_await connection.inbound.wait_ready();
        alarm->waiting = false;
        co_await asio::this_coro::reset_cancellation_state();
    }

    if (auto failure = bot_welcome_failure(bot, BotClock::now())) {
        co_await close_connection(connection);
        co_return std::unexpected(Error::msg(std::move(*failure)));
    }
    BotReport report = finish_bot_report(bot, round_trip_estimate(connection));
    if (bot_says_goodbye(report)) {
        net::ClientReliable const goodbye = net::client_reliable::Goodbye {};
        (void)co_await send_reliable_message(connection, goodbye);
        co_await sleep_for(goodbye_linger);
    }
    co_await close_connection(connection);
    co_return report;
}

} // namespace

asio::awaitable<Result<BotReport>> run_bot(BotLaunch launch)
{
    // The bot and its connection's tasks share one strand, so a bot is one
    // task whose parts never run at once while the bots run in parallel.
    auto const strand = asio::make_strand(co_await asio::this_coro::executor);
    auto alarm = std::make_shared<Alarm>(strand);
    auto slot = alarm->wake.slot();
    co_return co_await asio::co_spawn(strand, fly_bot(std::move(launch), std::move(alarm)),
        asio::bind_cancellation_slot(slot, asio::use_awaitable));
}

} // namespace tervanix::client
