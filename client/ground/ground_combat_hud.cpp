/*
 * Shows what shots did, in the scene and on the screen. The update ages the shared shot records
 * and queues tracers, muzzle lights and sparks relative to the eye; hit markers and the damage
 * chevron then read the same records, with the remaining life as their fade. Screen parts go
 * through one projection that yields framebuffer pixels, which the drawing functions divide by the
 * ImGui scale to get points.
 */
#include "client/ground/ground_combat_hud.h"

#include "client/ui/ui_fonts.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

namespace tervanix::client {

namespace {

constexpr double muzzle_flash_seconds = 0.04;
constexpr double chest_height = 1.0;
constexpr double label_height = 2.15;

// Indexed by the alternative of the actor kind, so the rows must keep the order of that variant's
// types.
ActorKindStyle const kind_styles[] = {
    { "PILOT", 100, 0xB2CCDC, { 1.0f, 0.86f, 0.63f } },
    { "ALIEN", 60, 0xF17368, { 0.5f, 0.92f, 0.7f } },
    { "COMMANDER", 240, 0xFFBE68, { 1.0f, 0.48f, 0.3f } },
};

glm::dvec3 point_of(const net::Vec3& v) { return { v.x, v.y, v.z }; }

ImU32 colour_of(uint32_t rgb, float alpha)
{
    // Red is the top byte: 0xF17368 gives 241, 115, 104.
    return IM_COL32(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF, int(std::clamp(alpha, 0.0f, 1.0f) * 255));
}

float pixels_per_point(ImGuiContext* ui)
{
    // Also selects the context, so callers must run this before they ask ImGui for a draw list or
    // a font size. The floor of 0.1 keeps their division by the scale finite.
    ImGui::SetCurrentContext(ui);
    return std::max(ImGui::GetIO().DisplayFramebufferScale.x, 0.1f);
}

} // namespace

std::optional<glm::vec2> project_to_screen(const engine::Camera& camera, glm::dvec3 point, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return std::nullopt;
    // The eye is subtracted in double precision before the narrowing to float, which keeps small
    // distances exact far from the world origin.
    glm::vec4 const clip = engine::camera_view_proj(camera) * glm::vec4(glm::vec3(point - camera.eye), 1.0f);
    // A w of zero or less lies at or behind the camera and would project mirrored.
    if (!(clip.w > 0) || !std::isfinite(clip.w))
        return std::nullopt;
    glm::vec2 const ndc = glm::vec2(clip) / clip.w;
    // The negated form also turns away NaN, which fails both comparisons.
    if (!(std::abs(ndc.x) <= SCREEN_EDGE_CUT && std::abs(ndc.y) <= SCREEN_EDGE_CUT))
        return std::nullopt;
    float const depth = clip.z / clip.w;
    if (!(depth >= 0 && depth <= 1))
        return std::nullopt;
    // Screen rows count downwards, so y is flipped: at 1920 x 1080 the centre (0, 0) lands on
    // (960, 540) and y = 1 on row 0.
    return glm::vec2((ndc.x + 1) * 0.5f * float(width), (1 - ndc.y) * 0.5f * float(height));
}

double tracer_duration(double length)
{
    // Flight time plus 0.025 s, so that the streak stays briefly at the end; the cap can end a
    // long shot's tracer before it arrives.
    return std::min(length / TRACER_SPEED + 0.025, TRACER_LONGEST);
}

const ActorKindStyle& actor_kind_style(const net::GroundActorKind& kind)
{
    // An index past the table, including that of a variant without a value, falls to the last row.
    return kind_styles[std::min<size_t>(kind.index(), 2)];
}

void update_ground_shot_visuals(GroundVisuals& visuals, engine::DrawList& draw, glm::dvec3 eye, double dt, uint32_t own_actor)
{
    // A dt that is not finite counts as one whole record life, so records within that life expire
    // at once instead of holding NaN.
    dt = std::isfinite(dt) ? std::max(dt, 0.0) : double(SHOT_RECORD_LIFE);
    visuals.return_hold = float(std::max(double(visuals.return_hold) - dt, 0.0));
    // The request lapses together with its hold time.
    if (visuals.return_hold == 0)
        visuals.return_requested = false;
    for (ShotRecord& record : visuals.shots) {
        record.life = float(double(record.life) - dt);
        if (record.life <= 0)
            continue;
        glm::dvec3 const origin = point_of(record.event.origin);
        glm::dvec3 const span = point_of(record.event.end) - origin;
        double const length = glm::length(span);
        // A shot without length gets a zero direction rather than a division by zero.
        glm::dvec3 const u = length > 0 && std::isfinite(length) ? span / length : glm::dvec3(0.0);
        // Age is worked out from the life left, so it is the time since the shot just when a
        // record starts with SHOT_RECORD_LIFE.
        double const age = double(SHOT_RECORD_LIFE) - double(record.life);
        glm::vec3 const colour = actor_kind_style(record.event.shooter_kind).tracer;
        double const head = std::min(age * TRACER_SPEED, length);
        // The streak is up to 3 m long and starts at least 0.35 m out: a head at 10 m has its tail
        // at 7 m, a head at 2 m at 0.35 m. A head at 0.2 m pulls the tail back to itself, and no
        // beam is drawn.
        double const tail = std::min(head, std::max(head - 3, 0.35));
        if (age < tracer_duration(length) && head - tail > 0.01) {
            engine::BeamInstance beam;
            beam.start = glm::vec3(origin + u * tail - eye);
            beam.end = glm::vec3(origin + u * head - eye);
            beam.width = 0.018f;
            beam.color = colour;
            beam.intensity = record.event.shooter.value == own_actor ? 3.2f : 2.5f;
            draw.beams.push_back(beam);
        }
        // The light sits 0.4 m along the shot, so shorter shots get none. It fades linearly from
        // 10, reaching 5 after 0.02 s.
        if (age < muzzle_flash_seconds && length > 0.45) {
            engine::LocalLight flash;
            flash.position = glm::vec3(origin + u * 0.4 - eye);
            flash.direction = { 0, 0, -1 };
            flash.color = colour;
            flash.intensity = float((1 - age / muzzle_flash_seconds) * 10);
            flash.range = 2.0f;
            flash.inner_cone = -1;
            flash.outer_cone = -1;
            draw.lights.push_back(flash);
        }
    }
    // Removed after the loop, since erasing inside it would invalidate the iteration.
    std::erase_if(visuals.shots, [](const ShotRecord& record) { return record.life <= 0; });
    if (visuals.sparks) {
        engine::update_particles(*visuals.sparks, float(dt));
        engine::submit_particles_relative(*visuals.sparks, draw, eye);
    }
}

std::vector<HitMarker> hit_markers(
    const GroundVisuals& visuals, const engine::Camera& camera, uint32_t width, uint32_t height, uint32_t own_actor)
{
    std::vector<HitMarker> markers;
    std::unordered_set<uint32_t> marked;
    for (auto record = visuals.shots.rbegin(); record != visuals.shots.rend(); ++record) {
        auto const& shot = record->event;
        // Walking from the back, the first record for a victim claims it before the projection is
        // tried. If that hit is off the screen, an older one on the same victim does not take its
        // place.
        if (shot.shooter.value != own_actor || !shot.hit || !marked.insert(shot.hit->value).second)
            continue;
        if (auto centre = project_to_screen(camera, point_of(shot.end), width, height))
            markers.push_back({ *centre, shot.killed, std::clamp(record->life / SHOT_RECORD_LIFE, 0.0f, 1.0f) });
    }
    return markers;
}

std::optional<DamageChevron> damage_chevron(const GroundVisuals& visuals, const engine::Camera& camera, uint32_t width,
    uint32_t height, uint32_t own_actor, const character::CharacterState& own)
{
    if (own.combat.counters[0] == 0)
        return std::nullopt;
    // Searches from the back, so one chevron stands for the last hit in the list.
    auto const record = std::find_if(visuals.shots.rbegin(), visuals.shots.rend(),
        [&](const ShotRecord& r) { return r.event.hit && r.event.hit->value == own_actor; });
    if (record == visuals.shots.rend())
        return std::nullopt;
    glm::dvec3 const chest = point_of(own.position) + glm::dvec3(0, 0, chest_height);
    auto const centre = project_to_screen(camera, chest, width, height);
    if (!centre)
        return std::nullopt;
    glm::dvec3 const toward = point_of(record->event.origin) - chest;
    glm::dvec3 const right = glm::normalize(glm::cross(camera.forward, camera.up));
    glm::dvec3 const up = glm::cross(right, camera.forward);
    // The direction to the shooter flattened onto the screen, with y negated because it grows
    // downwards: a shooter to the right gives (1, 0), one above (0, -1). One exactly along the
    // view axis leaves no direction, hence the length test.
    glm::dvec2 screen { glm::dot(toward, right), -glm::dot(toward, up) };
    double const length = glm::length(screen);
    if (!(length > 1e-9) || !std::isfinite(length))
        return std::nullopt;
    return DamageChevron { *centre, glm::vec2(screen / length), std::clamp(record->life / SHOT_RECORD_LIFE, 0.0f, 1.0f) };
}

void show_ground_hit_feedback(const GroundVisuals& visuals, ImGuiContext* ui, const engine::Camera& camera,
    uint32_t width, uint32_t height, uint32_t own_actor, const character::CharacterState& own)
{
    float const scale = pixels_per_point(ui);
    ImDrawList* paint = ImGui::GetBackgroundDrawList();
    for (const HitMarker& marker : hit_markers(visuals, camera, width, height, own_actor)) {
        glm::vec2 const c = marker.centre / scale;
        ImU32 const colour = colour_of(marker.killed ? 0xFFC363 : 0xECF4F6, marker.fade);
        // Four diagonal strokes, offset 4 to 9 points on both axes, leave the centre of the hit
        // open.
        for (glm::vec2 const d : { glm::vec2(1, 1), glm::vec2(1, -1), glm::vec2(-1, 1), glm::vec2(-1, -1) })
            paint->AddLine({ c.x + 4 * d.x, c.y + 4 * d.y }, { c.x + 9 * d.x, c.y + 9 * d.y }, colour, 1.6f);
    }
    if (auto chevron = damage_chevron(visuals, camera, width, height, own_actor, own)) {
        glm::vec2 const c = chevron->chest / scale;
        glm::vec2 const d = chevron->direction;
        glm::vec2 const side { -d.y, d.x };
        // The tip lies 46 points from the chest and both wings end at 38, 6 points to either side,
        // so the arrow points towards the shooter.
        glm::vec2 const tip = c + d * 46.0f;
        ImU32 const colour = colour_of(0xF0705A, chevron->fade);
        for (float const s : { 6.0f, -6.0f }) {
            glm::vec2 const wing = c + d * 38.0f + side * s;
            paint->AddLine({ tip.x, tip.y }, { wing.x, wing.y }, colour, 2.0f);
        }
    }
}

float health_share(const character::CharacterState& state)
{
    ActorKindStyle const& style = actor_kind_style(state.actor_kind);
    // An alien with 30 of 60 has 0.5; health above the full value is cut to 1 so the bar stays in
    // its frame.
    return std::min(1.0f, float(state.combat.counters[0]) / float(style.full_health));
}

void draw_ground_actor_labels(const GroundVisuals&, ImGuiContext* ui, const engine::Camera& camera,
    const character::CharacterState& state, uint32_t, uint32_t width, uint32_t height)
{
    if (state.combat.counters[0] == 0 || width == 0 || height == 0)
        return;
    auto const at = project_to_screen(camera, point_of(state.position) + glm::dvec3(0, 0, label_height), width, height);
    if (!at)
        return;
    float const scale = pixels_per_point(ui);
    glm::vec2 const c = *at / scale;
    ActorKindStyle const& style = actor_kind_style(state.actor_kind);
    ImDrawList* paint = ImGui::GetBackgroundDrawList();
    paint->AddRectFilled({ c.x - 30, c.y - 3.5f }, { c.x + 30, c.y + 3.5f }, IM_COL32(0, 0, 0, 210), 1.0f);
    paint->AddRectFilled({ c.x - 29, c.y - 2.5f }, { c.x + 29, c.y + 2.5f }, IM_COL32(38, 43, 48, 255));
    // The fill grows from the left over 58 points, inside a border of one point: half health ends
    // at the centre.
    paint->AddRectFilled({ c.x - 29, c.y - 2.5f }, { c.x - 29 + health_share(state) * 58, c.y + 2.5f },
        colour_of(style.colour, 1));
    ImFont* font = ui_font(proportional_family, 10);
    ImVec2 const size = font->CalcTextSizeA(10, 1e9f, 0, style.label.data(), style.label.data() + style.label.size());
    // Text is placed by its top left corner, so its size is taken off to centre it and to end it 6
    // points above the bar's middle.
    paint->AddText(font, 10, { c.x - size.x / 2, c.y - 6 - size.y }, colour_of(style.colour, 1), style.label.data(),
        style.label.data() + style.label.size());
}

} // namespace tervanix::client
