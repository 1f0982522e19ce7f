/*
 * Serves game master consoles over QUIC. Each adopted connection gets a coroutine that reads
 * frames from one stream and answers them, while a single timer coroutine flies the desk's NPC
 * ships and sends every observing console its view ten times a second. A console must first pair
 * or present a duty token, then attach to a zone, and only then can it possess ships or help
 * pilots. The coroutines hold the shared state alive, so they may outlast the desk and stop when
 * they see it closed. Nothing here is locked: the desk's calls and its coroutines must not run at
 * the same time.
 */
#include "tests/support/universe/gm_duty_desk.h"

#include "tests/support/universe/unix_clock.h"
#include "tests/support/universe/wire_quantize.h"

#include "common/utf8.h"
#include "net/framing.h"
#include "net/gm_messages.h"
#include "net/quic_stream.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <numbers>
#include <random>
#include <set>

namespace tervanix::test {

namespace {

namespace gc = net::gm_client;
namespace gs = net::gm_server;

// In bytes, for frames read as well as written.
constexpr size_t gm_frame_limit = 4096;
constexpr auto feed_period = std::chrono::milliseconds(100);
// The same period as feed_period, as the step for moving ships; change both together or the ships
// fly faster or slower than their stated speed.
constexpr double feed_seconds = 0.1;
// Entities per snapshot part: well inside one GM frame.
constexpr size_t entities_per_part = 24;
constexpr uint64_t duty_minutes = 480;
constexpr uint64_t possession_lease_ms = 10 * 60'000;

std::string random_text(std::string_view alphabet, size_t length)
{
    // The distribution includes its upper bound, hence the minus one. The alphabet must not be
    // empty, or that bound would wrap round to a huge index.
    std::random_device device;
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text.push_back(alphabet[pick(device)]);
    return text;
}

std::string fresh_pairing_code()
{
    // The alphabet has 32 characters and leaves out I, L, O and U, which are easily misread.
    // Twenty of them give 100 random bits, shown as four groups of five; the dashes are part of
    // the code that is compared.
    std::string const raw = random_text("0123456789ABCDEFGHJKMNPQRSTVWXYZ", 20);
    return raw.substr(0, 5) + "-" + raw.substr(5, 5) + "-" + raw.substr(10, 5) + "-" + raw.substr(15, 5);
}

// A scripted NPC ship: it circles its post until a console possesses it.
struct DeskNpc {
    net::NetId net_id;
    net::NpcIdentity identity;
    std::string hull;
    std::string livery;
    double x = 0, y = 0, heading = 0, speed = 0;
    double throttle = 0, turn = 0; // the possessing console's last input
    // The claim that keeps a second console off the ship: set in take_possession, cleared in
    // let_go.
    bool possessed = false;
};

// One console's connection and what it has been told so far. It is shared between the link table,
// the reading coroutine and the writing one, so it lives until the last of them lets go.
struct GmLink {
    uint64_t id = 0;
    quic::Connection connection;
    std::unique_ptr<net::ByteStreamWriter> writer;
    std::deque<SecretBytes> frames;
    // True while a write_frames coroutine runs for this link. At most one may, or frames would
    // interleave on the stream.
    bool writing = false;
    bool ended = false;
    bool on_duty = false;
    uint64_t session = 0;
    std::optional<net::ZoneId> observed;
    // Also the origin to which the snapshots' positions are relative.
    net::GmCameraPosition camera;
    std::set<uint32_t> shown; // entities this console was sent
    std::optional<net::NpcId> possessed;
    bool possessed_in_universe = false; // one of the universe's own NPC ships, not the desk's
};

} // namespace

// Held by shared pointer so that each coroutine can keep it alive while suspended.
struct GmDutyDesk::State : std::enable_shared_from_this<GmDutyDesk::State> {
    asio::io_context& io;
    TestUniverse& universe;
    std::function<void(std::string_view)> log;
    std::string pairing_code;
    std::set<std::string> tokens;
    // Ids of support requests that succeeded, from every console. A request that was refused or
    // failed is not entered, so it can be tried again under the same id.
    std::set<std::string> applied_requests;
    std::map<uint64_t, std::shared_ptr<GmLink>> links;
    std::map<uint32_t, std::vector<DeskNpc>> npcs; // by zone
    uint64_t next_link = 1;
    uint64_t next_session = 1;
    uint64_t tick = 0;
    bool feeding = false;
    bool closed = false;

    State(asio::io_context& io_, TestUniverse& universe_)
        : io(io_)
        , universe(universe_)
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

    // Queues the message and starts a writer if none is running, so the caller never waits.
    // Messages are dropped before the stream is open and after the link has ended.
    void send(GmLink& link, const net::GmServerMessage& message)
    {
        if (link.ended || !link.writer)
            return;
        link.frames.push_back(net::encode_gm_server_message(message));
        if (!link.writing) {
            // Set before the coroutine is spawned, so that a further send before it starts only
            // queues its frame. The lookup below relies on the link still being in the table,
            // which the check of ended ensures.
            link.writing = true;
            asio::co_spawn(io, write_frames(links.at(link.id)), asio::detached);
        }
    }

    asio::awaitable<void> write_frames(std::shared_ptr<GmLink> link)
    {
        auto self = shared_from_this();
        while (!link->frames.empty() && !link->ended) {
            // Moved out before the write suspends, because other sends may add to the queue
            // meanwhile.
            SecretBytes const frame = std::move(link->frames.front());
            link->frames.pop_front();
            if (!co_await net::write_frame(*link->writer, frame.bytes(), gm_frame_limit)) {
                link->frames.clear();
                break;
            }
        }
        // Nothing suspends between the loop's last test and this line, so no frame is stranded: a
        // send either finds the loop still running or starts a new writer.
        link->writing = false;
    }

    std::vector<DeskNpc>& zone_npcs(net::ZoneId zone, glm::dvec2 post)
    {
        // Creates a zone's two ships on first use, around the spawn point given then; later calls
        // return the same ships wherever they have flown. Zone 3, for example, gets net ids 60031
        // and 60032 and NPC ids 7031 and 7032.
        auto [found, added] = npcs.try_emplace(zone.value);
        if (added) {
            uint32_t const base = 60'000 + zone.value * 10;
            found->second.push_back(DeskNpc { net::NetId { base + 1 },
                net::NpcIdentity { net::NpcId { 7000 + zone.value * 10 + 1 }, "Vigil Kestrel",
                    net::NpcFaction::StarwardVigil, net::NpcRole::Police },
                "corvette", "navy", post.x + 400, post.y + 250, 0.0, 14.0 });
            found->second.push_back(DeskNpc { net::NetId { base + 2 },
                net::NpcIdentity { net::NpcId { 7000 + zone.value * 10 + 2 }, "Ore Hauler Brin",
                    net::NpcFaction::Civilian, net::NpcRole::Hauler },
                "hauler", "ivory", post.x - 350, post.y - 200, 2.0, 10.0 });
        }
        return found->second;
    }

    DeskNpc* find_npc(net::ZoneId zone, net::NpcId npc)
    {
        // Looks only at ships that already exist and never creates any. A null result tells
        // take_possession to ask the universe for the ship instead.
        auto found = npcs.find(zone.value);
        if (found == npcs.end())
            return nullptr;
        for (DeskNpc& candidate : found->second)
            if (candidate.identity.id == npc)
                return &candidate;
        return nullptr;
    }

    static void fly(DeskNpc& npc)
    {
        if (npc.possessed) {
            npc.heading += npc.turn * 1.2 * feed_seconds;
            // Each step closes a fifth of the gap to the wanted speed: at full throttle from rest,
            // 30, then 54, then 73.2. The clamp stops a negative throttle from flying the ship
            // backwards.
            npc.speed = std::clamp(npc.speed + (npc.throttle * 150.0 - npc.speed) * 0.5 * feed_seconds * 4, 0.0, 150.0);
        } else {
            // At speed 14 this gives a circle of radius about 117, flown in some 52 seconds. A
            // ship let go by a console circles from where it is, at the speed it had.
            npc.heading += 0.12 * feed_seconds; // a slow circle about its post
        }
        // Keeps the heading between minus and plus pi, however long the ship turns.
        npc.heading = std::remainder(npc.heading, 2 * std::numbers::pi);
        npc.x += std::cos(npc.heading) * npc.speed * feed_seconds;
        npc.y += std::sin(npc.heading) * npc.speed * feed_seconds;
    }

    static net::QuantEntity quantize(const DeskNpc& npc, std::pair<int64_t, int64_t> origin)
    {
        glm::dvec2 const velocity { std::cos(npc.heading) * npc.speed, std::sin(npc.heading) * npc.speed };
        net::QuantEntity q = quantized_motion(npc.net_id, { npc.x, npc.y }, npc.heading, velocity, origin);
        // Taken from the actual speed, not from the console's input, so it also holds for ships
        // nobody possesses.
        q.throttle = fraction_byte(std::clamp(npc.speed / 150.0, 0.0, 1.0));
        q.hp = 230;
        q.shield = 200;
        q.drive = 0;
        return q;
    }

    // What the observer of the link sees now: new entities as spawns, gone ones
    // as despawns, then one snapshot in parts.
    void feed(GmLink& link)
    {
        if (!link.observed || !link.on_duty)
            return;
        // Checked before the view is sent, so the console hears that its possession ended before
        // it gets the ship's despawn.
        if (link.possessed && link.possessed_in_universe && !universe.npc_ship_in_space(*link.observed, *link.possessed))
            release_possession(link, net::GmPossessionEndReason::TargetUnavailable); // destroyed under the GM
        net::ZoneId const zone = *link.observed;
        std::pair<int64_t, int64_t> const origin { link.camera.x_cm, link.camera.y_cm };
        auto view = universe.zone_view(zone, origin);
        if (!view)
            return;
        // Adds the desk's ships to the universe's view, so the steps below treat both kinds alike.
        for (DeskNpc const& npc : zone_npcs(zone, view->spawn_point)) {
            view->entities.emplace_back(npc.net_id,
                net::entity_static::Ship { npc.hull, npc.livery, net::actor_identity::Npc { npc.identity }, {} });
            view->ships.push_back(quantize(npc, origin));
        }
        std::set<uint32_t> present;
        for (auto const& [net_id, data] : view->entities) {
            present.insert(net_id.value);
            // insert reports true only for an id not yet shown, so each entity is spawned once
            // until it disappears or the observer is attached again. Spawns are queued ahead of
            // the snapshot that refers to them.
            if (link.shown.insert(net_id.value).second)
                send(link, gs::ZoneReliable { zone, net::server_reliable::Spawn { net_id, data } });
        }
        for (auto shown = link.shown.begin(); shown != link.shown.end();) {
            if (present.contains(*shown)) {
                ++shown;
                continue;
            }
            send(link, gs::ZoneReliable { zone, net::server_reliable::Despawn { net::NetId { *shown } } });
            shown = link.shown.erase(shown);
        }
        // Rounds up: 50 ships make three parts of 24, 24 and 2. With no ships there is still one
        // empty part, so the console gets a snapshot on every feed.
        size_t const parts = std::max<size_t>(1, (view->ships.size() + entities_per_part - 1) / entities_per_part);
        for (size_t part = 0; part < parts; ++part) {
            net::Snapshot snapshot;
            snapshot.zone = zone;
            snapshot.tick = tick;
            snapshot.origin = origin;
            snapshot.part = static_cast<uint8_t>(part);
            snapshot.parts = static_cast<uint8_t>(parts);
            size_t const end = std::min(view->ships.size(), (part + 1) * entities_per_part);
            for (size_t i = part * entities_per_part; i < end; ++i)
                snapshot.entities.push_back(view->ships[i]);
            send(link, gs::ZoneSnapshot { std::move(snapshot) });
        }
    }

    asio::awaitable<void> run_feed()
    {
        auto self = shared_from_this();
        asio::steady_timer timer(io);
        while (!closed) {
            timer.expires_after(feed_period);
            // The tuple form returns the timer's error instead of throwing it. The desk may have
            // closed during the wait, so the flag is tested again before anything is touched.
            co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            if (closed)
                break;
            ++tick;
            // Ships move once per tick however many consoles watch them.
            for (auto& [zone, zone_npcs] : npcs)
                for (DeskNpc& npc : zone_npcs)
                    fly(npc);
            // A copy of the links, so that feeding does not depend on the table staying unchanged
            // and each link stays alive meanwhile.
            std::vector<std::shared_ptr<GmLink>> current;
            for (auto const& [id, link] : links)
                current.push_back(link);
            for (auto const& link : current)
                feed(*link);
        }
    }

    void let_go(GmLink& link)
    {
        // Frees the ship for others without telling the console or clearing the link's record. It
        // finds the ship through the observed zone, so it must run before that zone is changed.
        if (!link.possessed || !link.observed)
            return;
        if (link.possessed_in_universe)
            universe.release_npc_ship(*link.observed, *link.possessed);
        else if (DeskNpc* npc = find_npc(*link.observed, *link.possessed))
            npc->possessed = false;
    }

    void release_possession(GmLink& link, net::GmPossessionEndReason reason)
    {
        // Harmless when nothing is held, so callers need not check. The record is cleared last,
        // because both letting go and the message read it.
        if (!link.possessed)
            return;
        let_go(link);
        send(link, gs::NpcPossessionEnded { *link.possessed, reason });
        link.possessed.reset();
        link.possessed_in_universe = false;
    }

    net::GmPresenceProjection presence(uint64_t session) const
    {
        net::GmPresenceProjection projection;
        projection.session_id = net::GmPresenceSessionId { session };
        projection.operator_id = 42;
        // Lists every capability by counting through the enum, which relies on its values running
        // from 0 without gaps.
        for (size_t i = 0; i < describe<net::GmCapability>().variant_count; ++i)
            projection.capabilities.push_back(static_cast<net::GmCapability>(i));
        // 480 minutes are 28,800,000 ms, or eight hours from now.
        projection.expires_at_ms = unix_now_ms() + duty_minutes * 60'000;
        return projection;
    }

    void accept(GmLink& link, std::optional<SecretString> new_token)
    {
        link.on_duty = true;
        // A console that resumes with its token gets a new session number too; only pairing hands
        // out a new token.
        link.session = next_session++;
        send(link, gs::Accepted { presence(link.session), std::move(new_token) });
        say(fmt::format("GM console {} on duty", link.id));
    }

    void refuse(GmLink& link, net::GmRefusalCode code, std::string message)
    {
        // Logged first, because the message is moved into the reply. A refusal leaves the
        // connection open, and the console may try again.
        say(fmt::format("GM console {} refused: {}", link.id, message));
        send(link, gs::Refused { code, std::move(message) });
    }

    void on_message(GmLink& link, net::GmClientMessage& message)
    {
        if (auto* pairing = std::get_if<gc::PairingBootstrap>(&message)) {
            if (link.on_duty || pairing->protocol_version != net::GM_PROTOCOL_VERSION)
                return refuse(link, net::GmRefusalCode::ProtocolVersion, "unsupported GM protocol version");
            if (pairing->pairing_code.reveal() != pairing_code)
                return refuse(link, net::GmRefusalCode::InvalidPairing, "pairing code not recognised");
            // 48 hexadecimal digits carry 192 random bits. The token is remembered so that a later
            // connection can resume with it instead of the pairing code.
            std::string token = random_text("0123456789abcdef", 48);
            tokens.insert(token);
            return accept(link, SecretString::take(token));
        }
        if (auto* resume = std::get_if<gc::TokenBootstrap>(&message)) {
            if (link.on_duty || !tokens.contains(std::string(resume->duty_token.reveal())))
                return refuse(link, net::GmRefusalCode::InvalidDutyToken, "duty token not recognised");
            return accept(link, std::nullopt);
        }
        // Gate for everything below: the on_duty_message handlers can take it that the console is
        // on duty.
        if (!link.on_duty)
            return refuse(link, net::GmRefusalCode::Malformed, "bootstrap first");
        std::visit([&](auto& m) { on_duty_message(link, m); }, message);
    }

    void on_duty_message(GmLink&, gc::PairingBootstrap&) { }
    void on_duty_message(GmLink&, gc::TokenBootstrap&) { }
    void on_duty_message(GmLink& link, gc::Heartbeat& m)
    {
        send(link, gs::Heartbeat { m.sequence, unix_now_ms() });
    }
    void on_duty_message(GmLink& link, gc::AttachObserver& m)
    {
        // Comes before the zone changes, since the held ship is looked up in the old one.
        release_possession(link, net::GmPossessionEndReason::ObserverChanged);
        // Only probes whether the zone exists. If it does not, the console ends up observing
        // nothing, even if it watched another zone before.
        if (!universe.zone_view(m.zone, {})) {
            link.observed.reset();
            link.shown.clear();
            return refuse(link, net::GmRefusalCode::Unavailable, fmt::format("no system {} here", m.zone.value));
        }
        link.observed = m.zone;
        link.camera = m.camera;
        // Makes the next feed spawn the whole zone afresh; no despawns are sent for what the
        // console saw before.
        link.shown.clear();
        send(link, gs::ObserverAttached { m.zone, m.camera });
        // Sends the first view at once, after the confirmation, rather than at the next tick.
        feed(link);
    }
    void on_duty_message(GmLink& link, gc::MoveCamera& m)
    {
        link.camera = m.camera;
        send(link, gs::CameraMoved { m.sequence, m.camera });
    }
    void on_duty_message(GmLink& link, gc::DetachObserver&)
    {
        release_possession(link, net::GmPossessionEndReason::ObserverChanged);
        link.observed.reset();
        link.shown.clear();
        send(link, gs::ObserverDetached {});
    }
    void on_duty_message(GmLink& link, gc::EndDuty&)
    {
        release_possession(link, net::GmPossessionEndReason::DutyEnded);
        // Stops the feed but keeps the connection, the observed zone and the list of shown
        // entities, so a new bootstrap on this link carries on from there.
        link.on_duty = false;
        say(fmt::format("GM console {} ended duty", link.id));
    }
    // The desk's own NPC ships and the universe's are possessed alike; one
    // that is unknown, destroyed or held by another console is unavailable,
    // and the console keeps what it held. Asked again for the ship it holds,
    // the console keeps it on a fresh lease.
    void on_duty_message(GmLink& link, gc::PossessNpc& m)
    {
        // A ship already held skips the taking and only gets the new lease time below. With no
        // zone observed, take_possession fails and the console is told the ship is unavailable.
        if (!link.observed || link.possessed != m.npc)
            if (!take_possession(link, m.npc)) {
                send(link, gs::NpcPossessionEnded { m.npc, net::GmPossessionEndReason::TargetUnavailable });
                return;
            }
        send(link, gs::NpcPossessionStarted { m.npc, unix_now_ms() + possession_lease_ms });
    }
    // Takes the ship first, so that a failure lets go of nothing; then lets
    // go of the one the console held.
    bool take_possession(GmLink& link, net::NpcId target)
    {
        if (!link.observed)
            return false;
        DeskNpc* npc = find_npc(*link.observed, target);
        bool const in_universe = !npc;
        // For a desk ship the flag decides; for any other id the universe is asked, and a true
        // answer means it has already handed the ship over.
        if (npc ? npc->possessed : !universe.possess_npc_ship(*link.observed, target))
            return false;
        // Clears the link's possession fields, so the new ones must be written after it.
        release_possession(link, net::GmPossessionEndReason::Released);
        if (npc) {
            npc->possessed = true;
            // Drops the last console's input, so the ship slows down until the new one steers.
            npc->throttle = 0;
            npc->turn = 0;
        }
        link.possessed = target;
        link.possessed_in_universe = in_universe;
        return true;
    }
    void on_duty_message(GmLink& link, gc::NpcControl& m)
    {
        if (!link.possessed || !link.observed)
            return;
        // Inputs come in thousandths: 500 means 0.5. Turn is limited to one either way here, while
        // for the desk's ships fly limits the resulting speed.
        float const throttle = m.control.throttle / 1000.0f;
        float const turn = std::clamp(m.control.turn / 1000.0f, -1.0f, 1.0f);
        if (link.possessed_in_universe)
            universe.steer_npc_ship(*link.observed, *link.possessed, throttle, turn);
        else if (DeskNpc* npc = find_npc(*link.observed, *link.possessed)) {
            npc->throttle = throttle;
            npc->turn = turn;
        }
    }
    void on_duty_message(GmLink& link, gc::ReleaseNpc&)
    {
        release_possession(link, net::GmPossessionEndReason::Released);
    }
    void on_duty_message(GmLink& link, gc::PilotAction& m)
    {
        // The answer when the pilot is not in view or the action fails. The checks run in order: a
        // missing reason is refused before the request id is looked at, and a known id is answered
        // without acting again.
        net::GmActionOutcome outcome = net::GmActionOutcome::Unavailable;
        if (m.reason.empty())
            outcome = net::GmActionOutcome::Refused;
        else if (applied_requests.contains(m.request_id))
            outcome = net::GmActionOutcome::AlreadyApplied;
        else if (pilot_in_view(link, m.pilot) && carry_out(*link.observed, m.pilot, m.action)) {
            outcome = net::GmActionOutcome::Applied;
            applied_requests.insert(m.request_id);
        }
        send(link, gs::PilotActionResult { m.request_id, m.pilot, m.action, outcome });
    }

    // A rescue brings the pilot's ship back to the zone's spawn point; a
    // repair makes its hull whole.
    bool carry_out(net::ZoneId zone, net::PilotId pilot, net::GmSupportAction action)
    {
        switch (action) {
        case net::GmSupportAction::Rescue: return universe.rescue_pilot_ship(zone, pilot);
        case net::GmSupportAction::Repair: return universe.repair_pilot_ship(zone, pilot);
        }
        // Reached only by a value that is none of the named actions; it counts as not carried out.
        return false;
    }

    bool pilot_in_view(const GmLink& link, net::PilotId pilot) const
    {
        if (!link.observed)
            return false;
        auto view = universe.zone_view(*link.observed, {});
        // Matches only ships flown by a player, so a support action cannot reach a pilot who has
        // no ship in the observed zone.
        for (auto const& [net_id, data] : view->entities) {
            auto const* ship = std::get_if<net::entity_static::Ship>(&data);
            auto const* player = ship ? std::get_if<net::actor_identity::Player>(&ship->actor) : nullptr;
            if (player && player->pilot == pilot)
                return true;
        }
        return false;
    }

    asio::awaitable<void> serve(std::shared_ptr<GmLink> link)
    {
        auto self = shared_from_this();
        // Waits for the console to open its single two-way stream. Until the writer is set below,
        // send drops whatever is meant for this link.
        auto stream = co_await link->connection.accept_bi();
        std::string ending;
        if (!stream) {
            ending = stream.error().one_line();
        } else {
            link->writer = net::byte_stream_writer(std::move(stream->send));
            auto reader = net::byte_stream_reader(std::move(stream->recv));
            for (;;) {
                auto frame = co_await net::read_frame(*reader, gm_frame_limit);
                // Two endings share this branch: a failed read carries an error, while an empty
                // frame means the console finished its stream.
                if (!frame || !*frame) {
                    ending = frame ? "GM stream finished" : frame.error().one_line();
                    break;
                }
                auto message = net::decode_gm_client_message(**frame);
                if (!message) {
                    ending = "undecodable GM message";
                    // Unlike a refusal, a message that cannot be decoded ends the whole
                    // connection.
                    link->connection.close(1, "undecodable message");
                    break;
                }
                on_message(*link, *message);
            }
        }
        if (!closed)
            say(fmt::format("GM console {}: {}", link->id, ending));
        // Frees the ship without a message, as the console is gone. Marking the link ended comes
        // before erasing it, so that no send looks up a link that has left the table.
        let_go(*link);
        link->ended = true;
        links.erase(link->id);
    }
};

GmDutyDesk::GmDutyDesk(asio::io_context& io, TestUniverse& universe, std::function<void(std::string_view)> log,
    GmDeskOptions options)
    : m_state(std::make_shared<State>(io, universe))
{
    m_state->log = std::move(log);
    // A code given in the options makes pairing predictable for a run; an empty one is replaced by
    // a random code.
    m_state->pairing_code = options.pairing_code.empty() ? fresh_pairing_code() : options.pairing_code;
}

GmDutyDesk::~GmDutyDesk()
{
    // Only raises the flag: the coroutines own the state too and end by themselves. Connections
    // are closed by close_all, not here.
    m_state->closed = true;
}

const std::string& GmDutyDesk::pairing_code() const
{
    return m_state->pairing_code;
}

void GmDutyDesk::adopt(quic::Connection connection)
{
    auto link = std::make_shared<GmLink>();
    link->id = m_state->next_link++;
    link->connection = std::move(connection);
    // Entered before the coroutine starts, because send looks the link up here.
    m_state->links.emplace(link->id, link);
    m_state->say(fmt::format("GM console {} connected", link->id));
    asio::co_spawn(m_state->io, m_state->serve(link), asio::detached);
    // The first console starts the feed, and the flag is never reset: one feed serves all consoles
    // and keeps running when none is left.
    if (!m_state->feeding) {
        m_state->feeding = true;
        asio::co_spawn(m_state->io, m_state->run_feed(), asio::detached);
    }
}

void GmDutyDesk::close_all()
{
    // Set before the connections close, so that the endings this causes are not logged one by one.
    m_state->closed = true;
    for (auto const& [id, link] : m_state->links)
        link->connection.close(0, "server stopping");
}

} // namespace tervanix::test
