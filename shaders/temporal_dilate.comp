#version 450
#extension GL_EXT_control_flow_attributes : require
// Temporal upscaler, pass 1 (one invocation per 2 x 2 render pixels, which read
// their four 3 x 3 neighbourhoods from one 4 x 4 block): for each pixel, the nearest
// depth of its 3 x 3 neighbourhood (the largest value, depth being reversed; the
// image edges repeat) and the motion of that pixel, converted to texture-coordinate
// units pointing from the current to the previous position. The result is written
// as the dilated depth and motion, and the depth is scattered to the pixel's
// previous position with an atomic maximum, which rebuilds the nearest depth the
// previous frame had there as seen from the current geometry (used by the
// accumulate pass to find disocclusions). The pixel's entry of the other
// reconstructed-depth buffer, which the last frame used, is zeroed for the next
// frame.
layout(local_size_x = 16, local_size_y = 16) in;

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
    ivec2 p0 = ivec2(gl_GlobalInvocationID.xy) * 2;
    if (p0.x >= u.render_size.x || p0.y >= u.render_size.y) return;
    ivec2 origin = p0 - 1;
    ivec2 q[4][4];
    float d[4][4];
    [[unroll]] for (int r = 0; r < 4; ++r) {
        [[unroll]] for (int c = 0; c < 4; ++c) {
            q[r][c] = clamp(origin + ivec2(c, r), ivec2(0), u.render_size - 1);
            d[r][c] = imageLoad(u_depth, q[r][c]).r;
        }
    }
    [[unroll]] for (int j = 0; j < 2; ++j) {
        [[unroll]] for (int i = 0; i < 2; ++i) {
            ivec2 p = p0 + ivec2(i, j);
            // The centre wins ties, then the first in row order.
            ivec2 best_pos = q[j + 1][i + 1];
            float best = d[j + 1][i + 1];
            [[unroll]] for (int r = 0; r < 3; ++r) {
                [[unroll]] for (int c = 0; c < 3; ++c) {
                    bool nearer = d[j + r][i + c] > best;
                    best = nearer ? d[j + r][i + c] : best;
                    best_pos = nearer ? q[j + r][i + c] : best_pos;
                }
            }
            // A pixel past an odd render size writes nothing.
            if (p.x < u.render_size.x && p.y < u.render_size.y) {
                vec2 motion = imageLoad(u_motion, best_pos).rg * u.motion_to_uv;
                imageStore(u_dilated_depth, p, vec4(best, 0.0, 0.0, 0.0));
                imageStore(u_dilated_motion, p, vec4(motion, 0.0, 0.0));
                u_stale.depth_bits[p.y * u.render_size.x + p.x] = 0u;
                ivec2 t = ivec2(floor(vec2(p) + 0.5 + motion * vec2(u.render_size)));
                if (t.x >= 0 && t.y >= 0 && t.x < u.render_size.x && t.y < u.render_size.y)
                    atomicMax(u_reconstructed.depth_bits[t.y * u.render_size.x + t.x], floatBitsToUint(max(best, 0.0)));
            }
        }
    }
}
