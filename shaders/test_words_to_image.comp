#version 450
// Test shader: copies the u32 words of read-only storage buffer 0 into the RGBA8
// storage texture 0, one texel per word in row order (byte 0 in red); texels past
// the buffer's end stay untouched.
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, set = 0, binding = 0) readonly buffer Words { uint words[]; } src;
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D u_output;
void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_output);
    if (p.x >= size.x || p.y >= size.y) return;
    uint i = uint(p.y * size.x + p.x);
    if (i >= uint(src.words.length())) return;
    imageStore(u_output, p, unpackUnorm4x8(src.words[i]));
}
