#version 450
#extension GL_EXT_control_flow_attributes : require
// Temporal upscaler, pass 1 (one invocation per render pixel): the nearest depth of
// the 3 x 3 neighbourhood (the largest value, depth being reversed) and the motion
// of that pixel, converted to texture-coordinate units pointing from the current to
// the previous position. The result is written as the dilated depth and motion, and
// the depth is scattered to the pixel's previous position with an atomic maximum,
// which rebuilds the nearest depth the previous frame had there as seen from the
// current geometry (used by the accumulate pass to find disocclusions). The
// pixel's entry of the other reconstructed-depth buffer, which the last frame
// used, is zeroed for the next frame.
layout(local_size_x = 32, local_size_y = 16) in;

layout(set = 0, binding = 0, r32f) uniform readonly image2D u_depth;
layout(set = 0, binding = 1, rg16f) uniform readonly image2D u_motion;
layout(set = 1, binding = 0, r32f) uniform writeonly image2D u_dilated_depth;
layout(set = 1, binding = 1, rg16f) uniform writeonly image2D u_dilated_motion;
layout(set = 1, binding = 2) buffer Reconstructed { uint depth_bits[]; } u_reconstructed;
layout(set = 1, binding = 3) buffer Stale { uint depth_bits[]; } u_stale;
layout(set = 2, binding = 0) uniform Params {
    ivec2 render_size;
    vec2 motion_to_uv; // motion vector scale / render size
} u;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= u.render_size.x || p.y >= u.render_size.y) return;
    // The centre wins ties, then the first in row order.
    ivec2 q[9];
    float d[9];
    [[unroll]] for (int i = 0; i < 9; ++i) {
        q[i] = clamp(p + ivec2(i % 3 - 1, i / 3 - 1), ivec2(0), u.render_size - 1);
        d[i] = imageLoad(u_depth, q[i]).r;
    }
    ivec2 best_pos = p;
    float best = d[4];
    [[unroll]] for (int i = 0; i < 9; ++i) {
        if (d[i] > best) {
            best = d[i];
            best_pos = q[i];
        }
    }
    vec2 motion = imageLoad(u_motion, best_pos).rg * u.motion_to_uv;
    imageStore(u_dilated_depth, p, vec4(best, 0.0, 0.0, 0.0));
    imageStore(u_dilated_motion, p, vec4(motion, 0.0, 0.0));

    u_stale.depth_bits[p.y * u.render_size.x + p.x] = 0u;
    ivec2 t = ivec2(floor(vec2(p) + 0.5 + motion * vec2(u.render_size)));
    if (t.x >= 0 && t.y >= 0 && t.x < u.render_size.x && t.y < u.render_size.y)
        atomicMax(u_reconstructed.depth_bits[t.y * u.render_size.x + t.x], floatBitsToUint(max(best, 0.0)));
}
