#pragma once
// Per-entity histories built from the snapshot datagrams: each entity keeps
// its last 32 states by server tick, so that the moment being drawn (a little
// behind the newest snapshot) can be interpolated between two of them.
// Snapshots are applied to the game state here, and the destruction events
// whose moment has come are handed over.

#include "net/ids.h"
#include "net/server_datagrams.h"
#include "net/snapshot_assembly.h"

#include <glm/vec2.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tervanix::client {

struct GameState;

// One kept sample, read in place.
struct TrackSample {
    uint64_t tick = 0;
    const net::EntityState& state;
};

// At most `capacity` samples in strictly increasing tick order, held in place
// as a ring so that the usual push (a newer tick) moves nothing. The ticks are
// kept apart from the states, so that finding the samples around a moment
// reads one short array and only the two states it needs. The ring is
// allocated by the first push: an entity whose states are never kept costs
// only the empty track.
class EntityTrack {
public:
    static constexpr size_t capacity = 32;

    EntityTrack() = default;
    EntityTrack(const EntityTrack& other);
    EntityTrack& operator=(const EntityTrack& other);
    // A track moved from is empty.
    EntityTrack(EntityTrack&& other) noexcept;
    EntityTrack& operator=(EntityTrack&& other) noexcept;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The i-th oldest sample.
    TrackSample operator[](size_t index) const { return { tick(index), state(index) }; }
    TrackSample front() const { return (*this)[0]; }
    TrackSample back() const { return (*this)[m_size - 1]; }
    uint64_t tick(size_t index) const { return m_ring->ticks[slot(index)]; }
    const net::EntityState& state(size_t index) const { return m_ring->states[slot(index)]; }

    // Inserts the sample at its place in tick order, or replaces the state of
    // a sample with the same tick; then drops the oldest beyond capacity.
    void push(uint64_t tick, const net::EntityState& state);

private:
    struct Ring {
        std::array<uint64_t, capacity> ticks {};
        std::array<net::EntityState, capacity> states {};
    };

    size_t slot(size_t index) const { return (m_start + index) % capacity; }
    // The index of the first sample whose tick is not below `tick`.
    size_t lower_bound(uint64_t tick) const;
    void move_sample(size_t to, size_t from);

    std::unique_ptr<Ring> m_ring;
    size_t m_start = 0;
    size_t m_size = 0;
};

void push_snapshot(EntityTrack& track, uint64_t tick, const net::EntityState& state);

// The state at a render tick: the first sample's before the track, the last
// one's moved along its velocity for at most 0.25 s after it, else a blend of
// the two samples around it. None for an empty track.
std::optional<net::EntityState> sample_interpolated(const EntityTrack& track, double render_tick);

// a earlier, b later; `fraction` is clamped to 0..1. Positions, velocities,
// rates, aim and throttle blend linearly, headings and turret angles along the
// shorter arc; everything else is b's.
net::EntityState blend_entity_states(const net::EntityState& a, const net::EntityState& b, double fraction);

// Applies one snapshot datagram; true when it completed a whole snapshot that
// was applied. The entities' tracks take the states only while the game state
// keeps tracks; `latest` always does. Datagrams while docked or on foot, or for another zone, are
// dropped.
bool apply_snapshot(GameState& game, net::Snapshot snapshot);

// The velocity of the entity's sampled state; none for an unknown id or an
// empty track.
std::optional<glm::dvec2> sample_entity_velocity(const GameState& game, net::NetId id, double render_tick);

TERVANIX_ENUM(FlightEventKind, uint8_t, ShipDestroyed, MissileDetonated, DroneDestroyed, DepositDepleted);

struct DueFlightEvent {
    std::optional<net::NetId> victim;
    uint64_t tick = 0;
    glm::dvec2 event_position { 0, 0 };
    FlightEventKind kind = FlightEventKind::ShipDestroyed;
    glm::dvec2 position { 0, 0 }; // the entity's, sampled at the event tick
    net::NetId net_id;
    glm::dvec2 velocity { 0, 0 };
    bool operator==(const DueFlightEvent&) const = default;
};

// Takes the events due at the render tick, in ascending net id order, and
// drops their entities' records.
std::vector<DueFlightEvent> take_due_flight_events(GameState& game, double render_tick);

} // namespace tervanix::client
