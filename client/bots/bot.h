#pragma once
// The scripted bot client: one headless pilot session driven by a script.
//
// The script itself is plain state and pure steps: the bot's task feeds each
// reliable message, snapshot and timer tick to the bot_on_* steps, which
// update the BotState and queue what is to be sent, in order; the task sends
// the queue and ends the run with the first send that fails.

#include "client/bots/bot_report.h"
#include "client/game_state/game_state.h"
#include "client/game_state/input_lead.h"
#include "client/game_state/own_ship_predictor.h"
#include "common/error.h"
#include "net/client_messages.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::client {

using BotClock = std::chrono::steady_clock;
using BotInstant = BotClock::time_point;

// Flies one bot for its time and returns what it counted, or the error of the
// connection, the hello or a send.
asio::awaitable<Result<BotReport>> run_bot(BotLaunch launch);

inline constexpr auto bot_tick_period = std::chrono::nanoseconds(33'333'333);
inline constexpr auto bot_status_period = std::chrono::seconds(1);
// An input tick taken later than this sets the rhythm anew instead of keeping it.
inline constexpr auto late_tick = std::chrono::milliseconds(5);
inline constexpr auto station_retry_delay = std::chrono::seconds(1);
// The obstacles gathered around a place serve the prediction within this many
// metres of it: they are all within 600 m of the scenery's edge there.
inline constexpr double obstacle_refresh_distance = 300;
// A bot waits for its welcome as long as its connection waits for a silent
// server: a server that answers the transport but never the hello has failed
// the bot by then.
inline constexpr auto bot_welcome_time_limit = std::chrono::milliseconds(10'000);

struct BotState {
    std::string name;
    uint64_t id = 0; // FNV-1a of the name: the seed of bearings and wander phases
    uint64_t cruise_ticks = 0;
    bool single = false;
    bool hostile = false;
    bool miner = false;
    bool jumper = false;

    GameState game;
    std::optional<OwnShipPredictor> predictor; // while flying in space
    bool synced = false;        // the predictor has taken a server state since it was made
    bool reset_pending = false; // the next snapshot resets instead of reconciling
    uint64_t input_tick = 2;    // of the last input sent
    uint64_t acked_tick = 0;    // the highest the server acknowledged; 0 = none yet
    uint64_t speedups = 0;
    uint64_t skips = 0;
    InputLeadStall lead_stall;
    uint64_t bot_tick = 0; // inputs since the last respawn or jump
    uint8_t launch_seq = 0;
    uint8_t drive = 0; // the own ship's drive as read before each input
    bool request_pending = false;
    std::optional<BotInstant> retry_at;
    std::optional<uint64_t> dock_attempt; // bot_tick of the last request
    std::optional<uint64_t> warp_attempt;
    std::optional<uint64_t> jump_attempt;
    std::optional<std::string> previous_zone; // left by the last jump
    // Where the predictor's obstacle circles were gathered; none once the
    // entity table may have changed.
    std::optional<glm::dvec2> obstacles_at;
    float previous_hold = 0;
    BotInstant deadline;
    bool welcomed = false; // a welcome has come since the hello
    BotInstant welcome_deadline;
    BotReport report;
};

// The bot's two rhythms, both due at once at the start. A late input tick is
// followed by the next one a full period later: missed ticks are dropped,
// never made up in a burst (the lead control makes up for lost inputs).
// Missed status ticks are taken one after another.
struct BotClocks {
    BotInstant next_tick;
    BotInstant next_status;

    // Takes the tick when it is due.
    bool take_tick(BotInstant now);
    bool take_status(BotInstant now);
    BotInstant next_due() const;
};

// One queued send: a reliable message or a ship input datagram.
using BotSend = std::variant<net::ClientReliable, net::client_datagram::ShipInput>;
using BotOutbox = std::vector<BotSend>;

enum class BotFlow : uint8_t { run, finish };

// A fresh bot; the run ends at now + launch.seconds (saturating).
BotState start_bot_state(const BotLaunch& launch, BotInstant now);

// A reliable message: applied to the game state, then acted on. Finish after
// a kick.
BotFlow bot_on_reliable(BotState& bot, net::ServerReliable message, BotInstant now, BotOutbox& out);

// A snapshot datagram: applied, then the predictor is reset, reconciled or seeded.
void bot_on_snapshot(BotState& bot, net::Snapshot snapshot);

// The 30 Hz tick: station service, the inputs the lead allows, the deadline
// and the welcome's time limit.
BotFlow bot_on_tick(BotState& bot, std::chrono::nanoseconds rtt, BotInstant now, BotOutbox& out);

// Sell or undock while docked and no request is pending.
void bot_station_service(BotState& bot, BotInstant now, BotOutbox& out);

// The connection ended under the bot.
void bot_on_connection_ended(BotState& bot, std::string reason);

// Why a finished run failed for want of a welcome: "not welcomed within 10 s"
// once the time limit passed, "not welcomed before the run ended" when the
// run was shorter; none for a welcomed bot, or one whose kick or lost
// connection already says what went wrong.
std::optional<std::string> bot_welcome_failure(const BotState& bot, BotInstant now);

// The once-a-second status of a single flying bot: "name=... pos=(x, y)
// visible=... err=... lead=... rtt_ms=..."; none for several bots or without
// a predicted own ship.
std::optional<std::string> bot_status_text(const BotState& bot, std::chrono::nanoseconds rtt);

// The report at the end of the run; the bot says goodbye when it returns true.
BotReport finish_bot_report(BotState& bot, std::chrono::nanoseconds rtt);
bool bot_says_goodbye(const BotReport& report);

} // namespace tervanix::client
