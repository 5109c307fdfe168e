#version 450
// Free quads of the 2D draw list: vertex i is corner i of the block. The corner's
// weight q becomes its clip w, so texture coordinates interpolate in perspective
// and the depth (depth * q / q) lands exactly on the corner depths.

layout(set = 1, binding = 0) uniform Quad {
    vec4 corners[4]; // clip x, clip y, u, v
    vec4 q;
    vec4 depth;
    vec4 color;      // RGB already scaled for the output
    vec4 add;
};

layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_tint;
layout(location = 2) out vec4 v_add;

void main()
{
    int i = gl_VertexIndex & 3;
    vec4 c = corners[i];
    float w = q[i];
    gl_Position = vec4(c.xy * w, depth[i] * w, w);
    v_uv = c.zw;
    v_tint = color;
    v_add = add;
}
