#pragma once
// The GLSL pieces of the effect passes: planets (noise library, bake, mip
// downsample and the billboard draw), particles, shields, projected decals,
// gas clouds, beams, flares and backdrop sprites. Each module is composed
// from these and the shared pieces of render_shaders.h with compose_shader.

namespace tervanix::engine {

// unproject(), screen_axes() and k_quad_corners; after the frame prelude.
extern char const k_billboard[];
// The planet record; needs TERVANIX_PLANET_SET (the bind group it lives in).
extern char const k_planet_uniform[];
// pn_hash33, pn_gnoise, pn_fbm, pn_ridged, pn_worley, pn_warp, pn_cube_dir,
// pn_rotate, pn_land_ramp; after k_planet_uniform.
extern char const k_planet_noise[];
extern char const k_planet_bake_shader[]; // after the full-screen prelude and pass
extern char const k_planet_mip_shader[];  // after the full-screen prelude and pass
// vs_surface and vs_shell, fs_surface, fs_surface_without_rings and fs_shell;
// after the frame prelude.
extern char const k_planet_draw_shader[];

extern char const k_particle_shader[];
extern char const k_shield_shader[];
extern char const k_decal_shader[]; // alone: declares its own group 0
extern char const k_gas_shader[];
extern char const k_beam_shader[];
extern char const k_flare_shader[]; // after the frame and full-screen preludes
extern char const k_backdrop_shader[];

} // namespace tervanix::engine
