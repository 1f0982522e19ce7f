/*
 * Applies the server's reliable character messages to the client's CharacterPlayState.
 * PrepareWorld replaces the previous world's state, requests assets and collision for the new
 * visit and begins its entry; EnteredCharacterWorld then stores the server's entry and calls
 * enter_character_world. Later messages carry a visit, which is compared with the active
 * predictor's or the prepared one, or handed on to the door store or service that takes the
 * message. The services called here are optional callbacks: an absent one is skipped, or gives
 * asset id 0 or an empty clip map.
 */
#include "client/ground/character_messages.h"

#include "net/character_world_rules.h"

#include <algorithm>

namespace tervanix::client {

namespace csr = net::character_server_reliable;
namespace cir = net::character_interaction_result;

namespace {

// Calling an empty std::function throws, so a missing requester yields asset id 0 instead.
uint32_t request(const std::function<uint32_t(std::string_view)>& requester, std::string_view id)
{
    return requester ? requester(id) : 0;
}

ParkedShipVisual parked_ship_visual(const CharacterPlayState& state, const net::ParkedShipInfo& ship)
{
    return { ship, request(state.services.request_prefab, "ships/" + ship.hull) };
}

// The visit of the active world, or none.
const net::WorldVisit* active_visit(const CharacterPlayState& state)
{
    // The returned pointer refers into the predictor, so it must not be kept beyond the
    // predictor's life.
    CharacterPredictor const* predictor = active_predictor(state);
    return predictor ? &predictor->visit : nullptr;
}

// False without an active predictor. A true result therefore also tells the caller that
// active_predictor is not null, which remove_parked_ship and the shot audio rely on when they
// dereference it.
bool matches_active(const CharacterPlayState& state, const net::WorldVisit& visit)
{
    auto const* active = active_visit(state);
    return active && *active == visit;
}

bool has_jukebox(const net::CharacterWorldInfo& info)
{
    return std::ranges::any_of(info.interactables,
        [](const net::CharacterInteractableInfo& i) { return i.service == net::CharacterService::Jukebox; });
}

// Rebuilds the per-world state from the message. A field that belongs to one world has to be reset
// here, or its value carries over into the next visit.
void prepare_world(CharacterPlayState& state, const csr::PrepareWorld& prepared, GroundInstant now)
{
    CharacterWorldServices const& services = state.services;
    net::CharacterWorldInfo const& info = prepared.info;
    // Station music needs all three: a Station key, no encounter and at least one jukebox among
    // the interactables. Otherwise the music service is told nullopt and no console is set up.
    bool const station_music = std::holds_alternative<net::character_world_key::Station>(prepared.visit.key)
        && !info.encounter && has_jukebox(info);
    if (services.set_music_target)
        services.set_music_target(station_music ? std::optional(prepared.visit) : std::nullopt);
    state.jukebox_console.reset();
    if (station_music)
        state.jukebox_console = JukeboxConsole { request(services.request_prefab, JUKEBOX_CONSOLE_PREFAB), now };

    // Failure and visuals are both cleared first, so at most one of them is set afterwards, and
    // neither without a player station. The interior is kept even when building its visuals fails.
    state.kit_failure.reset();
    state.kit_interior = info.player_station;
    state.kit_visuals.reset();
    if (info.player_station) {
        auto built = build_station_kit_visuals(services.request_prefab, info.player_station->layout, now);
        if (built)
            state.kit_visuals = std::move(*built);
        else
            state.kit_failure = std::move(built).error();
    }

    // A fresh objective holds no status, so the first valid one is accepted whatever its
    // generation. Without an encounter objective relay_position stays empty, and
    // apply_objective_status then ignores the messages for this visit.
    state.objective = GroundObjectiveState {};
    state.objective.visit = prepared.visit;
    if (info.encounter && info.encounter->objective)
        state.objective.relay_position = info.encounter->objective->position;

    if (services.reset_combat_visuals)
        services.reset_combat_visuals(prepared.visit, info.encounter.has_value());
    clear_character_animators(state.actor_poses);
    if (services.load_ground_audio_cues)
        services.load_ground_audio_cues(prepared.visit);
    state.prepared_visit = prepared.visit;
    state.fire_held = false;

    // The base clip map is loaded once and kept across worlds. Without the loader it becomes an
    // empty map, so the optional always has a value for the crew loop below.
    if (!state.visual_clips)
        state.visual_clips = services.load_visual_clips ? services.load_visual_clips() : std::map<std::string, uint32_t> {};
    // Requests only clips not yet in the map, so crew members sharing a clip, or a later world
    // using it again, cause no second request.
    for (const net::AmbientCrewInfo& crew : info.ambient_crew)
        if (!state.visual_clips->contains(crew.clip))
            (*state.visual_clips)[crew.clip] = request(services.request_animation, net::crew_clip_asset_id(crew.clip));

    // Unlike the clips, door sounds are rebuilt for each world. Empty names are skipped and shared
    // ones requested once: three doors with the same open and close sounds make two requests, not
    // six.
    state.door_sounds.clear();
    for (const net::DoorGroupInfo& door : info.doors)
        for (const std::string* sound : { &door.open_sound, &door.close_sound })
            if (!sound->empty() && !state.door_sounds.contains(*sound))
                state.door_sounds[*sound] = request(services.request_audio, *sound);

    state.staged_ship.reset();
    if (info.staged_ship)
        state.staged_ship = StagedShipVisual { prepared.visit, info.staged_ship->color,
            request(services.request_prefab, "ships/" + info.staged_ship->hull) };

    state.parked_ship_visuals.clear();
    for (const net::ParkedShipInfo& ship : info.parked_ships)
        state.parked_ship_visuals[ship.ship.value] = parked_ship_visual(state, ship);
    // Drops only the stored collider handles; upsert_parked_ship and remove_parked_ship would
    // otherwise look up handles from the previous world.
    state.parked_ship_colliders.clear();

    std::optional<net::StationLayout> layout;
    if (info.player_station)
        layout = info.player_station->layout;
    // The layout is passed only for a player station; other worlds send an empty optional.
    request_collision_world(state.collision_loader, prepared.visit, info.collision, info.doors, info.parked_ships, layout);
    begin_world_entry(state.world_slot, prepared, services);
    reset_door_store(state.doors);
    state.loaded_collision.reset();

    state.collision_failure.reset();
    state.pending_entry.reset();
    state.camera_visit.reset();
    state.tick_accumulator = 0;
    state.jump_seq = 0;
    state.equip_seq = 0;
    state.reload_seq = 0;
    state.service_panel_open = false;
    state.transition_pending = false;
    state.appearance_preview.reset();
    state.appearance_confirmation.reset();
    state.active_service.reset();
    state.pending_request.reset();
    state.notice.reset();
}

// Any result for the active visit ends the pending request; a result for another visit changes
// nothing.
void apply_interaction_result(CharacterPlayState& state, const csr::InteractionResult& result)
{
    if (!matches_active(state, result.visit))
        return;
    state.pending_request.reset();
    if (auto const* authorized = std::get_if<cir::Authorized>(&result.result)) {
        state.active_service = ActiveService { result.visit, result.target, authorized->service };
        // Boarding becomes the active service without opening a panel.
        state.service_panel_open = authorized->service != net::CharacterService::Boarding;
        state.transition_pending = false;
        state.notice.reset();
    } else if (std::holds_alternative<cir::TransitionPending>(result.result)) {
        state.active_service.reset();
        state.service_panel_open = false;
        state.transition_pending = true;
        state.appearance_preview.reset();
    } else {
        state.active_service.reset();
        state.service_panel_open = false;
        state.transition_pending = false;
        state.appearance_preview.reset();
        // std::get throws if the result is not Refused, so a further result type needs its own
        // branch above this one.
        state.notice = std::get<cir::Refused>(result.result).reason;
    }
}

// Adds a parked ship or replaces the one with the same id, in the visuals, the colliders and the
// predictor's ship list.
void upsert_parked_ship(CharacterPlayState& state, const csr::ParkedShipUpsert& upsert)
{
    PendingWorldEntry const* pending = pending_world(state);
    bool const for_pending = pending && pending->visit == upsert.visit;
    if (!for_pending && !matches_active(state, upsert.visit))
        return;
    uint64_t const id = upsert.ship.ship.value;
    state.parked_ship_visuals[id] = parked_ship_visual(state, upsert.ship);
    CharacterPredictor* predictor = active_predictor(state);
    // Without a predictor there is no collision world to change, so only the visual is updated.
    if (!predictor)
        return;
    // The old collider goes before the new one is added, so a moved ship doesn't also block its
    // former place. If adding then fails, the ship has no collider and the notice tells why.
    if (auto old = state.parked_ship_colliders.find(id); old != state.parked_ship_colliders.end()) {
        character::remove_static_collider(predictor->world, old->second);
        state.parked_ship_colliders.erase(old);
    }
    auto const& c = upsert.ship.collider_center;
    auto const& h = upsert.ship.collider_half_extents;
    // The half extents are those of the unrotated box; only the ship's yaw turns it, about Z.
    auto added = character::add_cuboid_collider(
        predictor->world, { c.x, c.y, c.z }, { h[0], h[1], h[2] }, { 0, 0, upsert.ship.transform.yaw });
    if (added)
        state.parked_ship_colliders[id] = *added;
    else
        state.notice = "parked ship collision: " + character::collider_error_text(added.error());
    auto& ships = predictor->info.parked_ships;
    // Erasing before appending keeps one entry per id, and sorting restores id order: with ships
    // 3, 7, 9 an update of 7 gives 3, 9, 7 and then 3, 7, 9.
    std::erase_if(ships, [&](const net::ParkedShipInfo& ship) { return ship.ship.value == id; });
    ships.push_back(upsert.ship);
    std::ranges::stable_sort(ships, {}, [](const net::ParkedShipInfo& ship) { return ship.ship.value; });
}

void remove_parked_ship(CharacterPlayState& state, const csr::ParkedShipRemoved& removed)
{
    if (!matches_active(state, removed.visit))
        return;
    CharacterPredictor& predictor = *active_predictor(state);
    uint64_t const id = removed.ship.value;
    state.parked_ship_visuals.erase(id);
    if (auto collider = state.parked_ship_colliders.find(id); collider != state.parked_ship_colliders.end()) {
        character::remove_static_collider(predictor.world, collider->second);
        state.parked_ship_colliders.erase(collider);
    }
    std::erase_if(predictor.info.parked_ships, [&](const net::ParkedShipInfo& ship) { return ship.ship.value == id; });
}

void apply_objective_status(CharacterPlayState& state, const csr::GroundObjective& message)
{
    GroundObjectiveState& objective = state.objective;
    if (!objective.visit || *objective.visit != message.visit || !objective.relay_position)
        return;
    if (!accept_objective_status(objective.status, message.status))
        return;
    objective.status = message.status;
    // The last request is kept only while the relay is online with no activator; an activator or
    // another phase makes it obsolete.
    if (message.status.activator || message.status.phase != net::GroundObjectivePhase::RelayOnline)
        objective.last_request.reset();
}

} // namespace

// Checks that a status is consistent in itself, then that it doesn't step back from the held one.
// A repeated status is accepted.
bool accept_objective_status(const std::optional<net::GroundObjectiveStatus>& held, const net::GroundObjectiveStatus& status)
{
    // Accepts 0 to 32 guards.
    if (status.guards_remaining >= 33)
        return false;
    // The activator and the channel's end tick come together or not at all.
    if (status.activator.has_value() != status.channel_end_tick.has_value())
        return false;
    bool const relay_online = status.phase == net::GroundObjectivePhase::RelayOnline;
    bool const guards = status.guards_remaining != 0;
    // With the relay online, guards and an activator exclude each other: 3 guards without an
    // activator passes, as does an activator with 0 guards. In any other phase both must be
    // absent.
    if (relay_online && guards && status.activator)
        return false;
    if (!relay_online && (guards || status.activator))
        return false;
    if (held) {
        if (status.generation < held->generation)
            return false;
        // Within one generation the phase may only stay or advance. A higher generation may start
        // again at an earlier phase.
        if (status.generation == held->generation && status.phase < held->phase)
            return false;
    }
    return true;
}

void apply_character_server_message(CharacterPlayState& state, net::CharacterServerReliable message, GroundInstant now)
{
    CharacterWorldServices const& services = state.services;
    // A return inside a branch leaves only the visitor. A message type without a branch still
    // compiles and is silently ignored.
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, csr::PrepareWorld>) {
                prepare_world(state, m, now);
            } else if constexpr (std::is_same_v<M, csr::EnteredCharacterWorld>) {
                // enter_character_world receives only the state, so the entry has to be stored
                // before the call.
                state.pending_entry = m;
                enter_character_world(state);
            } else if constexpr (std::is_same_v<M, csr::InteractionResult>) {
                apply_interaction_result(state, m);
            } else if constexpr (std::is_same_v<M, csr::AppearanceUpdated>) {
                if (!matches_active(state, m.visit))
                    return;
                state.appearance_confirmation = AppearanceConfirmation { m.visit, m.appearance.suit_rgb };
                state.notice.reset();
            } else if constexpr (std::is_same_v<M, csr::AppearanceUpdateRefused>) {
                if (!matches_active(state, m.visit))
                    return;
                state.service_panel_open = false;
                state.active_service.reset();
                state.pending_request.reset();
                state.appearance_preview.reset();
                state.notice = m.reason;
            } else if constexpr (std::is_same_v<M, csr::DoorState>) {
                apply_server_door_state(state.doors, m.visit, m.state);
            } else if constexpr (std::is_same_v<M, csr::ParkedShipUpsert>) {
                upsert_parked_ship(state, m);
            } else if constexpr (std::is_same_v<M, csr::ParkedShipRemoved>) {
                remove_parked_ship(state, m);
            } else if constexpr (std::is_same_v<M, csr::GroundShot>) {
                // The shot is offered with its visit, whichever world that is. Its audio is
                // recorded only if the service took the shot and the visit is the active one.
                bool const taken = services.take_ground_shot && services.take_ground_shot(m.visit, m.shot);
                if (taken && matches_active(state, m.visit) && services.record_ground_shot_audio)
                    services.record_ground_shot_audio(m.shot, active_predictor(state)->controlled_net_id);
            } else if constexpr (std::is_same_v<M, csr::GroundObjective>) {
                apply_objective_status(state, m);
            } else if constexpr (std::is_same_v<M, csr::StationMusic>) {
                if (services.apply_station_music)
                    services.apply_station_music(m.visit, m.state, now);
            } else if constexpr (std::is_same_v<M, csr::StationMusicRefused>) {
                if (services.station_music_refused)
                    services.station_music_refused(m.visit, m.reason);
            }
            // The technology messages belong to the technology window.
        },
        message);
}

} // namespace tervanix::client
