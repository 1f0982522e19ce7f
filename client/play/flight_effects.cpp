/*
 * Turns destruction events that have come due into particle bursts, shield flashes and the removal
 * of the destroyed entity's visual record. play_due_flight_events gathers them from the game state
 * and from the detached list, sorts them by net id and hands them one by one to play_event, which
 * picks the bursts by kind. The bursts land in the particle system of the play state, which must
 * already hold this frame's render tick.
 */
#include "client/play/flight_effects.h"

#include "client/game_state/entity_tracks.h"
#include "client/play/play_events.h"
#include "client/play/spawn_content.h"
#include "common/logging.h"

#include <algorithm>
#include <numbers>

namespace tervanix::client::play {

namespace {

// burst hands this to every emitter it builds, so the presets differ only in life, speed, size,
// colour, intensity and drag.
constexpr float every_direction = std::numbers::pi_v<float>;
glm::vec3 const up_axis { 0.0f, 0.0f, 1.0f };

// The emitter is filled by position, so the arguments must keep the order of its fields. The
// shared angle goes in between the death colour and the intensity.
engine::ParticleEmitter burst(float life_min, float life_max, float speed_min, float speed_max, float size_start,
    float size_end, glm::vec3 birth, glm::vec3 death, float intensity, float drag)
{
    return engine::ParticleEmitter { life_min, life_max, speed_min, speed_max, size_start, size_end, birth, death,
        every_direction, intensity, drag };
}

engine::ParticleEmitter const flash = burst(0.2f, 0.3f, 0, 2, 8, 1, { 1, 0.95f, 0.8f }, { 1, 0.4f, 0.1f }, 4, 0);
engine::ParticleEmitter const ship_fireball =
    burst(0.5f, 1.2f, 15, 70, 2.2f, 0.3f, { 1, 0.8f, 0.45f }, { 0.9f, 0.15f, 0.05f }, 6, 2.5f);
engine::ParticleEmitter const embers = burst(1.4f, 2.6f, 25, 60, 0.7f, 0.1f, { 1, 0.6f, 0.25f }, { 0.5f, 0.2f, 0.1f }, 3, 0.8f);
engine::ParticleEmitter const drone_burst =
    burst(0.22f, 0.58f, 10, 34, 0.72f, 0.08f, { 1, 0.8f, 0.48f }, { 0.9f, 0.18f, 0.06f }, 4, 3.2f);
engine::ParticleEmitter const missile_burst =
    burst(0.35f, 0.9f, 20, 80, 1.6f, 0.2f, { 1, 0.85f, 0.5f }, { 1, 0.2f, 0.05f }, 6, 3);

// Lifts a point of the flight plane to height 0. The position stays in doubles, and only the
// velocity is narrowed to float.
void emit(PlayState& play, const engine::ParticleEmitter& emitter, uint32_t count, glm::dvec2 at, glm::dvec2 velocity)
{
    engine::emit_particles(play.particles, count, emitter, { at.x, at.y, 0.0 }, up_axis,
        glm::vec3(float(velocity.x), float(velocity.y), 0.0f));
}

// Builds its emitters on each call because their colours come from the rock's tint, fading to 35 %
// of it: a channel of 0.8 ends at 0.28. The shards shrink and fly fast, while the dust grows from
// 6 to 11 and drifts. Both start without a base velocity.
void emit_rock_burst(PlayState& play, glm::dvec2 at, glm::vec3 rock)
{
    auto const shards = burst(0.8f, 1.6f, 8, 30, 0.9f, 0.2f, rock, rock * 0.35f, 1.6f, 1);
    auto const dust = burst(1, 2, 2, 8, 6, 11, rock, rock * 0.35f, 0.25f, 0.5f);
    emit(play, shards, 40, at, { 0, 0 });
    emit(play, dust, 12, at, { 0, 0 });
}

// The shield of a missile's victim flashes toward the impact point.
void flash_victim_shield(PlayState& play, net::NetId victim, glm::dvec2 impact)
{
    // Both records are needed: the drawn position gives the direction of the hit, and the visual
    // record holds the shield. A victim missing from either gets no flash.
    auto const drawn = play.drawn_ships.find(victim);
    auto const ship = play.visuals.ships.find(victim);
    if (drawn == play.drawn_ships.end() || ship == play.visuals.ships.end())
        return;
    auto const fraction = play.drawn_shield_fractions.find(victim);
    // Written as a negated comparison so that a NaN fraction is turned away along with an empty
    // shield.
    if (fraction == play.drawn_shield_fractions.end() || !(fraction->second > 0.0f))
        return;
    ShieldEffect& shield = ship->second.shield;
    // A flash that has just begun is left to run. When two missiles hit in the same frame, the
    // first sets the age to 0 and the second returns here, so the first direction stays.
    if (shield.hit_age < 0.1f)
        return;
    glm::dvec2 direction = impact - drawn->second;
    double const length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    // An impact exactly on the drawn position, or a non-finite one, has no direction to normalise
    // and falls back to +x. Otherwise the offset becomes a unit vector: (3, 4) has length 5 and
    // gives (0.6, 0.8).
    direction = length > 0 && std::isfinite(length) ? direction / length : glm::dvec2(1, 0);
    shield.hit_direction = direction;
    shield.hit_age = 0;
    shield.change_flash = 1;
}

std::string position_text(const std::optional<glm::dvec2>& position)
{
    return position ? fmt::format("({:.1f}, {:.1f})", position->x, position->y) : std::string("none");
}

// Where the server had the victim and where this client drew it, for
// chasing hits that look off.
void log_detonation(const PlayState& play, const DueFlightEvent& event)
{
    // Each stays empty, and is logged as "none", when its source is lacking: no victim, an entity
    // no longer known, no latest state or no pose to draw.
    std::optional<glm::dvec2> server_position, drawn_position;
    if (event.victim) {
        if (auto const victim = play.game.entities.find(*event.victim); victim != play.game.entities.end()) {
            if (victim->second.latest)
                server_position = glm::dvec2(victim->second.latest->position.x, victim->second.latest->position.y);
            // The own ship is drawn from its visual pose, and other entities from their track
            // sampled at the render tick, so the log has to follow the same split.
            if (play.game.own_net_id == *event.victim) {
                if (auto const pose = own_ship_visual_pose(play))
                    drawn_position = pose->position;
            } else if (auto const state = sample_interpolated(victim->second.track, play.render_tick)) {
                drawn_position = glm::dvec2(state->position.x, state->position.y);
            }
        }
    }
    auto const id_text = [](const std::optional<net::NetId>& id) {
        return id ? std::to_string(id->value) : std::string("none");
    };
    TLOG_DEBUG("client::play",
        "detonation missile={} victim={} me={} tick={} render_tick={:.2f} server_pos={} drawn_pos={} at={} vel={}",
        event.net_id.value, id_text(event.victim), id_text(play.game.own_net_id), event.tick, play.render_tick,
        position_text(server_position), position_text(drawn_position), position_text(event.event_position),
        position_text(event.velocity));
}

// The bursts play whatever owns_record says. The flag guards only the use and removal of records
// stored under the event's id, which may by now belong to another entity.
void play_event(PlayState& play, const DueFlightEvent& event, bool owns_record)
{
    net::NetId const id = event.net_id;
    switch (event.kind) {
    case FlightEventKind::ShipDestroyed:
        emit_ship_explosion(play.particles, event.position, event.velocity);
        if (owns_record)
            play.visuals.ships.erase(id);
        break;
    case FlightEventKind::MissileDetonated:
        log_detonation(play, event);
        emit(play, flash, 6, event.position, event.velocity);
        emit(play, missile_burst, 70, event.position, event.velocity);
        // The flash is aimed with the event position, while the bursts above use the event's
        // drawing position. It does not depend on owns_record, since that concerns the missile's
        // id and not the victim's.
        if (event.victim)
            flash_victim_shield(play, *event.victim, event.event_position);
        if (owns_record)
            play.visuals.missiles.erase(id);
        break;
    case FlightEventKind::DroneDestroyed:
        emit(play, flash, 2, event.position, event.velocity);
        emit(play, drone_burst, 24, event.position, event.velocity);
        emit(play, embers, 4, event.position, event.velocity);
        if (owns_record) {
            // A drone is held in two maps, and both entries must go together or one would outlive
            // the drone.
            play.visuals.drones.erase(id);
            play.drawn_drones.erase(id);
        }
        break;
    case FlightEventKind::DepositDepleted: {
        // The tint has to be read before the record is erased below. White stands in when the
        // record is gone, has no tint or belongs to a new entity under the same id.
        glm::vec3 rock(1.0f);
        if (auto const found = play.visuals.statics.find(id); owns_record && found != play.visuals.statics.end())
            rock = found->second.tint.value_or(glm::vec3(1.0f));
        emit_rock_burst(play, event.position, rock);
        if (owns_record)
            play.visuals.statics.erase(id);
        break;
    }
    }
}

} // namespace

// Takes the particle system alone, so it can be called without a play state. The three bursts
// share one origin and the ship's velocity, and add 134 particles.
void emit_ship_explosion(engine::ParticleSystem& particles, glm::dvec2 position, glm::dvec2 velocity)
{
    glm::dvec3 const at { position.x, position.y, 0.0 };
    glm::vec3 const base { float(velocity.x), float(velocity.y), 0.0f };
    engine::emit_particles(particles, 10, flash, at, up_axis, base);
    engine::emit_particles(particles, 110, ship_fireball, at, up_axis, base);
    engine::emit_particles(particles, 14, embers, at, up_axis, base);
}

void play_due_flight_events(PlayState& play)
{
    struct Due {
        DueFlightEvent event;
        bool owns_record = true;
    };
    std::vector<Due> due;
    // Copied into a local list, so both sources are gathered in full before the first event plays.
    for (DueFlightEvent& event : take_due_flight_events(play.game, play.render_tick))
        due.push_back({ event, true });
    auto& detached = play.detached_flight_events;
    for (auto it = detached.begin(); it != detached.end();) {
        // An event waits until the render tick reaches its tick: one for tick 120 is held at 119.9
        // and plays at 120.0.
        if (double(it->second.tick) <= play.render_tick) {
            // A detached event stores a single position, which serves as both the impact point and
            // the place of the bursts. No velocity is set here, so the event keeps its default.
            due.push_back({ DueFlightEvent { .victim = it->second.victim, .tick = it->second.tick,
                                .event_position = it->second.position, .kind = it->second.kind,
                                .position = it->second.position, .net_id = it->first },
                false });
            // Removing the entry makes the event play once. The returned iterator keeps the walk
            // valid, which is why the loop header does not advance it.
            it = detached.erase(it);
        } else {
            ++it;
        }
    }
    // The stable sort keeps events with equal ids in the order they were gathered, so one from the
    // game state plays before a detached one.
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.event.net_id < b.event.net_id; });
    for (Due const& one : due)
        play_event(play, one.event, one.owns_record);
}

} // namespace tervanix::client::play
