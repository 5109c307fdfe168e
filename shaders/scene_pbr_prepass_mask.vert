#version 450
// PBR prepass of the alpha-masked range: as the opaque prepass, with the texture
// coordinate and the material row of the vertex's primitive for the alpha test.
#define PBR_OWN_INPUTS
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in float a_component;
layout(location = 4) in uint a_primitive;
#include "scene_pbr_common.glsl"

layout(location = 0) out vec3 v_normal;
layout(location = 1) out vec4 v_current;
layout(location = 2) out vec4 v_previous;
layout(location = 4) out vec2 v_uv;
layout(location = 5) flat out uvec4 v_material; // row, primitive, material count, 0

invariant gl_Position;

void main()
{
    vec4 world = world_position(u.mesh_table, u.model_rows);
    gl_Position = world * u.view_proj_jittered_rows;
    v_normal = world_direction(u.mesh_table, a_normal);
    v_current = world * u.view_proj_rows;
    vec4 previous = world_position(u.prev_mesh_table, u.prev_model_rows) * u.prev_view_proj_rows;
    v_previous = u.motion_enabled != 0u ? previous : v_current;
    v_uv = a_uv;
    v_material = uvec4(u.material_base + a_primitive / 4u, a_primitive % 4u, u.material_count, 0u);
}
