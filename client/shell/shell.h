#pragma once
// The shell: the graphical client's game object around the account flow.
//
// shell_frame runs once per frame: the reconnect timer, a non-blocking drain
// of the network thread's three inbound channels (events, then chat, then
// voice), the routing of what arrived (gateway messages and the connection's
// end to the account flow, world events, chat and voice to the play state),
// the flow's timers, then the account screens or the in-world frame, whose
// exit request byte the shell reads and resets after every frame.
// apply_shell_effects is the only place that sends gateway requests, touches
// the remembered login, creates or drops the play state and starts or drops
// network threads. Time comes in as an argument, so tests drive a fake clock.
//
//     ShellState shell = new_shell_state(options, game_data, default_shell_services(options), now);
//     bool exit = false;
//     shell_frame(shell, { .now = steady_clock::now(), .exit = exit });

#include "client/connection.h"
#include "client/launch_options.h"
#include "client/net_thread.h"
#include "client/shell/account_flow.h"
#include "client/play/play_events.h"
#include "client/play/play_state.h"
#include "client/shell/remembered_login.h"
#include "net/quic_config.h"
#include "sim/game_data.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::client {

using ShellClock = std::chrono::steady_clock;

struct ShellState;

// Starts a network thread; spawn_net_thread in the client, a stand-in in tests.
using NetSpawner = std::function<NetHandle(ConnectTarget target, std::optional<SecretString> login_token)>;
// Draws the account screens and returns the events the user's actions made.
using AccountScreens = std::function<std::vector<ShellEvent>(ShellState& shell)>;
// The in-world frame of the window; without one (tests, a shell without a
// window) the world's frame only sends what the chat queued.
using InWorldFrame = std::function<void(play::PlayState& play, ShellClock::time_point now)>;

// What the shell is built with besides the launch options.
struct ShellServices {
    std::unique_ptr<RememberedLoginStore> login_store;
    NetSpawner spawn_net;
    AccountScreens show_account_screens; // may be empty: no screens are drawn
    InWorldFrame run_in_world;           // may be empty
    play::PlayAssets assets;             // may be empty: nothing is loaded for the world
    play::PlayEventOwners event_owners;  // may be empty: feature messages are dropped
    // Called with the session just before the shell drops it (world exit,
    // lost connection, a new entry); the client takes party voice off its
    // audio system here. May be empty.
    std::function<void(play::PlayState& play)> leave_world;
};

// The credential store of the launch options' server, spawn_net_thread and no screens.
ShellServices default_shell_services(const LaunchOptions& options);

// How long the shell keeps trying to resume a lost pilot session.
inline constexpr std::chrono::seconds reconnect_window { 60 };
// How long world entry may take before the client gives up on it.
inline constexpr std::chrono::seconds world_entry_limit { 20 };
// How long the account screens wait for the gateway's answer to a connection
// or a request: as long as the transport waits for a silent server, so a
// server that keeps the connection alive but never answers fails as soon.
inline constexpr std::chrono::milliseconds gateway_answer_limit = net::CLIENT_IDLE_TIMEOUT;
// How long a pilot flying in space goes without a snapshot before the shell
// ends the connection: as long as the transport waits for a silent server,
// so a link that lives but carries nothing of the world is told to the player
// and resumed as a silent one is.
inline constexpr std::chrono::milliseconds snapshot_silence_limit = net::CLIENT_IDLE_TIMEOUT;
// The longest wait a server may impose before a retry.
inline constexpr std::chrono::milliseconds longest_cooldown { std::chrono::hours(1) };

struct ShellState {
    std::optional<play::PlayState> play;
    LaunchOptions launch;
    ConnectTarget target;
    std::shared_ptr<const sim::GameData> game_data;
    std::unique_ptr<RememberedLoginStore> login_store;
    std::optional<std::string> login_error; // shown by the account screens
    std::optional<NetHandle> net;

    std::optional<ShellClock::time_point> reconnect_window_start;
    std::optional<ShellClock::time_point> next_reconnect_attempt;
    uint32_t reconnect_attempts = 0; // saturating
    std::optional<ShellClock::time_point> world_entry_deadline;
    // Set when a connection is opened or a gateway request sent; cleared by
    // any gateway message and by the connection's end.
    std::optional<ShellClock::time_point> gateway_answer_deadline;
    // Since when the world owes space snapshots without a break (see
    // play::awaits_space_snapshots); none while it owes none.
    std::optional<ShellClock::time_point> snapshots_awaited_since;
    std::optional<ShellClock::time_point> cooldown_deadline;

    AccountFlow flow;
    AccountForm form;
    ShellClock::time_point started;

    NetSpawner spawn_net;
    AccountScreens show_account_screens;
    InWorldFrame run_in_world;
    play::PlayAssets assets;
    play::PlayEventOwners event_owners;
    std::function<void(play::PlayState& play)> leave_world;
};

// Reads the remembered login and starts the network thread with it; an
// unreadable store starts no thread and shows ConnectionLost. A connection
// whose certificate is not checked (insecure mode) is never offered the
// remembered login, and the store is not touched for it.
ShellState new_shell_state(LaunchOptions options, std::shared_ptr<const sim::GameData> game_data,
    ShellServices services, ShellClock::time_point now);
// The same with the desktop's credential store, real network threads and the clock's now.
ShellState new_shell_state(LaunchOptions options, std::shared_ptr<const sim::GameData> game_data);

// Carries out the effects in order; every failure becomes state.
void apply_shell_effects(ShellState& state, ShellClock::time_point now, bool& exit, std::vector<ShellEffect> effects);

struct ShellFrameInput {
    ShellClock::time_point now;
    bool& exit; // set to end the client after this frame
};

void shell_frame(ShellState& state, ShellFrameInput frame);

// 250 ms doubled per attempt made, at most 4000 ms.
std::chrono::milliseconds reconnect_delay(uint32_t attempts);
// The server's wait, at most an hour.
std::chrono::milliseconds cooldown_wait(uint64_t retry_after_ms);
// What the account screens say when the gateway leaves a connection or a
// request unanswered for gateway_answer_limit.
std::string gateway_silent_text();
// What the player is told when the world sent no snapshot for snapshot_silence_limit.
std::string snapshots_silent_text();

} // namespace tervanix::client
