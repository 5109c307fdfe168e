// Shared by the PBR vertex shaders: the 368-byte instance block, the scene vertex
// and the component-table transform. Matrices are row-major: GLSL columns hold rows.
// A shader that reads only some of the vertex's attributes declares them itself, at
// contiguous locations from 0 in the vertex's order (a_position and a_component among
// them), and defines PBR_OWN_INPUTS before including this file: the CPU driver fills a
// hole in a shader's input locations from the pipeline bound before and compiles the
// vertex program again for each.
#ifndef PBR_OWN_INPUTS
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_tangent;
layout(location = 3) in vec2 a_uv;
layout(location = 4) in float a_component;
layout(location = 5) in uint a_primitive;
#endif

// Component tables: 808 floats each (50 matrices of 3 x 4, then visibility).
layout(std430, set = 0, binding = 0) readonly buffer MeshTables { float tables[]; };

layout(set = 1, binding = 0) uniform Instance {
    mat4 view_proj_jittered_rows;
    mat4 view_proj_rows;
    mat4 model_rows;
    uint material_base;
    uint materials_per_variant;
    uint material_count;
    uint motion_enabled;
    float instance_param;
    uint receive_shadows;
    uint use_screen_shadow;
    uint mesh_table;
    uint prev_mesh_table;
    uint local_light_first;
    uint local_light_count;
    uint reserved;
    mat4 prev_view_proj_rows;
    mat4 prev_model_rows;
} u;

uint component_index() { return uint(clamp(floor(a_component + 0.5), 0.0, 49.0)); }

// The row-major 3 x 4 component matrix of a table, as three rows.
void component_rows(uint table, out vec4 r0, out vec4 r1, out vec4 r2)
{
    uint base = table * 808u + component_index() * 12u;
    r0 = vec4(tables[base + 0u], tables[base + 1u], tables[base + 2u], tables[base + 3u]);
    r1 = vec4(tables[base + 4u], tables[base + 5u], tables[base + 6u], tables[base + 7u]);
    r2 = vec4(tables[base + 8u], tables[base + 9u], tables[base + 10u], tables[base + 11u]);
}

// The vertex in world space through a table and a model matrix; hidden components collapse.
vec4 world_position(uint table, mat4 model_rows)
{
    vec4 r0, r1, r2;
    component_rows(table, r0, r1, r2);
    vec4 p = vec4(a_position, 1.0);
    float visible = tables[table * 808u + 600u + component_index()];
    vec3 local = vec3(dot(r0, p), dot(r1, p), dot(r2, p)) * (visible > 0.0 ? 1.0 : 0.0);
    return vec4(local, 1.0) * model_rows;
}

vec3 world_direction(uint table, vec3 d)
{
    vec4 r0, r1, r2;
    component_rows(table, r0, r1, r2);
    vec3 local = vec3(dot(r0.xyz, d), dot(r1.xyz, d), dot(r2.xyz, d));
    return (vec4(local, 0.0) * u.model_rows).xyz;
}

