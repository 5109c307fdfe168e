#version 450
// Classic flight lines and bolts: each line is a quad of four corners between its two
// endpoints, widened on screen by its side value. The line's word is its thickness at
// the classic scale, thinning with distance down to a floor of pixel scale x floor
// multiplier (at least one pixel); vertex uniform 1 gives the pixel size of clip space,
// the pixel scale and the floor multiplier. This program draws a line whose colour byte
// has its top bit set at full brightness.
#include "flight_classic_common.glsl"

layout(location = 0) in vec3 a_end_a;
layout(location = 1) in vec3 a_end_b;
layout(location = 2) in vec3 a_normal;
layout(location = 3) in float a_along;
layout(location = 4) in float a_side;
layout(location = 5) in float a_color_byte;
layout(location = 6) in float a_color_index;
layout(location = 7) in float a_word;
layout(location = 8) in float a_component;
layout(location = 9) in float a_smooth;

layout(set = 1, binding = 1) uniform ClassicLine {
    vec2 pixel_to_clip;
    float pixel_scale;
    float floor_multiplier;
} u_line;

void main()
{
    uint component = uint(a_component);
    vec4 a = (vec4(flight_component_point(component, a_end_a), 1.0) * u_mesh.model_rows) * u_mesh.view_proj_rows;
    vec4 b = (vec4(flight_component_point(component, a_end_b), 1.0) * u_mesh.model_rows) * u_mesh.view_proj_rows;
    vec4 clip = mix(a, b, a_along);
    vec2 sa = a.xy / max(a.w, 1e-6);
    vec2 sb = b.xy / max(b.w, 1e-6);
    vec2 dir = (sb - sa) / u_line.pixel_to_clip;
    float len = length(dir);
    vec2 perp = len > 0.0 ? vec2(-dir.y, dir.x) / len : vec2(1.0, 0.0);
    float floor_width = max(u_line.pixel_scale * u_line.floor_multiplier, 1.0);
    float width = max(floor_width, a_word * 256.0 * u_line.pixel_scale / max(clip.w, 1e-6));
    clip.xy += perp * (a_side * 0.5 * width) * u_line.pixel_to_clip * clip.w;
    gl_Position = clip;

    vec3 n = flight_component_vector(component, a_normal);
    v_color_index = a_color_index;
    float lit = a_color_byte >= 128.0 ? 0.0 : a_smooth * u_mesh.gouraud;
    v_shade = mix(1.0, flight_directional_shade(n), lit);
    v_plane = vec2(0.0);
    v_decals = vec2(0.0);
    v_component = flight_component_values(component);
}
