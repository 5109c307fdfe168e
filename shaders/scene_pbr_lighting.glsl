// Shared by the PBR forward fragment shaders: bindings, material lookup, the sun with
// its cascaded shadow, point lights (plain list, or the direct list and the cluster
// grid), and the shading itself.
layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec4 v_tangent;
layout(location = 3) in vec2 v_uv;
layout(location = 4) in vec3 v_local_light;
layout(location = 5) flat in uvec4 v_material; // row, primitive, material count, shadow flags
layout(location = 6) in float v_param;

layout(location = 0) out vec4 o_color;

#include "scene_material_uv.glsl"

// A pipeline may fix, when it is made, what every instance of its draws needs, so
// that only those paths are compiled in. The sun's shadow: 0 none (no map bound, or
// no instance receives it), 1 the screen-space term for every instance; the point
// lights: 0 none, 1 the plain list, 2 the direct list and the clusters; the
// occlusion: 0 none (the white texture). -1 reads the blocks instead.
layout(constant_id = 0) const int kFixedSun = -1;
layout(constant_id = 1) const int kFixedLights = -1;
layout(constant_id = 2) const int kFixedOcclusion = -1;

layout(set = 2, binding = 0) uniform sampler2D u_base_color;
layout(set = 2, binding = 1) uniform sampler2D u_normal_map;
layout(set = 2, binding = 2) uniform sampler2D u_metal_rough;
layout(set = 2, binding = 3) uniform sampler2D u_emissive;
layout(set = 2, binding = 4) uniform sampler2D u_occlusion;
layout(set = 2, binding = 5) uniform sampler2DShadow u_shadow;
layout(set = 2, binding = 6) uniform sampler2D u_shadow_point;
layout(set = 2, binding = 7) uniform samplerCube u_environment;
layout(std430, set = 2, binding = 8) readonly buffer Materials { vec4 materials[]; };
layout(std430, set = 2, binding = 9) readonly buffer Variants { uvec4 variants[]; };
layout(std430, set = 2, binding = 10) readonly buffer PointLights { vec4 point_lights[]; };
layout(std430, set = 2, binding = 11) readonly buffer ClusterHeaders { uvec2 cluster_headers[]; };
layout(std430, set = 2, binding = 12) readonly buffer ClusterIndices { uint cluster_indices[]; };

layout(set = 3, binding = 0) uniform Shadow {
    mat4 light_rows[4];
    vec4 rect[4];
    vec4 clamp_rect[4];
    vec4 split[4];
    vec4 texel[4];
    vec4 info;    // present, cascade count, filter quality, debug cascades
    vec4 camera;  // position xyz
    vec4 forward; // xyz, filter radius
    vec4 bias;    // normal bias, depth bias, 0, shadow distance
    vec4 fade;    // fade start, shadow distance, 1 / atlas size, 0
    vec4 contact;
    vec4 temporal;
    vec4 light;   // direction towards the sun
} sh;

layout(set = 3, binding = 1) uniform Frame { vec4 frame_words[23]; }; // the client's; not read here

layout(set = 3, binding = 2) uniform Clusters {
    vec3 eye;
    float near_distance;
    vec3 view_forward;
    float slice_scale;
    float tan_x;
    float tan_y;
    float offset_x;
    float offset_y;
    ivec4 viewport;
    uvec2 tiles;
    uint slices;
    uint light_total;
    float min_distance;
    float contribution_cap;
    uint tile_size;
    uint flags;
    uvec4 direct;
} cl;

struct Surface {
    vec4 base;
    vec3 emissive;
    float metallic;
    float roughness;
    float cutoff;
    uint flags;
    vec2 normal_uv; // x below 0: no normal texture
};

vec2 channel_uv(uint material, uint channel) { return material_uv(materials[material * 8u + channel], v_uv); }

Surface surface()
{
    Surface s;
    uint material = variants[v_material.x][v_material.y];
    if (material >= v_material.z) {
        s.base = vec4(1.0);
        s.emissive = vec3(0.0);
        s.metallic = 0.0;
        s.roughness = 1.0;
        s.cutoff = 0.0;
        s.flags = 0u;
        s.normal_uv = vec2(-1.0);
        return s;
    }
    uint m = material * 8u;
    vec4 flags = materials[m + 7u];
    // A channel without a texture is its factor alone.
    vec4 base = material_textured(flags, 0u) ? texture(u_base_color, channel_uv(material, 0u)) : vec4(1.0);
    s.base = base * materials[m + 4u];
    vec4 e = materials[m + 5u];
    vec3 glow = material_textured(flags, 3u) ? texture(u_emissive, channel_uv(material, 3u)).rgb : vec3(1.0);
    s.emissive = glow * e.rgb * (e.a > 0.0 ? e.a : 1.0);
    vec4 mr = material_textured(flags, 2u) ? texture(u_metal_rough, channel_uv(material, 2u)) : vec4(1.0);
    s.metallic = clamp(mr.b * materials[m + 6u].x, 0.0, 1.0);
    s.roughness = clamp(mr.g * materials[m + 6u].y, 0.04, 1.0);
    s.cutoff = materials[m + 6u].z;
    s.flags = floatBitsToUint(flags.x);
    s.normal_uv = material_textured(flags, 1u) ? channel_uv(material, 1u) : vec2(-1.0);
    return s;
}

// The sun's visibility at a world position (1 lit) and the cascade it came from.
float sun_visibility(vec3 world, vec3 n, out int cascade)
{
    cascade = -1;
    if (sh.info.x < 0.5 || (v_material.w & 1u) == 0u) return 1.0;
    float z = dot(world - sh.camera.xyz, sh.forward.xyz);
    if (z > sh.bias.w) return 1.0;
    int count = int(sh.info.y + 0.5);
    int i = 0;
    while (i < count - 1 && z > sh.split[i].y) ++i;
    cascade = i;
    vec3 p = world + n * sh.bias.x * max(sh.texel[i].x, sh.texel[i].y);
    vec4 lp = vec4(p, 1.0) * sh.light_rows[i];
    vec2 luv = vec2(lp.x * 0.5 + 0.5, 0.5 - lp.y * 0.5);
    if (any(lessThan(luv, vec2(0.0))) || any(greaterThan(luv, vec2(1.0)))) return 1.0;
    float reference = lp.z + sh.bias.y * max(sh.texel[i].z, sh.texel[i].w);
    int taps = sh.info.z > 0.5 ? 1 : 0;
    float lit = 0.0, total = 0.0;
    for (int y = -taps; y <= taps; ++y)
        for (int x = -taps; x <= taps; ++x) {
            vec2 auv = luv * sh.rect[i].xy + sh.rect[i].zw + vec2(x, y) * sh.fade.z * sh.forward.w;
            lit += texture(u_shadow, vec3(clamp(auv, sh.clamp_rect[i].xy, sh.clamp_rect[i].zw), reference));
            total += 1.0;
        }
    float fade = clamp((z - sh.fade.x) / max(sh.fade.y - sh.fade.x, 1e-5), 0.0, 1.0);
    return mix(lit / total, 1.0, fade);
}

vec3 brdf(vec3 n, vec3 v, vec3 l, vec3 radiance, Surface s)
{
    float ndl = max(dot(n, l), 0.0);
    if (ndl <= 0.0) return vec3(0.0);
    vec3 h = normalize(v + l);
    float a = s.roughness * s.roughness;
    float a2 = a * a;
    float ndh = max(dot(n, h), 0.0);
    float q = ndh * ndh * (a2 - 1.0) + 1.0;
    float d = a2 / (3.14159265 * q * q);
    float k = (s.roughness + 1.0) * (s.roughness + 1.0) / 8.0;
    float ndv = max(dot(n, v), 1e-4);
    float g = ndv / (ndv * (1.0 - k) + k) * ndl / (ndl * (1.0 - k) + k);
    vec3 f0 = mix(vec3(0.04), s.base.rgb, s.metallic);
    float fh = 1.0 - max(dot(h, v), 0.0), fh2 = fh * fh;
    vec3 f = f0 + (1.0 - f0) * (fh2 * fh2 * fh);
    vec3 specular = d * g * f / max(4.0 * ndv * ndl, 1e-4);
    vec3 diffuse = (1.0 - f) * (1.0 - s.metallic) * s.base.rgb / 3.14159265;
    return (diffuse + specular) * radiance * ndl;
}

// A light out of reach adds nothing.
bool point_light_reaches(uint index)
{
    vec4 pr = point_lights[index * 2u];
    return !(pr.w <= 0.0 || length(pr.xyz - v_world) >= pr.w);
}

vec3 point_light(uint index, vec3 n, vec3 v, Surface s)
{
    vec4 pr = point_lights[index * 2u];
    vec3 d = pr.xyz - v_world;
    float dist = length(d);
    if (pr.w <= 0.0 || dist >= pr.w) return vec3(0.0);
    float falloff = 1.0 - dist / pr.w;
    vec3 c = brdf(n, v, d / max(dist, 1e-5), point_lights[index * 2u + 1u].rgb * falloff * falloff * 3.14159265, s);
    return cl.contribution_cap > 0.0 ? min(c, vec3(cl.contribution_cap)) : c;
}

// The light at position i of the fragment's list: the plain list, or the direct
// lights followed by the cluster's.
uint listed_light(uint i, bool clustered, uint direct_count, uint cluster_first)
{
    if (!clustered) return i;
    return i < direct_count ? cl.direct[i] : cluster_indices[cluster_first + i - direct_count];
}

// Sums the lights of the list in order. The shading runs once per light that
// reaches the fragment: lights out of reach are stepped over first (they add
// nothing), so that fragments shaded together repeat the costly part only as often
// as the most lit of them needs.
vec3 light_list_sum(uint count, bool clustered, uint direct_count, uint cluster_first, vec3 n, vec3 v, Surface s)
{
    vec3 sum = vec3(0.0);
    uint i = 0u;
    while (true) {
        while (i < count && !point_light_reaches(listed_light(i, clustered, direct_count, cluster_first))) ++i;
        if (i >= count) break;
        sum += point_light(listed_light(i, clustered, direct_count, cluster_first), n, v, s);
        ++i;
    }
    return sum;
}

vec3 point_lights_at(vec3 n, vec3 v, Surface s)
{
    if (kFixedLights == 0) return vec3(0.0);
    if (kFixedLights == 1 || (kFixedLights < 0 && (cl.flags & 1u) == 0u))
        return light_list_sum(cl.light_total, false, 0u, 0u, n, v, s);
    uint direct_count = min((cl.flags >> 8) & 0xFFu, 4u);
    uint count = direct_count, first = 0u;
    float z = dot(v_world - cl.eye, cl.view_forward);
    if (z > cl.near_distance && cl.tile_size != 0u) {
        uvec2 tile = uvec2(max(gl_FragCoord.xy - vec2(cl.viewport.xy), vec2(0.0))) / cl.tile_size;
        tile = min(tile, cl.tiles - 1u);
        uint slice = uint(clamp(floor(log2(z / cl.near_distance) * cl.slice_scale), 0.0, float(cl.slices - 1u)));
        uvec2 header = cluster_headers[(slice * cl.tiles.y + tile.y) * cl.tiles.x + tile.x];
        count += header.x;
        first = header.y;
    }
    return light_list_sum(count, true, direct_count, first, n, v, s);
}

const vec3 kCascadeTint[4] = vec3[4](vec3(1.0, 0.35, 0.35), vec3(0.35, 1.0, 0.35), vec3(0.35, 0.35, 1.0),
                                     vec3(1.0, 1.0, 0.35));

vec4 shade(Surface s, bool use_occlusion)
{
    vec3 n = length(v_normal) > 0.0 ? normalize(v_normal) : vec3(0.0, 0.0, -1.0);
    vec3 v = normalize(cl.eye - v_world);
    if (dot(n, v) < 0.0) n = -n; // two-sided
    // The normal texture, in the tangent frame when the vertex has one.
    if (dot(v_tangent.xyz, v_tangent.xyz) > 0.0 && s.normal_uv.x >= 0.0) {
        vec3 t = normalize(v_tangent.xyz - n * dot(n, v_tangent.xyz));
        vec3 b = cross(n, t) * (v_tangent.w < 0.0 ? -1.0 : 1.0);
        vec3 m = texture(u_normal_map, s.normal_uv).xyz * 2.0 - 1.0;
        if (dot(m, m) > 0.0) n = normalize(mat3(t, b, n) * m);
    }
    // The occlusion texture covers the render viewport at its own (half) resolution.
    vec2 screen = (gl_FragCoord.xy - vec2(cl.viewport.xy)) / max(vec2(cl.viewport.zw), vec2(1.0));
    vec4 occlusion = use_occlusion && kFixedOcclusion != 0 ? texture(u_occlusion, screen) : vec4(1.0);
    int cascade = -1;
    float sun = 1.0;
    if (kFixedSun == 1) {
        sun = occlusion.g;
    } else if (kFixedSun < 0) {
        sun = sun_visibility(v_world, n, cascade);
        if ((v_material.w & 2u) != 0u) sun = occlusion.g;
    }
    vec3 l = sh.info.x > 0.5 ? normalize(sh.light.xyz) : normalize(vec3(0.3, -0.8, -0.5));
    vec3 color = brdf(n, v, l, vec3(8.0) * sun, s);
    color += point_lights_at(n, v, s);
    color += s.base.rgb * v_local_light;
    vec3 ambient = texture(u_environment, n).rgb * 0.12;
    color += s.base.rgb * ambient * occlusion.r;
    color += s.emissive * max(1.0 + v_param, 0.0); // the shading value scales the emission
    if (sh.info.w > 0.5 && cascade >= 0) color *= kCascadeTint[cascade];
    return vec4(color, s.base.a);
}
