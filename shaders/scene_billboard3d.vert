#version 450
// 3D billboards, colour: camera-relative corners through the jittered
// view-projection. Sky-stage billboards are pushed to infinite depth (0 in the
// reversed depth range), so they lie behind every surface.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_shading;
layout(location = 4) in vec3 a_previous;

layout(set = 1, binding = 0) uniform Billboard {
    mat4 view_proj_rows; // row-major matrix: GLSL columns hold its rows
    float sky;
} u;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_color;
layout(location = 2) out float v_shading;

void main()
{
    vec4 clip = vec4(a_position, 1.0) * u.view_proj_rows;
    if (u.sky > 0.5) clip.z = 0.0;
    // A NaN previous position (never given) drops the vertex; it keeps the input bound.
    if (any(isnan(a_previous))) clip = vec4(0.0);
    gl_Position = clip;
    v_uv = a_uv;
    v_color = a_color;
    v_shading = a_shading;
}
