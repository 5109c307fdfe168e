#version 450
// Temporal upscaler, last pass (one invocation per render pixel): zeroes the
// reconstructed previous depth for the next frame.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 1, binding = 0) buffer Reconstructed { uint depth_bits[]; } u_reconstructed;
layout(set = 2, binding = 0) uniform Params { ivec2 render_size; } u;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= u.render_size.x || p.y >= u.render_size.y) return;
    u_reconstructed.depth_bits[p.y * u.render_size.x + p.x] = 0u;
}
