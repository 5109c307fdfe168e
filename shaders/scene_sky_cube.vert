#version 450
// Sky: one full-screen triangle at infinite depth (reversed depth 0); the direction
// through each corner in view space, turned by U into the cube's sampling direction.
layout(set = 1, binding = 0) uniform Sky {
    vec4 u_rows[3]; // rows of U, then 0
    vec4 frustum;   // tan(half angle x), tan(half angle y), offset x, offset y
} u;

layout(location = 0) out vec3 v_direction;

void main()
{
    vec2 ndc = vec2(gl_VertexIndex == 1 ? 3.0 : -1.0, gl_VertexIndex == 2 ? 3.0 : -1.0);
    vec3 view_dir = vec3((ndc.x - u.frustum.z) * u.frustum.x, -(ndc.y - u.frustum.w) * u.frustum.y, 1.0);
    v_direction = vec3(dot(u.u_rows[0].xyz, view_dir), dot(u.u_rows[1].xyz, view_dir), dot(u.u_rows[2].xyz, view_dir));
    gl_Position = vec4(ndc, 0.0, 1.0);
}
