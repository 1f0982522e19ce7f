#pragma once
// The combat feedback of an on-foot world with a ground encounter: tracer
// beams and muzzle flashes of the recent shots (which age here), the impact
// sparks, the hit markers and the incoming-damage chevron of the pilot's own
// character, and name tags with health bars over the other actors. The
// models are pure; the painting goes through the UI toolkit's draw lists.
//
//   update_ground_shot_visuals(visuals, draw, eye, dt, own_id);
//   show_ground_hit_feedback(visuals, ui, camera, width, height, own_id, own_state);
//   draw_ground_actor_labels(visuals, ui, camera, state, actor, width, height);

#include "client/ground/ground_visuals.h"
#include "engine/camera.h"
#include "engine/draw_list.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace tervanix::client {

inline constexpr double TRACER_SPEED = 800;    // metres a second
inline constexpr double TRACER_LONGEST = 0.12; // seconds
inline constexpr float SCREEN_EDGE_CUT = 0.94f; // of the half-width and half-height

// The screen point of a world point in pixels from the top-left; none near
// the screen's edge, behind the camera or for a zero-sized surface.
std::optional<glm::vec2> project_to_screen(const engine::Camera& camera, glm::dvec3 point, uint32_t width, uint32_t height);

// How long a shot of `length` metres shows its tracer, seconds.
double tracer_duration(double length);

// A shooter kind's row: the tag's label, full health and colours.
struct ActorKindStyle {
    std::string_view label;
    uint16_t full_health = 0;
    uint32_t colour = 0;    // 0xRRGGBB of the label and bar
    glm::vec3 tracer { 0.0f };
};
const ActorKindStyle& actor_kind_style(const net::GroundActorKind& kind);

// Ages the shot records by `dt` (non-finite: every record ends) and pushes
// the tracers, muzzle flashes and sparks relative to `eye`; drops the return
// hold as it runs out.
void update_ground_shot_visuals(GroundVisuals& visuals, engine::DrawList& draw, glm::dvec3 eye, double dt, uint32_t own_actor);

struct HitMarker {
    glm::vec2 centre { 0.0f }; // pixels
    bool killed = false;
    float fade = 1; // 0..1
};
// One marker per actor the pilot's newest shots hit, newest first.
std::vector<HitMarker> hit_markers(
    const GroundVisuals& visuals, const engine::Camera& camera, uint32_t width, uint32_t height, uint32_t own_actor);

struct DamageChevron {
    glm::vec2 chest { 0.0f };     // pixels
    glm::vec2 direction { 0.0f }; // unit, on screen (y down), towards the shooter
    float fade = 1;
};
std::optional<DamageChevron> damage_chevron(const GroundVisuals& visuals, const engine::Camera& camera, uint32_t width,
    uint32_t height, uint32_t own_actor, const character::CharacterState& own);

void show_ground_hit_feedback(const GroundVisuals& visuals, ImGuiContext* ui, const engine::Camera& camera,
    uint32_t width, uint32_t height, uint32_t own_actor, const character::CharacterState& own);

// The health bar's filled share, 0..1, never longer than the bar.
float health_share(const character::CharacterState& state);

void draw_ground_actor_labels(const GroundVisuals& visuals, ImGuiContext* ui, const engine::Camera& camera,
    const character::CharacterState& state, uint32_t actor, uint32_t width, uint32_t height);

} // namespace tervanix::client
