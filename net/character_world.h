#pragma once
// The description of one on-foot character world as the server hands it over
// when a visit is prepared: its name, scenes and content hash, the tuning of
// the character controller, what the character may do there, the ground
// encounter, the interactables, the staged and parked ships, the ambient crew,
// the doors and, in a player station, its interior. Doors and parked ships
// change later through their own messages (net/character_server_messages.h).
//
// Reading checks only the wire rules. Values are judged by their users:
// validate_controller_config and find_interactable_in_reach
// (net/character_world_rules.h), validate_mission_spawns
// (net/character_checks.h). Positions are metres, z up; angles radians.

#include "common/content_hash.h"
#include "net/ground_combat.h"
#include "net/ids.h"
#include "net/space_records.h"
#include "net/station_interior.h"
#include "net/station_records.h"
#include "net/wire_shapes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervanix::net {

// Eighteen f32 values; distances metres, speeds m/s, accelerations m/s^2.
struct CharacterControllerConfig {
    float radius = 0; // of the capsule
    float standing_height = 0;
    float crouched_height = 0;
    float skin_width = 0;
    float max_step_height = 0;
    float min_step_width = 0;
    float max_slope_angle = 0; // radians
    float ground_snap = 0;
    float walk_speed = 0;
    float jog_speed = 0;
    float sprint_speed = 0;
    float crouch_speed = 0;
    float ground_acceleration = 0;
    float air_acceleration = 0;
    float braking = 0;
    float gravity = 0; // negative: downwards
    float jump_speed = 0;
    float terminal_velocity = 0;
    bool operator==(const CharacterControllerConfig&) const = default;
};
TERVANIX_RECORD(CharacterControllerConfig,
    field("radius", &CharacterControllerConfig::radius),
    field("standing_height", &CharacterControllerConfig::standing_height),
    field("crouched_height", &CharacterControllerConfig::crouched_height),
    field("skin_width", &CharacterControllerConfig::skin_width),
    field("max_step_height", &CharacterControllerConfig::max_step_height),
    field("min_step_width", &CharacterControllerConfig::min_step_width),
    field("max_slope_angle", &CharacterControllerConfig::max_slope_angle),
    field("ground_snap", &CharacterControllerConfig::ground_snap),
    field("walk_speed", &CharacterControllerConfig::walk_speed),
    field("jog_speed", &CharacterControllerConfig::jog_speed),
    field("sprint_speed", &CharacterControllerConfig::sprint_speed),
    field("crouch_speed", &CharacterControllerConfig::crouch_speed),
    field("ground_acceleration", &CharacterControllerConfig::ground_acceleration),
    field("air_acceleration", &CharacterControllerConfig::air_acceleration),
    field("braking", &CharacterControllerConfig::braking),
    field("gravity", &CharacterControllerConfig::gravity),
    field("jump_speed", &CharacterControllerConfig::jump_speed),
    field("terminal_velocity", &CharacterControllerConfig::terminal_velocity));

// Firing is allowed only under Hostile, in a world with an encounter, outside
// its protected zone.
TERVANIX_ENUM(CombatPolicy, uint8_t, Neutral, Protected, Hostile);

struct CharacterWorldRules {
    bool equipment_allowed = false;
    bool aiming_allowed = false;
    CombatPolicy combat_policy = CombatPolicy::Neutral;
    bool operator==(const CharacterWorldRules&) const = default;
};
TERVANIX_RECORD(CharacterWorldRules,
    field("equipment_allowed", &CharacterWorldRules::equipment_allowed),
    field("aiming_allowed", &CharacterWorldRules::aiming_allowed),
    field("combat_policy", &CharacterWorldRules::combat_policy));

// What an interactable offers; character_service_prompt gives its prompt.
TERVANIX_ENUM(CharacterService, uint8_t, Cargo, Market, ShipyardRepair, PilotServices, Technology, Contracts,
    HangarElevator, Boarding, DockControl, GroundWorkbench, Jukebox);

struct CharacterInteractableInfo {
    InteractableId id;
    std::string actor; // the scene actor it belongs to
    Vec3 position;     // centre of the interaction zone
    float radius = 0;  // of the interaction zone
    CharacterService service = CharacterService::Cargo;
    bool operator==(const CharacterInteractableInfo&) const = default;
};
TERVANIX_RECORD(CharacterInteractableInfo,
    field("id", &CharacterInteractableInfo::id),
    field("actor", &CharacterInteractableInfo::actor),
    field("position", &CharacterInteractableInfo::position),
    field("radius", &CharacterInteractableInfo::radius),
    field("service", &CharacterInteractableInfo::service));

// ---- doors, parked ships, ambient crew ----

struct DoorPartInfo {
    std::string actor;     // the scene actor that forms the part
    std::string component; // that actor's component
    bool operator==(const DoorPartInfo&) const = default;
};
TERVANIX_RECORD(DoorPartInfo, field("actor", &DoorPartInfo::actor), field("component", &DoorPartInfo::component));

struct DoorGroupInfo {
    uint64_t id = 0;
    std::vector<DoorPartInfo> parts;
    Vec3 trigger;
    float trigger_radius = 0;
    std::array<float, 3> open_displacement {}; // of the parts when fully open
    uint16_t duration_ticks = 0;               // of one opening or closing
    std::string open_sound;                    // empty: silent
    std::string close_sound;
    bool operator==(const DoorGroupInfo&) const = default;
};
TERVANIX_RECORD(DoorGroupInfo,
    field("id", &DoorGroupInfo::id),
    field("parts", &DoorGroupInfo::parts),
    field("trigger", &DoorGroupInfo::trigger),
    field("trigger_radius", &DoorGroupInfo::trigger_radius),
    field("open_displacement", &DoorGroupInfo::open_displacement),
    field("duration_ticks", &DoorGroupInfo::duration_ticks),
    field("open_sound", &DoorGroupInfo::open_sound),
    field("close_sound", &DoorGroupInfo::close_sound));

TERVANIX_ENUM(DoorPhase, uint8_t, Closed, Opening, Open, Closing);

struct CharacterDoorState {
    uint64_t id = 0; // the door group
    DoorPhase phase = DoorPhase::Closed;
    uint64_t started_tick = 0;
    bool operator==(const CharacterDoorState&) const = default;
};
TERVANIX_RECORD(CharacterDoorState,
    field("id", &CharacterDoorState::id),
    field("phase", &CharacterDoorState::phase),
    field("started_tick", &CharacterDoorState::started_tick));

struct ParkedShipInfo {
    ShipId ship;
    std::string hull; // drawn with the prefab "ships/{hull}"
    std::string color;
    std::string name;
    CharacterTransform transform;
    Vec3 collider_center;
    std::array<float, 3> collider_half_extents {}; // a box turned about z by the transform's yaw
    bool operator==(const ParkedShipInfo&) const = default;
};
TERVANIX_RECORD(ParkedShipInfo,
    field("ship", &ParkedShipInfo::ship),
    field("hull", &ParkedShipInfo::hull),
    field("color", &ParkedShipInfo::color),
    field("name", &ParkedShipInfo::name),
    field("transform", &ParkedShipInfo::transform),
    field("collider_center", &ParkedShipInfo::collider_center),
    field("collider_half_extents", &ParkedShipInfo::collider_half_extents));

struct AmbientCrewInfo {
    uint64_t id = 0;
    std::string actor;
    Vec3 position;
    float yaw = 0;
    std::array<float, 4> tint {}; // colour multiplier: red, green, blue, alpha
    std::string clip;             // see crew_clip_asset_id
    bool operator==(const AmbientCrewInfo&) const = default;
};
TERVANIX_RECORD(AmbientCrewInfo,
    field("id", &AmbientCrewInfo::id),
    field("actor", &AmbientCrewInfo::actor),
    field("position", &AmbientCrewInfo::position),
    field("yaw", &AmbientCrewInfo::yaw),
    field("tint", &AmbientCrewInfo::tint),
    field("clip", &AmbientCrewInfo::clip));

// ---- the whole world ----

struct CharacterWorldInfo {
    std::string display; // the world's title for the player
    std::string scene;   // asset id of the render scene
    std::string collision;
    ContentHash content_hash; // both loaded scenes must carry it
    uint32_t scene_version = 0;
    CharacterControllerConfig controller;
    CharacterWorldRules rules;
    std::optional<GroundEncounterInfo> encounter;
    std::vector<CharacterInteractableInfo> interactables;
    std::optional<StagedShipInfo> staged_ship;
    std::vector<ParkedShipInfo> parked_ships;
    std::vector<AmbientCrewInfo> ambient_crew;
    std::vector<DoorGroupInfo> doors;
    std::optional<PlayerStationInteriorInfo> player_station;
    bool operator==(const CharacterWorldInfo&) const = default;
};
TERVANIX_RECORD(CharacterWorldInfo,
    field("display", &CharacterWorldInfo::display),
    field("scene", &CharacterWorldInfo::scene),
    field("collision", &CharacterWorldInfo::collision),
    field("content_hash", &CharacterWorldInfo::content_hash),
    field("scene_version", &CharacterWorldInfo::scene_version),
    field("controller", &CharacterWorldInfo::controller),
    field("rules", &CharacterWorldInfo::rules),
    field("encounter", &CharacterWorldInfo::encounter),
    field("interactables", &CharacterWorldInfo::interactables),
    field("staged_ship", &CharacterWorldInfo::staged_ship),
    field("parked_ships", &CharacterWorldInfo::parked_ships),
    field("ambient_crew", &CharacterWorldInfo::ambient_crew),
    field("doors", &CharacterWorldInfo::doors),
    field("player_station", &CharacterWorldInfo::player_station));

TERVANIX_WIRE_EXTERN(CharacterControllerConfig);
TERVANIX_WIRE_EXTERN(CombatPolicy);
TERVANIX_WIRE_EXTERN(CharacterWorldRules);
TERVANIX_WIRE_EXTERN(CharacterService);
TERVANIX_WIRE_EXTERN(CharacterInteractableInfo);
TERVANIX_WIRE_EXTERN(DoorPartInfo);
TERVANIX_WIRE_EXTERN(DoorGroupInfo);
TERVANIX_WIRE_EXTERN(DoorPhase);
TERVANIX_WIRE_EXTERN(CharacterDoorState);
TERVANIX_WIRE_EXTERN(ParkedShipInfo);
TERVANIX_WIRE_EXTERN(AmbientCrewInfo);
TERVANIX_WIRE_EXTERN(CharacterWorldInfo);

} // namespace tervanix::net
