#version 450
// Test shader: copies a depth (red) and a motion texture (red, green) into one
// RGBA16F storage texture as depth, motion x, motion y.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler2D u_depth;
layout(set = 0, binding = 1) uniform sampler2D u_motion;
layout(set = 1, binding = 0, rgba16f) uniform writeonly image2D u_output;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= imageSize(u_output).x || p.y >= imageSize(u_output).y) return;
    imageStore(u_output, p, vec4(texelFetch(u_depth, p, 0).r, texelFetch(u_motion, p, 0).rg, 1.0));
}
