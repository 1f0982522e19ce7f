#pragma once
// The rules the on-foot client applies to a character world's description and
// to the messages that change it: which messages a visit takes, whether the
// controller tuning is usable, which interactable is in reach, the history of
// each door, the parked ships' colliders, the ambient crew's clips, the
// jukebox state, and when the interaction requests are sent.
//
// Pure functions over plain state; the caller owns the state and applies what
// they return. Positions are metres, z up.

#include "net/character_client_messages.h"
#include "net/character_server_messages.h"
#include "net/character_world.h"
#include "net/station_music.h"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::net {

// ---- which world takes a message ----

enum class CharacterMessageRoute : uint8_t {
    Prepare,    // a world to load for its visit
    Enter,      // kept until the prepared world of its visit is ready
    ApplyToWorld,
    Technology, // for the technology window, which judges the visit itself
    Drop,       // another visit: dropped without a report
};

// PrepareWorld and EnteredCharacterWorld are always taken; the technology
// messages go to the technology window; every other message only for the
// active visit, and a ParkedShipUpsert also for the visit being prepared.
// Visits compare by key and epoch: another epoch of the same world, or another
// region of the same planet, is another visit.
CharacterMessageRoute route_character_message(const CharacterServerReliable& message,
    const std::optional<WorldVisit>& active, const std::optional<WorldVisit>& preparing);

// ---- the controller tuning ----

inline constexpr char CONTROLLER_NOT_FINITE[] = "controller values must all be finite";
inline constexpr char CONTROLLER_BAD_CAPSULE[] = "capsule dimensions are invalid";
inline constexpr char CONTROLLER_BAD_SPEEDS[] = "movement speeds must satisfy 0 < walk <= jog <= sprint";
inline constexpr char CONTROLLER_BAD_TUNING[] = "controller movement tuning is invalid";

// The configuration, or the text of the first of the four tests it fails:
// every value finite; the capsule; the speeds; the movement tuning.
std::expected<CharacterControllerConfig, std::string_view> validate_controller_config(
    const CharacterControllerConfig& config);

// ---- readiness of a prepared world ----

inline constexpr char INVALID_ENCOUNTER[] = "invalid ground encounter metadata";
inline constexpr char SCENE_HASHES_DIFFER[] = "render and collision content hashes differ";
inline constexpr char SCENE_HASH_NOT_PREPARED[] = "loaded content hash does not match PrepareWorld";

// The world may be entered only when its encounter (if any) passes the
// mission spawn check and both loaded scenes carry the prepared content
// hash; otherwise the first failure's text.
std::expected<void, std::string_view> check_world_content_hashes(
    const CharacterWorldInfo& info, const ContentHash& render_scene, const ContentHash& collision_scene);

// WorldReady with the prepared visit and hash once the checks pass; nothing
// otherwise.
std::optional<CharacterClientReliable> world_ready_request(const WorldVisit& visit, const CharacterWorldInfo& info,
    const ContentHash& render_scene, const ContentHash& collision_scene);

// Whether a kept entry confirmation can take effect now: only when a world
// is prepared for its very visit and that world passed its readiness checks.
// Otherwise it is kept and asked again at the next readiness step (an entry
// for another visit enters nothing).
enum class CharacterEntry : uint8_t { Wait, Enter };
CharacterEntry decide_character_entry(const std::optional<WorldVisit>& prepared, bool prepared_ready,
    const character_server_reliable::EnteredCharacterWorld& entered);

// ---- interactables ----

// The interactable whose zone holds the position: among those with a finite
// position and a finite radius of at least 0 that lie within their radius
// (3D distance), the nearest; at equal distances the lower id. Nothing when
// the position is not finite or nothing is in reach.
const CharacterInteractableInfo* find_interactable_in_reach(
    std::span<const CharacterInteractableInfo> interactables, std::array<double, 3> position);

// "E · MARKET" and the other prompts. Boarding names the staged ship ("E ·
// BOARD Kestrel", with " / TAKE OFF" on a planet surface) and has no prompt
// without one.
std::optional<std::string> character_service_prompt(
    CharacterService service, const std::optional<StagedShipInfo>& staged_ship, bool on_surface);

// What the player has open or has asked for; both forgotten at once when the
// player backs out.
struct OpenCharacterService {
    WorldVisit visit;
    InteractableId target;
    CharacterService service = CharacterService::Cargo;
    bool operator==(const OpenCharacterService&) const = default;
};

struct PendingInteraction {
    WorldVisit visit;
    InteractableId target;
    bool operator==(const PendingInteraction&) const = default;
};

struct InteractionState {
    std::optional<OpenCharacterService> open;
    std::optional<PendingInteraction> pending;
    bool operator==(const InteractionState&) const = default;
};

// Interact with the interactable in reach, remembered as pending; nothing
// while a service is open, an interaction is pending or nothing is in reach.
std::optional<CharacterClientReliable> interact_request(InteractionState& state, const WorldVisit& visit,
    std::span<const CharacterInteractableInfo> interactables, std::array<double, 3> position);

// EndInteraction, sent only while a service is open or an interaction is
// pending; the state forgets both without waiting for an answer.
std::optional<CharacterClientReliable> end_interaction_request(InteractionState& state, const WorldVisit& visit);

// The answer to the pending interaction (same visit and target): Authorized
// opens the service; the others end the wait. Any other answer changes nothing.
void apply_interaction_result(InteractionState& state, const character_server_reliable::InteractionResult& result);

// ---- doors ----

// A door keeps at most this many states; the oldest go first.
inline constexpr size_t DOOR_HISTORY_LIMIT = 16;

struct DoorHistory {
    std::vector<CharacterDoorState> entries; // by started_tick; equal ticks in arrival order
    std::optional<uint64_t> newest_tick;     // of the states applied
    std::optional<DoorPhase> last_sounded;
    bool operator==(const DoorHistory&) const = default;
};

// One door history per door group of the world, created as states arrive.
using DoorHistories = std::map<uint64_t, DoorHistory>;

struct DoorSoundEvent {
    uint64_t door = 0;
    std::string sound;
    uint64_t started_tick = 0;
    bool operator==(const DoorSoundEvent&) const = default;
};

struct DoorStateOutcome {
    bool applied = false;
    std::optional<DoorSoundEvent> sound; // when an opening or closing starts with a sound
    bool operator==(const DoorStateOutcome&) const = default;
};

// Ignores a state for a door the world does not have, older than the door's
// newest applied state, or already in its history; otherwise adds it in tick
// order. An opening or closing queues its sound, unless the sound is empty or
// the door last sounded that same phase.
DoorStateOutcome apply_door_state(
    DoorHistories& histories, std::span<const DoorGroupInfo> doors, const CharacterDoorState& state);

// The phase at a tick: the entry with the greatest started_tick not after it
// (of equal ones, the last added); nothing before the first entry.
std::optional<DoorPhase> door_phase_at(const DoorHistory& history, uint64_t tick);

// The door's parts block the way while it is Closed or no entry applies yet.
bool door_colliders_stand(const DoorHistory* history, uint64_t tick);

// ---- parked ships and crew ----

// A parked ship's box collider reaches the collision world only when its
// placement is finite and within 100000 m, and each half extent is finite,
// above 0 and at most 1000 m. The error is shown after "parked ship
// collision: ".
std::expected<void, std::string> check_parked_ship_collider(const ParkedShipInfo& ship);

// "ships/{hull}".
std::string parked_ship_prefab(const ParkedShipInfo& ship);

// A clip holding "/" is an asset id already; any other names a clip of the
// default character set.
std::string crew_clip_asset_id(std::string_view clip);

// Each distinct clip of the crew once, in the order first met.
std::vector<std::string> crew_clip_requests(std::span<const AmbientCrewInfo> crew);

// ---- station music and appearance ----

// Takes the state unless it names a track missing from the catalogue or its
// revision is lower than the one held.
bool accept_station_music_state(
    std::optional<StationMusicState>& held, const StationMusicState& state, const StationMusicCatalog& catalog);

// "Apply color" is enabled while the edited colour differs from the stored
// one and no update is in flight.
bool appearance_apply_enabled(const CharacterAppearance& edited, const CharacterAppearance& stored, bool in_flight);

} // namespace tervanix::net
