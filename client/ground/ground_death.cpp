/*
 * Plays death clips on actors whose counters[0] has reached zero and works out how far to lift the
 * body off the floor. Killing shots leave a note under the victim's id, and the first dead update
 * of that actor consumes it to fix the death tick and the falling side. While the actor lives,
 * each update saves its pose, which the clip later blends from. The pose of the frame must
 * therefore be computed before the update, since it is both read and overwritten there.
 */
#include "client/ground/ground_death.h"

#include "client/ground/contact_curves.h"
#include "client/ground/pose_math.h"
#include "net/character_checks.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

constexpr double DEATH_TICKS_PER_SECOND = 30.0;

bool is_pilot(const net::GroundActorKind& kind) { return std::holds_alternative<net::ground_actor_kind::Pilot>(kind); }

float seconds_since(uint64_t tick, uint64_t since)
{
    return tick > since ? static_cast<float>(static_cast<double>(tick - since) / DEATH_TICKS_PER_SECOND) : 0.0f;
}

// Among the entries, the one whose key by `order` is least; ties by the
// smaller actor id.
template<typename Map, typename Order>
typename Map::iterator least_by(Map& map, Order order)
{
    // Needs a map with entries: an empty one gives end(), which must not be erased. Both callers
    // ask only once their map has reached its limit.
    auto best = map.begin();
    for (auto it = map.begin(); it != map.end(); ++it) {
        auto const a = std::pair { order(it->second), it->first };
        auto const b = std::pair { order(best->second), best->first };
        if (a < b)
            best = it;
    }
    return best;
}

DeathRecord& record_for(GroundDeathTracker& tracker, uint32_t actor)
{
    // Room is made only for a new actor, so a known one never pushes out another's record.
    if (!tracker.records.contains(actor) && tracker.records.size() >= DEATH_RECORD_LIMIT)
        tracker.records.erase(least_by(tracker.records, [](const DeathRecord& r) { return r.last_seen; }));
    auto [it, inserted] = tracker.records.try_emplace(actor);
    if (inserted)
        it->second.actor = actor;
    return it->second;
}

} // namespace

void note_ground_actor_event(GroundDeathTracker& tracker, const net::GroundShotEvent& shot)
{
    if (!net::validate_ground_shot(shot) || !shot.killed || !shot.hit)
        return;
    if (tracker.kills.size() >= KILL_NOTE_LIMIT)
        tracker.kills.erase(least_by(tracker.kills, [](const KillNote& k) { return k.tick; }));
    // A later kill of the same victim replaces its earlier note.
    tracker.kills[shot.hit->value] = KillNote { shot.tick, shot.origin };
}

float death_contact_offset(bool is_alien, uint8_t side, const AnimationData& clip, float t)
{
    // A pilot has one curve, so its side is ignored here.
    size_t const slot = is_alien ? (side == 0 ? ALIEN_DEATH_FRONT_SLOT : ALIEN_DEATH_BACK_SLOT) : RIFLE_DEATH_BACK_SLOT;
    const GroundContactCurve& curve = default_contact_curves()[slot];
    size_t const n = curve.offsets.size();
    // The curve's samples belong to one particular clip, so a different skeleton, length or rate
    // gives no lift. The negated comparisons also turn away NaN.
    if (curve.skeleton != clip.skeleton || n == 0 || n != clip.sample_count
        || !(std::fabs(curve.duration - clip.duration) <= 0.001f)
        || !(std::fabs(curve.sample_rate - clip.sample_rate) <= 0.001f))
        return 0.0f;
    float const time = std::isfinite(t) ? std::max(t, 0.0f) : 0.0f;
    // Interpolates between neighbouring samples and holds the last one past the end. At 30 samples
    // a second, t = 0.05 gives u = 1.5, halfway between offsets 1 and 2.
    float const u = std::min(time * curve.sample_rate, static_cast<float>(n - 1));
    size_t const i = static_cast<size_t>(std::floor(u));
    size_t const j = std::min(i + 1, n - 1);
    return curve.offsets[i] + (u - std::floor(u)) * (curve.offsets[j] - curve.offsets[i]);
}

bool update_ground_death_tracker(GroundDeathTracker& tracker, uint32_t actor, const net::CharacterState& state,
    engine::Pose& pose, const SkeletonData& skeleton, std::array<const AnimationData*, 2> clips, float dt)
{
    // Counts calls, not rendered frames, so two records never share the same last_seen.
    tracker.frame += 1;
    DeathRecord& record = record_for(tracker, actor);
    record.contact = 0.0f;
    record.last_seen = tracker.frame;

    if (state.combat.counters[0] != 0) {
        // Back from the dead: the old note and times must go, or the next death would start from
        // them.
        if (record.dead) {
            tracker.kills.erase(actor);
            record.death_known = false;
            record.elapsed = 0.0f;
        }
        record.dead = false;
        record.alive_pose = pose;
        return false;
    }

    bool const pilot = is_pilot(state.actor_kind);
    if (record.dead) {
        // A long stall advances the clip by at most 0.1 s, and a non-finite dt by nothing.
        if (std::isfinite(dt))
            record.elapsed += std::min(std::max(dt, 0.0f), 0.1f);
    } else {
        record.dead = true;
        if (auto note = tracker.kills.find(actor); note != tracker.kills.end()) {
            record.death_known = true;
            record.death_tick = note->second.tick;
            // Projects the offset to the muzzle onto the facing direction. With yaw 0, a victim at
            // x = 10 and a muzzle at x = 15 give 5, a shot from the front, so side 1.
            double const towards_shooter = std::cos(state.yaw) * (note->second.origin.x - state.position.x)
                + std::sin(state.yaw) * (note->second.origin.y - state.position.y);
            // Shot from the front, the body falls backwards.
            record.side = pilot || towards_shooter >= 0.0 ? 1 : 0;
            tracker.kills.erase(note);
            record.elapsed = seconds_since(state.tick, record.death_tick);
        } else {
            record.death_tick = state.combat.damage_tick;
            // Without a note the death counts as witnessed only if a living pose was saved. An
            // actor first met dead goes straight to the clip's last frame. The id's parity keeps
            // the side the same on each update.
            record.death_known = record.alive_pose.has_value();
            record.side = pilot || actor % 2 == 0 ? 1 : 0;
            record.elapsed = record.death_known ? seconds_since(state.tick, record.death_tick) : 0.0f;
        }
    }

    const AnimationData* clip = clips[record.side];
    if (!clip || clip->skeleton != skeleton.id || clip->looping || !(clip->duration > 0.0f))
        return false;
    float t = clip->duration;
    // The local count carries the clip on between snapshots, and the tick difference catches it
    // up: death tick 100 and state tick 106 give at least 0.2 s.
    if (record.death_known)
        t = std::min(std::max(record.elapsed, seconds_since(state.tick, record.death_tick)), clip->duration);
    engine::Pose sampled = engine::sample_animation(*clip, skeleton, t);
    record.contact = death_contact_offset(!pilot, record.side, *clip, t);
    if (record.alive_pose && t < DEATH_BLEND_SECONDS && sampled.size() == record.alive_pose->size()) {
        float const w = pose_smoothstep(std::clamp(t / DEATH_BLEND_SECONDS, 0.0f, 1.0f));
        // The lift grows with the same weight as the pose, so the body does not jump at the first
        // dead frame.
        record.contact *= w;
        pose = engine::blend_poses(*record.alive_pose, sampled, w);
    } else {
        pose = std::move(sampled);
    }
    return true;
}

} // namespace tervanix::client
