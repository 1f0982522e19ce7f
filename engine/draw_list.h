/*
 * Plain value types that carry a scene from the game's frame call to the renderer, grouped in one
 * vector per kind. The frame loop builds a new DrawList each frame, presets its time and matrices,
 * lets the game fill it, then overwrites both matrices from the final camera before rendering.
 * Positions must therefore be relative to that final camera's eye, also when the game overrides
 * the default camera.
 */
#pragma once
// The whole description of one frame's scene, filled by the game and read by
// the renderer. Positions are camera-relative single precision (the camera's
// eye is the origin); colours are linear RGB; matrices are column-major.

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace tervanix::engine {

struct RigidInstance {
    glm::mat4 model { 1.0f };
    uint32_t handle = 0; // mesh-material set
};

// Each instance owns its palette, so copying one copies all its matrices; move it into the list
// where possible.
struct SkinnedInstance {
    std::vector<glm::mat4> palette;
    glm::mat4 model { 1.0f };
    glm::vec4 tint { 1.0f };
    uint32_t handle = 0; // skinned mesh
};

struct DecalInstance {
    // The box has half-extent 1, so a scale of 2 covers 4 units along that axis.
    glm::mat4 transform { 1.0f }; // the unit box -1..1 into camera-relative space
    uint32_t material = 0;
};

enum class LocalLightKind : uint8_t { Point = 0, Spot = 1, Rect = 2 };

struct LocalLight {
    glm::vec3 position { 0.0f };
    glm::vec3 direction { 0.0f };
    glm::vec3 color { 0.0f };
    float intensity = 0.0f;
    float range = 0.0f;
    // A wider angle has a smaller cosine, so an inner cone inside the outer one has the larger
    // value: 20 and 30 degrees give about 0.94 and 0.87.
    float inner_cone = 0.0f; // cosines
    float outer_cone = 0.0f;
    float source_radius = 0.0f;
    float source_length = 0.0f;
    // Held as a raw number, so a LocalLightKind needs an explicit cast when stored here.
    uint8_t kind = 0; // LocalLightKind
};

struct FlareInstance {
    glm::mat4 model { 1.0f };
    uint32_t handle = 0;
    glm::vec4 color { 0.0f }; // rgb and strength
    float seed = 0.0f;
};

struct BeamInstance {
    glm::vec3 start { 0.0f };
    glm::vec3 end { 0.0f };
    float width = 0.0f;
    glm::vec3 color { 0.0f };
    float intensity = 0.0f;
};

struct ShieldInstance {
    glm::vec3 center { 0.0f };
    float radius = 0.0f;
    glm::vec3 color { 0.0f };
    float charge = 0.0f;
    float seed = 0.0f;
    glm::vec3 hit_direction { 0.0f };
    float hit_age = 0.0f;
    float collapse = 0.0f;
    float recharge = 0.0f;
    float visibility = 0.0f;
};

struct ParticleInstance {
    glm::vec4 pos { 0.0f };   // position and size
    glm::vec4 color { 0.0f }; // rgb and intensity
};

struct BackdropInstance {
    glm::vec3 position { 0.0f };
    glm::vec3 trail { 0.0f };
    float size = 0.0f; // pixels
    glm::vec3 color { 0.0f };
    float intensity = 0.0f;
    float seed = 0.0f;
};

struct GasCloudInstance {
    glm::vec3 center { 0.0f };
    float radius = 0.0f;
    glm::vec3 color { 0.0f };
    float fill = 0.0f;
    float seed = 0.0f;
};

struct PlanetRings {
    float inner = 0.0f;
    float outer = 0.0f;
};

struct PlanetInstance {
    std::optional<PlanetRings> rings;
    uint32_t seed = 0;
    glm::vec3 liquid_color { 0.0f };
    glm::vec3 land_colors[4] {};
    glm::vec3 cloud_color { 0.0f };
    glm::vec3 atmosphere_color { 0.0f };
    glm::vec3 ring_color { 0.0f };
    glm::vec3 glow_color { 0.0f };
    float feature_scale = 0.0f;
    float atmosphere = 0.0f;
    float sea_level = 0.0f;
    uint32_t map_size = 0;
    uint8_t planet_class = 0;
    uint64_t cache_key = 0;
    glm::vec3 center { 0.0f };
    float radius = 0.0f;
    glm::vec3 spin_axis { 0.0f, 0.0f, 1.0f };
    float spin = 0.0f;
    float cloud_spin = 0.0f;
};

struct DirectionalShadowSettings {
    glm::vec3 direction { 0.0f };
    float half_extent = 0.0f;
    float depth_range = 0.0f;
    float receiver_bias = 0.0f;
};

struct DrawList {
    std::vector<RigidInstance> rigid;
    std::vector<SkinnedInstance> skinned;
    std::vector<DecalInstance> decals;
    std::vector<LocalLight> lights;
    std::vector<FlareInstance> flares;
    std::vector<BeamInstance> beams;
    std::vector<ShieldInstance> shields;
    std::vector<ParticleInstance> particles;
    std::vector<BackdropInstance> backdrop;
    std::vector<GasCloudInstance> gas_clouds;
    std::vector<PlanetInstance> planets;
    // Empty is distinct from a stored 0, so test for presence and not for a zero value.
    std::optional<uint32_t> environment;
    // Values the game writes to either matrix are lost after its frame call; set camera_override
    // in the FrameContext to change the view.
    glm::mat4 view_proj { 1.0f };
    glm::mat4 inv_view_proj { 1.0f };
    std::optional<DirectionalShadowSettings> shadow;
    glm::vec3 star_dir { 0.0f, 0.0f, 1.0f };
    glm::vec3 star_color { 1.0f, 1.0f, 1.0f };
    float exposure = 1.0f;
    float bloom_strength = 0.06f;
    // Single precision coarsens as it grows: past 131072 seconds, about 36 hours, neighbouring
    // values lie 1/64 second apart.
    float time = 0.0f; // seconds since the engine started
};

} // namespace tervanix::engine
