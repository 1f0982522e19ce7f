#pragma once
// The flight view's render submission: every ship, missile, drone, scenery
// object, wreck and gas cloud of the visual tables goes into the frame's
// draw list camera-relative, with engine flares, turret beams and shield
// bubbles. The pass also advances the visual records' own animation state
// (banking, shield effects, emitter accumulators) and leaves this frame's
// drawn ships and drones in the play state for the target lock.

#include "client/play/play_events.h"
#include "client/play/play_state.h"
#include "engine/draw_list.h"

#include <glm/vec2.hpp>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tervanix::client::play {

struct FlightFrame {
    engine::OrbitCamera orbit;
    float dt = 0;       // seconds
    uint32_t width = 1; // surface, pixels
    uint32_t height = 1;
};

void submit_flight_render(PlayState& play, const PlayAssets& assets, const FlightFrame& frame, engine::DrawList& draw,
    const std::optional<OwnVisualPose>& own_pose);

// The area of the tracked survey contract while it is still to be done; none
// for any other contract, a finished one or no tracked contract at all.
std::optional<LocationMarker> tracked_location_marker(const PlayState& play);

// For each i: wrap(a[i] + wrap(b[i] - a[i]) * t), wrap into (-pi, pi].
std::vector<double> lerp_angles_shortest(std::span<const double> a, std::span<const double> b, double t);

struct HitCircle {
    glm::dvec2 center { 0, 0 };
    net::NetId id;
    double radius = 0;
};
struct RayHit {
    size_t index = 0; // into the circles
    double distance = 0;
};
// The nearest circle along the ray from `origin` along the unit `direction`
// within `max_distance`; an origin inside a circle hits it at 0. Of equal
// distances the first in list order wins; `skip` leaves circles out.
std::optional<RayHit> first_hit_along_ray(std::span<const HitCircle> circles, glm::dvec2 origin, glm::dvec2 direction,
    double max_distance, const std::function<bool(net::NetId)>& skip);

// One frame of a shield bubble's effect at `charge` (the shield fraction);
// returns its visibility. `highlighted`: the own ship or the locked target.
float step_shield_effect(ShieldEffect& shield, float charge, float dt, bool highlighted);

// The scale that draws a prefab of radius `prefab_radius` (metres, from its
// parts) at an object's own `radius` (metres).
float static_object_scale(double radius, float prefab_radius);

// Appends the prefab's parts under `model`, leaving out the whole prefab
// outside the view and small parts of far objects; returns how many.
size_t submit_prefab_culled(const PlayAssets& assets, const engine::PrefabAsset& prefab, const glm::mat4& model,
    const engine::Camera& camera, uint32_t surface_height, engine::DrawList& draw);

} // namespace tervanix::client::play
