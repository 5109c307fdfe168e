// Shared by the temporal upscaler's accumulate passes: bindings, parameters, the
// Catmull-Rom and Gaussian weights, and steps 3 and 4 (clamp and blend) for one
// output pixel.
// Bindings 0 to 3 (colour, dilated depth and motion, history) are declared by each
// pass. Storage-image reads cost the CPU driver less than sampler fetches.
//
// What the pass writes besides the new history is fixed when the shader is built
// (TEMPORAL_OUTPUT, set by the small .comp file that includes the pass): nothing
// (the history is the output, or sharpening makes the output later), the result,
// or the debug view. A CPU driver runs both sides of a branch, so a run-time switch
// would pay for the output store even when it is off.
#define TEMPORAL_OUTPUT_NONE 0
#define TEMPORAL_OUTPUT_RESULT 1
#define TEMPORAL_OUTPUT_DEBUG_VIEW 2
layout(set = 0, binding = 4) readonly buffer Reconstructed { uint depth_bits[]; } u_reconstructed;
layout(set = 1, binding = 0, rgba16f) uniform writeonly image2D u_history_out;
layout(set = 1, binding = 1) uniform writeonly image2D u_output;
layout(set = 2, binding = 0) uniform Params {
    vec2 render_size;
    vec2 display_size;
    vec2 jitter;       // render pixels
    vec2 history_size; // texel size of the history texture
    float reset;
    float exposure_ratio; // this frame's pre-exposure over the last one's
} u;

const float kMaxWeight = 16.0;

vec3 to_ycocg(vec3 c)
{
    return vec3(0.25 * c.r + 0.5 * c.g + 0.25 * c.b, 0.5 * c.r - 0.5 * c.b, -0.25 * c.r + 0.5 * c.g - 0.25 * c.b);
}

vec3 from_ycocg(vec3 c) { return vec3(c.x + c.y - c.z, c.x + c.z, c.x - c.y - c.z); }

// exp(k d^2) at d = d0, d0 + 2, d0 + 4, d0 + 6 (samples two output pixels apart),
// with three exponentials instead of four: w[m + 1] = w[m] * a * b^(2m + 1) for
// a = exp(4 k d0) and b = exp(4 k), which the caller shares between both axes.
vec4 gaussian_step2(float d0, float k, float b)
{
    float ab = exp(4.0 * k * d0) * b, b2 = b * b;
    vec4 w;
    w[0] = exp(k * d0 * d0);
    w[1] = w[0] * ab;
    w[2] = w[1] * ab * b2;
    w[3] = w[2] * ab * (b2 * b2);
    return w;
}

// Catmull-Rom weights of the four texels around a position whose fraction past
// the second texel's centre is f.
void catmull_rom_weights(vec2 f, out vec2 w0, out vec2 w1, out vec2 w2, out vec2 w3)
{
    w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    w3 = f * f * (-0.5 + 0.5 * f);
}

// True when the reconstructed previous depth at the previous render position q
// holds a nearer surface than ours: what we see now was hidden last frame.
bool disoccluded_at(ivec2 q, ivec2 rs, float depth)
{
    if (q.x < 0 || q.y < 0 || q.x >= rs.x || q.y >= rs.y) return false;
    float nearest = uintBitsToFloat(u_reconstructed.depth_bits[q.y * rs.x + q.x]);
    return nearest > depth * 1.01 + 1e-7;
}

// Steps 3 and 4 for output pixel o: history (exposure-scaled, alpha = its weight n,
// kept or not), the reconstructed current colour with its total sample weight, and
// the YCoCg moments m1, m2 of the nine samples around it.
void resolve(ivec2 o, vec4 history, bool keep, vec3 current, float total, vec3 m1, vec3 m2, vec2 motion)
{
    float n = keep ? history.a : 0.0;
    float confidence = clamp(total, 0.0, 1.0);

    // 3. Neighbourhood clamp.
    vec3 mean = m1 * (1.0 / 9.0);
    vec3 deviation = sqrt(max(m2 * (1.0 / 9.0) - mean * mean, vec3(0.0)));
    float speed = length(motion * u.display_size); // output pixels per frame
    float still = 1.0 - clamp(speed * 4.0, 0.0, 1.0);
    float gamma = mix(2.0, 2.5, still);
    vec3 clipped = from_ycocg(clamp(to_ycocg(history.rgb), mean - gamma * deviation, mean + gamma * deviation));

    // 4. Blend.
    float weight = min(n + confidence, kMaxWeight);
    float alpha = weight > 0.0 ? confidence / weight : 1.0;
    if (n <= 0.0) alpha = 1.0;
    vec3 result = max(mix(clipped, current, alpha), vec3(0.0));
    imageStore(u_history_out, o, vec4(result, max(weight, 1e-3)));
#if TEMPORAL_OUTPUT == TEMPORAL_OUTPUT_RESULT
    imageStore(u_output, o, vec4(result, 1.0));
#elif TEMPORAL_OUTPUT == TEMPORAL_OUTPUT_DEBUG_VIEW
    imageStore(u_output, o, vec4(keep ? 0.0 : 1.0, weight * (1.0 / kMaxWeight), min(speed * 0.125, 1.0), 1.0));
#endif
}
