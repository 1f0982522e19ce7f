#pragma once
// The duty worker: the one task that holds the GM duty session. It takes the
// console's commands, opens the GM channel and runs its bootstrap, keeps the
// session alive with a heartbeat every 5 s, sends each command as one GM
// message, routes the server's messages (zone messages to the world feed, the
// rest to the console as events) and reports every change of the session.
// It never fails: every error becomes a report.
//
//     auto inputs = GmWorkerInputs { settings, commands_rx, events_tx, feed_tx, shutdown_rx };
//     co_spawn(io, run_gm_duty_worker(std::move(inputs)), ...);
//     commands_tx.try_send(gm_command::Pair { code });   // -> Connecting, Pairing, OnDuty
//     shutdown_tx.try_send(true);                       // End of duty, then the worker returns

#include "client/gm/gm_connection.h"
#include "common/channel.h"
#include "net/gm_messages.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <variant>

namespace tervanix::client {

// Capacities of the queues between the console and the worker.
inline constexpr size_t GM_COMMAND_QUEUE_CAPACITY = 8;
inline constexpr size_t GM_WORLD_FEED_CAPACITY = 256;
inline constexpr size_t GM_INBOUND_QUEUE_CAPACITY = 256;
inline constexpr auto GM_HEARTBEAT_PERIOD = std::chrono::seconds(5);
// End of duty: how long EndDuty may take, then the pause before the channel closes.
inline constexpr auto GM_END_DUTY_DEADLINE = std::chrono::seconds(1);
inline constexpr auto GM_END_DUTY_LINGER = std::chrono::milliseconds(100);

namespace gm_command {
// The code as typed or in canonical form; wiped wherever it is dropped.
struct Pair {
    SecretString code;
};
struct Reconnect { };
struct Observe {
    net::ZoneId zone;
    net::GmCameraPosition camera;
};
struct MoveCamera {
    uint64_t sequence = 0;
    net::GmCameraPosition camera;
};
struct PossessNpc {
    net::NpcId npc;
};
struct NpcInput {
    uint64_t sequence = 0;
    net::GmNpcControl input;
};
struct ReleaseNpc { };
struct PilotAction {
    std::string request_id;
    net::PilotId pilot;
    net::GmSupportAction action = net::GmSupportAction::Rescue;
    std::string reason;
};
struct DetachObserver { };
struct ExitDuty { };
} // namespace gm_command

using GmDutyCommand = std::variant<gm_command::Pair, gm_command::Reconnect, gm_command::Observe,
    gm_command::MoveCamera, gm_command::PossessNpc, gm_command::NpcInput, gm_command::ReleaseNpc,
    gm_command::PilotAction, gm_command::DetachObserver, gm_command::ExitDuty>;

namespace gm_event {
// A server message for the console (never a heartbeat, revocation, log-out or zone message).
struct Server {
    net::GmServerMessage message;
};
struct Session {
    GmSessionState state;
};
struct HeartbeatAcknowledged { };
struct ConnectionLost { };
} // namespace gm_event

using GmDutyEvent = std::variant<gm_event::Server, gm_event::Session, gm_event::HeartbeatAcknowledged,
    gm_event::ConnectionLost>;

struct GmWorkerInputs {
    GmConnectSettings settings;
    Receiver<GmDutyCommand> commands;
    Sender<GmDutyEvent> events;
    Sender<net::GmServerMessage> world_feed; // only tried, never waited on
    // Any item, or the sender's end, asks the worker to end the duty and return.
    Receiver<bool> shutdown;
};

// Runs until the shutdown signal or the end of the command queue, then ends
// the duty and returns.
asio::awaitable<void> run_gm_duty_worker(GmWorkerInputs inputs);

} // namespace tervanix::client
