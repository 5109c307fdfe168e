#version 450
// Temporal upscaler: zeroes the first `count` entries of a reconstructed previous
// depth buffer, seen as rows of `row` entries. Only needed when the buffer holds
// more than the dilate pass zeroes (a larger earlier render size, a failed frame).
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 1, binding = 0) buffer Reconstructed { uint depth_bits[]; } u_reconstructed;
layout(set = 2, binding = 0) uniform Params {
    uint count;
    uint row;
} u;

void main()
{
    uint i = gl_GlobalInvocationID.y * u.row + gl_GlobalInvocationID.x;
    if (gl_GlobalInvocationID.x < u.row && i < u.count) u_reconstructed.depth_bits[i] = 0u;
}
