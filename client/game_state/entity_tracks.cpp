/*
 * Carries snapshot states from the network to the moment being drawn. apply_snapshot feeds
 * datagrams to the assembler and, once a snapshot is whole, writes each known entity's state to
 * its record and, if tracks are kept, to its EntityTrack. sample_interpolated reads a track at a
 * fractional tick, and the velocity lookup and the due flight events both go through it. An event
 * is handed over together with a sample of its entity's track, and only then is the entity's
 * record erased.
 */
#include "client/game_state/entity_tracks.h"

#include "client/game_state/game_state.h"
#include "sim/flight_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tervanix::client {

namespace {

constexpr double track_ticks_per_second = 30.0;
// At 30 ticks a second this is 7.5 ticks.
constexpr double max_extrapolation_seconds = 0.25;

// Along the shorter arc from a to b, with the result in (-pi, pi].
double blend_angle(double a, double b, double f)
{
    // std::fmod keeps the sign of its first argument, hence the shift into [0, 2 pi) before the
    // longer way round is turned back. From 3.0 to -3.0 the raw difference -6.0 becomes about
    // 0.283, so f = 0.25 gives about 3.07, where a plain blend would give 1.5.
    double d = std::fmod(b - a, sim::two_pi);
    if (d < 0)
        d += sim::two_pi;
    if (d > sim::pi)
        d -= sim::two_pi;
    // The sum can pass pi even when both angles were in range, so it is folded once more.
    double r = std::fmod(a + d * f, sim::two_pi);
    if (r < 0)
        r += sim::two_pi;
    if (r > sim::pi)
        r -= sim::two_pi;
    return r;
}

double lerp(double a, double b, double f)
{
    // This form gives exactly a at f = 0 and exactly b at f = 1, which a + (b - a) * f does not
    // promise after rounding.
    return a * (1 - f) + b * f;
}

net::Vec2 lerp(net::Vec2 a, net::Vec2 b, double f)
{
    return { lerp(a.x, b.x, f), lerp(a.y, b.y, f) };
}

float lerp(float a, float b, double f)
{
    return static_cast<float>(lerp(static_cast<double>(a), static_cast<double>(b), f));
}

} // namespace

EntityTrack::EntityTrack(const EntityTrack& other)
    : m_ring(other.m_ring ? std::make_unique<Ring>(*other.m_ring) : nullptr)
    , m_start(other.m_start)
    , m_size(other.m_size)
{
}

EntityTrack& EntityTrack::operator=(const EntityTrack& other)
{
    // The copy is complete before this track is touched, so a failed allocation leaves the old
    // samples in place.
    if (this != &other)
        *this = EntityTrack(other);
    return *this;
}

EntityTrack::EntityTrack(EntityTrack&& other) noexcept
    : m_ring(std::move(other.m_ring))
    , m_start(std::exchange(other.m_start, 0))
    , m_size(std::exchange(other.m_size, 0))
{
}

EntityTrack& EntityTrack::operator=(EntityTrack&& other) noexcept
{
    m_ring = std::move(other.m_ring);
    m_start = std::exchange(other.m_start, 0);
    m_size = std::exchange(other.m_size, 0);
    return *this;
}

size_t EntityTrack::lower_bound(uint64_t tick) const
{
    // Indices here count from the oldest sample, not from slot 0. Samples before `low` are below
    // `tick` and those from `high` on are not; m_size comes back when every sample is older.
    size_t low = 0;
    size_t high = m_size;
    while (low < high) {
        size_t const middle = low + (high - low) / 2;
        if (this->tick(middle) < tick)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void EntityTrack::move_sample(size_t to, size_t from)
{
    // Tick and state live in separate arrays and must move together, or a state would be read
    // under another sample's tick.
    m_ring->ticks[slot(to)] = m_ring->ticks[slot(from)];
    m_ring->states[slot(to)] = m_ring->states[slot(from)];
}

void EntityTrack::push(uint64_t tick, const net::EntityState& state)
{
    if (!m_ring)
        m_ring = std::make_unique<Ring>();
    // Snapshots come in tick order: a newer sample goes at the end without a
    // search through the ring.
    size_t index = m_size == 0 || this->tick(m_size - 1) < tick ? m_size : lower_bound(tick);
    // A repeated tick overwrites the state, which keeps the ticks strictly increasing and the span
    // between neighbours above zero.
    if (index < m_size && this->tick(index) == tick) {
        m_ring->states[slot(index)] = state;
        return;
    }
    if (m_size == capacity) {
        // Older than every kept sample: it would be dropped at once.
        if (index == 0)
            return;
        // The oldest makes room; the insert point moves down with it.
        m_start = slot(1);
        --m_size;
        --index;
    }
    // For a newest sample the loop does nothing. With a full ring starting at slot 5, the start
    // moves to 6 and index 31 lands in slot 5, the one just freed. For a late sample the shift
    // runs from the newest end, so no entry is overwritten before it is copied.
    ++m_size;
    for (size_t i = m_size - 1; i > index; --i)
        move_sample(i, i - 1);
    m_ring->ticks[slot(index)] = tick;
    m_ring->states[slot(index)] = state;
}

void push_snapshot(EntityTrack& track, uint64_t tick, const net::EntityState& state)
{
    track.push(tick, state);
}

net::EntityState blend_entity_states(const net::EntityState& a, const net::EntityState& b, double fraction)
{
    // std::clamp would pass a NaN through, so that case is set to 0 and gives a's blended values.
    double const f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    net::EntityState out = b;
    out.position = lerp(a.position, b.position, f);
    out.velocity = lerp(a.velocity, b.velocity, f);
    out.angular_velocity = lerp(a.angular_velocity, b.angular_velocity, f);
    out.aim = lerp(a.aim, b.aim, f);
    out.throttle = lerp(a.throttle, b.throttle, f);
    out.heading = blend_angle(a.heading, b.heading, f);
    // `out` has b's turrets, so a's can be indexed alongside only when the counts agree; otherwise
    // b's angles stay unblended.
    if (a.turrets.size() == b.turrets.size())
        for (size_t i = 0; i < b.turrets.size(); ++i)
            out.turrets[i] = blend_angle(a.turrets[i], b.turrets[i], f);
    return out;
}

std::optional<net::EntityState> sample_interpolated(const EntityTrack& track, double render_tick)
{
    if (track.empty())
        return std::nullopt;
    if (render_tick <= static_cast<double>(track.tick(0)))
        return track.state(0);
    size_t const last = track.size() - 1;
    double const last_tick = static_cast<double>(track.tick(last));
    if (render_tick >= last_tick) {
        // With the last tick at 100, render tick 103 gives 0.1 s, and from 107.5 on the position
        // stays put. Only the position is moved on.
        double const seconds = std::min((render_tick - last_tick) / track_ticks_per_second, max_extrapolation_seconds);
        net::EntityState state = track.state(last);
        state.position.x += state.velocity.x * seconds;
        state.position.y += state.velocity.y * seconds;
        return state;
    }
    // The first sample after the render tick; the ones around it bracket it.
    // The moment drawn is a few ticks behind the newest, so the search runs
    // back from the newest.
    size_t after = last;
    while (after > 1 && static_cast<double>(track.tick(after - 1)) > render_tick)
        --after;
    double const before_tick = static_cast<double>(track.tick(after - 1));
    double const span = static_cast<double>(track.tick(after)) - before_tick;
    // Ticks 100 and 104 around render tick 101 give a fraction of 0.25.
    return blend_entity_states(track.state(after - 1), track.state(after), (render_tick - before_tick) / span);
}

bool apply_snapshot(GameState& game, net::Snapshot snapshot)
{
    // Checked before the assembler sees the datagram, so parts for another zone cannot disturb an
    // assembly in progress.
    if (game.docked || game.character_world || !game.zone || game.zone->id != snapshot.zone)
        return false;
    auto assembled = net::reassemble_snapshot(game.snapshot_assembly, std::move(snapshot));
    if (!assembled)
        return false;

    ++game.snapshots_applied;
    game.server_tick = assembled->tick;
    game.last_input_tick = assembled->last_input_tick;
    for (net::QuantEntity const& quant : assembled->entities) {
        net::EntityState const state = net::dequantize_entity(quant, assembled->origin);
        // Done before the record lookup, so the own ship's server state is updated even when it
        // has no entity record.
        if (game.own_net_id && *game.own_net_id == quant.net_id)
            game.own_ship_server = OwnShipServerState { assembled->tick, assembled->last_input_tick, state };
        auto const found = game.entities.find(quant.net_id);
        // Snapshots do not create records; an id without one is skipped.
        if (found == game.entities.end())
            continue;
        if (game.keep_entity_tracks)
            push_snapshot(found->second.track, assembled->tick, state);
        found->second.latest = state;
    }
    return true;
}

std::optional<glm::dvec2> sample_entity_velocity(const GameState& game, net::NetId id, double render_tick)
{
    auto const found = game.entities.find(id);
    if (found == game.entities.end())
        return std::nullopt;
    auto const state = sample_interpolated(found->second.track, render_tick);
    if (!state)
        return std::nullopt;
    return glm::dvec2 { state->velocity.x, state->velocity.y };
}

std::vector<DueFlightEvent> take_due_flight_events(GameState& game, double render_tick)
{
    std::vector<DueFlightEvent> due;
    // The event map is ordered by net id, so the due events come out sorted.
    for (auto event = game.flight_events.begin(); event != game.flight_events.end();) {
        // Written as a negation so that a NaN render tick makes nothing due.
        if (!(static_cast<double>(event->second.tick) <= render_tick)) {
            ++event;
            continue;
        }
        FlightEvent const& flight = event->second;
        DueFlightEvent out {
            .victim = flight.victim,
            .tick = flight.tick,
            .event_position = flight.position,
            .kind = flight.kind,
            .position = flight.position,
            .net_id = event->first,
            .velocity = { 0, 0 },
        };
        // The track is sampled at the event's tick, not the render tick, so a late call still
        // places the entity where it was at that moment. Without a record or samples, the event's
        // own position and zero velocity stand.
        if (auto const record = game.entities.find(event->first); record != game.entities.end()) {
            if (auto const state = sample_interpolated(record->second.track, static_cast<double>(flight.tick))) {
                out.position = { state->position.x, state->position.y };
                out.velocity = { state->velocity.x, state->velocity.y };
            }
            game.entities.erase(record);
        }
        due.push_back(out);
        // `flight` refers into this entry, so erasing comes after its last use.
        event = game.flight_events.erase(event);
    }
    return due;
}

} // namespace tervanix::client
