/*
 * Turns the play state into one frame's draw list and particle emissions: backdrop and planets
 * first, then the entities, then shields, gas clouds and markers. Other ships, drones and missiles
 * are sampled into a table that runs in the order of the entity table, and later loops walk both
 * with one index. Hit circles and shield fractions are gathered before any entity is drawn, so a
 * beam can end on an entity that comes later in the table. A Pass carries these shared lists
 * through the draw functions. Shield hits and bubbles are queued there and become draws after the
 * entity loop. The own ship is posed from the pose passed in and the current input, not from its
 * sample.
 */
#include "client/play/flight_render.h"

#include "client/contracts/contract_state.h"
#include "client/game_state/entity_tracks.h"
#include "client/play/backdrop_layers.h"
#include "client/play/flight_markers.h"
#include "client/play/flight_placement.h"
#include "client/play/ship_effects.h"
#include "client/play/station_exteriors.h"
#include "client/play/view_geometry.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace tervanix::client::play {

namespace {

namespace es = net::entity_static;

constexpr double pi = std::numbers::pi;
// Negative, so a positive turn rate gives a negative bank angle. A ship turning at half its hull's
// rate leans towards -16 degrees.
constexpr double max_bank = -0.5585053606381855; // -32 degrees
// The pitch of a ship at rest with full throttle; at full speed with no throttle the same angle
// comes out negative.
constexpr double max_pitch = 0.06981317007977318; // 4 degrees
// The bubble is drawn this much larger than the collision radius, and beams that hit a shield stop
// at the same factor, so the two meet. A radius of 20 gives a bubble of 21.2.
constexpr float shield_scale = 1.06f;
// Distance along the barrel's own x axis at which a turret beam starts, before the barrel
// transform is applied.
constexpr double muzzle_length = 2.2;
glm::vec3 const flare_color { 0.25f, 0.35f, 1.0f };
glm::vec3 const shield_color { 0.22f, 0.72f, 1.0f };
glm::vec3 const turret_beam_color { 1.0f, 0.35f, 0.2f };
glm::vec3 const drone_beam_color { 1.0f, 0.48f, 0.22f };
glm::vec3 const mining_beam_color { 1.0f, 0.75f, 0.3f };
// Used when neither the zone nor the player station table knows the station's docking radius.
constexpr double default_station_box = 200; // metres, half-size

engine::ParticleEmitter const missile_exhaust { 0.45f, 0.9f, 2, 6, 0.9f, 0.15f, { 1, 0.65f, 0.3f },
    { 0.35f, 0.35f, 0.4f }, 0.35f, 2.5f, 2 };
engine::ParticleEmitter const drone_exhaust { 0.2f, 0.45f, 1, 4, 0.34f, 0.04f, { 0.7f, 0.9f, 1 }, { 0.2f, 0.45f, 1 },
    0.24f, 2.2f, 3 };
engine::ParticleEmitter const cruise_trail { 0.25f, 0.45f, 0, 3, 1.4f, 0.1f, { 0.75f, 0.9f, 1 }, { 0.3f, 0.5f, 1 },
    0.15f, 3, 0 };
// A template: draw_mining copies it and replaces both colours with the colour of what is mined.
engine::ParticleEmitter const mining_sparks_base { 0.25f, 0.6f, 4, 14, 0.5f, 0.08f, { 1, 1, 1 }, { 0.35f, 0.35f, 0.35f },
    1.0f, 2.5f, 2.5f };
engine::ParticleEmitter const beam_sparks { 0.12f, 0.3f, 6, 18, 0.45f, 0.05f, { 1, 0.7f, 0.4f }, { 1, 0.25f, 0.1f },
    1.2f, 5, 4 };

// Brings an angle into the range above -pi up to pi. fmod keeps the sign of its input, so negative
// results are lifted by a full turn before the upper half is folded down: 3.5 becomes -2.78 and -4
// becomes 2.28.
double wrap(double x)
{
    x = std::fmod(x, 2.0 * pi);
    if (x < 0)
        x += 2.0 * pi;
    if (x > pi)
        x -= 2.0 * pi;
    return x;
}

// Normalises v, or returns the fallback where no direction can be had from it. The negated
// comparison also catches a NaN length, which a plain test for zero would let through.
glm::dvec2 unit_or(glm::dvec2 v, glm::dvec2 fallback)
{
    double const length = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(length > 0) || !std::isfinite(length))
        return fallback;
    return v / length;
}

// Heading 0 points along +x and a quarter turn along +y, in the flat plane the entities move in.
glm::vec3 heading_vector(double heading)
{
    return { float(std::cos(heading)), float(std::sin(heading)), 0.0f };
}

// Where one ship is drawn this frame and what it does.
struct ShipPose {
    glm::dvec2 position { 0, 0 };
    double heading = 0;
    glm::dvec2 velocity { 0, 0 };
    double turn_rate = 0;
    float throttle = 0;
    bool boost = false;
    // One bit for each turret, tested in draw_turrets. The own ship sets all eight bits while fire
    // is held.
    uint8_t firing = 0;
    // Read in place from this frame's sampled state or the own turret angles.
    std::optional<std::span<const double>> turrets;
    // Indexed by turret mount and left empty for the own ship, whose hits are worked out from the
    // hit circles instead. Like turrets, it points into storage owned elsewhere, so the pose must
    // not outlive the frame's samples.
    std::span<const std::optional<net::NetId>> beam_hits;
    // Filled for other ships; draw_mining works out the own ship's target itself.
    std::optional<net::NetId> mining;
    float shield = 1;
    net::DriveMode drive = net::DriveMode::None;
    bool own = false;
};

// Queued by draw_ship and read by draw_shields after the entity loop, when the frame's beam hits
// are known. The effect pointer leads into the ship visuals, so these must stay in place until
// then.
struct ShieldLabel {
    net::NetId id;
    ShieldEffect* effect = nullptr; // the ship's, found once when it was drawn
    glm::vec3 center { 0.0f };
    float radius = 0;
    float charge = 0;
};

// The state shared by the draw functions during one frame. It is built by position in
// submit_flight_render, so a member added or moved here needs the same change there. The
// references must stay valid for the whole call.
struct Pass {
    PlayState& play;
    const PlayAssets& assets;
    const FlightFrame& frame;
    engine::DrawList& draw;
    const std::optional<OwnVisualPose>& own_pose;
    engine::Camera camera;
    std::vector<HitCircle> circles;
    std::vector<net::NetId> own_drones;
    std::vector<ShieldLabel> shields;
    // Pairs of the entity hit and the unit direction from its centre out to the hit point.
    std::vector<std::pair<net::NetId, glm::dvec2>> beam_hits;
    // Ship poses hold a span into this vector, so it is filled before the first ship is drawn and
    // left alone afterwards.
    std::optional<std::vector<double>> own_turrets;
};

// Converts a world position into the orbit-relative space the draw list uses. Particle emitters
// take world positions, so points handed to them do not go through here.
glm::vec3 relative(const Pass& pass, glm::dvec2 p, double z = 0)
{
    return engine::orbit_relative_position(pass.frame.orbit, { p.x, p.y, z });
}

// Samples a track directly, for the own ship: sample_frame_entities leaves that ship's slot empty.
std::optional<net::EntityState> sampled(const Pass& pass, const EntityRecord& record)
{
    return sample_interpolated(record.track, pass.play.render_tick);
}

// Whether the frame samples this entity's track: the moving ones the own
// ship's prediction does not place.
bool sampled_each_frame(const PlayState& play, net::NetId id, const EntityRecord& record)
{
    // With no own id yet, the comparison is true for every ship, so all of them are sampled.
    if (std::holds_alternative<es::Ship>(record.static_data))
        return play.game.own_net_id != id;
    return std::holds_alternative<es::Drone>(record.static_data) || std::holds_alternative<es::Missile>(record.static_data);
}

// Each entity's track is sampled once a frame, before the hit circles and
// the drawing read it; the table's storage is reused from frame to frame.
void sample_frame_entities(PlayState& play)
{
    auto& samples = play.frame_samples;
    // One slot per entity, filled in the table's iteration order. collect_circles and the loop in
    // submit_flight_render count through the table the same way, so no entity may be added or
    // removed between these steps, or samples would land on the wrong entities.
    samples.resize(play.game.entities.size());
    size_t index = 0;
    for (auto const& [id, record] : play.game.entities) {
        auto& sample = samples[index++];
        // Slots that are not sampled must be reset, since the reused storage may still hold the
        // state of whatever entity had this slot in an earlier frame.
        if (sampled_each_frame(play, id, record))
            sample = sample_interpolated(record.track, play.render_tick);
        else
            sample.reset();
    }
}

// A linear search that gives null for entities that got no circle this frame, such as gas clouds,
// missiles or ships without a visual. The pointer leads into pass.circles, which must not grow
// while it is in use.
const HitCircle* circle_of(const Pass& pass, net::NetId id)
{
    for (auto const& circle : pass.circles)
        if (circle.id == id)
            return &circle;
    return nullptr;
}

// An entity without an entry counts as unshielded, so a beam on it throws sparks instead of
// marking a bubble.
float shield_fraction_of(const Pass& pass, net::NetId id)
{
    auto const found = pass.play.drawn_shield_fractions.find(id);
    return found == pass.play.drawn_shield_fractions.end() ? 0.0f : found->second;
}

// Finds the own ship's turret angles for this frame, either from its snapshot track or from the
// local predictor. When neither source is ready, own_turrets stays empty and the visual keeps the
// yaws it had.
void own_turret_angles(Pass& pass)
{
    PlayState const& play = pass.play;
    if (play.own_ship_from_snapshots) {
        if (!play.game.own_net_id)
            return;
        auto const record = play.game.entities.find(*play.game.own_net_id);
        if (record == play.game.entities.end())
            return;
        if (auto const state = sampled(pass, record->second))
            pass.own_turrets = std::vector<double>(state->turrets.begin(), state->turrets.end());
    } else if (play.predictor_seeded && play.predictor) {
        auto const& predictor = *play.predictor;
        // The share of a fixed step that has built up since the last one. Halfway through a step
        // alpha is 0.5, and the turrets are drawn midway between the previous and the current
        // angles.
        double const alpha = std::clamp(play.step_accumulator / fixed_step_seconds, 0.0, 1.0);
        // When the number of turrets has changed between the two steps the angles can't be paired,
        // so the newer set is taken without blending.
        if (predictor.previous_turret_angles.size() == predictor.turret_angles.size())
            pass.own_turrets = lerp_angles_shortest(predictor.previous_turret_angles, predictor.turret_angles, alpha);
        else
            pass.own_turrets = predictor.turret_angles;
    }
}

// Builds the circles that beams and mining test against and, in the same walk, the shield
// fractions and the list of the own ship's drones. It reads frame_samples, so it must follow
// sample_frame_entities.
void collect_circles(Pass& pass)
{
    PlayState& play = pass.play;
    play.drawn_shield_fractions.clear();
    size_t index = 0;
    for (auto const& [id, record] : play.game.entities) {
        // The index moves on before any continue below, which keeps it in step with the table when
        // an entity is skipped.
        std::optional<net::EntityState> const& state = play.frame_samples[index++];
        if (std::holds_alternative<es::Ship>(record.static_data)) {
            auto const visual = play.visuals.ships.find(id);
            if (visual == play.visuals.ships.end())
                continue;
            glm::dvec2 position;
            float shield = 1.0f;
            if (play.game.own_net_id == id) {
                if (!pass.own_pose)
                    continue;
                position = pass.own_pose->position;
                // Until the server has sent a state for the own ship, its shield counts as full.
                if (play.game.own_ship_server)
                    shield = play.game.own_ship_server->state.shield;
            } else {
                if (!state)
                    continue;
                position = { state->position.x, state->position.y };
                shield = state->shield;
            }
            // Circle and shield fraction are added together here, and for drones below.
            // beam_hit_end depends on it: a fraction above zero implies that a circle exists.
            pass.circles.push_back({ position, id, visual->second.hull->stats.collision_radius });
            play.drawn_shield_fractions[id] = shield;
        } else if (auto const* scenery = std::get_if<es::Scenery>(&record.static_data)) {
            pass.circles.push_back({ { scenery->transform.pos.x, scenery->transform.pos.y }, id, scenery->radius });
        } else if (auto const* drone = std::get_if<es::Drone>(&record.static_data)) {
            auto const visual = play.visuals.drones.find(id);
            if (visual == play.visuals.drones.end() || !state)
                continue;
            pass.circles.push_back({ { state->position.x, state->position.y }, id,
                visual->second.drone->stats.collision_radius });
            play.drawn_shield_fractions[id] = state->shield;
            // The own ship's beams pass through these drones, so their ids are kept for the skip
            // test in beam_end.
            if (play.game.own_net_id == drone->owner)
                pass.own_drones.push_back(id);
        } else if (auto const* wreck = std::get_if<es::Wreck>(&record.static_data)) {
            pass.circles.push_back({ { wreck->transform.pos.x, wreck->transform.pos.y }, id, wreck->radius });
        }
    }
}

// Gathers what drawing a ship needs from one of two sources: the visual pose and live input for
// the own ship, the frame sample for others. An empty result means the ship is not drawn this
// frame. The turret and beam spans point into pass and state, so both must outlive the pose.
std::optional<ShipPose> ship_pose(Pass& pass, net::NetId id, const std::optional<net::EntityState>& state)
{
    PlayState const& play = pass.play;
    ShipPose pose;
    if (play.game.own_net_id == id) {
        if (!pass.own_pose)
            return std::nullopt;
        pose.own = true;
        pose.position = pass.own_pose->position;
        pose.heading = pass.own_pose->heading;
        pose.velocity = pass.own_pose->velocity;
        pose.turn_rate = pass.own_pose->turn_rate;
        pose.throttle = play.current_input.throttle;
        pose.boost = play.current_input.boost;
        pose.firing = play.current_input.fire ? 0xff : 0;
        if (pass.own_turrets)
            pose.turrets = std::span<const double>(*pass.own_turrets);
        pose.shield = play.game.own_ship_server ? play.game.own_ship_server->state.shield : 1.0f;
        pose.drive = own_ship_mode(play.game);
        // Each posed ship overwrites this record, so after the frame it tells of the last one in
        // table order.
        pass.play.last_drawn_ship = LastDrawnShip { pose.position, play.own_ship_from_snapshots ? "server" : "local" };
        return pose;
    }
    if (!state)
        return std::nullopt;
    pose.position = { state->position.x, state->position.y };
    pose.heading = state->heading;
    pose.velocity = { state->velocity.x, state->velocity.y };
    pose.turn_rate = state->angular_velocity;
    pose.throttle = state->throttle;
    // While the player is docked the firing bits of other ships are dropped, so their turrets show
    // no beams.
    pose.firing = play.game.docked ? 0 : state->firing;
    pose.turrets = std::span<const double>(state->turrets.begin(), state->turrets.end());
    pose.beam_hits = std::span<const std::optional<net::NetId>>(state->beam_hits.begin(), state->beam_hits.end());
    pose.shield = state->shield;
    pose.mining = state->mining;
    pose.drive = net::drive_mode(state->drive);
    pass.play.last_drawn_ship = LastDrawnShip { pose.position, "remote" };
    return pose;
}

// Eases bank and pitch towards targets. The exponential step depends on elapsed time and not on
// the number of frames: with dt at 0.18 s the bank covers about 63 percent of what is left, and
// two steps of half that length end at the same angle.
void bank_and_pitch(ShipVisual& visual, const ShipPose& pose, float dt)
{
    net::HullStats const& stats = visual.hull->stats;
    // A hull with no turn rate gets a level target, which also avoids a division by zero; the
    // pitch below treats a hull with no top speed the same way.
    double const bank_target = stats.turn_rate > 0 ? std::clamp(pose.turn_rate / stats.turn_rate, -1.0, 1.0) * max_bank : 0.0;
    visual.bank += (bank_target - visual.bank) * (1.0 - std::exp(-dt / 0.18));
    double const speed = std::sqrt(pose.velocity.x * pose.velocity.x + pose.velocity.y * pose.velocity.y);
    // The target follows the gap between the speed the throttle asks for and the actual speed.
    // Full throttle at rest gives +4 degrees, no throttle at full speed gives -4, and a ship that
    // has reached its asked speed levels out.
    double const pitch_target = stats.max_speed > 0
        ? std::clamp((double(pose.throttle) * stats.max_speed - speed) / stats.max_speed, -1.0, 1.0) * max_pitch
        : 0.0;
    visual.pitch += (pitch_target - visual.pitch) * (1.0 - std::exp(-dt / 0.3));
}

// Where a turret's beam ends, and which entity it hit.
std::pair<glm::dvec2, std::optional<net::NetId>> beam_end(Pass& pass, const ShipPose& pose, net::NetId shooter,
    size_t mount, glm::dvec2 origin, glm::dvec2 direction, double range)
{
    if (pose.own) {
        // The shooter must be left out because its turrets lie within or near its own circle, and
        // a ray that starts inside a circle hits it at distance 0.
        auto const skip = [&](net::NetId id) {
            return id == shooter || std::find(pass.own_drones.begin(), pass.own_drones.end(), id) != pass.own_drones.end();
        };
        // The own ship's hits are found here from this frame's circles, so the beam answers to the
        // predicted pose at once.
        if (auto const hit = first_hit_along_ray(pass.circles, origin, direction, range, skip))
            return { origin + direction * hit->distance, pass.circles[hit->index].id };
        return { origin + direction * range, std::nullopt };
    }
    if (mount < pose.beam_hits.size() && pose.beam_hits[mount])
        if (auto const* target = circle_of(pass, *pose.beam_hits[mount])) {
            // The beam ends on the side of the circle that faces the turret, whatever the turret's
            // drawn yaw. From (0, 0) to a target at (100, 0) with radius 20 it ends at (80, 0). If
            // the turret sits exactly on the centre, the reversed beam direction is used.
            glm::dvec2 const towards = unit_or(origin - target->center, -direction);
            return { target->center + towards * target->radius, target->id };
        }
    // Reached when no hit is named or when the named entity has no circle this frame; the beam
    // then runs its full range.
    return { origin + direction * range, std::nullopt };
}

// A beam on a shielded ship or drone ends on its bubble and marks the hit
// there; on an unshielded one it throws sparks; other entities only end it.
glm::dvec2 beam_hit_end(Pass& pass, net::NetId hit, glm::dvec2 end, glm::dvec2 direction, float& spark_accumulator)
{
    bool const craft = pass.play.visuals.ships.contains(hit) || pass.play.visuals.drones.contains(hit);
    if (!craft)
        return end;
    // A fraction above zero was stored together with a circle in collect_circles, so the lookup on
    // the next line finds one.
    if (shield_fraction_of(pass, hit) > 0.0f) {
        auto const* target = circle_of(pass, hit);
        glm::dvec2 const out = unit_or(end - target->center, -direction);
        // Queued and not applied here, because apply_beam_hits handles all hits of the frame in
        // one go before the bubbles are drawn.
        pass.beam_hits.emplace_back(hit, out);
        return target->center + out * (target->radius * shield_scale);
    }
    // Sparks fly back against the beam. The accumulator belongs to the turret or drone and carries
    // over between frames, so a steady rate does not depend on the frame rate.
    engine::emit_particles_at_rate(pass.play.particles, 90, pass.frame.dt, spark_accumulator, beam_sparks,
        { end.x, end.y, 0.0 }, glm::vec3(-float(direction.x), -float(direction.y), 0.0f), glm::vec3(0.0f));
    return end;
}

// Places each fitted turret on its mount and draws the beams of firing lasers. Mounts, weapons and
// hardpoints are matched by index, and anything past the shortest of the three lists is left out.
void draw_turrets(Pass& pass, net::NetId id, ShipVisual& visual, const ShipPose& pose, const glm::mat4& model)
{
    auto const& mounts = *visual.mounts;
    auto const& hardpoints = visual.hull->hardpoints;
    size_t const count = std::min({ mounts.size(), visual.turret_weapons.size(), hardpoints.size() });
    sim::ShipPose const sim_pose { pose.position, pose.heading };
    for (size_t i = 0; i < count; ++i) {
        FittedWeapon const& fitted = visual.turret_weapons[i];
        auto const* prefab = pass.assets.loaded_prefab(fitted.prefab);
        // A turret whose prefab is not loaded is skipped as a whole, its beam included.
        if (!prefab)
            continue;
        // Yaws are relative to the ship. A mount without a stored yaw uses its rest angle.
        double const yaw = i < visual.turret_yaws.size() ? visual.turret_yaws[i] : mounts[i].rest_yaw;
        auto const& pivot = fitted.weapon->barrel_pivot;
        auto const [base, barrel] = compose_turret_transforms(model, mounts[i], hardpoints[i].mount_height,
            hardpoints[i].mount_scale, yaw, glm::vec3(float(pivot[0]), float(pivot[1]), float(pivot[2])),
            fitted.weapon->barrel_pitch_deg * pi / 180.0);
        // Barrel parts take the transform with yaw and pitch; all other roles stay with the turret
        // base.
        for (auto const& part : prefab->parts)
            pass.draw.rigid.push_back(
                { (part.role == assetfmt::PartRole::TurretBarrel ? barrel : base) * part.transform, part.render_handle });

        auto const* laser = std::get_if<sim::Laser>(&fitted.weapon->kind);
        // The mask has eight bits, so turrets from the eighth on share the last one: index 9 tests
        // bit 7. Weapons that are not lasers draw no beam here.
        if (!laser || !(pose.firing & (1u << std::min<size_t>(i, 7))))
            continue;
        // The hit is worked out in the flat world plane from the hardpoint, while the drawn beam
        // starts at the muzzle of the banked and pitched model further down.
        glm::dvec2 const origin = sim::hardpoint_world_position(sim_pose, mounts[i]);
        glm::dvec2 const direction { std::cos(yaw + pose.heading), std::sin(yaw + pose.heading) };
        auto [end, hit] = beam_end(pass, pose, id, i, origin, direction, laser->range);
        // Without an accumulator of its own a turret's beam ends at the hit circle and gives
        // neither sparks nor a shield mark.
        if (hit && i < visual.spark_accumulators.size())
            end = beam_hit_end(pass, *hit, end, direction, visual.spark_accumulators[i]);
        glm::vec4 const muzzle = barrel * glm::vec4(float(muzzle_length), 0.0f, 0.0f, 1.0f);
        glm::vec3 const end_relative = relative(pass, end);
        // The end takes the muzzle's height so that the beam runs level rather than sloping down
        // to the plane.
        pass.draw.beams.push_back({ glm::vec3(muzzle), glm::vec3(end_relative.x, end_relative.y, muzzle.z), 0.6f,
            turret_beam_color, 6.0f });
    }
}

// The hull in the ship's colour: asked every frame until the store has it,
// then kept while the same ship keeps the id.
std::optional<engine::AssetHandle> color_variant(Pass& pass, net::NetId id, const ShipVisual& visual)
{
    auto& variants = pass.play.flight_view.color_variants;
    // An id can come to stand for another hull or colour, so a held entry counts just while both
    // match; a stale one is dropped before asking again.
    if (auto const held = variants.find(id); held != variants.end()) {
        if (held->second.prefab == visual.hull_prefab && held->second.color == visual.color)
            return held->second.handle;
        variants.erase(held);
    }
    // An empty result makes draw_ship use the hull part's own handle, so a ship without a colour
    // variant is still drawn.
    if (!pass.assets.prefab_variant || visual.color.empty())
        return std::nullopt;
    auto const handle = pass.assets.prefab_variant(visual.hull_prefab, visual.color);
    if (handle)
        variants[id] = ColorVariant { visual.hull_prefab, visual.color, *handle };
    return handle;
}

// The beam from a mining ship to the rock or wreck it mines, with sparks
// where it lands; over a gas cloud the gas flows in instead.
void draw_mining(Pass& pass, net::NetId id, ShipVisual& visual, const ShipPose& pose, const glm::mat4& model)
{
    // The own ship picks its target from its drawn position and this frame's circles; other ships
    // use the target in their sampled state.
    std::optional<net::NetId> const target = pose.own
        ? own_mining_target(pass.play, pose.position, pass.circles, pass.own_drones)
        : pose.mining;
    if (!target || *target == id)
        return;
    auto const record = pass.play.game.entities.find(*target);
    if (record == pass.play.game.entities.end())
        return;
    glm::vec3 const color = mined_color(pass.play, record->second);
    // Gas clouds get no hit circle, so they must be handled before the circle lookup, which would
    // otherwise end the function.
    if (std::holds_alternative<es::GasCloud>(record->second.static_data)) {
        emit_gas_harvest(pass.play.particles, pose.position.x, pose.position.y, pose.velocity.x, pose.velocity.y, color,
            pass.frame.dt, visual.gas_accumulator);
        return;
    }
    auto const* circle = circle_of(pass, *target);
    if (!circle)
        return;
    // With the ship exactly on the target's centre there is no direction to take, so its heading
    // stands in.
    glm::dvec2 const towards = unit_or(circle->center - pose.position, { std::cos(pose.heading), std::sin(pose.heading) });
    glm::dvec2 const end = circle->center - towards * circle->radius;
    engine::ParticleEmitter sparks = mining_sparks_base;
    sparks.color_start = color;
    sparks.color_end = color * 0.35f;
    engine::emit_particles_at_rate(pass.play.particles, 60, pass.frame.dt, visual.mining_accumulator, sparks,
        { end.x, end.y, 0.0 }, glm::vec3(-float(towards.x), -float(towards.y), 0.0f), glm::vec3(0.0f));
    // The beam starts 0.6 above the ship's origin along the model's own z axis, so it follows bank
    // and pitch.
    glm::vec4 const start = model * glm::vec4(0.0f, 0.0f, 0.6f, 1.0f);
    glm::vec3 const end_relative = relative(pass, end);
    pass.draw.beams.push_back(
        { glm::vec3(start), glm::vec3(end_relative.x, end_relative.y, start.z), 0.4f, mining_beam_color, 4.0f });
}

// Updates the ship's lasting visual state and queues its parts, exhaust, turrets, mining beam and
// shield. Position, bank, yaws and shield are dealt with before the hull prefab is looked up, so
// they keep going while the hull is still loading.
void draw_ship(Pass& pass, net::NetId id, const std::optional<net::EntityState>& state)
{
    auto const found = pass.play.visuals.ships.find(id);
    if (found == pass.play.visuals.ships.end())
        return;
    ShipVisual& visual = found->second;
    auto const pose = ship_pose(pass, id, state);
    if (!pose)
        return;
    pass.play.drawn_ships[id] = pose->position;
    bank_and_pitch(visual, *pose, pass.frame.dt);
    // The yaws are replaced when the counts agree. Otherwise the old ones stay, since angles for
    // another turret layout would not match these mounts.
    if (pose->turrets && pose->turrets->size() == visual.turret_yaws.size())
        visual.turret_yaws.assign(pose->turrets->begin(), pose->turrets->end());
    std::optional<engine::AssetHandle> const hull_variant = color_variant(pass, id, visual);
    glm::mat4 const model = rotation_from_euler(relative(pass, pose->position), pose->heading, visual.pitch, visual.bank);
    pass.shields.push_back(
        { id, &visual.shield, relative(pass, pose->position), float(visual.hull->stats.collision_radius), pose->shield });

    auto const* prefab = pass.assets.loaded_prefab(visual.hull_prefab);
    if (!prefab)
        return;
    float const t = std::clamp(pose->throttle, 0.0f, 1.0f);
    float const b = pose->boost ? 1.0f : 0.0f;
    // Size and brightness grow with throttle. Idle gives length 0.2, width 0.55 and plume 0.15;
    // full throttle gives 1 for all three; full throttle with boost gives 1.5, 1.15 and 2.6. Boost
    // without throttle leaves the plume at its idle value.
    float length = t * 0.8f + 0.2f + 0.5f * b;
    float width = t * 0.45f + 0.55f + 0.15f * b;
    float plume = 1.6f * b * t + t * 0.85f + 0.15f;
    // Cruise replaces the throttle values with fixed ones, so its flare looks the same at any
    // throttle.
    if (pose->drive == net::DriveMode::Cruise) {
        length = 9.0f;
        width = 1.38f;
        plume = 5.2f;
        engine::emit_particles_at_rate(pass.play.particles, 120, pass.frame.dt, visual.cruise_accumulator, cruise_trail,
            { pose->position.x, pose->position.y, 0.0 }, -heading_vector(pose->heading),
            glm::vec3(float(pose->velocity.x * 0.05), float(pose->velocity.y * 0.05), 0.0f));
    } else if (pose->drive == net::DriveMode::Jump) {
        emit_jump_charge(pass.play.particles, pose->position, pass.frame.dt, visual.jump_accumulator);
    }
    for (auto const& part : prefab->parts) {
        if (part.role == assetfmt::PartRole::Flare) {
            // The scale is applied after the part's transform in the product, so it works along
            // the flare's own axes, with y as its length.
            glm::mat4 const flare = glm::scale(model * part.transform, glm::vec3(width, length, width));
            pass.draw.flares.push_back({ flare, part.render_handle,
                glm::vec4(flare_color, pass.play.tuning.flare_intensity * plume), float(id.value) * 0.37f });
        } else {
            // The colour variant replaces hull parts; parts with other roles keep their own
            // handles.
            bool const hull = part.role == assetfmt::PartRole::Hull && hull_variant;
            pass.draw.rigid.push_back({ model * part.transform, hull ? *hull_variant : part.render_handle });
        }
    }
    // Needs the yaws stored above and the banked model, so it comes after both are set.
    draw_turrets(pass, id, visual, *pose, model);
    draw_mining(pass, id, visual, *pose, model);
}

// Draws a missile's parts and trails exhaust behind it. The exhaust does not depend on the prefab,
// so it shows even while the model is not loaded.
void draw_missile(Pass& pass, net::NetId id, const std::optional<net::EntityState>& state)
{
    auto const found = pass.play.visuals.missiles.find(id);
    if (found == pass.play.visuals.missiles.end() || !state)
        return;
    MissileVisual& visual = found->second;
    glm::dvec2 const position { state->position.x, state->position.y };
    float const scale = float(visual.missile->visual_scale);
    glm::mat4 model = glm::translate(glm::mat4(1.0f), relative(pass, position));
    model = glm::scale(glm::rotate(model, float(state->heading), { 0, 0, 1 }), glm::vec3(scale));
    if (auto const* prefab = pass.assets.loaded_prefab(visual.prefab))
        for (auto const& part : prefab->parts)
            pass.draw.rigid.push_back({ model * part.transform, part.render_handle });
    glm::vec3 const forward = heading_vector(state->heading);
    // The trail starts 1.5 model scales behind the position: a scale of 2 puts it 3 units back.
    // Particles take 15 percent of the missile's velocity.
    glm::dvec3 const tail = glm::dvec3(position.x, position.y, 0.0) - glm::dvec3(forward) * double(scale * 1.5f);
    engine::emit_particles_at_rate(pass.play.particles, 70, pass.frame.dt, visual.exhaust_accumulator, missile_exhaust,
        tail, -forward, glm::vec3(float(state->velocity.x * 0.15), float(state->velocity.y * 0.15), 0.0f));
}

// A firing drone's laser: toward the target the server names when it is a
// hit circle this frame, else straight out along its turret to full range.
void draw_drone_beam(Pass& pass, DroneVisual& visual, const net::EntityState& state)
{
    auto const* laser = visual.weapon ? std::get_if<sim::Laser>(&visual.weapon->kind) : nullptr;
    if (!laser || !(state.firing & 1u))
        return;
    glm::dvec2 const position { state.position.x, state.position.y };
    glm::dvec2 const origin = sim::hardpoint_world_position({ position, state.heading }, visual.mount);
    // The angle is relative to the drone's heading. Drones use a single turret, so entry 0 is read
    // here and in beam_hits.
    double const turret = state.turrets.empty() ? visual.mount.rest_yaw : state.turrets[0];
    glm::dvec2 direction { std::cos(state.heading + turret), std::sin(state.heading + turret) };
    glm::dvec2 end = origin + direction * laser->range;
    std::optional<net::NetId> const named = state.beam_hits.empty() ? std::nullopt : state.beam_hits[0];
    if (auto const* target = named ? circle_of(pass, *named) : nullptr) {
        // The beam is turned to the target's centre, so it meets the circle even if the sampled
        // turret angle lags. A target at the origin of the beam keeps the turret direction.
        direction = unit_or(target->center - origin, direction);
        end = target->center - direction * target->radius;
        end = beam_hit_end(pass, target->id, end, direction, visual.spark_accumulator);
    }
    // Drones are drawn without bank or pitch, so one fixed height serves both ends.
    glm::vec3 const from = relative(pass, origin, 0.7);
    glm::vec3 const to = relative(pass, end, 0.7);
    pass.draw.beams.push_back({ from, to, 0.28f, drone_beam_color, 4.2f });
}

// Records the drone for other users of drawn_drones, then queues its parts, exhaust and laser.
void draw_drone(Pass& pass, net::NetId id, const std::optional<net::EntityState>& state, const es::Drone& drone)
{
    auto const found = pass.play.visuals.drones.find(id);
    if (found == pass.play.visuals.drones.end() || !state)
        return;
    DroneVisual& visual = found->second;
    glm::dvec2 const position { state->position.x, state->position.y };
    pass.play.drawn_drones[id] = DrawnDrone { position, state->hp, state->shield, drone.owner, drone.slot };
    float const scale = float(visual.drone->visual_scale);
    glm::mat4 model = glm::translate(glm::mat4(1.0f), relative(pass, position));
    model = glm::scale(glm::rotate(model, float(state->heading), { 0, 0, 1 }), glm::vec3(scale));
    // The floor keeps an idle drone's flare visible: at 0.25 it has length 0.4, width 0.66 and
    // 0.36 of the full brightness.
    float const u = std::clamp(state->throttle, 0.25f, 1.0f);
    if (auto const* prefab = pass.assets.loaded_prefab(visual.prefab))
        for (auto const& part : prefab->parts) {
            if (part.role == assetfmt::PartRole::Flare)
                pass.draw.flares.push_back({ glm::scale(model * part.transform,
                                                 glm::vec3(u * 0.45f + 0.55f, u * 0.8f + 0.2f, u * 0.45f + 0.55f)),
                    part.render_handle, glm::vec4(flare_color, pass.play.tuning.flare_intensity * (u * 0.85f + 0.15f)),
                    float(id.value) * 0.53f });
            else
                pass.draw.rigid.push_back({ model * part.transform, part.render_handle });
        }
    // Compares squared speed, so exhaust starts above 2 units per second without a square root.
    if (state->velocity.x * state->velocity.x + state->velocity.y * state->velocity.y > 4.0) {
        glm::vec3 const forward = heading_vector(state->heading);
        // Small drones still emit at least 0.5 units behind their centre: a scale of 0.5 would
        // give 0.31.
        double const back = std::max(double(scale) * 0.62, 0.5);
        engine::emit_particles_at_rate(pass.play.particles, 42, pass.frame.dt, visual.exhaust_accumulator, drone_exhaust,
            glm::dvec3(position.x, position.y, 0.0) - glm::dvec3(forward) * back, -forward,
            glm::vec3(float(state->velocity.x * 0.12), float(state->velocity.y * 0.12), 0.0f));
    }
    draw_drone_beam(pass, visual, *state);
}

// A player station whose exterior is not built here yet shows as a box of
// its docking size.
void draw_station_box(Pass& pass, const StaticVisual& visual, const StationExteriorRef& station)
{
    // Later sources win: the default first, then the zone's station list, then the player station
    // table.
    double half_size = default_station_box;
    if (pass.play.game.zone)
        for (auto const& info : pass.play.game.zone->stations)
            if (info.id.value == station.station)
                half_size = info.dock_radius;
    if (auto const player = pass.play.game.player_stations.find(net::StationId { station.station });
        player != pass.play.game.player_stations.end())
        half_size = player->second.dock_radius;
    draw_box_marker(pass.frame.orbit, pass.draw, visual.transform.pos.x, visual.transform.pos.y,
        visual.transform.heading, half_size, station_box_color);
}

// A player station's built exterior stands at its scenery's pose, unscaled.
void draw_built_exterior(Pass& pass, const StaticVisual& visual, const BuiltExterior& built)
{
    glm::dvec2 const position { visual.transform.pos.x, visual.transform.pos.y };
    glm::mat4 model = glm::translate(glm::mat4(1.0f), relative(pass, position));
    model = glm::rotate(model, float(visual.transform.heading), { 0, 0, 1 });
    submit_prefab_culled(pass.assets, built.prefab, model, pass.camera, pass.frame.height, pass.draw);
}

// Draws a scenery object or wreck by what its visual holds: a station reference leads to the built
// exterior or a box, a prefab handle to the prefab itself.
void draw_static(Pass& pass, net::NetId id)
{
    auto const found = pass.play.visuals.statics.find(id);
    if (found == pass.play.visuals.statics.end())
        return;
    StaticVisual const& visual = found->second;
    auto const* handle = std::get_if<engine::AssetHandle>(&visual.content);
    if (!handle) {
        auto const& ref = std::get<StationExteriorRef>(visual.content);
        if (auto const* built = built_exterior(pass.play, ref))
            draw_built_exterior(pass, visual, *built);
        else
            draw_station_box(pass, visual, ref);
        return;
    }
    auto const* prefab = pass.assets.loaded_prefab(*handle);
    if (!prefab)
        return;
    glm::dvec2 const position { visual.transform.pos.x, visual.transform.pos.y };
    glm::mat4 model = glm::translate(glm::mat4(1.0f), relative(pass, position));
    model = glm::rotate(model, float(visual.transform.heading), { 0, 0, 1 });
    // Stations and procedural objects keep the size their prefab has and go through part culling;
    // the rest are scaled to their radius below.
    if (visual.station || visual.procedural) {
        submit_prefab_culled(pass.assets, *prefab, model, pass.camera, pass.frame.height, pass.draw);
        return;
    }
    // Rocks and wrecks share a few unit-sized prefabs; each one's size is
    // its radius.
    model = glm::scale(model, glm::vec3(static_object_scale(visual.radius, prefab->radius)));
    for (auto const& part : prefab->parts)
        pass.draw.rigid.push_back({ model * part.transform, part.render_handle });
}

// The tracked location's ring (in its own zone only) and the building zone
// of a station being placed.
void draw_world_markers(Pass& pass)
{
    PlayState const& play = pass.play;
    // The marker function may be unset. Positions are local to a zone, so a marker from another
    // zone would show up in the wrong place.
    if (play.flight_view.location_marker && play.game.zone)
        if (auto const marker = play.flight_view.location_marker(play); marker && marker->zone == play.game.zone->id)
            submit_location_marker(pass.frame.orbit, pass.draw, marker->position, marker->radius, pass.draw.time);
    if (auto const preview = placement_preview_view(play.player_station))
        submit_placement_box(pass.frame.orbit, pass.draw, *preview);
}

// Starts the hit ripple on ships whose shields were struck. Hits on drones are queued as well but
// find no ship visual and are passed over.
void apply_beam_hits(Pass& pass)
{
    for (auto const& [id, direction] : pass.beam_hits) {
        auto const ship = pass.play.visuals.ships.find(id);
        // A steady beam would restart the ripple every frame and hold it at its start, so a new
        // hit waits until the last is 0.1 s old. Of several hits in one frame the first wins,
        // since it sets the age to 0.
        if (ship == pass.play.visuals.ships.end() || ship->second.shield.hit_age < 0.1f)
            continue;
        ship->second.shield.hit_direction = unit_or(direction, { 1, 0 });
        ship->second.shield.hit_age = 0;
        ship->second.shield.change_flash = 1;
    }
}

// Advances every queued shield effect and draws those that can be seen. The step comes before the
// visibility test because hidden shields must also track their charge, or the next change would be
// missed or judged against an old value.
void draw_shields(Pass& pass)
{
    for (auto const& label : pass.shields) {
        ShieldEffect& shield = *label.effect;
        float const charge = std::clamp(label.charge, 0.0f, 1.0f);
        bool const highlighted = pass.play.game.own_net_id == label.id || pass.play.target_lock == label.id;
        float const visibility = step_shield_effect(shield, charge, pass.frame.dt, highlighted);
        if (std::max({ visibility, shield.break_flash, shield.restore_flash }) <= 0.001f)
            continue;
        pass.draw.shields.push_back(engine::ShieldInstance {
            .center = label.center,
            .radius = label.radius * shield_scale,
            .color = shield_color,
            .charge = charge,
            .seed = float(label.id.value) * 0.137f,
            .hit_direction = { float(shield.hit_direction.x), float(shield.hit_direction.y), 0.0f },
            .hit_age = shield.hit_age,
            .collapse = shield.break_flash,
            .recharge = shield.restore_flash,
            .visibility = visibility,
        });
    }
}

void draw_gas_clouds(Pass& pass)
{
    for (auto const& [id, cloud] : pass.play.visuals.gas_clouds) {
        // A cloud counts as full unless its entity tells how much is left, either as a gas cloud
        // or as scenery with a deposit.
        float fill = 1.0f;
        if (auto const record = pass.play.game.entities.find(id); record != pass.play.game.entities.end()) {
            if (auto const* gas = std::get_if<es::GasCloud>(&record->second.static_data))
                fill = gas->fraction;
            else if (auto const* scenery = std::get_if<es::Scenery>(&record->second.static_data); scenery && scenery->deposit)
                fill = scenery->deposit->fraction;
        }
        pass.draw.gas_clouds.push_back({ relative(pass, { cloud.transform.pos.x, cloud.transform.pos.y }),
            float(cloud.radius), cloud.tint * pass.play.tuning.gas_cloud_brightness, fill, cloud.phase });
    }
}

void frame_values(Pass& pass)
{
    engine::DrawList& draw = pass.draw;
    PlayState const& play = pass.play;
    draw.environment = play.zone_environment;
    draw.exposure = play.tuning.exposure;
    draw.bloom_strength = play.tuning.bloom_strength;
    // Without a zone the star direction and colour stay as they were in the draw list.
    if (!play.game.zone)
        return;
    auto const& zone = *play.game.zone;
    glm::vec3 const direction { float(zone.star_direction.x), float(zone.star_direction.y), float(zone.star_direction.z) };
    float const inverse_length = 1.0f / std::sqrt(glm::dot(direction, direction));
    // The result is a unit vector opposite to the zone's star direction: (0, 0, 2) becomes (0, 0,
    // -1). A zero direction makes the inverse length infinite, and the finite test turns that into
    // a zero vector instead of NaN.
    draw.star_dir = std::isfinite(inverse_length) && inverse_length > 0 ? -direction * inverse_length : glm::vec3(0.0f);
    draw.star_color = glm::vec3(zone.star_color.r, zone.star_color.g, zone.star_color.b) * zone.star_intensity;
}

} // namespace

// The zone goes along with the position because the coordinates mean nothing without it. Nothing
// is returned while no survey objective is tracked.
std::optional<LocationMarker> tracked_location_marker(const PlayState& play)
{
    auto const survey = contracts::tracked_survey_objective(play.play_ui.contracts);
    if (!survey)
        return std::nullopt;
    return LocationMarker { { survey->position[0], survey->position[1] }, survey->radius, survey->zone };
}

// Blends angles the short way round by wrapping the difference first. From 3.0 to -3.0 the
// difference of -6 wraps to 0.28, so the midpoint lies at pi rather than at 0. The result is as
// long as the shorter input.
std::vector<double> lerp_angles_shortest(std::span<const double> a, std::span<const double> b, double t)
{
    std::vector<double> out(std::min(a.size(), b.size()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = wrap(a[i] + wrap(b[i] - a[i]) * t);
    return out;
}

// Finds the nearest circle a ray enters within max_distance. The direction must have unit length,
// as the quadratic leaves out its leading factor. For origin (0, 0), direction (1, 0) and a circle
// at (10, 0) with radius 3, k is 91, along is -10 and q is 9, so the distance is 7. On a tie the
// earlier circle stays.
std::optional<RayHit> first_hit_along_ray(std::span<const HitCircle> circles, glm::dvec2 origin, glm::dvec2 direction,
    double max_distance, const std::function<bool(net::NetId)>& skip)
{
    std::optional<RayHit> best;
    for (size_t i = 0; i < circles.size(); ++i) {
        if (skip && skip(circles[i].id))
            continue;
        glm::dvec2 const v = origin - circles[i].center;
        double const k = glm::dot(v, v) - circles[i].radius * circles[i].radius;
        double distance = 0;
        // k is not positive when the origin lies inside or on the circle; the distance then stays
        // 0.
        if (k > 0) {
            double const along = glm::dot(v, direction);
            // From outside, a positive value means the ray points away from the circle; a negative
            // q below means its line passes by.
            if (along > 0)
                continue;
            double const q = along * along - k;
            if (q < 0)
                continue;
            distance = -along - std::sqrt(q);
        }
        if (!(distance >= 0 && distance <= max_distance))
            continue;
        if (!best || distance < best->distance)
            best = RayHit { i, distance };
    }
    return best;
}

// Ages the running flashes, starts new ones from the change in charge and returns how visible the
// bubble is, from 0 to 1. It must run once per frame for each shield, since each call compares
// with the charge of the call before.
float step_shield_effect(ShieldEffect& shield, float charge, float dt, bool highlighted)
{
    shield.hit_age = std::min(shield.hit_age + dt, 10.0f);
    shield.break_flash = std::max(shield.break_flash - dt / 0.52f, 0.0f);
    shield.restore_flash = std::max(shield.restore_flash - dt / 0.7f, 0.0f);
    shield.change_flash = std::max(shield.change_flash - dt / 1.2f, 0.0f);
    // The first call just records the charge, so a ship that comes into view does not flash as if
    // its shield had changed.
    if (!shield.initialised) {
        shield.initialised = true;
    } else if (charge <= 0 && shield.last_charge > 0) {
        shield.break_flash = 1;
        // Falling from 0.5 to 0 is a break, rising from 0 to 0.3 a restore, and 0.5 to 0.4 lights
        // the change flash alone. Changes of up to 0.001 per call start no flash unless they reach
        // or leave zero.
        shield.change_flash = 1;
    } else if ((charge > 0 && shield.last_charge <= 0) || charge - shield.last_charge > 0.001f) {
        shield.restore_flash = 1;
        shield.change_flash = 1;
    } else if (charge - shield.last_charge < -0.001f) {
        shield.change_flash = 1;
    }
    shield.last_charge = charge;
    // The strongest cause wins: a hit shows the bubble fully for 0.72 s, and a highlighted shield
    // with charge left keeps a faint 0.2.
    return std::max({ shield.change_flash, shield.break_flash, shield.restore_flash,
        shield.hit_age < 0.72f ? 1.0f : 0.0f, highlighted && charge > 0 ? 0.2f : 0.0f });
}

// A radius of 30 on a prefab of radius 1 gives 30. The lower bound keeps a prefab with no radius
// from dividing by zero.
float static_object_scale(double radius, float prefab_radius)
{
    return float(radius / std::max(double(prefab_radius), 0.001));
}

// Queues the parts of a prefab that can be seen and returns how many. The whole object is tested
// first, so one out of view costs a single test. The model must be camera-relative, as the depth
// below is taken without subtracting a camera position.
size_t submit_prefab_culled(const PlayAssets& assets, const engine::PrefabAsset& prefab, const glm::mat4& model,
    const engine::Camera& camera, uint32_t surface_height, engine::DrawList& draw)
{
    // The largest stretch along any axis, so that a sphere scaled by it still encloses a part with
    // uneven scaling.
    auto const largest_column = [](const glm::mat4& m) {
        return std::max({ glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2])) });
    };
    // Planes of the view volume from the rows of the view-projection; the
    // reversed depth has no far plane.
    glm::mat4 const vp = engine::camera_view_proj(camera);
    // glm indexes matrices by column first, so a row is picked out across the four columns.
    glm::vec4 const row0 { vp[0][0], vp[1][0], vp[2][0], vp[3][0] };
    glm::vec4 const row1 { vp[0][1], vp[1][1], vp[2][1], vp[3][1] };
    glm::vec4 const row2 { vp[0][2], vp[1][2], vp[2][2], vp[3][2] };
    glm::vec4 const row3 { vp[0][3], vp[1][3], vp[2][3], vp[3][3] };
    glm::vec4 const planes[] = { row3 + row0, row3 - row0, row3 + row1, row3 - row1, row3 - row2 };
    auto const outside = [&](glm::vec3 centre, float radius) {
        for (glm::vec4 const& plane : planes) {
            float const length = glm::length(glm::vec3(plane));
            // Dividing by the normal's length turns the plane value into a true distance: a centre
            // 12 units outside with radius 10 is culled, one 8 units outside is kept. Planes
            // without a normal are passed over.
            if (length > 0 && (glm::dot(glm::vec3(plane), centre) + plane.w) / length < -radius)
                return true;
        }
        return false;
    };

    glm::vec3 const centre { model[3] };
    float const object_radius = prefab.radius * largest_column(model);
    if (outside(centre, object_radius))
        return 0;
    double view_height = 1.0;
    if (auto const* perspective = std::get_if<engine::Perspective>(&camera.projection)) {
        double const depth = glm::dot(glm::dvec3(centre), camera.forward);
        // The visible height at the object's depth. With a 90 degree field of view at depth 100 it
        // is 200, so a surface 1000 pixels high gives 5 pixels per metre. The lower bound keeps a
        // centre at or behind the camera from giving zero or a negative height.
        view_height = 2.0 * std::tan(perspective->fov_y / 2.0) * std::max(depth, 0.01);
    } else {
        view_height = std::get<engine::Orthographic>(camera.projection).height;
    }
    double const pixels_per_metre = double(surface_height) / view_height;
    double const object_pixels = object_radius * pixels_per_metre;
    size_t appended = 0;
    for (auto const& part : prefab.parts) {
        glm::mat4 const m = model * part.transform;
        float const r = (assets.part_radius ? assets.part_radius(part.render_handle) : 0.0f) * largest_column(m);
        // Tiny parts are dropped while the whole object is small too. At 5 pixels per metre an
        // object of radius 20 measures 100 pixels, so a part of radius 0.1 at half a pixel goes;
        // with radius 30 the object reaches 150 and keeps all its details.
        if (object_pixels < 140.0 && r * pixels_per_metre < 0.7)
            continue;
        if (outside(glm::vec3(m[3]), r))
            continue;
        draw.rigid.push_back({ m, part.render_handle });
        ++appended;
    }
    return appended;
}

// Runs the frame in an order the steps rely on: samples, then circles, then entities, then queued
// hits, then shields.
void submit_flight_render(PlayState& play, const PlayAssets& assets, const FlightFrame& frame, engine::DrawList& draw,
    const std::optional<OwnVisualPose>& own_pose)
{
    Pass pass { play, assets, frame, draw, own_pose, engine::orbit_camera(frame.orbit), {}, {}, {}, {}, {} };
    frame_values(pass);
    if (play.game.zone) {
        // With a free camera or no own ship pose the backdrop gets no velocity. The test also
        // guards the read of own_pose below.
        bool const still = play.free_camera || !own_pose;
        bool const cruise = play.game.own_ship_server && own_ship_mode(play.game) == net::DriveMode::Cruise;
        auto const& star = play.game.zone->star_color;
        build_backdrop_field(draw, frame.orbit, frame.width, frame.height, uint32_t(play.game.zone->id.value),
            still ? glm::dvec2(0, 0) : own_pose->velocity, cruise, glm::vec3(star.r, star.g, star.b));
    }
    refresh_planet_set(play.planets, play.game.zone);
    // Variants of ships that have no visual any more are dropped, so the table does not grow as
    // ships come and go.
    std::erase_if(play.flight_view.color_variants, [&](auto const& entry) { return !play.visuals.ships.contains(entry.first); });
    submit_planets(play.planets, draw, frame.orbit, play.render_tick * fixed_step_seconds);
    // Runs once both the backdrop and the planets are in the draw list.
    hide_backdrop_behind_planets(draw);
    // Cleared each frame, so both tables end up holding just what this frame drew.
    play.drawn_ships.clear();
    play.drawn_drones.clear();
    // Must come before the entity loop, where ship_pose takes a span into the result.
    own_turret_angles(pass);
    sample_frame_entities(play);
    pass.circles.reserve(play.game.entities.size());
    pass.shields.reserve(play.visuals.ships.size());
    collect_circles(pass);
    // Counts through the table as sample_frame_entities did, so each entity meets its own sample.
    size_t index = 0;
    for (auto const& [id, record] : play.game.entities) {
        std::optional<net::EntityState> const& state = play.frame_samples[index++];
        if (std::holds_alternative<es::Ship>(record.static_data))
            draw_ship(pass, id, state);
        else if (std::holds_alternative<es::Missile>(record.static_data))
            draw_missile(pass, id, state);
        else if (auto const* drone = std::get_if<es::Drone>(&record.static_data))
            draw_drone(pass, id, state, *drone);
        else if (std::holds_alternative<es::Scenery>(record.static_data) || std::holds_alternative<es::Wreck>(record.static_data))
            draw_static(pass, id);
    }
    // Must come between the entity loop, which queues the hits, and draw_shields, which shows
    // them; in another order a ripple would start a frame late.
    apply_beam_hits(pass);
    draw_shields(pass);
    draw_gas_clouds(pass);
    draw_world_markers(pass);
}

} // namespace tervanix::client::play
