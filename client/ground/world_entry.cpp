/*
 * Carries the world slot from empty to pending to active and back, and feeds server snapshots to
 * the active predictor. Entering may be tried repeatedly: it does nothing until the server's
 * entry, the loaded collision world and a ready pending world are all present. It then completes
 * the collision world, hands it to a new predictor and restarts the per-visit clocks and input
 * state. Resetting empties the slot together with whatever refers to the visit or its colliders.
 */
#include "client/ground/world_entry.h"

#include <limits>

namespace tervanix::client {

namespace slot = character_world_slot;
namespace csr = net::character_server_reliable;

CharacterPlayState new_character_play_state(std::filesystem::path assets_root, CharacterWorldServices services)
{
    CharacterPlayState state;
    state.services = std::move(services);
    state.collision_loader = spawn_collision_loader(std::move(assets_root));
    return state;
}

CharacterPredictor* active_predictor(CharacterPlayState& state)
{
    auto* active = std::get_if<slot::Active>(&state.world_slot);
    // The pointer lives as long as the slot's current value; do not keep it across an entry or a
    // reset.
    return active ? active->predictor.get() : nullptr;
}

const CharacterPredictor* active_predictor(const CharacterPlayState& state)
{
    auto const* active = std::get_if<slot::Active>(&state.world_slot);
    return active ? active->predictor.get() : nullptr;
}

PendingWorldEntry* pending_world(CharacterPlayState& state)
{
    auto* pending = std::get_if<slot::Pending>(&state.world_slot);
    return pending ? pending->entry.get() : nullptr;
}

uint32_t begin_world_entry(
    CharacterWorldSlot& world_slot, const csr::PrepareWorld& prepared, const CharacterWorldServices& services)
{
    uint32_t const scene = services.request_scene ? services.request_scene(prepared.info.scene) : 0;
    // Verdict 2 means undecided, so this world cannot be entered until the readiness check sets it
    // to 0.
    world_slot = slot::Pending {
        std::make_unique<PendingWorldEntry>(PendingWorldEntry { prepared.visit, prepared.info, scene, 2 }) };
    return scene;
}

WorldEntryOutcome finish_world_entry(
    CharacterWorldSlot& world_slot, const csr::EnteredCharacterWorld& entered, character::CharacterCollisionWorld world)
{
    // Emptying the slot first makes each exit explicit: a stale entry puts the old value back, a
    // predictor error leaves the slot empty, and success stores the active world.
    CharacterWorldSlot taken = std::exchange(world_slot, slot::None {});
    auto* pending = std::get_if<slot::Pending>(&taken);
    // A verdict of 1 or 2 counts as stale here, just like a different visit.
    if (!pending || !pending->entry || pending->entry->visit != entered.visit || pending->entry->readiness_verdict != 0) {
        world_slot = std::move(taken);
        return world_entry_outcome::Stale {};
    }
    std::unique_ptr<PendingWorldEntry> entry = std::move(pending->entry);
    // The info is moved out, so the pending entry is spent from here on, even if the predictor is
    // refused.
    auto predictor = new_character_predictor(entered, std::move(entry->info), entry->scene, std::move(world));
    if (!predictor)
        return std::string(predictor.error());
    world_slot = slot::Active { std::make_unique<CharacterPredictor>(std::move(*predictor)) };
    return world_entry_outcome::Entered {};
}

namespace {

// Boxes of 0.5 m half extents around each jukebox console; the first refusal's text.
std::optional<std::string> add_jukebox_boxes(character::CharacterCollisionWorld& world, const net::CharacterWorldInfo& info)
{
    for (const net::CharacterInteractableInfo& interactable : info.interactables) {
        if (interactable.service != net::CharacterService::Jukebox)
            continue;
        auto const& p = interactable.position;
        // Half extents of 0.5 give a one-metre cube centred on the console's position.
        auto added = character::add_box_collider(world, { p.x, p.y, p.z }, { 0.5, 0.5, 0.5 });
        if (!added)
            return character::collider_error_text(added.error());
    }
    return std::nullopt;
}

void start_visit_fresh(CharacterPlayState& state, uint64_t server_tick)
{
    state.pending_entry.reset();
    // Saturates at the largest tick instead of wrapping to 0. Server tick 100 gives next tick 101.
    state.next_tick = server_tick == std::numeric_limits<uint64_t>::max() ? server_tick : server_tick + 1;
    // The view starts two ticks behind the server: tick 100 gives 98. Ticks 0 and 1 give 0, since
    // the unsigned subtraction would wrap.
    state.view_clock = server_tick < 2 ? 0.0 : static_cast<double>(server_tick - 2);
    state.tick_accumulator = 0;
    state.facing_override.reset();
    state.cursor_baseline.reset();
    state.stick_facing = false;
    state.active_service.reset();
    state.pending_request.reset();
    state.service_panel_open = false;
    state.transition_pending = false;
    state.appearance_preview.reset();
}

} // namespace

void enter_character_world(CharacterPlayState& state)
{
    PendingWorldEntry const* pending = pending_world(state);
    // This compares the collision world with the server's entry; finish_world_entry compares that
    // entry with the pending world, so all three end up on one visit.
    if (!state.loaded_collision || !state.pending_entry || !pending
        || state.loaded_collision->visit != state.pending_entry->visit || pending->readiness_verdict != 0)
        return;

    // Taken out before anything can fail. After a refusal the collision world is gone, so later
    // calls return early instead of repeating the notice each frame.
    LoadedCollisionWorld loaded = std::move(*state.loaded_collision);
    state.loaded_collision.reset();
    if (auto refused = add_jukebox_boxes(loaded.world, pending->info)) {
        state.notice = "Preparing jukebox collision: " + *refused;
        return;
    }
    // Comes after the jukebox boxes are added and before the world moves into the predictor, so
    // the refresh covers them.
    character::refresh_collision_world(loaded.world);
    state.parked_ship_colliders = std::move(loaded.parked_ship_colliders);

    csr::EnteredCharacterWorld const entered = *state.pending_entry;
    // On success this destroys the entry that `pending` points to; read the world's info from the
    // predictor afterwards.
    WorldEntryOutcome outcome = finish_world_entry(state.world_slot, entered, std::move(loaded.world));
    if (auto const* error = std::get_if<std::string>(&outcome)) {
        state.notice = "activating character world: " + *error;
        return;
    }
    if (std::holds_alternative<world_entry_outcome::Stale>(outcome)) {
        state.notice = "character entry was rejected as stale";
        return;
    }
    start_visit_fresh(state, entered.server_tick);
    // Cannot be null: the outcomes that leave the slot inactive have returned above.
    CharacterPredictor const& predictor = *active_predictor(state);
    install_door_groups(state.doors, predictor.visit, predictor.info.doors, std::move(loaded.door_colliders));
}

void reset_character_world_state(CharacterPlayState& state)
{
    // Calling an empty std::function throws, so each optional service is tested first.
    if (state.services.clear_station_music_visit)
        state.services.clear_station_music_visit();
    state.jukebox_console.reset();
    state.kit_visuals.reset();
    // Destroys the predictor and the collision world it owns. The collider ids kept for parked
    // ships then refer to nothing, which is why they are cleared below as well.
    state.world_slot = slot::None {};
    state.loaded_collision.reset();
    state.collision_failure.reset();
    state.pending_entry.reset();
    state.camera_visit.reset();
    state.facing_override.reset();
    state.cursor_baseline.reset();
    state.stick_facing = false;
    state.appearance_preview.reset();
    state.appearance_confirmation.reset();
    state.active_service.reset();
    state.pending_request.reset();
    state.transition_pending = false;
    state.staged_ship.reset();
    state.parked_ship_visuals.clear();
    state.parked_ship_colliders.clear();
    state.door_sounds.clear();
    reset_door_store(state.doors);
    state.tick_accumulator = 0;
    if (state.services.reset_combat_visuals)
        state.services.reset_combat_visuals(net::WorldVisit {}, false);
    clear_character_animators(state.actor_poses);
    if (state.services.reset_ground_audio)
        state.services.reset_ground_audio();
    state.objective = GroundObjectiveState {};
    state.prepared_visit.reset();
    state.fire_held = false;
}

void feed_character_prediction(CharacterPlayState& state, const net::CharacterSnapshot& message)
{
    CharacterPredictor* predictor = active_predictor(state);
    if (!predictor)
        return;
    // Captures the state by reference, so it must not outlive this call. It lets reconciliation
    // move the door colliders to the tick it is working on.
    DoorAdvance const doors = [&](character::CharacterCollisionWorld& world, uint64_t tick) {
        advance_door_colliders(state.doors, tick, world);
    };
    if (auto const* remote = std::get_if<net::character_snapshot::Remote>(&message)) {
        auto fed = feed_remote_character_states(*predictor, remote->value);
        if (!fed)
            state.notice = "character snapshot: " + net::fmt_character_snapshot_error(fed.error());
        return;
    }
    auto const& owner = std::get<net::character_snapshot::Owner>(message).value;
    ReconcileOutcome outcome = reconcile_character_prediction(*predictor, owner, doors);
    if (!outcome) {
        state.notice = "character snapshot: " + prediction_error_text(outcome.error());
        return;
    }
    // With any other status the owner's state was not applied, so it must not confirm an
    // appearance.
    if (*outcome != ReconcileStatus::Applied && *outcome != ReconcileStatus::AppliedFirst)
        return;
    // The wait ends once the server reports the awaited colour for the same visit. A snapshot
    // still carrying the previous colour leaves the confirmation pending.
    if (state.appearance_confirmation && state.appearance_confirmation->visit == owner.visit
        && state.appearance_confirmation->suit_rgb == owner.state.suit_rgb)
        state.appearance_confirmation.reset();
}

} // namespace tervanix::client
