/*
 * Holds one duty session at a time in a single coroutine that does one piece of work per pass:
 * shutdown first, then a command, a due heartbeat, an inbound message. Pair and Reconnect open a
 * channel and, once it is accepted, hand its receiving half to a separate task that reports back
 * through the inbound queue. Each accepted session gets a new generation number, by which
 * leftovers of the previous one are recognised and ignored. The stored token outlives a lost
 * connection, but not a revocation, a log-out, an ended duty or a refused reconnect.
 */
#include "client/gm/gm_duty_worker.h"

#include "common/logging.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

#include <memory>
#include <optional>

namespace tervanix::client {

using namespace asio::experimental::awaitable_operators;

namespace {

using Clock = std::chrono::steady_clock;
namespace gc = net::gm_client;
namespace gs = net::gm_server;

// Every zone message goes to the world view, through the world feed.
bool is_zone_message(const net::GmServerMessage& message)
{
    return std::holds_alternative<gs::ZoneReliable>(message) || std::holds_alternative<gs::ZoneSnapshot>(message);
}

// The members need no lock: the receive task is given a stream, a queue sender and a number, and
// does not touch the worker itself.
class DutyWorker {
public:
    explicit DutyWorker(GmWorkerInputs inputs)
        : m_in(std::move(inputs))
    {
    }

    asio::awaitable<void> run()
    {
        m_executor = co_await asio::this_coro::executor;
        auto [inbound_tx, inbound_rx] = make_bounded_channel<GmInbound>(GM_INBOUND_QUEUE_CAPACITY);
        m_inbound_tx = std::move(inbound_tx);
        m_inbound_rx = std::move(inbound_rx);
        // The first heartbeat is due at once, but without a connection that pass only moves the
        // time on; go_on_duty sets it afresh for each session.
        m_next_heartbeat = Clock::now();

        while (co_await step()) {
        }
        // Reached by shutdown and by a closed command queue alike. After an ExitDuty there is no
        // connection left, so nothing is sent a second time.
        co_await end_duty();
        m_stored_token.reset();
    }

private:
    // One pass of the main loop in its order of priority; false: leave it.
    asio::awaitable<bool> step()
    {
        if (shutdown_requested())
            co_return false;
        // One command is taken per pass, ahead of heartbeats and inbound messages. An empty queue
        // falls through to them; only a closed one ends the loop.
        if (auto command = m_in.commands.try_receive()) {
            co_return co_await carry_out(std::move(*command));
        } else if (command.error() == NothingTaken::closed) {
            co_return false;
        }
        // Counting from now rather than from the missed time avoids a burst of overdue ticks: due
        // at 10 s but handled at 12 s, the next is at 17 s, not 15 s.
        if (Clock::now() >= m_next_heartbeat) {
            m_next_heartbeat = Clock::now() + GM_HEARTBEAT_PERIOD; // a late tick delays the next
            if (m_connection) {
                net::GmClientMessage const heartbeat = gc::Heartbeat { m_heartbeat.next() };
                co_await send(heartbeat);
            }
            co_return true;
        }
        if (auto item = m_inbound_rx.try_receive()) {
            handle_inbound(std::move(*item));
            co_return true;
        }
        // Nothing is taken from a queue here. Whatever ends the wait, the next pass looks at all
        // sources again in the order above, so priority holds even when several are ready.
        std::vector<asio::awaitable<void>> waits;
        waits.push_back(m_in.shutdown.wait_ready());
        waits.push_back(m_in.commands.wait_ready());
        waits.push_back(sleep_for(m_next_heartbeat - Clock::now()));
        waits.push_back(m_inbound_rx.wait_ready());
        co_await wait_any(std::move(waits));
        co_return true;
    }

    // The answer is latched in m_shutdown, because try_receive consumes the item and a later call
    // would find the queue empty. The value of the item is not looked at: false asks for shutdown
    // as well.
    bool shutdown_requested()
    {
        if (m_shutdown)
            return true;
        auto signal = m_in.shutdown.try_receive();
        m_shutdown = signal.has_value() || signal.error() == NothingTaken::closed;
        return m_shutdown;
    }

    // Does not wait for the console: an event that cannot be queued is dropped, so a slow reader
    // cannot stall the session.
    void report(GmDutyEvent event) { (void)m_in.events.try_send(std::move(event)); }
    void report_state(GmSessionState state) { report(gm_event::Session { std::move(state) }); }

    // false when the worker is to leave its loop.
    asio::awaitable<bool> carry_out(GmDutyCommand command)
    {
        // The code is passed by pointer and must stay intact until start_session has finished with
        // it, so it is wiped only afterwards, whatever the outcome.
        if (auto* pair = std::get_if<gm_command::Pair>(&command)) {
            bool const go_on = co_await start_session(&pair->code);
            pair->code.clear();
            co_return go_on;
        }
        // Without a stored token there is nothing to resume with, so the answer is ConnectionLost
        // and no connection is tried.
        if (std::holds_alternative<gm_command::Reconnect>(command)) {
            if (!m_stored_token) {
                report(gm_event::ConnectionLost {});
                co_return true;
            }
            co_return co_await start_session(nullptr);
        }
        // Returns true, so the worker stays in its loop and can take another Pair. Ended is
        // reported even if there was no connection.
        if (std::holds_alternative<gm_command::ExitDuty>(command)) {
            co_await end_duty();
            m_stored_token.reset();
            report_state(gm_session::Ended {});
            co_return true;
        }
        // Commands that arrive off duty are dropped without a report.
        if (!m_connection)
            co_return true; // the rest needs duty
        // Pair, Reconnect and ExitDuty have returned above, so the nullopt branch is there to
        // cover them for the compiler. PilotAction moves its strings out, which leaves the command
        // spent after the visit.
        std::optional<net::GmClientMessage> message = std::visit(
            [](auto& c) -> std::optional<net::GmClientMessage> {
                using C = std::remove_cvref_t<decltype(c)>;
                if constexpr (std::is_same_v<C, gm_command::Observe>)
                    return gc::AttachObserver { c.zone, c.camera };
                else if constexpr (std::is_same_v<C, gm_command::MoveCamera>)
                    return gc::MoveCamera { c.sequence, c.camera };
                else if constexpr (std::is_same_v<C, gm_command::PossessNpc>)
                    return gc::PossessNpc { c.npc };
                else if constexpr (std::is_same_v<C, gm_command::NpcInput>)
                    return gc::NpcControl { c.sequence, c.input };
                else if constexpr (std::is_same_v<C, gm_command::ReleaseNpc>)
                    return gc::ReleaseNpc {};
                else if constexpr (std::is_same_v<C, gm_command::PilotAction>)
                    return gc::PilotAction { std::move(c.request_id), c.pilot, c.action, std::move(c.reason) };
                else if constexpr (std::is_same_v<C, gm_command::DetachObserver>)
                    return gc::DetachObserver {};
                else
                    return std::nullopt;
            },
            command);
        if (message)
            co_await send(*message);
        co_return true;
    }

    // A failed send loses the connection; the stored token stays for Reconnect.
    asio::awaitable<void> send(const net::GmClientMessage& message)
    {
        auto sent = co_await write_gm_message_frame(*m_connection, message);
        if (sent)
            co_return;
        drop_connection();
        report(gm_event::ConnectionLost {});
    }

    // The stored token and the generation stay as they are, so messages already queued by this
    // session's receive task still pass the generation check.
    void drop_connection()
    {
        stop_receive_task();
        m_connection.reset();
    }

    void stop_receive_task()
    {
        if (m_receive_stop) {
            m_receive_stop->emit(asio::cancellation_type::all);
            m_receive_stop.reset();
        }
    }

    // Waits for `work` unless the shutdown signal comes first (then none).
    template<typename T>
    asio::awaitable<std::optional<T>> unless_shutdown(asio::awaitable<T> work)
    {
        // The first side to finish cancels the other, and the index tells which it was: 0 is the
        // work, 1 the shutdown signal. Setting m_shutdown here makes the main loop end without
        // asking the channel again.
        auto outcome = co_await (std::move(work) || m_in.shutdown.wait_ready());
        if (outcome.index() == 1) {
            m_shutdown = true;
            co_return std::nullopt;
        }
        co_return std::move(std::get<0>(outcome));
    }

    // Pair (with the command's code) or Reconnect (with the stored token, when
    // `code` is null). false when the shutdown signal abandoned the attempt.
    asio::awaitable<bool> start_session(SecretString* code)
    {
        drop_connection(); // no EndDuty for the session being replaced
        // Pairing gives up the old token before the attempt, so if it fails, a later Reconnect has
        // no token to use.
        if (code)
            m_stored_token.reset();
        report_state(gm_session::Connecting {});

        auto connecting = connect_gm_channel(m_in.settings);
        auto connected = co_await unless_shutdown(std::move(connecting));
        if (!connected) {
            m_code_buffer.clear();
            co_return false;
        }
        // Two layers are unwrapped: the outer optional is empty on shutdown, the inner result
        // holds an error when connecting failed. A failure is reported and the worker goes on.
        if (!*connected) {
            report(gm_event::ConnectionLost {});
            co_return true;
        }
        GmChannel channel = std::move(**connected);
        report_state(code ? GmSessionState { gm_session::Pairing {} } : GmSessionState { gm_session::Reconnecting {} });

        std::optional<Result<void>> bootstrapped;
        if (code) {
            // The code is copied into a member that stays in place while the bootstrap is awaited,
            // and is wiped right after, on success, failure and shutdown alike.
            replace_secret_text(m_code_buffer, code->reveal());
            auto pairing = bootstrap_with_pairing_code(channel, m_code_buffer.reveal());
            bootstrapped = co_await unless_shutdown(std::move(pairing));
            m_code_buffer.clear();
        } else {
            SecretString const token = *m_stored_token;
            auto resuming = bootstrap_with_duty_token(channel, token);
            bootstrapped = co_await unless_shutdown(std::move(resuming));
        }
        if (!bootstrapped)
            co_return false;
        // A failed resume keeps the stored token, so Reconnect can be tried again; only a refusal
        // below discards it.
        if (!*bootstrapped) {
            report(gm_event::ConnectionLost {});
            co_return true;
        }
        if (auto* on_duty = std::get_if<gm_session::OnDuty>(&channel.session_state)) {
            // Copied first, because on_duty points into the channel that the next line moves away.
            GmSessionState const accepted = *on_duty;
            go_on_duty(std::move(channel));
            report_state(accepted);
        } else if (auto* refused = std::get_if<gm_session::Refused>(&channel.session_state)) {
            if (!code)
                m_stored_token.reset();
            report_state(*refused);
        }
        co_return true;
    }

    // Installs an accepted channel: the receive task gets the stream and the worker keeps the rest
    // for sending. The generation must be raised before the task starts, since the task carries
    // its number.
    void go_on_duty(GmChannel channel)
    {
        m_stored_token = channel.duty_token; // a copy; the channel wipes its own
        // Wraps from the largest value to 1, so 0 is left to mean that no session has been
        // accepted yet.
        m_generation = m_generation == ~uint64_t(0) ? 1 : m_generation + 1;
        stop_receive_task();
        m_receive_stop = std::make_shared<asio::cancellation_signal>();
        // The task holds its own reference to the cancellation signal, since the slot bound to it
        // must not outlive the signal, and stop_receive_task drops the worker's reference straight
        // after emitting.
        asio::co_spawn(m_executor,
            [stream = std::move(*channel.receive), inbound = m_inbound_tx, generation = m_generation,
                keep = m_receive_stop]() mutable -> asio::awaitable<void> {
                co_await run_gm_receive_task(std::move(stream), std::move(inbound), generation);
            },
            asio::bind_cancellation_slot(m_receive_stop->slot(), asio::detached));
        // Moving the stream out leaves the optional engaged with a moved-from value, so it is
        // emptied explicitly.
        channel.receive.reset();
        m_connection = std::move(channel);
        m_next_heartbeat = Clock::now() + GM_HEARTBEAT_PERIOD;
    }

    void handle_inbound(GmInbound item)
    {
        if (auto* closed = std::get_if<gm_inbound::Closed>(&item)) {
            // A receive task that ends late must not close the session that replaced its own:
            // Closed from generation 3 is ignored once 4 is on duty.
            if (closed->generation != m_generation)
                return;
            m_receive_stop.reset();
            // After a failed send the connection is already gone and its loss reported, so a
            // Closed of the same generation adds no second report.
            if (m_connection) {
                m_connection.reset();
                report(gm_event::ConnectionLost {});
            }
            return;
        }
        auto& inbound = std::get<gm_inbound::Message>(item);
        if (inbound.generation != m_generation)
            return;
        net::GmServerMessage& message = inbound.message;
        if (std::holds_alternative<gs::Heartbeat>(message)) {
            report(gm_event::HeartbeatAcknowledged {});
        } else if (auto* revoked = std::get_if<gs::Revoked>(&message)) {
            // The token goes together with the connection, so a later Reconnect cannot present a
            // revoked one.
            drop_connection();
            m_stored_token.reset();
            report_state(gm_session::Revoked { revoked->code });
        } else if (std::holds_alternative<gs::LoggedOut>(message)) {
            m_connection.reset();
            m_stored_token.reset();
            report_state(gm_session::Ended {});
        } else if (is_zone_message(message)) {
            (void)m_in.world_feed.try_send(std::move(message)); // a full feed drops it
        } else {
            report(gm_event::Server { net::without_duty_token(std::move(message)) });
        }
    }

    asio::awaitable<void> end_duty()
    {
        // Taking the connection out of the member first makes a repeated call harmless: it finds
        // none and only stops the receive task.
        std::optional<GmChannel> channel = std::exchange(m_connection, std::nullopt);
        if (channel) {
            // The channel stays open for the linger after the send and closes before the receive
            // task is told to stop.
            co_await send_end_duty_message(*channel, Clock::now() + GM_END_DUTY_DEADLINE);
            co_await sleep_for(GM_END_DUTY_LINGER);
            channel.reset();
        }
        stop_receive_task();
    }

    GmWorkerInputs m_in;
    asio::any_io_executor m_executor;
    Sender<GmInbound> m_inbound_tx;
    Receiver<GmInbound> m_inbound_rx;
    std::optional<GmChannel> m_connection;
    // Set while a receive task is to be stopped on demand; empty once the task has been told to
    // stop or has reported its end.
    std::shared_ptr<asio::cancellation_signal> m_receive_stop;
    // Needed for Reconnect; present only after an accepted session.
    std::optional<SecretString> m_stored_token;
    SecretString m_code_buffer;
    // Number of the latest accepted session; inbound items with another number are ignored.
    uint64_t m_generation = 0;
    net::GmSequence m_heartbeat;
    Clock::time_point m_next_heartbeat;
    bool m_shutdown = false;
};

} // namespace

asio::awaitable<void> run_gm_duty_worker(GmWorkerInputs inputs)
{
    DutyWorker worker(std::move(inputs));
    co_await worker.run();
}

} // namespace tervanix::client
