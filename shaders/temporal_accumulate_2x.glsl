// Temporal upscaler, pass 2 for an output of exactly twice the render size: the
// steps of temporal_accumulate.comp, one invocation per 2 x 2 output pixels. The
// four pixels lie on one render pixel, so they share its dilated depth and motion
// and its disocclusion test; their 3 x 3 sample neighbourhoods lie in one 4 x 4
// block of the colour; and, moving by one motion, their previous positions are one
// history texel apart, so their Catmull-Rom footprints (4 x 4 without the corners,
// as the five-tap filter of the general pass) lie in one 5 x 5 block. Each block is
// read once with texel fetches and weighted on the spot.
layout(local_size_x = 32, local_size_y = 16) in;

#include "temporal_accumulate_common.glsl"
layout(set = 0, binding = 0, r32f) uniform readonly image2D u_dilated_depth;
layout(set = 0, binding = 1, rg16f) uniform readonly image2D u_dilated_motion;
layout(set = 0, binding = 2, rgba16f) uniform readonly image2D u_color;
layout(set = 0, binding = 3, rgba16f) uniform readonly image2D u_history;

void main()
{
    ivec2 o0 = ivec2(gl_GlobalInvocationID.xy) * 2;
    if (o0.x >= int(u.display_size.x) || o0.y >= int(u.display_size.y)) return;
    ivec2 rs = ivec2(u.render_size);
    ivec2 hs = ivec2(u.history_size);
    vec2 scale = u.display_size / u.render_size; // 2
    // Render positions of the two columns and the two rows of the quad.
    vec2 rpos0 = (vec2(o0) + 0.5) / u.display_size * u.render_size;
    vec2 rpos1 = (vec2(o0 + 1) + 0.5) / u.display_size * u.render_size;
    ivec2 ip = clamp(ivec2(rpos0), ivec2(0), rs - 1);

    // 1. Reprojection, shared: one motion, previous positions one texel apart.
    float depth = imageLoad(u_dilated_depth, ip).r;
    vec2 motion = imageLoad(u_dilated_motion, ip).rg;
    bool disoccluded = disoccluded_at(ivec2(floor(vec2(ip) + 0.5 + motion * u.render_size)), rs, depth);
    bool allowed = u.reset < 0.5 && !disoccluded;
    vec2 previous0 = vec2(o0) + 0.5 + motion * u.display_size;
    vec2 centre = floor(previous0 - 0.5);
    vec2 w[4];
    catmull_rom_weights(previous0 - 0.5 - centre, w[0], w[1], w[2], w[3]);
    ivec2 h0 = ivec2(centre) - 1;
    vec4 h[5][5];
    [[unroll]] for (int r = 0; r < 5; ++r) {
        [[unroll]] for (int c = 0; c < 5; ++c) {
            bool outer_corner = (r == 0 || r == 4) && (c == 0 || c == 4);
            h[r][c] = outer_corner ? vec4(0.0)
                                   : imageLoad(u_history, clamp(h0 + ivec2(c, r), ivec2(0), hs - 1));
        }
    }
    float history_scale = 1.0 / ((w[1].x + w[2].x) * (w[0].y + w[1].y + w[2].y + w[3].y) +
                                 (w[0].x + w[3].x) * (w[1].y + w[2].y));

    // 2. The 4 x 4 jittered samples around the quad and their YCoCg moments.
    ivec2 base0 = ivec2(floor(rpos0 + u.jitter));
    ivec2 step = ivec2(floor(rpos1 + u.jitter)) - base0; // 0 or 1: where the second window starts
    ivec2 origin = base0 - 1;
    vec3 col[4][4];
    vec3 row_m1[4][2], row_m2[4][2]; // per row, the sums over columns 0..2 and 1..3
    [[unroll]] for (int r = 0; r < 4; ++r) {
        vec3 y[4];
        [[unroll]] for (int c = 0; c < 4; ++c) {
            col[r][c] = max(imageLoad(u_color, clamp(origin + ivec2(c, r), ivec2(0), rs - 1)).rgb, vec3(0.0));
            y[c] = to_ycocg(col[r][c]);
        }
        vec3 mid1 = y[1] + y[2], mid2 = y[1] * y[1] + y[2] * y[2];
        row_m1[r][0] = y[0] + mid1;
        row_m1[r][1] = mid1 + y[3];
        row_m2[r][0] = y[0] * y[0] + mid2;
        row_m2[r][1] = mid2 + y[3] * y[3];
    }

    [[unroll]] for (int j = 0; j < 2; ++j) {
        [[unroll]] for (int i = 0; i < 2; ++i) {
            ivec2 o = o0 + ivec2(i, j);
            vec2 rpos = vec2(i == 0 ? rpos0.x : rpos1.x, j == 0 ? rpos0.y : rpos1.y);
            ivec2 start = ivec2(i == 0 ? 0 : step.x, j == 0 ? 0 : step.y); // window in the block

            vec2 previous = vec2(o) + 0.5 + motion * u.display_size;
            bool off_screen = any(lessThan(previous, vec2(0.0))) || any(greaterThanEqual(previous, u.display_size));
            bool keep = allowed && !off_screen;
            vec4 sum = vec4(0.0);
            [[unroll]] for (int r = 0; r < 4; ++r) {
                [[unroll]] for (int c = 0; c < 4; ++c) {
                    if ((r == 0 || r == 3) && (c == 0 || c == 3)) continue;
                    sum += h[r + j][c + i] * (w[c].x * w[r].y);
                }
            }
            vec4 history = keep ? max(sum * history_scale, vec4(0.0)) : vec4(0.0);
            float n = keep ? history.a : 0.0;
            history.rgb *= u.exposure_ratio;

            float sigma = mix(0.75 * max(scale.x, 1.0), 0.35, clamp(n * 0.5, 0.0, 1.0)); // output pixels
            float k = -0.5 / (sigma * sigma);
            // Separable Gaussian weights of the block's columns and rows, 0 outside
            // the window; the samples are two output pixels apart.
            float b = exp(4.0 * k);
            vec4 wx = gaussian_step2((float(origin.x) + 0.5 - u.jitter.x - rpos.x) * 2.0, k, b);
            vec4 wy = gaussian_step2((float(origin.y) + 0.5 - u.jitter.y - rpos.y) * 2.0, k, b);
            wx[0] = start.x == 0 ? wx[0] : 0.0;
            wx[3] = start.x == 0 ? 0.0 : wx[3];
            wy[0] = start.y == 0 ? wy[0] : 0.0;
            wy[3] = start.y == 0 ? 0.0 : wy[3];
            vec3 colour = vec3(0.0);
            vec3 m1 = vec3(0.0), m2 = vec3(0.0);
            [[unroll]] for (int r = 0; r < 4; ++r) {
                vec3 line = col[r][0] * wx[0] + col[r][1] * wx[1] + col[r][2] * wx[2] + col[r][3] * wx[3];
                colour += line * wy[r];
                bool in_window = r >= start.y && r <= start.y + 2;
                m1 += in_window ? (start.x == 0 ? row_m1[r][0] : row_m1[r][1]) : vec3(0.0);
                m2 += in_window ? (start.x == 0 ? row_m2[r][0] : row_m2[r][1]) : vec3(0.0);
            }
            float total = (wx[0] + wx[1] + wx[2] + wx[3]) * (wy[0] + wy[1] + wy[2] + wy[3]);
            vec3 current = colour * (1.0 / max(total, 1e-6));
            resolve(o, history, keep, current, total, m1, m2, motion);
        }
    }
}
