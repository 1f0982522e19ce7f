#include "character/kinematic_move.h"

#include <cmath>
#include <optional>

namespace tervanix::character {

namespace {

// How far the capsule is pushed off a surface it has just met, so the next
// sweep does not start touching it.
constexpr float NORMAL_NUDGE = 0.0001f;
// A penetration shallower than this is left alone: sweeps report contacts
// from about this distance, so the capsule rests within it.
constexpr float PENETRATION_TOLERANCE = 0.001f;
// How far below the capsule ground still counts as underfoot.
constexpr float GROUND_PROBE = 0.005f;
constexpr int MAX_SLIDES = 6;
// Contact points come from the library's iterative queries; heights agree to
// about a millimetre.
constexpr float STEP_TOLERANCE = 0.001f;
constexpr int MAX_DEPENETRATION = 3;

btVector3 horizontal(const btVector3& v)
{
    return btVector3(v.x(), v.y(), 0);
}

class Mover {
public:
    Mover(CharacterCollisionWorld::Impl& world, const CapsuleMoveSettings& s, const btVector3& center)
        : world_(world)
        , s_(s)
        // The swept body is the capsule grown by the skin, so touching it
        // leaves the real capsule the skin's width away.
        , body_(s.radius + s.skin_width, s.height - 2 * s.radius)
        , at_(center)
        , cos_max_slope_(std::cos(s.max_slope_angle))
    {
    }

    void free_from_penetration()
    {
        for (int i = 0; i < MAX_DEPENETRATION; ++i) {
            auto const penetration = deepest_penetration(world_, body_, at_, PENETRATION_TOLERANCE);
            if (!penetration)
                return;
            shift(penetration->direction * (penetration->depth + NORMAL_NUDGE));
        }
    }

    void slide(btVector3 remaining, bool may_step)
    {
        for (int i = 0; i < MAX_SLIDES && remaining.length2() > 1e-12f; ++i) {
            auto const hit = sweep_convex(world_, body_, at_, remaining);
            if (!hit) {
                shift(remaining);
                return;
            }
            ++collisions_;
            btVector3 const advance = remaining * hit->fraction;
            shift(advance + hit->normal * NORMAL_NUDGE);
            remaining -= advance;
            bool const walkable = hit->normal.z() >= cos_max_slope_;
            if (!walkable && may_step && step_up(horizontal(remaining))) {
                remaining = btVector3(0, 0, remaining.z());
                continue;
            }
            remaining = along_surface(remaining, hit->normal, walkable);
        }
    }

    // Ground under the capsule now, or found within the snap distance below
    // it (then the capsule is moved down onto it).
    bool settle(bool snap)
    {
        if (stepped_)
            return true;
        if (auto const ground = sweep_convex(world_, body_, at_, btVector3(0, 0, -GROUND_PROBE));
            ground && supports(*ground))
            return true;
        if (!snap || !(s_.ground_snap > 0))
            return false;
        btVector3 const down(0, 0, -s_.ground_snap);
        auto const ground = sweep_convex(world_, body_, at_, down);
        if (!ground || !supports(*ground))
            return false;
        shift(down * ground->fraction + btVector3(0, 0, NORMAL_NUDGE));
        return true;
    }

    CapsuleMove result(bool grounded) const { return CapsuleMove { moved_, grounded, collisions_ }; }

private:
    void shift(const btVector3& by)
    {
        at_ += by;
        moved_ += by;
    }

    // What is left of a move after meeting a surface. Walkable ground keeps
    // the horizontal part and turns it along its plane (so walking up a
    // slope keeps its pace); a ceiling takes the move along its plane. A wall
    // or a slope too steep to climb blocks the horizontal part as an upright
    // wall would, so it is not climbed, while the vertical part slides along
    // it.
    btVector3 along_surface(const btVector3& remaining, const btVector3& n, bool walkable) const
    {
        auto project = [](const btVector3& v, const btVector3& normal) { return v - normal * v.dot(normal); };
        if (walkable)
            return btVector3(remaining.x(), remaining.y(), -(remaining.x() * n.x() + remaining.y() * n.y()) / n.z());
        if (n.z() < 0)
            return project(remaining, n);
        btVector3 flat = horizontal(remaining);
        btVector3 wall = horizontal(n);
        if (wall.length2() > 0) {
            wall.normalize();
            float const into = flat.dot(wall);
            if (into < 0)
                flat -= wall * into;
        }
        return flat + project(btVector3(0, 0, remaining.z()), n);
    }

    // Up by at most the step height, across, and down onto walkable ground
    // no higher than the step height above the feet, with room of the
    // minimum step width left beyond the landing.
    bool step_up(const btVector3& across)
    {
        float const length = across.length();
        if (!(s_.max_step_height > 0) || !(length > 1e-6f))
            return false;
        btVector3 const up(0, 0, s_.max_step_height);
        auto const ceiling = sweep_convex(world_, body_, at_, up);
        float const rise = ceiling ? s_.max_step_height * ceiling->fraction - NORMAL_NUDGE : s_.max_step_height;
        if (!(rise > NORMAL_NUDGE))
            return false;
        btVector3 const raised = at_ + btVector3(0, 0, rise);
        btVector3 const direction = across / length;
        if (sweep_convex(world_, body_, raised, across + direction * s_.min_step_width))
            return false;
        btVector3 const over = raised + across;
        auto const tread = sweep_convex(world_, body_, over, btVector3(0, 0, -rise));
        if (!tread)
            return false;
        auto const surface = support_height(*tread, over);
        float const ground_under_feet = at_.z() - s_.height / 2 - s_.skin_width;
        if (!surface || *surface - ground_under_feet > s_.max_step_height + STEP_TOLERANCE)
            return false;
        float const drop = rise * tread->fraction;
        shift(btVector3(0, 0, rise) + across + btVector3(0, 0, NORMAL_NUDGE - drop));
        stepped_ = true;
        return true;
    }

    // Ground the capsule stands on: walkable under its contact. Resting on
    // the edge of a step counts only right after stepping up onto it, so a
    // capsule leaning on an edge it cannot climb slides back off.
    bool supports(const SweepHit& hit) const { return hit.normal.z() >= cos_max_slope_; }

    // The height of the ground a hit would stand the capsule (centred at
    // `center`) on, when it can be stood on: its contact normal is walkable,
    // or the capsule meets an edge whose top face beyond the contact is.
    std::optional<float> support_height(const SweepHit& hit, const btVector3& center) const
    {
        if (hit.normal.z() >= cos_max_slope_)
            return hit.point.z();
        if (!(hit.normal.z() > 0))
            return std::nullopt;
        btVector3 outward = horizontal(hit.point - center);
        if (!(outward.length2() > 1e-12f))
            return std::nullopt;
        btVector3 const probe = hit.point + outward.normalized() * 0.01f;
        auto const face = ray_hit(world_, probe + btVector3(0, 0, 0.05f), probe - btVector3(0, 0, 0.05f));
        if (!face || face->normal.z() < cos_max_slope_)
            return std::nullopt;
        return face->point.z();
    }

    CharacterCollisionWorld::Impl& world_;
    CapsuleMoveSettings const& s_;
    btCapsuleShapeZ body_;
    btVector3 at_;
    btVector3 moved_ { 0, 0, 0 };
    float cos_max_slope_;
    uint32_t collisions_ = 0;
    bool stepped_ = false;
};

} // namespace

CapsuleMove move_capsule(CharacterCollisionWorld::Impl& world, const CapsuleMoveSettings& settings,
    const btVector3& center, const btVector3& wanted, bool was_grounded)
{
    Mover mover(world, settings, center);
    mover.free_from_penetration();
    mover.slide(wanted, was_grounded);
    bool const grounded = mover.settle(was_grounded && wanted.z() <= 0);
    return mover.result(grounded);
}

} // namespace tervanix::character
