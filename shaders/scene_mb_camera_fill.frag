#version 450
// Camera velocity fill of the prepass: the motion of a point at infinity seen
// through this pixel, from the camera's rotation alone, as the current minus the
// previous texture coordinate. Drawn before the geometry, which overwrites it.
layout(set = 3, binding = 0) uniform CameraFill {
    vec4 frustum;     // tan(half angle x), tan(half angle y), offset y, offset x
    vec4 rotation[3]; // columns of the current view rotation
    mat4 previous_view_proj_rows; // row-major matrix: GLSL columns hold its rows
} u;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_normal;
layout(location = 1) out vec4 o_velocity;
layout(location = 2) out vec4 o_depth;

void main()
{
    vec2 ndc = vec2(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0);
    vec3 view_dir = vec3((ndc.x - u.frustum.w) * u.frustum.x, -(ndc.y - u.frustum.z) * u.frustum.y, 1.0);
    vec3 world_dir = vec3(dot(u.rotation[0].xyz, view_dir), dot(u.rotation[1].xyz, view_dir),
                          dot(u.rotation[2].xyz, view_dir));
    vec4 clip = vec4(world_dir, 0.0) * u.previous_view_proj_rows;
    vec2 previous = v_uv;
    if (clip.w > 1e-6) {
        vec2 p = clip.xy / clip.w;
        previous = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    }
    o_normal = vec4(0.0);
    o_velocity = vec4(v_uv - previous, 0.0, 0.0);
    o_depth = vec4(0.0);
}
