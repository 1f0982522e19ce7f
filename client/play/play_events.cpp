/*
 * Applies the play session's network events to the play state. handle_play_event sorts them by
 * kind: a snapshot updates the game state and then corrects the own ship's prediction, while a
 * reliable message goes first to route_past_game_state and, if not taken there, to the game state,
 * whose returned StateChange apply_change turns into effects on prediction, visuals, windows and
 * transitions. Other features are reached through the hooks in PlayEventOwners, which may be
 * unset. The pose and silence queries read what these steps leave behind; chat and voice have
 * entries of their own.
 */
#include "client/play/play_events.h"

#include "client/chat/chat_events.h"
#include "client/chat/party_state.h"
#include "client/game_state/entity_tracks.h"
#include "client/play/flight_effects.h"
#include "client/play/ground_inventory_steps.h"
#include "client/play/spawn_content.h"
#include "client/play/transitions.h"
#include "client/technology/tech_view_updates.h"
#include "common/saturating.h"
#include "platform/os/fault_report.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client::play {

namespace {

namespace sc = state_change;

// In these two drive modes the ship is drawn from the server's snapshots instead of the local
// prediction; own_ship_step_after_snapshot switches on this.
bool server_moves_ship(net::DriveMode drive)
{
    return drive == net::DriveMode::Align || drive == net::DriveMode::Cruise;
}

// Runs a hook if it is set and skips it otherwise, so callers need no test. A result is discarded:
// pending_space_zone and the inventory validation are tested by hand because theirs is used.
template <typename Fn, typename... Args>
void call(const Fn& owner, Args&&... args)
{
    if (owner)
        owner(std::forward<Args>(args)...);
}

// Client message 26, variant 0: the whole ground inventory.
void request_ground_inventory(PlayState& play)
{
    send_ground_inventory_request(play, net::ground_inventory_request::Refresh {});
}

// A fresh predictor and input numbering after a welcome in open space.
void start_flight_after_welcome(PlayState& play)
{
    if (play.game.docked) {
        enter_docked_view(play, PlayClock::now(), std::nullopt);
    } else if (!play.game.character_world) {
        play.predictor = init_own_ship_predictor({ 0, 0 }, 0, play.game.hull_stats.value_or(net::HullStats {}));
    } else {
        // On foot there is no ship to predict. With the predictor gone and the snapshot flag down,
        // own_ship_visual_pose returns none, and the cleared seed flag makes the next flight seed
        // from the server's state instead of reconciling.
        play.predictor.reset();
        play.own_ship_from_snapshots = false;
        play.predictor_seeded = false;
        play.owned_station_list_open = false;
    }
    // Input is numbered from two ticks ahead of the server: server tick 100 gives 102. The
    // saturating addition stops at the type's maximum instead of wrapping to a small tick.
    play.input_tick = saturating_add(play.game.server_tick, 2);
    // The new numbering may start below the old one. Acknowledgements count only when larger than
    // this value, so it has to go back to zero.
    play.acked_input_tick = 0;
    play.speedups = 0;
    play.skips = 0;
    play.lead_stall = {};
    play.acknowledgement_awaited_since.reset();
}

// Restores the session after the server's welcome, which may find the pilot docked, on foot or in
// open space. The game state has already been filled from the message when this runs, so the
// branches below read the new situation from it.
void on_welcome(PlayState& play, const PlayAssets& assets, const PlayEventOwners& owners, PlayInstant now)
{
    request_ground_inventory(play);
    send_reliable(play, net::client_reliable::WelcomeAck {});
    // A new connection answers nothing asked on the old one.
    reset_station_requests(play.player_station);
    play.world_ready = true;
    call(owners.close_contract_visit, play);
    // The chat tells the pilot's own lines from others' by this id.
    play.chat.own_pilot = play.game.pilot_id;
    call(owners.sync_party_voice, play);
    // A pilot welcomed on foot needs the world prepared through the transition; otherwise a
    // transition left from the old connection is dropped, since awaits_space_snapshots holds only
    // while it is idle.
    if (play.game.character_world)
        request_world_transition(play.world_transition, *play.game.character_world);
    else
        reset_world_transition(play.world_transition);
    if (!play.game.docked && !play.game.character_world && !play.game.hull_stats)
        os::panic("welcome carries stats"); // the game state sets them for every welcome
    start_flight_after_welcome(play);
    // A docking time already set is kept, so a welcome while docked does not restart the dock.
    if (play.game.docked)
        play.docked_since = play.docked_since.value_or(now);
    if (play.game.zone) {
        play.zone_environment = assets.request_environment(play.game.zone->skybox);
        play.status_text = "in " + play.game.zone->name;
    }
}

void on_spawn(PlayState& play, const PlayAssets& assets, net::NetId id)
{
    // A destruction still pending for an entity whose id the server gave to a
    // new one: the event keeps its position and no longer owns the record.
    if (auto const pending = play.game.flight_events.find(id); pending != play.game.flight_events.end()) {
        play.detached_flight_events.emplace_back(id, pending->second);
        play.game.flight_events.erase(pending);
    }
    // The new entity never shows the old one's visuals, even when its own
    // content cannot be resolved.
    remove_visual_records(play, id);
    resolve_spawn_content(play, assets, id);
}

// An entity with a pending flight event keeps its visuals past the despawn, because the event
// still owns the record; the others lose theirs at once. If the id is reused first, on_spawn
// detaches the event and removes the visuals.
void on_despawn(PlayState& play, net::NetId id)
{
    if (!play.game.flight_events.contains(id))
        remove_visual_records(play, id);
}

void on_you_died(PlayState& play, const PlayEventOwners& owners, PlayInstant now)
{
    call(owners.clear_player_station_session, play);
    // Besides dating the loss, this makes awaits_space_snapshots false, so a destroyed ship raises
    // no input silence notice.
    play.destroyed_at = now;
    // No pose, for lack of a predictor or of a usable snapshot track, means no explosion; the
    // ship's visual is removed either way.
    if (auto const pose = own_ship_visual_pose(play))
        emit_ship_explosion(play.particles, pose->position, pose->velocity);
    if (play.game.own_net_id)
        play.visuals.ships.erase(*play.game.own_net_id);
}

void on_respawn(PlayState& play, const PlayEventOwners& owners)
{
    play.own_ship_last_word.reset(); // a new ship, whose state is yet to be told
    request_ground_inventory(play);
    // The pending zone is fetched before the clear_space_preparation hook runs and before
    // apply_respawn reads the play state. Without the hook or a pending zone the game state keeps
    // the zone it has.
    if (owners.pending_space_zone)
        if (auto zone = owners.pending_space_zone(play))
            play.game.zone = std::move(*zone);
    call(owners.clear_space_preparation, play);
    reset_world_transition(play.world_transition);
    call(owners.reset_character_world_state, play);
    call(owners.clear_player_station_session, play);
    apply_respawn(play);
    // A new life docks afresh: the station window forgets the typed values at
    // its next dock. A jump keeps them, so this is not part of apply_respawn.
    play.docked_since.reset();
    play.frame.pending_cargo_request = false;
    play.frame.travel_notice_at.reset();
}

// The station window gets a pointer into the game state, null while the pilot is not docked.
void on_station_updated(PlayState& play, PlayInstant now)
{
    station::apply_station_updated(
        play.station_window, play.remembered_credits, play.game.docked ? &*play.game.docked : nullptr, now);
}

// Recolours a wreck's visual from its current cargo. A wreck without a visual is left alone; a
// missing entity or missing game data clears the tint, and so does an empty wreck, for which
// wreck_cargo_colour returns none.
void on_wreck_changed(PlayState& play, net::NetId id)
{
    auto const visual = play.visuals.statics.find(id);
    if (visual == play.visuals.statics.end())
        return;
    auto const entity = play.game.entities.find(id);
    if (entity == play.game.entities.end() || !play.game_data)
        visual->second.tint.reset();
    else
        visual->second.tint = wreck_cargo_colour(entity->second, *play.game_data);
}

// Carries out what a change of the game state means for the rest of the play state. The branch is
// chosen at compile time by the change's type, and a type without a branch does nothing: a new
// kind of StateChange compiles without a word and needs its branch here to have an effect.
void apply_change(PlayState& play, const PlayAssets& assets, const PlayEventOwners& owners, PlayInstant now,
    StateChange change)
{
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, sc::Welcome>)
                on_welcome(play, assets, owners, now);
            else if constexpr (std::is_same_v<T, sc::Spawn>)
                on_spawn(play, assets, value.net_id);
            else if constexpr (std::is_same_v<T, sc::Despawn>)
                on_despawn(play, value.net_id);
            else if constexpr (std::is_same_v<T, sc::YouDied>)
                on_you_died(play, owners, now);
            else if constexpr (std::is_same_v<T, sc::Respawn>)
                on_respawn(play, owners);
            else if constexpr (std::is_same_v<T, sc::LandingRefused>) {
                // The refusal undoes the on-foot world completely in this branch, because
                // handle_play_event leaves out its own reset for this change; calling the hook
                // there too would run it twice.
                cancel_world_transition(play.world_transition, value.reason);
                call(owners.reset_character_world_state, play);
                play.game.character_world.reset();
            } else if constexpr (std::is_same_v<T, sc::Jumped>) {
                call(owners.clear_player_station_session, play);
                reset_world_transition(play.world_transition);
                enter_jumped_zone(play, assets, now);
            } else if constexpr (std::is_same_v<T, sc::Docked>)
                enter_docked_view(play, now, own_position(play));
            else if constexpr (std::is_same_v<T, sc::Kick>)
                play.session_ended = "kicked: " + value.reason;
            else if constexpr (std::is_same_v<T, sc::TravelRefused>) {
                // A refusal ends all that the request may have started: the destination, its
                // pending flag, the dock request and the jump's start time. The reason becomes the
                // flight notice, stamped with the time it came.
                play.pending_travel = no_travel_destination;
                play.travel_pending = false;
                play.dock_requested_at.reset();
                play.jump_start.reset();
                play.flight_notice = value.reason;
                play.frame.travel_notice_at = now;
            } else if constexpr (std::is_same_v<T, sc::WreckChanged>)
                on_wreck_changed(play, value.net_id);
            else if constexpr (std::is_same_v<T, sc::Hold>)
                play.frame.pending_cargo_request = false;
            else if constexpr (std::is_same_v<T, sc::StationUpdated>)
                on_station_updated(play, now);
            else if constexpr (std::is_same_v<T, sc::StationRefused>) {
                call(owners.clear_space_preparation, play);
                play.frame.pending_cargo_request = false;
                station::apply_station_refused(play.station_window, value.reason, now);
            } else if constexpr (std::is_same_v<T, sc::PlayerStation>) {
                if (value.message) {
                    // The session's own station state is updated first, so the hook that follows
                    // finds the message already applied.
                    apply_player_station_message(play.player_station, *value.message, play.game.pilot_id);
                    call(owners.apply_player_station_message, play, *value.message);
                }
            }
        },
        change);
}

// The service an on-foot interaction may now use opens its panel.
void on_interaction_authorized(PlayState& play, const PlayEventOwners& owners, net::CharacterService service)
{
    using S = net::CharacterService;
    // Dock control decides by the player station interior the pilot stands in.
    std::optional<bool> dock_control_can_edit;
    // Three cases stay distinct: empty outside a player station interior, true with the right to
    // edit, false without it.
    if (play.game.character_world && play.character_play.kit_interior)
        dock_control_can_edit = play.character_play.kit_interior->can_edit;
    // Comparing the optional with true fails for an empty one as well, so kit_interior is
    // dereferenced only where it is set.
    if (service == S::DockControl && dock_control_can_edit == true)
        call(owners.request_station_management, play, play.character_play.kit_interior->station);
    // The tab is chosen for each service before the switch. The services listed there without work
    // of their own rely on this, and naming them instead of using a default lets the compiler
    // point out a new enumerator.
    station::select_station_tab_for_service(play.station_window, service, dock_control_can_edit);
    switch (service) {
    case S::Contracts:
        call(owners.open_contract_visit, play);
        break;
    case S::GroundWorkbench:
        // The workbench has no window of its own here: it opens the inventory on its workbench tab
        // and asks for fresh contents.
        play.frame.inventory_open = true;
        play.ground_inventory.tab = InventoryTab::Workbench;
        request_ground_inventory(play);
        break;
    case S::Cargo:
    case S::Market:
    case S::ShipyardRepair:
    case S::HangarElevator:
    case S::Boarding:
    case S::DockControl:
    case S::PilotServices:
    case S::Technology:
    case S::Jukebox:
        break;
    }
}

// The on-foot service windows' answers, in arrival order: the technology
// views and refusals, the identity workshop's confirmations and refusals.
void route_service_window_answer(PlayState& play, const net::CharacterServerReliable& message)
{
    namespace csr = net::character_server_reliable;
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, csr::TechnologyView>)
                technology::apply_technology_view(play.technology_window, m.visit, m.view);
            else if constexpr (std::is_same_v<M, csr::TechnologyUpdated>)
                technology::apply_technology_updated(play.technology_window, m.visit, m.view);
            else if constexpr (std::is_same_v<M, csr::TechnologyRefused>)
                technology::apply_technology_refused(play.technology_window, m.visit, m.reason, m.view);
            else if constexpr (std::is_same_v<M, csr::AppearanceUpdated>) {
                pilot::apply_appearance_updated(play.pilot_services, m.visit, m.appearance.suit_rgb);
                // The colour comes from the stored confirmation, not from the message, and only if
                // both belong to the same visit; a confirmation left from an earlier visit must
                // not change the appearance.
                auto const& confirmed = play.character_play.appearance_confirmation;
                if (confirmed && confirmed->visit == m.visit) {
                    auto const& rgb = confirmed->suit_rgb;
                    // The three components are packed with red in the highest byte: 18, 52 and 86
                    // become 0x123456.
                    play.play_ui.pending_appearance_change
                        = AppearanceChange { uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2], m.visit };
                }
            } else if constexpr (std::is_same_v<M, csr::AppearanceUpdateRefused>)
                pilot::apply_appearance_refused(play.pilot_services, m.visit, m.reason);
        },
        message);
}

// Handles one message of the on-foot world in a fixed order: the transition and the current world
// first, then the owner's hook, then the service windows, and last the result of an interaction.
// The hook therefore sees the new world in place, and the later steps see what the hook has
// changed.
void on_character_message(PlayState& play, const PlayEventOwners& owners, const net::CharacterServerReliable& message,
    PlayInstant now)
{
    namespace csr = net::character_server_reliable;
    if (auto const* prepare = std::get_if<csr::PrepareWorld>(&message)) {
        // Preparing and entering both record the world's key, but only entering marks the
        // transition ready and asks for the inventory.
        begin_world_preparation(play.world_transition, prepare->visit);
        play.game.character_world = prepare->visit.key;
    } else if (auto const* entered = std::get_if<csr::EnteredCharacterWorld>(&message)) {
        mark_world_ready(play.world_transition, entered->visit);
        play.game.character_world = entered->visit.key;
        request_ground_inventory(play);
    }
    call(owners.apply_character_message, play, message, now);
    route_service_window_answer(play, message);
    if (auto const* result = std::get_if<csr::InteractionResult>(&message)) {
        namespace cir = net::character_interaction_result;
        // Only a refusal clears the space preparation and only an authorization opens a panel;
        // another kind of result changes nothing here.
        if (std::holds_alternative<cir::Refused>(result->result))
            call(owners.clear_space_preparation, play);
        else if (auto const* authorized = std::get_if<cir::Authorized>(&result->result))
            on_interaction_authorized(play, owners, authorized->service);
    }
}

// Messages of other features go to their owners, past the game state.
bool route_past_game_state(PlayState& play, const PlayEventOwners& owners, PlayInstant now, net::ServerReliable& message)
{
    namespace sr = net::server_reliable;
    // The return value tells whether the message belongs to another feature, not whether it had an
    // effect: a quest without content or a rejected inventory is still taken and never reaches the
    // game state.
    if (auto* character = std::get_if<sr::Character>(&message)) {
        on_character_message(play, owners, character->value, now);
    } else if (auto* prepare = std::get_if<sr::PrepareSpace>(&message)) {
        call(owners.handle_prepare_space, play, prepare->value);
    } else if (auto* party = std::get_if<sr::Party>(&message)) {
        // The party view is updated before the chat line and the voice hook, so the voice is
        // matched to the new membership.
        chat::apply_party_view(play.party, play.party_invite, party->value);
        chat::apply_party_message(play.chat, party->value, now);
        call(owners.sync_party_voice, play);
    } else if (auto* quest = std::get_if<sr::Quest>(&message)) {
        if (quest->value)
            call(owners.apply_quest_message, play, *quest->value, now);
    } else if (auto* inventory = std::get_if<sr::GroundInventory>(&message)) {
        // The inventory is applied only after the owner's validation accepts it. Without a
        // validation hook it is dropped, even if the hook that applies it is set.
        if (inventory->value && owners.validate_ground_inventory_message
            && owners.validate_ground_inventory_message(*inventory->value))
            call(owners.apply_ground_inventory_message, play, *inventory->value);
    } else {
        return false;
    }
    return true;
}

} // namespace

// The position part of the drawn pose, with the same cases in which there is none.
std::optional<glm::dvec2> own_position(const PlayState& play)
{
    auto const pose = own_ship_visual_pose(play);
    if (!pose)
        return std::nullopt;
    return pose->position;
}

// Gives the pose the own ship is drawn with, from one of two sources. While the server moves the
// ship it is the interpolated snapshot track at the render tick, like that of other entities;
// otherwise it is the predictor's pose, blended between fixed steps. None if the chosen source has
// nothing to offer: the other one is not tried.
std::optional<OwnVisualPose> own_ship_visual_pose(const PlayState& play)
{
    if (play.own_ship_from_snapshots) {
        if (!play.game.own_net_id)
            return std::nullopt;
        auto const record = play.game.entities.find(*play.game.own_net_id);
        if (record == play.game.entities.end())
            return std::nullopt;
        auto const state = sample_interpolated(record->second.track, play.render_tick);
        if (!state)
            return std::nullopt;
        return OwnVisualPose { { state->position.x, state->position.y }, state->heading,
            { state->velocity.x, state->velocity.y }, state->angular_velocity };
    }
    if (!play.predictor)
        return std::nullopt;
    OwnShipPredictor const& predictor = *play.predictor;
    // Between two fixed steps the ship is drawn part of the way from the
    // previous predicted pose.
    glm::dvec2 position = predictor.pose.position;
    double heading = predictor.pose.heading;
    if (play.previous_pose) {
        // The share of the current step that has passed. The clamp keeps a longer backlog from
        // carrying the ship beyond the predicted pose. With a quarter of a step gone, x = 10
        // before and 14 now, the ship is drawn at 11.
        double const alpha = std::clamp(play.step_accumulator / fixed_step_seconds, 0.0, 1.0);
        position = play.previous_pose->position + (position - play.previous_pose->position) * alpha;
        // The difference is wrapped before it is scaled, so the ship turns the short way. From 3.0
        // to -3.0 rad the raw difference of -6.0 wraps to about 0.28, and half way lies near 3.14;
        // a plain blend would swing through 0.
        heading = sim::wrap_angle(play.previous_pose->heading + sim::wrap_angle(heading - play.previous_pose->heading) * alpha);
    }
    // The visual offset shifts only the drawn position and leaves the predictor's pose as it is.
    // Velocities are those of the newest step, not blended.
    return OwnVisualPose { position + predictor.visual_offset, heading, predictor.motion.velocity,
        predictor.motion.angular_velocity };
}

// True only in settled open flight. Each term rules out a phase in which silence about the own
// ship means nothing, such as docked, on foot, dead, in transition or still loading; a new phase
// of that kind needs a term here, or input_silence_notice may report it as a fault.
bool awaits_space_snapshots(const PlayState& play)
{
    PlayFrameState const& f = play.frame;
    return play.world_ready && play.game.own_net_id && play.game.zone && !play.game.docked
        && !play.game.character_world && !play.game.death && !play.destroyed_at && !play.session_ended
        && play.world_transition.state == WorldTransitionState::Idle && !f.character_world_loading
        && !f.leaving_character_world && !f.space_asset_set_pending;
}

std::optional<std::string> input_silence_notice(const PlayState& play, PlayInstant now)
{
    // The first test guards the dereference in the last one. Waiting exactly as long as the limit
    // already counts as silence.
    if (!play.acknowledgement_awaited_since || !play.flight_control_active || !awaits_space_snapshots(play)
        || now - *play.acknowledgement_awaited_since < input_silence_limit)
        return std::nullopt;
    return "The universe acknowledged no input in " + std::to_string(input_silence_limit.count()) + " seconds.";
}

// Hands the server's last known state of the own ship to a play state that replaces another;
// nothing else is carried over here.
void carry_over_server_word(PlayState& next, const PlayState& previous)
{
    next.own_ship_last_word = previous.own_ship_last_word;
}

// Brings the own ship's prediction in line with a snapshot that the game state has just accepted.
// The drive mode and the two flags own_ship_from_snapshots and predictor_seeded select one of four
// ways: follow the server, take control back, reconcile or seed.
void own_ship_step_after_snapshot(PlayState& play, PlayInstant now)
{
    play.last_snapshot_at = now;
    // Kept apart from the game state, so the last state told remains known when a later snapshot
    // has none for the own ship.
    if (play.game.own_ship_server)
        play.own_ship_last_word = play.game.own_ship_server->state;
    if (play.predictor && play.game.own_ship_server) {
        OwnShipServerState const& own = *play.game.own_ship_server;
        // Only an advance counts as an answer. A snapshot repeating tick 120 after 120 leaves the
        // wait running, so inputs that no longer arrive are still noticed.
        if (own.last_input_tick > play.acked_input_tick) {
            play.acked_input_tick = own.last_input_tick;
            play.acknowledgement_awaited_since.reset();
        }
        net::DriveMode const drive = net::drive_mode(own.state.drive);
        if (server_moves_ship(drive)) {
            // The predictor is set to the server's state on each such snapshot, so it is close to
            // the truth when control returns.
            reset_own_ship_predictor(*play.predictor, own.state);
            play.own_ship_from_snapshots = true;
            play.predictor_seeded = true;
            play.jump_start.reset();
        } else if (play.own_ship_from_snapshots) {
            // The first snapshot after the server has let go: prediction restarts from its state.
            // The previous pose dates from before the travel, and own_ship_visual_pose would blend
            // from it across the whole distance if it stayed.
            reset_own_ship_predictor(*play.predictor, own.state);
            play.own_ship_from_snapshots = false;
            play.previous_pose.reset();
            play.pending_travel = no_travel_destination;
        } else if (play.predictor_seeded) {
            // Ordinary flight: the server's state is compared with the prediction as of the last
            // input it includes, so that tick has to go along with the state.
            reconcile_own_ship(*play.predictor, own.state, own.last_input_tick);
        } else {
            // The first state since the predictor was made has no history to be reconciled with,
            // so it is taken as the start.
            seed_own_ship_predictor(*play.predictor, own.state);
            play.predictor_seeded = true;
        }
        play.flight_control_active = play.predictor_seeded;
        // Both flags follow from what the branches above decided and have to be set after them.
        play.prediction_held = play.own_ship_from_snapshots;
    }
    // jump_start holds when the Jump mode was first seen. Later snapshots in that mode leave it
    // alone, so time measured from it does not restart; another mode or a missing own ship state
    // clears it.
    if (!play.game.own_ship_server || net::drive_mode(play.game.own_ship_server->state.drive) != net::DriveMode::Jump)
        play.jump_start.reset();
    else if (!play.jump_start)
        play.jump_start = now;
}

const PlayEventOwners& no_play_event_owners()
{
    // A local static, so the returned reference stays valid for as long as a caller may keep it.
    static PlayEventOwners const none;
    return none;
}

// The first cargo entry alone sets the colour, whatever the amounts behind it. None for an entity
// that is not a wreck and for a wreck without cargo.
std::optional<glm::vec3> wreck_cargo_colour(const EntityRecord& entity, const sim::GameData& game_data)
{
    auto const* wreck = std::get_if<net::entity_static::Wreck>(&entity.static_data);
    if (!wreck || wreck->cargo.empty())
        return std::nullopt;
    return resource_color(game_data, wreck->cargo.front().first);
}

// The entry for the session's network events. The event is taken by value because its snapshot or
// message is moved on into the game state.
void handle_play_event(PlayState& play, const PlayAssets& assets, PlayInstant now, NetEvent event,
    const PlayEventOwners& owners)
{
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, net_event::Snapshot>) {
                // A snapshot the game state turns down must not touch the prediction or the time
                // of the last snapshot.
                if (apply_snapshot(play.game, std::move(value.snapshot)))
                    own_ship_step_after_snapshot(play, now);
            } else if constexpr (std::is_same_v<T, net_event::CharacterSnapshot>) {
                call(owners.feed_character_prediction, play, value.message);
            } else if constexpr (std::is_same_v<T, net_event::RoundTripTime>) {
                play.round_trip = value.rtt;
            } else if constexpr (std::is_same_v<T, net_event::Disconnected>) {
                call(owners.clear_player_station_session, play);
                call(owners.detach_party_voice, play);
                play.session_ended = value.reason;
            } else if constexpr (std::is_same_v<T, net_event::Reliable>) {
                // Routing has to come before the message is moved from below; it returns true when
                // nothing is left to do for this event.
                if (route_past_game_state(play, owners, now, value.message))
                    return;
                // Read before the game state applies the message, since that may clear the world;
                // afterwards nothing would tell that the pilot had been on foot.
                bool const was_on_foot = play.game.character_world.has_value();
                StateChange change = apply_server_reliable(play.game, std::move(value.message));
                // Respawn and a refused landing drop the on-foot world themselves.
                bool const change_resets = std::holds_alternative<sc::Respawn>(change)
                    || std::holds_alternative<sc::LandingRefused>(change);
                apply_change(play, assets, owners, now, std::move(change));
                // Docked, Jumped or a welcome elsewhere: the on-foot world was left.
                if (was_on_foot && !play.game.character_world && !change_resets)
                    call(owners.reset_character_world_state, play);
            }
        },
        event);
}

// The chat state takes in the event first, and send_chat_result then gets the outcome together
// with the table of open requests.
void route_chat_event(PlayState& play, const ChatEvent& event, PlayInstant now)
{
    chat::send_chat_result(play.chat, play.chat_requests, chat::apply_chat_server_message(play.chat, event, now));
}

void route_voice_packet(PlayState& play, const net::VoiceServerPacket& packet)
{
    voice::route_voice_packet(play.voice, packet, play.chat);
}

} // namespace tervanix::client::play
