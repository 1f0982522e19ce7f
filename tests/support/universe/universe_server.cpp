#include "tests/support/universe/universe_server.h"

#include "common/utf8.h"
#include "net/framing.h"
#include "net/quic_stream.h"
#include "tests/support/universe/unix_clock.h"
#include "tests/support/universe/universe_chat.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace tervanix::test {

using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto tick_period = std::chrono::nanoseconds(33'333'333);
constexpr auto accept_poll = std::chrono::milliseconds(200);
// How long a kicked client has to read its kick and close by itself.
constexpr auto kick_grace = std::chrono::seconds(2);
constexpr uint64_t kick_close_code = 0;

asio::awaitable<void> sleep_for(std::chrono::nanoseconds duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

// How long a pilot is in the world before its chat lane opens, so that the
// client has taken the welcome first.
constexpr uint64_t chat_lane_delay_ticks = 3;

// One chat lane the server opened.
struct ChatLink {
    net::PilotId pilot;
    uint64_t entry = 0; // the pilot's world entry the lane was opened for
    std::unique_ptr<net::ByteStreamWriter> writer;
    std::deque<std::vector<uint8_t>> frames; // waiting for the writer
    bool writing = false;
    bool ended = false; // nothing more is read or queued; the writer finishes the lane
};

// One client connection as the server's thread keeps it.
struct Link {
    UniverseClientId id = 0;
    quic::Connection connection;
    std::string peer;
    std::unique_ptr<net::ByteStreamWriter> reliable; // once the client opened its stream
    std::deque<std::vector<uint8_t>> frames;         // waiting for the writer
    std::optional<std::string> close_reason;         // once the frames are out
    bool writing = false;
    bool ended = false;
    std::shared_ptr<ChatLink> chat;        // the open chat lane
    std::optional<uint64_t> in_world_tick; // when its pilot was first seen in the world
    bool chat_opening = false;
};

} // namespace

struct UniverseServer::State : std::enable_shared_from_this<UniverseServer::State> {
    asio::io_context* io = nullptr;
    TestUniverse universe;
    std::function<void(std::string_view)> log;
    std::map<UniverseClientId, std::shared_ptr<Link>> links; // server thread only
    bool vanished = false;                                   // server thread only
    DatagramTotals datagrams;                                // server thread only
    std::atomic<bool> stopping = false;
    std::thread acceptor;
    UniverseChat chat;                                         // server thread only
    std::map<uint64_t, std::shared_ptr<ChatLink>> chat_lanes;  // by pilot id; server thread only
    std::set<uint64_t> chat_held;                              // pilots kept without a lane
    std::optional<GmDutyDesk> gm_desk; // made at start, beside the universe

    explicit State(TestUniverse universe_)
        : universe(std::move(universe_))
    {
    }

    // Lines carry texts from the clients (names, close reasons): through the
    // display sanitiser, none of them can forge a line or steer a terminal.
    void say(std::string_view line)
    {
        if (!log)
            return;
        std::string scratch;
        log(display_safe_text(line, scratch));
    }

    // Runs `work` on the server's thread and waits for its result.
    template<typename F>
    auto on_server_thread(F work) -> decltype(work())
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        asio::post(*io, [&task] { task(); });
        return result.get();
    }

    void adopt(quic::Connection connection);
    asio::awaitable<void> serve(std::shared_ptr<Link> link);
    asio::awaitable<void> read_datagrams(std::shared_ptr<Link> link);
    asio::awaitable<void> write_frames(std::shared_ptr<Link> link);
    asio::awaitable<void> run_ticks();
    void deliver(Link& link);
    void deliver_all();
    void end_link(Link& link);

    void follow_pilot_system(Link& link);
    void sync_chat(Link& link);
    asio::awaitable<void> serve_chat_lane(std::shared_ptr<Link> link, ChatMember member, uint64_t entry);
    void queue_chat(const std::shared_ptr<ChatLink>& lane, const net::ChatServerMessage& message);
    asio::awaitable<void> write_chat(std::shared_ptr<ChatLink> lane);
    void end_chat_lane(const std::shared_ptr<ChatLink>& lane);
    // Each message to its pilot's lane; a bot keeps its direct lines.
    void route_chat(const std::vector<ChatDelivery>& deliveries);

    std::map<std::string, ChatMember, std::less<>> chat_bots;    // server thread only
    std::map<uint64_t, std::vector<std::string>> bot_direct_lines; // by bot pilot id; server thread only
    bool bot_send(std::string_view bot, net::ChatSendTarget target, std::string body);
};

std::string endpoint_text(const asio::ip::udp::endpoint& endpoint)
{
    std::string const host = endpoint.address().to_string();
    if (endpoint.address().is_v6())
        return "[" + host + "]:" + std::to_string(endpoint.port());
    return host + ":" + std::to_string(endpoint.port());
}

std::filesystem::path source_data_dir()
{
    return TERVANIX_SOURCE_DATA_DIR;
}

UniverseSettings stand_alone_universe(std::filesystem::path data_dir, std::filesystem::path assets_dir)
{
    UniverseSettings settings;
    settings.data_dir = std::move(data_dir);
    settings.assets_dir = std::move(assets_dir);
    // A newcomer can pay for a Station Charter with its starting credits,
    // and its ship arrives worn, so that the shipyard's repair has something
    // to mend.
    settings.station.charter_price = 500;
    settings.station.start_hull_fraction = 0.8f;
    // Ships near the start, so a newcomer has something to lock and look at.
    settings.npc_ships = {
        { { net::NpcId { 1 }, "Vigil Patrol 4", net::NpcFaction::StarwardVigil, net::NpcRole::Police }, "Vesta Reach",
            { 560, 330 }, 2.4 },
        { { net::NpcId { 2 }, "Ore Wagon", net::NpcFaction::Civilian, net::NpcRole::Miner }, "Vesta Reach",
            { -420, 520 }, 0.6 },
    };
    // The quarry of each system's Crown Raiders contract: Hollow Crown
    // pirates lying in wait at the approach to its gate, four so that three
    // can be hunted without waiting for one to come back.
    struct Lair {
        const char* zone;
        glm::dvec2 approach; // the gate approach's site
        double heading;      // radians: facing the way the haulers come
    };
    uint64_t npc = 3;
    for (Lair const& lair : { Lair { "Vesta Reach", { 11600, -1000 }, 3.3 }, Lair { "Kharon Drift", { -10200, 2300 }, 0.1 } })
        for (glm::dvec2 const offset : { glm::dvec2 { -160, 120 }, { 150, -90 }, { -60, -190 }, { 120, 210 } }) {
            std::string callsign = fmt::format("Crown Raider {}", npc - 2);
            settings.npc_ships.push_back({ { net::NpcId { npc++ }, std::move(callsign), net::NpcFaction::HollowCrown,
                                               net::NpcRole::Pirate },
                lair.zone, lair.approach + offset, lair.heading });
        }
    return settings;
}

void UniverseServer::State::adopt(quic::Connection connection)
{
    if (vanished) {
        connection.abandon();
        return;
    }
    if (connection.alpn() == "tervanix-gm/1") {
        gm_desk->adopt(std::move(connection));
        return;
    }
    auto link = std::make_shared<Link>();
    link->id = universe.connect();
    link->connection = std::move(connection);
    link->peer = endpoint_text(link->connection.remote_endpoint());
    links.emplace(link->id, link);
    say(fmt::format("connection from {}", link->peer));
    asio::co_spawn(*io, serve(link), asio::detached);
    asio::co_spawn(*io, read_datagrams(link), asio::detached);
}

asio::awaitable<void> UniverseServer::State::serve(std::shared_ptr<Link> link)
{
    auto self = shared_from_this();
    std::string ending;
    auto stream = co_await link->connection.accept_bi();
    if (!stream) {
        ending = stream.error().one_line();
    } else {
        link->reliable = net::byte_stream_writer(std::move(stream->send));
        auto reader = net::byte_stream_reader(std::move(stream->recv));
        deliver(*link);
        for (;;) {
            auto frame = co_await net::read_frame(*reader, net::MAX_FRAME_LEN);
            if (!frame || !*frame) {
                ending = frame ? "reliable stream finished" : frame.error().one_line();
                break;
            }
            if (link->ended || vanished)
                continue;
            auto message = net::decode_client_message(**frame);
            if (!message) {
                ending = "undecodable message: " + message.error().text;
                link->connection.close(1, "undecodable message");
                break;
            }
            // Shown, so that a person or a script sees the clients leave politely.
            if (std::holds_alternative<net::client_reliable::Goodbye>(*message))
                say(fmt::format("{}: goodbye", link->peer));
            universe.receive_reliable(link->id, *message);
            // A sign-in may end another connection's session.
            deliver_all();
        }
    }
    if (!vanished)
        say(fmt::format("{}: {}", link->peer, ending));
    end_link(*link);
}

asio::awaitable<void> UniverseServer::State::read_datagrams(std::shared_ptr<Link> link)
{
    auto self = shared_from_this();
    for (;;) {
        auto datagram = co_await link->connection.read_datagram();
        if (!datagram || link->ended)
            co_return;
        if (vanished)
            continue;
        ++datagrams.received;
        datagrams.received_bytes += datagram->size();
        // A datagram that does not decode is dropped, as a real server would.
        if (auto decoded = net::decode_client_datagram(*datagram)) {
            universe.receive_datagram(link->id, *decoded);
            // Voice is relayed as it comes, not at the next tick.
            if (std::holds_alternative<net::client_datagram::Voice>(*decoded))
                deliver_all();
        }
    }
}

void UniverseServer::State::end_link(Link& link)
{
    if (link.ended)
        return;
    link.ended = true;
    universe.disconnect(link.id);
    links.erase(link.id);
}

// Sends what the universe queued for the link: datagrams at once, frames
// through the link's one writer.
void UniverseServer::State::deliver(Link& link)
{
    if (link.ended || vanished)
        return;
    UniverseOutput out = universe.take_output(link.id);
    for (auto const& datagram : out.datagrams) {
        std::vector<uint8_t> const bytes = net::encode_message(datagram);
        // A full datagram buffer loses the datagram, as the network may.
        if (link.connection.send_datagram(bytes)) {
            ++datagrams.sent;
            datagrams.sent_bytes += bytes.size();
        }
    }
    for (auto const& message : out.reliable)
        link.frames.push_back(net::encode_message(message));
    if (out.close_reason)
        link.close_reason = std::move(out.close_reason);
    if (!link.writing && link.reliable && (!link.frames.empty() || link.close_reason)) {
        link.writing = true;
        asio::co_spawn(*io, write_frames(links.at(link.id)), asio::detached);
    }
}

void UniverseServer::State::deliver_all()
{
    std::vector<std::shared_ptr<Link>> current;
    current.reserve(links.size());
    for (auto const& [id, link] : links)
        current.push_back(link);
    for (auto const& link : current)
        deliver(*link);
}

asio::awaitable<void> UniverseServer::State::write_frames(std::shared_ptr<Link> link)
{
    auto self = shared_from_this();
    while (!link->frames.empty() && !vanished) {
        std::vector<uint8_t> const frame = std::move(link->frames.front());
        link->frames.pop_front();
        if (auto written = co_await net::write_frame(*link->reliable, frame, net::MAX_FRAME_LEN); !written) {
            link->frames.clear();
            break;
        }
    }
    link->writing = false;
    if (!link->close_reason || vanished)
        co_return;
    // The kick must reach the client before the close: the client closes on
    // reading it, else the server does once the grace time is over.
    std::string const reason = *link->close_reason;
    (void)co_await link->reliable->finish();
    co_await (link->connection.closed() || sleep_for(kick_grace));
    link->connection.close(kick_close_code, reason);
}

asio::awaitable<void> UniverseServer::State::run_ticks()
{
    auto self = shared_from_this();
    asio::steady_timer timer(*io);
    auto next = std::chrono::steady_clock::now();
    while (!stopping && !vanished) {
        next += tick_period;
        // A late tick is not made up for: the universe keeps its own pace.
        auto const now = std::chrono::steady_clock::now();
        if (next < now)
            next = now;
        timer.expires_at(next);
        co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        if (stopping || vanished)
            break;
        universe.step();
        deliver_all();
        for (auto const& [id, link] : links) {
            sync_chat(*link);
            follow_pilot_system(*link);
        }
    }
}

// ---- chat lanes ----

// A pilot whose ship left for another system (a gate jump) has its system
// chat follow it.
void UniverseServer::State::follow_pilot_system(Link& link)
{
    if (!link.chat || link.chat->ended)
        return;
    auto const who = universe.identity(link.id);
    if (!who || who->id != link.chat->pilot)
        return;
    if (auto moved = chat.move_to_system(who->id, who->zone, who->zone_name, unix_now_ms()))
        route_chat({ std::move(*moved) });
}

// Opens the chat lane of a pilot in the world, a few ticks after it arrived.
void UniverseServer::State::sync_chat(Link& link)
{
    if (link.ended || vanished || !link.reliable)
        return;
    auto const who = universe.identity(link.id);
    // A pilot that went back to pilot select left the chat with the world,
    // while the connection stays: its lane ends, and the pilot it enters
    // with next, the same or another, gets a new one.
    if (link.chat && !link.chat->ended && (!who || who->entry != link.chat->entry))
        end_chat_lane(link.chat);
    if (!who) {
        link.in_world_tick.reset();
        return;
    }
    if ((link.chat && !link.chat->ended) || link.chat_opening || chat_held.contains(who->id.value))
        return;
    if (!link.in_world_tick)
        link.in_world_tick = universe.tick();
    if (universe.tick() < *link.in_world_tick + chat_lane_delay_ticks)
        return;
    link.chat_opening = true;
    ChatMember member { who->id, who->name, who->zone, who->zone_name };
    asio::co_spawn(*io, serve_chat_lane(links.at(link.id), std::move(member), who->entry), asio::detached);
}

asio::awaitable<void> UniverseServer::State::serve_chat_lane(std::shared_ptr<Link> link, ChatMember member, uint64_t entry)
{
    auto self = shared_from_this();
    auto stream = co_await link->connection.open_bi();
    link->chat_opening = false;
    if (!stream || link->ended || vanished)
        co_return;
    auto lane = std::make_shared<ChatLink>();
    lane->pilot = member.id;
    lane->entry = entry;
    lane->writer = net::byte_stream_writer(std::move(stream->send));
    link->chat = lane;
    // A newer lane of the pilot (another connection) replaces the older one.
    if (auto older = chat_lanes.find(member.id.value); older != chat_lanes.end())
        end_chat_lane(older->second);
    chat_lanes[member.id.value] = lane;
    say(fmt::format("{}: chat lane opened for {}", link->peer, member.name));
    queue_chat(lane, chat.join(member, unix_now_ms()));

    auto reader = net::byte_stream_reader(std::move(stream->recv));
    for (;;) {
        auto frame = co_await net::read_frame(*reader, LANE_FRAME_LIMIT);
        if (!frame || !*frame || lane->ended || vanished)
            break;
        auto request = net::decode_chat_request(**frame);
        if (!request) {
            say(fmt::format("{}: undecodable chat request: {}", link->peer, request.error().text));
            break;
        }
        route_chat(chat.receive(member.id, *request, unix_now_ms()));
    }
    end_chat_lane(lane);
}

void UniverseServer::State::queue_chat(const std::shared_ptr<ChatLink>& lane, const net::ChatServerMessage& message)
{
    if (lane->ended)
        return;
    lane->frames.push_back(net::encode_chat_server_message(message));
    if (!lane->writing) {
        lane->writing = true;
        asio::co_spawn(*io, write_chat(lane), asio::detached);
    }
}

asio::awaitable<void> UniverseServer::State::write_chat(std::shared_ptr<ChatLink> lane)
{
    auto self = shared_from_this();
    while (!lane->frames.empty() && !vanished) {
        std::vector<uint8_t> const frame = std::move(lane->frames.front());
        lane->frames.pop_front();
        if (auto written = co_await net::write_frame(*lane->writer, frame, LANE_FRAME_LIMIT); !written) {
            lane->frames.clear();
            break;
        }
    }
    lane->writing = false;
    if (lane->ended && !vanished)
        (void)co_await lane->writer->finish();
}

void UniverseServer::State::route_chat(const std::vector<ChatDelivery>& deliveries)
{
    for (ChatDelivery const& delivery : deliveries) {
        if (auto const to = chat_lanes.find(delivery.to.value); to != chat_lanes.end()) {
            queue_chat(to->second, delivery.message);
            continue;
        }
        auto const* message = std::get_if<net::chat_server_message::Message>(&delivery.message);
        if (message && std::holds_alternative<net::chat_channel_ref::Direct>(message->value.channel)
            && bot_direct_lines.contains(delivery.to.value)) {
            auto const* sender = std::get_if<net::chat_sender::Pilot>(&message->value.sender);
            if (sender && sender->id != delivery.to)
                bot_direct_lines[delivery.to.value].push_back(message->value.body);
        }
    }
}

bool UniverseServer::State::bot_send(std::string_view bot, net::ChatSendTarget target, std::string body)
{
    auto const found = chat_bots.find(bot);
    if (found == chat_bots.end())
        return false;
    net::ChatRequestId id;
    id.bytes[0] = uint8_t(found->second.id.value);
    route_chat(chat.receive(found->second.id, net::chat_client_message::Send { id, std::move(target), std::move(body) },
        unix_now_ms()));
    return true;
}

// The lane is done with: its pilot is offline for chat unless a newer lane
// took its place, and the writer ends the stream once its frames are out.
void UniverseServer::State::end_chat_lane(const std::shared_ptr<ChatLink>& lane)
{
    if (lane->ended)
        return;
    lane->ended = true;
    auto const current = chat_lanes.find(lane->pilot.value);
    if (current != chat_lanes.end() && current->second == lane) {
        chat_lanes.erase(current);
        chat.leave(lane->pilot);
    }
    if (!lane->writing) {
        lane->writing = true;
        asio::co_spawn(*io, write_chat(lane), asio::detached);
    }
}

Result<std::unique_ptr<UniverseServer>> UniverseServer::start(UniverseServerOptions options)
{
    if (options.universe.data_dir.empty())
        options.universe.data_dir = source_data_dir();
    auto universe = TRY(TestUniverse::load(options.universe));
    auto server = TRY(TestServer::start(options.server));
    auto state = std::make_shared<State>(std::move(universe));
    state->io = &server->io_context();
    state->log = std::move(options.log);
    state->gm_desk.emplace(*state->io, state->universe, state->log, std::move(options.gm));
    asio::co_spawn(*state->io, state->run_ticks(), asio::detached);

    TestServer* raw = server.get();
    state->acceptor = std::thread([raw, state = state.get()] {
        while (!state->stopping) {
            auto connection = raw->accept(accept_poll);
            if (!connection)
                continue;
            quic::Connection handle = (*connection)->quic_connection();
            asio::post(*state->io, [state, handle]() mutable { state->adopt(std::move(handle)); });
        }
    });
    return std::unique_ptr<UniverseServer>(new UniverseServer(std::move(server), std::move(state)));
}

UniverseServer::UniverseServer(std::unique_ptr<TestServer> server, std::shared_ptr<State> state)
    : m_server(std::move(server))
    , m_state(std::move(state))
{
}

UniverseServer::~UniverseServer()
{
    m_state->stopping = true;
    if (m_state->acceptor.joinable())
        m_state->acceptor.join();
    m_state->on_server_thread([state = m_state.get()] {
        for (auto const& [id, link] : state->links)
            if (!state->vanished)
                link->connection.close(0, "server stopping");
        state->gm_desk->close_all();
        return 0;
    });
    // Stops the server's thread; the coroutines left on it go with its io_context.
    m_server.reset();
}

asio::ip::udp::endpoint UniverseServer::address() const
{
    return m_server->address();
}

std::optional<asio::ip::udp::endpoint> UniverseServer::address_v6() const
{
    return m_server->address_v6();
}

const std::string& UniverseServer::certificate_fingerprint() const
{
    return m_server->certificate_fingerprint();
}

const std::string& UniverseServer::certificate_pem() const
{
    return m_server->certificate_pem();
}

DatagramTotals UniverseServer::datagram_totals()
{
    return m_state->on_server_thread([state = m_state.get()] {
        DatagramTotals totals = state->datagrams;
        totals.ship_inputs = state->universe.ship_input_totals();
        return totals;
    });
}

std::optional<uint64_t> UniverseServer::form_party(const std::vector<std::string>& pilot_names)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        auto const party = state->universe.form_party(pilot_names);
        state->deliver_all();
        return party;
    });
}

bool UniverseServer::place_ship(std::string_view pilot_name, glm::dvec2 position)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        bool const placed = state->universe.place_ship(pilot_name, position);
        state->deliver_all();
        return placed;
    });
}

bool UniverseServer::enter_station_interior(std::string_view pilot_name)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        bool const entered = state->universe.enter_station_interior(pilot_name);
        state->deliver_all();
        return entered;
    });
}

std::optional<net::StationId> UniverseServer::give_player_station(
    std::string_view pilot_name, std::string_view station_name, glm::dvec2 position)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        auto const station = state->universe.give_player_station(pilot_name, station_name, position);
        state->deliver_all();
        return station;
    });
}

bool UniverseServer::kick(std::string_view pilot_name, std::string reason)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        bool const kicked = state->universe.kick(pilot_name, std::move(reason));
        state->deliver_all();
        return kicked;
    });
}

std::optional<UniversePilot> UniverseServer::pilot(std::string_view name)
{
    return m_state->on_server_thread([&, state = m_state.get()] { return state->universe.pilot(name); });
}

std::vector<std::string> UniverseServer::pilot_names()
{
    return m_state->on_server_thread([state = m_state.get()] { return state->universe.pilot_names(); });
}

uint64_t UniverseServer::tick()
{
    return m_state->on_server_thread([state = m_state.get()] { return state->universe.tick(); });
}

namespace {

// Polls until `holds` does; false when `wait` passed first.
bool poll_until(std::function<bool()> const& holds, std::chrono::milliseconds wait)
{
    auto const until = std::chrono::steady_clock::now() + wait;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

bool UniverseServer::wait_for_pilot(std::string_view name, std::chrono::milliseconds wait)
{
    return poll_until([&] { return pilot(name).has_value(); }, wait);
}

bool UniverseServer::wait_for_no_pilots(std::chrono::milliseconds wait)
{
    return poll_until([&] { return pilot_names().empty(); }, wait);
}

void UniverseServer::vanish()
{
    m_state->on_server_thread([state = m_state.get()] {
        state->vanished = true;
        for (auto const& [id, link] : state->links)
            link->connection.abandon();
        return 0;
    });
}

bool UniverseServer::drop_connection(std::string_view pilot_name)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        auto const client = state->universe.client_of(pilot_name);
        if (!client || !state->links.contains(*client))
            return false;
        auto const link = state->links.at(*client);
        link->connection.close(2, "connection dropped");
        state->end_link(*link);
        return true;
    });
}

bool UniverseServer::hold_chat_lane(std::string_view pilot_name, bool held)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        auto const client = state->universe.client_of(pilot_name);
        auto const who = client ? state->universe.identity(*client) : std::nullopt;
        if (!who)
            return false;
        if (!held) {
            state->chat_held.erase(who->id.value);
            return true;
        }
        state->chat_held.insert(who->id.value);
        if (auto lane = state->chat_lanes.find(who->id.value); lane != state->chat_lanes.end())
            state->end_chat_lane(std::shared_ptr<ChatLink>(lane->second));
        return true;
    });
}

bool UniverseServer::chat_online(std::string_view pilot_name)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        auto const client = state->universe.client_of(pilot_name);
        auto const who = client ? state->universe.identity(*client) : std::nullopt;
        return who && state->chat.online(who->id);
    });
}

bool UniverseServer::add_bot_pilot(std::string name)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        auto const who = state->universe.add_bot_pilot(name);
        if (!who)
            return false;
        ChatMember const member { who->id, who->name, who->zone, who->zone_name };
        state->chat.join(member, unix_now_ms());
        state->chat_bots.emplace(who->name, member);
        state->bot_direct_lines[who->id.value];
        return true;
    });
}

bool UniverseServer::bot_say(std::string_view bot, std::string body, bool global)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        net::ChatSendTarget target = net::chat_send_target::Global {};
        if (!global) {
            auto const found = state->chat_bots.find(bot);
            auto const epoch = found == state->chat_bots.end() ? std::nullopt : state->chat.membership_epoch(found->second.id);
            if (!epoch)
                return false;
            target = net::chat_send_target::System { *epoch };
        }
        return state->bot_send(bot, std::move(target), std::move(body));
    });
}

bool UniverseServer::bot_tell(std::string_view bot, std::string_view pilot_name, std::string body)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        auto const client = state->universe.client_of(pilot_name);
        auto const who = client ? state->universe.identity(*client) : std::nullopt;
        return who && state->bot_send(bot, net::chat_send_target::Direct { who->id }, std::move(body));
    });
}

std::optional<uint64_t> UniverseServer::bot_invite(std::string_view bot, std::string_view pilot_name)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        auto const invite = state->universe.invite_to_party(bot, pilot_name);
        state->deliver_all();
        return invite;
    });
}

std::vector<std::string> UniverseServer::bot_direct_lines(std::string_view bot)
{
    return m_state->on_server_thread([&, state = m_state.get()] {
        auto const found = state->chat_bots.find(bot);
        return found == state->chat_bots.end() ? std::vector<std::string> {}
                                               : state->bot_direct_lines[found->second.id.value];
    });
}

size_t UniverseServer::account_count()
{
    return m_state->on_server_thread([state = m_state.get()] { return state->universe.account_count(); });
}

} // namespace tervanix::test

namespace tervanix::test {

std::string UniverseServer::gm_pairing_code()
{
    return m_state->on_server_thread([state = m_state.get()] { return state->gm_desk->pairing_code(); });
}

} // namespace tervanix::test
