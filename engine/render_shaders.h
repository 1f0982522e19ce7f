#pragma once
// The renderer's GLSL, in pieces that are concatenated into modules: the
// version line, the frame prelude (group 0 and the light and shadow
// functions) or the full-screen prelude, then a module's own piece. Each
// piece is compiled once per stage, with TERVANIX_VERTEX or TERVANIX_FRAGMENT
// defined.

#include "common/error.h"
#include "platform/gpu/gpu.h"

#include <string>
#include <string_view>

namespace tervanix::engine {

extern char const k_shader_version[];
extern char const k_frame_prelude[];
extern char const k_fullscreen_prelude[];
extern char const k_fullscreen_pass[]; // the full-screen vertex stage (uv, ndc) and the colour output
// The skinning palettes and skin_matrix(); needs TERVANIX_PALETTE_SET.
extern char const k_skinning[];
// The vertex and per-instance inputs of the mesh and shadow pipelines.
extern char const k_mesh_inputs[];
extern char const k_mesh_shader[];     // rigid; with TERVANIX_SKINNED the skinned module
extern char const k_skybox_shader[];   // after the frame prelude and the full-screen pieces
extern char const k_shadow_shader[];   // rigid; with TERVANIX_SKINNED the skinned module
extern char const k_bloom_down_shader[];
extern char const k_bloom_up_shader[];
extern char const k_tonemap_shader[];

// The module text: version line, optional defines, then the pieces in order.
std::string compose_shader(std::initializer_list<char const*> pieces, std::initializer_list<char const*> defines = {});

struct GpuContext;

// Stops the program: the renderer's GPU objects are made from fixed
// descriptions, so a failure is the GPU layer's own fault.
[[noreturn]] void render_setup_failed(std::string_view what, Error const& error);

template<typename T>
T render_object(Result<T> result, std::string_view what)
{
    if (!result)
        render_setup_failed(what, result.error());
    return std::move(*result);
}

// A module with "vs_main" and, unless vertex_only, "fs_main".
gpu::ShaderModule create_render_module(GpuContext const& gpu, std::string const& label, std::string const& text,
    bool vertex_only = false);

// A buffer of `size` bytes, or filled with `contents` when given.
gpu::Buffer create_render_buffer(GpuContext const& gpu, std::string const& label, uint64_t size, uint32_t usage);

} // namespace tervanix::engine
