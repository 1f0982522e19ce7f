/*
 * Computes one frame of on-foot control: due ticks, view clock, facing, movement and camera. The
 * functions keep no state of their own; the caller passes in the accumulator, clock, facing and
 * cursor baseline and must store what comes back for the next frame. update_facing asks stick_yaw
 * first and then cursor_yaw, which projects the chest for its dead zone and hands the hit point to
 * yaw_toward_point.
 */
#include "client/ground/on_foot_frame.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

constexpr double cursor_chest_height = 0.9;       // metres above the feet: the point the cursor must stay clear of
constexpr double aim_plane_height = 1.2;   // metres above the feet: the plane the cursor ray meets
constexpr double cursor_dead_zone_sq = 256; // 16 px
constexpr double cursor_moved_sq = 0.25;    // 0.5 px
constexpr double camera_time_constant = 0.12;

bool finite(glm::dvec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The screen point of a world point, pixels from the top-left; none when it
// does not project into the view's depth range.
std::optional<glm::dvec2> project_point(const engine::Camera& camera, glm::dvec3 point, uint32_t width, uint32_t height)
{
    glm::vec4 const clip = engine::camera_view_proj(camera) * glm::vec4(glm::vec3(point - camera.eye), 1.0f);
    if (!std::isfinite(clip.x) || !std::isfinite(clip.y) || !std::isfinite(clip.z) || !std::isfinite(clip.w))
        return std::nullopt;
    if (std::abs(clip.w) <= 1e-6f)
        return std::nullopt;
    double const depth = clip.z / clip.w;
    if (!(depth >= 0 && depth <= 1))
        return std::nullopt;
    double const w = std::max(width, 1u);
    double const h = std::max(height, 1u);
    return glm::dvec2((clip.x / clip.w + 1) / 2 * w, (1 - clip.y / clip.w) / 2 * h);
}

} // namespace

TickBudget take_due_ticks(double accumulator, double dt)
{
    if (!(std::isfinite(dt) && dt > 0))
        dt = 0;
    // The cap comes before the loop and so bounds the ticks of one call. From 0, a dt of 0.05
    // gives one tick and leaves about 0.0167.
    TickBudget budget { 0, std::min(accumulator + dt, ON_FOOT_BACKLOG_SECONDS) };
    while (budget.accumulator >= ON_FOOT_TICK_SECONDS) {
        budget.accumulator -= ON_FOOT_TICK_SECONDS;
        ++budget.ticks;
    }
    return budget;
}

double advance_view_clock(double view_clock, uint64_t server_tick, double dt)
{
    double const s = static_cast<double>(server_tick);
    double const b = server_tick >= 2 ? static_cast<double>(server_tick - 2) : 0.0;
    if (!(std::isfinite(dt) && dt > 0))
        dt = 0;
    // With server tick 100, a clock in [94, 101] advances and stops at 103; anything else, NaN
    // included, restarts at 98.
    if (b - 4 <= view_clock && view_clock <= s + 1)
        return std::min(view_clock + 30 * dt, s + 3);
    return b;
}

std::optional<float> yaw_toward_point(glm::dvec3 from, glm::dvec3 to)
{
    if (!finite(from) || !finite(to))
        return std::nullopt;
    double const dx = to.x - from.x;
    double const dy = to.y - from.y;
    if (dx * dx + dy * dy <= 1e-8)
        return std::nullopt;
    return static_cast<float>(std::atan2(dy, dx));
}

std::optional<float> stick_yaw(double camera_yaw, glm::dvec2 stick)
{
    if (!std::isfinite(camera_yaw) || !std::isfinite(stick.x) || !std::isfinite(stick.y))
        return std::nullopt;
    if (stick.x * stick.x + stick.y * stick.y <= 1e-8)
        return std::nullopt;
    double const c = std::cos(camera_yaw);
    double const s = std::sin(camera_yaw);
    // With a camera yaw of 0, stick up gives 0 and stick right gives -pi/2, so up follows the
    // camera's own yaw.
    return static_cast<float>(std::atan2(s * stick.y - c * stick.x, c * stick.y + s * stick.x));
}

std::optional<float> cursor_yaw(
    const engine::Camera& camera, glm::dvec2 cursor, uint32_t width, uint32_t height, glm::dvec3 feet)
{
    if (!std::isfinite(cursor.x) || !std::isfinite(cursor.y) || cursor.x < 0 || cursor.y < 0
        || cursor.x > double(width) || cursor.y > double(height))
        return std::nullopt;
    auto const chest = project_point(camera, feet + glm::dvec3(0, 0, cursor_chest_height), width, height);
    if (!chest)
        return std::nullopt;
    // Close to the chest a tiny cursor movement would swing the yaw widely. An offset of (10, 12)
    // has a square of 244, under 256, and gives none.
    glm::dvec2 const apart = cursor - *chest;
    if (glm::dot(apart, apart) < cursor_dead_zone_sq)
        return std::nullopt;
    auto const hit = engine::ray_plane_hit(camera, cursor.x, cursor.y, std::max(width, 1u), std::max(height, 1u),
        feet.z + aim_plane_height);
    if (!hit)
        return std::nullopt;
    return yaw_toward_point(feet, *hit);
}

FacingOutcome update_facing(const FacingInputs& in, const engine::Camera& camera, uint32_t width, uint32_t height)
{
    // The current cursor becomes the baseline on every path, so movement is measured from the
    // previous call once the caller passes the outcome back in.
    FacingOutcome out { in.facing_override, in.cursor, in.stick_facing };
    bool moved = false;
    if (in.cursor_baseline && in.feet) {
        glm::dvec2 const d = in.cursor - *in.cursor_baseline;
        moved = glm::dot(d, d) > cursor_moved_sq;
    }
    bool const free = in.input_active && !in.panel_open;
    // A pushed stick returns here even while input is not free, so the cursor cannot take over
    // under it.
    if (auto const yaw = stick_yaw(engine::default_camera_yaw(), in.look_stick)) {
        if (free) {
            out.facing_override = *yaw;
            out.stick_facing = true;
        }
        return out;
    }
    if (!free || in.pointer_taken || !in.feet)
        return out;
    if (in.stick_facing && !moved)
        return out;
    // stick_facing is cleared only when the cursor yields a yaw; movement inside the dead zone
    // leaves the stick's facing in force.
    if (auto const yaw = cursor_yaw(camera, in.cursor, width, height, *in.feet)) {
        out.facing_override = *yaw;
        out.stick_facing = false;
    }
    return out;
}

std::array<float, 2> screen_relative_move(glm::dvec2 slot, float facing, float camera_yaw)
{
    float const d = facing - camera_yaw;
    float const x = static_cast<float>(slot.x);
    float const y = static_cast<float>(slot.y);
    // Facing a quarter turn left of the camera, d is pi/2 and the slot (0, 1) becomes (1, 0): up
    // on screen is the character's right.
    float mx = std::cos(d) * x + std::sin(d) * y;
    float my = std::cos(d) * y - std::sin(d) * x;
    float const unrotated = std::hypot(x, y);
    float const rotated = std::hypot(mx, my);
    // Rounding can make the rotated vector slightly longer than the slot, so the excess is scaled
    // away.
    if (rotated > unrotated && rotated > 0) {
        mx *= unrotated / rotated;
        my *= unrotated / rotated;
    }
    return { mx, my };
}

bool dry_fire_due(const DryFireFacts& f)
{
    return f.fire && !f.fire_was_held && f.hostile && f.alive && f.magazine_empty && f.weapon_in_hands
        && !f.weapon_action_running && f.has_encounter && f.outside_protected_zone;
}

void follow_character(OnFootCamera& camera, glm::dvec3 point, bool snap, double dt)
{
    if (finite(point)) {
        camera.desired_target = point;
        if (snap)
            camera.view.target = point;
    }
    if (!std::isfinite(dt) || dt <= 0)
        return;
    // The share depends on elapsed time and not on the frame count: 0.12 s covers about 63% of the
    // gap, in one frame or in two of 0.06 s.
    double const k = 1 - std::exp(-dt / camera_time_constant);
    glm::dvec3 const next = camera.view.target + (camera.desired_target - camera.view.target) * k;
    if (finite(next))
        camera.view.target = next;
}

void zoom_on_foot_camera(OnFootCamera& camera, double wheel_lines)
{
    engine::zoom_follow_camera(camera.view, wheel_lines);
}

} // namespace tervanix::client
