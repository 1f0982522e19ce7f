/*
 * Runs the client as a cycle of events and effects: network messages, expired timers and user
 * actions become shell events, the account flow turns them into effects, and EffectRunner applies
 * those to the connection, the stored login and the world session. The parts share one ShellState,
 * whose optional time points the timer functions compare with the frame's time. Handling an event
 * can drop the connection or the session in the middle of a frame, so later steps test state.net
 * and state.play again.
 */
#include "client/shell/shell.h"

#include "client/chat/chat_events.h"
#include "client/play/play_events.h"
#include "client/play/play_frame.h"

#include <algorithm>
#include <limits>

namespace tervanix::client {

namespace se = shell_event;
namespace fx = shell_effect;
using namespace std::chrono_literals;

ShellServices default_shell_services(const LaunchOptions& options)
{
    // The screen, world and leave callbacks stay empty here; the code that calls them tests for
    // that first.
    ShellServices services;
    services.login_store
        = remembered_login_store_new(remembered_login_target(options.tls_server_name, options.server_addr.port()));
    services.spawn_net = [](ConnectTarget target, std::optional<SecretString> token) {
        return spawn_net_thread(std::move(target), std::move(token));
    };
    return services;
}

std::chrono::milliseconds reconnect_delay(uint32_t attempts)
{
    // Attempts 0 to 4 give 250, 500, 1000, 2000 and 4000 ms. Capping the shift at 4 holds later
    // delays there and keeps a large count from shifting by 32 bits or more, which is undefined.
    return 250ms * (uint32_t { 1 } << std::min<uint32_t>(attempts, 4));
}

std::chrono::milliseconds cooldown_wait(uint64_t retry_after_ms)
{
    // The limit is applied while the value is still unsigned. Cast first, a huge wait would turn
    // negative and the cooldown would be over at once. A wait of 7200000 ms becomes 3600000 ms.
    auto const longest = static_cast<uint64_t>(longest_cooldown.count());
    return std::chrono::milliseconds(static_cast<int64_t>(std::min(retry_after_ms, longest)));
}

std::string gateway_silent_text()
{
    // The cast truncates, so a limit with a fraction of a second is shown rounded down.
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(gateway_answer_limit).count();
    return "The account gateway did not answer within " + std::to_string(seconds) + " seconds.";
}

std::string snapshots_silent_text()
{
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(snapshot_silence_limit).count();
    return "The universe sent no update of the world within " + std::to_string(seconds) + " seconds.";
}

namespace {

// Ends the session the shell holds, letting the client release what the
// session holds outside it (party voice on the audio system) first.
void drop_play(ShellState& state)
{
    if (state.play && state.leave_world)
        state.leave_world(*state.play);
    state.play.reset();
}

void spawn(ShellState& state, std::optional<SecretString> token)
{
    // Emptied before spawn_net is called: emplace alone would destroy the old handle only after
    // the new one had been made, and two connections would overlap.
    state.net.reset(); // a dropped handle stops its thread
    state.net.emplace(state.spawn_net(state.target, std::move(token)));
}

// A new connection to the gateway, which must greet it in time.
void connect(ShellState& state, ShellClock::time_point now, std::optional<SecretString> token)
{
    spawn(state, std::move(token));
    state.gateway_answer_deadline = now + gateway_answer_limit;
}

// The stored login, read only for a connection whose certificate is checked.
Result<std::optional<SecretString>> load_remembered_login(ShellState& state)
{
    // Answers as an empty store would, so callers go on to connect without a token instead of
    // showing a read failure.
    if (state.target.insecure)
        return std::optional<SecretString> {};
    return state.login_store->load();
}

std::string remembered_login_read_failure(const Error& error)
{
    return "Could not read remembered login: " + error.one_line();
}

// The visitor for one effect; std::visit needs an overload here for each alternative of
// ShellEffect. It refers to the caller's state and exit flag, so it must not outlive the call.
// Failures are written straight into the state, as no effect feeds an event back to the flow.
struct EffectRunner {
    ShellState& state;
    ShellClock::time_point now;
    bool& exit;

    void operator()(fx::SendAccountRequest effect)
    {
        if (!state.net) {
            // Without a connection the request is dropped, and no answer deadline is set for it.
            state.flow.screen = AccountScreen::ConnectionLost;
            return;
        }
        send_client_message(*state.net, net::client_reliable::Auth { std::move(effect.request) });
        state.gateway_answer_deadline = now + gateway_answer_limit;
    }

    void operator()(fx::SaveRememberedLogin effect)
    {
        // A token that cannot go to the credential store is kept nowhere
        // else; the account screens say why, the flow goes on. A server whose
        // certificate is not checked is never given a kept token, so none is
        // kept for it either: that is the client's own rule, not a failure,
        // and the tick box has already said so.
        Result<void> saved = state.target.insecure ? Result<void> {} : state.login_store->save(effect.refresh_token);
        if (saved)
            state.login_error.reset();
        else
            state.login_error = "Could not remember this login: " + saved.error().one_line();
        // Cleared on every path, saved or not, so the effect does not go on holding the token.
        effect.refresh_token.clear();
    }

    void operator()(fx::ClearRememberedLogin)
    {
        // Leaves login_error as it was, unlike saving, which resets it for an unchecked server.
        if (state.target.insecure)
            return;
        Result<void> cleared = state.login_store->clear();
        if (cleared)
            state.login_error.reset();
        else
            state.login_error = "Could not remove remembered login: " + cleared.error().one_line();
    }

    void operator()(fx::EnterWorld)
    {
        // Without a connection there are no channels to give a session. An existing session stays,
        // and no entry deadline starts.
        if (!state.net)
            return;
        // The new session gets the current connection's senders. It is built in a local so that
        // the old session is still there for the carry-over below.
        play::PlayState play = play::enter_play_session(state.net->commands, state.net->chat_requests,
            state.net->voice_out, state.game_data, state.launch.assets_dir);
        if (state.launch.camera)
            play.camera_start = glm::dvec2 { state.launch.camera->x, state.launch.camera->y };
        play.zoom = state.launch.zoom;
        play.frame.pending_camera_distance = state.launch.zoom;
        play.cruise_ticks = state.launch.cruise_ticks;
        play.autopilot = state.launch.autopilot;
        play.hostile = state.launch.hostile;
        play.miner = state.launch.miner;
        play.jumper = state.launch.jumper;
        // The same pilot entering again (a resumed session) keeps what the server last said.
        if (state.play && state.play->game.pilot_id && state.play->game.pilot_id == state.flow.selected_pilot)
            play::carry_over_server_word(play, *state.play);
        // The old session goes only now: the carry-over needs it, and leave_world must see it
        // before the new one takes its place.
        drop_play(state);
        state.play = std::move(play);
        // Counted from this effect, so a session entered again gets the full limit: entry at 100 s
        // times out at 120 s.
        state.world_entry_deadline = now + world_entry_limit;
    }

    void operator()(fx::LeavePlay)
    {
        drop_play(state);
        state.world_entry_deadline.reset();
    }

    void operator()(fx::ConnectWithRememberedLogin)
    {
        // Dropped before the store is read, so a read failure does not leave an old connection
        // running behind the ConnectionLost screen.
        state.net.reset();
        Result<std::optional<SecretString>> loaded = load_remembered_login(state);
        if (!loaded) {
            // No connection is started, so no answer will come to end the wait; busy has to be
            // cleared here. The notice carries the failure text, and login_error is emptied so
            // that an older message does not stand beside it.
            state.flow.screen = AccountScreen::ConnectionLost;
            state.flow.busy = false;
            state.flow.notice = AccountNotice { remembered_login_read_failure(loaded.error()), std::nullopt,
                std::nullopt };
            state.login_error.reset();
            return;
        }
        state.login_error.reset();
        connect(state, now, std::move(*loaded));
    }

    void operator()(fx::ConnectWithoutRememberedLogin)
    {
        state.login_error.reset();
        connect(state, now, std::nullopt);
    }

    void operator()(fx::ScheduleReconnect)
    {
        state.net.reset();
        // A window already open keeps its start, so scheduling again does not extend the time
        // allowed for resuming.
        if (!state.reconnect_window_start)
            state.reconnect_window_start = now;
        // Uses the attempt count without raising it; run_reconnect_timer raises it when an attempt
        // starts.
        state.next_reconnect_attempt = now + reconnect_delay(state.reconnect_attempts);
    }

    void operator()(fx::Disconnect)
    {
        if (state.net) {
            shutdown_net_thread(*state.net);
            state.net.reset();
        }
    }

    void operator()(fx::Quit)
    {
        (*this)(fx::Disconnect {});
        // Only a flag: the remaining effects and the rest of the frame still run, now with
        // state.net empty.
        exit = true;
    }
};

// Gives the event to the form as well as the flow, while step changes the flow alone. Both carry
// out the resulting effects before they return, so afterwards the screen, the connection and the
// session may all be different.
void feed(ShellState& state, ShellClock::time_point now, bool& exit, ShellEvent event)
{
    apply_shell_effects(state, now, exit, feed_shell_event(state.flow, state.form, std::move(event)));
}

void step(ShellState& state, ShellClock::time_point now, bool& exit, ShellEvent event)
{
    apply_shell_effects(state, now, exit, step_account_flow(state.flow, std::move(event)));
}

void run_reconnect_timer(ShellState& state, ShellClock::time_point now, bool& exit)
{
    if (state.flow.screen != AccountScreen::Reconnecting)
        return;
    // Tested before the next attempt, so an attempt falling due just as the window closes is not
    // started.
    if (state.reconnect_window_start && now - *state.reconnect_window_start >= reconnect_window) {
        step(state, now, exit, se::ReconnectWindowExpired {});
        // Ends an attempt that may still be under way; the line after it cancels one that is still
        // waiting.
        state.net.reset();
        state.next_reconnect_attempt.reset();
        return;
    }
    if (state.next_reconnect_attempt && now >= *state.next_reconnect_attempt) {
        // Started without a token and without an answer deadline, because the reconnect window
        // already limits this wait.
        spawn(state, std::nullopt);
        // Stops at the maximum: wrapping to 0 would bring the delay back down to 250 ms.
        if (state.reconnect_attempts < std::numeric_limits<uint32_t>::max())
            ++state.reconnect_attempts;
        // Stays empty until this attempt fails and a new time is set, so later frames do not start
        // another over it.
        state.next_reconnect_attempt.reset();
    }
}

// One frame's messages by channel. The frame owns them, so they remain usable when handling one of
// them drops the connection they came from.
struct Drained {
    std::vector<NetEvent> events;
    std::vector<ChatEvent> chat;
    std::vector<net::VoiceServerPacket> voice;
};

Drained drain(ShellState& state)
{
    Drained drained;
    if (!state.net)
        return drained;
    while (auto event = try_recv_net_event(*state.net))
        drained.events.push_back(std::move(*event));
    while (auto event = try_recv_chat_event(*state.net))
        drained.chat.push_back(std::move(*event));
    while (auto packet = try_recv_voice_packet(*state.net))
        drained.voice.push_back(std::move(*packet));
    return drained;
}

void handle_connection_ended(ShellState& state, ShellClock::time_point now, bool& exit, std::string reason)
{
    // Read before the event is fed, which may change the screen; it later tells a first loss from
    // a failed attempt.
    bool const was_reconnecting = state.flow.screen == AccountScreen::Reconnecting;
    // Must come before the feed: its effects may open a new connection, and a later reset would
    // destroy that one.
    state.net.reset();
    state.gateway_answer_deadline.reset();
    feed(state, now, exit, se::ConnectionEnded { std::move(reason) });
    if (state.flow.screen != AccountScreen::Reconnecting)
        return;
    // A first loss opens a new window with no attempts counted, while a failed attempt keeps both.
    // For a loss at 0 s the first attempt is due at 0.25 s and raises the count to 1; if it fails
    // at 0.4 s, the next is due at 0.9 s.
    if (!was_reconnecting) {
        state.reconnect_window_start = now;
        state.reconnect_attempts = 0;
    } else if (!state.reconnect_window_start) {
        state.reconnect_window_start = now;
    }
    // Set once the count is settled, replacing a time that a ScheduleReconnect effect may have
    // worked out from the old count.
    state.next_reconnect_attempt = now + reconnect_delay(state.reconnect_attempts);
}

// While a resume after a lost return to pilot selection is under way, a
// refused resume starts afresh with the remembered login.
bool refuses_resume(const ShellState& state, const net::AuthServerMessage& message)
{
    auto const* error = std::get_if<net::auth_server::Error>(&message);
    if (!state.flow.return_after_resume || !error)
        return false;
    net::AuthErrorCode const code = error->value.code;
    // An expired or revoked login is a refusal at once. An expired window is one only from the
    // third attempt: at 2 attempts the error goes to the flow like any other message.
    return code == net::AuthErrorCode::RememberedLoginExpired || code == net::AuthErrorCode::RememberedLoginRevoked
        || (code == net::AuthErrorCode::ReconnectWindowExpired && state.reconnect_attempts >= 3);
}

void handle_account_message(ShellState& state, ShellClock::time_point now, bool& exit, net::AuthServerMessage message)
{
    if (refuses_resume(state, message)) {
        step(state, now, exit, se::ResumeRefused {});
        return;
    }
    // Copied out now, because the message is moved into the flow below.
    std::optional<uint64_t> retry_after_ms;
    if (auto const* error = std::get_if<net::auth_server::Error>(&message))
        retry_after_ms = error->value.retry_after_ms;
    auto effects = feed_shell_event(state.flow, state.form, se::Server { std::move(message) });
    state.gateway_answer_deadline.reset(); // the effects may send the next request
    // A wait of 5000 ms received at 10 s sets the deadline to 15 s. A message without a wait ends
    // a cooldown still running.
    if (retry_after_ms)
        state.cooldown_deadline = now + cooldown_wait(*retry_after_ms);
    else
        state.cooldown_deadline.reset();
    apply_shell_effects(state, now, exit, std::move(effects));
}

void handle_world_event(ShellState& state, ShellClock::time_point now, bool& exit, NetEvent event)
{
    // World events that arrive without a session are dropped.
    if (!state.play)
        return;
    play::handle_play_event(*state.play, state.assets, now, std::move(event), state.event_owners);
    if (state.flow.screen == AccountScreen::EnteringWorld && state.play && state.play->world_ready) {
        // The timers are cleared between the flow's step and its effects, so whatever the effects
        // set is kept. A later loss then starts with a full window and a delay of 250 ms.
        auto effects = step_account_flow(state.flow, se::WorldEntered {});
        state.world_entry_deadline.reset();
        state.reconnect_window_start.reset();
        state.next_reconnect_attempt.reset();
        state.reconnect_attempts = 0;
        apply_shell_effects(state, now, exit, std::move(effects));
    }
}

void handle_net_event(ShellState& state, ShellClock::time_point now, bool& exit, NetEvent event)
{
    // Being connected is not yet an answer, so the gateway's deadline keeps running until a
    // gateway message comes.
    if (std::holds_alternative<net_event::Connected>(event))
        return;
    if (auto* ended = std::get_if<net_event::Disconnected>(&event))
        return handle_connection_ended(state, now, exit, std::move(ended->reason));
    if (auto* reliable = std::get_if<net_event::Reliable>(&event)) {
        // The value is moved out only in this branch, which returns, so any other reliable message
        // reaches the world whole.
        if (auto* auth = std::get_if<net::server_reliable::Auth>(&reliable->message))
            return handle_account_message(state, now, exit, std::move(auth->value));
    }
    handle_world_event(state, now, exit, std::move(event));
}

// Whether the account screens wait on the gateway: a connection to be
// greeted or a request to be answered. Reconnecting keeps its own window and
// the world its own connection checks.
bool awaiting_gateway(const ShellState& state)
{
    AccountScreen const screen = state.flow.screen;
    if (!state.net || screen == AccountScreen::Reconnecting || screen == AccountScreen::InWorld)
        return false;
    return state.flow.busy || screen == AccountScreen::Connecting;
}

// A gateway that keeps the connection alive but leaves it unanswered ends it
// as a lost connection would, so the screens offer a way on instead of
// waiting for good.
void run_gateway_answer_timer(ShellState& state, ShellClock::time_point now, bool& exit)
{
    if (!state.gateway_answer_deadline || now < *state.gateway_answer_deadline)
        return;
    // A deadline is used up once it passes, even when nothing waits any more; otherwise it would
    // strike as soon as the next wait began.
    state.gateway_answer_deadline.reset();
    if (!awaiting_gateway(state))
        return;
    // awaiting_gateway has made sure that state.net holds a handle.
    shutdown_net_thread(*state.net);
    handle_connection_ended(state, now, exit, gateway_silent_text());
}

// A world connection that stays alive but brings no snapshot while the pilot
// flies ends as a lost one: the player is told, and the session is resumed
// on a new connection within the reconnect window.
void run_snapshot_watch(ShellState& state, ShellClock::time_point now, bool& exit)
{
    bool const awaited = state.net && state.play && state.flow.screen == AccountScreen::InWorld
        && play::awaits_space_snapshots(*state.play);
    // A break forgets the start, so the full limit applies again once snapshots are next awaited.
    // Past this block both the connection and the session exist.
    if (!awaited) {
        state.snapshots_awaited_since.reset();
        return;
    }
    if (!state.snapshots_awaited_since)
        state.snapshots_awaited_since = now;
    // Silence counts from the later of the start of the wait and the last snapshot, so a snapshot
    // from before a break cannot end the connection at once. Awaited since 100 s with a last
    // snapshot at 90 s, the limit runs from 100 s; a snapshot at 105 s moves it to 105 s.
    ShellClock::time_point last_word = *state.snapshots_awaited_since;
    if (state.play->last_snapshot_at)
        last_word = std::max(last_word, *state.play->last_snapshot_at);
    if (now - last_word < snapshot_silence_limit)
        return;
    // Emptied so that a resumed connection is timed from its own start.
    state.snapshots_awaited_since.reset();
    shutdown_net_thread(*state.net);
    handle_connection_ended(state, now, exit, snapshots_silent_text());
}

void run_timers(ShellState& state, ShellClock::time_point now, bool& exit)
{
    if (state.cooldown_deadline && now >= *state.cooldown_deadline) {
        // Emptied so the two events below go out once per cooldown. The effects of the first are
        // carried out before the second reaches the flow.
        state.cooldown_deadline.reset();
        step(state, now, exit, se::CooldownElapsed {});
        step(state, now, exit, se::RetryResume {});
    }
    // The screen is tested as well, so a deadline left over from an entry that ended another way
    // reports no timeout.
    if (state.flow.screen == AccountScreen::EnteringWorld && state.world_entry_deadline
        && now >= *state.world_entry_deadline) {
        state.world_entry_deadline.reset();
        step(state, now, exit, se::WorldEntryTimedOut {});
    }
    run_gateway_answer_timer(state, now, exit);
    run_snapshot_watch(state, now, exit);
}

void run_screens_or_world(ShellState& state, ShellClock::time_point now, bool& exit)
{
    if (state.flow.screen != AccountScreen::InWorld) {
        if (!state.show_account_screens)
            return;
        for (ShellEvent& event : state.show_account_screens(state))
            feed(state, now, exit, std::move(event));
        // Returns even if an event has just led into the world, whose own frame then first runs in
        // the next one.
        return;
    }
    if (!state.play)
        return;
    if (state.run_in_world)
        state.run_in_world(*state.play, now);
    else
        play::send_queued_chat(*state.play);
    if (!state.play)
        return;
    // Taken and reset together, so a request is acted on once, and before the feed, which may drop
    // the session that holds it.
    uint8_t const leave = std::exchange(state.play->frame.exit_request, play::exit_request_none);
    if (leave == play::exit_request_pilot_select)
        feed(state, now, exit, se::LeaveWorld {});
    else if (leave == play::exit_request_quit)
        feed(state, now, exit, se::QuitRequested {});
}

} // namespace

ShellState new_shell_state(LaunchOptions options, std::shared_ptr<const sim::GameData> game_data,
    ShellServices services, ShellClock::time_point now)
{
    ShellState state;
    // Copied from the options before the next line moves them away.
    state.target = ConnectTarget { options.tls_server_name, options.server_addr, options.insecure };
    state.launch = std::move(options);
    state.game_data = std::move(game_data);
    state.login_store = std::move(services.login_store);
    state.spawn_net = std::move(services.spawn_net);
    state.show_account_screens = std::move(services.show_account_screens);
    state.run_in_world = std::move(services.run_in_world);
    state.event_owners = std::move(services.event_owners);
    state.leave_world = std::move(services.leave_world);
    // request_prefab stands for the whole set: without it the given assets count as empty and
    // detached ones are used.
    state.assets = services.assets.request_prefab ? std::move(services.assets) : play::detached_play_assets();
    state.started = now;

    // Needs the target and the store set above: the first decides whether the second is read.
    Result<std::optional<SecretString>> loaded = load_remembered_login(state);
    if (!loaded) {
        state.flow = account_flow_connection_lost(remembered_login_read_failure(loaded.error()));
        return state;
    }
    state.flow = initial_account_flow();
    connect(state, now, std::move(*loaded));
    return state;
}

ShellState new_shell_state(LaunchOptions options, std::shared_ptr<const sim::GameData> game_data)
{
    // A statement of its own, because the options are moved in the call below and the order in
    // which arguments are evaluated is not fixed.
    ShellServices services = default_shell_services(options);
    return new_shell_state(std::move(options), std::move(game_data), std::move(services), ShellClock::now());
}

void apply_shell_effects(ShellState& state, ShellClock::time_point now, bool& exit, std::vector<ShellEffect> effects)
{
    // An effect sees what earlier ones did: a request sent after a Disconnect finds no connection
    // and shows ConnectionLost.
    for (ShellEffect& effect : effects)
        std::visit(EffectRunner { state, now, exit }, std::move(effect));
}

void shell_frame(ShellState& state, ShellFrameInput frame)
{
    ShellClock::time_point const now = frame.now;
    // Runs before the drain, so messages of a connection dropped here are not taken.
    run_reconnect_timer(state, now, frame.exit);

    // Everything queued is taken before anything is handled, so what the
    // handling starts or drops does not change what this frame sees.
    Drained drained = drain(state);
    for (NetEvent& event : drained.events)
        handle_net_event(state, now, frame.exit, std::move(event));
    // Tested after the events, which may have ended the session or begun one. Without a session
    // the drained chat is discarded.
    if (state.play) {
        for (const ChatEvent& event : drained.chat)
            play::route_chat_event(*state.play, event, ShellClock::now());
    }
    if (state.play) {
        for (const net::VoiceServerPacket& packet : drained.voice)
            play::route_voice_packet(*state.play, packet);
    }

    // Timers come before drawing, so the screens already show what has run out in this frame.
    run_timers(state, now, frame.exit);
    run_screens_or_world(state, now, frame.exit);
}

} // namespace tervanix::client
