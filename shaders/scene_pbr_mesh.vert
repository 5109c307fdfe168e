#version 450
// PBR forward and transparent draws: the vertex through its component table and the
// model matrix, the world normal and tangent, and the instance's local lights summed
// per vertex (32-byte records: world position, radius, colour, 0).
#include "scene_pbr_common.glsl"

layout(std430, set = 0, binding = 1) readonly buffer LocalLights { vec4 local_lights[]; };

layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec4 v_tangent;
layout(location = 3) out vec2 v_uv;
layout(location = 4) out vec3 v_local_light;
layout(location = 5) flat out uvec4 v_material; // row, primitive, material count, shadow flags
layout(location = 6) out float v_param;

invariant gl_Position;

void main()
{
    vec4 world = world_position(u.mesh_table, u.model_rows);
    gl_Position = world * u.view_proj_jittered_rows;
    v_world = world.xyz;
    vec3 n = world_direction(u.mesh_table, a_normal);
    v_normal = n;
    v_tangent = vec4(world_direction(u.mesh_table, a_tangent.xyz), a_tangent.w);
    v_uv = a_uv;
    vec3 lit = vec3(0.0);
    vec3 nn = length(n) > 0.0 ? normalize(n) : vec3(0.0);
    // The instance's records, never past those the buffer holds. Bounding the loop by
    // the buffer, not by the instance block alone, also keeps the loop a plain loop:
    // the CPU Vulkan driver makes and keeps a new copy of a vertex program for every
    // draw whose loop bound comes only from a uniform block whose values change.
    uint end = min(u.local_light_first + u.local_light_count, uint(local_lights.length()) / 2u);
    for (uint l = u.local_light_first; l < end; ++l) {
        uint r = l * 2u;
        vec4 pr = local_lights[r];
        vec3 d = pr.xyz - world.xyz;
        float dist = length(d);
        if (pr.w <= 0.0 || dist >= pr.w) continue;
        float falloff = 1.0 - dist / pr.w;
        lit += local_lights[r + 1u].rgb * falloff * falloff * max(dot(nn, d / max(dist, 1e-5)), 0.0);
    }
    v_local_light = lit;
    v_material = uvec4(u.material_base + a_primitive / 4u, a_primitive % 4u, u.material_count,
                       u.receive_shadows | (u.use_screen_shadow << 1));
    v_param = u.instance_param;
}
