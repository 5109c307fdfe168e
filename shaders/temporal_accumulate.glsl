// Temporal upscaler, pass 2 (one invocation per output pixel).
//  1. Reprojection: the dilated motion at the pixel's render position gives its
//     previous position; the history is read there with a Catmull-Rom (bicubic)
//     filter. The history is dropped on reset, when the previous position lies
//     off-screen, or on a disocclusion: a nearer surface of this frame moved to the
//     same previous position (the reconstructed previous depth exceeds ours).
//  2. Reconstruction: the current colour is a Gaussian-weighted sum of the 3 x 3
//     jittered samples around the pixel, each weighted by the distance from its
//     jittered position to the pixel centre. The kernel is wide right after a reset
//     (a smooth spatial upscale) and narrows to under an output pixel once history
//     has built up, so that only samples landing near the pixel add detail.
//  3. Clamp: the history is clipped in YCoCg to the box mean +- gamma * deviation of
//     the samples' neighbourhood; gamma is wider for still pixels.
//  4. Blend: history weight n grows by the current frame's sample confidence s up to
//     a cap, and the blend factor is s / n, so it falls towards s / cap.
layout(local_size_x = 16, local_size_y = 16) in;

#include "temporal_accumulate_common.glsl"
layout(set = 0, binding = 0) uniform sampler2D u_history;
layout(set = 0, binding = 1, rgba16f) uniform readonly image2D u_color;
layout(set = 0, binding = 2, r32f) uniform readonly image2D u_dilated_depth;
layout(set = 0, binding = 3, rg16f) uniform readonly image2D u_dilated_motion;

// Catmull-Rom through five bilinear taps; pos in history texels.
vec4 sample_history(vec2 pos)
{
    vec2 inv = 1.0 / u.history_size;
    vec2 centre = floor(pos - 0.5) + 0.5;
    vec2 f = pos - centre;
    vec2 w0, w1, w2, w3;
    catmull_rom_weights(f, w0, w1, w2, w3);
    vec2 w12 = w1 + w2;
    vec2 t0 = (centre - 1.0) * inv;
    vec2 t3 = (centre + 2.0) * inv;
    vec2 t12 = (centre + w2 / w12) * inv;
    vec4 sum = textureLod(u_history, vec2(t12.x, t0.y), 0.0) * (w12.x * w0.y) +
               textureLod(u_history, vec2(t0.x, t12.y), 0.0) * (w0.x * w12.y) +
               textureLod(u_history, vec2(t12.x, t12.y), 0.0) * (w12.x * w12.y) +
               textureLod(u_history, vec2(t3.x, t12.y), 0.0) * (w3.x * w12.y) +
               textureLod(u_history, vec2(t12.x, t3.y), 0.0) * (w12.x * w3.y);
    float total = w12.x * w0.y + w0.x * w12.y + w12.x * w12.y + w3.x * w12.y + w12.x * w3.y;
    return max(sum / total, vec4(0.0));
}

void main()
{
    ivec2 o = ivec2(gl_GlobalInvocationID.xy);
    if (o.x >= int(u.display_size.x) || o.y >= int(u.display_size.y)) return;
    ivec2 rs = ivec2(u.render_size);
    vec2 scale = u.display_size / u.render_size; // output pixels per render pixel
    vec2 uv = (vec2(o) + 0.5) / u.display_size;
    vec2 rpos = uv * u.render_size;
    ivec2 ip = clamp(ivec2(rpos), ivec2(0), rs - 1);

    // 1. Reprojection.
    float depth = imageLoad(u_dilated_depth, ip).r;
    vec2 motion = imageLoad(u_dilated_motion, ip).rg;
    vec2 previous = vec2(o) + 0.5 + motion * u.display_size;
    bool off_screen = any(lessThan(previous, vec2(0.0))) || any(greaterThanEqual(previous, u.display_size));
    bool disoccluded = disoccluded_at(ivec2(floor(vec2(ip) + 0.5 + motion * u.render_size)), rs, depth);
    bool keep = u.reset < 0.5 && !off_screen && !disoccluded;
    vec4 history = keep ? sample_history(previous) : vec4(0.0);
    float n = keep ? history.a : 0.0;
    history.rgb *= u.exposure_ratio;

    // 2. Reconstruction from the jittered samples.
    float sigma = mix(0.75 * max(scale.x, 1.0), 0.35, clamp(n * 0.5, 0.0, 1.0)); // output pixels
    float k = -0.5 / (sigma * sigma);
    ivec2 base = ivec2(floor(rpos + u.jitter));
    vec3 sum = vec3(0.0);
    float total = 0.0;
    vec3 m1 = vec3(0.0), m2 = vec3(0.0);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            ivec2 s = base + ivec2(dx, dy);
            ivec2 sc = clamp(s, ivec2(0), rs - 1);
            vec3 c = max(imageLoad(u_color, sc).rgb, vec3(0.0));
            vec2 d = (vec2(s) + 0.5 - u.jitter - rpos) * scale;
            float w = exp(k * dot(d, d));
            sum += c * w;
            total += w;
            vec3 y = to_ycocg(c);
            m1 += y;
            m2 += y * y;
        }
    }
    vec3 current = sum / max(total, 1e-6);
    resolve(o, history, keep, current, total, m1, m2, motion);
}
