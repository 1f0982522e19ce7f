/*
 * Opens the QUIC connection to the game server and turns what arrives on it into
 * `ConnectionEvent`s. Detached coroutines read the reliable stream, the datagrams and the chat
 * streams and fill three queues, which `next_connection_event` merges for the owner of the
 * `GameConnection`. Each chat stream the server opens is a lane with a generation number; a shared
 * counter tells the tasks of an older lane to stop. `open_game_connection` must come first, as the
 * sending and receiving functions use the streams, queues and lane slot it fills in.
 */
#include "client/connection.h"

#include "common/logging.h"
#include "net/quic_config.h"
#include "net/quic_stream.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include <array>
#include <vector>

namespace tervanix::client {

namespace {

// The tasks take what they use as parameters: a coroutine keeps its
// parameters in its frame for as long as it runs.

asio::awaitable<void> forward_reliable_messages(net::FrameReceiver<net::ServerReliable> frames,
    Sender<ConnectionEvent> inbound)
{
    for (;;) {
        net::FrameEvent<net::ServerReliable> event = co_await frames.receive();
        // Anything but a message is final: a closed or failed stream gives one Ended event, and
        // the task stops after it.
        bool const last = !std::holds_alternative<net::FrameMessage<net::ServerReliable>>(event);
        ConnectionEvent out;
        if (auto* message = std::get_if<net::FrameMessage<net::ServerReliable>>(&event))
            out = connection_event::Reliable { std::move(message->message) };
        else if (std::holds_alternative<net::FrameClosed>(event))
            out = connection_event::Ended { "server closed the reliable stream" };
        else
            out = connection_event::Ended { std::move(std::get<net::FrameFailed>(event).reason) };
        // Never waits: the inbound queue is unbounded. Closed: its owner is gone.
        if (!inbound.try_send(std::move(out)) || last)
            co_return;
    }
}

// The connection's datagrams, until the connection ends or no one takes them.
asio::awaitable<void> run_datagram_reader(quic::Connection connection, Sender<ConnectionEvent> inbound,
    Sender<net::VoiceServerPacket> voice)
{
    for (;;) {
        Result<std::vector<uint8_t>> datagram = co_await connection.read_datagram();
        if (!datagram) {
            (void)inbound.try_send(connection_event::Ended { datagram.error().one_line() });
            co_return;
        }
        auto decoded = net::decode_server_datagram(*datagram);
        // A datagram that cannot be decoded costs only itself: it is logged and the loop goes on,
        // while a failed read ends the task.
        if (!decoded) {
            TLOG_DEBUG("client::connection", "bad datagram: {}", decoded.error().display());
            continue;
        }
        // Used by the two kinds that go to the inbound queue. Voice has its own queue and goes
        // straight to the next datagram, so a closed voice queue does not stop this task.
        ConnectionEvent event;
        if (auto* snapshot = std::get_if<net::server_datagram::Snapshot>(&*decoded)) {
            event = connection_event::Snapshot { std::move(snapshot->value) };
        } else if (auto* character = std::get_if<net::server_datagram::Character>(&*decoded)) {
            event = connection_event::CharacterSnapshot { std::move(character->value) };
        } else {
            // Late voice is worth nothing: a full queue drops the packet.
            (void)voice.try_send(std::move(std::get<net::server_datagram::Voice>(*decoded).value));
            continue;
        }
        if (!inbound.try_send(std::move(event)))
            co_return;
    }
}

asio::awaitable<void> forward_chat_messages(quic::RecvStream stream, std::shared_ptr<ChatLaneContext> lane)
{
    auto const executor = co_await asio::this_coro::executor;
    auto frames = net::spawn_bounded_frame_reader<net::ChatServerMessage>(executor,
        net::byte_stream_reader(std::move(stream)), CHAT_FRAME_LIMIT, &net::decode_chat_server_message);
    for (;;) {
        net::FrameEvent<net::ChatServerMessage> event = co_await frames.receive();
        // A replaced lane's tasks end without a word.
        if (lane->lane_counter->load() != lane->generation)
            co_return;
        if (auto* message = std::get_if<net::FrameMessage<net::ChatServerMessage>>(&event)) {
            ConnectionEvent chat = connection_event::Chat { std::move(message->message), lane->generation };
            // Waits for room when the chat queue is full, so a slow owner holds back the reading
            // of chat instead of losing messages; the bounded frame reader above keeps the backlog
            // limited.
            auto sent = co_await lane->chat.send(std::move(chat));
            if (!sent)
                co_return;
            continue;
        }
        std::string reason = std::holds_alternative<net::FrameClosed>(event)
            ? std::string("server closed the chat stream")
            : std::move(std::get<net::FrameFailed>(event).reason);
        co_await retire_chat_lane(std::move(reason), std::move(lane));
        co_return;
    }
}

asio::awaitable<void> run_chat_lane_writer(Receiver<net::ChatRequest> requests, quic::SendStream stream,
    std::shared_ptr<ChatLaneContext> lane)
{
    std::unique_ptr<net::ByteStreamWriter> writer = net::byte_stream_writer(std::move(stream));
    for (;;) {
        std::optional<net::ChatRequest> request = co_await requests.receive();
        // The slot let go of the lane (retired, replaced or cut) and what was
        // queued has been written; a replaced lane writes nothing more.
        if (!request || lane->lane_counter->load() != lane->generation) {
            (void)co_await writer->finish();
            co_return;
        }
        std::vector<uint8_t> const payload = net::encode_chat_request(*request);
        Result<void> written = co_await net::write_frame(*writer, payload, CHAT_FRAME_LIMIT);
        if (!written) {
            std::string reason = written.error().message();
            co_await retire_chat_lane(std::move(reason), std::move(lane));
            co_return;
        }
    }
}

// The chat accept task: every stream the server opens becomes the current lane.
asio::awaitable<void> accept_chat_streams(quic::Connection connection, std::shared_ptr<ChatLaneSlot> slot,
    Sender<ConnectionEvent> chat)
{
    auto const executor = co_await asio::this_coro::executor;
    auto const lane_counter = std::make_shared<std::atomic<uint64_t>>(0);
    for (;;) {
        Result<quic::BiStream> stream = co_await connection.accept_bi();
        if (!stream)
            co_return; // the connection ended; the lanes and the owner notice it themselves
        // The first stream gets generation 0 + 1 = 1. Raising the shared counter is what makes the
        // previous lane's tasks stop at their next check, even before the slot below is changed.
        uint64_t const generation = lane_counter->fetch_add(1) + 1;
        ChannelEnds<net::ChatRequest> queue = make_bounded_channel<net::ChatRequest>(CHAT_LANE_QUEUE);

        // Moved out under the lock and destroyed after it, so the work of closing the old queue is
        // not done while the slot is locked.
        std::optional<ChatLane> replaced;
        {
            std::lock_guard lock(slot->lock);
            replaced = std::move(slot->lane);
            slot->lane = ChatLane { generation, std::move(queue.sender) };
        }
        replaced.reset(); // the previous lane's queue closes, whatever its generation

        // Queued before the lane's tasks start, so the owner sees ChatLaneOpened ahead of any Chat
        // or ChatLaneClosed of the same generation. Requests offered in the meantime wait in the
        // lane's queue until the writer runs.
        ConnectionEvent opened = connection_event::ChatLaneOpened { generation };
        auto sent = co_await chat.send(std::move(opened));
        if (!sent)
            co_return; // no one takes chat events any more

        auto lane = std::make_shared<ChatLaneContext>();
        lane->generation = generation;
        lane->lane_counter = lane_counter;
        lane->slot = slot;
        lane->chat = chat;
        asio::co_spawn(executor, forward_chat_messages(std::move(stream->recv), lane), asio::detached);
        asio::co_spawn(executor, run_chat_lane_writer(std::move(queue.receiver), std::move(stream->send), lane),
            asio::detached);
    }
}

} // namespace

// The socket has to be of the server's address family; port 0 lets the system pick a free port.
asio::ip::udp::endpoint local_bind_address(const asio::ip::udp::endpoint& server)
{
    if (server.address().is_v6())
        return { asio::ip::address_v6::any(), 0 };
    return { asio::ip::address_v4::any(), 0 };
}

asio::awaitable<Result<GameConnection>> open_game_connection(const ConnectTarget& target)
{
    Result<quic::ClientConfig> config = net::game_client_config(target.insecure);
    if (!config)
        co_return std::unexpected(std::move(config).error());
    co_return co_await open_game_connection(target, *config);
}

// Each step whose failure is returned comes before the first task is spawned, so an error return
// leaves no reader behind. `target` and `config` are held by reference and must outlive the
// awaited call.
asio::awaitable<Result<GameConnection>> open_game_connection(const ConnectTarget& target,
    const quic::ClientConfig& config)
{
    auto const executor = co_await asio::this_coro::executor;
    GameConnection out;

    Result<std::shared_ptr<quic::Endpoint>> endpoint = quic::Endpoint::bind(executor, local_bind_address(target.server_addr));
    if (!endpoint)
        co_return std::unexpected(std::move(endpoint).error());
    out.endpoint = std::move(*endpoint);

    // A name the transport cannot use is refused before anything is sent,
    // and is not a failure of connecting.
    Result<void> name = quic::check_server_name(target.tls_server_name);
    if (!name)
        co_return std::unexpected(std::move(name).error());

    Result<quic::Connection> connection = co_await out.endpoint->connect(config, target.server_addr,
        target.tls_server_name);
    if (!connection)
        co_return std::unexpected(std::move(connection).error().context("connecting"));
    out.connection = std::move(*connection);

    Result<quic::BiStream> reliable = co_await out.connection.open_bi();
    if (!reliable)
        co_return std::unexpected(std::move(reliable).error());

    ChannelEnds<ConnectionEvent> inbound = make_unbounded_channel<ConnectionEvent>();
    ChannelEnds<net::VoiceServerPacket> voice = make_bounded_channel<net::VoiceServerPacket>(VOICE_QUEUE);
    auto frames = net::spawn_frame_reader<net::ServerReliable>(executor, net::byte_stream_reader(std::move(reliable->recv)),
        &net::decode_server_reliable);
    // The inbound sender is copied into this task and moved into the next, so none stays behind in
    // this function and the queue can close once both tasks are gone.
    asio::co_spawn(executor, forward_reliable_messages(std::move(frames), inbound.sender), asio::detached);
    asio::co_spawn(executor, run_datagram_reader(out.connection, std::move(inbound.sender), std::move(voice.sender)),
        asio::detached);
    ChannelEnds<ConnectionEvent> chat = make_bounded_channel<ConnectionEvent>(CHAT_QUEUE);
    out.chat_lane = std::make_shared<ChatLaneSlot>();
    asio::co_spawn(executor, accept_chat_streams(out.connection, out.chat_lane, std::move(chat.sender)), asio::detached);

    out.inbound = std::move(inbound.receiver);
    out.voice = std::move(voice.receiver);
    out.chat = std::move(chat.receiver);
    out.reliable_send = net::byte_stream_writer(std::move(reliable->send));
    co_return out;
}

asio::awaitable<Result<void>> send_hello(GameConnection& connection, HelloForm form)
{
    // The form decides the kind of hello: a name makes a bot's, otherwise the login token makes a
    // graphical client's. The contents can be moved out because `form` is this call's own copy.
    net::ClientReliable hello = std::holds_alternative<HelloWithName>(form)
        ? net::hello_for_bot(std::move(std::get<HelloWithName>(form).pilot_name))
        : net::hello_for_graphical_client(std::move(std::get<HelloWithToken>(form).login_token));
    co_return co_await send_reliable_message(connection, hello);
}

asio::awaitable<Result<void>> send_reliable_message(GameConnection& connection, const net::ClientReliable& message)
{
    // The encoding may carry a secret: it is wiped when dropped.
    SecretBytes const payload = net::encode_client_message(message);
    co_return co_await net::write_frame(*connection.reliable_send, payload.bytes(), net::MAX_FRAME_LEN);
}

std::optional<ConnectionEvent> try_next_connection_event(GameConnection& connection)
{
    // Items come before ends: when the connection dies, the task that saw it
    // die has usually queued the transport's own description, which tells the
    // player more than the closing of a queue does.
    std::optional<ConnectionEvent> end;
    // A random order on each call keeps a busy queue from starving the other two, as the first
    // item found is returned.
    for (size_t queue : random_order<3>()) {
        switch (queue) {
        case 0: {
            TakeResult<ConnectionEvent> event = connection.inbound.try_receive();
            if (event)
                return std::move(*event);
            // The end is remembered, not returned, so the remaining queues are still looked at:
            // with inbound closed and a message waiting in chat, the message comes out whichever
            // is polled first. `!end` keeps the text of the first closed queue met.
            if (event.error() == NothingTaken::closed && !end)
                end = connection_event::Ended { "connection task ended" };
            break;
        }
        case 1: {
            TakeResult<ConnectionEvent> event = connection.chat.try_receive();
            if (event)
                return std::move(*event);
            if (event.error() == NothingTaken::closed && !end)
                end = connection_event::Ended { "chat accept task ended" };
            break;
        }
        default: {
            TakeResult<net::VoiceServerPacket> packet = connection.voice.try_receive();
            if (packet)
                return connection_event::Voice { std::move(*packet) };
            if (packet.error() == NothingTaken::closed && !end)
                end = connection_event::Ended { "voice receive task ended" };
            break;
        }
        }
    }
    // No value means that the three queues were open and had nothing to take.
    return end;
}

asio::awaitable<void> wait_for_connection_event(GameConnection& connection)
{
    std::vector<asio::awaitable<void>> waits;
    waits.push_back(connection.inbound.wait_ready());
    waits.push_back(connection.chat.wait_ready());
    waits.push_back(connection.voice.wait_ready());
    // Returns once one queue is ready and takes nothing out of it, so the event is still there for
    // the caller to fetch.
    co_await wait_any(std::move(waits));
}

asio::awaitable<ConnectionEvent> next_connection_event(GameConnection& connection)
{
    // Being woken does not hand over an event, so the queues are polled again after each wait.
    for (;;) {
        std::optional<ConnectionEvent> event = try_next_connection_event(connection);
        if (event)
            co_return std::move(*event);
        co_await wait_for_connection_event(connection);
    }
}

Result<void> send_ship_input(GameConnection& connection, uint64_t tick, const net::FlightInput& input)
{
    // QUIC does not retransmit datagrams, so success means the transport took the input, not that
    // the server has it.
    return connection.connection.send_datagram(
        net::encode_client_datagram(net::client_datagram::ShipInput { tick, input }));
}

Result<void> send_character_input(GameConnection& connection, const net::client_datagram::CharacterInput& input)
{
    return connection.connection.send_datagram(net::encode_client_datagram(input));
}

Result<VoiceSend> send_voice_datagram(GameConnection& connection, const net::OutgoingVoicePacket& packet)
{
    std::vector<uint8_t> const bytes = net::encode_client_datagram(
        net::client_datagram::Voice { packet.talk_spurt, packet.sequence, packet.payload });
    // A packet bigger than the space the connection reports is not sent, and `too_large` comes
    // back as a value, so the caller can tell it from a failed send. A packet of exactly that size
    // is still offered.
    if (bytes.size() > connection.connection.datagram_send_buffer_space())
        return VoiceSend::too_large;
    TRY(connection.connection.send_datagram(bytes));
    return VoiceSend::sent;
}

std::chrono::nanoseconds round_trip_estimate(const GameConnection& connection)
{
    return connection.connection.rtt();
}

Result<void> send_chat_lane_request(GameConnection& connection, net::ChatRequest request)
{
    // The lock covers just the lookup and the copy of the sender; the offer is made outside it.
    // Success means the request is queued, not written: a write that fails later can show up as a
    // ChatLaneClosed event.
    Sender<net::ChatRequest> requests;
    {
        std::lock_guard lock(connection.chat_lane->lock);
        if (!connection.chat_lane->lane)
            return make_error("chat lane is not available");
        // The copy keeps the lane's queue open for this one offer.
        requests = connection.chat_lane->lane->requests;
    }
    auto offered = requests.try_send(std::move(request));
    if (!offered)
        return make_error("chat lane queue: " + std::string(offered.error().text()));
    return {};
}

// The order matters: dropping the lane's sender lets the chat writer finish its stream, then the
// reliable stream is finished, and the connection is closed last, because nothing can be sent
// after that. Only the reliable stream's finish is waited for.
asio::awaitable<void> close_connection(GameConnection& connection)
{
    std::optional<ChatLane> cut;
    {
        std::lock_guard lock(connection.chat_lane->lock);
        cut = std::move(connection.chat_lane->lane);
        // Moving from an optional leaves it holding a moved-from lane, so it has to be emptied for
        // `send_chat_lane_request` to see that there is none.
        connection.chat_lane->lane.reset();
    }
    cut.reset();
    if (connection.reliable_send)
        (void)co_await connection.reliable_send->finish();
    connection.connection.close(0, "bye");
}

asio::awaitable<void> retire_chat_lane(std::string reason, std::shared_ptr<ChatLaneContext> lane)
{
    if (lane->lane_counter->load() != lane->generation)
        co_return; // a replaced lane reports nothing
    // The exchange is one atomic step, so when reader and writer fail together just one of them
    // sees false and goes on.
    if (lane->end_reported.exchange(true))
        co_return; // the lane's other task has reported its end
    std::optional<ChatLane> retired;
    {
        std::lock_guard lock(lane->slot->lock);
        // Checked again under the lock, because a new lane can take the slot after the counter
        // test above: with generation 1 retiring and 2 already in the slot, lane 2 stays. The slot
        // may also be empty after `close_connection`; the closing event is sent all the same.
        if (lane->slot->lane && lane->slot->lane->generation == lane->generation) {
            retired = std::move(lane->slot->lane);
            lane->slot->lane.reset();
        }
    }
    retired.reset();
    ConnectionEvent closed = connection_event::ChatLaneClosed { std::move(reason), lane->generation };
    (void)co_await lane->chat.send(std::move(closed));
}

} // namespace tervanix::client
