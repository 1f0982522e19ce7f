#pragma once
// The GM console's picture of the one zone it observes: the static half (game
// data and zone visuals, loaded once before the window opens) and the
// observed-zone half (entity records from spawns, states from complete
// snapshots, the camera). The zone is drawn into the engine's draw list each
// frame in ascending net id order; picking answers which entity lies under a
// screen point.
//
//     GmWorldView view = TRY(load_gm_world_view_data(assets_dir));
//     apply_gm_zone_message(zone, message);              // for each GM message
//     update_gm_world_view(view, store, orbit, draw, zone);  // each frame while observing

#include "common/error.h"
#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/draw_list.h"
#include "net/gm_messages.h"
#include "net/snapshot_assembly.h"
#include "sim/game_data.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace tervanix::client {

struct GmZoneVisual {
    std::string skybox;
    std::optional<engine::AssetHandle> environment; // requested the first time the zone is drawn
    glm::vec3 star_direction { 0.0f };              // towards the star; zero when the file's is degenerate
    glm::vec3 star_color { 0.0f };                  // colour times intensity
};

namespace gm_visual_key {
struct Ship {
    std::string hull, livery;
    bool operator==(const Ship&) const = default;
};
struct Prefab {
    std::string prefab;
    bool operator==(const Prefab&) const = default;
};
struct Missile {
    std::string missile;
    bool operator==(const Missile&) const = default;
};
struct Drone {
    std::string drone;
    bool operator==(const Drone&) const = default;
};
struct GasCloud {
    bool operator==(const GasCloud&) const = default;
};
} // namespace gm_visual_key
using GmVisualKey = std::variant<gm_visual_key::Ship, gm_visual_key::Prefab, gm_visual_key::Missile,
    gm_visual_key::Drone, gm_visual_key::GasCloud>;

namespace gm_look {
struct Ship {
    engine::AssetHandle prefab = 0;
    std::string livery;
    std::optional<engine::AssetHandle> livery_variant; // none until the prefab has loaded
};
struct Prefab {
    engine::AssetHandle prefab = 0;
};
struct Missile {
    engine::AssetHandle prefab = 0;
    float scale = 1.0f;
};
struct Drone {
    engine::AssetHandle prefab = 0;
    float scale = 1.0f;
};
struct GasCloud {
    glm::vec3 color { 1.0f };
};
} // namespace gm_look
using GmEntityLook = std::variant<gm_look::Ship, gm_look::Prefab, gm_look::Missile, gm_look::Drone, gm_look::GasCloud>;

struct GmEntityVisual {
    GmVisualKey key;
    GmEntityLook look;
};

struct GmWorldView {
    std::shared_ptr<const sim::GameData> game;
    std::map<uint32_t, GmEntityVisual> visuals; // by net id
    std::map<uint32_t, GmZoneVisual> zones;     // by zone id
    // Entities whose hull, missile or drone is unknown: warned about once each.
    std::set<uint32_t> warned;
};

// The observed zone, as the console holds it.
struct GmObservedZone {
    bool observing = false;
    net::ZoneId zone;
    net::SnapshotAssembler reassembly;
    std::map<uint32_t, net::EntityStatic> records; // by net id
    std::map<uint32_t, net::EntityState> states;   // by net id, of the latest complete snapshot
    net::GmCameraPosition camera_cm;
    uint64_t snapshot_count = 0; // saturating
};

// Reads the game data ("data") and every "*.ron" of "data/zones" under the
// assets directory.
Result<GmWorldView> load_gm_world_view_data(const std::filesystem::path& assets_dir);

// The zone visual of one zone file's star block.
GmZoneVisual make_gm_zone_visual(std::string skybox, glm::dvec3 star_direction, glm::vec3 color, float intensity);

// Empties the observed zone; the camera stays.
void clear_gm_observed_zone(GmObservedZone& zone);

// Applies ObserverAttached, CameraMoved, ObserverDetached, ZoneReliable and
// ZoneSnapshot; every other message changes nothing.
void apply_gm_zone_message(GmObservedZone& zone, const net::GmServerMessage& message);

// Where an entity is (metres): fixed objects by their own transform, moving
// ones by their state; none for a moving one without a state.
std::optional<glm::dvec2> gm_entity_position(const GmObservedZone& zone, uint32_t net_id);

// The NPC flying a ship record, if any.
std::optional<net::NpcId> gm_record_npc(const net::EntityStatic& record);

// Projects a ground point (metres) to pixels; none behind the camera.
using GmProjector = std::function<std::optional<glm::dvec2>(glm::dvec2 ground)>;
// The projector of the orbit camera for a surface of that size in pixels.
GmProjector orbit_projector(const engine::OrbitCamera& orbit, double width, double height);

// The entity nearest the cursor within 28 pixels, candidates taken in
// ascending net id order: a later one wins only when strictly nearer, so a
// tie goes to the lower net id on every frame.
std::optional<uint32_t> pick_gm_entity(const GmObservedZone& zone, const GmProjector& project, glm::dvec2 cursor);

// Resolves looks (requesting assets) and fills the draw list for the zone.
void update_gm_world_view(GmWorldView& view, engine::AssetStore& store, const engine::OrbitCamera& orbit,
    engine::DrawList& draw, const GmObservedZone& zone);

} // namespace tervanix::client
