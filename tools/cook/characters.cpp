/*
 * Generates the humanoid characters and the modular rifle from tables and formulas. One bone table
 * drives everything: its indices number the skeleton's bones, the pose arrays, the vertex weights
 * and the clip tracks. For a clip, clip_spec reads the motion out of the name, pose_at evaluates
 * it at a time in the design frame, and make_clip carries each sample into the bones' own frames,
 * which bone_frames derives from the aiming pose and the weapon mounts. cook_characters joins
 * these steps for each body, and it needs the base suit, skin and dark metal materials in the set
 * beforehand.
 */
#include "tools/cook/characters.h"

#include "assetfmt/asset_writer.h"
#include "tools/cook/materials.h"
#include "tools/cook/mesh_builder.h"
#include "tools/cook/prefab_builder.h"

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace tervanix::cook {

namespace {

// Samples per second in every clip; make_clip uses it for both the sample count and the sample
// times.
constexpr float sample_rate = 30.0f;
constexpr float pi = 3.14159265f;

// Bone layout: name, parent, offset from the parent at a height of 1.8 m.
struct BoneLayout {
    std::string_view name;
    // An index into the table, or -1 for the root. A parent must stand before its children, since
    // the loops that walk the chain read the parent's result first.
    int parent;
    // Scaled by height / 1.8 wherever it is used, so all proportions between bones stay the same
    // for shorter bodies.
    glm::vec3 offset;
};

// Left is -x when facing +y with z up.
constexpr BoneLayout humanoid_bones[] = {
    { "root", -1, { 0, 0, 0 } },
    { "pelvis", 0, { 0, 0, 0.95f } },
    { "spine_01", 1, { 0, 0, 0.1f } },
    { "spine_02", 2, { 0, 0, 0.15f } },
    { "spine_03", 3, { 0, 0, 0.15f } },
    { "neck_01", 4, { 0, 0, 0.2f } },
    { "head", 5, { 0, 0, 0.1f } },
    { "clavicle_l", 4, { -0.05f, 0, 0.12f } },
    { "upperarm_l", 7, { -0.15f, 0, 0 } },
    { "lowerarm_l", 8, { -0.28f, 0, 0 } },
    { "hand_l", 9, { -0.25f, 0, 0 } },
    { "clavicle_r", 4, { 0.05f, 0, 0.12f } },
    { "upperarm_r", 11, { 0.15f, 0, 0 } },
    { "lowerarm_r", 12, { 0.28f, 0, 0 } },
    { "hand_r", 13, { 0.25f, 0, 0 } },
    { "weapon_r", 14, { 0.08f, 0.02f, 0 } },
    { "thigh_l", 1, { -0.1f, 0, -0.05f } },
    { "calf_l", 16, { 0, 0, -0.42f } },
    { "foot_l", 17, { 0, 0, -0.42f } },
    { "ball_l", 18, { 0, 0.12f, -0.05f } },
    { "thigh_r", 1, { 0.1f, 0, -0.05f } },
    { "calf_r", 20, { 0, 0, -0.42f } },
    { "foot_r", 21, { 0, 0, -0.42f } },
    { "ball_r", 22, { 0, 0.12f, -0.05f } },
};
constexpr size_t bone_count = std::size(humanoid_bones);

// Gives -1 for an unknown name, and callers use the result as an index without testing it, so a
// name passed here must be in the table.
int bone(std::string_view name)
{
    for (size_t i = 0; i < bone_count; ++i) {
        if (humanoid_bones[i].name == name)
            return int(i);
    }
    return -1;
}

struct Body {
    // Also serves as the prefix of the clip and mask ids.
    std::string skeleton_id;
    float height = 1.8f;
    float limb = 1.0f; // thickness of arms and legs
    float head = 1.0f;
    // Selects the narrow chest, eyes in place of quills, skin in place of a suit, and the alien's
    // own weapon mount.
    bool alien = false;
};

// glm's constructor takes w first, while the stored order is x, y, z, w. Normalising removes the
// drift that builds up over several products.
std::array<float, 4> quat_array(glm::quat q)
{
    q = glm::normalize(q);
    return { q.x, q.y, q.z, q.w };
}

// Characters are designed with z up, facing +y. The rig's model space faces
// -y with z up (the ground play turns it by yaw + pi/2): a half turn about z
// carries the one into the other.
glm::quat const to_model_frame(0.0f, 0.0f, 0.0f, 1.0f); // w, x, y, z

// The half turn maps (x, y, z) to (-x, -y, z), so the design's left at -x becomes +x in the model.
glm::vec3 in_model_frame(glm::vec3 v) { return to_model_frame * v; }

Vec3 in_model_frame(Vec3 v)
{
    glm::vec3 const turned = in_model_frame(glm::vec3(v[0], v[1], v[2]));
    return { turned.x, turned.y, turned.z };
}

// Conjugation expresses the same turn in the other frame: a turn by some angle about design +x
// becomes that angle about model -x.
glm::quat rotation_in_model_frame(glm::quat q) { return to_model_frame * q * glm::inverse(to_model_frame); }

// Bind positions in the design frame: the sum of offsets up the chain.
std::vector<glm::vec3> bind_positions(float height)
{
    std::vector<glm::vec3> positions;
    for (BoneLayout const& layout : humanoid_bones) {
        glm::vec3 const t = layout.offset * (height / 1.8f);
        // Parents precede children in the table, so the parent's sum is already in the list.
        positions.push_back(layout.parent >= 0 ? positions[size_t(layout.parent)] + t : t);
    }
    return positions;
}

// The body as rigid segments, each following one bone.
SkinnedMeshData make_skinned_mesh(Body const& body, SkeletonData const& skeleton, std::string const& skin_slot)
{
    std::vector<glm::vec3> const at = bind_positions(body.height);
    float const s = body.height / 1.8f;
    // Base radius of arms and legs. For the alien it is 0.055 * (1.5 / 1.8) * 0.7, about 0.032 m.
    float const limb = 0.055f * s * body.limb;
    SkinnedMeshData out;
    out.skeleton = skeleton.id;
    std::map<std::string, std::vector<SkinnedVertex>> slots;
    // The map sorts slots by name, so this list keeps the order of first use, which fixes the
    // submesh order and the slot numbers of the default materials.
    std::vector<std::string> slot_order;
    // Builds one piece and appends its vertices to a slot, each tied with full weight to bone b so
    // that the piece moves rigidly. The vertices are taken in their stored order and the part's
    // own index list is not read, so this relies on every three consecutive vertices forming a
    // triangle.
    auto const segment = [&](std::string const& slot, int b, auto&& build) {
        MeshBuilder mesh;
        mesh.slot(slot);
        build(mesh);
        MeshData const part = std::move(mesh).finish();
        if (!slots.count(slot))
            slot_order.push_back(slot);
        for (Vertex const& v : part.vertices) {
            // Only the direction is turned; the handedness in w stays, because a rotation does not
            // mirror.
            Vec3 const tangent = in_model_frame(Vec3 { v.tangent[0], v.tangent[1], v.tangent[2] });
            slots[slot].push_back({ in_model_frame(v.pos), in_model_frame(v.normal),
                { tangent[0], tangent[1], tangent[2], v.tangent[3] }, v.uv, { uint16_t(b), 0, 0, 0 }, { 1, 0, 0, 0 } });
        }
    };
    // The piece spans the bind positions of both bones but follows the first one, as a forearm
    // follows the lower arm and not the hand.
    auto const limb_between = [&](std::string_view from, std::string_view to, float r0, float r1, std::string const& slot) {
        int const b = bone(from);
        segment(slot, b, [&](MeshBuilder& m) { m.cylinder(at[size_t(b)], at[size_t(bone(to))], r0, r1, 6); });
    };
    // The alien's torso and limbs go into the skin slot, so its mesh has no suit slot.
    std::string const suit = body.alien ? skin_slot : "suit";
    // Torso and hips.
    segment(suit, bone("pelvis"), [&](MeshBuilder& m) { m.box(at[1] + glm::vec3(0, 0, 0.03f * s), glm::vec3(0.16f, 0.1f, 0.09f) * s); });
    segment(suit, bone("spine_02"), [&](MeshBuilder& m) {
        float const chest = body.alien ? 0.13f : 0.19f;
        m.box(at[3] + glm::vec3(0, 0, 0.12f * s), glm::vec3(chest, 0.11f, 0.16f) * s);
    });
    limb_between("spine_01", "spine_02", 0.12f * s, 0.13f * s, suit);
    limb_between("neck_01", "head", 0.045f * s, 0.045f * s, skin_slot);
    int const head = bone("head");
    segment(skin_slot, head, [&](MeshBuilder& m) {
        glm::vec3 const centre = at[size_t(head)] + glm::vec3(0, 0.01f, 0.1f * s * body.head);
        float const r = 0.11f * s * body.head;
        m.place(glm::translate(glm::mat4(1.0f), centre));
        // The upper half is a little larger than the lower. The alien factor widens this: at d.z =
        // 1 it gives 1.05 * 1.25 = 1.3125 times r, and at d.z = -1 it gives 0.9 * 0.75 = 0.675.
        m.sphere(1, [&](glm::vec3 d) { return r * (d.z > 0 ? 1.05f : 0.9f) * (body.alien ? 1.0f + 0.25f * d.z : 1.0f); });
        m.place(glm::mat4(1.0f));
    });
    if (body.alien) {
        segment("eyes", head, [&](MeshBuilder& m) {
            for (float side : { -1.0f, 1.0f })
                m.box(at[size_t(head)] + glm::vec3(side * 0.05f * s, 0.1f * s * body.head, 0.1f * s * body.head),
                    glm::vec3(0.035f, 0.01f, 0.02f) * s);
        });
    } else {
        // The crest of quills that names the species.
        segment("quills", head, [&](MeshBuilder& m) {
            // Five quills fan out from the middle: i - 2 runs from -2 to 2, so at a height of 1.8
            // m the bases lie within 0.05 m of the centre and the tips within 0.11 m. The end
            // radius of 0 brings each to a point, leaning back along -y.
            for (int i = 0; i < 5; ++i) {
                glm::vec3 const base = at[size_t(head)] + glm::vec3((float(i) - 2) * 0.025f * s, -0.02f * s, 0.19f * s);
                m.cylinder(base, base + glm::vec3((float(i) - 2) * 0.03f * s, -0.18f * s, 0.05f * s), 0.015f * s, 0, 4);
            }
        });
    }
    for (char const side : { 'l', 'r' }) {
        auto const name = [side](std::string_view b) { return fmt::format("{}_{}", b, side); };
        limb_between(name("upperarm"), name("lowerarm"), limb * 1.1f, limb, suit);
        limb_between(name("lowerarm"), name("hand"), limb, limb * 0.8f, suit);
        limb_between(name("thigh"), name("calf"), limb * 1.5f, limb * 1.2f, suit);
        limb_between(name("calf"), name("foot"), limb * 1.2f, limb * 0.9f, suit);
        int const hand = bone(name("hand"));
        // Left is -x here, so the sign moves each hand block outward from the wrist.
        float const dir = side == 'l' ? -1.0f : 1.0f;
        segment(skin_slot, hand, [&](MeshBuilder& m) {
            m.box(at[size_t(hand)] + glm::vec3(dir * 0.06f * s, 0, 0), glm::vec3(0.05f, 0.03f, 0.02f) * s);
        });
        int const foot = bone(name("foot"));
        segment("boots", foot, [&](MeshBuilder& m) {
            // Shifting the centre forward puts more of the boot ahead of the ankle than behind it.
            m.box(at[size_t(foot)] + glm::vec3(0, 0.05f * s, -0.02f * s), glm::vec3(0.05f, 0.12f, 0.04f) * s);
        });
    }
    // Joins the slots into one vertex and index list, with one submesh for each. Indices count
    // from the start of the whole list: if the first slot has 300 vertices, the second slot's
    // first index value is 300.
    for (std::string const& slot : slot_order) {
        auto const& vertices = slots[slot];
        uint32_t const first = uint32_t(out.vertices.size());
        uint32_t const first_index = uint32_t(out.indices.size());
        for (uint32_t i = 0; i < vertices.size(); ++i)
            out.indices.push_back(first + i);
        out.vertices.insert(out.vertices.end(), vertices.begin(), vertices.end());
        // The slot number is read before the name is pushed, so it equals the position the name is
        // about to take.
        out.submeshes.push_back({ first_index, uint32_t(vertices.size()), uint32_t(out.slot_names.size()) });
        out.slot_names.push_back(slot);
    }
    // Starting from a real vertex keeps the origin from being forced into the box. The list cannot
    // be empty here, because the torso is built for every body.
    out.bounds_min = out.bounds_max = out.vertices.front().pos;
    for (SkinnedVertex const& v : out.vertices) {
        for (size_t axis = 0; axis < 3; ++axis) {
            out.bounds_min[axis] = std::min(out.bounds_min[axis], v.pos[axis]);
            out.bounds_max[axis] = std::max(out.bounds_max[axis], v.pos[axis]);
        }
        // The radius is measured from the model origin at the feet, not from the centre of the
        // box.
        out.radius = std::max(out.radius, std::sqrt(v.pos[0] * v.pos[0] + v.pos[1] * v.pos[1] + v.pos[2] * v.pos[2]));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Clips

enum class Motion { Still, Walk, Jog, Run, JumpStart, JumpAir, JumpLand, Fall, DeathFront, DeathBack, Reload, Equip,
    Holster, Fire };

// What a clip name says about its movement. The defaults describe a two-second looping idle, which
// is also what a name without any known word gets.
struct ClipSpec {
    Motion motion = Motion::Still;
    float duration = 2.0f;
    bool looping = true;
    float heading = 0; // direction of travel: 0 forward, pi backward, +-pi/2 sideways
    bool crouch = false;
    bool aim = false;     // rifle raised
    bool relaxed = false; // arms loose, slower
    bool ready = false;   // rifle held low in both hands
};

// Reads words out of the name in two passes: first the flags for stance, rifle and heading, then
// the motion with its length. For example, "rifle_aim_walk_b" sets aim, a heading of pi and a
// one-second walk loop.
ClipSpec clip_spec(std::string_view name)
{
    auto const has = [name](std::string_view part) { return name.find(part) != std::string_view::npos; };
    auto const ends = [name](std::string_view suffix) {
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    ClipSpec spec;
    spec.crouch = has("crouch");
    // The weapon-in-hand families hold the rifle low and ready; the rifle
    // clips raise it.
    spec.ready = has("relaxed") || name.starts_with("crouch_") || has("ready") || name.starts_with("jump_");
    // A ready clip has "rifle" in its name but keeps the weapon low, so it must not count as
    // aiming.
    spec.aim = has("rifle") && !has("ready");
    spec.relaxed = has("relaxed");
    // The suffix needs its underscore, so "unarmed_fall" is not taken for a step to the left.
    if (ends("_b"))
        spec.heading = pi;
    else if (ends("_l"))
        spec.heading = pi / 2;
    else if (ends("_r"))
        spec.heading = -pi / 2;
    auto const once = [&](Motion motion, float duration) {
        spec.motion = motion;
        spec.duration = duration;
        spec.looping = false;
    };
    auto const loop = [&](Motion motion, float duration) {
        spec.motion = motion;
        spec.duration = duration;
    };
    // The first matching word wins. Stance and heading flags set above stay set whichever branch
    // is taken, so a rifle death clip still carries aim and pose_at has to clear it.
    if (has("death_front"))
        once(Motion::DeathFront, 3.8333333f);
    else if (has("death_back"))
        once(Motion::DeathBack, 4.0666666f);
    else if (has("reload"))
        once(Motion::Reload, 2.0f);
    else if (has("equip"))
        once(Motion::Equip, 2.4f);
    else if (has("holster"))
        once(Motion::Holster, 2.7f);
    else if (has("fire"))
        once(Motion::Fire, 0.2f);
    else if (has("jump_start") || ends("_jump"))
        once(Motion::JumpStart, 0.4f);
    else if (has("jump_land") || ends("_land"))
        once(Motion::JumpLand, 0.4f);
    else if (has("jump_air"))
        loop(Motion::JumpAir, 1.0f);
    else if (has("fall"))
        loop(Motion::Fall, 1.0f);
    else if (has("run"))
        loop(Motion::Run, 0.66666667f);
    else if (has("jog"))
        loop(Motion::Jog, 0.8f);
    else if (has("walk"))
        loop(Motion::Walk, spec.relaxed ? 1.2f : 1.0f);
    else if (has("ready") || has("aim_idle") || has("idle"))
        loop(Motion::Still, 2.0f);
    return spec;
}

// A pose in the design frame. Each rotation is relative to the parent bone, and the pelvis has an
// extra shift and an extra turn that move the whole body.
struct Pose {
    std::array<glm::quat, bone_count> rotation;
    glm::vec3 pelvis_shift { 0 };
    glm::quat pelvis_turn { 1, 0, 0, 0 };
};

// The axis is normalised here and so must not be zero.
glm::quat about(glm::vec3 axis, float radians) { return glm::angleAxis(radians, glm::normalize(axis)); }

// Clamps and then eases: 0, 0.5 and 1 map to themselves, and the slope is zero at both ends so
// that movements start and stop softly.
float smoothstep01(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The arms of a pose: hanging, swinging, or holding the rifle forward.
void pose_arms(Pose& pose, ClipSpec const& spec, float swing, float lower_left)
{
    for (int side : { -1, 1 }) {
        int const upper = bone(side < 0 ? "upperarm_l" : "upperarm_r");
        int const lower = bone(side < 0 ? "lowerarm_l" : "lowerarm_r");
        // Arms stick out sideways at bind. Turning by 1.3 radians, short of a quarter turn, lets
        // them hang slightly away from the body.
        glm::quat const down = about({ 0, 1, 0 }, float(side) * 1.3f);
        if (spec.aim || spec.ready) {
            // Right hand at the grip, left hand under the barrel; held low,
            // the arms hang forward and down from the shoulders.
            float const forward = side > 0 ? 1.45f : -1.3f;
            float const raise = spec.crouch ? 0.2f : 0.1f;
            // The right factor acts first: the arm tips down by the raise angle, then swings about
            // z until it points forward. Crossing the two would tilt the arm about the wrong axis.
            glm::quat aimed = about({ 0, 0, 1 }, forward) * about({ 0, 1, 0 }, float(side) * raise);
            if (side < 0)
                aimed = glm::slerp(aimed, down, lower_left);
            // Tips the whole forward arm down by 0.55 radians, about 32 degrees, for clips that
            // hold the rifle low.
            if (spec.ready && !spec.aim)
                aimed = about({ 1, 0, 0 }, -0.55f) * aimed;
            pose.rotation[size_t(upper)] = aimed;
            // Bends both forearms inward, towards the weapon in front of the chest.
            pose.rotation[size_t(lower)] = about({ 0, 0, 1 }, float(side) * 0.6f);
        } else {
            float const loose = spec.relaxed ? 0.6f : 1.0f;
            // The sign of side makes the two arms swing in opposite directions, and relaxed clips
            // use 0.6 of the swing.
            pose.rotation[size_t(upper)] = about({ 1, 0, 0 }, -float(side) * swing * loose) * down;
            pose.rotation[size_t(lower)] = about({ 0, 0, 1 }, float(side) * 0.25f);
        }
    }
}

// Lays a walking cycle on both legs. The thigh follows a sine of the phase, and the knee bends
// only while that leg travels forward. At phase 0 with a lift of 0.5, the left leg has no swing,
// its thigh lifts by 0.2, the calf folds back by 0.5 and the foot tips by 0.15.
void pose_legs(Pose& pose, float phase, float stride, float heading, float lift)
{
    glm::vec3 const swing_axis = glm::vec3(std::cos(heading), std::sin(heading), 0);
    for (int side : { -1, 1 }) {
        // The right leg runs half a cycle behind the left.
        float const p = phase + (side > 0 ? pi : 0);
        float const swing = std::sin(p) * stride;
        // The cosine is positive exactly while the sine rises, so the knee is bent on the way
        // forward and straight on the way back.
        float const knee = std::max(0.0f, std::cos(p)) * lift;
        std::string_view const suffix = side < 0 ? "_l" : "_r";
        pose.rotation[size_t(bone(fmt::format("thigh{}", suffix)))] = about(swing_axis, swing + knee * 0.4f);
        pose.rotation[size_t(bone(fmt::format("calf{}", suffix)))] = about({ 1, 0, 0 }, -knee);
        pose.rotation[size_t(bone(fmt::format("foot{}", suffix)))] = about({ 1, 0, 0 }, knee * 0.3f);
    }
}

// Evaluates a clip at t seconds as a pure function of its arguments. Looping motions depend on t
// only through sines and cosines of the phase, so their end meets their start. The motion sets the
// legs, spine and pelvis first, the crouch is laid over that, and the arms come last.
Pose pose_at(ClipSpec const& spec, float t, float height)
{
    Pose pose;
    // A bone that no branch below touches keeps the identity, which is its bind direction.
    pose.rotation.fill(glm::quat(1, 0, 0, 0));
    float const cycle = spec.duration > 0 ? t / spec.duration : 0;
    float const phase = cycle * 2 * pi;
    float lower_left = 0;
    float swing = 0;
    switch (spec.motion) {
    case Motion::Still:
        // The body sinks and rises once a cycle, by at most 0.01 of its height: 18 mm at 1.8 m.
        pose.pelvis_shift.z = -0.005f * height * (1 - std::cos(phase));
        pose.rotation[size_t(bone("spine_03"))] = about({ 1, 0, 0 }, 0.02f * std::sin(phase));
        break;
    case Motion::Walk:
    case Motion::Jog:
    case Motion::Run: {
        float const stride = spec.motion == Motion::Walk ? 0.45f : spec.motion == Motion::Jog ? 0.6f : 0.8f;
        float const lift = spec.motion == Motion::Walk ? 0.5f : 1.1f;
        float const heading = spec.heading;
        // Sideways steps swing the legs out and in; backward steps run the
        // cycle the other way.
        bool const sideways = std::fabs(std::sin(heading)) > 0.5f;
        // Only a heading near pi has a cosine below -0.5, so sideways steps keep the forward
        // phase.
        float const signed_phase = std::cos(heading) < -0.5f ? -phase : phase;
        pose_legs(pose, signed_phase, sideways ? stride * 0.5f : stride, sideways ? pi / 2 : 0, lift);
        if (sideways) {
            // Swing about y for a sideways step, in the direction of travel.
            for (int side : { -1, 1 }) {
                std::string_view const suffix = side < 0 ? "_l" : "_r";
                float const p = phase + (side > 0 ? pi : 0);
                // Replaces the thigh rotations that pose_legs has just set, because the side of
                // travel decides the sign here; its knee and foot bends stay.
                pose.rotation[size_t(bone(fmt::format("thigh{}", suffix)))] =
                    about({ 0, 1, 0 }, std::sin(p) * stride * 0.5f * (heading > 0 ? -1.0f : 1.0f));
            }
        }
        // The absolute sine lowers the pelvis twice a cycle, deepest when the legs are furthest
        // apart.
        pose.pelvis_shift.z = -0.02f * height * stride * std::fabs(std::sin(phase));
        // A negative turn about x leans the trunk forward, and further for a longer stride.
        pose.rotation[size_t(bone("spine_01"))] = about({ 1, 0, 0 }, -0.08f * stride);
        swing = 0.5f * stride * std::sin(phase);
        break;
    }
    case Motion::JumpStart: {
        // Rises from 0 to 1 at the middle of the clip and returns to 0, so the dip starts and ends
        // in the upright stance.
        float const k = std::sin(pi * std::clamp(cycle, 0.0f, 1.0f));
        pose_legs(pose, 0, 0, 0, 0);
        pose.pelvis_shift.z = -0.12f * height * k;
        pose.rotation[size_t(bone("thigh_l"))] = pose.rotation[size_t(bone("thigh_r"))] = about({ 1, 0, 0 }, 0.7f * k);
        pose.rotation[size_t(bone("calf_l"))] = pose.rotation[size_t(bone("calf_r"))] = about({ 1, 0, 0 }, -1.2f * k);
        swing = -0.6f * k;
        break;
    }
    case Motion::JumpAir:
    case Motion::Fall:
        // The left leg is held further forward than the right, with a small drift that depends on
        // the phase alone and so loops cleanly.
        pose.rotation[size_t(bone("thigh_l"))] = about({ 1, 0, 0 }, 0.5f + 0.05f * std::sin(phase));
        pose.rotation[size_t(bone("thigh_r"))] = about({ 1, 0, 0 }, 0.3f - 0.05f * std::sin(phase));
        pose.rotation[size_t(bone("calf_l"))] = about({ 1, 0, 0 }, -0.9f);
        pose.rotation[size_t(bone("calf_r"))] = about({ 1, 0, 0 }, -0.6f);
        swing = 0.3f * std::sin(phase);
        break;
    case Motion::JumpLand: {
        // The falling factor moves the deepest point ahead of the middle, so the body sinks faster
        // than it comes back up.
        float const k = std::sin(pi * std::clamp(cycle, 0.0f, 1.0f)) * (1 - cycle * 0.5f);
        pose.pelvis_shift.z = -0.15f * height * k;
        pose.rotation[size_t(bone("thigh_l"))] = pose.rotation[size_t(bone("thigh_r"))] = about({ 1, 0, 0 }, 0.9f * k);
        pose.rotation[size_t(bone("calf_l"))] = pose.rotation[size_t(bone("calf_r"))] = about({ 1, 0, 0 }, -1.5f * k);
        break;
    }
    case Motion::DeathFront:
    case Motion::DeathBack: {
        // A stagger, the knees giving way, then the fall to the ground, where
        // the body stays for the rest of the clip.
        float const side = spec.motion == Motion::DeathFront ? -1.0f : 1.0f;
        // The fall runs from 0.3 s to 1.4 s, while the knees begin to give at 0.1 s. Once down,
        // fall stays at 1 and knees at 0.3, so later samples repeat the lying pose.
        float const fall = smoothstep01((t - 0.3f) / 1.1f);
        float const knees = smoothstep01((t - 0.1f) / 0.6f) * (1 - fall * 0.7f);
        pose.pelvis_turn = about({ 1, 0, 0 }, side * 1.5f * fall);
        // Lowers the pelvis from 0.95 to 0.12 on a 1.8 m body, a drop of 0.83 m. The knee term
        // fades out with the fall, so it does not push the body below that.
        pose.pelvis_shift.z = -(0.95f * height / 1.8f - 0.12f * height / 1.8f) * fall - 0.15f * height * knees * (1 - fall);
        pose.rotation[size_t(bone("thigh_l"))] = pose.rotation[size_t(bone("thigh_r"))] = about({ 1, 0, 0 }, 0.8f * knees);
        pose.rotation[size_t(bone("calf_l"))] = pose.rotation[size_t(bone("calf_r"))] = about({ 1, 0, 0 }, -1.4f * knees);
        pose.rotation[size_t(bone("spine_02"))] = about({ 1, 0, 0 }, side * 0.3f * fall);
        pose.rotation[size_t(bone("head"))] = about({ 0, 0, 1 }, 0.4f * fall);
        // The name of a rifle death clip also sets aim; clearing both flags lets the arms hang.
        ClipSpec limp = spec;
        limp.aim = false;
        limp.ready = false;
        pose_arms(pose, limp, 0, 0);
        for (int b : { bone("upperarm_l"), bone("upperarm_r") })
            pose.rotation[size_t(b)] = glm::slerp(pose.rotation[size_t(b)], about({ 0, 1, 0 }, b == bone("upperarm_l") ? -0.3f : 0.3f), fall);
        // Returning here skips the common arm pass below, which would overwrite the limp arms with
        // the rifle hold.
        return pose;
    }
    case Motion::Reload:
        // The factor 1.1 finishes the movement early: the left arm is lowest at about 45 percent
        // of the clip and back at the barrel by 91 percent, or 1.82 s of 2 s.
        lower_left = std::sin(pi * std::clamp(cycle * 1.1f, 0.0f, 1.0f));
        break;
    case Motion::Equip:
    case Motion::Holster:
        // The left arm hangs fully at both ends of the clip and is halfway to the rifle in the
        // middle.
        lower_left = 1 - std::sin(pi * std::clamp(cycle, 0.0f, 1.0f)) * 0.5f;
        pose.rotation[size_t(bone("spine_02"))] = about({ 0, 0, 1 }, 0.3f * std::sin(pi * cycle));
        break;
    case Motion::Fire:
        pose.rotation[size_t(bone("spine_03"))] = about({ 1, 0, 0 }, -0.06f * std::sin(pi * cycle));
        break;
    }
    // Laid over the motion: the thigh and calf turns multiply what the gait set, so a crouched
    // walk still steps, while the foot and lower spine are replaced.
    if (spec.crouch) {
        pose.pelvis_shift.z -= 0.3f * height / 1.8f;
        for (std::string_view side : { "_l", "_r" }) {
            size_t const thigh = size_t(bone(fmt::format("thigh{}", side)));
            pose.rotation[thigh] = about({ 1, 0, 0 }, 1.0f) * pose.rotation[thigh];
            pose.rotation[size_t(bone(fmt::format("calf{}", side)))] = about({ 1, 0, 0 }, -1.6f)
                * pose.rotation[size_t(bone(fmt::format("calf{}", side)))];
            // For a still crouch the three turns cancel, 1.0 - 1.6 + 0.6 = 0, which keeps the sole
            // level.
            pose.rotation[size_t(bone(fmt::format("foot{}", side)))] = about({ 1, 0, 0 }, 0.6f);
        }
        pose.rotation[size_t(bone("spine_01"))] = about({ 1, 0, 0 }, -0.35f);
    }
    pose_arms(pose, spec, swing, lower_left);
    return pose;
}

// The weapon mounts the client places on these skeletons (its built-in
// weapon visuals, rotations as w, x, y, z): the rig's held and stowed
// rotations and held translation, the alien's held rotation, and the
// rifle's grip in the rifle's frame (barrel along +x, z up).
glm::quat const rig_held_rotation(0.70710677f, 0.0f, 0.0f, -0.70710677f);
glm::vec3 const rig_held_translation(0.0f, -0.05f, 0.065f);
glm::quat const rig_stowed_rotation(-0.028643494f, -0.013471768f, 0.7852401f, -0.6183818f);
glm::quat const alien_held_rotation(0.16586576f, -0.18880941f, -0.09192422f, 0.9635297f);
// The same point as the centre of the "grip3" part in cook_modular_rifle; moving one without the
// other would take the grip out of the palm.
glm::vec3 const rifle_grip(-0.1f, 0.0f, -0.1f);
// The rifle aimed: barrel forward (-y), top up.
glm::quat const rifle_aimed(0.70710677f, 0.0f, 0.0f, -0.70710677f);

// Each bone's frame at bind, in model space. Most bones keep the model's
// axes. The spine bones face forward along x with y to the side: the axes
// the ground play turns them about to aim. The right hand is oriented so
// that the held mount puts the rifle level and forward in the aiming pose,
// and the rig's pelvis so that the stowed mount slings the rifle across the
// back, barrel up over the left shoulder.
struct BoneFrames {
    std::array<glm::quat, bone_count> frame;
    glm::vec3 socket { 0 }; // "hand_r_wep" in the right hand's frame
};

// Builds a right-handed frame with x exactly as given and z as near the hint as a right angle
// allows. The hint must not be parallel to x, or nothing is left to normalise.
glm::quat frame_from_axes(glm::vec3 x, glm::vec3 z_hint)
{
    x = glm::normalize(x);
    glm::vec3 const z = glm::normalize(z_hint - glm::dot(z_hint, x) * x);
    return glm::quat_cast(glm::mat3(x, glm::cross(z, x), z));
}

// Model-space rotations and positions of every bone in a design pose.
struct PosedBones {
    std::array<glm::quat, bone_count> rotation;
    std::array<glm::vec3, bone_count> position;
};

// Walks the chain from the root, adding each bone's local rotation and offset to its parent's
// result.
PosedBones posed_bones(Pose const& pose, float height)
{
    PosedBones out;
    for (size_t b = 0; b < bone_count; ++b) {
        BoneLayout const& layout = humanoid_bones[b];
        glm::quat local = pose.rotation[b];
        glm::vec3 offset = layout.offset * (height / 1.8f);
        if (b == size_t(bone("pelvis"))) {
            local = pose.pelvis_turn * local;
            offset += pose.pelvis_shift;
        }
        if (layout.parent < 0) {
            out.rotation[b] = local;
            out.position[b] = offset;
        } else {
            size_t const p = size_t(layout.parent);
            out.rotation[b] = out.rotation[p] * local;
            out.position[b] = out.position[p] + out.rotation[p] * offset;
        }
    }
    // The change of frame waits until the whole chain is done, because children are built on their
    // parent's values in the design frame.
    for (size_t b = 0; b < bone_count; ++b) {
        out.rotation[b] = rotation_in_model_frame(out.rotation[b]);
        out.position[b] = in_model_frame(out.position[b]);
    }
    return out;
}

BoneFrames bone_frames(Body const& body)
{
    BoneFrames frames;
    frames.frame.fill(glm::quat(1, 0, 0, 0));
    // A quarter turn about z takes the frame's x axis to -y, which is forward in the model.
    for (std::string_view spine : { "spine_01", "spine_02", "spine_03" })
        frames.frame[size_t(bone(spine))] = glm::angleAxis(-pi / 2, glm::vec3(0, 0, 1));
    // Uses the real aiming clip, so a change to the arm angles in pose_arms also moves the hand
    // frame and keeps the rifle level.
    PosedBones const aiming = posed_bones(pose_at(clip_spec("rifle_aim_idle"), 0, body.height), body.height);
    size_t const hand = size_t(bone("hand_r"));
    glm::quat const hand_aiming = aiming.rotation[hand];
    if (body.alien) {
        // Solves hand_aiming * frame * held = rifle_aimed for the frame, so the mount's own
        // rotation ends with the barrel forward.
        frames.frame[hand] = glm::inverse(hand_aiming) * rifle_aimed * glm::inverse(alien_held_rotation);
        // The alien gets no socket, and its pelvis keeps the model's axes.
        return frames;
    }
    frames.frame[hand] = glm::inverse(hand_aiming) * rifle_aimed * glm::inverse(rig_held_rotation);
    // The socket puts the grip in the palm in the aiming pose, where the
    // hand's frame is the model's.
    float const s = body.height / 1.8f;
    // The palm lies 0.06 * s outward from the wrist, the same place where make_skinned_mesh puts
    // the hand block.
    glm::vec3 const palm = hand_aiming * in_model_frame(glm::vec3(0.06f * s, 0, 0));
    // Working back from the palm: socket, held translation and the turned grip offset must add up
    // to it.
    frames.socket = palm - rig_held_translation - rifle_aimed * rifle_grip;
    // Slung: the stowed rifle's barrel and top axes turned to up over the
    // left shoulder (+x is the rig's left) and away from the back.
    glm::quat const stowed_axes = frame_from_axes(rig_stowed_rotation * glm::vec3(1, 0, 0), rig_stowed_rotation * glm::vec3(0, 0, 1));
    glm::quat const slung = frame_from_axes(glm::vec3(0.5f, 0.0f, 0.9f), glm::vec3(0.70710678f, 0.70710678f, 0.0f));
    // Undoing the stowed axes and then applying the slung ones means this frame, followed by the
    // stowed rotation, points the rifle along the wanted axes.
    frames.frame[size_t(bone("pelvis"))] = slung * glm::inverse(stowed_axes);
    return frames;
}

// Writes the bone table as a bind pose in the frames from bone_frames. Those frames change how
// bones are oriented but not where they sit, so the joints still agree with the mesh built from
// bind_positions.
SkeletonData make_skeleton(Body const& body)
{
    BoneFrames const frames = bone_frames(body);
    float const scale = body.height / 1.8f;
    SkeletonData skeleton;
    skeleton.id = body.skeleton_id;
    for (size_t b = 0; b < bone_count; ++b) {
        BoneLayout const& layout = humanoid_bones[b];
        SkeletonBone out;
        out.name = std::string(layout.name);
        glm::quat const parent_frame = layout.parent >= 0 ? frames.frame[size_t(layout.parent)] : glm::quat(1, 0, 0, 0);
        // The root's parent is left unset, and upper_body_mask tests for that.
        if (layout.parent >= 0)
            out.parent = uint16_t(layout.parent);
        // The offset is turned into the parent's own axes, since a local translation is applied
        // within the parent's frame.
        glm::vec3 const t = glm::inverse(parent_frame) * in_model_frame(layout.offset * scale);
        out.local_bind.translation = { t.x, t.y, t.z };
        out.local_bind.rotation = quat_array(glm::inverse(parent_frame) * frames.frame[b]);
        skeleton.bones.push_back(std::move(out));
    }
    // Needs the complete bone list, so it follows the loop.
    set_inverse_binds(skeleton);
    if (!body.alien)
        skeleton.sockets.push_back({ "hand_r_wep", uint16_t(bone("hand_r")),
            { { frames.socket.x, frames.socket.y, frames.socket.z }, { 0, 0, 0, 1 }, { 1, 1, 1 } } });
    return skeleton;
}

// Samples the motion at a fixed rate, with one track for each bone in skeleton order. The
// skeleton, frames and height must come from the same body, or the samples will not fit the bind
// pose.
AnimationData make_clip(SkeletonData const& skeleton, BoneFrames const& frames, ClipSpec const& spec, float height)
{
    AnimationData clip;
    clip.skeleton = skeleton.id;
    clip.duration = spec.duration;
    clip.sample_rate = sample_rate;
    // Both ends are sampled, hence the extra one: 0.4 s gives 12 steps and 13 samples. Rounding
    // absorbs lengths such as 3.8333333 s, which gives 115 steps.
    clip.sample_count = uint32_t(std::lround(spec.duration * sample_rate)) + 1;
    clip.looping = spec.looping;
    for (size_t b = 0; b < skeleton.bones.size(); ++b)
        clip.tracks.push_back({ uint16_t(b), {} });
    float const scale = height / 1.8f;
    for (uint32_t k = 0; k < clip.sample_count; ++k) {
        // A loop's last sample is its first again.
        float const t = spec.looping && k + 1 == clip.sample_count ? 0.0f : float(k) / sample_rate;
        Pose const pose = pose_at(spec, t, height);
        for (size_t b = 0; b < skeleton.bones.size(); ++b) {
            BoneLayout const& layout = humanoid_bones[b];
            glm::quat const parent_frame = layout.parent >= 0 ? frames.frame[size_t(layout.parent)] : glm::quat(1, 0, 0, 0);
            glm::quat rotation = pose.rotation[b];
            glm::vec3 offset = layout.offset * scale;
            if (b == size_t(bone("pelvis"))) {
                // The same composition as in posed_bones; the two must stay alike, because the
                // hand frame was solved from that version.
                rotation = pose.pelvis_turn * rotation;
                offset += pose.pelvis_shift;
            }
            // The design rotation of the bone, carried by its own frame.
            BoneTransform sample;
            glm::vec3 const translation = glm::inverse(parent_frame) * in_model_frame(offset);
            sample.translation = { translation.x, translation.y, translation.z };
            // Along the chain each bone's frame cancels against the inverse its child applies, so
            // the bones move as designed. An unturned bone gives exactly its bind rotation.
            sample.rotation = quat_array(glm::inverse(parent_frame) * rotation_in_model_frame(rotation) * frames.frame[b]);
            clip.tracks[b].samples.push_back(sample);
        }
    }
    return clip;
}

// Weights are 1 for spine_02 and all bones below it in the chain, which takes in the arms and
// head, 0.5 for spine_01 as a soft join, and 0 for the root, pelvis and legs.
BoneMaskData upper_body_mask(SkeletonData const& skeleton)
{
    BoneMaskData mask { skeleton.id, "upper_body", {} };
    std::vector<bool> upper(skeleton.bones.size(), false);
    for (size_t b = 0; b < skeleton.bones.size(); ++b) {
        std::string_view const name = skeleton.bones[b].name;
        bool const starts_upper = name == "spine_02";
        // Reads the parent's flag, which is already set because parents come first.
        upper[b] = starts_upper || (skeleton.bones[b].parent && upper[*skeleton.bones[b].parent]);
        mask.weights.push_back(upper[b] ? 1.0f : name == "spine_01" ? 0.5f : 0.0f);
    }
    return mask;
}

Result<void> cook_clips(AssetSet& set, SkeletonData const& skeleton, Body const& body, std::string const& prefix,
    std::vector<std::string> const& names)
{
    // Worked out from the same body as the skeleton, so these frames equal the ones its bind pose
    // was made with.
    BoneFrames const frames = bone_frames(body);
    for (std::string const& name : names) {
        std::string const id = prefix + "/" + name;
        TRY(with_context(set.add_animation(id, make_clip(skeleton, frames, clip_spec(name), body.height)), "cooking " + id));
    }
    return {};
}

Result<void> cook_skinned(AssetSet& set, std::string const& id, Body const& body, SkeletonData const& skeleton,
    std::string const& skin_material)
{
    SkinnedMeshData const mesh = make_skinned_mesh(body, skeleton, "skin");
    // Compares the mesh with its skeleton before anything is written for it.
    TRY(check_skinned_mesh_skeleton(mesh, skeleton));
    TRY(set.add_skinned_mesh(id, mesh));
    // Each slot's default material: the one the loader draws it with.
    auto const source = [&](std::string const& slot) -> std::string_view {
        if (slot == "skin")
            return skin_material;
        if (slot == "eyes" || slot == "boots" || slot == "quills")
            return material_ids::dark_metal;
        return material_ids::suit;
    };
    // Uses the same "{id}/slot{k}" naming as AssetSet::add_mesh, with k following the mesh's slot
    // order.
    for (size_t k = 0; k < mesh.slot_names.size(); ++k) {
        std::string_view const material = source(mesh.slot_names[k]);
        assetfmt::MaterialDef const drawn_with = TRY(set.material(material));
        TRY(set.add_material(fmt::format("{}/slot{}", id, k), drawn_with));
    }
    return {};
}

} // namespace

std::vector<std::string> const& mannequin_clip_names()
{
    // These names are input as well as ids: clip_spec derives the motion from them. A new one
    // needs a word it knows, or it becomes an idle loop.
    static std::vector<std::string> const names = {
        "unarmed_idle", "unarmed_walk_f", "unarmed_walk_b", "unarmed_walk_l", "unarmed_walk_r", "unarmed_jog_f",
        "unarmed_jog_b", "unarmed_jog_l", "unarmed_jog_r", "unarmed_run_f", "unarmed_run_l", "unarmed_run_r",
        "unarmed_crouch_idle", "unarmed_crouch_walk_f", "unarmed_crouch_walk_b", "unarmed_crouch_walk_l",
        "unarmed_crouch_walk_r", "unarmed_jump", "unarmed_fall", "unarmed_land",
        "relaxed_idle", "relaxed_walk_f", "relaxed_walk_b", "relaxed_walk_l", "relaxed_walk_r", "relaxed_jog_f",
        "relaxed_jog_b", "relaxed_jog_l", "relaxed_jog_r", "relaxed_run_f", "relaxed_run_l", "relaxed_run_r",
        "crouch_idle", "crouch_walk_f", "crouch_walk_b", "crouch_walk_l", "crouch_walk_r",
        "rifle_aim_idle", "rifle_aim_walk_f", "rifle_aim_walk_b", "rifle_aim_walk_l", "rifle_aim_walk_r",
        "rifle_aim_jog_f", "rifle_aim_jog_b", "rifle_aim_jog_l", "rifle_aim_jog_r", "rifle_aim_crouch_idle",
        "rifle_aim_crouch_walk_f", "rifle_aim_crouch_walk_b", "rifle_aim_crouch_walk_l", "rifle_aim_crouch_walk_r",
        "jump_start", "jump_air", "jump_land", "rifle_equip", "rifle_holster", "rifle_reload",
    };
    return names;
}

std::vector<std::string> const& alien_clip_names()
{
    static std::vector<std::string> const names = {
        "idle", "walk", "run", "death_front", "death_back",
        "rifle_ready_idle", "rifle_aim_idle", "rifle_aim_walk_f", "rifle_aim_walk_b", "rifle_aim_walk_l",
        "rifle_aim_walk_r", "rifle_fire", "rifle_reload",
    };
    return names;
}

// For each body the skeleton comes first, since clips, mask and mesh are all built from it. The
// first failure ends the cook of the characters.
Result<void> cook_characters(AssetSet& set)
{
    Body const mannequin { "characters/ue4_mannequin", 1.8f, 1.0f, 1.0f, false };
    Body const quillfern { "characters/quillfern", 1.75f, 1.0f, 1.0f, false };
    // Compared with the other two: shorter at 1.5 m, limbs at 0.7 of the thickness and a head at
    // 1.5 times the size.
    Body const alien { "characters/grey_alien", 1.5f, 0.7f, 1.5f, true };

    SkeletonData const mannequin_skeleton = make_skeleton(mannequin);
    TRY(set.add_skeleton(mannequin_skeleton));
    TRY(cook_clips(set, mannequin_skeleton, mannequin, mannequin.skeleton_id, mannequin_clip_names()));
    TRY(set.add_bone_mask(mannequin.skeleton_id + "/upper_body", upper_body_mask(mannequin_skeleton)));
    // The suit material also fills the skin slot, so head and hands look like the rest of the
    // body.
    TRY(cook_skinned(set, mannequin.skeleton_id, mannequin, mannequin_skeleton, std::string(material_ids::suit)));

    SkeletonData const quillfern_skeleton = make_skeleton(quillfern);
    TRY(set.add_skeleton(quillfern_skeleton));
    TRY(cook_skinned(set, quillfern.skeleton_id, quillfern, quillfern_skeleton, std::string(material_ids::skin)));
    TRY(cook_clips(set, quillfern_skeleton, quillfern, quillfern.skeleton_id,
        { "rifle_death_back", "rifle_aim_idle", "rifle_aim_walk_f", "rifle_reload" }));
    TRY(set.add_bone_mask(quillfern.skeleton_id + "/upper_body", upper_body_mask(quillfern_skeleton)));

    SkeletonData const alien_skeleton = make_skeleton(alien);
    TRY(set.add_skeleton(alien_skeleton));
    TRY(cook_clips(set, alien_skeleton, alien, alien.skeleton_id, alien_clip_names()));
    TRY(set.add_bone_mask(alien.skeleton_id + "/upper_body", upper_body_mask(alien_skeleton)));
    // The three colours share one skeleton, clip set and mask; each gets its own mesh entry and
    // skin material.
    for (auto const& [colour, tint] : { std::pair { "grey", glm::vec3(0.55f, 0.56f, 0.58f) },
             std::pair { "green", glm::vec3(0.35f, 0.6f, 0.35f) }, std::pair { "white", glm::vec3(0.85f, 0.86f, 0.88f) } }) {
        std::string const skin_id = fmt::format("characters/grey_alien/skin_{}", colour);
        assetfmt::MaterialDef skin = TRY(set.material(material_ids::skin));
        skin.base_color_factor = { tint.r, tint.g, tint.b, 1 };
        // Must come before cook_skinned, which looks the skin up by this id.
        TRY(set.add_material(skin_id, skin));
        TRY(cook_skinned(set, fmt::format("characters/grey_alien/{}", colour), alien, alien_skeleton, skin_id));
    }
    return {};
}

// Makes a prefab of each part and gathers the same parts into the complete rifle. Since every part
// is modelled in the rifle's frame, all are added with a default placement and still line up.
Result<void> cook_modular_rifle(AssetSet& set)
{
    // Each part of the modular rifle, in the rifle's own frame (barrel along
    // +x, z up): its name and how it is built.
    struct RiflePart {
        std::string_view name;
        glm::vec3 centre;
        glm::vec3 half;
        // Round parts become a cylinder along x with half.z as the radius, so half.y has no effect
        // on them. The blaster runs from x = 0.18 to 0.48, and comp3 starts at 0.46 to overlap its
        // end.
        bool round;
    };
    static constexpr RiflePart parts[] = {
        { "frame2", { 0.0f, 0, 0.0f }, { 0.2f, 0.025f, 0.045f }, false },
        { "supporter2", { -0.32f, 0, -0.02f }, { 0.12f, 0.02f, 0.05f }, false },
        { "grip3", { -0.1f, 0, -0.1f }, { 0.025f, 0.02f, 0.07f }, false },
        { "extra_grip", { 0.16f, 0, -0.08f }, { 0.02f, 0.018f, 0.05f }, false },
        { "blaster", { 0.33f, 0, 0.01f }, { 0.15f, 0.018f, 0.018f }, true },
        { "scope_square", { 0.02f, 0, 0.08f }, { 0.09f, 0.022f, 0.022f }, false },
        { "comp3", { 0.5f, 0, 0.01f }, { 0.04f, 0.026f, 0.026f }, true },
        { "ammo1", { 0.05f, 0, -0.09f }, { 0.03f, 0.02f, 0.07f }, false },
    };
    std::vector<std::string> const materials { std::string(material_ids::dark_metal) };
    PrefabBuilder rifle("characters/weapons/modular_starter_rifle");
    for (RiflePart const& part : parts) {
        MeshBuilder mesh;
        mesh.slot("metal");
        if (part.round)
            mesh.cylinder(part.centre - glm::vec3(part.half.x, 0, 0), part.centre + glm::vec3(part.half.x, 0, 0),
                part.half.z, part.half.z, 8);
        else
            mesh.box(part.centre, part.half);
        MeshData const built = std::move(mesh).finish();
        std::string const id = fmt::format("characters/weapons/modular/{}", part.name);
        PrefabBuilder single(id);
        TRY(single.add_part(set, id, built, materials, assetfmt::PartRole::Static, {}));
        TRY(set.add_prefab(std::move(single).finish()));
        TRY(rifle.add_part(set, id, built, materials, assetfmt::PartRole::Static, {}));
    }
    return set.add_prefab(std::move(rifle).finish());
}

} // namespace tervanix::cook
