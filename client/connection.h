#pragma once
// One game connection to the universe server: a QUIC connection with one
// reliable stream that the client opens, unreliable datagrams both ways, and
// chat lanes, streams that the server opens.
//
// open_game_connection starts the connection's tasks (the reliable stream's
// reader and forwarder, the datagram reader, the chat accept task and each
// lane's forwarder and writer); they hand everything they read to three
// queues that next_connection_event takes from. The tasks run on the caller's
// executor and share only thread-safe queues, atomics and the chat lane slot's
// mutex, so a connection also works on a multi-threaded io_context (the
// headless bots). Its owner (the network thread's session, or a bot) calls
// the operations below from one coroutine at a time.

#include "common/channel.h"
#include "common/error.h"
#include "common/secret.h"
#include "net/byte_stream.h"
#include "net/chat_messages.h"
#include "net/client_messages.h"
#include "net/framing.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"
#include "platform/quic/quic.h"

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace tervanix::client {

// What a connection connects to.
struct ConnectTarget {
    std::string tls_server_name; // presented in the handshake and matched against the certificate
    asio::ip::udp::endpoint server_addr; // its family also chooses the local bind address
    bool insecure = false; // the development mode that does not judge the certificate
};

// The payload of the character variant of the server's datagram.
using CharacterSnapshotMessage = decltype(net::server_datagram::Character::value);

// The largest payload of one frame on a chat lane, both ways.
inline constexpr size_t CHAT_FRAME_LIMIT = 8192;
// Requests waiting for one lane's writer.
inline constexpr size_t CHAT_LANE_QUEUE = 64;
// Chat events waiting for the connection's owner.
inline constexpr size_t CHAT_QUEUE = 128;
// Received voice packets waiting for the connection's owner.
inline constexpr size_t VOICE_QUEUE = 8;

// What the connection's tasks hand to its owner.
namespace connection_event {

struct Reliable {
    net::ServerReliable message;
};
struct Snapshot {
    net::Snapshot snapshot;
};
struct CharacterSnapshot {
    CharacterSnapshotMessage message;
};
struct Voice {
    net::VoiceServerPacket packet;
};
// The server opened a chat stream; generations count 1, 2, 3... per connection.
struct ChatLaneOpened {
    uint64_t generation = 0;
};
struct Chat {
    net::ChatServerMessage message;
    uint64_t generation = 0;
};
struct ChatLaneClosed {
    std::string reason;
    uint64_t generation = 0;
};
// A task of the connection ended, and with it the connection's use.
struct Ended {
    std::string reason;
};

} // namespace connection_event

using ConnectionEvent = std::variant<connection_event::Reliable, connection_event::Snapshot,
    connection_event::CharacterSnapshot, connection_event::Voice, connection_event::ChatLaneOpened,
    connection_event::Chat, connection_event::ChatLaneClosed, connection_event::Ended>;

// The current chat lane: its generation and the only lasting sender of its
// request queue. Dropping it closes the queue, and the lane's writer ends once
// it has written what was queued.
struct ChatLane {
    uint64_t generation = 0;
    Sender<net::ChatRequest> requests;
};

// Shared by the connection's owner, the chat accept task and every lane's
// tasks. The lock is held only to look at, take, store or copy the lane.
struct ChatLaneSlot {
    std::mutex lock;
    std::optional<ChatLane> lane; // none until the server opens a chat stream
};

struct GameConnection {
    std::shared_ptr<quic::Endpoint> endpoint; // declared first: its end ends everything below
    quic::Connection connection;
    Receiver<ConnectionEvent> inbound; // reliable messages and snapshots, unbounded
    Receiver<ConnectionEvent> chat;    // CHAT_QUEUE events of the chat lanes
    Receiver<net::VoiceServerPacket> voice; // VOICE_QUEUE packets
    std::shared_ptr<ChatLaneSlot> chat_lane;
    std::unique_ptr<net::ByteStreamWriter> reliable_send;
};

// The local address a connection to `server` binds: "0.0.0.0:0" for an IPv4
// server, "[::]:0" for an IPv6 one.
asio::ip::udp::endpoint local_bind_address(const asio::ip::udp::endpoint& server);

// Binds an endpoint, connects with the game configuration, opens the reliable
// stream and starts the connection's tasks. A failed handshake carries the
// context "connecting"; a server name the transport refuses does not.
asio::awaitable<Result<GameConnection>> open_game_connection(const ConnectTarget& target);
// The same with a game configuration built beforehand (its `insecure` is the
// one that counts): many connections can share one, and with it one copy of
// the system trust store.
asio::awaitable<Result<GameConnection>> open_game_connection(const ConnectTarget& target,
    const quic::ClientConfig& config);

// The two forms of the hello: the graphical client's (an empty name and the
// remembered login's token, if any) and the headless bot's (a pilot name and
// no token).
struct HelloWithToken {
    std::optional<SecretString> login_token;
};
struct HelloWithName {
    std::string pilot_name;
};
using HelloForm = std::variant<HelloWithToken, HelloWithName>;

asio::awaitable<Result<void>> send_hello(GameConnection& connection, HelloForm form);

// Writes one message as one frame on the reliable stream; returns once the
// stream has taken it.
asio::awaitable<Result<void>> send_reliable_message(GameConnection& connection, const net::ClientReliable& message);

// The next item of the three queues, trying them in a random order each
// time. When none has an item, a closed queue gives Ended: "connection task
// ended", "chat accept task ended" or "voice receive task ended".
asio::awaitable<ConnectionEvent> next_connection_event(GameConnection& connection);
// The same without waiting: nothing when all three queues are empty.
std::optional<ConnectionEvent> try_next_connection_event(GameConnection& connection);
// Returns once one of the three queues has an item or has closed.
asio::awaitable<void> wait_for_connection_event(GameConnection& connection);

// Datagrams; none of these waits.
Result<void> send_ship_input(GameConnection& connection, uint64_t tick, const net::FlightInput& input);
Result<void> send_character_input(GameConnection& connection, const net::client_datagram::CharacterInput& input);

enum class VoiceSend : uint8_t {
    sent,
    too_large, // larger than the free room of the outgoing datagram buffer: not sent
};
Result<VoiceSend> send_voice_datagram(GameConnection& connection, const net::OutgoingVoicePacket& packet);

// The transport's smoothed round-trip time, or its latest sample before there
// is a smoothed one.
std::chrono::nanoseconds round_trip_estimate(const GameConnection& connection);

// Offers one request to the current chat lane without waiting. Fails with
// "chat lane is not available" when no lane is open, and with "chat lane
// queue: " and the queue's refusal ("no available capacity", "channel closed").
Result<void> send_chat_lane_request(GameConnection& connection, net::ChatRequest request);

// Cuts the chat lane, finishes the reliable stream (a failure is ignored) and
// closes the connection with code 0 and "bye". Nothing here waits for the
// network.
asio::awaitable<void> close_connection(GameConnection& connection);

// ---- the tasks, for the tests of their parts ----

// What the two tasks of one chat lane share.
struct ChatLaneContext {
    uint64_t generation = 0;
    std::shared_ptr<std::atomic<uint64_t>> lane_counter; // the newest accepted generation
    std::atomic<bool> end_reported = false; // the lane's end has been reported by one of its tasks
    std::shared_ptr<ChatLaneSlot> slot;
    Sender<ConnectionEvent> chat;
};

// Ends a lane once: empties the slot if it still holds this lane and reports
// ChatLaneClosed, unless the lane was replaced or its other task reported first.
asio::awaitable<void> retire_chat_lane(std::string reason, std::shared_ptr<ChatLaneContext> lane);

} // namespace tervanix::client
