/*
 * Holds the client's decisions about an on-foot world: where a server message goes, whether a
 * world may be reported ready and entered, which interactable answers, and what doors, ships, crew
 * and music do. A prepared world passes the hash check before WorldReady is built, and entry then
 * needs the same visit. An interaction request leaves a pending record that the server's answer
 * must match. Door states gather in a history per door, which is later asked for the phase at a
 * given tick. The functions keep no state themselves; callers own the interaction state, door
 * histories and held music and pass them in.
 */
#include "net/character_world_rules.h"

#include "net/character_checks.h"
#include "net/wire_rules.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace tervanix::net {

namespace sr = character_server_reliable;
namespace cr = character_client_reliable;

// Messages that prepare or enter a world and the technology answers are routed by type alone,
// before any visit is compared. The rest must match the active visit, with one exception for
// parked ships.
CharacterMessageRoute route_character_message(const CharacterServerReliable& message,
    const std::optional<WorldVisit>& active, const std::optional<WorldVisit>& preparing)
{
    if (std::holds_alternative<sr::PrepareWorld>(message))
        return CharacterMessageRoute::Prepare;
    if (std::holds_alternative<sr::EnteredCharacterWorld>(message))
        return CharacterMessageRoute::Enter;
    if (std::holds_alternative<sr::TechnologyView>(message) || std::holds_alternative<sr::TechnologyUpdated>(message)
        || std::holds_alternative<sr::TechnologyRefused>(message))
        return CharacterMessageRoute::Technology;
    WorldVisit const& visit = character_message_visit(message);
    if (active && *active == visit)
        return CharacterMessageRoute::ApplyToWorld;
    // A parked ship may arrive while its world is still being prepared, and is kept. Other kinds,
    // a ship's removal or a door state included, are dropped until their visit is the active one.
    if (std::holds_alternative<sr::ParkedShipUpsert>(message) && preparing && *preparing == visit)
        return CharacterMessageRoute::ApplyToWorld;
    return CharacterMessageRoute::Drop;
}

std::expected<CharacterControllerConfig, std::string_view> validate_controller_config(
    const CharacterControllerConfig& c)
{
    // Lists all eighteen fields by hand, so a field added to the config must be added here too or
    // it escapes the finite check.
    std::array<float, 18> const values = { c.radius, c.standing_height, c.crouched_height, c.skin_width,
        c.max_step_height, c.min_step_width, c.max_slope_angle, c.ground_snap, c.walk_speed, c.jog_speed,
        c.sprint_speed, c.crouch_speed, c.ground_acceleration, c.air_acceleration, c.braking, c.gravity,
        c.jump_speed, c.terminal_velocity };
    if (!std::ranges::all_of(values, [](float v) { return std::isfinite(v); }))
        return std::unexpected(CONTROLLER_NOT_FINITE);
    // Twice the radius may equal the crouched height, which leaves a capsule with no straight
    // part: radius 0.5 passes with a crouched height of 1.0 and any standing height above that.
    if (!(c.radius > 0 && 2 * c.radius <= c.crouched_height && c.crouched_height < c.standing_height
            && c.skin_width > 0))
        return std::unexpected(CONTROLLER_BAD_CAPSULE);
    // Walk, jog and sprint may be equal but not descend; the crouch speed only has to be positive
    // and is not compared with them.
    if (!(c.walk_speed > 0 && c.walk_speed <= c.jog_speed && c.jog_speed <= c.sprint_speed && c.crouch_speed > 0))
        return std::unexpected(CONTROLLER_BAD_SPEEDS);
    // The f32 nearest to half of pi; a slope of it or more cannot be stood on.
    constexpr float right_angle = 1.5707964f;
    if (!(c.max_step_height >= 0 && c.min_step_width > 0 && c.ground_snap >= 0 && c.max_slope_angle >= 0
            && c.max_slope_angle < right_angle && c.ground_acceleration > 0 && c.air_acceleration >= 0
            && c.braking > 0 && c.gravity < 0 && c.jump_speed > 0 && c.terminal_velocity > 0))
        return std::unexpected(CONTROLLER_BAD_TUNING);
    return c;
}

std::expected<void, std::string_view> check_world_content_hashes(
    const CharacterWorldInfo& info, const ContentHash& render_scene, const ContentHash& collision_scene)
{
    // The encounter is judged first, so its error hides any hash mismatch. The two scenes are then
    // compared with each other before either is compared with the prepared hash.
    if (info.encounter && !validate_mission_spawns(*info.encounter))
        return std::unexpected(INVALID_ENCOUNTER);
    if (render_scene != collision_scene)
        return std::unexpected(SCENE_HASHES_DIFFER);
    if (render_scene != info.content_hash)
        return std::unexpected(SCENE_HASH_NOT_PREPARED);
    return {};
}

std::optional<CharacterClientReliable> world_ready_request(const WorldVisit& visit, const CharacterWorldInfo& info,
    const ContentHash& render_scene, const ContentHash& collision_scene)
{
    if (!check_world_content_hashes(info, render_scene, collision_scene))
        return std::nullopt;
    // After the check, the prepared hash equals both scene hashes, so sending it reports what was
    // really loaded.
    return cr::WorldReady { { visit, info.content_hash } };
}

CharacterEntry decide_character_entry(
    const std::optional<WorldVisit>& prepared, bool prepared_ready, const sr::EnteredCharacterWorld& entered)
{
    // Entry waits if nothing is prepared, if loading is unfinished, or if the message names
    // another visit.
    return prepared && prepared_ready && *prepared == entered.visit ? CharacterEntry::Enter : CharacterEntry::Wait;
}

namespace {

bool finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool within_world(const Vec3& v)
{
    // The limit holds for each axis separately and includes its end, so a corner of the allowed
    // cube lies about 173 km from the origin.
    constexpr double limit = 100'000.0;
    return finite(v) && std::abs(v.x) <= limit && std::abs(v.y) <= limit && std::abs(v.z) <= limit;
}

double distance(const Vec3& a, std::array<double, 3> b)
{
    return std::hypot(a.x - b[0], a.y - b[1], a.z - b[2]);
}

} // namespace

// Returns the nearest interactable whose own zone contains the position, or null. The pointer
// leads into the caller's span and lives no longer than its elements. With zones of radius 2 and 1
// whose centres are 1.5 and 1.2 metres away, the first wins: the second is nearer but out of
// reach.
const CharacterInteractableInfo* find_interactable_in_reach(
    std::span<const CharacterInteractableInfo> interactables, std::array<double, 3> position)
{
    if (!std::ranges::all_of(position, [](double v) { return std::isfinite(v); }))
        return nullptr;
    const CharacterInteractableInfo* best = nullptr;
    double best_distance = 0;
    for (const CharacterInteractableInfo& candidate : interactables) {
        // A broken entry is passed over without spoiling the search. A radius of zero is allowed
        // and reaches only the exact centre.
        if (!finite(candidate.position) || !std::isfinite(candidate.radius) || candidate.radius < 0)
            continue;
        double const d = distance(candidate.position, position);
        if (!(d <= candidate.radius))
            continue;
        // At equal distance the lower id wins, so the result does not depend on the order of the
        // list.
        if (!best || d < best_distance || (d == best_distance && candidate.id < best->id)) {
            best = &candidate;
            best_distance = d;
        }
    }
    return best;
}

std::optional<std::string> character_service_prompt(
    CharacterService service, const std::optional<StagedShipInfo>& staged_ship, bool on_surface)
{
    switch (service) {
    case CharacterService::Cargo:
        return "E · CARGO SERVICES";
    case CharacterService::Market:
        return "E · MARKET";
    case CharacterService::ShipyardRepair:
        return "E · SHIPYARD / REPAIR";
    case CharacterService::PilotServices:
        return "E · PILOT SERVICES";
    case CharacterService::Technology:
        return "E · TECHNOLOGY SPECIALIST";
    case CharacterService::Contracts:
        return "E · CONTRACTS";
    case CharacterService::HangarElevator:
        return "E · PRIVATE HANGAR";
    case CharacterService::Boarding:
        if (!staged_ship)
            return std::nullopt;
        // The parentheses are needed because + binds tighter than the conditional. A staged ship
        // named Kite on the surface gives "E · BOARD Kite / TAKE OFF".
        return "E · BOARD " + staged_ship->name + (on_surface ? " / TAKE OFF" : "");
    case CharacterService::DockControl:
        return "E · DOCK CONTROL";
    case CharacterService::GroundWorkbench:
        return "E · WEAPON WORKBENCH";
    case CharacterService::Jukebox:
        return "E · JUKEBOX";
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets
    // compiler warnings point out a service added without a prompt.
    return std::nullopt;
}

std::optional<CharacterClientReliable> interact_request(InteractionState& state, const WorldVisit& visit,
    std::span<const CharacterInteractableInfo> interactables, std::array<double, 3> position)
{
    // One interaction at a time: an open service or an unanswered request blocks the next.
    if (state.open || state.pending)
        return std::nullopt;
    const CharacterInteractableInfo* target = find_interactable_in_reach(interactables, position);
    if (!target)
        return std::nullopt;
    // Remembers visit and target, because apply_interaction_result accepts only an answer that
    // names both.
    state.pending = PendingInteraction { visit, target->id };
    return cr::Interact { visit, target->id };
}

std::optional<CharacterClientReliable> end_interaction_request(InteractionState& state, const WorldVisit& visit)
{
    if (!state.open && !state.pending)
        return std::nullopt;
    // Both are cleared at once without waiting for the server, so an answer that arrives with
    // nothing pending is ignored.
    state.open.reset();
    state.pending.reset();
    return cr::EndInteraction { { visit } };
}

void apply_interaction_result(InteractionState& state, const sr::InteractionResult& result)
{
    if (!state.pending || state.pending->visit != result.visit || state.pending->target != result.target)
        return;
    if (const auto* authorized = std::get_if<character_interaction_result::Authorized>(&result.result))
        state.open = OpenCharacterService { result.visit, result.target, authorized->service };
    // Any matching answer ends the wait; a refusal or a pending transition does so without opening
    // a service.
    state.pending.reset();
}

// ---- doors ----

DoorStateOutcome apply_door_state(
    DoorHistories& histories, std::span<const DoorGroupInfo> doors, const CharacterDoorState& state)
{
    // The door is looked up before histories is indexed, since operator[] would create an entry
    // for an unknown id.
    auto const door = std::ranges::find(doors, state.id, &DoorGroupInfo::id);
    if (door == doors.end())
        return {};
    DoorHistory& history = histories[state.id];
    // A state older than the newest is dropped, which keeps the entries in tick order for
    // door_phase_at. An equal tick passes, and only an exact repeat is then refused.
    if (history.newest_tick && state.started_tick < *history.newest_tick)
        return {};
    if (std::ranges::find(history.entries, state) != history.entries.end())
        return {};
    // Not older than any entry: it goes last, after states of the same tick.
    history.entries.push_back(state);
    // Drops the oldest entry. Ticks before the new oldest one then have no known phase.
    if (history.entries.size() > DOOR_HISTORY_LIMIT)
        history.entries.erase(history.entries.begin());
    history.newest_tick = state.started_tick;

    DoorStateOutcome outcome { .applied = true };
    std::string const* sound = state.phase == DoorPhase::Opening ? &door->open_sound
        : state.phase == DoorPhase::Closing                      ? &door->close_sound
                                                                 : nullptr;
    if (sound && !sound->empty() && history.last_sounded != state.phase) {
        outcome.sound = DoorSoundEvent { state.id, *sound, state.started_tick };
        history.last_sounded = state.phase;
    }
    return outcome;
}

std::optional<DoorPhase> door_phase_at(const DoorHistory& history, uint64_t tick)
{
    // Walks from the newest entry back to the first that had begun by the tick. With Closed at 0,
    // Opening at 100 and Open at 130, tick 120 gives Opening. Among entries of one tick the last
    // to arrive wins, and a tick before them all gives nothing.
    for (auto entry = history.entries.rbegin(); entry != history.entries.rend(); ++entry)
        if (entry->started_tick <= tick)
            return entry->phase;
    return std::nullopt;
}

bool door_colliders_stand(const DoorHistory* history, uint64_t tick)
{
    if (!history)
        return true;
    std::optional<DoorPhase> const phase = door_phase_at(*history, tick);
    // An unknown phase counts as closed, so the door blocks. Once it is known, the colliders stand
    // only while Closed; a door still opening or closing does not block.
    return !phase || *phase == DoorPhase::Closed;
}

// ---- parked ships and crew ----

std::expected<void, std::string> check_parked_ship_collider(const ParkedShipInfo& ship)
{
    if (!within_world(ship.transform.pos) || !std::isfinite(ship.transform.yaw))
        return std::unexpected(fmt::format("{} has a placement that is not finite or out of range", wire_text(ship.ship)));
    if (!within_world(ship.collider_center))
        return std::unexpected(fmt::format("{} has a collider centre that is not finite or out of range", wire_text(ship.ship)));
    // Zero is excluded and 1000 is included; the finite test comes first and catches NaN.
    constexpr float largest_half_extent = 1000.0f;
    for (float half : ship.collider_half_extents)
        if (!std::isfinite(half) || !(half > 0) || half > largest_half_extent)
            return std::unexpected(fmt::format(
                "{} has collider half extents outside 0 to 1000 metres", wire_text(ship.ship)));
    return {};
}

std::string parked_ship_prefab(const ParkedShipInfo& ship)
{
    return "ships/" + ship.hull;
}

std::string crew_clip_asset_id(std::string_view clip)
{
    // A clip containing a slash is taken as a full asset id; a bare name gets the mannequin folder
    // in front.
    if (clip.find('/') != std::string_view::npos)
        return std::string(clip);
    return "characters/ue4_mannequin/" + std::string(clip);
}

std::vector<std::string> crew_clip_requests(std::span<const AmbientCrewInfo> crew)
{
    std::vector<std::string> ids;
    for (const AmbientCrewInfo& member : crew) {
        std::string id = crew_clip_asset_id(member.clip);
        // Compares finished ids, so a bare name and its full path make one request. The order of
        // first appearance is kept.
        if (std::ranges::find(ids, id) == ids.end())
            ids.push_back(std::move(id));
    }
    return ids;
}

// ---- station music and appearance ----

bool accept_station_music_state(
    std::optional<StationMusicState>& held, const StationMusicState& state, const StationMusicCatalog& catalog)
{
    // An unknown track is refused before the revision is looked at, and held stays as it was.
    if (std::ranges::find(catalog.tracks, state.track_id, &StationMusicTrack::id) == catalog.tracks.end())
        return false;
    // An equal revision is accepted and replaces the held state, position included: with 7 held, 6
    // is refused while 7 and 8 are taken.
    if (held && state.revision < held->revision)
        return false;
    held = state;
    return true;
}

bool appearance_apply_enabled(const CharacterAppearance& edited, const CharacterAppearance& stored, bool in_flight)
{
    // Compares the whole appearance, so editing back to the stored look disables applying again.
    return edited != stored && !in_flight;
}

} // namespace tervanix::net
