#version 450
// Test shader: copies colours from read-only storage buffer 0 into read-write
// storage texture 0, one texel per entry in row order.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) readonly buffer Colors { vec4 colors[]; } src;
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D u_output;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_output);
    if (p.x >= size.x || p.y >= size.y) return;
    imageStore(u_output, p, src.colors[p.y * size.x + p.x]);
}
