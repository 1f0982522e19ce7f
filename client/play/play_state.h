#pragma once
// The in-world play session's state: everything the client keeps while a
// pilot is in the world, built whole by enter_play_session and dropped whole
// when the pilot leaves. The game state inside it is changed only by the
// server's messages (handle_play_event); the flight view's visual records,
// the fixed-step input values and the transition instants live beside it.
//
//   PlayState play = enter_play_session(handle.commands, ..., game_data, assets_dir);
//   handle_play_event(play, assets, now, event);   // per network event
//   send_fixed_inputs(play, dt, now);               // per flight frame

#include "client/game_state/game_state.h"
#include "client/game_state/input_lead.h"
#include "client/ground/ground_inventory.h"
#include "client/ground/loot_markers.h"
#include "client/ground/world_entry.h"
#include "client/hud/hud_state.h"
#include "client/hud/maps/navigation_state.h"
#include "client/net_thread.h"
#include "client/chat/chat.h"
#include "client/economy/economy_debug_state.h"
#include "client/game_state/own_ship_predictor.h"
#include "client/pilot/pilot_services_ui.h"
#include "client/play/drawn_table.h"
#include "client/play/flight_view_state.h"
#include "client/play/planet_set.h"
#include "client/play/play_frame_state.h"
#include "client/play/session_menu_state.h"
#include "client/play/space_readiness.h"
#include "client/play/play_ui_state.h"
#include "client/play/world_transition.h"
#include "client/player_station/player_station_session.h"
#include "client/station/station_window_state.h"
#include "client/technology/tech_tree_state.h"
#include "client/settings/settings_storage.h"
#include "client/voice/party_voice.h"
#include "common/channel.h"
#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/particles.h"
#include "sim/drone_defs.h"
#include "sim/game_data.h"
#include "sim/hull_defs.h"
#include "sim/weapon_defs.h"
#include "station_exterior/kit.h"

#include <glm/vec2.hpp>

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
#include <vector>

namespace tervanix::client::play {

using PlayClock = std::chrono::steady_clock;
using PlayInstant = PlayClock::time_point;

// What the play session asks of the asset store. The graphical client binds
// it to the engine's store (play_assets_of); tests bind recording stand-ins.
struct PlayAssets {
    std::function<engine::AssetHandle(std::string_view id)> request_prefab;
    std::function<engine::AssetHandle(std::string_view id)> request_environment;
    // The prefab once loaded, else null.
    std::function<const engine::PrefabAsset*(engine::AssetHandle)> loaded_prefab;
    // The bounding radius of a part's mesh, metres (0 when unknown).
    std::function<float(engine::AssetHandle render_handle)> part_radius;
    // The hull mesh drawn in a named colour, once the prefab is loaded and
    // has that colour; unset or none: the prefab's own.
    std::function<std::optional<engine::AssetHandle>(engine::AssetHandle prefab, std::string_view color)> prefab_variant;
    // The render handle of a station kit shape in a paint, uploaded on first
    // use; unset or none: player stations keep their boxes.
    std::function<std::optional<engine::AssetHandle>(station_exterior::Shape, station_exterior::Paint)> exterior_part;
};
PlayAssets play_assets_of(engine::AssetStore& store);
// With the station kit's shapes and paints, which need the GPU.
PlayAssets play_assets_of(engine::AssetStore& store, const engine::GpuContext& gpu);
// Requests that load nothing (handle 0): a play session without a window.
PlayAssets detached_play_assets();

// A fitted turret weapon (the pilot's combat profile applied) and its prefab.
struct FittedWeapon {
    std::shared_ptr<const sim::WeaponDef> weapon;
    engine::AssetHandle prefab = 0;
};

// The shield bubble's effect state, advanced by the flight render.
struct ShieldEffect {
    float last_charge = 0;
    float hit_age = 10; // seconds since the last beam hit
    float break_flash = 0;
    float restore_flash = 0;
    float change_flash = 0;
    bool initialised = false;
    glm::dvec2 hit_direction { 1, 0 };
};

struct ShipVisual {
    std::shared_ptr<const sim::HullDef> hull;
    SharedHardpoints mounts;
    std::vector<FittedWeapon> turret_weapons; // hardpoints with a known weapon, in hull order
    std::vector<double> turret_yaws;          // one per mount, radians
    std::string color;
    engine::AssetHandle hull_prefab = 0;
    // Advanced by the flight render.
    double bank = 0;  // radians
    double pitch = 0; // radians
    std::vector<float> spark_accumulators; // one per mount
    float mining_accumulator = 0;
    float gas_accumulator = 0;
    float jump_accumulator = 0;
    float cruise_accumulator = 0;
    ShieldEffect shield;
};

struct DroneVisual {
    sim::HardpointMount mount;
    std::shared_ptr<const sim::DroneDef> drone;
    std::shared_ptr<const sim::WeaponDef> weapon; // what the drone fires
    engine::AssetHandle prefab = 0;
    float exhaust_accumulator = 0;
    float spark_accumulator = 0;
};

struct MissileVisual {
    std::shared_ptr<const sim::MissileDef> missile;
    engine::AssetHandle prefab = 0;
    float exhaust_accumulator = 0;
};

struct GasCloudVisual {
    net::Transform2 transform;
    double radius = 0;
    glm::vec3 tint { 1.0f };
    float phase = 0;
};

// A player station's built exterior, named by station and revision.
struct StationExteriorRef {
    uint64_t station = 0;
    uint64_t revision = 0;
    bool operator==(const StationExteriorRef&) const = default;
};

// Scenery and wrecks: what the flight input meets as obstacles.
struct StaticVisual {
    std::variant<engine::AssetHandle, StationExteriorRef> content; // a prefab or an exterior
    std::optional<glm::vec3> tint; // deposit or cargo colour
    net::Transform2 transform;
    double radius = 0; // metres
    bool procedural = false; // a generated station recipe
    bool station = false;    // drawn through the culled path
};

// The flight view's visual tables, keyed by net id.
struct VisualTables {
    std::map<net::NetId, ShipVisual> ships;
    std::map<net::NetId, DroneVisual> drones;
    std::map<net::NetId, MissileVisual> missiles;
    std::map<net::NetId, GasCloudVisual> gas_clouds;
    std::map<net::NetId, StaticVisual> statics;
};

// The ship a drawn drone is, for the target lock and the drone list.
struct DrawnDrone {
    glm::dvec2 position { 0, 0 };
    float hull = 1;
    float shield = 1;
    net::NetId owner;
    uint8_t slot = 0;
};

struct LastDrawnShip {
    glm::dvec2 position { 0, 0 };
    std::string source; // "local", "server" or "remote"
};

// Four tuning values of the render diagnostics.
struct RenderTuning {
    float exposure = 1.0f;
    float bloom_strength = 0.06f;
    float flare_intensity = 1.0f;
    float gas_cloud_brightness = 1.0f;
};

struct PlayAudio; // client/play/play_audio.h

// A travel request waiting for the server's answer: destination kind 7 is none.
inline constexpr uint16_t no_travel_destination = 7;

struct PlayState {
    GameState game;
    ClientSettings settings;
    std::vector<std::pair<std::string, std::string>> audio_output_devices; // (name, id)
    std::vector<std::pair<std::string, std::string>> voice_input_devices;
    Sender<NetCommand> commands;
    Sender<net::ChatRequest> chat_requests;
    Sender<net::OutgoingVoicePacket> voice_out;
    std::shared_ptr<const sim::GameData> game_data;
    std::filesystem::path assets_dir;
    // The manifest, or why it could not be read.
    std::variant<assetfmt::Manifest, std::string> manifest;
    engine::ParticleSystem particles;
    uint32_t effect_random = 2469;
    std::string status_text;
    PlayInstant session_start {};
    std::chrono::nanoseconds round_trip { 0 };

    // Copied from the launch options by world entry.
    std::optional<glm::dvec2> camera_start;
    std::optional<double> zoom;
    uint64_t cruise_ticks = 120;
    bool autopilot = false;
    bool hostile = false;
    bool miner = false;
    bool jumper = false;

    // Fixed-step input.
    double step_accumulator = 0; // seconds not yet turned into steps
    net::FlightInput current_input;
    uint64_t input_tick = 2;
    uint64_t acked_input_tick = 0;
    uint64_t speedups = 0;
    uint64_t skips = 0;
    InputLeadStall lead_stall;
    // Since when inputs have gone out with no rise of the acknowledged input
    // tick: set by the first input sent after a rise, cleared by the next one.
    std::optional<PlayInstant> acknowledgement_awaited_since;
    uint64_t inputs_sent = 0;
    bool flight_control_active = false;
    bool prediction_held = false; // the server moves the own ship by itself
    std::optional<sim::ShipPose> previous_pose;
    std::optional<OwnShipPredictor> predictor;
    bool own_ship_from_snapshots = false; // drawn from its track while the server moves it
    bool predictor_seeded = false;        // the predictor has taken a server state

    float throttle_setting = 0;
    std::optional<net::NetId> target_lock;
    uint16_t pending_travel = no_travel_destination;
    bool travel_pending = false;
    bool launch_pending = false;
    uint8_t launch_counter = 0;
    uint64_t autopilot_warmup_ticks = 120;
    bool world_ready = false;

    // Transitions of the flight view.
    std::optional<PlayInstant> destroyed_at;
    std::optional<PlayInstant> docked_since;
    std::optional<PlayInstant> jump_flash_start;
    std::optional<PlayInstant> jump_start;
    std::optional<PlayInstant> autopilot_sale_timer;
    std::optional<std::string> flight_notice;
    bool owned_station_list_open = false;
    bool free_camera = false;
    std::optional<glm::dvec2> free_camera_position;
    // The docked station operations window: notices, pending request,
    // quantities, colours and names typed, and the selected tab.
    station::StationWindowState station_window;
    // The on-foot service windows, keyed by the world visit: the Technology
    // Specialist and Pilot Services (the suit colour).
    technology::TechnologyWindowState technology_window;
    pilot::PilotServicesState pilot_services;
    // The player station panel: charters held, their price, the request in flight.
    PlayerStationSession player_station;
    std::optional<int64_t> remembered_credits; // the credits of the last station view
    std::optional<std::string> previous_zone_name;
    std::optional<engine::AssetHandle> zone_environment;

    // The flight view.
    engine::OrbitCamera orbit;
    bool camera_initialised = false;
    double render_tick = 0;
    RenderTuning tuning;
    PlanetSet planets;
    VisualTables visuals;
    DrawnTable<glm::dvec2> drawn_ships; // this frame's, for the target lock
    DrawnTable<DrawnDrone> drawn_drones;
    DrawnTable<float> drawn_shield_fractions; // of this frame's hit circles
    // Each entity's state at the render tick, sampled once a frame for the
    // hit circles and the drawing alike, in the entity map's order (none for
    // an entity that is not sampled); the storage is kept between frames.
    std::vector<std::optional<net::EntityState>> frame_samples;
    std::optional<LastDrawnShip> last_drawn_ship;

    // Destructions whose net id the server gave to a new entity before they
    // were shown: they play at their tick and own no record.
    std::vector<std::pair<net::NetId, FlightEvent>> detached_flight_events;
    std::optional<PlayInstant> last_snapshot_at;
    // The own ship as the last snapshot that carried it said (shield, hull,
    // launcher); unlike the game state's copy it outlives a flight started
    // afresh and a resumed session, so the gauges keep the server's last word.
    std::optional<net::EntityState> own_ship_last_word;
    std::optional<std::string> session_ended; // why the session ended, for its notice

    // Landing on a planet and the other steps into a character world.
    WorldTransition world_transition;
    std::optional<uint64_t> dock_requested_at; // the input tick of the last dock request

    // The chat model and party voice, fed by the shell's routing.
    chat::ChatState chat = chat::new_chat_state();
    // The pilot's party as the server last told it (members, leader); none
    // outside a party. The chat keeps only the party's id.
    std::optional<net::PartySnapshot> party;
    // The invitation waiting for an answer, as the party HUD shows it.
    std::optional<net::PartyInvite> party_invite;
    voice::PartyVoiceSession voice;
    // The in-world frame's own state.
    PlayFrameState frame;
    SessionMenuState menu;
    // The Universe Economy window: open flag, tab, node filter and selection.
    economy::EconomyDebugState economy_debug;
    SpaceReadiness space_readiness;
    // The flight view's command keys, docked camera and colour variants.
    FlightViewState flight_view;
    // On foot: the character world of a station interior, hangar or landing site.
    CharacterPlayState character_play;
    // The ground inventory's last view and request bookkeeping, and the loot
    // containers the server announced on foot and in space.
    GroundInventoryState ground_inventory;
    LootMarkerState loot_markers;
    // The in-world interface layer's windows, queues and pending requests.
    PlayUiState play_ui;
    hud::HudState hud; // the flight HUD's flags, frame rate, notice time and portraits
    // The navigation window's scope, map views, universe graph and route.
    hud::NavigationMapState navigation;
    // The music controller and the ground combat audio, shared with the
    // character world's hooks; none in a play state not built for a session.
    std::shared_ptr<PlayAudio> audio;
};

// Queues a reliable client message for the network thread; dropped without a
// report when the thread has gone (the session ends with it).
void send_reliable(PlayState& play, net::ClientReliable message);

// Loads the settings file at `path` for the session: its settings, its notice
// and whether the session may save over it.
void load_play_settings(PlayState& play, std::filesystem::path path);

PlayState enter_play_session(Sender<NetCommand> commands, Sender<net::ChatRequest> chat_requests,
    Sender<net::OutgoingVoicePacket> voice_out, std::shared_ptr<const sim::GameData> game_data,
    std::filesystem::path assets_dir);

// The manifest from the assets folder, or "loading asset manifest: " and the
// error chain on one line.
std::variant<assetfmt::Manifest, std::string> load_play_manifest(const std::filesystem::path& assets_dir);

} // namespace tervanix::client::play
