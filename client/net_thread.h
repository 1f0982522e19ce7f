#pragma once
// The network thread of the graphical client.
//
// spawn_net_thread starts thread "net", which runs one connection session on
// its own single-threaded Asio runtime, and returns the NetHandle that joins
// the two threads by six channels: network events, chat events and received
// voice towards the main thread; commands, chat requests and outgoing voice
// from it. The main thread never waits on them: it drains the inbound ones
// once per frame and offers to the outbound ones without waiting. Dropping or
// shutting down the handle closes the session and joins the thread.
//
// One handle owns one thread and one session; a reconnect is a new handle.

#include "client/connection.h"
#include "common/channel.h"
#include "common/secret.h"
#include "net/chat_messages.h"
#include "net/client_messages.h"
#include "net/server_datagrams.h"
#include "net/server_messages.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace asio {
class io_context;
}

namespace tervanix::client {

// One item of the network event channel.
namespace net_event {

struct Reliable {
    net::ServerReliable message;
};
// The hello has been written; the first event of a session that connected.
struct Connected { };
struct Snapshot {
    net::Snapshot snapshot;
};
struct CharacterSnapshot {
    CharacterSnapshotMessage message;
};
// Every 500 ms while the session runs.
struct RoundTripTime {
    std::chrono::nanoseconds rtt { 0 };
};
// The session ended by itself; always its last event. A session closed by
// the main thread sends none.
struct Disconnected {
    std::string reason;
};

} // namespace net_event

using NetEvent = std::variant<net_event::Reliable, net_event::Connected, net_event::Snapshot,
    net_event::CharacterSnapshot, net_event::RoundTripTime, net_event::Disconnected>;

// One item of the command channel.
namespace net_command {

struct ShipInput {
    uint64_t tick = 0;
    net::FlightInput input;
};
struct CharacterInput {
    net::client_datagram::CharacterInput input;
};
struct Reliable {
    net::ClientReliable message;
};
// Goodbye, a short pause, and the close.
struct Close { };

} // namespace net_command

using NetCommand = std::variant<net_command::ShipInput, net_command::CharacterInput, net_command::Reliable,
    net_command::Close>;

// One item of the chat event channel.
namespace chat_event {

struct Message {
    net::ChatServerMessage message;
    uint64_t generation = 0;
};
struct LaneOpened {
    uint64_t generation = 0;
};
struct LaneClosed {
    std::string reason;
    uint64_t generation = 0;
};
// Chat events were dropped for lack of room; it stands where the first of them
// would have stood.
struct EventsLost { };
// A chat request could not be queued on the chat lane; it comes back whole.
struct RequestFailed {
    std::string reason;
    net::ChatRequest request;
};

} // namespace chat_event

using ChatEvent = std::variant<chat_event::Message, chat_event::LaneOpened, chat_event::LaneClosed,
    chat_event::EventsLost, chat_event::RequestFailed>;

// Capacities of the bounded channels.
inline constexpr size_t CHAT_EVENT_CHANNEL = 128;
inline constexpr size_t VOICE_IN_CHANNEL = 8;
inline constexpr size_t CHAT_REQUEST_CHANNEL = 64;
inline constexpr size_t VOICE_OUT_CHANNEL = 8;

// How often the session reports the round-trip estimate.
inline constexpr std::chrono::milliseconds ROUND_TRIP_REPORT_PERIOD { 500 };
// The pause between the goodbye and the close.
inline constexpr std::chrono::milliseconds GOODBYE_PAUSE { 150 };
// How long the endpoint may take to put the close on the wire.
inline constexpr std::chrono::milliseconds CLOSE_FLUSH_LIMIT { 250 };

// The main thread's handle of thread "net". Its fields are public for the
// code that drains and feeds the channels; the operations below are the
// usual way.
struct NetHandle {
    // Shared with thread "net", and dropped after every channel end below:
    // an offer from this thread wakes the session by posting to the runtime,
    // and the session can end while that post is under way.
    std::shared_ptr<asio::io_context> runtime;
    Receiver<NetEvent> events;
    Receiver<ChatEvent> chat_events;
    Receiver<net::VoiceServerPacket> voice_in;
    Sender<NetCommand> commands;
    Sender<net::ChatRequest> chat_requests;
    Sender<net::OutgoingVoicePacket> voice_out;
    std::thread thread; // not joinable once shut down
    // Cuts a connection attempt short when the handle is closed.
    Sender<std::monostate> connect_abort;

    NetHandle() = default;
    NetHandle(NetHandle&&) noexcept = default;
    // Shuts down what this handle ran before taking over the other's.
    NetHandle& operator=(NetHandle&& other) noexcept;
    // Shuts a running thread down first.
    ~NetHandle();
};

// The network thread's ends of the six channels, in the order they are made.
struct NetThreadEnds {
    Sender<NetEvent> events;
    Sender<ChatEvent> chat_events;
    Sender<net::VoiceServerPacket> voice_in;
    Receiver<NetCommand> commands;
    Receiver<net::ChatRequest> chat_requests;
    Receiver<net::OutgoingVoicePacket> voice_out;
    Receiver<std::monostate> connect_abort;
};

// Makes the six channels: the handle's ends come back (with no thread yet),
// the thread's ends go into `ends`.
NetHandle make_net_channels(NetThreadEnds& ends);

// Makes the channels and starts thread "net"; returns before anything is
// connected. A thread the system refuses stops the program ("spawn net thread").
NetHandle spawn_net_thread(ConnectTarget target, std::optional<SecretString> login_token);

// The thread's body: the session on the handle's current-thread runtime,
// which then stops whatever the session left running. A fault of the runtime
// or the session, or no runtime, reaches the main thread as
// Disconnected("network thread ended").
void run_net_thread(std::shared_ptr<asio::io_context> runtime, ConnectTarget target,
    std::optional<SecretString> login_token, NetThreadEnds ends);

// Runs a session to its end on `runtime` and stops it. A session that fails,
// or a runtime that cannot run it, is reported on `fault_report` as
// Disconnected("network thread ended").
void run_session_on_runtime(asio::io_context& runtime, asio::awaitable<void> session, Sender<NetEvent> fault_report);

// The same on a current-thread runtime of its own, dropped at the end.
void run_session_on_own_runtime(asio::awaitable<void> session, Sender<NetEvent> fault_report);

// The session: connect, hello, the loop, the close. Everything it has to say
// goes out as NetEvents.
asio::awaitable<void> run_net_session(ConnectTarget target, std::optional<SecretString> login_token,
    NetThreadEnds ends);

// The oldest queued item of an inbound channel; never waits. NothingTaken
// tells an empty channel (more may come) from one whose network end is gone
// and whose items have all been taken.
TakeResult<NetEvent> try_recv_net_event(NetHandle& handle);
TakeResult<ChatEvent> try_recv_chat_event(NetHandle& handle);
TakeResult<net::VoiceServerPacket> try_recv_voice_packet(NetHandle& handle);

// Pushes one reliable message as a command; never waits, and a command the
// ended thread can no longer take is dropped.
void send_client_message(NetHandle& handle, net::ClientReliable message);
void send_dock(NetHandle& handle);
void send_jump(NetHandle& handle);
void send_warp(NetHandle& handle, net::PoiTarget target);

// Pushes the close, cuts a connection attempt short and waits for the thread
// to end. The channel ends stay, so what was queued can still be taken. A
// second call returns at once.
void shutdown_net_thread(NetHandle& handle);

// Puts one chat event on the chat event channel without waiting. A full
// channel drops the event and sets `events_lost`; the next event that fits is
// preceded by one EventsLost marker, however many were dropped.
void push_chat_event(Sender<ChatEvent>& channel, bool& events_lost, ChatEvent event);

} // namespace tervanix::client
