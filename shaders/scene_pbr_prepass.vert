#version 450
// PBR prepass: depth, the view-facing normal and, where the pipeline has a velocity
// target, the screen motion since the previous frame (current and previous
// unjittered positions; zero when the instance records no motion).
#define PBR_OWN_INPUTS
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in float a_component;
#include "scene_pbr_common.glsl"

layout(location = 0) out vec3 v_normal;
layout(location = 1) out vec4 v_current;
layout(location = 2) out vec4 v_previous;

invariant gl_Position;

void main()
{
    vec4 world = world_position(u.mesh_table, u.model_rows);
    gl_Position = world * u.view_proj_jittered_rows;
    v_normal = world_direction(u.mesh_table, a_normal);
    v_current = world * u.view_proj_rows;
    vec4 previous = world_position(u.prev_mesh_table, u.prev_model_rows) * u.prev_view_proj_rows;
    v_previous = u.motion_enabled != 0u ? previous : v_current;
}
