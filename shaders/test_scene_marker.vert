#version 450
// Test shader: a square marker of a given clip-space half size around a world
// point projected by a scene view-projection (row-major, column vectors), with the
// marker's depth and a flat colour.
layout(set = 1, binding = 0) uniform Marker {
    layout(row_major) mat4 view_proj;
    vec4 point;     // xyz world, w unused
    vec4 color;
    vec4 half_size; // x, y in NDC
} u;
layout(location = 0) out vec4 v_color;
void main()
{
    vec4 clip = u.view_proj * vec4(u.point.xyz, 1.0);
    vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1)) * 2.0 - 1.0;
    vec2 ndc = clip.xy / clip.w + corner * u.half_size.xy;
    gl_Position = vec4(ndc, clip.z / clip.w, 1.0);
    v_color = u.color;
}
