#pragma once
// The exterior builder's geometric answers: does a module overlap another
// structurally (the kit's own clearance test, shared with the plot check),
// which module lies under the pointer and which open socket. Distances are
// metres in the assembly frame; pointer positions are UI points from the
// top-left corner of the viewport.
//
//     bool const blocked = test_exterior_placement(preview.module, assembly.modules[0]);
//     auto const module = pick_exterior_part(assembly.modules, camera, x, y, width, height);

#include "engine/camera.h"
#include "station_exterior/kit.h"

#include <cstdint>
#include <optional>
#include <span>

namespace tervanix::client::exterior {

// True when the two modules interpenetrate by more than the kit's contact
// tolerance; a pair of shapes the contact query cannot handle counts as an
// overlap, so a doubtful attachment is refused.
bool test_exterior_placement(const station_exterior::Module& module, const station_exterior::Module& other);

// The module whose surface the ray through the pointer meets first; of equal
// distances the earlier module and part win. The edges x = width and
// y = height are inside.
std::optional<size_t> pick_exterior_part(std::span<const station_exterior::Module> modules,
    const engine::Camera& camera, float x, float y, uint32_t width, uint32_t height);

struct SocketScreenHit {
    float distance_squared = 0; // points squared
    float depth = 0;            // clip depth, larger nearer the camera
};

// Where a socket lies from the pointer on screen; none behind the camera,
// closer than the near plane, or farther than `radius` points.
std::optional<SocketScreenHit> socket_screen_hit(glm::vec3 position, const engine::Camera& camera, float x, float y,
    uint32_t width, uint32_t height, float radius);

// The nearest socket on screen within `radius` points; of equal screen
// distances the one nearer the camera, then the earlier one.
std::optional<size_t> pick_exterior_socket(std::span<const glm::vec3> positions, const engine::Camera& camera,
    float x, float y, uint32_t width, uint32_t height, float radius);

} // namespace tervanix::client::exterior
