#version 450
// Temporal upscaler, pass 1 (one invocation per render pixel): the nearest depth of
// the 3 x 3 neighbourhood (the largest value, depth being reversed) and the motion
// of that pixel, converted to texture-coordinate units pointing from the current to
// the previous position. The result is written as the dilated depth and motion, and
// the depth is scattered to the pixel's previous position with an atomic maximum,
// which rebuilds the nearest depth the previous frame had there as seen from the
// current geometry (used by the accumulate pass to find disocclusions).
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0, r32f) uniform readonly image2D u_depth;
layout(set = 0, binding = 1, rg16f) uniform readonly image2D u_motion;
layout(set = 1, binding = 0, r32f) uniform writeonly image2D u_dilated_depth;
layout(set = 1, binding = 1, rg16f) uniform writeonly image2D u_dilated_motion;
layout(set = 1, binding = 2) buffer Reconstructed { uint depth_bits[]; } u_reconstructed;
layout(set = 2, binding = 0) uniform Params {
    ivec2 render_size;
    vec2 motion_to_uv; // motion vector scale / render size
} u;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= u.render_size.x || p.y >= u.render_size.y) return;
    ivec2 best_pos = p;
    float best = imageLoad(u_depth, p).r;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            ivec2 q = clamp(p + ivec2(dx, dy), ivec2(0), u.render_size - 1);
            float d = imageLoad(u_depth, q).r;
            if (d > best) {
                best = d;
                best_pos = q;
            }
        }
    }
    vec2 motion = imageLoad(u_motion, best_pos).rg * u.motion_to_uv;
    imageStore(u_dilated_depth, p, vec4(best, 0.0, 0.0, 0.0));
    imageStore(u_dilated_motion, p, vec4(motion, 0.0, 0.0));

    ivec2 q = ivec2(floor(vec2(p) + 0.5 + motion * vec2(u.render_size)));
    if (q.x >= 0 && q.y >= 0 && q.x < u.render_size.x && q.y < u.render_size.y)
        atomicMax(u_reconstructed.depth_bits[q.y * u.render_size.x + q.x], floatBitsToUint(max(best, 0.0)));
}
