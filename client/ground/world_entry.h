#pragma once
// The on-foot play state and the way into and out of a character world. The
// server's PrepareWorld makes the world pending; the pilot enters once both
// the server's EnteredCharacterWorld and the client's own collision world of
// that visit are there, in either order, and the content was found ready.
// Leaving the on-foot world drops everything of the visit and keeps what
// lives for the whole session (the loader thread, the press counters, ...).
//
//   CharacterPlayState ground = new_character_play_state(assets_dir, services);
//   apply_character_server_message(ground, message, now); // per server message
//   advance_character_world_readiness(ground, now);       // per frame; enters when it can
//   reset_character_world_state(ground);                  // when the pilot leaves
//
// Main thread only; the collision world arrives from the loader's thread.

#include "client/ground/character_prediction.h"
#include "client/ground/collision_loader.h"
#include "client/ground/door_store.h"
#include "client/ground/ground_actors.h"
#include "client/ground/on_foot_frame.h"
#include "client/ground/station_visuals.h"
#include "engine/controls.h"
#include "net/character_client_messages.h"
#include "net/character_server_messages.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tervanix::client {

using GroundClock = std::chrono::steady_clock;
using GroundInstant = GroundClock::time_point;

// The server prepared a visit; its assets and collision world are being readied.
struct PendingWorldEntry {
    net::WorldVisit visit;
    net::CharacterWorldInfo info;
    uint32_t scene = 0; // the render scene's asset handle
    // 2 not decided yet, 0 found ready (WorldReady sent), 1 refused (failure sent).
    uint8_t readiness_verdict = 2;
};

namespace character_world_slot {
struct None { };
struct Pending {
    std::unique_ptr<PendingWorldEntry> entry;
};
struct Active {
    std::unique_ptr<CharacterPredictor> predictor; // owns the collision world
};
} // namespace character_world_slot

using CharacterWorldSlot
    = std::variant<character_world_slot::None, character_world_slot::Pending, character_world_slot::Active>;

// The service the server authorized.
struct ActiveService {
    net::WorldVisit visit;
    net::InteractableId target;
    net::CharacterService service = net::CharacterService::Cargo;
};

struct PendingInteractionRequest {
    net::WorldVisit visit;
    net::InteractableId target;
};

// The last failed collision build of the prepared visit.
struct CollisionLoadFailure {
    net::WorldVisit visit;
    std::string reason;
};

struct StagedShipVisual {
    net::WorldVisit visit;
    std::string color;
    uint32_t prefab = 0; // "ships/" + hull
};

struct ParkedShipVisual {
    net::ParkedShipInfo ship;
    uint32_t prefab = 0; // "ships/" + hull
};

struct JukeboxConsole {
    uint32_t prefab = 0;
    GroundInstant requested_at {};
};

struct AppearanceConfirmation {
    net::WorldVisit visit;
    std::array<uint8_t, 3> suit_rgb {};
};

// How far a player station's interior kit has loaded.
struct StationKitStatus {
    enum class Kind : uint8_t { NotNeeded, Loading, Ready, Failed } kind = Kind::NotNeeded;
    std::string failure;
};

// What the character world asks of the asset store, the network and the areas
// beside it (music, combat visuals and audio). Every member may be empty: an
// empty request gives handle 0, an empty query answers "not loaded yet", an
// empty notification is skipped. character_world_services_of binds the engine.
struct CharacterWorldServices {
    std::function<uint32_t(std::string_view id)> request_scene;
    std::function<uint32_t(std::string_view id)> request_prefab;
    std::function<uint32_t(std::string_view id)> request_audio;
    std::function<uint32_t(std::string_view id)> request_animation;
    // The installed scene's content hash text; none while not installed.
    std::function<std::optional<std::string>(uint32_t scene)> scene_content_hash;
    std::function<std::optional<std::string>(uint32_t prefab)> prefab_load_error;
    std::function<bool(uint32_t prefab)> prefab_pending;
    // The reliable character message to the server, without waiting.
    std::function<void(net::CharacterClientReliable)> send;
    // The character input datagram of one tick.
    std::function<void(const CharacterInputMessage&)> send_input;
    // The pilot rig's clip map (name -> animation handle), loaded once.
    std::function<std::map<std::string, uint32_t>()> load_visual_clips;
    std::function<StationKitStatus(const net::PlayerStationInteriorInfo&)> station_kit_status;
    // Station music: the visit it plays for (none: no station music), the
    // server's state and refusals, and the per-visit part cleared on leaving.
    std::function<void(std::optional<net::WorldVisit>)> set_music_target;
    std::function<void(const net::WorldVisit&, const net::StationMusicState&, GroundInstant)> apply_station_music;
    std::function<void(const net::WorldVisit&, const std::string& reason)> station_music_refused;
    std::function<void()> clear_station_music_visit;
    // Ground combat visuals and audio.
    std::function<void(const net::WorldVisit&, bool encounter)> reset_combat_visuals;
    std::function<bool(const net::WorldVisit&, const net::GroundShotEvent&)> take_ground_shot;
    std::function<void(const net::GroundShotEvent&, net::NetId pilot)> record_ground_shot_audio;
    std::function<void(const net::WorldVisit&)> load_ground_audio_cues;
    std::function<void()> reset_ground_audio;
    // Door open/close cues: the sound's audio handle at a place in the world.
    std::function<void(uint32_t sound, const net::Vec3& position)> play_door_sound;
};

struct CharacterPlayState {
    CharacterWorldServices services;
    GroundObjectiveState objective;
    CharacterWorldSlot world_slot;
    std::optional<LoadedCollisionWorld> loaded_collision;
    std::optional<net::character_server_reliable::EnteredCharacterWorld> pending_entry;
    std::optional<net::WorldVisit> camera_visit;
    OnFootCamera camera;                        // the follow view; the visit it last snapped for is camera_visit
    std::vector<engine::ControlBinding> bindings = engine::ground_control_bindings(); // the on-foot controls
    std::optional<ActiveService> active_service;
    std::optional<StagedShipVisual> staged_ship;
    std::optional<net::WorldVisit> prepared_visit;
    std::optional<std::string> kit_failure; // the player-station kit could not be prepared
    std::optional<net::PlayerStationInteriorInfo> kit_interior;
    std::optional<StationKitVisuals> kit_visuals; // the player station's interior pieces, once built
    std::map<uint64_t, ParkedShipVisual> parked_ship_visuals;
    std::map<uint64_t, character::StaticColliderId> parked_ship_colliders;
    std::map<std::string, uint32_t> door_sounds; // sound name -> audio handle
    CollisionLoader collision_loader;
    std::optional<CollisionLoadFailure> collision_failure;
    std::optional<PendingInteractionRequest> pending_request;
    DoorStore doors;
    std::optional<AppearanceConfirmation> appearance_confirmation;
    std::optional<std::map<std::string, uint32_t>> visual_clips; // the rig's clips, kept for the session
    std::optional<CharacterVisualAssets> visual_assets; // the pilot rig's set, kept for the session
    CharacterAnimators actor_poses;                     // per drawn pilot; emptied with each world
    GroundVisuals combat_visuals;                       // shots, sparks, deaths and the aliens
    std::optional<std::string> notice;
    std::optional<float> facing_override;
    std::optional<JukeboxConsole> jukebox_console;
    double tick_accumulator = 0; // seconds
    uint64_t next_tick = 0;
    double view_clock = 0; // ticks
    std::optional<std::array<uint8_t, 3>> appearance_preview;
    std::optional<glm::dvec2> cursor_baseline;
    uint8_t equip_seq = 0;
    uint8_t reload_seq = 0;
    uint16_t dry_fire_seq = 0;
    bool stick_facing = false;
    bool service_panel_open = false;
    bool transition_pending = false;
    bool fire_held = false;
    uint8_t jump_seq = 0;
    // The controls of the next tick, set by whoever samples them.
    character::CharacterInput input;
    // Set by the frame step: the on-foot view owned this frame.
    bool owned_frame = false;
};

// A fresh state whose collision loader reads `assets_root`.
CharacterPlayState new_character_play_state(std::filesystem::path assets_root, CharacterWorldServices services);

// The active predictor, or null while no world is active.
CharacterPredictor* active_predictor(CharacterPlayState& state);
const CharacterPredictor* active_predictor(const CharacterPlayState& state);
// The pending world, or null.
PendingWorldEntry* pending_world(CharacterPlayState& state);

// Requests the scene, drops whatever the slot held and makes it pending;
// returns the scene's handle.
uint32_t begin_world_entry(CharacterWorldSlot& slot, const net::character_server_reliable::PrepareWorld& prepared,
    const CharacterWorldServices& services);

namespace world_entry_outcome {
struct Entered { };
struct Stale { };
} // namespace world_entry_outcome
// Entered, stale (the slot keeps its pending world) or the text of the
// controller configuration's failed check (the slot is left empty).
using WorldEntryOutcome = std::variant<world_entry_outcome::Entered, world_entry_outcome::Stale, std::string>;

WorldEntryOutcome finish_world_entry(CharacterWorldSlot& slot,
    const net::character_server_reliable::EnteredCharacterWorld& entered, character::CharacterCollisionWorld world);

// Enters the world when the server's entry, the loaded collision world of the
// same visit and a pending world found ready are all there; otherwise nothing.
void enter_character_world(CharacterPlayState& state);

// Drops the visit: the world, the waiting collision world and entry, the
// service and visuals of the visit. Keeps the loader, the counters, the notice.
void reset_character_world_state(CharacterPlayState& state);

// An owner snapshot or a remote snapshot part from the network, in arrival order.
void feed_character_prediction(CharacterPlayState& state, const net::CharacterSnapshot& message);

} // namespace tervanix::client
