#version 450
// 3D billboards, velocity: the current position through the jittered
// view-projection for rasterising, and the current and previous positions through
// the unjittered matrices for the motion.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in float a_shading;
layout(location = 4) in vec3 a_previous;

layout(set = 1, binding = 0) uniform Velocity {
    mat4 jittered_rows;
    mat4 view_proj_rows;
    mat4 previous_rows;
    float motion;
} u;

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_alpha;
layout(location = 2) out vec4 v_current;
layout(location = 3) out vec4 v_previous;

void main()
{
    gl_Position = vec4(a_position, 1.0) * u.jittered_rows;
    // A NaN shading value drops the vertex; it keeps the input bound.
    if (isnan(a_shading)) gl_Position = vec4(0.0);
    v_uv = a_uv;
    v_alpha = vec4(a_color.a, u.motion, 0.0, 0.0);
    v_current = vec4(a_position, 1.0) * u.view_proj_rows;
    v_previous = vec4(a_previous, 1.0) * u.previous_rows;
}
