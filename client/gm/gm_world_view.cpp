/*
 * Turns the GM server's messages into a held copy of one zone, and that copy into draw-list
 * instances and cursor picks. Messages fill two maps joined by net id: static records from spawns
 * and moving states from complete snapshots. Each frame then drops cached looks that no longer fit
 * their record, resolves looks for new records and emits instances for those whose prefab has
 * loaded. The game data has to be loaded before the first update, because resolving a look
 * dereferences it.
 */
#include "client/gm/gm_world_view.h"

#include "common/logging.h"
#include "sim/zone_rules.h"
#include "station_exterior/zone_exteriors.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace tervanix::client {

namespace {

namespace es = net::entity_static;
namespace gs = net::gm_server;

// Pixels from the cursor within which an entity is picked.
constexpr double pick_radius_px = 28.0;

// Reduces a record to the fields that choose its look, so a respawn under the same net id with
// another hull or livery shows up as a changed key. Transform and radius are left out because
// drawing reads them from the record each frame.
std::optional<GmVisualKey> visual_key(const net::EntityStatic& record)
{
    return std::visit(
        [](const auto& r) -> std::optional<GmVisualKey> {
            using R = std::remove_cvref_t<decltype(r)>;
            // Scenery and wrecks share a key type: if one replaces the other with the same prefab,
            // the visual is kept, and the draw loop looks at the record again for radius and
            // transform.
            if constexpr (std::is_same_v<R, es::Ship>)
                return gm_visual_key::Ship { r.hull, r.color };
            else if constexpr (std::is_same_v<R, es::Scenery> || std::is_same_v<R, es::Wreck>)
                return gm_visual_key::Prefab { r.prefab };
            else if constexpr (std::is_same_v<R, es::Missile>)
                return gm_visual_key::Missile { r.missile };
            else if constexpr (std::is_same_v<R, es::Drone>)
                return gm_visual_key::Drone { r.drone };
            else
                return gm_visual_key::GasCloud {};
        },
        record);
}

// The look of a record, requesting its prefab; none for an unknown hull,
// missile or drone (warned about once per entity).
std::optional<GmEntityLook> resolve_look(GmWorldView& view, engine::AssetStore& store, uint32_t net_id,
    const net::EntityStatic& record)
{
    const sim::GameData& game = *view.game;
    // A record without a look is tried again on each update, so the insert's result is what keeps
    // the warning from repeating every frame.
    auto warn_once = [&](std::string_view what, std::string_view id) {
        if (view.warned.insert(net_id).second)
            TLOG_WARN("client::gm_world_view", "unknown GM-observed {} {} entity={}", what, id, net_id);
    };
    if (auto const* ship = std::get_if<es::Ship>(&record)) {
        auto hull = sim::find_hull_def(game, ship->hull);
        if (!hull) {
            warn_once("hull", ship->hull);
            return std::nullopt;
        }
        // The livery variant starts empty; the draw loop asks for it and stores it in the look.
        return gm_look::Ship { engine::request_prefab(store, hull->prefab), ship->color, std::nullopt };
    }
    if (auto const* missile = std::get_if<es::Missile>(&record)) {
        auto def = sim::find_missile_def(game, missile->missile);
        if (!def) {
            warn_once("missile", missile->missile);
            return std::nullopt;
        }
        return gm_look::Missile { engine::request_prefab(store, def->prefab), static_cast<float>(def->visual_scale) };
    }
    if (auto const* drone = std::get_if<es::Drone>(&record)) {
        auto def = sim::find_drone_def(game, drone->drone);
        if (!def) {
            warn_once("drone", drone->drone);
            return std::nullopt;
        }
        return gm_look::Drone { engine::request_prefab(store, def->prefab), static_cast<float>(def->visual_scale) };
    }
    if (auto const* cloud = std::get_if<es::GasCloud>(&record)) {
        glm::vec3 color { 1.0f };
        // An unknown resource kind leaves the cloud white instead of dropping it, and nothing is
        // logged.
        if (auto index = sim::find_resource_kind(game, cloud->kind); index && *index < game.resource_kinds.size()) {
            auto const& c = game.resource_kinds[*index]->color;
            color = { c[0], c[1], c[2] };
        }
        return gm_look::GasCloud { color };
    }
    if (auto const* scenery = std::get_if<es::Scenery>(&record))
        return gm_look::Prefab { engine::request_prefab(store, scenery->prefab) };
    // std::get throws on a mismatch, so a new record type needs its own branch above this line.
    return gm_look::Prefab { engine::request_prefab(store, std::get<es::Wreck>(record).prefab) };
}

// Composes translation, rotation and scale in that order, so a vertex is scaled first, then turned
// about Z by the heading in radians, and moved last. The translation depends on the orbit camera,
// so the matrix holds only for the camera it was built with.
glm::mat4 entity_transform(const engine::OrbitCamera& orbit, glm::dvec2 position, double heading, float scale)
{
    glm::mat4 model = glm::translate(glm::mat4(1.0f), engine::orbit_relative_point(orbit, position.x, position.y));
    model = glm::rotate(model, static_cast<float>(heading), glm::vec3(0, 0, 1));
    return glm::scale(model, glm::vec3(scale));
}

// Stretches a flare part with `t`, expected within 0 to 1. At 0 it keeps 0.2 of its local Y length
// and a fourth colour component of 0.15; at 1 both are whole; at 0.5 they are 0.6 and 0.575.
void add_flare(engine::DrawList& draw, const glm::mat4& part_world, engine::AssetHandle handle, float t, float seed)
{
    glm::mat4 const model = glm::scale(part_world, glm::vec3(0.55f + 0.45f * t, 0.2f + 0.8f * t, 0.55f + 0.45f * t));
    draw.flares.push_back(engine::FlareInstance { model, handle, glm::vec4(0.25f, 0.35f, 1.0f, 0.15f + 0.85f * t), seed });
}

} // namespace

// Stores the direction flipped and at unit length, so (0, 0, -2) becomes (0, 0, 1).
GmZoneVisual make_gm_zone_visual(std::string skybox, glm::dvec3 star_direction, glm::vec3 color, float intensity)
{
    GmZoneVisual visual;
    visual.skybox = std::move(skybox);
    glm::vec3 const d(star_direction);
    float const r = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero vector makes the inverse length infinite, a NaN stays NaN, and an overflowing length
    // gives 0. All three fail this test and leave the default zero direction.
    if (std::isfinite(r) && r > 0.0f)
        visual.star_direction = -d * r;
    visual.star_color = color * intensity;
    return visual;
}

// Loads everything or nothing: the first error in the game data, the folder or a zone file is
// returned and the partly filled view is dropped.
Result<GmWorldView> load_gm_world_view_data(const std::filesystem::path& assets_dir)
{
    auto game = with_context(sim::load_game_data(assets_dir / "data"), "loading game data for GM world view");
    if (!game)
        return std::unexpected(std::move(game).error());
    GmWorldView view;
    view.game = std::make_shared<const sim::GameData>(std::move(*game));
    std::filesystem::path const folder = assets_dir / "data" / "zones";
    std::error_code error;
    // Taking an error_code makes a folder that can't be opened come back as a value, which the
    // next check turns into a Result, instead of an exception.
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return std::unexpected(Error::msg(error.message()).context("reading " + folder.string()));
    for (auto const& entry : entries) {
        if (entry.path().extension() != ".ron")
            continue;
        auto zone = sim::load_zone_file(entry.path(), station_exterior::zone_station_exterior_ids());
        if (!zone)
            return std::unexpected(std::move(zone).error());
        auto const& star = zone->star;
        // Keyed by the id inside the file, not by its name; with a duplicate id, the file read
        // last wins.
        view.zones[zone->id] = make_gm_zone_visual(zone->skybox,
            glm::dvec3(star.direction[0], star.direction[1], star.direction[2]),
            glm::vec3(star.color[0], star.color[1], star.color[2]), star.intensity);
    }
    return view;
}

// The zone id also keeps its old value, so `observing` tells whether it means anything. Resetting
// the assembler stops parts of a half-received snapshot from joining those of the next attachment.
void clear_gm_observed_zone(GmObservedZone& zone)
{
    zone.observing = false;
    net::reset_snapshot_assembler(zone.reassembly);
    zone.records.clear();
    zone.states.clear();
    zone.snapshot_count = 0;
}

// Records and snapshots count only while observing and only for the attached zone, so late
// messages from an earlier zone are dropped.
void apply_gm_zone_message(GmObservedZone& zone, const net::GmServerMessage& message)
{
    if (auto const* attached = std::get_if<gs::ObserverAttached>(&message)) {
        // Clearing comes first because it also turns `observing` off; done afterwards, it would
        // undo the attachment.
        clear_gm_observed_zone(zone);
        zone.observing = true;
        zone.zone = attached->zone;
        zone.camera_cm = attached->camera;
    } else if (auto const* moved = std::get_if<gs::CameraMoved>(&message)) {
        zone.camera_cm = moved->camera;
    } else if (std::holds_alternative<gs::ObserverDetached>(message)) {
        clear_gm_observed_zone(zone);
    } else if (auto const* reliable = std::get_if<gs::ZoneReliable>(&message)) {
        if (!zone.observing || reliable->zone != zone.zone)
            return;
        if (auto const* spawn = std::get_if<net::server_reliable::Spawn>(&reliable->message)) {
            // A repeated spawn replaces the record, and the next update rebuilds the visual if the
            // key changed.
            zone.records.insert_or_assign(spawn->net_id.value, spawn->data);
        } else if (auto const* despawn = std::get_if<net::server_reliable::Despawn>(&reliable->message)) {
            // Both halves go together: a leftover state would give a later entity with the same
            // net id the old position until the next complete snapshot.
            zone.records.erase(despawn->net_id.value);
            zone.states.erase(despawn->net_id.value);
        }
    } else if (auto const* part = std::get_if<gs::ZoneSnapshot>(&message)) {
        if (!zone.observing || part->snapshot.zone != zone.zone)
            return;
        // Until the last part arrives there is no result, and the previous states stay in force.
        auto complete = net::reassemble_snapshot(zone.reassembly, part->snapshot);
        if (!complete)
            return;
        // Stops at the largest value instead of wrapping to 0.
        if (zone.snapshot_count != ~uint64_t(0))
            ++zone.snapshot_count;
        // Built aside and then swapped in whole, so an entity absent from this snapshot loses its
        // state instead of keeping a stale one.
        std::map<uint32_t, net::EntityState> states;
        for (auto const& entity : complete->entities)
            states.insert_or_assign(entity.net_id.value, net::dequantize_entity(entity, complete->origin));
        zone.states = std::move(states);
        // Runs after the new states are in place. Ships and drones absent from them lose their
        // record without waiting for a despawn, while missiles and fixed objects keep theirs. With
        // ship 4, missile 7 and scenery 9 on record, an empty snapshot removes 4 and leaves 7 and
        // 9, though 7 is not drawn without a state.
        std::erase_if(zone.records, [&](const auto& entry) {
            bool const moving = std::holds_alternative<es::Ship>(entry.second)
                || std::holds_alternative<es::Drone>(entry.second);
            return moving && !zone.states.contains(entry.first);
        });
    }
}

// A record is needed in every case: a state whose spawn has not been applied gives no position.
std::optional<glm::dvec2> gm_entity_position(const GmObservedZone& zone, uint32_t net_id)
{
    auto record = zone.records.find(net_id);
    if (record == zone.records.end())
        return std::nullopt;
    auto fixed = std::visit(
        [](const auto& r) -> std::optional<glm::dvec2> {
            using R = std::remove_cvref_t<decltype(r)>;
            if constexpr (std::is_same_v<R, es::Scenery> || std::is_same_v<R, es::GasCloud>
                || std::is_same_v<R, es::Wreck>)
                return glm::dvec2(r.transform.pos.x, r.transform.pos.y);
            else
                return std::nullopt;
        },
        record->second);
    if (fixed)
        return fixed;
    auto state = zone.states.find(net_id);
    if (state == zone.states.end())
        return std::nullopt;
    return glm::dvec2(state->second.position.x, state->second.position.y);
}

// The null pointer carries through both steps, so a record that is no ship and a ship with another
// kind of actor both give none.
std::optional<net::NpcId> gm_record_npc(const net::EntityStatic& record)
{
    auto const* ship = std::get_if<es::Ship>(&record);
    auto const* npc = ship ? std::get_if<net::actor_identity::Npc>(&ship->actor) : nullptr;
    if (!npc)
        return std::nullopt;
    return npc->value.id;
}

// The matrix and eye are captured by value, so the projector outlives `orbit` but has to be made
// again once the camera moves or the surface changes size.
GmProjector orbit_projector(const engine::OrbitCamera& orbit, double width, double height)
{
    glm::dmat4 const view_proj(engine::orbit_view_proj(orbit));
    glm::dvec3 const eye = engine::orbit_eye_position(orbit);
    return [view_proj, eye, width, height](glm::dvec2 ground) -> std::optional<glm::dvec2> {
        // The matrix is applied to coordinates relative to the eye. The ground lies at z = 0,
        // hence -eye.z.
        glm::dvec4 const clip = view_proj * glm::dvec4(ground.x - eye.x, ground.y - eye.y, -eye.z, 1.0);
        // A w near zero would blow up the division, and a negative one would mirror a point behind
        // the camera onto the screen.
        if (clip.w <= 1e-6)
            return std::nullopt;
        // Maps -1..1 to pixels with y flipped: on 800 by 600, (0.5, 0.5) after the division lands
        // at (600, 150). Points off the surface are still returned.
        return glm::dvec2((1.0 + clip.x / clip.w) / 2.0 * width, (1.0 - clip.y / clip.w) / 2.0 * height);
    };
}

std::optional<uint32_t> pick_gm_entity(const GmObservedZone& zone, const GmProjector& project, glm::dvec2 cursor)
{
    std::optional<uint32_t> best;
    // Starting at the radius lets one comparison serve as both range limit and nearest-so-far
    // test.
    double best_distance = pick_radius_px;
    for (auto const& [net_id, record] : zone.records) { // std::map: ascending net id
        auto position = gm_entity_position(zone, net_id);
        if (!position)
            continue;
        auto screen = project(*position);
        if (!screen)
            continue;
        double const distance = glm::length(*screen - cursor);
        // Equality passes only while nothing is held, so exactly 28 pixels still counts. With ids
        // 3, 5 and 8 at 12, 12 and 9 pixels, 3 is taken, 5 loses the tie and 8 wins.
        if (distance > best_distance || (best && distance == best_distance))
            continue;
        best = net_id;
        best_distance = distance;
    }
    return best;
}

// Works in three steps: drop stale visuals, resolve missing ones, draw. The first step leaves no
// visual without a record, which the `at` in the draw loop relies on.
void update_gm_world_view(GmWorldView& view, engine::AssetStore& store, const engine::OrbitCamera& orbit,
    engine::DrawList& draw, const GmObservedZone& zone)
{
    std::erase_if(view.visuals, [&](const auto& entry) {
        auto record = zone.records.find(entry.first);
        return record == zone.records.end() || visual_key(record->second) != entry.second.key;
    });
    // Forgetting departed entities keeps the set small and lets a reused net id warn again.
    std::erase_if(view.warned, [&](uint32_t net_id) { return !zone.records.contains(net_id); });
    for (auto const& [net_id, record] : zone.records) {
        if (view.visuals.contains(net_id))
            continue;
        // Without a look no visual is stored, so the record is tried again next frame. The key can
        // be dereferenced because each branch of `visual_key` returns a value.
        if (auto look = resolve_look(view, store, net_id, record))
            view.visuals.emplace(net_id, GmEntityVisual { *visual_key(record), std::move(*look) });
    }

    draw.exposure = 1.0f;
    draw.bloom_strength = 0.08f;
    // For a zone id with no loaded visual, the environment and star fields of the draw list are
    // left untouched.
    if (auto found = view.zones.find(zone.zone.value); found != view.zones.end()) {
        GmZoneVisual& visual = found->second;
        if (!visual.environment)
            visual.environment = engine::request_environment(store, visual.skybox);
        draw.environment = visual.environment;
        draw.star_dir = visual.star_direction;
        draw.star_color = visual.star_color;
    }

    for (auto& [net_id, visual] : view.visuals) { // std::map: ascending net id
        net::EntityStatic const& record = zone.records.at(net_id);
        auto state = zone.states.find(net_id);
        // Null when the latest complete snapshot lacks this entity; fixed objects are drawn
        // without it.
        const net::EntityState* moving = state == zone.states.end() ? nullptr : &state->second;
        // Null while the store has no prefab for the handle; the entity is then skipped for this
        // frame and tried again on the next.
        auto prefab_of = [&](engine::AssetHandle handle) -> const engine::PrefabAsset* {
            auto const& prefab = engine::get_prefab(store, handle);
            return prefab ? &*prefab : nullptr;
        };
        if (auto* look = std::get_if<gm_look::Prefab>(&visual.look)) {
            const engine::PrefabAsset* prefab = prefab_of(look->prefab);
            if (!prefab)
                continue;
            double radius = 0;
            net::Transform2 transform;
            if (auto const* scenery = std::get_if<es::Scenery>(&record)) {
                radius = scenery->radius;
                transform = scenery->transform;
            } else if (auto const* wreck = std::get_if<es::Wreck>(&record)) {
                radius = wreck->radius;
                transform = wreck->transform;
            } else {
                continue;
            }
            // Fits the prefab to the record's radius: 50 over a prefab radius of 20 gives 2.5. The
            // floor avoids dividing by zero.
            float const scale = static_cast<float>(radius / std::max(double(prefab->radius), 0.001));
            glm::mat4 const model = entity_transform(orbit, { transform.pos.x, transform.pos.y }, transform.heading, scale);
            for (auto const& part : prefab->parts)
                draw.rigid.push_back({ model * part.transform, part.render_handle });
        } else if (auto* cloud = std::get_if<gm_look::GasCloud>(&visual.look)) {
            auto const* gas = std::get_if<es::GasCloud>(&record);
            if (!gas)
                continue;
            // The last value varies clouds by net id and repeats every 97 ids: id 100 gives 3 *
            // 0.61 = 1.83.
            draw.gas_clouds.push_back(engine::GasCloudInstance {
                engine::orbit_relative_point(orbit, gas->transform.pos.x, gas->transform.pos.y),
                static_cast<float>(gas->radius), cloud->color, gas->fraction, float(net_id % 97) * 0.61f });
        } else if (auto* ship = std::get_if<gm_look::Ship>(&visual.look)) {
            if (!moving || !std::holds_alternative<es::Ship>(record))
                continue;
            // Asked again each frame until a handle comes back, then kept for the life of the
            // visual.
            if (!ship->livery_variant)
                ship->livery_variant = engine::request_prefab_variant(store, ship->prefab, ship->livery);
            const engine::PrefabAsset* prefab = prefab_of(ship->prefab);
            if (!prefab)
                continue;
            glm::mat4 const model = entity_transform(orbit, { moving->position.x, moving->position.y }, moving->heading, 1.0f);
            float const t = std::clamp(moving->throttle, 0.0f, 1.0f);
            for (auto const& part : prefab->parts) {
                glm::mat4 const world = model * part.transform;
                // Only hull parts take the livery, falling back to their own handle while there is
                // no variant.
                if (part.role == assetfmt::PartRole::Flare)
                    add_flare(draw, world, part.render_handle, t, float(net_id) * 0.37f);
                else if (part.role == assetfmt::PartRole::Hull)
                    draw.rigid.push_back({ world, ship->livery_variant.value_or(part.render_handle) });
                else
                    draw.rigid.push_back({ world, part.render_handle });
            }
        } else {
            // The branches above took prefabs, clouds and ships, so only drones and missiles
            // remain.
            bool const drone = std::holds_alternative<gm_look::Drone>(visual.look);
            engine::AssetHandle const handle = drone ? std::get<gm_look::Drone>(visual.look).prefab
                                                     : std::get<gm_look::Missile>(visual.look).prefab;
            float const scale = drone ? std::get<gm_look::Drone>(visual.look).scale
                                      : std::get<gm_look::Missile>(visual.look).scale;
            bool const kind_matches = drone ? std::holds_alternative<es::Drone>(record) : std::holds_alternative<es::Missile>(record);
            const engine::PrefabAsset* prefab = prefab_of(handle);
            if (!moving || !kind_matches || !prefab)
                continue;
            glm::mat4 const model = entity_transform(orbit, { moving->position.x, moving->position.y }, moving->heading, scale);
            // The floor of 0.25 keeps an idle drone's flare at 0.4 of its length, where a ship's
            // shrinks to 0.2.
            float const t = std::clamp(moving->throttle, 0.25f, 1.0f);
            for (auto const& part : prefab->parts) {
                glm::mat4 const world = model * part.transform;
                if (drone && part.role == assetfmt::PartRole::Flare)
                    add_flare(draw, world, part.render_handle, t, float(net_id) * 0.53f);
                else
                    draw.rigid.push_back({ world, part.render_handle });
            }
        }
    }
}

} // namespace tervanix::client
