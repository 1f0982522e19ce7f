#include "client/net_thread.h"

#include "common/logging.h"
#include "platform/os/fault_report.h"
#include "platform/os/thread_name.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include <exception>
#include <system_error>
#include <vector>

namespace tervanix::client {

NetHandle& NetHandle::operator=(NetHandle&& other) noexcept
{
    if (this != &other) {
        if (thread.joinable())
            shutdown_net_thread(*this);
        events = std::move(other.events);
        chat_events = std::move(other.chat_events);
        voice_in = std::move(other.voice_in);
        commands = std::move(other.commands);
        chat_requests = std::move(other.chat_requests);
        voice_out = std::move(other.voice_out);
        thread = std::move(other.thread);
        connect_abort = std::move(other.connect_abort);
        runtime = std::move(other.runtime); // last: the old ends are gone
    }
    return *this;
}

NetHandle::~NetHandle()
{
    if (thread.joinable())
        shutdown_net_thread(*this);
}

NetHandle make_net_channels(NetThreadEnds& ends)
{
    auto events = make_unbounded_channel<NetEvent>();
    auto chat_events = make_bounded_channel<ChatEvent>(CHAT_EVENT_CHANNEL);
    auto voice_in = make_bounded_channel<net::VoiceServerPacket>(VOICE_IN_CHANNEL);
    auto commands = make_unbounded_channel<NetCommand>();
    auto chat_requests = make_bounded_channel<net::ChatRequest>(CHAT_REQUEST_CHANNEL);
    auto voice_out = make_bounded_channel<net::OutgoingVoicePacket>(VOICE_OUT_CHANNEL);
    auto connect_abort = make_bounded_channel<std::monostate>(1);

    NetHandle handle;
    handle.events = std::move(events.receiver);
    handle.chat_events = std::move(chat_events.receiver);
    handle.voice_in = std::move(voice_in.receiver);
    handle.commands = std::move(commands.sender);
    handle.chat_requests = std::move(chat_requests.sender);
    handle.voice_out = std::move(voice_out.sender);
    handle.connect_abort = std::move(connect_abort.sender);

    ends = NetThreadEnds {
        std::move(events.sender),
        std::move(chat_events.sender),
        std::move(voice_in.sender),
        std::move(commands.receiver),
        std::move(chat_requests.receiver),
        std::move(voice_out.receiver),
        std::move(connect_abort.receiver),
    };
    return handle;
}

namespace {

// None when the system refuses one; the thread then reports its end.
std::shared_ptr<asio::io_context> make_net_runtime()
{
    try {
        return std::make_shared<asio::io_context>(1);
    } catch (const std::exception& error) {
        TLOG_ERROR("client::net_thread", "network runtime failed: {}", error.what());
        return nullptr;
    }
}

void report_thread_end(Sender<NetEvent>& fault_report)
{
    (void)fault_report.try_send(net_event::Disconnected { "network thread ended" });
}

} // namespace

NetHandle spawn_net_thread(ConnectTarget target, std::optional<SecretString> login_token)
{
    NetThreadEnds ends;
    NetHandle handle = make_net_channels(ends);
    handle.runtime = make_net_runtime();
    try {
        handle.thread = std::thread(
            run_net_thread, handle.runtime, std::move(target), std::move(login_token), std::move(ends));
    } catch (const std::system_error&) {
        os::panic("spawn net thread");
    }
    return handle;
}

void run_net_thread(std::shared_ptr<asio::io_context> runtime, ConnectTarget target,
    std::optional<SecretString> login_token, NetThreadEnds ends)
{
    os::set_current_thread_name("net");
    os::prepare_thread_for_fault_reports();
    // Kept apart from the session's ends, so that a session that failed can
    // still be reported.
    Sender<NetEvent> fault_report = ends.events;
    if (!runtime) {
        report_thread_end(fault_report);
        return;
    }
    run_session_on_runtime(*runtime,
        run_net_session(std::move(target), std::move(login_token), std::move(ends)), std::move(fault_report));
}

void run_session_on_own_runtime(asio::awaitable<void> session, Sender<NetEvent> fault_report)
{
    auto const runtime = make_net_runtime();
    if (!runtime) {
        report_thread_end(fault_report);
        return;
    }
    run_session_on_runtime(*runtime, std::move(session), std::move(fault_report));
}

void run_session_on_runtime(asio::io_context& runtime, asio::awaitable<void> session, Sender<NetEvent> fault_report)
{
    bool session_ended = false;
    try {
        asio::co_spawn(runtime, std::move(session), [&](std::exception_ptr failure) {
            session_ended = !failure;
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    TLOG_ERROR("client::net_thread", "network session failed: {}", error.what());
                } catch (...) {
                    TLOG_ERROR("client::net_thread", "network session failed");
                }
            }
            // Whatever the session left running stops with the runtime.
            runtime.stop();
        });
        runtime.run();
    } catch (const std::exception& error) {
        TLOG_ERROR("client::net_thread", "network runtime failed: {}", error.what());
    }
    if (!session_ended)
        report_thread_end(fault_report);
}

TakeResult<NetEvent> try_recv_net_event(NetHandle& handle)
{
    return handle.events.try_receive();
}

TakeResult<ChatEvent> try_recv_chat_event(NetHandle& handle)
{
    return handle.chat_events.try_receive();
}

TakeResult<net::VoiceServerPacket> try_recv_voice_packet(NetHandle& handle)
{
    return handle.voice_in.try_receive();
}

void send_client_message(NetHandle& handle, net::ClientReliable message)
{
    (void)handle.commands.try_send(net_command::Reliable { std::move(message) });
}

void send_dock(NetHandle& handle)
{
    send_client_message(handle, net::client_reliable::Dock {});
}

void send_jump(NetHandle& handle)
{
    send_client_message(handle, net::client_reliable::Jump {});
}

void send_warp(NetHandle& handle, net::PoiTarget target)
{
    send_client_message(handle, net::client_reliable::Warp { std::move(target) });
}

void shutdown_net_thread(NetHandle& handle)
{
    (void)handle.commands.try_send(net_command::Close {});
    (void)handle.connect_abort.try_send(std::monostate {});
    if (handle.thread.joinable())
        handle.thread.join();
}

void push_chat_event(Sender<ChatEvent>& channel, bool& events_lost, ChatEvent event)
{
    if (events_lost) {
        if (!channel.try_send(chat_event::EventsLost {}))
            return; // still no room: this event is lost too, and the marker stays due
        events_lost = false;
    }
    if (!channel.try_send(std::move(event)))
        events_lost = true;
}

namespace {

// How a turn of the session's loop ends.
enum class Turn : uint8_t {
    go_on,
    say_goodbye,  // the main thread asked to close
    close_at_once, // the connection or the main thread's end is gone
};

// The session's state while its loop runs.
struct Session {
    GameConnection connection;
    NetThreadEnds ends;
    bool events_lost = false;
    bool chat_requests_open = true;
    bool voice_out_open = true;

    // Queues an event for the main thread without waiting; false when the
    // main thread has let go of the channel.
    bool report(NetEvent event) { return static_cast<bool>(ends.events.try_send(std::move(event))); }
};

Turn handle_connection_event(Session& session, ConnectionEvent event)
{
    bool reported = true;
    std::visit(
        [&](auto& item) {
            using Item = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<Item, connection_event::Reliable>) {
                reported = session.report(net_event::Reliable { std::move(item.message) });
            } else if constexpr (std::is_same_v<Item, connection_event::Snapshot>) {
                reported = session.report(net_event::Snapshot { std::move(item.snapshot) });
            } else if constexpr (std::is_same_v<Item, connection_event::CharacterSnapshot>) {
                reported = session.report(net_event::CharacterSnapshot { std::move(item.message) });
            } else if constexpr (std::is_same_v<Item, connection_event::Voice>) {
                (void)session.ends.voice_in.try_send(std::move(item.packet)); // late voice is dropped
            } else if constexpr (std::is_same_v<Item, connection_event::ChatLaneOpened>) {
                push_chat_event(session.ends.chat_events, session.events_lost, chat_event::LaneOpened { item.generation });
            } else if constexpr (std::is_same_v<Item, connection_event::Chat>) {
                push_chat_event(session.ends.chat_events, session.events_lost,
                    chat_event::Message { std::move(item.message), item.generation });
            } else if constexpr (std::is_same_v<Item, connection_event::ChatLaneClosed>) {
                push_chat_event(session.ends.chat_events, session.events_lost,
                    chat_event::LaneClosed { std::move(item.reason), item.generation });
            } else {
                (void)session.report(net_event::Disconnected { std::move(item.reason) });
                reported = false;
            }
        },
        event);
    return reported ? Turn::go_on : Turn::close_at_once;
}

void handle_chat_request(Session& session, net::ChatRequest request)
{
    // The request stays here until the lane has taken a copy of it, so that
    // a refusal can hand it back whole.
    net::ChatRequest copy = request;
    Result<void> queued = send_chat_lane_request(session.connection, std::move(copy));
    if (!queued) {
        push_chat_event(session.ends.chat_events, session.events_lost,
            chat_event::RequestFailed { queued.error().message(), std::move(request) });
    }
}

asio::awaitable<Turn> handle_command(Session& session, NetCommand command)
{
    if (auto* ship = std::get_if<net_command::ShipInput>(&command)) {
        (void)send_ship_input(session.connection, ship->tick, ship->input);
        co_return Turn::go_on;
    }
    if (auto* character = std::get_if<net_command::CharacterInput>(&command)) {
        (void)send_character_input(session.connection, character->input);
        co_return Turn::go_on;
    }
    if (auto* reliable = std::get_if<net_command::Reliable>(&command)) {
        Result<void> written = co_await send_reliable_message(session.connection, reliable->message);
        if (written)
            co_return Turn::go_on;
        // A message the server never got leaves the game state out of step
        // with it: the session ends rather than go on as if it had arrived.
        std::string reason = "send failed: " + written.error().one_line();
        (void)session.report(net_event::Disconnected { std::move(reason) });
        co_return Turn::close_at_once;
    }
    co_return Turn::say_goodbye;
}

// One turn: the first ready source, tried in a random order, is handled to
// its end. Nothing handled: none was ready.
asio::awaitable<std::optional<Turn>> try_one_source(Session& session, PeriodicTimer& round_trip)
{
    for (size_t source : random_order<5>()) {
        switch (source) {
        case 0: {
            std::optional<ConnectionEvent> event = try_next_connection_event(session.connection);
            if (event)
                co_return handle_connection_event(session, std::move(*event));
            break;
        }
        case 1: {
            TakeResult<NetCommand> command = session.ends.commands.try_receive();
            if (command) {
                Turn const turn = co_await handle_command(session, std::move(*command));
                co_return turn;
            }
            if (command.error() == NothingTaken::closed)
                co_return Turn::say_goodbye; // every sender gone counts as a close
            break;
        }
        case 2: {
            if (!session.chat_requests_open)
                break;
            TakeResult<net::ChatRequest> request = session.ends.chat_requests.try_receive();
            if (request) {
                handle_chat_request(session, std::move(*request));
                co_return Turn::go_on;
            }
            session.chat_requests_open = request.error() != NothingTaken::closed;
            break;
        }
        case 3: {
            if (!session.voice_out_open)
                break;
            TakeResult<net::OutgoingVoicePacket> packet = session.ends.voice_out.try_receive();
            if (packet) {
                (void)send_voice_datagram(session.connection, *packet);
                co_return Turn::go_on;
            }
            session.voice_out_open = packet.error() != NothingTaken::closed;
            break;
        }
        default: {
            if (round_trip.try_tick()) {
                // A main thread that let go of its events does not stop the
                // session for a round-trip report.
                (void)session.report(net_event::RoundTripTime { round_trip_estimate(session.connection) });
                co_return Turn::go_on;
            }
            break;
        }
        }
    }
    co_return std::nullopt;
}

asio::awaitable<void> wait_for_any_source(Session& session, PeriodicTimer& round_trip)
{
    std::vector<asio::awaitable<void>> waits;
    waits.push_back(wait_for_connection_event(session.connection));
    waits.push_back(session.ends.commands.wait_ready());
    // A closed channel is ready for ever; it has nothing to give, so it is
    // no longer waited on.
    waits.push_back(session.chat_requests_open ? session.ends.chat_requests.wait_ready() : wait_forever());
    waits.push_back(session.voice_out_open ? session.ends.voice_out.wait_ready() : wait_forever());
    waits.push_back(round_trip.wait_due());
    co_await wait_any(std::move(waits));
}

// Lets the endpoint put the close on the wire before it goes.
asio::awaitable<void> flush_close(GameConnection& connection)
{
    co_await connection.endpoint->wait_idle(CLOSE_FLUSH_LIMIT);
}

asio::awaitable<void> open_into(const ConnectTarget& target, std::optional<Result<GameConnection>>& out)
{
    Result<GameConnection> opened = co_await open_game_connection(target);
    out.emplace(std::move(opened));
}

// Connects, unless the handle is closed first: then the attempt is abandoned
// at once and nothing comes back.
asio::awaitable<std::optional<Result<GameConnection>>> connect_or_abort(const ConnectTarget& target,
    Receiver<std::monostate>& abort)
{
    std::optional<Result<GameConnection>> opened;
    std::vector<asio::awaitable<void>> waits;
    waits.push_back(open_into(target, opened));
    waits.push_back(abort.wait_ready());
    co_await wait_any(std::move(waits));
    co_return opened;
}

} // namespace

asio::awaitable<void> run_net_session(ConnectTarget target, std::optional<SecretString> login_token,
    NetThreadEnds ends)
{
    // Connect.
    std::optional<Result<GameConnection>> opened = co_await connect_or_abort(target, ends.connect_abort);
    bool const aborted = ends.connect_abort.try_receive().has_value() || ends.connect_abort.is_closed();
    ends.connect_abort = {};
    // Closed while connecting: an attempt cut short is no failure to report.
    // One that got through just before goes on, and the close command that
    // came with the abort says goodbye.
    if (!opened || (aborted && !*opened))
        co_return;
    if (!*opened) {
        std::string reason = "connect failed: " + opened->error().one_line();
        (void)ends.events.try_send(net_event::Disconnected { std::move(reason) });
        co_return;
    }
    Session session { std::move(**opened), std::move(ends) };
    opened.reset();

    // Greet the server. A session that cannot greet the server does not say
    // goodbye either.
    HelloWithToken hello { std::move(login_token) };
    Result<void> greeted = co_await send_hello(session.connection, std::move(hello));
    if (!greeted) {
        std::string reason = "hello failed: " + greeted.error().one_line();
        (void)session.report(net_event::Disconnected { std::move(reason) });
        session.connection.endpoint->close();
        co_await flush_close(session.connection);
        co_return;
    }
    if (!session.report(net_event::Connected {}))
        co_return;

    // Carry traffic until one side ends it.
    auto const executor = co_await asio::this_coro::executor;
    PeriodicTimer round_trip(executor, ROUND_TRIP_REPORT_PERIOD);
    session.events_lost = false;
    Turn turn = Turn::go_on;
    while (turn == Turn::go_on) {
        std::optional<Turn> handled = co_await try_one_source(session, round_trip);
        if (handled)
            turn = *handled;
        else
            co_await wait_for_any_source(session, round_trip);
    }

    // Close.
    if (turn == Turn::say_goodbye) {
        net::ClientReliable const goodbye = net::client_reliable::Goodbye {};
        (void)co_await send_reliable_message(session.connection, goodbye);
        co_await sleep_for(GOODBYE_PAUSE);
    }
    co_await close_connection(session.connection);
    co_await flush_close(session.connection);
}

} // namespace tervanix::client
