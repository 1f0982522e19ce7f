/*
 * Holds the GLSL of the mesh, sky, shadow, bloom and tone-mapping passes as text pieces, and
 * builds shader modules and buffers from it. compose_shader joins a version line, the caller's
 * defines and the chosen pieces into one text, which create_render_module hands to the device with
 * its entry points. One text carries both stages, split by TERVANIX_VERTEX and TERVANIX_FRAGMENT.
 * Pieces lean on names declared by others, so a prelude or input piece must come before the shader
 * that uses it. Setup errors have a fatal path that prints a message and aborts.
 */
#include "engine/render_shaders.h"

#include "engine/gpu.h"

#include <cstdio>
#include <cstdlib>

namespace tervanix::engine {

// GLSL wants the version directive ahead of everything but comments and white space, so it stands
// apart and no piece may carry its own. The newline lets the first define start on its own line.
char const k_shader_version[] = "#version 450\n";

// Set 0 for shaders that see the frame; the C++ structs behind these blocks must match them field
// by field. The shadow bias grows from 1 times on a surface facing the star to 3 times on one
// edge-on to it. A local light's strength is (1 - f * f) squared over distance squared, with f =
// distance / range: at half range the fade is 0.5625, at full range 0. The divisor never drops
// below 0.04, so a light touching a surface stays finite. Cone limits are cosines, so inner must
// exceed outer.
char const k_frame_prelude[] = R"(
layout(set = 0, binding = 0) uniform FrameUniform {
    mat4 view_proj;
    mat4 inv_view_proj;
    mat4 shadow_view_proj;
    vec4 star_dir;
    vec4 star_color;
    vec4 params;        // exposure, time, specular max lod, bloom strength
    uvec4 light_params; // local light count
    vec4 shadow_params; // enabled, receiver bias, texel size
    vec4 viewport;      // width, height, 1 / width, 1 / height
} frame;

#ifdef TERVANIX_FRAGMENT
layout(set = 0, binding = 1) uniform textureCube irradiance_map;
layout(set = 0, binding = 2) uniform textureCube specular_map;
layout(set = 0, binding = 3) uniform texture2D brdf_lut;
layout(set = 0, binding = 4) uniform sampler env_sampler;
layout(set = 0, binding = 5) uniform textureCube skybox_map;
struct LocalLightRecord {
    vec4 position_range;
    vec4 direction_outer;
    vec4 color_intensity;
    vec4 params; // inner cone, kind, source radius, source length
};
layout(std430, set = 0, binding = 6) readonly buffer LocalLights { LocalLightRecord lights[]; } local_lights;
layout(set = 0, binding = 7) uniform texture2D directional_shadow_map;
layout(set = 0, binding = 8) uniform samplerShadow directional_shadow_sampler;

const float PI = 3.14159265;

// 1 where lit, 0 in shadow, filtered between texels; 1 outside the map.
float directional_shadow(vec3 world, vec3 normal) {
    if (frame.shadow_params.x < 0.5)
        return 1.0;
    vec4 clip = frame.shadow_view_proj * vec4(world, 1.0);
    vec3 ndc = clip.xyz / max(clip.w, 0.00001);
    vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    if (ndc.z < 0.0 || ndc.z > 1.0 || uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0)
        return 1.0;
    float slope = 1.0 - max(dot(normalize(normal), normalize(frame.star_dir.xyz)), 0.0);
    float reference = ndc.z - frame.shadow_params.y * (1.0 + 2.0 * slope);
    return texture(sampler2DShadow(directional_shadow_map, directional_shadow_sampler), vec3(uv, reference));
}

// The light's direction from the point and its radiance there.
vec3 local_light_radiance(LocalLightRecord light, vec3 world, out vec3 direction) {
    vec3 to_light = light.position_range.xyz - world;
    float distance = length(to_light);
    float range = max(light.position_range.w, 0.001);
    direction = to_light / max(distance, 0.001);
    float f = clamp(distance / range, 0.0, 1.0);
    float fade = 1.0 - f * f;
    float extent = max(light.params.z, light.params.w * 0.5);
    float attenuation = fade * fade / max(distance * distance, max(extent * extent, 0.04));
    float cone = 1.0;
    if (int(light.params.y + 0.5) == 1) {
        float outer = light.direction_outer.w;
        float inner = light.params.x;
        cone = clamp((dot(normalize(light.direction_outer.xyz), -direction) - outer) / max(inner - outer, 0.0001), 0.0, 1.0);
    }
    return light.color_intensity.rgb * light.color_intensity.w * attenuation * cone;
}
#endif
)";

// One oversized triangle covers the target: indices 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3),
// and clipping cuts off the rest. The v coordinate is flipped because clip y points up while
// texture rows run down, so ndc (-1, 1) maps to uv (0, 0). vnoise blends hashes of the four
// lattice corners around a point; neighbouring cells share corners, so the noise has no jumps. Its
// weight f * f * (3 - 2f) turns 0.25 into 0.15625 and flattens the slope at the cell edges.
char const k_fullscreen_prelude[] = R"(
struct FsQuad {
    vec4 clip;
    vec2 uv;
    vec2 ndc;
};

FsQuad fullscreen(int i) {
    float x = float((i & 1) * 4 - 1);
    float y = float((i >> 1) * 4 - 1);
    FsQuad q;
    q.clip = vec4(x, y, 0.0, 1.0);
    q.ndc = vec2(x, y);
    q.uv = vec2(x * 0.5 + 0.5, 0.5 - y * 0.5);
    return q;
}

float hash12(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash12(i);
    float b = hash12(i + vec2(1.0, 0.0));
    float c = hash12(i + vec2(0.0, 1.0));
    float d = hash12(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
)";

// Supplies vs_main and the fragment inputs and output, so a piece placed after it adds just
// fs_main. It calls fullscreen and so must follow that prelude, and it can't be joined with a
// piece that has its own vs_main. With TERVANIX_PLANET_ZERO defined, an earlier piece must declare
// pn_zero; the shift gives 0 for all three vertices, but as a run-time value rather than a
// constant.
char const k_fullscreen_pass[] = R"(
#ifdef TERVANIX_VERTEX
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec2 v_ndc;
void vs_main() {
    FsQuad q = fullscreen(gl_VertexIndex);
    v_uv = q.uv;
    v_ndc = q.ndc;
#ifdef TERVANIX_PLANET_ZERO
    pn_zero = gl_VertexIndex >> 16; // the index is below 3
#endif
    gl_Position = q.clip;
}
#endif
#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec2 v_ndc;
layout(location = 0) out vec4 out_color;
#endif
)";

// TERVANIX_PALETTE_SET must be defined when this piece is used, since it names the descriptor set.
// All instances share one matrix array, and base is where an instance's own matrices begin: base
// 40 with joint 3 reads matrix 43. The weights should add up to 1, because the callers never
// divide by w and any other sum would scale the skinned position.
char const k_skinning[] = R"(
#ifdef TERVANIX_VERTEX
layout(std430, set = TERVANIX_PALETTE_SET, binding = 0) readonly buffer Palettes { mat4 palettes[]; };
// The four palette matrices blended by their weights (not renormalised).
mat4 skin_matrix(uint base, uvec4 joints, vec4 weights) {
    return palettes[base + joints.x] * weights.x + palettes[base + joints.y] * weights.y
        + palettes[base + joints.z] * weights.z + palettes[base + joints.w] * weights.w;
}
#endif
)";

// Locations must agree with the vertex layouts of the pipelines. With TERVANIX_SKINNED, joints and
// weights take 4 and 5, which moves the model matrix columns m0 to m3 from 4 up to 6. The
// unskinned form has neither tint nor palette_base, so shaders may read those under the same
// define alone.
char const k_mesh_inputs[] = R"(
#ifdef TERVANIX_VERTEX
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 tangent;
layout(location = 3) in vec2 uv;
#ifdef TERVANIX_SKINNED
layout(location = 4) in uvec4 joints;
layout(location = 5) in vec4 weights;
layout(location = 6) in vec4 m0;
layout(location = 7) in vec4 m1;
layout(location = 8) in vec4 m2;
layout(location = 9) in vec4 m3;
layout(location = 10) in vec4 n0;
layout(location = 11) in vec4 n1;
layout(location = 12) in vec4 n2;
layout(location = 13) in vec4 tint;
layout(location = 14) in uint palette_base;
#else
layout(location = 4) in vec4 m0;
layout(location = 5) in vec4 m1;
layout(location = 6) in vec4 m2;
layout(location = 7) in vec4 m3;
layout(location = 8) in vec4 n0;
layout(location = 9) in vec4 n1;
layout(location = 10) in vec4 n2;
#endif
#endif
)";

char const k_mesh_shader[] = R"(
layout(set = 1, binding = 0) uniform MaterialUniform {
    vec4 base_color;
    vec4 emissive; // w: metallic factor
    vec4 params;   // roughness factor, flags
} material;
#ifdef TERVANIX_FRAGMENT
layout(set = 1, binding = 1) uniform texture2D base_color_map;
layout(set = 1, binding = 2) uniform texture2D metallic_roughness_map;
layout(set = 1, binding = 3) uniform texture2D normal_map;
layout(set = 1, binding = 4) uniform texture2D emissive_map;
layout(set = 1, binding = 5) uniform sampler material_sampler;
#endif

#ifdef TERVANIX_VERTEX
layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec4 v_tangent;
layout(location = 3) out vec2 v_uv;
layout(location = 4) out vec4 v_tint;

void vs_main() {
    mat4 model = mat4(m0, m1, m2, m3);
    mat3 normal_matrix = mat3(n0.xyz, n1.xyz, n2.xyz);
    vec4 local = vec4(pos, 1.0);
    vec3 n = normal;
    vec3 t = tangent.xyz;
#ifdef TERVANIX_SKINNED
    mat4 skin = skin_matrix(palette_base, joints, weights);
    local = skin * local;
    n = mat3(skin) * n;
    t = mat3(skin) * t;
    v_tint = tint;
#else
    v_tint = vec4(1.0);
#endif
    vec4 world = model * local;
    v_world = world.xyz;
    v_normal = normalize(normal_matrix * n);
    v_tangent = vec4(normalize(normal_matrix * t), tangent.w);
    v_uv = uv;
    gl_Position = frame.view_proj * world;
}
#endif

#ifdef TERVANIX_FRAGMENT
layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec4 v_tangent;
layout(location = 3) in vec2 v_uv;
layout(location = 4) in vec4 v_tint;
layout(location = 0) out vec4 out_color;

vec3 fresnel(vec3 f0, float cos_theta) { return f0 + (1.0 - f0) * pow(1.0 - cos_theta, 5.0); }

// The specular and diffuse share of one light from direction l.
vec3 brdf(vec3 n, vec3 v, vec3 l, vec3 base, vec3 f0, float roughness, float metallic) {
    vec3 h = normalize(v + l);
    float nv = max(dot(n, v), 1e-4);
    float nl = max(dot(n, l), 0.0);
    float nh = max(dot(n, h), 0.0);
    float hv = max(dot(h, v), 0.0);
    float alpha = roughness * roughness;
    float a2 = alpha * alpha;
    vec3 F = fresnel(f0, hv);
    float denom = nh * nh * (a2 - 1.0) + 1.0;
    float D = a2 / (PI * denom * denom);
    float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
    float G = (nv / (nv * (1.0 - k) + k)) * (nl / (nl * (1.0 - k) + k));
    vec3 specular = D * G * F / max(4.0 * nv * nl, 1e-4);
    vec3 kd = (1.0 - F) * (1.0 - metallic);
    return (kd * base / PI + specular) * nl;
}

void fs_main() {
    vec4 base_sample = texture(sampler2D(base_color_map, material_sampler), v_uv);
    vec4 mr = texture(sampler2D(metallic_roughness_map, material_sampler), v_uv);
    vec3 tn = texture(sampler2D(normal_map, material_sampler), v_uv).rgb * 2.0 - 1.0;
    vec3 emissive_sample = texture(sampler2D(emissive_map, material_sampler), v_uv).rgb;
    int flags = int(material.params.y + 0.5);
    vec4 base = base_sample * material.base_color;
#ifdef TERVANIX_SKINNED
    if ((flags & 4) != 0) {
        float luminance = dot(base.rgb, vec3(0.2126, 0.7152, 0.0722));
        float chroma = max(base.r, max(base.g, base.b)) - min(base.r, min(base.g, base.b));
        float neutral = 1.0 - smoothstep(0.06, 0.20, chroma);
        float above_black = smoothstep(0.025, 0.10, luminance);
        float below_white = 1.0 - smoothstep(0.65, 0.82, luminance);
        base = vec4(mix(base.rgb, luminance * v_tint.rgb, neutral * above_black * below_white), base.a * v_tint.a);
    } else if ((flags & 8) == 0) {
        base *= v_tint;
    }
#endif
    if ((flags & 1) != 0) {
        out_color = base;
        return;
    }
    float roughness = clamp(mr.g * material.params.x, 0.04, 1.0);
    float metallic = clamp(mr.b * material.emissive.w, 0.0, 1.0);
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing)
        n = -n;
    if ((flags & 2) != 0) {
        vec3 t = normalize(v_tangent.xyz - n * dot(n, v_tangent.xyz));
        vec3 b = cross(n, t) * v_tangent.w;
        n = normalize(mat3(t, b, n) * tn);
    }
    vec3 v = normalize(-v_world);
    vec3 l = normalize(frame.star_dir.xyz);
    vec3 f0 = mix(vec3(0.04), base.rgb, metallic);
    vec3 color = brdf(n, v, l, base.rgb, f0, roughness, metallic) * frame.star_color.rgb
        * directional_shadow(v_world, n);
    for (uint i = 0u; i < frame.light_params.x; ++i) {
        vec3 direction;
        vec3 radiance = local_light_radiance(local_lights.lights[i], v_world, direction);
        color += brdf(n, v, direction, base.rgb, f0, roughness, metallic) * radiance;
    }
    float nv = max(dot(n, v), 1e-4);
    vec3 irradiance = texture(samplerCube(irradiance_map, env_sampler), n).rgb;
    vec3 prefiltered = textureLod(samplerCube(specular_map, env_sampler), reflect(-v, n), roughness * frame.params.z).rgb;
    vec2 lut = texture(sampler2D(brdf_lut, env_sampler), vec2(nv, roughness)).rg;
    vec3 ks = f0 + (max(vec3(1.0 - roughness), f0) - f0) * pow(1.0 - nv, 5.0);
    color += (1.0 - ks) * (1.0 - metallic) * base.rgb * irradiance + prefiltered * (ks * lut.x + lut.y);
    color += emissive_sample * material.emissive.rgb;
    out_color = vec4(color, base.a);
}
#endif
)";

// Subtracting two points on the same view ray cancels the eye position and leaves its direction.
// The order assumes reversed depth, where 1.0 is nearer than 0.5; with ordinary depth the sky
// would come out mirrored through the eye. Needs the frame prelude for the matrix and map, and the
// fullscreen pass for v_ndc.
char const k_skybox_shader[] = R"(
#ifdef TERVANIX_FRAGMENT
vec3 unproject(vec2 ndc, float depth) {
    vec4 p = frame.inv_view_proj * vec4(ndc, depth, 1.0);
    return p.xyz / p.w;
}
void fs_main() {
    vec3 direction = normalize(unproject(v_ndc, 0.5) - unproject(v_ndc, 1.0));
    out_color = vec4(textureLod(samplerCube(skybox_map, env_sampler), direction, 0.0).rgb, 1.0);
}
#endif
)";

// Its uniform sits at set 0, binding 0, where the frame prelude has its own, so the two can't
// share a text. Positions take the same skin and model steps as in the mesh shader; a change to
// one alone would detach shadows from their meshes. The empty fs_main writes no colour and is
// needed only when the module has a fragment entry.
char const k_shadow_shader[] = R"(
layout(set = 0, binding = 0) uniform ShadowUniform { mat4 view_proj; } shadow;
#ifdef TERVANIX_VERTEX
void vs_main() {
    vec4 local = vec4(pos, 1.0);
#ifdef TERVANIX_SKINNED
    mat4 skin = skin_matrix(palette_base, joints, weights);
    local = skin * local;
#endif
    gl_Position = shadow.view_proj * mat4(m0, m1, m2, m3) * local;
}
#endif
#ifdef TERVANIX_FRAGMENT
void fs_main() { }
#endif
)";

// The full filter takes 13 taps whose weights add up to 1 (0.125 + 4 * 0.03125 + 4 * 0.0625 + 4 *
// 0.125), so an even area keeps its brightness from level to level. Clamping at 0 stops negative
// colour from spreading down the chain.
char const k_bloom_down_shader[] = R"(
layout(set = 0, binding = 0) uniform texture2D t_src;
layout(set = 0, binding = 1) uniform sampler s_lin;
layout(set = 0, binding = 2) uniform Params { vec2 texel; float radius; float _p; } p;
#ifdef TERVANIX_FRAGMENT
vec3 tap(float dx, float dy) { return texture(sampler2D(t_src, s_lin), v_uv + vec2(dx, dy)).rgb; }
void fs_main() {
    float x = p.texel.x;
    float y = p.texel.y;
#ifdef TERVANIX_BLOOM_FEW_TAPS
    // The four inner taps alone: a 4 x 4 box of the source.
    vec3 box = 0.25 * (tap(-x, y) + tap(x, y) + tap(-x, -y) + tap(x, -y));
    out_color = vec4(max(box, vec3(0.0)), 1.0);
#else
    vec3 a = tap(-2.0 * x, 2.0 * y), c = tap(2.0 * x, 2.0 * y), g = tap(-2.0 * x, -2.0 * y), i = tap(2.0 * x, -2.0 * y);
    vec3 b = tap(0.0, 2.0 * y), d = tap(-2.0 * x, 0.0), f = tap(2.0 * x, 0.0), h = tap(0.0, -2.0 * y);
    vec3 e = tap(0.0, 0.0);
    vec3 j = tap(-x, y), k = tap(x, y), l = tap(-x, -y), m = tap(x, -y);
    vec3 result = e * 0.125 + (a + c + g + i) * 0.03125 + (b + d + f + h) * 0.0625 + (j + k + l + m) * 0.125;
    out_color = vec4(max(result, vec3(0.0)), 1.0);
#endif
}
#endif
)";

// A 3 by 3 tent with weights 4, 2 and 1 that total 16, hence the division. The radius scales the
// tap spacing, and the few-taps form ignores it. The Params block repeats the one in the
// downsampling shader, so a change to its layout belongs in both.
char const k_bloom_up_shader[] = R"(
layout(set = 0, binding = 0) uniform texture2D t_src;
layout(set = 0, binding = 1) uniform sampler s_lin;
layout(set = 0, binding = 2) uniform Params { vec2 texel; float radius; float _p; } p;
#ifdef TERVANIX_FRAGMENT
vec3 tap(float dx, float dy) { return texture(sampler2D(t_src, s_lin), v_uv + vec2(dx, dy)).rgb; }
void fs_main() {
#ifdef TERVANIX_BLOOM_FEW_TAPS
    // One bilinear tap of the smaller level.
    out_color = vec4(tap(0.0, 0.0), 1.0);
#else
    float x = p.texel.x * p.radius;
    float y = p.texel.y * p.radius;
    vec3 sum = 4.0 * tap(0.0, 0.0) + 2.0 * (tap(-x, 0.0) + tap(x, 0.0) + tap(0.0, -y) + tap(0.0, y))
        + tap(-x, -y) + tap(x, -y) + tap(-x, y) + tap(x, y);
    out_color = vec4(sum / 16.0, 1.0);
#endif
}
#endif
)";

// Bloom is added in linear light before exposure, so exposure scales both alike. The curve sends 0
// to 0 and 1 to about 0.80, and reaches white only well above 1. No display encoding happens here.
// TERVANIX_HDR_FETCH is valid only while output and hdr target are the same size; with differing
// sizes the fetch would crop the picture rather than scale it.
char const k_tonemap_shader[] = R"(
layout(set = 0, binding = 0) uniform texture2D t_hdr;
layout(set = 0, binding = 1) uniform texture2D t_bloom;
layout(set = 0, binding = 2) uniform sampler s_lin;
layout(set = 0, binding = 3) uniform Post { float exposure; float bloom; float _p0; float _p1; } post;
#ifdef TERVANIX_FRAGMENT
vec3 aces(vec3 x) {
    x = max(x, vec3(0.0)); // the curve turns negative input bright: clamp it to black first
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
void fs_main() {
#ifdef TERVANIX_HDR_FETCH
    // The output has the hdr target's size, so the linear tap at a pixel
    // centre is that one texel: read it without the filter.
    ivec2 last = textureSize(sampler2D(t_hdr, s_lin), 0) - 1;
    vec3 hdr = texelFetch(sampler2D(t_hdr, s_lin), min(ivec2(gl_FragCoord.xy), last), 0).rgb;
#else
    vec3 hdr = texture(sampler2D(t_hdr, s_lin), v_uv).rgb;
#endif
    vec3 bloom = texture(sampler2D(t_bloom, s_lin), v_uv).rgb;
    out_color = vec4(aces((hdr + bloom * post.bloom) * post.exposure), 1.0);
}
#endif
)";

// Pieces are joined in the order given, and GLSL needs a name declared before its use, so the
// caller's order matters.
std::string compose_shader(std::initializer_list<char const*> pieces, std::initializer_list<char const*> defines)
{
    std::string text = k_shader_version;
    // Defines go ahead of every piece so that each #ifdef sees them. An entry may carry a value
    // after a space, as TERVANIX_PALETTE_SET needs.
    for (char const* define : defines)
        text += std::string("#define ") + define + "\n";
    for (char const* piece : pieces)
        text += piece;
    return text;
}

// Never returns, so code after a call can count on the setup having succeeded.
void render_setup_failed(std::string_view what, Error const& error)
{
    // A string_view need not end in a null byte, so its length is passed along with the pointer.
    std::fprintf(stderr, "renderer: %.*s: %s\n", int(what.size()), what.data(), error.one_line().c_str());
    std::abort();
}

// The text must define vs_main, and fs_main too unless vertex_only is set, as for a pass that
// writes depth alone.
gpu::ShaderModule create_render_module(GpuContext const& gpu, std::string const& label, std::string const& text,
    bool vertex_only)
{
    std::vector<gpu::ShaderEntryPoint> entries { { gpu::ShaderStageKind::Vertex, "vs_main" } };
    if (!vertex_only)
        entries.push_back({ gpu::ShaderStageKind::Fragment, "fs_main" });
    // The label names the module for the device and, with its prefix, in the text passed along for
    // errors.
    return render_object(gpu.device.create_shader_module({ .label = label, .glsl = text, .entry_points = entries }),
        "module " + label);
}

// Writes nothing into the buffer: the caller fills it, and must ask in usage for whatever access
// that takes.
gpu::Buffer create_render_buffer(GpuContext const& gpu, std::string const& label, uint64_t size, uint32_t usage)
{
    return render_object(gpu.device.create_buffer({ .label = label, .size = size, .usage = usage }), "buffer " + label);
}

} // namespace tervanix::engine
