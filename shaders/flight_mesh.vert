#version 450
// Classic flight meshes: one species' triangles for one object, each vertex moved by
// its component's transform, then the object's model matrix and the frame's
// view-projection. Vertex uniform 1 holds the explosion lights near the object.
#include "flight_classic_common.glsl"

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_face_normal;
layout(location = 2) in vec3 a_normal;
layout(location = 3) in float a_color_index;
layout(location = 4) in float a_color_index2;
layout(location = 5) in float a_component;
layout(location = 6) in float a_smooth;
layout(location = 7) in float a_plane_s;
layout(location = 8) in float a_plane_t;
layout(location = 9) in float a_decal_first;
layout(location = 10) in float a_decal_count;

// 528 bytes: a count, then per light position and intensity, colour and reach.
struct ClassicLight {
    vec4 position_intensity;
    vec4 color_reach;
};
layout(set = 1, binding = 1) uniform ClassicLights {
    uint count;
    uint pad0;
    uint pad1;
    uint pad2;
    ClassicLight lights[16];
} u_lights;

void main()
{
    uint component = uint(a_component);
    vec3 p = flight_component_point(component, a_position);
    vec4 world = vec4(p, 1.0) * u_mesh.model_rows;
    gl_Position = world * u_mesh.view_proj_rows;

    vec3 n = flight_component_vector(component, mix(a_face_normal, a_normal, a_smooth * u_mesh.gouraud));
    float shade = flight_directional_shade(n);
    for (uint i = 0u; i < min(u_lights.count, 16u); ++i) {
        vec3 d = u_lights.lights[i].position_intensity.xyz - world.xyz;
        float k = u_lights.lights[i].position_intensity.w / (1.0 + dot(d, d) / u_lights.lights[i].color_reach.w);
        shade += k * max(dot(normalize(d + vec3(1e-6)), normalize(n + vec3(1e-6))), 0.0);
    }
    v_color_index = u_mesh.gate > 0.5 ? a_color_index2 : a_color_index;
    v_shade = shade;
    v_plane = vec2(a_plane_s, a_plane_t);
    v_decals = vec2(a_decal_first, a_decal_count);
    v_component = flight_component_values(component);
}
