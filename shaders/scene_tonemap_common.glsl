// Shared by the SDR and HDR tonemap passes: the present block, the bloom sample and
// the two operators. Included, not compiled on its own.

// A pipeline may fix the operator and the bloom sampling when it is made, so that
// only that path is compiled in: the operator 0 ACES Fitted, 1 AgX base, 2 AgX
// punchy; the bloom 0 none, 1 one tap, 2 four taps. -1 reads the block instead.
layout(constant_id = 0) const int kFixedOperator = -1;
layout(constant_id = 1) const int kFixedBloom = -1;

layout(set = 2, binding = 0) uniform sampler2D u_scene;
layout(set = 2, binding = 1) uniform sampler2D u_bloom;
layout(set = 3, binding = 0) uniform Present {
    float bloom_intensity;
    float kernel_step_u;
    float kernel_step_v;
    float bloom_valid_fraction;
    float one;
    float tonemap_operator; // 0 ACES Fitted, 1 AgX
    float hdr_headroom;
    float output_rgb_scale;
    vec4 tint;
    float bloom_kernel; // 0 one tap, 1 four taps
    float agx_eotf_exponent;
    float aces_pre_exposure;
    float caller_flag;
    float agx_look; // 0 base, 1 punchy
    float agx_punchy_power;
    float agx_punchy_saturation;
    float zero;
} u;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

vec3 sample_bloom(vec2 uv)
{
    // The bloom holds valid rows only down to the given fraction of its height.
    float fraction = u.bloom_valid_fraction > 0.0 ? u.bloom_valid_fraction : 1.0;
    vec2 b = vec2(uv.x, uv.y * fraction);
    if (kFixedBloom == 1 || (kFixedBloom < 0 && u.bloom_kernel < 0.5)) return texture(u_bloom, b).rgb;
    vec2 h = vec2(u.kernel_step_u, u.kernel_step_v * fraction) * 0.5;
    return (texture(u_bloom, b + vec2(-h.x, -h.y)).rgb + texture(u_bloom, b + vec2(h.x, -h.y)).rgb +
            texture(u_bloom, b + vec2(-h.x, h.y)).rgb + texture(u_bloom, b + vec2(h.x, h.y)).rgb) * 0.25;
}

vec3 scene_linear()
{
    vec3 c = texture(u_scene, v_uv).rgb;
    if (kFixedBloom > 0 || (kFixedBloom < 0 && u.bloom_intensity > 0.0)) c += sample_bloom(v_uv) * u.bloom_intensity;
    return max(c, vec3(0.0));
}

// ACES Fitted: sRGB to the RRT input space, the fitted RRT and ODT curve, back to
// linear sRGB; clamped to 0..1.
vec3 aces_fitted(vec3 c)
{
    c *= u.aces_pre_exposure;
    vec3 a = vec3(dot(vec3(0.59719, 0.35458, 0.04823), c), dot(vec3(0.07600, 0.90834, 0.01566), c),
                  dot(vec3(0.02840, 0.13383, 0.83777), c));
    vec3 f = (a * (a + 0.0245786) - 0.000090537) / (a * (0.983729 * a + 0.4329510) + 0.238081);
    vec3 o = vec3(dot(vec3(1.60475, -0.53108, -0.07367), f), dot(vec3(-0.10208, 1.10813, -0.00605), f),
                  dot(vec3(-0.00327, -0.07276, 1.07602), f));
    return clamp(o, 0.0, 1.0);
}

// AgX: into the AgX working space, log2 exposure between -12.47393 and 4.026069
// stops, the sigmoid contrast curve, the look (punchy: power and saturation around
// the luminance), back out, and the display EOTF exponent to linear.
vec3 agx(vec3 c)
{
    vec3 a = vec3(dot(vec3(0.842479062253094, 0.0784335999999992, 0.0792237451477643), c),
                  dot(vec3(0.0423282422610123, 0.878468636469772, 0.0791661274605434), c),
                  dot(vec3(0.0423756549057051, 0.0784336, 0.879142973793104), c));
    const float min_ev = -12.47393;
    const float max_ev = 4.026069;
    a = clamp(log2(max(a, vec3(1e-10))), min_ev, max_ev);
    a = (a - min_ev) / (max_ev - min_ev);
    vec3 x2 = a * a;
    vec3 x4 = x2 * x2;
    a = 15.5 * x4 * x2 - 40.14 * x4 * a + 31.96 * x4 - 6.868 * x2 * a + 0.4298 * x2 + 0.1191 * a - 0.00232;
    if (kFixedOperator == 2 || (kFixedOperator < 0 && u.agx_look > 0.5)) {
        float luma = dot(a, vec3(0.2126, 0.7152, 0.0722));
        a = pow(max(a, vec3(0.0)), vec3(u.agx_punchy_power));
        a = luma + u.agx_punchy_saturation * (a - luma);
    }
    vec3 o = vec3(dot(vec3(1.19687900512017, -0.0980208811401368, -0.0990297440797205), a),
                  dot(vec3(-0.0528968517574562, 1.15190312990417, -0.0989611768448433), a),
                  dot(vec3(-0.0529716355144438, -0.0980434501171241, 1.15107367264116), a));
    return pow(clamp(o, 0.0, 1.0), vec3(u.agx_eotf_exponent));
}

vec3 tonemap(vec3 c)
{
    if (kFixedOperator == 0) return aces_fitted(c);
    if (kFixedOperator > 0) return agx(c);
    return u.tonemap_operator < 0.5 ? aces_fitted(c) : agx(c);
}
