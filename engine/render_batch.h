#pragma once
// The CPU half of a frame: frustum culling, the sort that groups identical
// instances into instanced draws, the packed per-instance records the mesh
// pipelines read, and the choice of the local lights a frame uploads. Pure
// functions over values, so the renderer and its tests share them.

#include "engine/draw_list.h"
#include "engine/gpu_records.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tervanix::engine {

// Six planes (a, b, c, d): left, right, bottom, top, near, far.
struct Frustum {
    std::array<glm::vec4, 6> planes {};
};

Frustum frustum_from_view_proj(glm::mat4 const& view_proj);
// False when the sphere lies wholly outside a plane, or the centre is not
// finite, or the radius is negative or not finite.
bool sphere_in_frustum(Frustum const& frustum, glm::vec3 center, float radius);

struct DrawBatch {
    uint32_t handle = 0;
    uint32_t first_instance = 0;
    uint32_t instance_count = 0;
    bool operator==(DrawBatch const&) const = default;
};

// The per-instance vertex record of the rigid pipelines (112 bytes).
struct GpuRigidInstance {
    glm::vec4 m[4];
    glm::vec4 n[3]; // the normal matrix's columns, w = 0
};
static_assert(sizeof(GpuRigidInstance) == 112);

// The per-instance vertex record of the skinned pipelines (144 bytes).
struct GpuSkinnedInstance {
    glm::vec4 m[4];
    glm::vec4 n[3];
    glm::vec4 tint;
    uint32_t palette_base = 0;
    uint32_t pad[3] {};
};
static_assert(sizeof(GpuSkinnedInstance) == 144);

// The instance record, or none when the model's upper 3x3 cannot be inverted
// (a zero or non-finite determinant): such an instance is culled.
std::optional<GpuRigidInstance> gpu_rigid_instance(glm::mat4 const& model);
GpuSkinnedInstance gpu_skinned_instance(GpuRigidInstance const& rigid, glm::vec4 tint, uint32_t palette_base);

// What culling needs to know of an instance's mesh.
struct MeshBounds {
    float radius = 0.0f;
    bool blended = false;
};

struct OpaqueKey {
    uint32_t handle = 0;
    uint32_t index = 0; // in the draw list
};
struct BlendKey {
    float distance = 0.0f;
    uint32_t index = 0;
};

// The world radius of an instance: |mesh radius| x the longest of the model's
// first three columns (a NaN column length loses to the others).
float instance_radius(glm::mat4 const& model, float mesh_radius);

// The instance's record when it survives culling: a finite, visible bounding
// sphere and an invertible model.
std::optional<GpuRigidInstance> visible_instance(Frustum const& frustum, glm::mat4 const& model, float mesh_radius);
bool instance_visible(Frustum const& frustum, glm::mat4 const& model, float mesh_radius);

// Opaque keys by (handle, index); blended keys farthest first, equal
// distances in draw-list order. Both use a total order on floats.
void sort_opaque_keys(std::vector<OpaqueKey>& keys);
void sort_blend_keys(std::vector<BlendKey>& keys);

// Adds one instance at `packed_index` to the batch list: extends the last
// batch when it has the same handle, else starts a new one.
void append_to_batches(std::vector<DrawBatch>& batches, uint32_t handle, uint32_t packed_index);

// A sortable integer with the same order as the float, NaNs of either sign
// at the ends.
int32_t float_total_order(float value);

// Lights that may light the frame, nearest first (ties in draw-list order),
// at most k_max_local_lights.
inline constexpr size_t k_max_local_lights = 64;
bool local_light_valid(LocalLight const& light);
std::vector<LocalLight> select_local_lights(std::span<LocalLight const> lights, Frustum const& frustum);

// The smallest power of two not below `count` (at least 1); a buffer's new
// capacity in records.
uint32_t grown_capacity(uint32_t count);

} // namespace tervanix::engine
