/*
 * Holds the GLSL of the effect passes as pieces of text to be joined with others and compiled once
 * per stage, with TERVANIX_VERTEX or TERVANIX_FRAGMENT choosing the half. The billboard, planet
 * uniform and planet noise pieces declare things the later ones use, so they have to come first in
 * the joined text. Most effects build their geometry from the vertex index and per-instance
 * attributes, whose locations must match the C++ records. Positions are relative to the camera, so
 * the eye is the origin and a normalised position is also a view ray.
 */
#include "engine/render_effect_shaders.h"

namespace tervanix::engine {

// Helpers for quads that face the screen; they need `frame` declared ahead of them. unproject
// undoes the projection, including the divide by w. screen_axes unprojects the screen centre and
// two points 0.1 to the right and 0.1 up, all at the same depth, and normalises the differences,
// so the axes follow the camera even when it rolls. The depth of 0.5 stays clear of the far end,
// which is 0 with reversed depth. The corners lie at -1 and 1, listed as two triangles with the
// same winding, so a quad draws as six vertices without a vertex buffer for its shape.
char const k_billboard[] = R"(
// Camera-relative points from NDC, through the frame's inverse view-projection.
vec3 unproject(vec3 ndc) {
    vec4 p = frame.inv_view_proj * vec4(ndc, 1.0);
    return p.xyz / p.w;
}

// The screen's right and up axes in camera-relative space (the camera never
// rolls, but nothing here relies on that).
void screen_axes(out vec3 right, out vec3 up) {
    vec3 o = unproject(vec3(0.0, 0.0, 0.5));
    right = normalize(unproject(vec3(0.1, 0.0, 0.5)) - o);
    up = normalize(unproject(vec3(0.0, 0.1, 0.5)) - o);
}

// Two triangles of a quad, corners by vertex index.
const vec2 k_quad_corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
)";

// The settings of one planet, shared by the bake and the draw, so the two agree on class, seed,
// scale and sea level. Twelve vec4 make 192 bytes with no padding between them; the buffer filled
// on the CPU must keep this order. TERVANIX_PLANET_SET has to be defined before this piece, since
// the set number is left open. The class and the face travel as floats and are read back by adding
// 0.5 and truncating: 2.0 becomes 2. Some w components act as switches: ring.w above 0.5 turns the
// rings on, and atmosphere.w of 0 leaves the atmosphere out.
char const k_planet_uniform[] = R"(
layout(set = TERVANIX_PLANET_SET, binding = 0) uniform PlanetUniform {
    vec4 liquid;     // rgb, sea level
    vec4 land0;
    vec4 land1;
    vec4 land2;
    vec4 land3;
    vec4 cloud;      // rgb, cloud-coverage target
    vec4 atmosphere; // rgb, thickness
    vec4 ring;       // rgb, 1 with rings
    vec4 glow;       // rgb, strength
    vec4 params;     // class, seed, feature scale, ring inner
    vec4 params2;    // ring outer, face size
    vec4 bake;       // face being baked
} planet;
)";

// The noise that the bake and the draw build on. pn_fbm divides by the sum of its amplitudes, so
// more octaves add detail without raising the range: three octaves at gain 0.5 sum to 0.875.
// pn_ridged feeds each octave's result into the next one's weight, which keeps fine ridges near
// the large ones. pn_worley searches the 27 cells around a point; its start value of 8 exceeds
// every distance found there, and f2 - f1 falls to 0 on the border between two cells, which serves
// as a crack pattern. pn_land_ramp(0.5) lies halfway between land1 and land2.
char const k_planet_noise[] = R"(
// A zero the vertex stage passes down as a flat input: loop bounds and the
// values the shaders branch on add it, so no compiler can see them as
// constants. Unrolled at every call site, the bake takes a software
// rasteriser minutes to compile; and a driver that specialises a shader on
// the uniform values it branches on (llvmpipe's Vulkan driver does) would
// compile a copy at every bind of the planet's uniform and never free it.
#ifdef TERVANIX_FRAGMENT
layout(location = TERVANIX_PLANET_ZERO) flat in int pn_zero;
#else
layout(location = TERVANIX_PLANET_ZERO) flat out int pn_zero;
#endif
int pn_count(int n) { return n + pn_zero; }
// The planet's class, the face being baked: uniform values seen through the zero.
uint pn_class() { return uint(planet.params.x + 0.5) + uint(pn_zero); }
uint pn_bake_face() { return uint(planet.bake.x + 0.5) + uint(pn_zero); }

// A hash without sines, so lattice coordinates in the thousands stay clean.
vec3 pn_hash33(vec3 p) {
    vec3 q = fract(p * vec3(0.1031, 0.1030, 0.0973));
    q += dot(q, q.yxz + 33.33);
    return fract((q.xxy + q.yxx) * q.zyx);
}

vec3 pn_gradient(vec3 cell, float seed) {
    vec3 g = pn_hash33(cell + vec3(0.618 * seed, 0.318 * seed, 0.113 * seed)) * 2.0 - 1.0;
    return g / max(length(g), 0.001);
}

// Perlin gradient noise, roughly -1..1.
float pn_gnoise(vec3 p, float seed) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float n000 = dot(pn_gradient(i, seed), f);
    float n100 = dot(pn_gradient(i + vec3(1, 0, 0), seed), f - vec3(1, 0, 0));
    float n010 = dot(pn_gradient(i + vec3(0, 1, 0), seed), f - vec3(0, 1, 0));
    float n110 = dot(pn_gradient(i + vec3(1, 1, 0), seed), f - vec3(1, 1, 0));
    float n001 = dot(pn_gradient(i + vec3(0, 0, 1), seed), f - vec3(0, 0, 1));
    float n101 = dot(pn_gradient(i + vec3(1, 0, 1), seed), f - vec3(1, 0, 1));
    float n011 = dot(pn_gradient(i + vec3(0, 1, 1), seed), f - vec3(0, 1, 1));
    float n111 = dot(pn_gradient(i + vec3(1, 1, 1), seed), f - vec3(1, 1, 1));
    float x00 = mix(n000, n100, u.x);
    float x10 = mix(n010, n110, u.x);
    float x01 = mix(n001, n101, u.x);
    float x11 = mix(n011, n111, u.x);
    return mix(mix(x00, x10, u.y), mix(x01, x11, u.y), u.z) * 1.6;
}

float pn_fbm(vec3 p, int octaves, float gain, float seed) {
    float amplitude = 0.5;
    float sum = 0.0;
    float norm = 0.0;
    vec3 q = p;
    for (int i = 0; i < pn_count(octaves); ++i) {
        sum += amplitude * pn_gnoise(q, seed + 17.0 * float(i));
        norm += amplitude;
        q = q * 2.02 + vec3(1.7, 9.2, 4.1);
        amplitude *= gain;
    }
    return sum / max(norm, 0.001);
}

float pn_ridged(vec3 p, int octaves, float seed) {
    float amplitude = 0.5;
    float weight = 1.0;
    float sum = 0.0;
    vec3 q = p;
    for (int i = 0; i < pn_count(octaves); ++i) {
        float n = 1.0 - abs(pn_gnoise(q, seed + 31.0 * float(i)));
        float r = n * n * weight;
        sum += r * amplitude;
        weight = clamp(2.0 * r, 0.0, 1.0);
        q = q * 2.1 + vec3(3.1, 1.3, 7.7);
        amplitude *= 0.5;
    }
    return clamp(sum, 0.0, 1.0);
}

// The distances to the nearest and second nearest feature points.
vec2 pn_worley(vec3 p, float seed) {
    float f1 = 8.0;
    float f2 = 8.0;
    vec3 cell = floor(p);
    vec3 local = fract(p);
    for (int z = -1; z <= pn_count(1); ++z)
        for (int y = -1; y <= pn_count(1); ++y)
            for (int x = -1; x <= pn_count(1); ++x) {
                vec3 g = vec3(x, y, z);
                vec3 o = pn_hash33(cell + g + seed);
                float d = length(g + o - local);
                if (d < f1) {
                    f2 = f1;
                    f1 = d;
                } else if (d < f2) {
                    f2 = d;
                }
            }
    return vec2(f1, f2);
}

vec3 pn_warp(vec3 p, float amount, float seed) {
    return p + amount * vec3(pn_fbm(p + vec3(0.0, 0.0, 5.2), 4, 0.5, seed + 3.0),
        pn_fbm(p + vec3(5.2, 1.3, 0.0), 4, 0.5, seed + 7.0),
        pn_fbm(p + vec3(1.3, 5.2, 2.8), 4, 0.5, seed + 11.0));
}

// The direction of a face texel, v growing downward, as cube sampling reads it.
vec3 pn_cube_dir(uint face, vec2 uv) {
    float s = 2.0 * uv.x - 1.0;
    float t = 2.0 * uv.y - 1.0;
    vec3 d;
    if (face == 0u) d = vec3(1.0, -t, -s);
    else if (face == 1u) d = vec3(-1.0, -t, s);
    else if (face == 2u) d = vec3(s, 1.0, t);
    else if (face == 3u) d = vec3(s, -1.0, -t);
    else if (face == 4u) d = vec3(s, -t, 1.0);
    else d = vec3(-s, -t, -1.0);
    return normalize(d);
}

vec3 pn_rotate(vec3 v, vec3 axis, float angle) {
    float c = cos(angle);
    float s = sin(angle);
    return v * c + cross(axis, v) * s + axis * dot(axis, v) * (1.0 - c);
}

vec3 pn_land_ramp(float t) {
    float x = 3.0 * clamp(t, 0.0, 1.0);
    if (x < 1.0)
        return mix(planet.land0.rgb, planet.land1.rgb, x);
    if (x < 2.0)
        return mix(planet.land1.rgb, planet.land2.rgb, x - 1.0);
    return mix(planet.land2.rgb, planet.land3.rgb, x - 2.0);
}
)";

// Paints one cube face per pass: albedo with height in alpha, and cloud and lava glow in the
// second target. Noise is sampled by direction on the unit sphere, not by face coordinates, so
// neighbouring faces meet without seams. Class 5 and above take the last branch. For class 0, sea
// 0.4 and height 0.7 give above = 0.3 / 0.6 = 0.5, the middle of the land ramp. Height must stay
// comparable with the sea level, because the draw decides from it where water lies. Latitude is
// |d.z|, since z is the spin axis in the draw shader as well.
char const k_planet_bake_shader[] = R"(
#ifdef TERVANIX_FRAGMENT
layout(location = 1) out vec4 out_aux;

void fs_main() {
    uint kind = pn_class();
    float seed = planet.params.y;
    float scale = planet.params.z;
    float sea = planet.liquid.w;
    vec3 d = pn_cube_dir(pn_bake_face(), v_uv);
    float lat = abs(d.z);
    float height = 0.5;
    vec3 albedo = planet.land1.rgb;
    float cloud = 0.0;
    float emissive = 0.0;
    if (kind == 0u) { // continents, ridged mountains, ice caps
        vec3 w = pn_warp(d * scale, 0.35, seed);
        float continents = 0.5 * pn_fbm(w, 8, 0.5, seed) + 0.5;
        float mountains = pn_ridged(2.5 * w + 3.0, 6, seed + 50.0);
        float coast = smoothstep(sea - 0.04, sea + 0.12, continents);
        height = mix(continents, continents + 0.35 * mountains, coast);
        float above = clamp((height - sea) / max(1.0 - sea, 0.05), 0.0, 1.0);
        albedo = pn_land_ramp(above);
        float cap = smoothstep(0.86, 0.94, lat + 0.35 * (height - sea) + 0.05 * pn_fbm(3.0 * d, 3, 0.5, seed + 9.0));
        albedo = mix(albedo, vec3(0.92, 0.95, 1.0), cap);
        float cover = 0.5 * pn_fbm(pn_warp(1.7 * scale * d + 11.0, 0.5, seed + 101.0), 6, 0.5, seed + 100.0) + 0.5;
        cloud = smoothstep(0.78 - 0.4 * planet.cloud.w, 0.9, cover);
    } else if (kind == 1u) { // dune bands and canyon networks
        vec3 w = pn_warp(d * scale, 0.55, seed);
        float base = 0.5 * pn_fbm(w, 7, 0.5, seed) + 0.5;
        float dunes = 0.5 + 0.5 * sin((0.7 * d.x + 0.3 * d.y + 0.35 * pn_fbm(w, 3, 0.5, seed + 5.0)) * scale * 40.0);
        vec2 f = pn_worley(3.0 * w, seed + 60.0);
        float cracks = smoothstep(0.0, 0.25, f.y - f.x);
        float province = smoothstep(0.4, 0.7, 0.5 * pn_fbm(0.9 * scale * d + 17.0, 4, 0.5, seed + 61.0) + 0.5);
        height = clamp(0.7 * base + 0.2 * dunes * cracks - 0.12 * (1.0 - cracks) * province, 0.0, 1.0);
        albedo = pn_land_ramp(height);
        float cover = 0.5 * pn_fbm(2.2 * scale * d + 31.0, 5, 0.5, seed + 100.0) + 0.5;
        cloud = smoothstep(0.62, 0.8, cover) * 2.0 * planet.cloud.w;
    } else if (kind == 2u) { // sheets with fissures and pressure ridges
        vec3 w = pn_warp(d * scale, 0.2, seed);
        float sheets = 0.5 * pn_fbm(w, 6, 0.45, seed) + 0.5;
        vec2 f = pn_worley(3.0 * w, seed + 70.0);
        float crack = 1.0 - smoothstep(0.0, 0.06, f.y - f.x);
        float ridge = 0.15 * pn_ridged(5.0 * w, 4, seed + 80.0);
        height = clamp(0.8 * sheets + ridge - 0.45 * crack, 0.0, 1.0);
        albedo = pn_land_ramp(height);
        float cover = 0.5 * pn_fbm(2.5 * scale * d + 41.0, 5, 0.5, seed + 100.0) + 0.5;
        cloud = smoothstep(0.7, 0.85, cover) * 3.0 * planet.cloud.w;
    } else if (kind == 3u) { // maria and crater fields
        float maria = 0.5 * pn_fbm(0.8 * scale * d, 5, 0.5, seed) + 0.5;
        float h = 0.6 * maria + 0.2;
        float frequency = 3.0 * scale;
        float amplitude = 0.35;
        for (int i = 0; i < pn_count(3); ++i) {
            float f1 = pn_worley(d * frequency + 7.0 * float(i), seed + 90.0 + float(i)).x;
            float rim = smoothstep(0.35, 0.45, f1) * (1.0 - smoothstep(0.45, 0.6, f1));
            float floor_depth = 1.0 - smoothstep(0.0, 0.4, f1);
            h = h - floor_depth * amplitude + 0.8 * rim * amplitude;
            frequency *= 2.3;
            amplitude *= 0.45;
        }
        height = clamp(h, 0.0, 1.0);
        albedo = pn_land_ramp(height);
    } else if (kind == 4u) { // basalt with glowing lava cracks
        vec3 w = pn_warp(d * scale, 0.3, seed);
        float basalt = 0.5 * pn_fbm(w, 7, 0.5, seed) + 0.5;
        vec2 f = pn_worley(2.5 * w, seed + 110.0);
        // cracks glow only where the crust is thin
        float province = smoothstep(0.45, 0.7, 0.5 * pn_fbm(0.8 * scale * d + 23.0, 4, 0.5, seed + 130.0) + 0.5);
        float lava = (1.0 - smoothstep(0.0, 0.035 + 0.03 * basalt, f.y - f.x)) * province;
        height = clamp(0.7 * basalt + 0.15 - 0.2 * lava, 0.0, 1.0);
        albedo = mix(pn_land_ramp(height), planet.glow.rgb, 0.6 * lava);
        emissive = lava;
        float cover = 0.5 * pn_fbm(2.0 * scale * d + 51.0, 5, 0.5, seed + 100.0) + 0.5;
        cloud = smoothstep(0.55, 0.75, cover) * 2.0 * planet.cloud.w;
    } else { // gas giant: warped latitude bands and vortex storms
        float swirl = pn_fbm(1.5 * scale * d, 5, 0.5, seed + 120.0);
        float band = 9.0 * scale * d.z + 0.5 * swirl;
        float raw = 0.5 * pn_fbm(vec3(band, 0.01 * seed, 0.0), 5, 0.65, seed) + 0.5;
        float bands = clamp(1.6 * (raw - 0.5) + 0.5, 0.0, 1.0);
        float storm = 0.0;
        for (int i = 0; i < pn_count(4); ++i) {
            vec3 centre = normalize(2.0 * pn_hash33(vec3(3.7 * float(i), seed, 1.0)) - 1.0);
            storm += 0.5 * (1.0 - smoothstep(0.05, 0.16, length(d - centre)));
        }
        height = clamp(0.85 * bands + 0.3 * storm, 0.0, 1.0);
        albedo = pn_land_ramp(height);
    }
    out_color = vec4(albedo, clamp(height, 0.0, 1.0));
    out_aux = vec4(clamp(cloud, 0.0, 1.0), clamp(emissive, 0.0, 1.0), 0.0, 1.0);
}
#endif
)";

// Makes one smaller mip from the level above it. It relies on a linear sampler and on a target
// exactly half the source's size: texel 0 of a 4-wide target has its centre at 0.125, which is
// position 1.0 in an 8-wide source, right between texels 0 and 1, so both weigh one half. The
// source is a plain 2D texture and there is one output, so a cube map needs a pass per face and
// level, larger levels first. All four channels are averaged alike, including the height kept in
// the surface map's alpha. `v_uv` and `out_color` come from the full-screen piece.
char const k_planet_mip_shader[] = R"(
layout(set = 0, binding = 0) uniform texture2D t_src;
layout(set = 0, binding = 1) uniform sampler s_lin;
#ifdef TERVANIX_FRAGMENT
// One bilinear tap at the destination texel centre averages four source texels.
void fs_main() { out_color = texture(sampler2D(t_src, s_lin), v_uv); }
#endif
)";

// Draws a planet by intersecting view rays with spheres inside a quad. A bound of 3 at distance 5
// gives a half-size of 3 / 0.8 = 3.75, the tangent cone's radius at the centre. The surface
// samples its cube maps before discarding a miss, since mip selection needs derivatives from
// neighbouring pixels. Relief comes from the baked height one texel away along two tangents. The
// shell lays rings, then atmosphere, then limb over the surface with premultiplied colour; ring
// points beyond the body's hit are skipped. Both write the depth of the point found, as the flat
// quad's own depth would be wrong.
char const k_planet_draw_shader[] = R"(
layout(set = 1, binding = 1) uniform textureCube surface_map;
layout(set = 1, binding = 2) uniform textureCube aux_map;
layout(set = 1, binding = 3) uniform sampler planet_sampler;

#ifdef TERVANIX_VERTEX
layout(location = 0) in vec4 center_radius;
layout(location = 1) in vec4 axis_spin;
layout(location = 2) in vec4 misc; // cloud spin, bounding radius
layout(location = 0) out vec3 v_p;
layout(location = 1) flat out vec4 v_center_radius;
layout(location = 2) flat out vec4 v_axis_spin;
layout(location = 3) flat out vec4 v_misc;

// One corner of a planet's quad at p, with the body's values passed on flat.
void emit_planet_vertex(vec3 p) {
    v_p = p;
    v_center_radius = center_radius;
    v_axis_spin = axis_spin;
    v_misc = misc;
    pn_zero = gl_VertexIndex >> 16; // the index is below 6
    gl_Position = frame.view_proj * vec4(p, 1.0);
}

// A quad facing the centre that holds the section of the tangent cone of a
// sphere of radius bound, so its silhouette is never clipped however close
// the eye is.
void planet_quad(float bound) {
    vec3 c = center_radius.xyz;
    float dist = max(length(c), 1.001 * bound);
    float ratio = min(bound / dist, 0.999);
    float half_size = bound / sqrt(1.0 - ratio * ratio);
    vec3 forward = c / dist;
    vec3 screen_up = normalize(unproject(vec3(0.0, 0.1, 0.5)) - unproject(vec3(0.0, 0.0, 0.5)));
    vec3 right = cross(forward, screen_up);
    if (dot(right, right) < 1e-6)
        right = cross(forward, vec3(1.0, 0.0, 0.0));
    right = normalize(right);
    vec3 up = cross(right, forward);
    vec2 corner = k_quad_corners[gl_VertexIndex];
    vec3 p = c + right * corner.x * half_size + up * corner.y * half_size;
    emit_planet_vertex(p);
}

// The world size of one pixel at unit distance from the eye.
float pixel_at_unit_distance() {
    vec3 o = unproject(vec3(0.0, 0.0, 0.5));
    return length(unproject(vec3(2.0 * frame.viewport.z, 0.0, 0.5)) - o) / max(length(o), 0.001);
}

// The surface is drawn only where the body itself is hit, so its quad holds
// the body's own sphere and a margin of a few pixels (a pixel whose centre
// hits the body writes every sample the quad covers): on a software
// rasteriser the shader runs for every covered pixel, and a ringed planet's
// bounding quad is four times the body's.
void vs_surface() {
    float r = center_radius.w;
    planet_quad(min(misc.y, r + 4.0 * pixel_at_unit_distance() * length(center_radius.xyz)));
}

// The shell: rings, atmosphere and limb in one quad, the one that holds the
// whole bounding sphere.
void vs_shell() { planet_quad(misc.y); }

#endif

#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec3 v_p;
layout(location = 1) flat in vec4 v_center_radius;
layout(location = 2) flat in vec4 v_axis_spin;
layout(location = 3) flat in vec4 v_misc;
layout(location = 0) out vec4 out_color;

// The closest-approach form stays stable at tens of kilometres in f32.
float hit_sphere(vec3 d, vec3 c, float r) {
    float b = dot(d, c);
    vec3 m = c - d * b;
    float disc = r * r - dot(m, m);
    if (disc < 0.0 || b < 0.0)
        return -1.0;
    return b - sqrt(disc);
}

// Column 2 is the spin axis, column 0 a fixed prime meridian.
mat3 body_basis(vec3 axis) {
    vec3 h = abs(axis.x) > 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 bx = normalize(cross(h, axis));
    vec3 by = cross(axis, bx);
    return mat3(bx, by, axis);
}

vec3 rotate_z(vec3 v, float angle) {
    float c = cos(angle);
    float s = sin(angle);
    return vec3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

vec3 to_body(vec3 n, mat3 basis, float spin) {
    return rotate_z(vec3(dot(n, basis[0]), dot(n, basis[1]), dot(n, basis[2])), -spin);
}

vec3 to_world(vec3 v, mat3 basis, float spin) { return basis * rotate_z(v, spin); }

// The world size of one pixel at distance t.
float pixel_size_at(float t) {
    vec3 o = unproject(vec3(0.0, 0.0, 0.5));
    vec3 dx = unproject(vec3(2.0 * frame.viewport.z, 0.0, 0.5)) - o;
    return length(dx) * t / max(length(o), 0.001);
}

// The rings' density at `ratio` (distance from the centre over the radius):
// banded with gaps, fine grain on top, soft at both edges.
float ring_density(float ratio, float inner, float outer, float seed) {
    float t = (ratio - inner) / max(outer - inner, 0.001);
    if (t < 0.0 || t > 1.0)
        return 0.0;
    float edge = smoothstep(0.0, 0.05, t) * (1.0 - smoothstep(0.92, 1.0, t));
    float bands = 0.5 * pn_fbm(vec3(24.0 * t, 0.37 * seed, 2.0), 3, 0.6, seed + 200.0) + 0.5;
    float fine = 0.5 * pn_gnoise(vec3(90.0 * t, 0.11 * seed, 3.0), seed + 210.0) + 0.5;
    float gaps = smoothstep(0.42, 0.5, bands);
    return edge * gaps * (0.25 + 0.55 * bands) * (0.6 + 0.4 * fine) * 0.6; // rings stay translucent
}

float shadowed_by_sphere(vec3 p, vec3 c, float r, vec3 l) {
    vec3 to_c = c - p;
    float b = dot(l, to_c);
    if (b < 0.0)
        return 0.0;
    return 1.0 - smoothstep(0.97 * r, 1.03 * r, length(to_c - l * b));
}

float ring_shadow(vec3 p, vec3 c, float r, vec3 axis, vec3 l) {
    if (planet.ring.w < 0.5 || abs(dot(l, axis)) < 1e-4)
        return 0.0;
    float t = dot(c - p, axis) / dot(l, axis);
    if (!(t > 0.0))
        return 0.0;
    return 0.85 * ring_density(length(p + l * t - c) / r, planet.params.w, planet.params2.x, planet.params.y);
}

float depth_of(vec3 p) {
    vec4 clip = frame.view_proj * vec4(p, 1.0);
    return clip.z / clip.w;
}

// The body, shaded where the pixel's ray hits it. A body without rings is
// drawn with `with_rings` false: its shadow then folds away when the shader
// is compiled, where a software rasteriser would otherwise work it out for
// every pixel and throw it away.
void planet_surface(bool with_rings) {
    uint kind = pn_class();
    float seed = planet.params.y;
    float scale = planet.params.z;
    float sea = planet.liquid.w;
    vec3 c = v_center_radius.xyz;
    float r = v_center_radius.w;
    vec3 d = normalize(v_p);
    float t = hit_sphere(d, c, r);
    bool hit = t >= 0.0;
    // A missed pixel still shades a fallback distance so every texture
    // sample stays in uniform control flow; the discard comes last.
    float ts = hit ? t : max(length(c) - r, 0.001);
    vec3 p = d * ts;
    vec3 n = normalize(p - c);
    vec3 axis = normalize(v_axis_spin.xyz);
    mat3 basis = body_basis(axis);
    vec3 body = to_body(n, basis, v_axis_spin.w);
    vec3 l = normalize(frame.star_dir.xyz);
    vec3 star = frame.star_color.rgb;

    vec4 surface = texture(samplerCube(surface_map, planet_sampler), body);
    vec4 aux = texture(samplerCube(aux_map, planet_sampler), body);
    float cloud_t = hit_sphere(d, c, 1.01 * r);
    vec3 cloud_point = d * (cloud_t >= 0.0 ? cloud_t : ts);
    vec3 cloud_dir = to_body(normalize(cloud_point - c), basis, v_misc.x);
    float cloud_sample = texture(samplerCube(aux_map, planet_sampler), cloud_dir).r;
    vec3 cloud_shadow_dir = to_body(normalize(n + 0.02 * l), basis, v_misc.x);
    float cloud_shadow = texture(samplerCube(aux_map, planet_sampler), cloud_shadow_dir).r;

    float texel = 2.0 / max(planet.params2.y, 8.0);
    vec3 pole = abs(body.z) > 0.99 ? vec3(1.0, 0.0, 0.0) : vec3(0.001, 0.0, 1.0);
    vec3 e1 = normalize(cross(body, pole));
    vec3 e2 = cross(body, e1);
    float h0 = surface.a;
    vec3 b1 = normalize(body + texel * e1);
    vec3 b2 = normalize(body + texel * e2);
    float h1 = texture(samplerCube(surface_map, planet_sampler), b1).a;
    float h2 = texture(samplerCube(surface_map, planet_sampler), b2).a;
    vec3 ambient = 0.15 * texture(samplerCube(irradiance_map, env_sampler), n).rgb;

    // live detail fades as a pixel grows past the detail wavelength
    float px = pixel_size_at(ts);
    float weight = 1.0 - smoothstep(0.002 * r, 0.01 * r, px);
    float detail = weight * pn_fbm(40.0 * scale * body + seed, 2, 0.5, seed + 300.0);

    float liquid = (kind == 0u && h0 < sea) ? 1.0 : 0.0;
    float depth_below = clamp((sea - h0) / max(sea, 0.05), 0.0, 1.0);
    vec3 water = mix(1.4 * planet.liquid.rgb, 0.5 * planet.liquid.rgb, depth_below) * (1.0 + 0.12 * detail);
    vec3 albedo = mix(surface.rgb * (1.0 + 0.25 * detail), water, liquid);

    // gas giants' height is band contrast and casts no relief
    float relief = (kind >= 5u ? 0.0 : 1.0) * (1.0 - liquid);
    vec2 slope = 20.0 * relief * vec2(h1 - h0, h2 - h0);
    vec3 we1 = normalize(to_world(e1, basis, v_axis_spin.w));
    vec3 we2 = normalize(to_world(e2, basis, v_axis_spin.w));
    vec3 sn = normalize(n - we1 * slope.x - we2 * slope.y + (we1 + we2) * 0.08 * detail * relief);

    vec3 v = -d;
    float ndl = dot(sn, l);
    float wrap = clamp((ndl + 0.1) / 1.1, 0.0, 1.0);
    float sun = wrap * (1.0 - 0.6 * cloud_shadow) * (1.0 - (with_rings ? ring_shadow(p, c, r, axis, l) : 0.0));
    vec3 h = normalize(v + l);
    float ice = kind == 2u ? 1.0 : 0.0;
    float roughness = mix(0.08, 0.3, ice);
    float mask = max(liquid, 0.35 * ice);
    float a2 = roughness * roughness * roughness * roughness;
    float nh = max(dot(sn, h), 0.0);
    float dd = nh * nh * (a2 - 1.0) + 1.0;
    float specular = min(a2 / (PI * dd * dd) * 0.25 * mask * max(ndl, 0.0), 3.0);

    vec3 color = albedo * star * sun / PI + albedo * ambient + star * specular * sun / PI
        + planet.glow.rgb * planet.glow.w * aux.g * (1.0 + 0.5 * detail);
    float cloud_alpha = clamp(cloud_sample * (1.0 + 0.3 * detail), 0.0, 1.0);
    vec3 lit_clouds = planet.cloud.rgb * (star * (0.9 * wrap + 0.1) / PI + ambient);
    color = mix(color, lit_clouds, cloud_alpha);
    float view_path = clamp(1.0 - dot(n, v), 0.0, 1.0);
    float haze = planet.atmosphere.w * (0.25 * view_path * view_path + 0.05) * wrap;
    color = mix(color, planet.atmosphere.rgb * star * 0.5 / PI, haze);

    if (!hit)
        discard;
    out_color = vec4(color, 1.0);
    gl_FragDepth = depth_of(p);
}

void fs_surface() { planet_surface(true); }
void fs_surface_without_rings() { planet_surface(false); }

// The shell, premultiplied over the frame in one pass: the rings, the
// atmosphere over them and the limb feather over both.
void fs_shell() {
    vec3 d = normalize(v_p);
    vec3 c = v_center_radius.xyz;
    float r = v_center_radius.w;
    vec3 axis = normalize(v_axis_spin.xyz);
    vec3 l = normalize(frame.star_dir.xyz);
    vec3 star = frame.star_color.rgb;
    float b = dot(d, c);
    vec3 m = c - d * b;
    float surface_t = hit_sphere(d, c, r);
    vec3 color = vec3(0.0);
    float alpha = 0.0;
    float depth_distance = max(b, 0.001);

    if (planet.ring.w > 0.5 && abs(dot(d, axis)) > 1e-5) {
        float t = dot(c, axis) / dot(d, axis);
        // a ring point behind the body is hidden
        if (t > 0.0 && (surface_t < 0.0 || t <= surface_t)) {
            float density = ring_density(length(d * t - c) / r, planet.params.w, planet.params2.x, planet.params.y);
            if (density > 0.0) {
                float facing = dot(axis, l) * dot(axis, -d);
                float lit = (facing > 0.0 ? 1.0 : 0.3) * (0.3 + 0.7 * abs(dot(axis, l)));
                float transmit = 0.6 * pow(max(dot(d, l), 0.0), 8.0);
                float shadow = 1.0 - shadowed_by_sphere(d * t, c, r, l);
                color = planet.ring.rgb * star * (lit + transmit) * shadow / PI * density;
                alpha = density;
                depth_distance = t;
            }
        }
    }

    if (planet.atmosphere.w > 0.0) {
        float big_r = r * (1.0 + 0.02 + 0.03 * planet.atmosphere.w);
        float entry = hit_sphere(d, c, big_r);
        if (entry >= 0.0) {
            float exit_t = surface_t >= 0.0 ? surface_t : b + sqrt(max(big_r * big_r - dot(m, m), 0.0));
            float thickness = big_r - r;
            float step_length = max(exit_t - entry, 0.0) / 8.0;
            float phase = 0.75 * (1.0 + dot(d, l) * dot(d, l));
            vec3 scatter = vec3(0.0);
            float optical = 0.0;
            for (int i = 0; i < pn_count(8); ++i) {
                vec3 s = d * (entry + (float(i) + 0.5) * step_length);
                float height = length(s - c) - r;
                float density = exp(-max(height, 0.0) / (0.25 * thickness));
                float sun = clamp(1.2 * dot(normalize(s - c), l) + 0.25, 0.0, 1.0);
                float segment = density * step_length / thickness;
                scatter += planet.atmosphere.rgb * sun * segment * exp(-optical) * 0.25;
                optical += 1.5 * segment;
            }
            float alpha_a = clamp(1.0 - exp(-optical), 0.0, 1.0) * planet.atmosphere.w;
            vec3 atmosphere_color = scatter * star * phase * planet.atmosphere.w * 0.9 / PI;
            color = color * (1.0 - alpha_a) + atmosphere_color;
            alpha = alpha * (1.0 - alpha_a) + alpha_a;
            depth_distance = min(depth_distance, entry);
        }
    }

    // Fragment discard is not multisampled: airless silhouettes get a soft
    // edge of 1.5 pixels here.
    float miss = length(m) - r;
    if (surface_t < 0.0 && miss >= 0.0) {
        float px = pixel_size_at(max(b, 0.001));
        float feather = 1.0 - smoothstep(0.0, 1.5 * px, miss);
        if (feather > 0.0) {
            float sun = clamp(0.5 * dot(normalize(m), l) + 0.5, 0.0, 1.0);
            vec3 rim = planet.land1.rgb * star * sun * 0.5 / PI;
            color = color * (1.0 - feather) + rim * feather;
            alpha = alpha * (1.0 - feather) + feather;
            depth_distance = min(depth_distance, max(b, 0.001));
        }
    }

    if (alpha <= 0.001)
        discard;
    out_color = vec4(color, alpha);
    gl_FragDepth = depth_of(d * depth_distance);
}
#endif
)";

// A glowing dot on a quad facing the screen, six vertices per instance. The size in pos.w is the
// full width, hence the division by 2 against corners at -1 and 1. The falloff is 1 minus the
// squared distance from the centre, then squared: 1 in the middle, 0.5625 halfway out and 0 from
// the inscribed circle outward, where the max stops the corners' value of -1 from turning positive
// when squared. Those corners are written as black, not discarded, which leaves the image
// unchanged only under additive blending. The intensity may exceed 1, as the target is HDR.
char const k_particle_shader[] = R"(
#ifdef TERVANIX_VERTEX
layout(location = 0) in vec4 pos;   // camera-relative position, size
layout(location = 1) in vec4 color; // rgb, intensity
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;

void vs_main() {
    vec3 right, up;
    screen_axes(right, up);
    vec2 corner = k_quad_corners[gl_VertexIndex];
    vec3 p = pos.xyz + (right * corner.x + up * corner.y) * pos.w / 2.0;
    v_uv = corner;
    v_color = color;
    gl_Position = frame.view_proj * vec4(p, 1.0);
}
#endif
#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;
void fs_main() {
    float falloff = max(0.0, 1.0 - dot(v_uv, v_uv));
    out_color = vec4(v_color.rgb * v_color.w * falloff * falloff, 1.0);
}
#endif
)";

char const k_shield_shader[] = R"(
#ifdef TERVANIX_VERTEX
layout(location = 0) in vec3 unit_position;
layout(location = 1) in vec4 center_radius;
layout(location = 2) in vec4 color_charge;
layout(location = 3) in vec4 hit_age;
layout(location = 4) in vec4 params; // seed, collapse, recharge, visibility
layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_normal;
layout(location = 2) flat out vec4 v_center_radius;
layout(location = 3) out vec4 v_color_charge;
layout(location = 4) out vec4 v_hit_age;
layout(location = 5) out vec4 v_params;
void vs_main() {
    vec3 world = center_radius.xyz + unit_position * center_radius.w;
    v_world = world;
    v_normal = normalize(unit_position);
    v_center_radius = center_radius;
    v_color_charge = color_charge;
    v_hit_age = hit_age;
    v_params = params;
    gl_Position = frame.view_proj * vec4(world, 1.0);
}
#endif
#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_normal;
layout(location = 2) flat in vec4 v_center_radius;
layout(location = 3) in vec4 v_color_charge;
layout(location = 4) in vec4 v_hit_age;
layout(location = 5) in vec4 v_params;
layout(location = 0) out vec4 out_color;

// Bright lines on a hexagonal lattice.
float cellular_line(vec2 p) {
    vec2 skewed = vec2(p.x * 0.8660254, p.y + p.x * 0.5);
    float edge = max(abs(fract(skewed.x) - 0.5), abs(fract(skewed.y) - 0.5));
    return smoothstep(0.43, 0.49, edge);
}

void fs_main() {
    vec3 n = normalize(v_normal);
    bool camera_inside = length(v_center_radius.xyz) < v_center_radius.w;
    // From outside only the near half is seen, from inside only the inner surface.
    if (camera_inside == gl_FrontFacing)
        discard;
    vec3 view = normalize(-v_world);
    vec3 view_normal = camera_inside ? -n : n;
    float facing = clamp(dot(view_normal, view), 0.0, 1.0);
    float rim = pow(1.0 - facing, 2.6);
    float seed = v_params.x;
    float time = frame.params.y;
    float charge = clamp(v_color_charge.w, 0.0, 1.0);
    float collapse = clamp(v_params.y, 0.0, 1.0);
    float recharge_amount = clamp(v_params.z, 0.0, 1.0);
    float visibility = clamp(v_params.w, 0.0, 1.0);
    float cells = max(cellular_line(n.xy * 6.0 + vec2(seed, seed * 0.37)),
        max(cellular_line(n.yz * 6.0 + vec2(seed * 0.53, seed)), cellular_line(n.zx * 6.0 + vec2(seed * 0.79, seed * 0.23))));
    vec3 d = normalize(v_hit_age.xyz);
    float age = v_hit_age.w;
    float hit_distance = sqrt(max(0.0, 2.0 * (1.0 - dot(n, d)))); // chord on the unit sphere
    float hit_live = 1.0 - smoothstep(0.18, 0.72, age);
    float ring_distance = abs(hit_distance - age * 2.8);
    float hit_ring = (1.0 - smoothstep(0.035, 0.12, ring_distance)) * hit_live;
    float hit_core = pow(max(dot(n, d), 0.0), 22.0) * hit_live;
    float recharge_phase = abs(fract(n.z * 2.3 - time * 0.85 + seed) - 0.5);
    float recharge_band = (1.0 - smoothstep(0.035, 0.13, recharge_phase)) * recharge_amount;
    float low_charge = 1.0 - smoothstep(0.12, 0.42, charge);
    float collapse_flicker = fract(seed * 13.7 + time * 11.0) >= 0.42 ? 1.0 : 0.0;
    float energy = smoothstep(0.0, 0.07, charge);
    float shell = energy * (rim * (0.09 + low_charge * 0.08) + cells * 0.018);
    float impact = hit_ring * 0.52 + hit_core * 0.7;
    float recharge = recharge_band * (0.16 + rim * 0.2);
    float breaking = collapse * (rim * 0.32 + cells * (0.08 + collapse_flicker * 0.12));
    float alpha = clamp(visibility * (shell + impact + recharge + breaking), 0.0, 0.72);
    float brightness = 1.8 + impact * 8.0 + recharge * 3.0 + breaking * 5.0;
    // a weak shield shifts toward orange
    vec3 field = mix(v_color_charge.rgb, vec3(1.0, 0.44, 0.08), low_charge * 0.82);
    out_color = vec4(field * alpha * brightness, alpha);
}
#endif
)";

// Rasterising the box merely picks the pixels to test; the surface comes from the depth texture.
// The largest sample is unprojected, carried into box space by the inverse from the instance
// record, and dropped when it lies outside -1..1 with a small margin for rounding. Depth 0 means
// nothing was drawn there. A local point (0, 0.5, -0.5) reads uv (0.75, 0.75). The frame block
// declares just the two leading matrices, so they must stay first in the buffer. Colour is not
// premultiplied, matching the pipeline's alpha blending, and no lighting is applied. The bindings
// follow the material layout, including textures that are not sampled here.
char const k_decal_shader[] = R"(
#extension GL_EXT_samplerless_texture_functions : require
layout(set = 0, binding = 0) uniform FrameUniform {
    mat4 view_proj;
    mat4 inv_view_proj;
} frame;
layout(set = 1, binding = 0) uniform MaterialUniform {
    vec4 base_color;
    vec4 emissive;
    vec4 params;
} material;
#ifdef TERVANIX_VERTEX
layout(location = 0) in vec3 pos;
layout(location = 1) in vec4 m0;
layout(location = 2) in vec4 m1;
layout(location = 3) in vec4 m2;
layout(location = 4) in vec4 m3;
layout(location = 5) in vec4 i0;
layout(location = 6) in vec4 i1;
layout(location = 7) in vec4 i2;
layout(location = 8) in vec4 i3;
layout(location = 0) flat out vec4 v_i0;
layout(location = 1) flat out vec4 v_i1;
layout(location = 2) flat out vec4 v_i2;
layout(location = 3) flat out vec4 v_i3;
void vs_main() {
    v_i0 = i0;
    v_i1 = i1;
    v_i2 = i2;
    v_i3 = i3;
    gl_Position = frame.view_proj * mat4(m0, m1, m2, m3) * vec4(pos, 1.0);
}
#endif
#ifdef TERVANIX_FRAGMENT
#if TERVANIX_DEPTH_SAMPLES > 1
layout(set = 0, binding = 1) uniform texture2DMS scene_depth;
#else
layout(set = 0, binding = 1) uniform texture2D scene_depth;
#endif
layout(set = 1, binding = 1) uniform texture2D t_base;
layout(set = 1, binding = 2) uniform texture2D t_mr;
layout(set = 1, binding = 3) uniform texture2D t_normal;
layout(set = 1, binding = 4) uniform texture2D t_emissive;
layout(set = 1, binding = 5) uniform sampler s_mat;
layout(location = 0) flat in vec4 v_i0;
layout(location = 1) flat in vec4 v_i1;
layout(location = 2) flat in vec4 v_i2;
layout(location = 3) flat in vec4 v_i3;
layout(location = 0) out vec4 out_color;
void fs_main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float depth = 0.0; // reversed depth: the largest sample is the nearest surface
#if TERVANIX_DEPTH_SAMPLES > 1
    for (int s = 0; s < TERVANIX_DEPTH_SAMPLES; ++s)
        depth = max(depth, texelFetch(scene_depth, pixel, s).r);
    vec2 size = vec2(textureSize(scene_depth));
#else
    depth = texelFetch(scene_depth, pixel, 0).r;
    vec2 size = vec2(textureSize(scene_depth, 0));
#endif
    if (depth <= 0.0)
        discard;
    vec2 ndc = vec2(float(pixel.x) / size.x * 2.0 - 1.0, 1.0 - float(pixel.y) / size.y * 2.0);
    vec4 p = frame.inv_view_proj * vec4(ndc, depth, 1.0);
    vec3 local = (mat4(v_i0, v_i1, v_i2, v_i3) * vec4(p.xyz / p.w, 1.0)).xyz;
    if (any(greaterThan(abs(local), vec3(1.001))))
        discard;
    vec2 uv = vec2(local.y * 0.5 + 0.5, -local.z * 0.5 + 0.5);
    vec4 base = texture(sampler2D(t_base, s_mat), uv) * material.base_color;
    vec3 emissive = texture(sampler2D(t_emissive, s_mat), uv).rgb * material.emissive.rgb;
    out_color = vec4(base.rgb + emissive, base.a);
}
#endif
)";

// Marches eight steps through a sphere of gas, from where the ray enters to where it leaves. The
// quad is a tenth wider than the radius to leave room around the outline. Density is multiplied by
// (1 - |local|²)², so it falls to 0 at the sphere's surface and no hard rim shows. Opacity uses
// the step length over the radius, so a cloud looks equally dense at any size. Samples are
// gathered front to back, each weighted by what still shines through: two samples of 0.5 give
// alpha 0.5, then 0.75. The result is premultiplied. The seed moves the noise, so clouds differ,
// and time drifts it slowly.
char const k_gas_shader[] = R"(
#ifdef TERVANIX_VERTEX
layout(location = 0) in vec4 center;
layout(location = 1) in vec4 color;
layout(location = 2) in vec4 params;
layout(location = 0) out vec3 v_p;
layout(location = 1) flat out vec4 v_center;
layout(location = 2) flat out vec4 v_color;
layout(location = 3) flat out vec4 v_params;
void vs_main() {
    vec3 right, up;
    screen_axes(right, up);
    vec2 corner = k_quad_corners[gl_VertexIndex];
    float half_size = center.w * 1.1;
    vec3 p = center.xyz + right * corner.x * half_size + up * corner.y * half_size;
    v_p = p;
    v_center = center;
    v_color = color;
    v_params = params;
    gl_Position = frame.view_proj * vec4(p, 1.0);
}
#endif
#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec3 v_p;
layout(location = 1) flat in vec4 v_center;
layout(location = 2) flat in vec4 v_color;
layout(location = 3) flat in vec4 v_params;
layout(location = 0) out vec4 out_color;

float hash3(vec3 p3) {
    vec3 p = fract(p3 * 0.1031);
    p += dot(p, p.zyx + 31.32);
    return fract((p.x + p.y) * p.z);
}

float vnoise(vec3 p) {
    vec3 i = floor(p);
    vec3 f = fract(p);
    vec3 u = f * f * (3.0 - 2.0 * f);
    float x00 = mix(hash3(i), hash3(i + vec3(1, 0, 0)), u.x);
    float x10 = mix(hash3(i + vec3(0, 1, 0)), hash3(i + vec3(1, 1, 0)), u.x);
    float x01 = mix(hash3(i + vec3(0, 0, 1)), hash3(i + vec3(1, 0, 1)), u.x);
    float x11 = mix(hash3(i + vec3(0, 1, 1)), hash3(i + vec3(1, 1, 1)), u.x);
    return mix(mix(x00, x10, u.y), mix(x01, x11, u.y), u.z);
}

float fbm(vec3 p) {
    float sum = 0.0;
    float amplitude = 0.5;
    vec3 q = p;
    for (int i = 0; i < 3; ++i) {
        sum += amplitude * vnoise(q);
        q = q * 2.03 + vec3(1.7, 9.2, 4.1);
        amplitude *= 0.5;
    }
    return sum;
}

void fs_main() {
    vec3 d = normalize(v_p);
    vec3 c = v_center.xyz;
    float r = v_center.w;
    float b = dot(d, c);
    float disc = b * b - dot(c, c) + r * r;
    if (disc < 0.0)
        discard;
    float s = sqrt(disc);
    float t0 = max(b - s, 0.0); // from inside the cloud the march starts at the eye
    float t1 = b + s;
    if (t1 <= t0)
        discard;
    float time = frame.params.y;
    float seed = v_params.x;
    float fill = v_color.w;
    float dt = (t1 - t0) / 8.0;
    float alpha = 0.0;
    vec3 col = vec3(0.0);
    for (int k = 0; k < 8; ++k) {
        float t = t0 + (float(k) + 0.5) * dt;
        vec3 local = (d * t - c) / r;
        float edge = max(0.0, 1.0 - dot(local, local));
        float n = fbm(local * 2.5 + vec3(seed, seed * 0.7, seed * 1.3) + vec3(time * 0.02, time * 0.013, 0.0));
        float density = smoothstep(0.35, 0.75, n) * edge * edge * fill;
        float a = 1.0 - exp(-density * dt / r * 4.0);
        float lit = 0.55 + 0.45 * max(0.0, dot(normalize(local + vec3(0.0, 0.0, 0.001)), frame.star_dir.xyz));
        col += (1.0 - alpha) * a * v_color.rgb * lit;
        alpha += (1.0 - alpha) * a;
    }
    out_color = vec4(col, alpha);
}
#endif
)";

// A flat strip from a to b, turned about its own axis toward the eye. Corner x runs 0 to 1 along
// the beam and corner y is -1 or 1 across it, times half the width in a.w. The cross product
// vanishes when the beam points straight at the eye; the z axis then stands in, since normalising
// a zero vector is undefined. For the same reason a and b must differ. Brightness across is a
// narrow core over a wide glow: 3.5 in the middle, about 0.82 halfway out, 0 at the edge. It fades
// over the first 3% and the last 8% of the length. Alpha is 1, so it needs additive blending to
// glow.
char const k_beam_shader[] = R"(
#ifdef TERVANIX_VERTEX
layout(location = 0) in vec4 a;     // start, width
layout(location = 1) in vec4 b;     // end
layout(location = 2) in vec4 color; // rgb, intensity
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out vec4 v_color;
const vec2 k_corners[6] = vec2[](vec2(0, -1), vec2(0, 1), vec2(1, -1), vec2(1, -1), vec2(0, 1), vec2(1, 1));
void vs_main() {
    vec3 axis = b.xyz - a.xyz;
    vec3 mid = (a.xyz + b.xyz) * 0.5;
    // widens perpendicular to the beam and to the view ray from the eye
    vec3 side = cross(normalize(axis), normalize(mid));
    side = length(side) < 1e-4 ? vec3(0.0, 0.0, 1.0) : normalize(side);
    vec2 corner = k_corners[gl_VertexIndex];
    vec3 p = a.xyz + axis * corner.x + side * (a.w * 0.5 * corner.y);
    v_uv = corner;
    v_color = color;
    gl_Position = frame.view_proj * vec4(p, 1.0);
}
#endif
#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in vec4 v_color;
layout(location = 0) out vec4 out_color;
void fs_main() {
    float across = 1.0 - v_uv.y * v_uv.y;
    float core = pow(max(across, 0.0), 6.0) * 3.0 + across * across * 0.5;
    float ends = smoothstep(0.0, 0.03, v_uv.x) * (1.0 - smoothstep(0.92, 1.0, v_uv.x));
    out_color = vec4(v_color.rgb * v_color.w * core * ends, 1.0);
}
#endif
)";

// A glowing mesh whose texture flickers. Locations 0 to 3 are the mesh vertex; normal and tangent
// are declared but not read, which keeps the numbering of the full vertex layout. Locations 4 to 9
// come from the instance. The piece needs `frame` and a two-dimensional vnoise declared ahead of
// it. Two noise layers scroll along v at different speeds, 4/6 and 9/12 of the texture per unit of
// time, so their product does not visibly repeat; a product of 0 gives 0.75 and of 1 gives 1.25.
// The seed shifts the layers so that instances do not flicker together. A slot glow of 0 makes the
// mesh black.
char const k_flare_shader[] = R"(
layout(set = 1, binding = 0) uniform MaterialUniform {
    vec4 base_color;
    vec4 emissive;
    vec4 params;
} material;
layout(set = 2, binding = 0) uniform Slot { float glow; float _p0; float _p1; float _p2; } slot;
#ifdef TERVANIX_VERTEX
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 tangent;
layout(location = 3) in vec2 uv;
layout(location = 4) in vec4 m0;
layout(location = 5) in vec4 m1;
layout(location = 6) in vec4 m2;
layout(location = 7) in vec4 m3;
layout(location = 8) in vec4 color;
layout(location = 9) in vec4 params;
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out vec4 v_color;
layout(location = 2) flat out float v_seed;
void vs_main() {
    v_uv = uv;
    v_color = color;
    v_seed = params.x;
    gl_Position = frame.view_proj * mat4(m0, m1, m2, m3) * vec4(position, 1.0);
}
#endif
#ifdef TERVANIX_FRAGMENT
layout(set = 1, binding = 1) uniform texture2D t_base;
layout(set = 1, binding = 2) uniform texture2D t_mr;
layout(set = 1, binding = 3) uniform texture2D t_normal;
layout(set = 1, binding = 4) uniform texture2D t_emissive;
layout(set = 1, binding = 5) uniform sampler s_mat;
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in vec4 v_color;
layout(location = 2) flat in float v_seed;
layout(location = 0) out vec4 out_color;
void fs_main() {
    vec4 mask = texture(sampler2D(t_base, s_mat), v_uv) * material.base_color;
    float t = frame.params.y;
    float first = vnoise(vec2(v_uv.x * 3.0 + v_seed, v_uv.y * 6.0 - t * 4.0));
    float second = vnoise(vec2(v_uv.x * 7.0 + v_seed * 3.0, v_uv.y * 12.0 - t * 9.0));
    float flicker = 0.75 + 0.5 * first * second;
    out_color = vec4(mask.rgb * mask.a * v_color.rgb * v_color.a * slot.glow * flicker, 1.0);
}
#endif
)";

// Draws a point or a streak whose width is in pixels, whatever its distance. Head and tail are
// projected, and the quad is laid out on screen between them with a round cap at both ends. A
// 20-pixel trail with size 4 has half-width 2 and half-segment 5, so uv.x spans -6 to 6: 12 pixels
// each way, 10 of trail and 2 of cap. Without a trail, or with its tail behind the eye, it becomes
// a disc. The 0.35 minimum keeps tiny points from slipping between pixels. Multiplying by w
// cancels the later divide. Twinkle stays within 0.76 to 1, at a rate set by the seed.
char const k_backdrop_shader[] = R"(
#ifdef TERVANIX_VERTEX
layout(location = 0) in vec4 pos_size;
layout(location = 1) in vec4 trail_seed;
layout(location = 2) in vec4 color_intensity;
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out float v_half_segment;
layout(location = 2) flat out vec4 v_color;
layout(location = 3) flat out float v_seed;
void vs_main() {
    vec2 c = k_quad_corners[gl_VertexIndex];
    vec4 head_clip = frame.view_proj * vec4(pos_size.xyz, 1.0);
    if (head_clip.w <= 0.0001) { // behind the eye: outside the clip volume, no colour
        gl_Position = vec4(2.0, 2.0, 0.0, 1.0);
        v_uv = vec2(0.0);
        v_half_segment = 0.0;
        v_color = vec4(0.0);
        v_seed = 0.0;
        return;
    }
    vec2 head_ndc = head_clip.xy / head_clip.w;
    vec2 tail_ndc = head_ndc;
    if (dot(trail_seed.xyz, trail_seed.xyz) > 0.000001) {
        vec4 tail_clip = frame.view_proj * vec4(pos_size.xyz + trail_seed.xyz, 1.0);
        if (tail_clip.w > 0.0001)
            tail_ndc = tail_clip.xy / tail_clip.w;
    }
    vec2 axis_px = (tail_ndc - head_ndc) * frame.viewport.xy * 0.5;
    float len = length(axis_px);
    vec2 axis = len > 0.001 ? axis_px / len : vec2(1.0, 0.0);
    vec2 perpendicular = vec2(-axis.y, axis.x);
    float half_width = max(pos_size.w * 0.5, 0.35);
    float half_segment = (len * 0.5) / half_width;
    vec2 uv = vec2(c.x * (half_segment + 1.0), c.y);
    vec2 offset_px = axis * uv.x * half_width + perpendicular * uv.y * half_width;
    vec2 ndc = (head_ndc + tail_ndc) * 0.5 + offset_px * vec2(2.0 * frame.viewport.z, 2.0 * frame.viewport.w);
    // the whole streak takes the head's depth
    gl_Position = vec4(ndc * head_clip.w, head_clip.z, head_clip.w);
    v_uv = uv;
    v_half_segment = half_segment;
    v_color = color_intensity;
    v_seed = trail_seed.w;
}
#endif
#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) flat in float v_half_segment;
layout(location = 2) flat in vec4 v_color;
layout(location = 3) flat in float v_seed;
layout(location = 0) out vec4 out_color;
void fs_main() {
    vec2 capsule = vec2(max(abs(v_uv.x) - v_half_segment, 0.0), v_uv.y);
    float distance = length(capsule);
    if (distance > 1.0)
        discard;
    float glow = (1.0 - distance * distance) * (1.0 - distance * distance);
    float frequency = 0.65 + fract(v_seed * 0.6180339) * 0.9;
    float twinkle = 0.88 + 0.12 * cos(frame.params.y * frequency + v_seed * 6.2831853);
    out_color = vec4(v_color.rgb * v_color.w * glow * twinkle, 1.0);
}
#endif
)";

} // namespace tervanix::engine
